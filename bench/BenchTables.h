#pragma once

#include <QString>

class TADOConnection;

// The tables the benchmark reads: ten columns of mixed types (integers, a bigint, decimals,
// text of varied length in several scripts, a datetime, a double, some NULLs), generated on the
// server from MariaDB's sequence engine, so a million rows take seconds rather than minutes.
namespace BenchTables {

QString nameFor(int rows);
// Creates and fills the table of `rows` rows unless it already holds exactly that many in the
// current layout (or `refill` asks for it anyway). Answers the seconds spent filling, 0 when
// the table was already there. Throws DbError.
double ensure(TADOConnection& connection, int rows, bool refill);
QString serverVersion(TADOConnection& connection);

} // namespace BenchTables
