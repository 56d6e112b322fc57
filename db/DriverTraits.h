#pragma once

#include <QString>
#include <QStringList>

// Where a table's structure (readTableStructure) is asked, each the most telling catalog the
// source has.
enum class StructureCatalog {
    // SQLColumns, SQLStatistics and SQLPrimaryKeys; no definition.
    CatalogFunctions,
    // MySQL and MariaDB: information_schema, which has the types as declared ("int(10) unsigned",
    // "enum('a','b')") and the defaults as the server writes them, and SHOW CREATE TABLE.
    InformationSchema,
    // SQLite: pragma_table_info, pragma_index_list and pragma_index_xinfo, and the statements
    // kept in sqlite_master. The driver's SQLColumns gives sizes that are not the declared ones
    // (2 for DECIMAL(10, 2), 9 for INTEGER), and its SQLStatistics lists an INTEGER PRIMARY
    // KEY, which is the row id, as an index of its own.
    SqliteSchema,
    // Access: SQLColumns for the columns, whose NULLABLE says "no NULLs" for every column (also
    // for those holding NULLs) and which gives no sizes; the sizes of text columns from a
    // result's description. No keys: SQLPrimaryKeys is missing, and SQLStatistics succeeds
    // with a result of no columns, on which SQLFetch crashes the driver. The definition is the
    // file's own catalog (MSysObjects, MSysRelationships, a saved query's statement).
    AccessCatalog
};

// What the data sets need to know about the driver behind an open connection.
struct DriverTraits {
    QString dbmsName; // SQL_DBMS_NAME, e.g. "MariaDB", "SQLite", "MDBTools"
    // The identifier quotes the driver names, e.g. "`" "`" or "[" "]" (SqlDialect writes them).
    QString quoteOpen;
    QString quoteClose;
    bool readOnly = false;           // the source cannot be written through this program
    bool supportsParameters = true;  // parameter markers work
    bool supportsBlockCursor = true; // SQL_ATTR_ROW_ARRAY_SIZE > 1 works
    // Bound columns get whole lengths: the Access driver writes only the low 32 bits of each
    // 64-bit length or NULL indicator, so a NULL reads as 4294967295 bytes there.
    bool bindsColumns = true;
    bool supportsTransactions = true; // SQL_TXN_CAPABLE other than SQL_TC_NONE
    bool dynamicTyping = false;       // a column may hold values of any type (SQLite)
    bool hasCatalogs = true;          // a server with several databases
    bool narrowTextIsUtf8 = false;    // SQL_C_CHAR data is UTF-8 on this connection
    // An UPDATE's row count is the rows its condition matched, changed or not; MySQL counts only
    // the rows it changed unless the connection asks for found rows.
    bool updateCountsMatchedRows = true;
    // A SELECT can lock the rows it reads until the transaction ends.
    bool locksReadRows = false;
    // The server yields the MD5 of a text column's UTF-8 text, so that long values are compared
    // by something small.
    bool digestsText = false;
    bool longTextComparable = true; // long text may be compared with '=' at all
    // The server refuses a statement of more bytes, parameters included, than it can be asked
    // for.
    bool limitsStatementSize = false;
    // The driver hands out the first row of a result only once the whole result has arrived
    // and keeps a copy of all of it meanwhile, so a big table is read in pieces of its own.
    bool holdsWholeResult = false;
    // Such a result, once it has arrived, may be read on one thread while another statement of
    // the same connection runs on another, so that reading one piece overlaps asking for the next.
    bool readsHeldResultWhileExecuting = false;
    // START TRANSACTION WITH CONSISTENT SNAPSHOT and information_schema.TABLES.ENGINE are
    // understood, so pieces of one table can be read from one unchanging state of it.
    bool snapshotReads = false;
    // The types (as information_schema.COLUMNS.DATA_TYPE names them) whose order in a key
    // agrees with comparing a column with a value bound as it was read, so that a table whose
    // key has only these may be read in pieces that each start after the last key read. Others
    // (MariaDB's ENUM and SET, ordered by member number but compared with a text as text, and
    // BIT) are read whole. Empty where none is known.
    QStringList keyOrderedTypes;
    // The driver has only the narrow entry points, and the driver manager's conversion of the
    // wide calls for it breaks on non-ASCII text: names and statements go to it as UTF-8.
    bool narrowCalls = false;
    // The driver bounds connecting, reading and writing only by options of its own in the
    // connection string, which are added to it.
    bool timeoutsAsOptions = false;
    // Bound date and timestamp columns are fetched as the ODBC structs and written out here,
    // digit for digit as the driver's own text of them (zero dates included), which it makes
    // with sprintf: on a table with one DATETIME column that was a fifth of the reading time.
    bool fetchesDatesAsStructs = false;
    // Bound blocks may be fetched into a second set of buffers (SQL_ATTR_ROW_BIND_OFFSET_PTR)
    // on another thread while the last block is taken into the store, so that the driver's
    // work and ours overlap.
    bool fetchesWhileBlockIsRead = false;
    // The driver's own SQL is not the SQL its users write (Access: one table, conditions on
    // currency and dates dropped without a word): statements written as its users write them run in
    // the embedded engine over copies of the tables instead (TADOQuery::setUsersDialect).
    bool queriesRunEmbedded = false;
    // Tables are listed from the catalog read by SELECT, not by SQLTables: the Access driver's
    // SQLTables also reads every object's properties, and damaged properties made it read past
    // a heap buffer or run on with its memory growing; its SELECT on MSysObjects did neither on
    // the same files. Both list the same names in the same order.
    bool listsTablesFromCatalog = false;
    // The driver cannot write (Access): single values are written into the file itself, in
    // place (AccessFileEditor), where the file allows it; rows are neither added nor removed.
    bool writesValuesInFile = false;
    StructureCatalog structureCatalog = StructureCatalog::CatalogFunctions;

    // What is known of the driver named `driver` (its library or its name in the driver
    // manager's list) before a connection through it stands.
    static DriverTraits beforeConnecting(const QString& driver);
    // The names and values a catalog call answers are read as UTF-8 (narrow) rather than wide:
    // the MariaDB driver hands narrow text over whole, while its wide text of some CJK names is
    // reported a character or more short (ValueReader::readName reads that to its terminator).
    bool catalogTextIsUtf8() const { return narrowCalls || narrowTextIsUtf8; }
};
