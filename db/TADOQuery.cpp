/*
 * Runs one SQL statement as a data set. The setters only store state, which run() copies into a
 * reader closure and hands to read(). There, a statement in the users' dialect goes to the
 * embedded engine if the traits ask for it, and any other goes through Statement. Both routes
 * report through the same wrapped handlers, so the row filter applies to either.
 */
#include "db/TADOQuery.h"

#include "db/AccessSqlEngine.h"
#include "db/DbError.h"
#include "db/Statement.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

std::vector<Parameter> unbound(const std::vector<QVariant>& values) {
    std::vector<Parameter> parameters;
    for (const QVariant& v : values)
        parameters.push_back({v, nullptr});
    return parameters;
}

} // namespace

// Resets the two flags as well, so that a reused query does not pass for repeatable, or for users'
// SQL, on the strength of its previous statement.
void TADOQuery::clearStatement() {
    sql_.clear();
    parameters_.clear();
    filterColumn_.clear();
    filter_ = nullptr;
    updateTable_.clear();
    repeatable_ = false;
    usersDialect_ = false;
}

void TADOQuery::Open(Finish finish) {
    run(true, std::move(finish));
}

void TADOQuery::setRowFilter(const QString& column, ValueFilter keep) {
    filterColumn_ = column;
    filter_ = std::move(keep);
}

void TADOQuery::run(bool rowsRequired, Finish finish) {
    // Everything the statement needs goes along by value: it runs on the worker's thread.
    const auto reader = [sql = sql_, parameters = unbound(parameters_), column = filterColumn_,
                         keep = filter_, table = updateTable_, usersDialect = usersDialect_,
                         rowsRequired](LaneConnection& connection,
                                       const TableReader::Handlers& handlers, RequestContext&) {
        // Rows of a statement show as they come too; a filter keeps its rows piece by piece.
        int index = -1;
        TableReader::Handlers kept = handlers;
        // Has to come before the first arrived call, which uses the index found here. The search
        // precedes the move of `fields`, which empties them.
        kept.opened = [&](std::vector<Field> fields, QStringList key, qint64 expected) {
            const auto named = [&](const Field& f) { return f.name == column; };
            const auto found = std::find_if(fields.begin(), fields.end(), named);
            index = found == fields.end() ? -1 : static_cast<int>(found - fields.begin());
            // The expected count covers the rows before filtering: if 500 are announced and 20
            // kept, 500 would mislead, so -1 goes out instead.
            handlers.opened(std::move(fields), std::move(key), keep ? -1 : expected);
        };
        kept.arrived = [&](RowStore rows) {
            // With no such column index stays -1, and the test rejects each row before
            // rows.value() could be asked for column -1.
            if (keep)
                rows.retainRows(
                    [&](int row) { return index >= 0 && keep(rows.value(row, index)); });
            handlers.arrived(std::move(rows));
        };
        if (usersDialect) {
            connection.handle(); // the traits are known once the connection is open
            if (connection.traits().queriesRunEmbedded)
                return connection.embeddedEngine().run(sql, connection, kept);
        }
        const QStringList key = table.isEmpty() ? QStringList() : connection.primaryKey(table);
        Statement statement(connection);
        statement.execute(sql, parameters);
        // Without a result set the results are still finished before the error is thrown. For
        // Execute() this is a normal end, and true marks the request complete although opened was
        // never called.
        if (!statement.hasResultSet()) {
            statement.finishResults();
            if (rowsRequired)
                throw DbError(u"语句没有返回记录集"_s);
            return true;
        }
        const qint64 expected = statement.rowCount();
        const bool complete = statement.readInPieces(
            PieceRows::first,
            [&](std::vector<Field> fields) { kept.opened(std::move(fields), key, expected); },
            [&](RowStore rows) {
                kept.arrived(std::move(rows));
                // False ends the reading after the current piece; `complete` is then false and
                // finishResults() is skipped.
                return !handlers.stopped();
            });
        if (complete)
            statement.finishResults();
        return complete;
    };
    read(reader, std::move(finish));
}

void TADOQuery::fetchAll(Finish finish) {
    run(true, std::move(finish));
}

bool TADOQuery::Execute() {
    run(false, {});
    return Active();
}

void TADOQuery::Execute(Finish finish) {
    run(false, std::move(finish));
}

QString TADOQuery::readOnlyReason() const {
    const QString reason = TDataSet::readOnlyReason();
    // The general reasons take precedence; an empty string means that the rows may be edited.
    if (!reason.isEmpty())
        return reason;
    if (updateTable_.isEmpty())
        return u"SQL 语句的结果是只读的。要修改数据，请双击左侧的表名打开该表。"_s;
    return QString();
}
