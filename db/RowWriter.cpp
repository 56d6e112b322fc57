/*
 * Saves one edited, new or deleted row through an ODBC connection and undoes a write that does not
 * meet exactly one row. An update or delete finds its row by the values it was read with: locate()
 * turns them into a condition, and writeOne() runs the statement inside a Transaction and commits
 * only once the count is settled as one. An insert has no row to find and runs its own
 * Transaction. After an update or insert has committed, reread() fetches the stored row so that
 * the caller can show what the server made of it.
 */
#include "db/RowWriter.h"

#include "db/DbError.h"
#include "db/Statement.h"

#include <QCryptographicHash>
#include <algorithm>

using namespace Qt::StringLiterals;

// The parameters follow the order of the terms, but there may be fewer of them: a term for NULL
// brings no parameter. Most parameters point at their entry in fields_, so a condition must not
// outlive those entries.
struct RowWriter::Condition {
    QStringList terms;
    std::vector<Parameter> parameters;
};

namespace {

// Turns autocommit off for its lifetime; whatever was not committed is rolled back.
class Transaction {
public:
    explicit Transaction(LaneConnection& connection)
        : connection_(connection), dbc_(connection.handle()),
          active_(connection.traits().supportsTransactions) {
        if (active_)
            odbcCheck(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                      SQL_HANDLE_DBC, dbc_);
    }
    ~Transaction() {
        if (!active_)
            return;
        // The rollback has to come before autocommit is turned on again, because ODBC commits an
        // open transaction when a connection returns to autocommit.
        if (!committed_)
            SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // A write the window no longer waits for is rolled back rather than committed.
    void commit() {
        connection_.throwIfInterrupted();
        if (active_)
            odbcCheck(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_);
        // Set only after the commit has gone through, so a commit that throws still ends in the
        // destructor's rollback.
        committed_ = true;
    }

private:
    LaneConnection& connection_;
    SQLHDBC dbc_;
    bool active_;
    bool committed_ = false;
};

DbError rowGoneError() {
    return DbError(u"该记录已被其他用户修改或删除，未能保存。请刷新后再试。"_s);
}

DbError ambiguousRowError(long long matches) {
    return DbError(
        u"有 %1 条记录与当前记录完全相同，无法确定要修改哪一条，未作任何修改。"_s.arg(matches));
}

DbError unknownCountError() {
    return DbError(u"驱动程序没有报告修改了几条记录，无法确认只修改了当前记录，已撤销。"_s);
}

// Statements up to this size need no check against the server's limit.
constexpr qint64 uncheckedStatementBytes = 1024 * 1024;
// What a statement carries besides its text and values: headers, lengths and types.
constexpr qint64 statementOverheadBytes = 1024;

// What the statement sends, text as UTF-8.
qint64 statementBytes(const QString& sql, const std::vector<Parameter>& parameters) {
    // For example, 100 bytes of SQL with a 2000-byte binary value and one integer count as 100 +
    // 1024 + 2000 + 8 = 3132.
    qint64 bytes = sql.toUtf8().size() + statementOverheadBytes;
    for (const Parameter& p : parameters) {
        if (p.value.typeId() == QMetaType::QString)
            bytes += p.value.toString().toUtf8().size();
        else if (p.value.typeId() == QMetaType::QByteArray)
            bytes += p.value.toByteArray().size();
        else
            bytes += static_cast<qint64>(sizeof(double));
    }
    return bytes;
}

} // namespace

RowWriter::RowWriter(LaneConnection& connection, QString table, const std::vector<Field>& fields)
    : connection_(connection), table_(std::move(table)), fields_(fields) {}

bool RowWriter::hasKey() const {
    return std::any_of(fields_.begin(), fields_.end(), [](const Field& f) { return f.isKey; });
}

bool RowWriter::isLongText(const Field& f) {
    return f.isLong && f.storage == FieldStorage::Text;
}

void RowWriter::addTerm(Condition& where, std::size_t column, const QVariant& value) const {
    const Field& f = fields_[column];
    const SqlDialect dialect = connection_.dialect();
    // In SQL, comparing with NULL by = is not true even for another NULL, so a NULL cell needs a
    // term of its own or its row would not be found.
    if (value.isNull()) {
        where.terms << dialect.isNullTerm(f.name);
        return;
    }
    if (isLongText(f) && dialect.hasTextDigest()) {
        where.terms << dialect.digestEqualsTerm(f.name);
        // The digest is taken over the UTF-8 bytes and sent as 32 lower-case hex digits in place
        // of the text. It goes without a field, since it is not a value of that column.
        const QByteArray md5 =
            QCryptographicHash::hash(value.toString().toUtf8(), QCryptographicHash::Md5);
        where.parameters.push_back({QString::fromLatin1(md5.toHex()), nullptr});
        return;
    }
    where.terms << dialect.equalsTerm(f.name);
    where.parameters.push_back({value, &f});
}

// `row` must hold a value for each field, in the order of fields_. The result is empty when `use`
// accepts no column, and both callers test for that before they build a statement.
RowWriter::Condition RowWriter::matching(const std::vector<QVariant>& row,
                                         const std::function<bool(std::size_t)>& use) const {
    Condition where;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (use(i))
            addTerm(where, i, row[i]);
    }
    return where;
}

RowWriter::Condition RowWriter::locate(const std::vector<QVariant>& original,
                                       const std::vector<bool>& changed) const {
    const DriverTraits& traits = connection_.traits();
    const bool keyed = hasKey();
    Condition where = matching(original, [&](std::size_t i) {
        const Field& f = fields_[i];
        const bool longText = isLongText(f) && traits.longTextComparable;
        if (!keyed)
            return f.isComparable() || longText;
        // Doubles are held exactly, except through the SQLite driver, which rounds them to 15
        // digits both ways.
        const bool exactReal = f.storage == FieldStorage::Real && !traits.dynamicTyping;
        // With a key, the old values of the changed columns join it, so an edit made meanwhile to
        // the same column leaves nothing to match. Changing a name from Ann to Bob in row 7 looks
        // for key 7 with name Ann; if someone has already stored Eve there, the save is refused. A
        // change to a column not being edited goes unnoticed.
        return f.isKey || (changed[i] && (f.isComparable() || exactReal || longText));
    });
    // Only a table without a key can get here, since a key column gives a term whatever its value.
    if (where.terms.isEmpty())
        throw DbError(u"这个表没有可以用来找到当前记录的字段，无法保存。"_s);
    return where;
}

void RowWriter::requireSingleMatch(const Condition& where, bool lock) {
    Statement count(connection_);
    count.execute(connection_.dialect().countMatching(table_, where.terms, lock), where.parameters);
    auto [fields, rows] = count.readAll();
    const long long matches = rows.rowCount() == 1 ? rows.value(0, 0).toLongLong() : -1;
    if (matches == 0)
        throw rowGoneError();
    if (matches != 1)
        throw ambiguousRowError(matches);
}

void RowWriter::requireWithinStatementLimit(const QString& sql,
                                            const std::vector<Parameter>& parameters) {
    const QString limitQuery = connection_.dialect().statementLimitQuery();
    if (limitQuery.isEmpty())
        return;
    // Both callers check before they open a transaction, so a refusal leaves nothing to undo.
    // Small statements skip the query to the server, and a limit that reads as 0 refuses nothing.
    const qint64 bytes = statementBytes(sql, parameters);
    if (bytes <= uncheckedStatementBytes)
        return;
    Statement query(connection_);
    query.execute(limitQuery);
    auto [fields, rows] = query.readAll();
    const qint64 limit = rows.rowCount() == 1 ? rows.value(0, 0).toLongLong() : 0;
    if (limit > 0 && bytes > limit)
        throw DbError(
            u"要保存的内容约有 %1 字节，超过了服务器一条语句所能接收的 %2 字节，没有保存。"_s
                .arg(bytes)
                .arg(limit));
}

void RowWriter::writeOne(const QString& sql, const std::vector<Parameter>& parameters,
                         const Condition& where, bool countsMatchedRows) {
    requireWithinStatementLimit(sql, parameters);
    Transaction transaction(connection_);
    // The write's own count is taken after the server has settled any wait for the row, so it
    // decides. A count runs first where that cannot tell a row left as it was from a missing one
    // (the count then locks the row, so that the write finds what was counted), and for a table
    // without a key, whose write could find twins on an engine that ignores the rollback.
    const bool counted = !countsMatchedRows || !hasKey();
    if (counted)
        requireSingleMatch(where, !countsMatchedRows);
    Statement write(connection_);
    write.execute(sql, parameters);
    long long affected = write.rowCount();
    // Once one match has been counted, a missing count (negative) is taken as 1. A count of 0 is
    // taken as 1 only where the driver leaves out rows whose values did not change, as when a name
    // is set to what it already was. Elsewhere 0 still means that the row went away between the
    // count and the write.
    if (counted && (affected < 0 || (affected == 0 && !countsMatchedRows)))
        affected = 1;
    if (affected == 0)
        throw rowGoneError();
    if (affected > 1)
        throw ambiguousRowError(affected);
    if (affected < 0)
        throw unknownCountError();
    // Reached only with a count of 1. Each throw above leaves the transaction uncommitted, and its
    // destructor then rolls back where the driver supports transactions.
    transaction.commit();
}

std::vector<QVariant> RowWriter::reread(const std::vector<QVariant>& row,
                                        const std::vector<bool>& known,
                                        const std::vector<QVariant>& fallback) {
    // Read the row back so that values the server fills in (keys, defaults, timestamps)
    // show as stored. When it cannot be found again exactly once, keep what was written.
    bool keyKnown = hasKey();
    // The key serves only if each of its columns was written with a value. After an insert that
    // left a numbered key to the server, the row is sought by the other values written, and a twin
    // with the same values leads to the fallback.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        keyKnown = keyKnown && (!fields_[i].isKey || (known[i] && !row[i].isNull()));
    const Condition where = matching(row, [&](std::size_t i) {
        return keyKnown ? fields_[i].isKey : known[i] && fields_[i].isComparable();
    });
    if (where.terms.isEmpty())
        return fallback;
    // The write is already committed here, so an error passed on would report a stored row as not
    // saved.
    try {
        Statement select(connection_);
        select.execute(connection_.dialect().selectMatching(table_, where.terms), where.parameters);
        auto [fields, rows] = select.readAll();
        // Callers match values to fields_ by position, so a row with another number of columns
        // cannot be used.
        if (rows.rowCount() != 1 || fields.size() != fields_.size())
            return fallback;
        return rows.row(0);
    } catch (const DbError&) {
        return fallback;
    }
}

std::vector<QVariant> RowWriter::update(const std::vector<QVariant>& original,
                                        const std::vector<QVariant>& values,
                                        const std::vector<bool>& changed) {
    QStringList assigned;
    std::vector<Parameter> parameters;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!changed[i])
            continue;
        assigned << fields_[i].name;
        parameters.push_back({values[i], &fields_[i]});
    }
    if (assigned.isEmpty())
        return original;
    const Condition where = locate(original, changed);
    // The assigned values come first because SET stands before WHERE in the statement. They are
    // copied rather than moved, as writeOne() may also need the condition for its count.
    parameters.insert(parameters.end(), where.parameters.begin(), where.parameters.end());
    writeOne(connection_.dialect().updateMatching(table_, assigned, where.terms), parameters, where,
             connection_.traits().updateCountsMatchedRows);
    // The row is sought by its new values, so it is found even when the edit changed its key.
    std::vector<bool> known(fields_.size(), true);
    return reread(values, known, values);
}

std::vector<QVariant> RowWriter::insert(const std::vector<QVariant>& values,
                                        const std::vector<bool>& given) {
    QStringList columns;
    std::vector<Parameter> parameters;
    std::vector<bool> known(fields_.size(), false);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        // Columns the user left empty get the table's defaults.
        if (!given[i] || values[i].isNull())
            continue;
        columns << fields_[i].name;
        parameters.push_back({values[i], &fields_[i]});
        known[i] = true;
    }
    if (columns.isEmpty())
        throw DbError(u"新记录的所有字段都是空的，没有保存。"_s);
    const QString sql = connection_.dialect().insertRow(table_, columns);
    requireWithinStatementLimit(sql, parameters);
    {
        // The inner block ends the transaction, and with it turns autocommit back on, before
        // reread() runs its query.
        Transaction transaction(connection_);
        Statement insert(connection_);
        insert.execute(sql, parameters);
        const long long affected = insert.rowCount();
        // A count of -1 passes here, unlike an uncounted write in writeOne(): an INSERT has no
        // condition that could have met other rows.
        if (affected != 1 && affected != -1)
            throw DbError(u"插入记录时影响了 %1 行，已撤销。"_s.arg(affected));
        transaction.commit();
    }
    return reread(values, known, values);
}

void RowWriter::remove(const std::vector<QVariant>& original) {
    // With no column marked as changed, a table with a key is searched by the key alone, so the
    // row is deleted even if its other columns have changed since it was read. Without a key, all
    // columns that can be compared must still match.
    const Condition where = locate(original, std::vector<bool>(fields_.size(), false));
    // A DELETE counts the rows it found on every driver.
    writeOne(connection_.dialect().deleteMatching(table_, where.terms), where.parameters, where,
             true);
}
