#pragma once

#include <QString>

// Where a connection string goes, as a text that names the same place for the same server,
// database, data source or file however the string was written: the keys that say where
// (driver or provider, server, port, database, data source name, file) in one order, their
// names in lower case. Every other key is left out, a password and the user among them, so the
// text may be kept in a file. Empty when the string names no place.
QString connectionPlace(const QString& connectionString);
