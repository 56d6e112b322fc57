/*
 * Fills in a DriverTraits for an open connection by combining what the driver answers with fixed
 * knowledge of each driver. The driver's name gives the starting traits. The database's name then
 * sorts the source into Access, SQLite, the MySQL family or anything else, and most of the other
 * traits follow from that. The connection string is read last, for settings that change how text
 * arrives and how updated rows are counted. A question the driver fails to answer yields an empty
 * text or the cautious value, not an error.
 */
#include "db/DriverTraitsDetection.h"

#include "db/ConnectionStringTranslator.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The narrow call: the names asked for are plain ASCII, and the driver manager's conversion of
// the wide call overruns its own buffer on narrow drivers that leave the string unterminated.
QString infoText(SQLHDBC dbc, SQLUSMALLINT info) {
    SQLCHAR buffer[256] = {};
    // The driver may report a length larger than the buffer when it cuts the text short, or a
    // negative one, so the length is clamped to 0..255. Since the buffer starts zeroed and its
    // last byte is withheld from the driver, the text is terminated either way.
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetInfo(dbc, info, buffer, sizeof(buffer) - 1, &length);
    if (!SQL_SUCCEEDED(rc))
        return QString();
    const auto size = static_cast<std::size_t>(std::clamp<int>(length, 0, sizeof(buffer) - 1));
    const char* text = reinterpret_cast<const char*>(buffer);
    return QString::fromLatin1(text, static_cast<qsizetype>(qstrnlen(text, size)));
}

// How rows are written safely through MySQL and MariaDB.
void addMySqlWriteTraits(DriverTraits& t, const QString& odbcConnectionString) {
    // MySQL's own way of counting holds unless an option asks otherwise: OPTION=3 has bit 2 set
    // and gives true, OPTION=1 gives false. A value that is no number reads as 0, and the last
    // such key wins.
    t.updateCountsMatchedRows = false;
    for (const auto& [key, value] : parseConnectionString(odbcConnectionString)) {
        // Bit 2 of the driver's options asks for found rows.
        if (key.compare(u"OPTION"_s, Qt::CaseInsensitive) == 0 ||
            key.compare(u"OPTIONS"_s, Qt::CaseInsensitive) == 0)
            t.updateCountsMatchedRows = (value.trimmed().toULongLong() & 2) != 0;
    }
    t.locksReadRows = true;
    t.digestsText = true;
    // One statement larger than its limit kills the connection.
    t.limitsStatementSize = true;
}

} // namespace

DriverTraits detectDriverTraits(SQLHDBC dbc, const QString& odbcConnectionString,
                                bool readsAccessFile) {
    const QString driverName = infoText(dbc, SQL_DRIVER_NAME);
    DriverTraits t = DriverTraits::beforeConnecting(driverName);
    t.dbmsName = infoText(dbc, SQL_DBMS_NAME);
    // Wider than readsAccessFile: a driver recognised by "mdb" in a name gets the same limits, but
    // without a file this program can edit it stays read-only.
    const bool isAccess = readsAccessFile || driverName.contains(u"mdb"_s, Qt::CaseInsensitive) ||
                          t.dbmsName.contains(u"mdb"_s, Qt::CaseInsensitive);
    t.narrowCalls = isAccess;
    QString quote = infoText(dbc, SQL_IDENTIFIER_QUOTE_CHAR);
    // A blank answer is ODBC's way of saying that identifiers cannot be quoted. A lone "[" needs a
    // different closing character, so it cannot serve as both quotes.
    if (isAccess || quote.trimmed().isEmpty() || quote == u"["_s) {
        t.quoteOpen = u"["_s;
        t.quoteClose = u"]"_s;
    } else {
        t.quoteOpen = quote;
        t.quoteClose = quote;
    }
    t.writesValuesInFile = readsAccessFile;
    t.readOnly =
        (isAccess && !t.writesValuesInFile) || infoText(dbc, SQL_DATA_SOURCE_READ_ONLY) == u"Y"_s;
    t.supportsParameters = !isAccess;
    t.supportsBlockCursor = !isAccess;
    t.bindsColumns = !isAccess;
    t.queriesRunEmbedded = isAccess;
    // Unlike the texts, this answer is a number. A failed call counts as no transactions.
    SQLUSMALLINT txn = SQL_TC_NONE;
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_TXN_CAPABLE, &txn, sizeof(txn), nullptr)))
        t.supportsTransactions = txn != SQL_TC_NONE;
    else
        t.supportsTransactions = false;
    t.dynamicTyping = t.dbmsName.contains(u"SQLite"_s, Qt::CaseInsensitive);
    // Only servers hold several databases; asking the narrow Access driver for its catalog
    // makes the driver manager overrun a buffer.
    t.hasCatalogs = !isAccess && !t.dynamicTyping;
    const bool mysqlFamily = t.dbmsName.contains(u"MySQL"_s, Qt::CaseInsensitive) ||
                             t.dbmsName.contains(u"MariaDB"_s, Qt::CaseInsensitive);
    t.holdsWholeResult = mysqlFamily;
    t.readsHeldResultWhileExecuting = mysqlFamily;
    t.snapshotReads = mysqlFamily;
    if (mysqlFamily)
        t.keyOrderedTypes = {u"tinyint"_s, u"smallint"_s, u"mediumint"_s, u"int"_s,
                             u"bigint"_s,  u"decimal"_s,  u"float"_s,     u"double"_s,
                             u"char"_s,    u"varchar"_s,  u"binary"_s,    u"varbinary"_s,
                             u"date"_s,    u"time"_s,     u"datetime"_s,  u"timestamp"_s,
                             u"year"_s,    u"uuid"_s};
    t.fetchesDatesAsStructs = mysqlFamily;
    t.fetchesWhileBlockIsRead = mysqlFamily;
    t.listsTablesFromCatalog = readsAccessFile;
    // The order of the tests decides: an Access source that this program cannot read itself falls
    // through to the catalog functions.
    t.structureCatalog = readsAccessFile   ? StructureCatalog::AccessCatalog
                         : mysqlFamily     ? StructureCatalog::InformationSchema
                         : t.dynamicTyping ? StructureCatalog::SqliteSchema
                                           : StructureCatalog::CatalogFunctions;
    for (const auto& [key, value] : parseConnectionString(odbcConnectionString)) {
        if (mysqlFamily && key.compare(u"CHARSET"_s, Qt::CaseInsensitive) == 0)
            t.narrowTextIsUtf8 = value.compare(u"utf8mb4"_s, Qt::CaseInsensitive) == 0;
    }
    t.longTextComparable = !t.dbmsName.contains(u"SQL Server"_s, Qt::CaseInsensitive);
    if (mysqlFamily)
        addMySqlWriteTraits(t, odbcConnectionString);
    return t;
}
