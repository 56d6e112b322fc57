#include "db/TableReader.h"

#include "db/DbError.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

void run(TADOConnection& connection, const QString& sql) {
    Statement(connection).execute(sql);
}

// A read-only transaction that sees the table as it was when it began; ended on every path.
class SnapshotTransaction {
public:
    explicit SnapshotTransaction(TADOConnection& connection) : connection_(connection) {
        // Only repeatable read keeps one snapshot for the whole transaction.
        run(connection_, u"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"_s);
        run(connection_, u"START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"_s);
    }
    ~SnapshotTransaction() {
        if (!open_)
            return;
        try {
            run(connection_, u"ROLLBACK"_s);
        } catch (const DbError&) {
            // The connection is gone, and with it the transaction.
        }
    }
    SnapshotTransaction(const SnapshotTransaction&) = delete;
    SnapshotTransaction& operator=(const SnapshotTransaction&) = delete;

    void commit() {
        open_ = false;
        run(connection_, u"COMMIT"_s);
    }

private:
    TADOConnection& connection_;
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

TableReader::TableReader(TADOConnection& connection, QString table)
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
    engine.execute(u"SELECT ENGINE, TABLE_ROWS FROM information_schema.TABLES "
                   u"WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"_s,
                   {{QVariant(table_), nullptr}});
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
    columns.execute(u"SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS "
                    u"WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"_s,
                    {{QVariant(table_), nullptr}});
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
    select.execute(u"SELECT * FROM "_s + connection_.traits().quoteIdentifier(table_));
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
    const QString select = u"SELECT * FROM "_s + connection_.traits().quoteIdentifier(table_);
    std::optional<SnapshotTransaction> transaction;
    if (snapshot)
        transaction.emplace(connection_);
    RowStore shown;
    {
        Statement first(connection_);
        first.execute(select + u" LIMIT "_s + QString::number(PieceRows::first));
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
    whole.execute(select);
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
    const DriverTraits traits = connection_.traits();
    QStringList quotedKey;
    for (const QString& column : key)
        quotedKey << traits.quoteIdentifier(column);
    const QString select = u"SELECT * FROM "_s + traits.quoteIdentifier(table_);
    const QString order = u" ORDER BY "_s + quotedKey.join(u", "_s) + u" LIMIT "_s;

    SnapshotTransaction snapshot(connection_);
    std::vector<Field> fields;
    std::vector<int> keyColumns;
    std::vector<QVariant> last;
    int pieceRows = PieceRows::first;
    for (bool first = true;; first = false) {
        if (!first && handlers.stopped())
            return false;
        // After the last row read: k1 > ? OR (k1 = ? AND k2 > ?) OR ..., which the server
        // reads as ranges of the key.
        QStringList after;
        std::vector<Parameter> parameters;
        for (std::size_t i = 0; i < last.size(); ++i) {
            QStringList terms;
            for (std::size_t j = 0; j <= i; ++j) {
                terms << quotedKey[static_cast<qsizetype>(j)] + (j < i ? u" = ?"_s : u" > ?"_s);
                parameters.push_back({last[j], &fields[static_cast<std::size_t>(keyColumns[j])]});
            }
            after << u"("_s + terms.join(u" AND "_s) + u")"_s;
        }
        const QString where = after.isEmpty() ? QString() : u" WHERE "_s + after.join(u" OR "_s);
        Statement piece(connection_);
        piece.execute(select + where + order + QString::number(pieceRows), std::move(parameters));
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
