#pragma once

#include "db/Field.h"
#include "db/RowStore.h"
#include "db/TADOConnection.h"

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
    RowStore readAll(const std::vector<Field>& fields);

private:
    void readBlocks(const std::vector<Field>& fields, RowStore& rows, SQLULEN blockRows);
    void readRowByRow(const std::vector<Field>& fields, RowStore& rows);
    SQLULEN blockSizeFor(const std::vector<Field>& fields) const;

    SQLHSTMT stmt_;
    const DriverTraits& traits_;
};
