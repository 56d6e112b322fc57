#include "db/TableReader.h"

#include "db/DbError.h"
#include "db/LaneConnection.h"
#include "db/Statement.h"

#include <algorithm>
#include <optional>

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
    p.inKeyOrder = p.snapshot && !p.key.isEmpty() && keyIsOrderedAsCompared(p.key, traits);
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

bool TableReader::readInKeyOrder(const Handlers& handlers, const QStringList& key,
                                 qint64 expected) {
    const SqlDialect dialect = connection_.dialect();

    SnapshotTransaction snapshot(connection_);
    std::vector<Field> fields;
    std::vector<int> keyColumns;
    std::vector<QVariant> last;
    int pieceRows = PieceRows::first;
    for (bool first = true;; first = false) {
        if (!first && handlers.stopped())
            return false;
        // After the last row read, the key's values bound in the order of the piece's condition.
        std::vector<Parameter> parameters;
        for (std::size_t i = 0; i < last.size(); ++i) {
            for (std::size_t j = 0; j <= i; ++j)
                parameters.push_back({last[j], &fields[static_cast<std::size_t>(keyColumns[j])]});
        }
        Statement piece(connection_);
        piece.execute(dialect.selectKeyPiece(table_, key, static_cast<int>(last.size()), pieceRows),
                      std::move(parameters));
        auto [pieceFields, rows] = piece.readAll();
        if (first) {
            fields = pieceFields;
            for (const QString& column : key) {
                const auto found = std::find_if(fields.begin(), fields.end(), [&](const Field& f) {
                    return f.name.compare(column, Qt::CaseInsensitive) == 0;
                });
                if (found == fields.end())
                    throw DbError(u"表 %1 的主键字段 %2 不在结果中"_s.arg(table_, column));
                keyColumns.push_back(static_cast<int>(found - fields.begin()));
            }
            handlers.opened(pieceFields, key, expected);
        }
        const int count = rows.rowCount();
        if (count > 0) {
            last.clear();
            for (int column : keyColumns)
                last.push_back(rows.value(count - 1, column));
            handlers.arrived(std::move(rows));
        }
        if (count < pieceRows)
            break;
        pieceRows = PieceRows::after(pieceRows);
    }
    snapshot.commit();
    return true;
}
