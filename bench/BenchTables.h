#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class LaneConnection;

// The tables the benchmark reads, generated on the server from MariaDB's sequence engine, so a
// million rows take seconds rather than minutes. Each shape is filled by the same statement
// every time, so that two runs read the same bytes.
namespace BenchTables {

struct Shape {
    QString key; // short, in the table's name and on the command line
    QString description;
    QString columns; // of CREATE TABLE
    QString engine;
    QString values; // the SELECT list that fills a row from the sequence's n
};

// Ten columns of mixed types (integers, a bigint, decimals, text of varied length in several
// scripts, a datetime, a double, some NULLs); the first of the shapes.
const Shape& mixed();
const std::vector<Shape>& shapes();
// The keys of `shapes()` in `keys` (all for an empty list); throws DbError for an unknown one.
std::vector<Shape> select(const QStringList& keys);

QString nameFor(const Shape& shape, int rows);
QString nameFor(int rows);
// Creates and fills the table of `rows` rows unless it already holds exactly that many in the
// current layout (or `refill` asks for it anyway). Answers the seconds spent filling, 0 when
// the table was already there. Throws DbError.
double ensure(LaneConnection& connection, const Shape& shape, int rows, bool refill);
double ensure(LaneConnection& connection, int rows, bool refill);
QString serverVersion(LaneConnection& connection);

} // namespace BenchTables
