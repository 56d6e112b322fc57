#pragma once

#include "db/DriverTraits.h"
#include "db/Field.h"
#include "db/RowStore.h"

#include <functional>
#include <vector>

// Reads every row of a statement's current result set into a RowStore.
//
// Short columns are bound by column into arrays and fetched a block of rows at a time where
// the driver allows it; a result with long columns, or from a driver whose bound buffers cannot
// be trusted, is read row by row with SQLGetData, in pieces, in ascending column order, each
// value by its length. Either way the statement is read once and never run again to read it.
class ResultReader {
public:
    ResultReader(SQLHSTMT stmt, const DriverTraits& traits);

    std::vector<Field> describe() const;
    // Every row, or with pieces set the rows after the last piece.
    RowStore readAll(const std::vector<Field>& fields);
    // The same, a row at a time: for the one or two rows left of a result, where a block's
    // buffers would cost more to set up than the rows to read.
    RowStore readFewRows(const std::vector<Field>& fields);

    // From now on readAll() hands the rows read so far to `piece` whenever they number
    // `firstRows` (more for later pieces), so that they can be shown while the rest is read;
    // `piece` answering false ends the read there.
    using Piece = std::function<bool(RowStore&& rows)>;
    void setPieces(int firstRows, Piece piece);
    // A piece ended the read before the last row.
    bool stopped() const { return stopped_; }

private:
    class BlockBinding;
    struct FetchedBlock;
    class BlockFetcher;
    RowStore read(const std::vector<Field>& fields, bool inBlocks);
    void readBlocks(const std::vector<Field>& fields, RowStore& rows, SQLULEN blockRows);
    void appendBoundRow(const std::vector<Field>& fields, const BlockBinding& binding, int half,
                        SQLULEN r, RowStore& rows) const;
    void readRowByRow(const std::vector<Field>& fields, RowStore& rows);
    SQLULEN blockSizeFor(const std::vector<Field>& fields) const;
    // After each row: hands a full piece over; false once the read is to end.
    bool handOver(RowStore& rows);

    SQLHSTMT stmt_;
    const DriverTraits& traits_;
    Piece piece_;
    int pieceRows_ = 0;
    bool stopped_ = false;
};
