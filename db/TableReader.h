#pragma once

#include "db/Field.h"
#include "db/PieceRows.h"
#include "db/RowStore.h"

#include <QStringList>
#include <functional>
#include <vector>

class LaneConnection;
struct DriverTraits;

// Reads every row of one table, in the order of the table's own SELECT *, and hands the rows
// over in pieces as they come, so that the first ones can be shown while the rest is read.
//
// Where the driver gives out no row of a result before all of it has arrived, a big table is
// read as several results. On a table with a primary key whose types the server orders as it
// compares them (DriverTraits::keyOrderedTypes), in an engine with consistent snapshots, each piece
// is the rows that follow the last one read, in key order (the order of the table's own SELECT *
// there), and all pieces are read inside one read-only snapshot transaction: what others write
// meanwhile is not seen at all, so no row shows twice and none goes missing. Other tables there
// (not views, whose first rows may cost as much as all) get a small read of their first rows, to
// show at once, and then one statement for the whole table, as one consistent result that has the
// last word. Elsewhere the table is read by one statement, its rows handed over as they come.
class TableReader {
public:
    struct Handlers {
        // Before any rows: the columns, the primary key, and the number of rows where it is
        // known or estimated ahead (else -1). Called again, it drops the rows handed over so
        // far: those that follow replace them.
        std::function<void(std::vector<Field> fields, QStringList key, qint64 expectedRows)> opened;
        // The next rows, in order.
        std::function<void(RowStore rows)> arrived;
        // Asked between pieces; true ends the read early.
        std::function<bool()> stopRequested;

        bool stopped() const { return stopRequested && stopRequested(); }
    };

    TableReader(LaneConnection& connection, QString table);

    // Reads the table; false when it was stopped before the last row. Throws DbError.
    bool read(const Handlers& handlers);

private:
    struct Plan;
    Plan plan();
    // Every column of `key` has a type whose order agrees with comparing it to a bound value.
    bool keyIsOrderedAsCompared(const QStringList& key, const DriverTraits& traits);
    bool readInKeyOrder(const Handlers& handlers, const QStringList& key, qint64 expected);
    bool readFirstRowsThenWhole(const Handlers& handlers, const QStringList& key, bool snapshot);
    bool readWhole(const Handlers& handlers, const QStringList& key);

    LaneConnection& connection_;
    QString table_;
};
