/*
 * Turns table names, column names and condition terms into SQL text; no statement is run here. The
 * quote marks and three abilities are copied from the driver's traits at construction, so one
 * object writes for one kind of connection. Callers make terms with the term functions and pass
 * them in, and the statements on matching rows are put together by onMatchingRows(), which quotes
 * the table and lets where() add the condition. Values stay out of the text as markers, while row
 * limits are written in as numbers. The catalog queries further down are fixed text for one
 * database family each.
 */
#include "db/SqlDialect.h"

#include "db/DriverTraits.h"

using namespace Qt::StringLiterals;

SqlDialect::SqlDialect(const DriverTraits& traits)
    : quoteOpen_(traits.quoteOpen), quoteClose_(traits.quoteClose),
      locksReadRows_(traits.locksReadRows), digestsText_(traits.digestsText),
      limitsStatementSize_(traits.limitsStatementSize) {}

// Works on a copy of the name, since replace() changes the string it is called on. With [ and ] as
// quotes, a]b becomes [a]]b]; without the doubling the name would end at its own bracket.
QString SqlDialect::quoteIdentifier(const QString& name) const {
    return quoteOpen_ + QString(name).replace(quoteClose_, quoteClose_ + quoteClose_) + quoteClose_;
}

QString SqlDialect::quotedList(const QStringList& names) const {
    QStringList quoted;
    for (const QString& name : names)
        quoted << quoteIdentifier(name);
    return quoted.join(u", "_s);
}

QString SqlDialect::allOf(const QStringList& terms) {
    return terms.join(u" AND "_s);
}

// An empty list gives no condition at all, so an UPDATE or DELETE built from it reaches every row.
// Callers that mean one row must pass terms.
QString SqlDialect::where(const QStringList& terms) const {
    return terms.isEmpty() ? QString() : u" WHERE "_s + allOf(terms);
}

// The pieces are joined as they are, so `verb` has to end with a space and `action`, when not
// empty, has to begin and end so that the SQL still reads.
QString SqlDialect::onMatchingRows(const QString& verb, const QString& table, const QString& action,
                                   const QStringList& terms) const {
    return verb + quoteIdentifier(table) + action + where(terms);
}

QString SqlDialect::selectAll(const QString& table) const {
    return selectMatching(table, {});
}

QString SqlDialect::selectMatching(const QString& table, const QStringList& terms) const {
    return onMatchingRows(u"SELECT * FROM "_s, table, {}, terms);
}

// Adds its own WHERE, which works only because selectAll() passes no terms and so writes none.
QString SqlDialect::selectNoRows(const QString& table) const {
    return selectAll(table) + u" WHERE 1 = 0"_s;
}

QString SqlDialect::selectFirstRows(const QString& table, int rows) const {
    return selectAll(table) + u" LIMIT "_s + QString::number(rows);
}

// For key (a, b) and afterColumns 2 the condition is (a > ?) OR (a = ? AND b > ?), with the values
// bound as a, a, b. In general n columns need n(n+1)/2 values. `afterColumns` must not exceed the
// key's length, as it indexes `key` directly.
QString SqlDialect::selectKeyPiece(const QString& table, const QStringList& key, int afterColumns,
                                   int rows) const {
    QStringList after;
    for (int i = 0; i < afterColumns; ++i) {
        QStringList terms;
        for (int j = 0; j < i; ++j)
            terms << equalsTerm(key[j]);
        terms << quoteIdentifier(key[i]) + u" > ?"_s;
        after << u"("_s + allOf(terms) + u")"_s;
    }
    // The alternatives go in as one term, because where() joins separate terms with AND. With no
    // alternatives the list stays empty and the piece starts at the first row.
    const QStringList condition =
        after.isEmpty() ? QStringList() : QStringList{after.join(u" OR "_s)};
    return selectMatching(table, condition) + u" ORDER BY "_s + quotedList(key) + u" LIMIT "_s +
           QString::number(rows);
}

QString SqlDialect::isNullTerm(const QString& column) const {
    return quoteIdentifier(column) + u" IS NULL"_s;
}

QString SqlDialect::equalsTerm(const QString& column) const {
    return quoteIdentifier(column) + u" = ?"_s;
}

// Converting to utf8mb4 first makes the digest independent of the column's own character set, so
// the caller can compute the same one from UTF-8 bytes.
QString SqlDialect::digestEqualsTerm(const QString& column) const {
    return u"MD5(CONVERT(%1 USING utf8mb4)) = ?"_s.arg(quoteIdentifier(column));
}

// Where the server cannot lock the rows it reads, `lock` is dropped silently and the plain count
// is returned.
QString SqlDialect::countMatching(const QString& table, const QStringList& terms, bool lock) const {
    return onMatchingRows(u"SELECT COUNT(*) FROM "_s, table, {}, terms) +
           (lock && locksReadRows_ ? u" FOR UPDATE"_s : QString());
}

// The markers of the assignments come before those of the terms, so the new values are bound
// first. An assignment and a comparison have the same text, which is why equalsTerm() serves both.
QString SqlDialect::updateMatching(const QString& table, const QStringList& columns,
                                   const QStringList& terms) const {
    QStringList assignments;
    for (const QString& column : columns)
        assignments << equalsTerm(column);
    return onMatchingRows(u"UPDATE "_s, table, u" SET "_s + assignments.join(u", "_s), terms);
}

// Writes one marker per column, in the order of `columns`: three columns give (?, ?, ?).
QString SqlDialect::insertRow(const QString& table, const QStringList& columns) const {
    const QStringList markers(columns.size(), u"?"_s);
    return u"INSERT INTO "_s + quoteIdentifier(table) + u" ("_s + quotedList(columns) +
           u") VALUES ("_s + markers.join(u", "_s) + u")"_s;
}

QString SqlDialect::deleteMatching(const QString& table, const QStringList& terms) const {
    return onMatchingRows(u"DELETE FROM "_s, table, {}, terms);
}

// An empty answer is not a statement to run; the caller has to test for it.
QString SqlDialect::statementLimitQuery() const {
    return limitsStatementSize_ ? u"SELECT @@max_allowed_packet"_s : QString();
}

QString SqlDialect::tableEngineQuery() const {
    return u"SELECT ENGINE, TABLE_ROWS FROM information_schema.TABLES "
           u"WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"_s;
}

QString SqlDialect::columnTypesQuery() const {
    return u"SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS "
           u"WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"_s;
}

// The isolation level set this way holds for the next transaction only, so it has to come directly
// before the one it is meant for.
QStringList SqlDialect::snapshotBegin() const {
    return {u"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"_s,
            u"START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"_s};
}

QString SqlDialect::commit() const {
    return u"COMMIT"_s;
}

QString SqlDialect::rollback() const {
    return u"ROLLBACK"_s;
}

QString SqlDialect::showCreateTable(const QString& table) const {
    return u"SHOW CREATE TABLE "_s + quoteIdentifier(table);
}

namespace {

// MySQL and MariaDB; the name is bound.
constexpr auto schemaTableCondition = u"TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?";

} // namespace

QString SqlDialect::schemaColumnsQuery() const {
    return u"SELECT COLUMN_NAME, COLUMN_TYPE, CHARACTER_MAXIMUM_LENGTH, "
           u"NUMERIC_PRECISION, NUMERIC_SCALE, IS_NULLABLE, COLUMN_DEFAULT "
           u"FROM information_schema.COLUMNS WHERE %1 ORDER BY ORDINAL_POSITION"_s.arg(
               schemaTableCondition);
}

// The comparison with 'PRIMARY' is 0 for the primary key and 1 for the others, so ascending order
// puts the key first.
QString SqlDialect::schemaIndexesQuery() const {
    return u"SELECT INDEX_NAME, NON_UNIQUE, COLUMN_NAME, SUB_PART, COLLATION "
           u"FROM information_schema.STATISTICS WHERE %1 "
           u"ORDER BY INDEX_NAME <> 'PRIMARY', INDEX_NAME, SEQ_IN_INDEX"_s.arg(
               schemaTableCondition);
}

// notnull is quoted because it is a keyword in SQLite, as are unique, desc and key in the queries
// below.
QString SqlDialect::sqliteColumnsQuery() const {
    return u"SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) "
           u"ORDER BY cid"_s;
}

QString SqlDialect::sqliteIndexesQuery() const {
    return u"SELECT name, \"unique\" FROM pragma_index_list(?) ORDER BY origin <> 'pk', name"_s;
}

QString SqlDialect::sqliteIndexColumnsQuery() const {
    return u"SELECT name, \"desc\" FROM pragma_index_xinfo(?) WHERE \"key\" = 1 "
           u"ORDER BY seqno"_s;
}

// Each comparison sorts as 0 or 1: the table or view first, then indexes, then the rest, such as
// triggers. Indexes that SQLite makes by itself have no statement, hence the test for NULL.
QString SqlDialect::sqliteDefinitionsQuery() const {
    return u"SELECT sql FROM sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL "
           u"ORDER BY type NOT IN ('table', 'view'), type <> 'index', name"_s;
}

QString SqlDialect::accessObjectsQuery() const {
    return u"SELECT Name, Type, DateCreate, DateUpdate FROM MSysObjects"_s;
}

QString SqlDialect::accessRelationshipsQuery() const {
    return u"SELECT szRelationship, szObject, szColumn, szReferencedObject, "
           u"szReferencedColumn, icolumn FROM MSysRelationships"_s;
}

QString SqlDialect::accessCatalogQuery() const {
    return u"SELECT Id, Name, Type, Flags FROM MSysObjects"_s;
}

// Type 5 is the same number that TADOConnection.cpp calls catalogQuery.
QString SqlDialect::savedQueriesQuery() const {
    return u"SELECT Id, Name FROM MSysObjects WHERE Type = 5"_s;
}

QString SqlDialect::savedQueryPartsQuery() const {
    return u"SELECT ObjectId, Attribute, Flag, Expression, Name1, Name2 FROM MSysQueries"_s;
}

// The caller puts the % wildcards into the bound value. `escape` is written between single quotes
// as it is, so it must not be a single quote itself.
QString SqlDialect::selectContaining(const QString& table, const QString& column,
                                     QChar escape) const {
    return selectMatching(table,
                          {quoteIdentifier(column) + u" LIKE ? ESCAPE '"_s + escape + u"'"_s});
}
