#pragma once

#include "db/DriverTraits.h"
#include "db/OdbcHandle.h"

#include <QString>

// What the driver behind the open connection `dbc` does, asked of the driver where it says so
// and otherwise as learned of each driver; `odbcConnectionString` is the string it was opened
// with, and `readsAccessFile` says that it reads an Access file that this program reads too.
DriverTraits detectDriverTraits(SQLHDBC dbc, const QString& odbcConnectionString,
                                bool readsAccessFile);
