/*
 * Collects the columns, indexes and definition of a table or view into one TableStructure, from
 * whichever of four sources suits the connected database. readTableStructure opens the connection,
 * picks the source by its traits and puts the table's name in front of errors. Each source reads
 * the columns first, because finding none is the main sign that the table does not exist; where
 * indexes can be read they follow, and markKeys then needs both. What a driver cannot tell is
 * noted in unavailable instead of failing the read. Two sources ask with SQL alone, the others
 * also call ODBC catalog functions on a raw statement handle.
 */
#include "db/TableStructure.h"

#include "db/AccessSavedQuery.h"
#include "db/LaneConnection.h"
#include "db/OdbcText.h"
#include "db/Statement.h"
#include "db/ValueReader.h"

#include <QDateTime>
#include <QRegularExpression>
#include <map>

using namespace Qt::StringLiterals;

// A descending column "title" with prefix 10 reads "title(10) DESC". Prefix 0 means that the whole
// column is indexed, and an empty name stands for an expression, which has no column name to show.
QString IndexColumn::text() const {
    QString result = name.isEmpty() ? u"（表达式）"_s : name;
    if (prefix > 0)
        result += u"(%1)"_s.arg(prefix);
    if (descending)
        result += u" DESC"_s;
    return result;
}

namespace {

const QString primaryKeyText = u"主键"_s;
const QString uniqueKeyText = u"唯一"_s;
const QString indexKeyText = u"索引"_s;

DbError notFound(const QString& table) {
    return DbError(
        u"数据库中没有名为“%1”的表或视图：它可能已被删除或改名。请刷新表列表。"_s.arg(table));
}

// No value means NULL, so that a default of empty text is not taken for the absence of a default.
std::optional<QString> optionalValue(const RowStore& rows, int row, int column) {
    if (rows.isNull(row, column))
        return std::nullopt;
    return rows.value(row, column).toString();
}

QString valueText(const RowStore& rows, int row, int column) {
    return rows.isNull(row, column) ? QString() : rows.value(row, column).toString();
}

// A column leads the table's key, or else an index: the rule by which the servers' own
// catalogs mark columns, so that a column shows the same key whatever the source.
void markKeys(TableStructure& structure, const QStringList& primaryKey) {
    for (StructureColumn& column : structure.columns) {
        // Each column of the primary key gets its label, not just the first, and that label wins
        // over those of indexes.
        if (primaryKey.contains(column.name, Qt::CaseInsensitive)) {
            column.key = primaryKeyText;
            continue;
        }
        // Only the first column of an index counts, and a unique index outweighs a plain one: with
        // a unique index on (a, b) and a plain one on (b), a is marked unique and b as indexed.
        bool leadsIndex = false;
        bool leadsUnique = false;
        for (const StructureIndex& index : structure.indexes) {
            if (index.columns.empty() ||
                index.columns.front().name.compare(column.name, Qt::CaseInsensitive) != 0)
                continue;
            leadsIndex = true;
            leadsUnique = leadsUnique || index.unique;
        }
        column.key = leadsUnique ? uniqueKeyText : leadsIndex ? indexKeyText : QString();
    }
}

TableStructure fromInformationSchema(LaneConnection& connection, const QString& table) {
    // The results are read by position, here and in the other sources that use SQL, so the numbers
    // below must match the order of the columns in the dialect's queries.
    TableStructure structure;
    Statement columns(connection);
    columns.execute(connection.dialect().schemaColumnsQuery(), {Parameter{table}});
    const auto [columnFields, columnRows] = columns.readAll();
    if (columnRows.rowCount() == 0)
        throw notFound(table);
    for (int r = 0; r < columnRows.rowCount(); ++r) {
        StructureColumn column;
        column.name = valueText(columnRows, r, 0);
        column.type = valueText(columnRows, r, 1);
        // Column 2 goes first where it has a value; otherwise 3 and 4 are joined, so 10 and 2
        // become "10,2", while 10 and 0 become "10".
        if (!columnRows.isNull(r, 2)) {
            column.length = valueText(columnRows, r, 2);
        } else if (!columnRows.isNull(r, 3)) {
            column.length = valueText(columnRows, r, 3);
            if (!columnRows.isNull(r, 4) && columnRows.value(r, 4).toLongLong() > 0)
                column.length += u","_s + valueText(columnRows, r, 4);
        }
        column.nullable = valueText(columnRows, r, 5) == u"YES"_s;
        column.defaultValue = optionalValue(columnRows, r, 6);
        structure.columns.push_back(std::move(column));
    }

    Statement indexes(connection);
    indexes.execute(connection.dialect().schemaIndexesQuery(), {Parameter{table}});
    const auto [indexFields, indexRows] = indexes.readAll();
    QStringList primaryKey;
    for (int r = 0; r < indexRows.rowCount(); ++r) {
        const QString name = valueText(indexRows, r, 0);
        // A new index starts where the name differs from the row before, so the query has to
        // return the rows of an index together and in column order; scattered rows would make two
        // indexes of one.
        if (structure.indexes.empty() || structure.indexes.back().name != name)
            structure.indexes.push_back({name, indexRows.value(r, 1).toLongLong() == 0, {}});
        IndexColumn column;
        // NULL becomes an empty name, which IndexColumn::text shows as an expression; a NULL
        // prefix becomes 0, the whole column.
        column.name = valueText(indexRows, r, 2);
        column.prefix = indexRows.isNull(r, 3) ? 0 : indexRows.value(r, 3).toInt();
        column.descending = valueText(indexRows, r, 4) == u"D"_s;
        structure.indexes.back().columns.push_back(column);
        // MySQL gives the index of the primary key this fixed name.
        if (name == u"PRIMARY"_s)
            primaryKey << column.name;
    }
    markKeys(structure, primaryKey);

    Statement definition(connection);
    definition.execute(connection.dialect().showCreateTable(table));
    const auto [definitionFields, definitionRows] = definition.readAll();
    // The statement stands in the second column, after the name. A result without it leaves the
    // definition empty rather than failing the whole read.
    if (definitionRows.rowCount() > 0 && definitionRows.columnCount() > 1)
        structure.definition = valueText(definitionRows, 0, 1);
    return structure;
}

// What a declared type holds in parentheses: "VARCHAR(10)" 10, "DECIMAL(10, 2)" 10,2.
QString declaredLength(const QString& type) {
    static const QRegularExpression inParentheses(u"\\(([^)]*)\\)"_s);
    const QRegularExpressionMatch match = inParentheses.match(type);
    if (!match.hasMatch())
        return QString();
    return match.captured(1).remove(u' ');
}

// SQLite: its table-valued pragmas take the name as a bound value.
TableStructure fromSqliteSchema(LaneConnection& connection, const QString& table) {
    TableStructure structure;
    Statement columns(connection);
    columns.execute(connection.dialect().sqliteColumnsQuery(), {Parameter{table}});
    const auto [columnFields, columnRows] = columns.readAll();
    if (columnRows.rowCount() == 0)
        throw notFound(table);
    // Sorted by place in the key, which may differ from the order of the columns: for PRIMARY KEY
    // (b, a) on columns a, b the list is b, a.
    std::map<long long, QString> keyInOrder;
    for (int r = 0; r < columnRows.rowCount(); ++r) {
        StructureColumn column;
        column.name = valueText(columnRows, r, 0);
        column.type = valueText(columnRows, r, 1);
        column.length = declaredLength(column.type);
        column.nullable = columnRows.value(r, 2).toLongLong() == 0;
        column.defaultValue = optionalValue(columnRows, r, 3);
        // Positions count from 1; 0 marks a column outside the key.
        if (const long long position = columnRows.value(r, 4).toLongLong(); position > 0)
            keyInOrder.emplace(position, column.name);
        structure.columns.push_back(std::move(column));
    }

    Statement indexes(connection);
    indexes.execute(connection.dialect().sqliteIndexesQuery(), {Parameter{table}});
    const auto [indexFields, indexRows] = indexes.readAll();
    for (int r = 0; r < indexRows.rowCount(); ++r) {
        // Here a nonzero flag means unique, the reverse of the flag in fromInformationSchema.
        StructureIndex index{
            valueText(indexRows, r, 0), indexRows.value(r, 1).toLongLong() != 0, {}};
        Statement parts(connection);
        parts.execute(connection.dialect().sqliteIndexColumnsQuery(), {Parameter{index.name}});
        const auto [partFields, partRows] = parts.readAll();
        // A part without a column name, such as an expression, gets an empty one; SQLite has no
        // index prefixes, hence 0.
        for (int p = 0; p < partRows.rowCount(); ++p)
            index.columns.push_back(
                {valueText(partRows, p, 0), 0, partRows.value(p, 1).toLongLong() != 0});
        structure.indexes.push_back(std::move(index));
    }
    QStringList primaryKey;
    for (const auto& [position, name] : keyInOrder)
        primaryKey << name;
    markKeys(structure, primaryKey);

    // The table's own statement first, then those of its indexes and triggers.
    Statement definition(connection);
    definition.execute(connection.dialect().sqliteDefinitionsQuery(), {Parameter{table}});
    const auto [definitionFields, definitionRows] = definition.readAll();
    QStringList statements;
    for (int r = 0; r < definitionRows.rowCount(); ++r)
        statements << valueText(definitionRows, r, 0) + u';';
    structure.definition = statements.join(u"\n\n"_s);
    return structure;
}

// Text of a catalog function's result, NULL kept apart from empty.
std::optional<QString> catalogValue(ValueReader& values, SQLUSMALLINT column, bool utf8) {
    if (utf8) {
        std::string bytes;
        if (!values.readBytes(column, SQL_C_CHAR, bytes))
            return std::nullopt;
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    std::u16string wide;
    if (!values.readWide(column, wide))
        return std::nullopt;
    // The length is given, so a zero character does not end the text, and QString copies it before
    // wide goes out of scope. The cast relies on both character types being 16 bits wide.
    return QString(reinterpret_cast<const QChar*>(wide.data()),
                   static_cast<qsizetype>(wide.size()));
}

// The table name as a catalog function takes it: wide, or narrow in UTF-8 where the driver takes
// only that.
class CatalogName {
public:
    // Owns both forms, since the ODBC calls take pointers to writable text; the object must
    // outlive the call it is passed to.
    explicit CatalogName(const QString& table) : utf8_(table.toUtf8()), wide_(table) {}
    SQLCHAR* utf8() { return reinterpret_cast<SQLCHAR*>(utf8_.data()); }
    SQLSMALLINT utf8Length() const { return static_cast<SQLSMALLINT>(utf8_.size()); }
    SQLWCHAR* wide() { return wide_.data(); }
    SQLSMALLINT wideLength() const { return static_cast<SQLSMALLINT>(wide_.length()); }

private:
    QByteArray utf8_;
    SqlWText wide_;
};

// The driver lacks the wide catalog function, and the driver manager did not stand in for it.
bool lacksWideCall(SQLRETURN rc, SQLHSTMT stmt) {
    if (SQL_SUCCEEDED(rc))
        return false;
    const auto records = odbcDiagnostics(SQL_HANDLE_STMT, stmt);
    // IM001 is the ODBC state for a function the driver does not support. Other failures are left
    // for the caller to handle and must not set off a second call.
    return !records.empty() && records.front().state == u"IM001"_s;
}

// A driver may report success and yet return fewer columns than the standard lists; needed is the
// highest position the caller goes on to read.
bool hasResultColumns(SQLHSTMT stmt, SQLSMALLINT needed) {
    SQLSMALLINT count = 0;
    return SQL_SUCCEEDED(SQLNumResultCols(stmt, &count)) && count >= needed;
}

void readCatalogColumns(LaneConnection& connection, const QString& table,
                        TableStructure& structure) {
    const DriverTraits& traits = connection.traits();
    StmtHandle stmt(connection.handle());
    CatalogName name(table);
    SQLRETURN rc = SQL_ERROR;
    if (!traits.narrowCalls)
        rc = SQLColumnsW(stmt.get(), nullptr, 0, nullptr, 0, name.wide(), name.wideLength(),
                         nullptr, 0);
    if (traits.narrowCalls || lacksWideCall(rc, stmt.get()))
        rc = SQLColumns(stmt.get(), nullptr, 0, nullptr, 0, name.utf8(), name.utf8Length(), nullptr,
                        0);
    odbcCheck(rc, SQL_HANDLE_STMT, stmt.get());
    // Leaves the columns empty without an error; the callers decide what that means.
    if (!hasResultColumns(stmt.get(), 13))
        return;
    const bool utf8 = traits.catalogTextIsUtf8();
    // The name is a pattern there: '_' stands for any character, so other tables may answer too.
    std::map<QString, std::vector<StructureColumn>> byTable;
    // The values are read in rising column order, as ODBC drivers may refuse to go back to an
    // earlier column of a row. New reads have to keep to that order.
    forEachResultRow(stmt.get(), [&](ValueReader& values) {
        const QString tableName = values.readName(3, utf8);
        StructureColumn column;
        column.name = values.readName(4, utf8);
        const int dataType = values.readName(5, utf8).toInt();
        column.type = values.readName(6, utf8);
        column.length = catalogValue(values, 7, utf8).value_or(QString());
        const std::optional<QString> digits = catalogValue(values, 9, utf8);
        // Only types measured by precision and scale get the second number: 10 and 2 give "10,2",
        // while a scale of 0 or NULL leaves "10".
        if (columnTypeOf(static_cast<SQLSMALLINT>(dataType)).describedSize ==
                DescribedSize::PrecisionAndScale &&
            digits && digits->toInt() > 0 && !column.length.isEmpty())
            column.length += u","_s + *digits;
        // Where the driver says it does not know, nullable is not assigned, which is different
        // from a yes or a no.
        if (const std::optional<QString> nullable = catalogValue(values, 11, utf8);
            nullable && nullable->toInt() != SQL_NULLABLE_UNKNOWN)
            column.nullable = nullable->toInt() == SQL_NULLABLE;
        column.defaultValue = catalogValue(values, 13, utf8);
        byTable[tableName].push_back(std::move(column));
    });
    // An exact name wins: asked for a_b, the driver may also return axb. Without one, a single
    // table is accepted, for instance with its name in other letter case; several are ambiguous
    // and leave the columns empty.
    const auto exact = byTable.find(table);
    if (exact != byTable.end())
        structure.columns = std::move(exact->second);
    else if (byTable.size() == 1)
        structure.columns = std::move(byTable.begin()->second);
}

// Answers whether the driver told the indexes at all.
bool readCatalogIndexes(LaneConnection& connection, const QString& table,
                        TableStructure& structure) {
    const DriverTraits& traits = connection.traits();
    StmtHandle stmt(connection.handle());
    CatalogName name(table);
    SQLRETURN rc = SQL_ERROR;
    if (!traits.narrowCalls)
        rc = SQLStatisticsW(stmt.get(), nullptr, 0, nullptr, 0, name.wide(), name.wideLength(),
                            SQL_INDEX_ALL, SQL_QUICK);
    if (traits.narrowCalls || lacksWideCall(rc, stmt.get()))
        rc = SQLStatistics(stmt.get(), nullptr, 0, nullptr, 0, name.utf8(), name.utf8Length(),
                           SQL_INDEX_ALL, SQL_QUICK);
    // Not thrown as for the columns, since the structure is still of use without indexes; false
    // lets the caller tell "not told" from "none".
    if (!SQL_SUCCEEDED(rc) || !hasResultColumns(stmt.get(), 10))
        return false;
    const bool utf8 = traits.catalogTextIsUtf8();
    // parts sorts the columns of each index by position, whatever order they arrive in, while
    // order keeps the indexes as the driver first named them.
    std::map<QString, std::map<int, IndexColumn>> parts;
    std::vector<QString> order;
    std::map<QString, bool> unique;
    forEachResultRow(stmt.get(), [&](ValueReader& values) {
        // Read ahead of the test below to keep to the rising column order.
        const std::optional<QString> nonUnique = catalogValue(values, 4, utf8);
        const QString indexName = values.readName(6, utf8);
        // Such a row holds statistics of the table itself and names no index.
        if (values.readName(7, utf8).toInt() == SQL_TABLE_STAT)
            return;
        const int position = values.readName(8, utf8).toInt();
        IndexColumn column;
        column.name = values.readName(9, utf8);
        column.descending = values.readName(10, utf8) == u"D"_s;
        // Has to come before parts[indexName], which creates the entry.
        if (!parts.contains(indexName))
            order.push_back(indexName);
        parts[indexName][position] = column;
        unique[indexName] = nonUnique && nonUnique->toInt() == SQL_FALSE;
    });
    for (const QString& indexName : order) {
        StructureIndex index{indexName, unique[indexName], {}};
        for (const auto& [position, column] : parts[indexName])
            index.columns.push_back(column);
        structure.indexes.push_back(std::move(index));
    }
    return true;
}

TableStructure fromCatalogFunctions(LaneConnection& connection, const QString& table) {
    TableStructure structure;
    readCatalogColumns(connection, table, structure);
    if (structure.columns.empty())
        throw notFound(table);
    structure.indexesKnown = readCatalogIndexes(connection, table, structure);
    if (!structure.indexesKnown)
        structure.unavailable << u"驱动程序不提供索引。"_s;
    // The index rows collected above do not tell which index is the primary key, so it is asked
    // for separately. The marking comes after the indexes, since it looks at their first columns.
    markKeys(structure, connection.primaryKey(table));
    structure.unavailable << u"驱动程序不提供表的定义语句。"_s;
    return structure;
}

QString momentText(const QVariant& value) {
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s);
    return value.toString();
}

// What the Access file's own catalog records of an object, and of the relationships it takes
// part in.
struct CatalogRecord {
    bool listed = false; // the catalog holds a table or query of that name
    QString text;
};

CatalogRecord accessCatalogRecord(LaneConnection& connection, const QString& table) {
    CatalogRecord record;
    constexpr int tableType = 1;
    constexpr int queryType = 5;
    Statement objects(connection);
    objects.execute(connection.dialect().accessObjectsQuery());
    const auto [objectFields, objectRows] = objects.readAll();
    QStringList lines;
    for (int r = 0; r < objectRows.rowCount(); ++r) {
        const int type = objectRows.value(r, 1).toInt();
        // The query is given no name, so the choice is made here: the exact name, letter case
        // included, and only the types table and query.
        if (valueText(objectRows, r, 0) != table || (type != tableType && type != queryType))
            continue;
        record.listed = true;
        lines << u"对象：%1（%2）"_s.arg(table, type == tableType ? u"表"_s : u"查询"_s)
              << u"创建时间：%1"_s.arg(momentText(objectRows.value(r, 2)))
              << u"修改时间：%1"_s.arg(momentText(objectRows.value(r, 3)));
    }

    Statement relationships(connection);
    relationships.execute(connection.dialect().accessRelationshipsQuery());
    const auto [relationFields, relationRows] = relationships.readAll();
    // One entry for each relationship, its rows sorted by position, since a relationship over two
    // columns takes two rows. Those become one line, such as "r：A.x, y → B.u, v".
    std::map<QString, std::map<int, int>> relationRowsByName;
    for (int r = 0; r < relationRows.rowCount(); ++r) {
        if (valueText(relationRows, r, 1) == table || valueText(relationRows, r, 3) == table)
            relationRowsByName[valueText(relationRows, r, 0)][relationRows.value(r, 5).toInt()] = r;
    }
    if (!relationRowsByName.empty()) {
        lines << QString() << u"关系（MSysRelationships）："_s;
        for (const auto& [name, rows] : relationRowsByName) {
            QStringList from;
            QStringList to;
            QString fromTable;
            QString toTable;
            for (const auto& [position, r] : rows) {
                fromTable = valueText(relationRows, r, 1);
                toTable = valueText(relationRows, r, 3);
                from << valueText(relationRows, r, 2);
                to << valueText(relationRows, r, 4);
            }
            lines << u"%1：%2.%3 → %4.%5"_s.arg(name, fromTable, from.join(u", "_s), toTable,
                                                to.join(u", "_s));
        }
    }
    record.text = lines.join(u'\n');
    return record;
}

// The driver's description of a result holds the text columns' sizes, which its catalog
// leaves out; nothing of the table is read.
void addDescribedLengths(LaneConnection& connection, const QString& table,
                         TableStructure& structure) {
    Statement described(connection);
    described.execute(connection.dialect().selectNoRows(table));
    const auto [fields, rows] = described.readAll();
    for (const Field& field : fields) {
        if (!isCharacterType(field.sqlType) || field.columnSize == 0)
            continue;
        for (StructureColumn& column : structure.columns) {
            // Lengths the catalog did give are kept.
            if (column.name == field.name && column.length.isEmpty())
                column.length = QString::number(field.columnSize);
        }
    }
}

TableStructure fromAccessCatalog(LaneConnection& connection, const QString& table) {
    TableStructure structure;
    const bool savedQuery = connection.isSavedQuery(table);
    if (!savedQuery)
        readCatalogColumns(connection, table, structure);
    structure.indexesKnown = false;
    const CatalogRecord record = accessCatalogRecord(connection, table);
    // Either source is enough: a saved query has no columns here but is listed in the file's
    // catalog, and a table with columns is accepted even if the catalog does not list it.
    if (structure.columns.empty() && !record.listed)
        throw notFound(table);
    // The driver says "no NULLs" of every column, also of those that hold NULLs.
    for (StructureColumn& column : structure.columns)
        column.nullable.reset();
    if (savedQuery) {
        structure.unavailable << u"驱动程序不列出查询的列。"_s;
        // A query whose SQL cannot be put together still shows its catalog record; the error
        // becomes one of the notes.
        try {
            structure.definition = savedQuerySql(table, savedQueryRows(connection, table));
        } catch (const DbError& e) {
            structure.unavailable << e.text();
        }
        // The blank line is added only when there is SQL above the record.
        structure.definition += (structure.definition.isEmpty() ? u""_s : u"\n\n"_s) + record.text;
    } else {
        addDescribedLengths(connection, table, structure);
        structure.unavailable << u"Access 驱动程序不提供主键和索引，也不说明列是否允许空值、"
                                 u"有没有默认值。"_s
                              << u"Access 文件不保存建表语句：“定义”一页是文件目录中的记录。"_s;
        structure.definition = record.text;
    }
    return structure;
}

} // namespace

TableStructure readTableStructure(LaneConnection& connection, const QString& table) {
    try {
        // The traits are the open connection's.
        connection.Open();
    } catch (const DbError& e) {
        throw DbError(u"无法读取“%1”的结构："_s.arg(table), e);
    }
    // Outside the try block, because the overload puts the same words in front of its errors and
    // they would otherwise appear twice.
    return readTableStructure(connection, table, connection.traits().structureCatalog);
}

TableStructure readTableStructure(LaneConnection& connection, const QString& table,
                                  StructureCatalog catalog) {
    try {
        switch (catalog) {
        case StructureCatalog::InformationSchema:
            return fromInformationSchema(connection, table);
        case StructureCatalog::SqliteSchema:
            return fromSqliteSchema(connection, table);
        case StructureCatalog::AccessCatalog:
            return fromAccessCatalog(connection, table);
        // The general source, also reached by a value without a case of its own, since it rests on
        // ODBC calls rather than on the SQL of one database.
        case StructureCatalog::CatalogFunctions:
            break;
        }
        return fromCatalogFunctions(connection, table);
    } catch (const DbError& e) {
        throw DbError(u"无法读取“%1”的结构："_s.arg(table), e);
    }
}
