#pragma once

#include <QString>
#include <QStringList>

struct DriverTraits;

// How this connection's SQL is written: every statement text the data code runs on a table is
// built here from the driver's traits, which say only what the driver can do. Statements carry
// `?` markers for values; the caller binds them in the order the markers appear.
class SqlDialect {
public:
    explicit SqlDialect(const DriverTraits& traits);

    // `name` as one quoted identifier, with the closing quote doubled inside it.
    QString quoteIdentifier(const QString& name) const;

    // Every row and column of `table`, in the order the server gives them.
    QString selectAll(const QString& table) const;
    // The rows of `table` that meet all `terms` (each made by the term functions below).
    QString selectMatching(const QString& table, const QStringList& terms) const;
    // Only the description of `table`'s columns: no row qualifies.
    QString selectNoRows(const QString& table) const;
    // The first `rows` rows of `table`.
    QString selectFirstRows(const QString& table, int rows) const;
    // The next `rows` rows of `table` in the order of `key`: after the row whose key values
    // are bound for the first `afterColumns` columns of the key, k1 > ? OR (k1 = ? AND k2 > ?)
    // and so on, which the server reads as ranges of the key; 0 starts at the beginning. The
    // markers come in the order of that condition: 1 value, then 2, ..., then `afterColumns`.
    QString selectKeyPiece(const QString& table, const QStringList& key, int afterColumns,
                           int rows) const;

    // Terms of a condition on one column.
    QString isNullTerm(const QString& column) const;
    QString equalsTerm(const QString& column) const;
    // The lower-case hex MD5 of the column's UTF-8 text equals the value bound; only where
    // hasTextDigest().
    QString digestEqualsTerm(const QString& column) const;
    bool hasTextDigest() const { return digestsText_; }

    // The number of rows meeting `terms`; with `lock`, those rows stay locked until the
    // transaction ends where the server can lock the rows it reads.
    QString countMatching(const QString& table, const QStringList& terms, bool lock) const;
    QString updateMatching(const QString& table, const QStringList& columns,
                           const QStringList& terms) const;
    QString insertRow(const QString& table, const QStringList& columns) const;
    QString deleteMatching(const QString& table, const QStringList& terms) const;

    // Asks for the most bytes one statement may carry, parameters included; empty where the
    // server sets no limit.
    QString statementLimitQuery() const;

    // Where the server keeps consistent snapshots (DriverTraits::snapshotReads), the bound
    // table's engine and its estimated row count, and its columns' names and data types.
    QString tableEngineQuery() const;
    QString columnTypesQuery() const;
    // Begin, in order, a read-only transaction that sees every table as it was when it began;
    // only repeatable read keeps one snapshot for the whole transaction.
    QStringList snapshotBegin() const;
    QString commit() const;
    QString rollback() const;

    // The statement that gives `table`'s definition as the server keeps it, where it has one.
    QString showCreateTable(const QString& table) const;

    // The questions of each structure catalog (DriverTraits::structureCatalog), the table's
    // or the index's name bound. information_schema: the columns (name, type as declared,
    // length, precision, scale, nullable, default) in their order, and the indexes' columns
    // (index, non-unique, column, prefix, collation), the primary key first.
    QString schemaColumnsQuery() const;
    QString schemaIndexesQuery() const;
    // SQLite's pragmas: the columns (name, type, not null, default, key position), the indexes
    // (name, unique) with the primary key's first, an index's key columns (name, descending),
    // and the statements kept of the table, its own first.
    QString sqliteColumnsQuery() const;
    QString sqliteIndexesQuery() const;
    QString sqliteIndexColumnsQuery() const;
    QString sqliteDefinitionsQuery() const;
    // An Access file's own catalog: every object (name, type, created, updated) and every
    // relationship's column pair. Written as that driver's own SQL: plain selects of one table,
    // conditions on integers only.
    QString accessObjectsQuery() const;
    QString accessRelationshipsQuery() const;
    // The same catalog as the connection reads it on opening (id, name, type, flags), the saved
    // queries in it (id, name), and their parts.
    QString accessCatalogQuery() const;
    QString savedQueriesQuery() const;
    QString savedQueryPartsQuery() const;

    // The rows whose `column` contains the text bound, with `escape` before each literal % _
    // and `escape` inside it.
    QString selectContaining(const QString& table, const QString& column, QChar escape) const;

private:
    static QString allOf(const QStringList& terms);
    QString where(const QStringList& terms) const;
    // `verb`, the table's name, `action`, then the condition: the statements on the rows that
    // meet `terms`.
    QString onMatchingRows(const QString& verb, const QString& table, const QString& action,
                           const QStringList& terms) const;
    QString quotedList(const QStringList& names) const;

    QString quoteOpen_;
    QString quoteClose_;
    bool locksReadRows_ = false;
    bool digestsText_ = false;
    bool limitsStatementSize_ = false;
};
