/*
 * Runs a query written in Access's SQL over an in-memory SQLite database that is filled on demand.
 * run() translates the statement, then prepared() tries to compile it; when SQLite reports a
 * missing table, that table is copied from the file, or a saved query becomes a view, and it tries
 * again. Copies stay for later runs until the file's size or modification time changes. Copied
 * columns carry an index into copiedColumns_ in their declared type, which lets a result column
 * find the Field it came from. Rows are collected in full before the handlers see them, because a
 * column's type may depend on its values.
 */
#include "db/AccessSqlEngine.h"

#include "db/AccessFunctions.h"
#include "db/AccessSavedQuery.h"
#include "db/AccessSql.h"
#include "db/DbError.h"
#include "db/LaneConnection.h"
#include "db/PieceRows.h"
#include "db/RowStore.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// SQLite keeps only the message of the latest call on the connection, so this has to be read
// before anything else runs on `db`.
QString engineMessage(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Numbers the driver hands out as text (currency, decimals) are numbers in the copy, so that
// they compare and add up as numbers.
bool copiedAsNumber(const Field& f) {
    // Such a column keeps Text storage in its Field but is declared REAL in the copy, so reading,
    // binding and showing its values each ask this question.
    return f.storage == FieldStorage::Text && f.holdsNumbers();
}

// SQLite passes lengths in bytes and the text is UTF-16, so 6 bytes are 3 characters. A result of
// 0 means equal to SQLite as well as to the sort: with the collator ignoring case, =, DISTINCT and
// GROUP BY on these columns do not tell "abc" from "ABC".
int collated(void* collator, int aBytes, const void* a, int bBytes, const void* b) {
    const QStringView left(static_cast<const QChar*>(a), aBytes / 2);
    const QStringView right(static_cast<const QChar*>(b), bBytes / 2);
    return static_cast<QCollator*>(collator)->compare(left, right);
}

// The word SQLite derives the column's affinity from. It must stay in plain capitals, since
// copiedColumn() reads it back together with the index that copyTable() puts behind it.
QString affinityOf(const Field& f) {
    switch (f.storage) {
    case FieldStorage::Integer:
        return u"INTEGER"_s;
    case FieldStorage::Real:
        return u"REAL"_s;
    case FieldStorage::Binary:
        return u"BLOB"_s;
    case FieldStorage::Text:
        return copiedAsNumber(f) ? u"REAL"_s : u"TEXT"_s;
    }
    // Reached only by a storage value outside the cases above.
    return u"TEXT"_s;
}

QString collationOf(const Field& f) {
    // Text alone gets the collation; a currency column stored as text is REAL here and compares as
    // a number.
    return affinityOf(f) == u"TEXT"_s ? u" COLLATE ACCESS"_s : QString();
}

// Digits after the point in the grid's text of a copied number: currency has four.
int placesOf(const Field& f) {
    if (f.typeName.compare(u"MONEY"_s, Qt::CaseInsensitive) == 0 ||
        f.typeName.compare(u"CURRENCY"_s, Qt::CaseInsensitive) == 0)
        return 4;
    return f.decimalDigits;
}

// One value of a result, as the engine gave it.
struct Value {
    // `type` tells which of the other members holds the value; the rest keep their defaults.
    int type = SQLITE_NULL;
    std::int64_t integer = 0;
    double real = 0;
    QByteArray bytes;
};

// Takes the value out of the statement's current row. The type is asked first, because reading a
// column as another type may convert it and change the answer. Text and blobs are copied, since
// SQLite's pointers are good only until the next step or conversion.
Value valueAt(sqlite3_stmt* statement, int column) {
    Value v;
    v.type = sqlite3_column_type(statement, column);
    switch (v.type) {
    case SQLITE_INTEGER:
        v.integer = sqlite3_column_int64(statement, column);
        break;
    case SQLITE_FLOAT:
        v.real = sqlite3_column_double(statement, column);
        break;
    case SQLITE_TEXT:
        v.bytes = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
        // The pointer was fetched before the length, so the length is that of the UTF-8 form.
        break;
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        v.bytes = QByteArray(data, sqlite3_column_bytes(statement, column));
        break;
    }
    default:
        break;
    }
    return v;
}

// A computed double, cut to the 15 digits a double holds for certain, so that a sum of
// currency values shows 64942.69 and not the 64942.690000000002 of its binary rounding.
double computed(double d) {
    return std::isfinite(d) ? QString::number(d, 'g', 15).toDouble() : d;
}

// With places, 12.5 at 4 becomes "12.5000". Without, 5.0 becomes "5" and 2.75 stays "2.75". The
// limit of 1e15 keeps the cast to an integer in range; larger values are written with up to 15
// significant digits.
QString numberText(double d, int places) {
    if (places > 0)
        return QString::number(d, 'f', places);
    if (d == std::trunc(d) && std::fabs(d) < 1e15)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', 15);
}

// Checks the shape only, not whether the date exists. The length test spares most other text the
// pattern, and refuses a trailing line break, which $ alone would let through.
bool looksLikeMoment(const QByteArray& text) {
    static const QRegularExpression moment(u"^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"_s);
    return text.size() == 19 && moment.match(QString::fromLatin1(text)).hasMatch();
}

// The column of a result: the copied column it is taken from, or what its values are.
Field resultField(const QString& name, const Field* copied,
                  const std::vector<std::vector<Value>>& rows, int column) {
    // Each flag starts true and falls at the first value that breaks it, so a column of nothing
    // but nulls leaves them all true. That is why the choices below also ask for `any`.
    bool integers = true, numbers = true, texts = true, moments = true, blobs = true, any = false;
    for (const std::vector<Value>& row : rows) {
        const Value& v = row[static_cast<std::size_t>(column)];
        if (v.type == SQLITE_NULL)
            continue;
        any = true;
        integers = integers && v.type == SQLITE_INTEGER;
        numbers = numbers && (v.type == SQLITE_INTEGER || v.type == SQLITE_FLOAT);
        texts = texts && v.type == SQLITE_TEXT;
        moments = moments && v.type == SQLITE_TEXT && looksLikeMoment(v.bytes);
        blobs = blobs && v.type == SQLITE_BLOB;
    }
    // SQLite does not hold a column to its declared type, so the values must agree with the copied
    // Field before it is reused. Without this, text in an Integer column would reach append() as
    // an integer and come out as 0. A column with no values passes and keeps its original type.
    if (copied) {
        const bool fits =
            !any || (copied->storage == FieldStorage::Integer && integers) ||
            (copied->storage == FieldStorage::Real && numbers) ||
            (copiedAsNumber(*copied) && numbers) ||
            (copied->storage == FieldStorage::Text && !copiedAsNumber(*copied) && texts) ||
            (copied->storage == FieldStorage::Binary && blobs);
        if (fits) {
            Field f = *copied;
            f.name = name;
            // A result column is not the table's own: a join can repeat a key, and an outer join
            // can put null in a column that forbids it.
            f.isKey = false;
            f.nullable = true;
            f.isLong = false;
            return f;
        }
    }
    Field f;
    f.name = name;
    // Goes from narrow to wide, as integers also count as numbers and moments as text. Values 1
    // and 2 give INTEGER, 1 and 2.5 give DOUBLE, 1 and "a" give TEXT, and so does a column without
    // values.
    if (any && integers) {
        f.sqlType = SQL_BIGINT;
        f.typeName = u"INTEGER"_s;
        f.storage = FieldStorage::Integer;
    } else if (any && numbers) {
        f.sqlType = SQL_DOUBLE;
        f.typeName = u"DOUBLE"_s;
        f.storage = FieldStorage::Real;
    } else if (any && moments) {
        f.sqlType = SQL_TYPE_TIMESTAMP;
        f.typeName = u"DATETIME"_s;
        f.storage = FieldStorage::Text;
    } else if (any && blobs) {
        f.sqlType = SQL_LONGVARBINARY;
        f.typeName = u"BLOB"_s;
        f.storage = FieldStorage::Binary;
    } else {
        f.sqlType = SQL_WLONGVARCHAR;
        f.typeName = u"TEXT"_s;
        f.storage = FieldStorage::Text;
    }
    return f;
}

// Writes one value in the form the column's storage asks for. resultField() has already seen to it
// that Integer, Real and Binary columns hold matching values; a Text column may still hold
// numbers, which are spelled out here.
void append(RowStore& store, int column, const Field& f, const Value& v, bool copied) {
    if (v.type == SQLITE_NULL) {
        store.appendNull(column);
        return;
    }
    switch (f.storage) {
    case FieldStorage::Integer:
        store.appendInteger(column, v.integer);
        return;
    case FieldStorage::Real: {
        // A Real column may mix integers and doubles, and only the member named by the type is
        // filled.
        const double d = v.type == SQLITE_INTEGER ? static_cast<double>(v.integer) : v.real;
        // A value straight from a table keeps all its digits; only calculated ones are rounded.
        store.appendReal(column, copied ? d : computed(d));
        return;
    }
    case FieldStorage::Binary:
        store.appendBytes(column, v.bytes.constData(), static_cast<std::size_t>(v.bytes.size()));
        return;
    case FieldStorage::Text: {
        // Numbers get here from a copied currency column, shown with its fixed places, or from a
        // column that mixes numbers and text, shown without padding.
        QByteArray text = v.bytes;
        if (v.type == SQLITE_INTEGER)
            text = numberText(static_cast<double>(v.integer), copiedAsNumber(f) ? placesOf(f) : 0)
                       .toUtf8();
        else if (v.type == SQLITE_FLOAT)
            text = numberText(computed(v.real), copiedAsNumber(f) ? placesOf(f) : 0).toUtf8();
        store.appendUtf8(column, text.constData(), static_cast<std::size_t>(text.size()));
        return;
    }
    }
}

// The index a copied column declares as its type, e.g. 12 for "TEXT(12)".
const Field* copiedColumn(const char* declared, const std::vector<Field>& columns) {
    // SQLite gives no declared type for an expression such as a sum, so a calculated column has no
    // origin. A plain column keeps its type through views and subqueries.
    if (!declared)
        return nullptr;
    static const QRegularExpression index(u"^[A-Z]+\\((\\d+)\\)$"_s);
    const QRegularExpressionMatch m = index.match(QString::fromUtf8(declared));
    if (!m.hasMatch())
        return nullptr;
    const auto i = m.captured(1).toULongLong();
    return i < columns.size() ? &columns[i] : nullptr;
}

// Gives the name SQLite is missing, or an empty string for any other failure. A table missing
// inside a view is reported with its schema, so "no such table: main.Orders" and "no such table:
// Orders" both give "Orders".
QString missingTable(const QString& message) {
    static const QRegularExpression pattern(u"^no such table: (?:main\\.)?(.+)$"_s);
    const QRegularExpressionMatch m = pattern.match(message);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The engine's own words for the common failures of a statement, in Chinese.
QString failureText(const QString& message) {
    static const QRegularExpression column(u"^no such column: (.+)$"_s);
    if (const QRegularExpressionMatch m = column.match(message); m.hasMatch())
        return u"找不到字段：%1"_s.arg(m.captured(1));
    if (message.contains(u"syntax error"_s))
        return u"SQL 语句有语法错误：%1"_s.arg(message);
    return u"SQL 语句执行失败：%1"_s.arg(message);
}

} // namespace

void AccessSqlEngine::Closer::operator()(sqlite3* db) const {
    // This form of close accepts null, and if statements are still open it puts off the real
    // closing until they are finalized.
    sqlite3_close_v2(db);
}

void AccessSqlEngine::StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

AccessSqlEngine::AccessSqlEngine(QString filePath)
    : path_(std::move(filePath)),
      collator_(std::make_unique<QCollator>(QLocale(QLocale::Chinese, QLocale::China))) {
    // Set before the collation is registered, as the comparison must not change once SQLite relies
    // on it.
    collator_->setCaseSensitivity(Qt::CaseInsensitive);
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owned before the result is checked, because a failed open usually still returns a handle,
    // which holds the message and has to be closed.
    db_.reset(db);
    if (rc != SQLITE_OK)
        throw DbError(u"无法创建内嵌数据库：%1"_s.arg(db ? engineMessage(db) : QString()));
    // A name in double quotes that names no column would otherwise be taken for a string,
    // and a misspelt column would answer its own name on every row.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    AccessFunctions::registerAll(db);
    // SQLite gets the bare pointer and no destructor, so the collator stays the engine's and must
    // live as long as the connection uses it.
    if (sqlite3_create_collation_v2(db, "ACCESS", SQLITE_UTF16_ALIGNED, collator_.get(), collated,
                                    nullptr) != SQLITE_OK)
        throw DbError(u"无法创建内嵌数据库：%1"_s.arg(engineMessage(db)));
    // The state of the file before anything is copied, for the first run to compare with.
    const QFileInfo file(path_);
    fileSize_ = file.size();
    fileModified_ = file.lastModified();
}

AccessSqlEngine::~AccessSqlEngine() = default;

std::int64_t AccessSqlEngine::memoryUsed() const {
    // SQLite counts this for the whole process, so other connections are included.
    return sqlite3_memory_used();
}

// For statements without a result or with one nobody needs. The error text belongs to SQLite, so
// it is copied and freed before the throw.
void AccessSqlEngine::execute(const QString& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_.get(), sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK)
        return;
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    throw DbError(u"内嵌数据库出错：%1"_s.arg(message));
}

// Must run before a statement is prepared, so that the statement is compiled against current
// copies. Both size and time have to match for the copies to be kept.
void AccessSqlEngine::forgetCopiesIfFileChanged() {
    QFileInfo file(path_);
    file.refresh();
    if (file.size() == fileSize_ && file.lastModified() == fileModified_)
        return;
    // Views first: they read the tables.
    for (const bool views : {true, false})
        for (auto copy = copies_.cbegin(); copy != copies_.cend(); ++copy)
            if (copy->view == views)
                execute((views ? u"DROP VIEW IF EXISTS "_s : u"DROP TABLE IF EXISTS "_s) +
                        quotedName(copy.key()));
    copies_.clear();
    // Goes together with the tables, since their declared types are indexes into this list; new
    // copies count from 0 again.
    copiedColumns_.clear();
    fileTables_.clear();
    // Noted before the new copies are made, so a change during copying still differs at the next
    // run.
    fileSize_ = file.size();
    fileModified_ = file.lastModified();
}

// Turns a name as the query spells it into the file's own spelling, ignoring case. The list is
// read once and kept until the file changes.
QString AccessSqlEngine::fileNameOf(const QString& name, LaneConnection& connection) {
    if (fileTables_.isEmpty())
        connection.GetTableNames(fileTables_, true);
    for (const QString& table : std::as_const(fileTables_))
        if (table.compare(name, Qt::CaseInsensitive) == 0)
            return table;
    throw DbError(u"找不到表或查询：%1"_s.arg(name));
}

// Makes the view under the name the query uses, so that the waiting statement finds it on the next
// try, while `query` is the file's spelling used to read the definition.
bool AccessSqlEngine::makeView(const QString& written, const QString& query,
                               LaneConnection& connection, const TableReader::Handlers& handlers,
                               int depth) {
    const QString sql = savedQuerySql(query, savedQueryRows(connection, query));
    QString translated;
    try {
        translated = translateAccessSql(sql);
    } catch (const DbError& e) {
        // Names the saved query, as the user may not have written the failing SQL.
        throw DbError(u"保存的查询“%1”无法在这里执行：%2"_s.arg(query, e.text()));
    }
    // SQLite does not look up a view's tables when it creates the view. They are found missing
    // only when a statement reads the view, and prepared() fetches them then.
    const QByteArray create =
        (u"CREATE VIEW "_s + quotedName(written) + u" AS "_s + translated).toUtf8();
    const Prepared statement = prepared(create, connection, handlers, depth + 1);
    if (!statement)
        return false;
    if (sqlite3_step(statement.get()) != SQLITE_DONE)
        throw DbError(u"保存的查询“%1”无法在这里执行：%2"_s.arg(query, engineMessage(db_.get())));
    return true;
}

bool AccessSqlEngine::copyTable(const QString& written, const QString& table,
                                LaneConnection& connection, const TableReader::Handlers& handlers) {
    std::vector<Field> fields;
    std::vector<RowStore> pieces;
    // The caller's own opened and arrived handlers are left out, as they expect the query's result
    // and not the rows of a source table. Only the request to stop is passed on.
    TableReader::Handlers reading;
    reading.opened = [&](std::vector<Field> f, QStringList, qint64) {
        fields = std::move(f);
        pieces.clear();
    };
    reading.arrived = [&](RowStore rows) { pieces.push_back(std::move(rows)); };
    reading.stopRequested = handlers.stopRequested;
    if (!TableReader(connection, table).read(reading))
        return false;

    QStringList columns;
    // With 10 columns already known, the second field of this table is declared with index 11, and
    // 10 + 1 finds it again while binding. The size is read before push_back, so each column names
    // its own slot.
    const std::size_t firstIndex = copiedColumns_.size();
    for (const Field& f : fields) {
        columns << quotedName(f.name) + u' ' + affinityOf(f) + u'(' +
                       QString::number(copiedColumns_.size()) + u')' + collationOf(f);
        copiedColumns_.push_back(f);
    }
    execute(u"CREATE TABLE "_s + quotedName(written) + u" ("_s + columns.join(u", "_s) + u')');
    QStringList markers;
    for (std::size_t i = 0; i < fields.size(); ++i)
        markers << u"?"_s;
    sqlite3_stmt* raw = nullptr;
    const QByteArray insert =
        (u"INSERT INTO "_s + quotedName(table) + u" VALUES ("_s + markers.join(u',') + u')')
            .toUtf8();
    if (sqlite3_prepare_v2(db_.get(), insert.constData(), -1, &raw, nullptr) != SQLITE_OK)
        throw DbError(u"内嵌数据库出错：%1"_s.arg(engineMessage(db_.get())));
    const Prepared statement(raw);
    // One transaction around all the inserts; otherwise SQLite would commit each row by itself.
    execute(u"BEGIN"_s);
    std::string scratch;
    for (const RowStore& piece : pieces) {
        for (int row = 0; row < piece.rowCount(); ++row) {
            for (int c = 0; c < piece.columnCount(); ++c) {
                const Field& f = copiedColumns_[firstIndex + static_cast<std::size_t>(c)];
                const CellView cell = piece.cell(row, c, scratch);
                switch (cell.kind) {
                case CellView::Kind::Null:
                    sqlite3_bind_null(raw, c + 1);
                    break;
                case CellView::Kind::Integer:
                    sqlite3_bind_int64(raw, c + 1, cell.integer);
                    break;
                case CellView::Kind::Real:
                    sqlite3_bind_double(raw, c + 1, cell.real);
                    break;
                case CellView::Kind::Text: {
                    bool number = false;
                    // Currency text such as "12.5000" is bound as 12.5. Text that does not parse
                    // is bound as it is, and resultField() then sees that the column is not all
                    // numbers.
                    const double d = copiedAsNumber(f)
                                         ? QByteArray(cell.bytes.data(),
                                                      static_cast<qsizetype>(cell.bytes.size()))
                                               .toDouble(&number)
                                         : 0;
                    if (number)
                        sqlite3_bind_double(raw, c + 1, d);
                    else
                        sqlite3_bind_text(raw, c + 1, cell.bytes.data(),
                                          static_cast<int>(cell.bytes.size()), SQLITE_TRANSIENT);
                    break;
                }
                case CellView::Kind::Binary:
                    sqlite3_bind_blob(raw, c + 1, cell.bytes.data(),
                                      static_cast<int>(cell.bytes.size()), SQLITE_TRANSIENT);
                    break;
                }
            }
            if (sqlite3_step(raw) != SQLITE_DONE) {
                // Read first, because the ROLLBACK would replace the message.
                const QString message = engineMessage(db_.get());
                execute(u"ROLLBACK"_s);
                throw DbError(u"无法复制表“%1”：%2"_s.arg(table, message));
            }
            // A statement must be reset before it can be bound and run again. Old values remain
            // bound after a reset, but each row binds every column anew, nulls included.
            sqlite3_reset(raw);
        }
        if (handlers.stopped()) {
            execute(u"ROLLBACK"_s);
            return false;
        }
    }
    execute(u"COMMIT"_s);
    return true;
}

// Compiles `sql`, bringing in what it lacks. An empty result means the user stopped the copying;
// every failure is thrown.
AccessSqlEngine::Prepared AccessSqlEngine::prepared(const QByteArray& sql,
                                                    LaneConnection& connection,
                                                    const TableReader::Handlers& handlers,
                                                    int depth) {
    // Saved queries may read saved queries, but not without end.
    if (depth > 32)
        throw DbError(u"保存的查询互相引用，无法执行。"_s);
    // SQLite names one missing table at a time. A join of Orders and Customers thus fails twice,
    // fetching one table after each failure, and compiles on the third try.
    for (;;) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.constData(), static_cast<int>(sql.size()), &raw,
                               nullptr) == SQLITE_OK)
            return Prepared(raw);
        const QString message = engineMessage(db_.get());
        const QString missing = missingTable(message);
        // A name already brought in but still reported missing would come up forever, so it ends
        // the loop as an error.
        if (missing.isEmpty() || copies_.contains(missing))
            throw DbError(failureText(message));
        const QString name = fileNameOf(missing, connection);
        const bool view = connection.isSavedQuery(name);
        const bool made = view ? makeView(missing, name, connection, handlers, depth)
                               : copyTable(missing, name, connection, handlers);
        if (!made)
            return {};
        copies_.insert(missing, {name, view});
    }
}

// Returns false when stopped and throws on failure. Translation comes first, so a statement that
// is not understood fails before any table is copied.
bool AccessSqlEngine::run(const QString& accessSql, LaneConnection& connection,
                          const TableReader::Handlers& handlers) {
    const QByteArray sql = translateAccessSql(accessSql).toUtf8();
    forgetCopiesIfFileChanged();
    const Prepared statement = prepared(sql, connection, handlers, 0);
    if (!statement)
        return false;
    // A second check behind the translator, made on the compiled statement and before its first
    // step.
    if (!sqlite3_stmt_readonly(statement.get()))
        throw DbError(u"Access 数据库在这里以只读方式打开，不能执行会修改它的语句。"_s);

    // The ranking column is the last one, so lowering the count is enough to keep it out of the
    // values, the fields and the pieces.
    int columns = sqlite3_column_count(statement.get());
    if (columns > 0 &&
        QString::fromUtf8(sqlite3_column_name(statement.get(), columns - 1)) == rankColumnName())
        --columns;
    if (columns == 0)
        throw DbError(u"语句没有返回记录集"_s);
    // Held in full because the handlers get the fields before the rows, and one late value can
    // change a type: a single 2.5 after many integers makes the column DOUBLE.
    std::vector<std::vector<Value>> rows;
    for (;;) {
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw DbError(failureText(engineMessage(db_.get())));
        std::vector<Value> row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            row.push_back(valueAt(statement.get(), c));
        rows.push_back(std::move(row));
        // Asks about stopping only once per so many rows, not on each step.
        if (rows.size() % PieceRows::largest == 0 && handlers.stopped())
            return false;
    }

    std::vector<Field> fields;
    std::vector<bool> copied;
    for (int c = 0; c < columns; ++c) {
        const Field* origin =
            copiedColumn(sqlite3_column_decltype(statement.get(), c), copiedColumns_);
        fields.push_back(resultField(QString::fromUtf8(sqlite3_column_name(statement.get(), c)),
                                     origin, rows, c));
        // False for a calculated column and for one whose values forced another type; append()
        // then rounds its doubles.
        copied.push_back(origin && fields.back().sqlType == origin->sqlType);
    }
    // Called for an empty result too, so the columns still appear; the loop below then sends no
    // piece.
    handlers.opened(fields, {}, static_cast<qint64>(rows.size()));
    const std::vector<FieldStorage> storages = storagesOf(fields);
    std::size_t next = 0;
    int pieceRows = PieceRows::first;
    while (next < rows.size()) {
        RowStore piece(storages);
        const std::size_t end = std::min(rows.size(), next + static_cast<std::size_t>(pieceRows));
        for (; next < end; ++next) {
            for (int c = 0; c < columns; ++c) {
                const auto column = static_cast<std::size_t>(c);
                // Columns are filled in order and then closed by endRow(), nulls included, so that
                // they stay equally long.
                append(piece, c, fields[column], rows[next][column], copied[column]);
            }
            piece.endRow();
        }
        handlers.arrived(std::move(piece));
        if (handlers.stopped())
            return false;
        pieceRows = PieceRows::after(pieceRows);
    }
    return true;
}
