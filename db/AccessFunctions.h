#pragma once

#include <QString>

struct sqlite3;

// Access's own functions and its LIKE, for statements that the embedded engine runs. Dates are
// kept as "yyyy-MM-dd hh:mm:ss" text, so that they compare and sort as dates.
namespace AccessFunctions {

// The name under which `accessName` (any case, with or without a trailing $) is registered, or
// empty when Access has no such function known here.
QString engineName(const QString& accessName);

// Registers every function on `db`; throws DbError when the engine refuses one.
void registerAll(sqlite3* db);

} // namespace AccessFunctions
