#pragma once

#include "db/ConnectionTimeouts.h"
#include "db/ConnectionWorker.h"
#include "db/OdbcHandle.h"
#include "db/SqlDialect.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class AccessFile;
class AccessSqlEngine;
class StatementWatch;
class TDataSet;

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

// The connection of the main window: one ODBC connection opened from an ADO-style string.
//
// Used on its own, it opens its handles on the calling thread and run() works at once. The
// window hands its work to a worker instead (useWorker()): run() then queues there, the
// worker's thread owns the ODBC connection, and this object keeps only what the window asks
// of it: the string, the timeouts, whether it is connected and the driver's traits, as the
// last request left them.
class TADOConnection {
public:
    TADOConnection();
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    QString ConnectionString() const { return connectionString_; }
    void setConnectionString(const QString& connectionString);

    // Never asks the user for credentials; kept for the connection's documented settings.
    bool LoginPrompt() const { return false; }

    bool Connected() const;
    // Opens with the current connection string; throws DbError with the driver's message.
    void Open();
    // Closes the data sets opened through it, then disconnects. Closing a closed connection
    // does nothing but the former.
    void Close() noexcept;
    // Connects again with the same string, its data sets left open: the file it reads was
    // replaced, and the driver, the file's reader and the embedded engine all hold the old one.
    void reopen();

    // Data sets register for their lifetime, so that closing the connection closes them.
    void attach(TDataSet& dataSet);
    void detach(TDataSet& dataSet) noexcept;
    const std::vector<TDataSet*>& dataSets() const { return dataSets_; }

    // Replaces `list` with the TABLE and VIEW names of the source, in the driver's order,
    // opening the connection first if needed. Names carry no catalog or schema prefix.
    void GetTableNames(QStringList& list, bool systemTables = false);

    // For the data sets. Opens the connection first when it is closed, as opening a data set
    // on a closed connection does; throws DbError when that fails.
    SQLHDBC handle();
    const DriverTraits& traits() const;
    // How statements are written for the traits above.
    SqlDialect dialect() const { return SqlDialect(traits()); }
    // Primary key columns of `table`, in key order; empty when it has none or it is unknown.
    QStringList primaryKey(const QString& table);

    void setTimeouts(const ConnectionTimeouts& timeouts);
    const ConnectionTimeouts& timeouts() const { return timeouts_; }

    // From now on the connection's work runs on a worker of its own.
    ConnectionWorker& useWorker();
    ConnectionWorker* worker() const { return worker_.get(); }
    // Runs `job` on the connection that does this one's work: queued on the worker, or at once
    // on this thread (deliveries run as they come, and `finish` before run() returns).
    void run(ConnectionWorker::Job job, ConnectionWorker::Finish finish = {});
    // Runs long work that needs no connection beside the window (ConnectionWorker::startAside),
    // or at once like run() where there is no worker.
    void runAside(QString activity, ConnectionWorker::AsideJob job,
                  ConnectionWorker::Finish finish = {});
    // A request runs and the window waits for its answer (rows arriving do not count).
    bool waiting() const;
    // Stops what the worker is doing, keeping what it delivered.
    void stopWork();

    // Set by the worker for its own connection: the statements that may be cancelled, and
    // whether the window still waits for the work at hand.
    void setStatementWatch(StatementWatch* watch) { watch_ = watch; }
    StatementWatch* statementWatch() const { return watch_; }
    void setInterruption(std::function<bool()> interrupted) {
        interrupted_ = std::move(interrupted);
    }
    // Throws DbError when the window no longer waits for the work at hand; asked before a
    // change is committed, so that a cancelled write is rolled back.
    void throwIfInterrupted() const;

    // What an Access file's own catalog says, read when it is opened; nothing elsewhere.
    // The row count that the definition of `table` records, when the file holds it.
    std::optional<std::uint32_t> recordedRowCount(const QString& table) const;
    // `name` is a query saved in the file, which the Access driver cannot run.
    bool isSavedQuery(const QString& name) const;
    // In Chinese, what is wrong with the open file although it opened: empty when nothing is.
    QString fileWarning() const;
    // Where the user's statements run when the traits say `queriesRunEmbedded`: made on first
    // use, for as long as the connection stays open. Throws DbError when the connection is not
    // to an Access file.
    AccessSqlEngine& embeddedEngine();
    // The Access file this connection reads; empty when it reads none.
    QString accessFilePath() const;

private:
    struct CatalogEntry {
        QString name;
        std::uint32_t page = 0;
        int type = 0;
        bool system = false;
    };
    QStringList catalogTableNames(bool systemTables) const;
    void configureWorker();
    void disconnect() noexcept;
    void connect(const QString& odbcString, bool narrow, EnvHandle& env, DbcHandle& dbc) const;
    DriverTraits readTraits(const QString& odbcConnectionString);
    void readCatalog();

    QString connectionString_;
    // Outlives the driver's connection, which reads the file through it.
    std::unique_ptr<AccessFile> accessFile_;
    std::unique_ptr<AccessSqlEngine> engine_;
    QHash<QString, CatalogEntry> catalog_;
    // The tables and queries of the catalog, in its order.
    std::vector<CatalogEntry> catalogOrder_;
    std::uint32_t catalogRowsRead_ = 0;
    EnvHandle env_;
    DbcHandle dbc_;
    DriverTraits traits_;
    ConnectionTimeouts timeouts_;
    std::unique_ptr<ConnectionWorker> worker_;
    StatementWatch* watch_ = nullptr;
    std::function<bool()> interrupted_;
    std::vector<TDataSet*> dataSets_;
};
