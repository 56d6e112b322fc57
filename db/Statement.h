#pragma once

#include "db/Field.h"
#include "db/LaneConnection.h"
#include "db/OdbcHandle.h"
#include "db/RowStore.h"

#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

// A parameter value, optionally with the SQL type of the column it is compared with or
// written to, so that the driver converts it as that column needs.
struct Parameter {
    QVariant value;
    const Field* column = nullptr;
};

// One statement handle with its parameters copied into storage it owns.
class Statement {
public:
    explicit Statement(LaneConnection& connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds `parameters` (replacing earlier ones) and runs `sql`; throws DbError.
    void execute(const QString& sql, std::vector<Parameter> parameters = {});
    // Whether the last execute produced a result set.
    bool hasResultSet() const;
    // Rows affected by the last execute, -1 when the driver does not know.
    long long rowCount() const;
    // Reads the current result set entirely.
    std::pair<std::vector<Field>, RowStore> readAll();
    // From the next execute on, results can be read out of order; only for a driver that holds
    // whole results (DriverTraits::holdsWholeResult).
    void makeScrollable();
    // The last row of the current result, of `rows` rows (rowCount()) with the columns
    // `fields` (as readAll() describes them), read as readAll() reads it; the result is then
    // read from its start again. Needs makeScrollable().
    RowStore readLastRow(long long rows, const std::vector<Field>& fields);
    // Reads the current result set in pieces, so that the first rows can be shown while the
    // rest is read: `opened` gets the columns, `piece` the rows in order, `firstRows` or more at
    // a time; `piece` answering false ends the read there. Answers whether it read to the end.
    bool readInPieces(int firstRows, const std::function<void(std::vector<Field>)>& opened,
                      const std::function<bool(RowStore)>& piece);
    // Goes through every result the statement has left (a procedure's further result sets and
    // counts), so that an error raised by any of them is thrown here instead of being lost.
    void finishResults();
    SQLHSTMT handle() const { return stmt_.get(); }

private:
    struct Bound;
    void bind();
    void run();

    LaneConnection& connection_;
    StmtHandle stmt_;
    QString sql_;
    std::vector<Parameter> parameters_;
    std::vector<std::unique_ptr<Bound>> bound_;
};
