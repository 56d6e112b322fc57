#include "db/TableReader.h"

#include "db/DbError.h"
#include "db/LaneConnection.h"
#include "db/Statement.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

void run(LaneConnection& connection, const QString& sql) {
    Statement(connection).execute(sql);
}

// A read-only transaction that sees the table as it was when it began; ended on every path.
class SnapshotTransaction {
public:
    explicit SnapshotTransaction(LaneConnection& connection) : connection_(connection) {
        for (const QString& sql : connection_.dialect().snapshotBegin())
            run(connection_, sql);
    }
    ~SnapshotTransaction() {
        if (!open_)
            return;
        try {
            run(connection_, connection_.dialect().rollback());
        } catch (const DbError&) {
            // The connection is gone, and with it the transaction.
        }
    }
    SnapshotTransaction(const SnapshotTransaction&) = delete;
    SnapshotTransaction& operator=(const SnapshotTransaction&) = delete;

    void commit() {
        open_ = false;
        run(connection_, connection_.dialect().commit());
    }

private:
    LaneConnection& connection_;
    bool open_ = true;
};

bool sameRows(const RowStore& a, const RowStore& b) {
    if (a.rowCount() != b.rowCount() || a.columnCount() != b.columnCount())
        return false;
    // A NULL is an invalid QVariant, unequal to every value.
    for (int r = 0; r < a.rowCount(); ++r) {
        if (a.row(r) != b.row(r))
            return false;
    }
    return true;
}

} // namespace

struct TableReader::Plan {
    QStringList key;
    bool inKeyOrder = false;
    // A table of its own, not a view: reading its first rows costs little.
    bool baseTable = false;
    // The engine keeps consistent snapshots, so that two statements can read the same rows.
    bool snapshot = false;
    qint64 expectedRows = -1;
};

TableReader::TableReader(LaneConnection& connection, QString table)
    : connection_(connection), table_(std::move(table)) {}

TableReader::Plan TableReader::plan() {
    Plan p;
    // Asked before the rows, since some drivers cannot run a second statement while a result
    // is still being read.
    p.key = connection_.primaryKey(table_);
    const DriverTraits traits = connection_.traits();
    if (!traits.holdsWholeResult || !traits.snapshotReads)
        return p;
    Statement engine(connection_);
    engine.execute(connection_.dialect().tableEngineQuery(), {{QVariant(table_), nullptr}});
    auto [fields, rows] = engine.readAll();
    if (rows.rowCount() != 1)
        return p;
    // A view has no engine. Only InnoDB keeps consistent snapshots and returns a plain
    // SELECT * in key order.
    p.baseTable = !rows.isNull(0, 0);
    p.snapshot = rows.value(0, 0).toString().compare(u"InnoDB"_s, Qt::CaseInsensitive) == 0;
    p.inKeyOrder = p.snapshot && traits.readsHeldResultWhileExecuting && !p.key.isEmpty() &&
                   keyIsOrderedAsCompared(p.key, traits);
    p.expectedRows = rows.isNull(0, 1) ? -1 : rows.value(0, 1).toLongLong();
    return p;
}

bool TableReader::keyIsOrderedAsCompared(const QStringList& key, const DriverTraits& traits) {
    Statement columns(connection_);
    columns.execute(connection_.dialect().columnTypesQuery(), {{QVariant(table_), nullptr}});
    const RowStore types = columns.readAll().second;
    for (const QString& column : key) {
        bool ordered = false;
        for (int r = 0; r < types.rowCount(); ++r) {
            if (types.value(r, 0).toString().compare(column, Qt::CaseInsensitive) == 0)
                ordered = traits.keyOrderedTypes.contains(types.value(r, 1).toString(),
                                                          Qt::CaseInsensitive);
        }
        if (!ordered)
            return false;
    }
    return true;
}

bool TableReader::read(const Handlers& handlers) {
    if (table_.isEmpty())
        throw DbError(u"没有指定要打开的表"_s);
    const Plan p = plan();
    if (p.inKeyOrder)
        return readInKeyOrder(handlers, p.key, p.expectedRows);
    // The first rows of a view may cost as much as all of them.
    if (p.baseTable)
        return readFirstRowsThenWhole(handlers, p.key, p.snapshot);
    return readWhole(handlers, p.key);
}

bool TableReader::readWhole(const Handlers& handlers, const QStringList& key) {
    Statement select(connection_);
    select.execute(connection_.dialect().selectAll(table_));
    const qint64 expected = select.rowCount();
    return select.readInPieces(
        PieceRows::first,
        [&](std::vector<Field> fields) { handlers.opened(std::move(fields), key, expected); },
        [&](RowStore rows) {
            handlers.arrived(std::move(rows));
            return !handlers.stopped();
        });
}

// The driver gives out no row before the whole result has arrived: a small read of the first
// rows shows them at once, and then the whole table is read by one statement. Its first piece
// (as many rows) is checked against those shown and left out where it is the same; where not
// (another client wrote between the two reads, in an engine without snapshots), the rows shown
// are replaced by the whole result. Either way what is shown in the end is exactly the table's
// SELECT *, in its order.
bool TableReader::readFirstRowsThenWhole(const Handlers& handlers, const QStringList& key,
                                         bool snapshot) {
    const SqlDialect dialect = connection_.dialect();
    std::optional<SnapshotTransaction> transaction;
    if (snapshot)
        transaction.emplace(connection_);
    RowStore shown;
    {
        Statement first(connection_);
        first.execute(dialect.selectFirstRows(table_, PieceRows::first));
        auto [fields, rows] = first.readAll();
        handlers.opened(fields, key, -1);
        if (rows.rowCount() < PieceRows::first) {
            // That was the whole table.
            handlers.arrived(std::move(rows));
            if (transaction)
                transaction->commit();
            return true;
        }
        shown = rows;
        handlers.arrived(std::move(rows));
    }
    if (handlers.stopped())
        return false;
    Statement whole(connection_);
    whole.execute(dialect.selectAll(table_));
    const qint64 expected = whole.rowCount();
    bool checked = false;
    std::vector<Field> fields;
    const bool complete = whole.readInPieces(
        PieceRows::first, [&](std::vector<Field> described) { fields = std::move(described); },
        [&](RowStore rows) {
            if (!checked) {
                checked = true;
                if (sameRows(rows, shown))
                    return !handlers.stopped();
                handlers.opened(fields, key, expected);
            }
            handlers.arrived(std::move(rows));
            return !handlers.stopped();
        });
    if (complete && transaction)
        transaction->commit();
    return complete;
}

namespace {

// Reads a statement's result on a thread of its own while the caller goes on with the
// connection; joined on every path, so the statement is never read after it is gone.
class BackgroundRead {
public:
    explicit BackgroundRead(Statement& statement)
        : thread_([this, &statement] {
              try {
                  rows_ = statement.readAll().second;
              } catch (...) {
                  error_ = std::current_exception();
              }
          }) {}
    ~BackgroundRead() {
        if (thread_.joinable())
            thread_.join();
    }
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;

    RowStore take() {
        thread_.join();
        if (error_)
            std::rethrow_exception(error_);
        return std::move(rows_);
    }

private:
    RowStore rows_;
    std::exception_ptr error_;
    std::thread thread_; // last, so that it starts once the rest is made
};

} // namespace

// The first piece is read on its own, to show at once. From then on, as soon as a piece has
// arrived whole in the driver, its last row is read out of turn, and the piece is read on
// another thread while this one sends for the next: the server's time and the reading overlap.
// The piece as read is checked against that last row and the driver's count, so that a
// disagreement can never show a row twice or miss one.
bool TableReader::readInKeyOrder(const Handlers& handlers, const QStringList& key,
                                 qint64 expected) {
    const SqlDialect dialect = connection_.dialect();

    SnapshotTransaction snapshot(connection_);
    std::vector<Field> fields;
    std::vector<int> keyColumns;
    // After the key `after`, its values bound in the order of the piece's condition.
    const auto parametersAfter = [&](const std::vector<QVariant>& after) {
        std::vector<Parameter> parameters;
        for (std::size_t i = 0; i < after.size(); ++i) {
            for (std::size_t j = 0; j <= i; ++j)
                parameters.push_back({after[j], &fields[static_cast<std::size_t>(keyColumns[j])]});
        }
        return parameters;
    };
    const auto keyOf = [&](const RowStore& rows, int row) {
        std::vector<QVariant> values;
        for (int column : keyColumns)
            values.push_back(rows.value(row, column));
        return values;
    };
    const auto pieceAfter = [&](const std::vector<QVariant>& after, int rows) {
        auto statement = std::make_unique<Statement>(connection_);
        statement->makeScrollable();
        statement->execute(
            dialect.selectKeyPiece(table_, key, static_cast<int>(after.size()), rows),
            parametersAfter(after));
        return statement;
    };
    std::vector<QVariant> last;
    {
        Statement first(connection_);
        first.execute(dialect.selectKeyPiece(table_, key, 0, PieceRows::first));
        auto [firstFields, rows] = first.readAll();
        fields = firstFields;
        for (const QString& column : key) {
            const auto found = std::find_if(fields.begin(), fields.end(), [&](const Field& f) {
                return f.name.compare(column, Qt::CaseInsensitive) == 0;
            });
            if (found == fields.end())
                throw DbError(u"表 %1 的主键字段 %2 不在结果中"_s.arg(table_, column));
            keyColumns.push_back(static_cast<int>(found - fields.begin()));
        }
        handlers.opened(std::move(firstFields), key, expected);
        const int count = rows.rowCount();
        if (count > 0)
            last = keyOf(rows, count - 1);
        handlers.arrived(std::move(rows));
        if (count < PieceRows::first) {
            snapshot.commit();
            return true;
        }
    }
    int pieceRows = PieceRows::after(PieceRows::first);
    std::unique_ptr<Statement> current = pieceAfter(last, pieceRows);
    for (;;) {
        if (handlers.stopped())
            return false;
        const long long held = current->rowCount();
        if (held < 0 || held > pieceRows)
            throw DbError(u"读取表 %1 时，驱动程序没有给出结果的行数。"_s.arg(table_));
        const bool full = held == pieceRows;
        std::vector<QVariant> end;
        if (full) {
            const RowStore lastRow = current->readLastRow(held, fields);
            if (lastRow.rowCount() != 1)
                throw DbError(u"读取表 %1 时，驱动程序没有给出结果的最后一行。"_s.arg(table_));
            end = keyOf(lastRow, 0);
        }
        // Made before the read, so that it goes only after the read has ended, however this
        // ends.
        std::unique_ptr<Statement> next;
        const int nextRows = PieceRows::after(pieceRows);
        BackgroundRead reading(*current);
        if (full)
            next = pieceAfter(end, nextRows);
        RowStore rows = reading.take();
        const int count = rows.rowCount();
        if (count != held || (full && keyOf(rows, count - 1) != end))
            throw DbError(u"读取表 %1 时，结果的行与驱动程序所说的不一致。"_s.arg(table_));
        if (count > 0)
            handlers.arrived(std::move(rows));
        if (!full)
            break;
        last = end;
        current = std::move(next);
        pieceRows = nextRows;
    }
    snapshot.commit();
    return true;
}
