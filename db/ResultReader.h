#pragma once

#include "db/Field.h"
#include "db/RowStore.h"
#include "db/TADOConnection.h"

#include <functional>
#include <vector>

// Reads every row of a statement's current result set into a RowStore.
//
// Short columns are bound by column into arrays and fetched a block of rows at a time where
// the driver allows it; a result with long columns is read row by row with SQLGetData, in
// pieces, in ascending column order. Should a bound value turn out longer than its buffer, the
// statement is run again and read row by row, so no value is ever cut short.
class ResultReader {
public:
    // `execute` runs the statement on the handle it is given; it is called again only for
    // that fallback, and only if given: a statement that may change data is never run twice.
    ResultReader(SQLHSTMT stmt, const DriverTraits& traits, std::function<void(SQLHSTMT)> execute);

    std::vector<Field> describe() const;
    RowStore readAll(const std::vector<Field>& fields);

private:
    bool readBlocks(const std::vector<Field>& fields, RowStore& rows, SQLULEN blockRows);
    void readRowByRow(const std::vector<Field>& fields, RowStore& rows);
    SQLULEN blockSizeFor(const std::vector<Field>& fields) const;

    SQLHSTMT stmt_;
    const DriverTraits& traits_;
    std::function<void(SQLHSTMT)> execute_;
};
