/*
 * Opens and closes an ODBC connection, works out what its driver can do, and answers questions
 * about its tables. Open() translates the connection string, connects through local handles, and
 * only then fills the members; readTraits() follows, and for an Access file readCatalog() after
 * it, since each builds on what was set before. Later calls choose their path by those traits or
 * by whether an Access file is open. Work goes through run() and runAside(), which hand it to the
 * worker once useWorker() has made one and otherwise do it on the spot. disconnect() puts all the
 * state of a connection back to empty, so that the next Open() starts afresh.
 */
#include "db/TADOConnection.h"

#include "db/AccessFile.h"
#include "db/AccessSqlEngine.h"
#include "db/ConnectionStringTranslator.h"
#include "db/OdbcText.h"
#include "db/TDataSet.h"
#include "db/ValueReader.h"

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// The narrow call: the names asked for are plain ASCII, and the driver manager's conversion of
// the wide call overruns its own buffer on narrow drivers that leave the string unterminated.
QString infoText(SQLHDBC dbc, SQLUSMALLINT info) {
    // The buffer starts as zeros and the driver is told it is one byte shorter than it is, so the
    // last byte stays zero.
    SQLCHAR buffer[256] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetInfo(dbc, info, buffer, sizeof(buffer) - 1, &length);
    if (!SQL_SUCCEEDED(rc))
        return QString();
    // The reported length is that of the whole text, which can be more than the buffer holds: 300
    // is cut to 255 and a negative length to 0. qstrnlen() then stops at an earlier NUL, so a
    // length that is too large brings in no stray bytes.
    const auto size = static_cast<std::size_t>(std::clamp<int>(length, 0, sizeof(buffer) - 1));
    const char* text = reinterpret_cast<const char*>(buffer);
    return QString::fromLatin1(text, static_cast<qsizetype>(qstrnlen(text, size)));
}

// Object types in an Access file's catalog.
constexpr int catalogTable = 1;
constexpr int catalogQuery = 5;

// The driver that the translated string names, directly or through its data source.
QString driverOf(const QString& odbcString) {
    // The data source name is only remembered, because a DRIVER key may still follow it and wins
    // when it does.
    QString dsn;
    for (const auto& [key, value] : parseConnectionString(odbcString)) {
        if (key.compare(u"DRIVER"_s, Qt::CaseInsensitive) == 0)
            return value;
        if (key.compare(u"DSN"_s, Qt::CaseInsensitive) == 0)
            dsn = value;
    }
    if (dsn.isEmpty())
        return QString();
    // The driver manager lists each data source with the driver it uses.
    EnvHandle env(SQL_NULL_HANDLE);
    // The driver manager wants the ODBC version set before the environment is used for anything
    // else.
    SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR driver[512];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT driverLength = 0;
    // Ends at the first call that does not succeed. The end of the list and an error both mean
    // that the driver is unknown, which is answered as an empty string.
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
        const SQLRETURN rc = SQLDataSources(env.get(), direction, name, sizeof name, &nameLength,
                                            driver, sizeof driver, &driverLength);
        if (!SQL_SUCCEEDED(rc))
            return QString();
        if (QString::fromUtf8(reinterpret_cast<const char*>(name))
                .compare(dsn, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(reinterpret_cast<const char*>(driver));
    }
}

// Asked only where the driver takes its timeouts as options of its own. Appended last: with
// that driver the last of a repeated key wins.
QString withDriverTimeouts(const QString& odbcString, const ConnectionTimeouts& timeouts) {
    // A string without a known driver gives an empty name, which matches no driver with such
    // options, so it is returned unchanged.
    if (!DriverTraits::beforeConnecting(driverOf(odbcString)).timeoutsAsOptions)
        return odbcString;
    QString result = odbcString;
    if (!result.endsWith(u';'))
        result += u';';
    // The second arg() fills both places marked %2: with a login timeout of 10 and an io timeout
    // of 30 the string ends in CONN_TIMEOUT=10;READ_TIMEOUT=30;WRITE_TIMEOUT=30.
    return result + u"CONN_TIMEOUT=%1;READ_TIMEOUT=%2;WRITE_TIMEOUT=%2"_s.arg(timeouts.login)
                        .arg(timeouts.io);
}

// IM001 is the ODBC state for a function the driver does not support. It has to be asked right
// after the failed call, since the next call on the same handle replaces the diagnostics.
bool isUnsupported(SQLHSTMT stmt) {
    const auto records = odbcDiagnostics(SQL_HANDLE_STMT, stmt);
    return !records.empty() && records.front().state == u"IM001"_s;
}

// How rows are written safely through MySQL and MariaDB.
void addMySqlWriteTraits(DriverTraits& t, const QString& odbcConnectionString) {
    // Without the option an UPDATE counts only the rows it really changed. A value of 3 has the
    // bit (3 & 2 is 2) and 4 has not; text that is no number reads as 0. When the key is repeated,
    // the last one decides.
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

// Holds only what must be known while the connection string is still being built; the other traits
// keep their defaults. readTraits() starts from the same answer once connected.
DriverTraits DriverTraits::beforeConnecting(const QString& driver) {
    DriverTraits t;
    // MariaDB's driver bounds its reads and writes only through options of its own, and holds
    // the login timeout only until the TCP connection stands, not while it waits for the
    // server's greeting.
    t.timeoutsAsOptions = driver.contains(u"MariaDB"_s, Qt::CaseInsensitive) ||
                          driver.contains(u"maodbc"_s, Qt::CaseInsensitive);
    return t;
}

TADOConnection::TADOConnection() = default;

// The worker goes first, so that no job of its own is left when the data sets are closed. Close()
// then finds no worker and deals only with this object's own connection.
TADOConnection::~TADOConnection() {
    worker_.reset();
    Close();
}

// An open connection is left as it is; the new string is used by the next Open().
void TADOConnection::setConnectionString(const QString& connectionString) {
    connectionString_ = connectionString;
    configureWorker();
}

void TADOConnection::setTimeouts(const ConnectionTimeouts& timeouts) {
    timeouts_ = timeouts;
    configureWorker();
}

void TADOConnection::configureWorker() {
    // The timeouts are captured by value, so the worker does not read this object's member. A
    // later change reaches it only through another call to configureWorker().
    if (worker_)
        worker_->setConnectionSetup(connectionString_, [timeouts = timeouts_](TADOConnection& c) {
            c.setTimeouts(timeouts);
        });
}

ConnectionWorker& TADOConnection::useWorker() {
    if (!worker_) {
        worker_ = std::make_unique<ConnectionWorker>();
        // The setters did nothing for a worker that did not exist yet, so it gets the current
        // string and timeouts here.
        configureWorker();
    }
    return *worker_;
}

// With a worker this returns once the job is handed over, and `finish` gets the outcome later.
// Without one the job and `finish` have both run by the time it returns, so callers must not count
// on either order.
void TADOConnection::run(ConnectionWorker::Job job, ConnectionWorker::Finish finish) {
    if (worker_) {
        worker_->start(std::move(job), std::move(finish));
        return;
    }
    // Stands in for the worker's context when the job runs on the calling thread: nobody can ask
    // for a stop meanwhile, and a delivered step can run in place.
    class AtOnce : public RequestContext {
    public:
        bool stopRequested() const override { return false; }
        void deliver(std::function<void()> step) override { step(); }
    } context;
    // A failure of the job is handed to `finish` and not thrown, as it would be with a worker.
    // `finish` is called outside the try block, so an exception of its own is not taken for a
    // failure of the job.
    std::exception_ptr error;
    try {
        job(*this, context);
    } catch (...) {
        error = std::current_exception();
    }
    if (finish)
        finish(error ? RequestEnd::Failed : RequestEnd::Done, error);
}

void TADOConnection::runAside(QString activity, ConnectionWorker::AsideJob job,
                              ConnectionWorker::Finish finish) {
    // Such a job gets no connection, only the context. Without a worker it goes through run() like
    // any other, and `activity` is not used.
    if (worker_) {
        worker_->startAside(std::move(activity), std::move(job), std::move(finish));
        return;
    }
    run([job = std::move(job)](TADOConnection&, RequestContext& context) { job(context); },
        std::move(finish));
}

bool TADOConnection::waiting() const {
    return worker_ && worker_->isWaiting();
}

void TADOConnection::stopWork() {
    if (worker_)
        worker_->stop();
}

// For long work to call between its steps; with no interrupt function set it does nothing.
void TADOConnection::throwIfInterrupted() const {
    if (interrupted_ && interrupted_())
        throw DbError(u"操作已取消，没有完成。"_s);
}

// The worker's open connection counts too, so true does not mean that dbc_ is set.
bool TADOConnection::Connected() const {
    return dbc_ || (worker_ && worker_->openConnectionTraits());
}

// Fills the caller's handles instead of the members, so a failed attempt leaves this object as it
// was. The environment comes first, because the connection handle is allocated from it.
void TADOConnection::connect(const QString& odbcString, bool narrow, EnvHandle& env,
                             DbcHandle& dbc) const {
    env = EnvHandle(SQL_NULL_HANDLE);
    odbcCheck(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, env.get());
    dbc = DbcHandle(env.get());
    // A server that stops answering ends every call after a while instead of holding it.
    SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeouts_.login)), 0);
    SQLSetConnectAttr(dbc.get(), SQL_ATTR_CONNECTION_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeouts_.io)), 0);
    // No buffer for the completed string: with some narrow drivers the driver manager reads
    // past the end of its own copy when converting it back.
    if (narrow) {
        // The call takes a pointer to writable characters, hence the local copy. This branch
        // returns before the driver's own timeout options and the query timeout are applied.
        QByteArray utf8 = odbcString.toUtf8();
        odbcCheck(SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(utf8.data()),
                                   static_cast<SQLSMALLINT>(utf8.size()), nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, dbc.get());
        return;
    }
    SqlWText wide(withDriverTimeouts(odbcString, timeouts_));
    odbcCheck(SQLDriverConnectW(dbc.get(), nullptr, wide.data(),
                                static_cast<SQLSMALLINT>(wide.length()), nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc.get());
    // Statements take this as their default, where the driver bounds statements at all.
    SQLSetConnectAttr(dbc.get(), SQL_ATTR_QUERY_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeouts_.query)), 0);
}

// Does nothing when already connected, so methods that need a connection can call it freely. When
// it throws, no member has been changed.
void TADOConnection::Open() {
    if (Connected())
        return;
    const ConnectionStringTranslator translator(ConnectionStringTranslator::installedDrivers());
    const std::optional<QString> file = ConnectionStringTranslator::accessFile(connectionString_);
    std::unique_ptr<AccessFile> access;
    QString odbcString;
    if (file) {
        // The file itself is opened before the driver is asked, because both the path given to the
        // driver and the character set come from it.
        access = std::make_unique<AccessFile>(*file);
        odbcString = translator.accessDriverString(access->driverPath());
        // The driver reads this when it opens a file, and only for Access 97 files: set each
        // time from the file's own header, so that every file is read in its own code page.
        if (access->keepsTextInCodePage())
            qputenv("MDB_JET3_CHARSET", access->textCharset());
    } else {
        odbcString = translator.toOdbc(connectionString_);
    }

    EnvHandle env;
    DbcHandle dbc;
    try {
        // The Access driver installed is the narrow build (see the translator).
        connect(odbcString, access != nullptr, env, dbc);
    } catch (const DbError& e) {
        // The lead names the target that failed. A reason from the driver is kept behind it;
        // without one the message shows the string that was tried, with the passwords taken out.
        const QString lead = ConnectionStringTranslator::failedTarget(connectionString_);
        if (!e.driverGaveNoReason())
            throw DbError(lead, e);
        const QString tried = file ? translator.toOdbc(connectionString_) : odbcString;
        throw DbError(
            lead, DbError(u"驱动程序没有给出原因。尝试的连接：%1"_s.arg(withoutPasswords(tried))));
    }
    // Nothing can be left half set, as the connection stands by now. readTraits() looks at both
    // accessFile_ and dbc_, and readCatalog() needs the traits for its SQL, so this order matters.
    accessFile_ = std::move(access);
    env_ = std::move(env);
    dbc_ = std::move(dbc);
    traits_ = readTraits(odbcString);
    if (accessFile_)
        readCatalog();
}

// The data sets close while the connection they read from still exists; disconnect() comes last.
void TADOConnection::Close() noexcept {
    if (worker_)
        worker_->closeConnection();
    // A copy: a data set may detach while it closes.
    for (TDataSet* dataSet : std::vector<TDataSet*>(dataSets_))
        dataSet->Close();
    disconnect();
}

// Unlike Close(), this leaves the data sets and the worker's connection alone. If Open() throws,
// the connection stays closed.
void TADOConnection::reopen() {
    disconnect();
    Open();
}

// ODBC wants a connection disconnected before its handle is freed, and the handle freed before its
// environment. The catalog list and the row counter must be emptied too, since readCatalog() adds
// to them and would otherwise list each table twice after reopening.
void TADOConnection::disconnect() noexcept {
    if (dbc_) {
        SQLDisconnect(dbc_.get());
        dbc_.reset();
    }
    env_.reset();
    engine_.reset();
    accessFile_.reset();
    catalog_.clear();
    catalogOrder_.clear();
    catalogRowsRead_ = 0;
    traits_ = DriverTraits();
}

// Only the pointer is kept, not ownership: a data set has to detach before it is destroyed, or
// Close() would call into a dead object.
void TADOConnection::attach(TDataSet& dataSet) {
    dataSets_.push_back(&dataSet);
}

void TADOConnection::detach(TDataSet& dataSet) noexcept {
    std::erase(dataSets_, &dataSet);
}

// Connects on first use. An empty connection string is reported as not connected here, before any
// attempt to open.
SQLHDBC TADOConnection::handle() {
    if (!dbc_) {
        if (connectionString_.isEmpty())
            throw DbError(u"数据库没有连接"_s);
        Open();
    }
    return dbc_.get();
}

// When only the worker holds a connection, its traits are the ones that count. With no connection
// at all these are the defaults that disconnect() restored.
const DriverTraits& TADOConnection::traits() const {
    if (!dbc_ && worker_ && worker_->openConnectionTraits())
        return *worker_->openConnectionTraits();
    return traits_;
}

// Needs dbc_ and accessFile_ already set. The driver's and the database's names decide the family,
// and most traits follow from that instead of being asked one by one.
DriverTraits TADOConnection::readTraits(const QString& odbcConnectionString) {
    const SQLHDBC dbc = dbc_.get();
    const QString driverName = infoText(dbc, SQL_DRIVER_NAME);
    DriverTraits t = DriverTraits::beforeConnecting(driverName);
    t.dbmsName = infoText(dbc, SQL_DBMS_NAME);
    const bool isAccess = accessFile_ || driverName.contains(u"mdb"_s, Qt::CaseInsensitive) ||
                          t.dbmsName.contains(u"mdb"_s, Qt::CaseInsensitive);
    t.narrowCalls = isAccess;
    QString quote = infoText(dbc, SQL_IDENTIFIER_QUOTE_CHAR);
    // ODBC answers a single space where identifiers cannot be quoted, so a blank answer falls back
    // to brackets. A driver that answers [ needs the pair as well, since the same character cannot
    // close it.
    if (isAccess || quote.trimmed().isEmpty() || quote == u"["_s) {
        t.quoteOpen = u"["_s;
        t.quoteClose = u"]"_s;
    } else {
        t.quoteOpen = quote;
        t.quoteClose = quote;
    }
    t.writesValuesInFile = accessFile_ != nullptr;
    // An Access database reached without its file, for example through a data source name, has no
    // way to write values and so counts as read-only.
    t.readOnly =
        (isAccess && !t.writesValuesInFile) || infoText(dbc, SQL_DATA_SOURCE_READ_ONLY) == u"Y"_s;
    t.supportsParameters = !isAccess;
    t.supportsBlockCursor = !isAccess;
    t.bindsColumns = !isAccess;
    t.queriesRunEmbedded = isAccess;
    // A driver that cannot answer is taken to have no transactions.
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
    t.listsTablesFromCatalog = accessFile_ != nullptr;
    // The order of the tests matters: an open Access file wins over whatever name the driver
    // reports, and the general ODBC catalog functions are left for databases that match nothing
    // else.
    t.structureCatalog = accessFile_       ? StructureCatalog::AccessCatalog
                         : mysqlFamily     ? StructureCatalog::InformationSchema
                         : t.dynamicTyping ? StructureCatalog::SqliteSchema
                                           : StructureCatalog::CatalogFunctions;
    // Only utf8mb4 turns this on; CHARSET=utf8 leaves it off. Statement::bind() sends text as
    // UTF-8 bytes when it is set, so it must match what the connection really uses.
    for (const auto& [key, value] : parseConnectionString(odbcConnectionString)) {
        if (mysqlFamily && key.compare(u"CHARSET"_s, Qt::CaseInsensitive) == 0)
            t.narrowTextIsUtf8 = value.compare(u"utf8mb4"_s, Qt::CaseInsensitive) == 0;
    }
    // SQL Server's old text and ntext columns cannot be compared with an equals sign.
    t.longTextComparable = !t.dbmsName.contains(u"SQL Server"_s, Qt::CaseInsensitive);
    if (mysqlFamily)
        addMySqlWriteTraits(t, odbcConnectionString);
    return t;
}

// `list` is replaced only once all names are read; if the catalog call or a fetch throws, it keeps
// its old contents.
void TADOConnection::GetTableNames(QStringList& list, bool systemTables) {
    Open();
    if (traits_.listsTablesFromCatalog) {
        list = catalogTableNames(systemTables);
        return;
    }
    StmtHandle stmt(dbc_.get());
    const bool narrow = traits_.narrowCalls;
    const bool utf8 = traits_.catalogTextIsUtf8();

    // Without a catalog some drivers list every database on the server.
    SQLWCHAR catalog[256] = {};
    // The size passed leaves one character unused, so the zeroed buffer always ends the name. If
    // the current catalog is unknown or empty, a null pointer is passed and nothing is narrowed
    // down.
    SQLINTEGER catalogLength = 0;
    const bool haveCatalog =
        traits_.hasCatalogs &&
        SQL_SUCCEEDED(SQLGetConnectAttrW(dbc_.get(), SQL_ATTR_CURRENT_CATALOG, catalog,
                                         sizeof(catalog) - sizeof(SQLWCHAR), &catalogLength)) &&
        catalogLength > 0;
    SQLRETURN rc = narrow ? SQLTables(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)
                          : SQLTablesW(stmt.get(), haveCatalog ? catalog : nullptr,
                                       static_cast<SQLSMALLINT>(haveCatalog ? SQL_NTS : 0), nullptr,
                                       0, nullptr, 0, nullptr, 0);
    if (!SQL_SUCCEEDED(rc) && isUnsupported(stmt.get())) {
        // Some drivers have only the narrow catalog functions, and the driver manager
        // does not stand in for them.
        rc = SQLTables(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    }
    odbcCheck(rc, SQL_HANDLE_STMT, stmt.get());
    QStringList names;
    for (;;) {
        const SQLRETURN fetched = SQLFetch(stmt.get());
        if (fetched == SQL_NO_DATA)
            break;
        odbcCheck(fetched, SQL_HANDLE_STMT, stmt.get());
        // Columns 3 and 4 of this ODBC result are the table's name and its type.
        ValueReader values(stmt.get());
        const QString name = values.readName(3, utf8);
        const QString type = values.readName(4, utf8);
        if (type == u"TABLE"_s || type == u"VIEW"_s || (systemTables && type == u"SYSTEM TABLE"_s))
            names << name;
    }
    list = names;
}

// An empty answer means that no key is known: the table may have none, or the driver cannot tell.
// Callers have to manage without one in either case.
QStringList TADOConnection::primaryKey(const QString& table) {
    StmtHandle stmt(handle());
    const bool narrow = traits_.narrowCalls;
    const bool utf8 = traits_.catalogTextIsUtf8();
    SQLRETURN rc = SQL_ERROR;
    if (narrow) {
        QByteArray name = table.toUtf8();
        rc = SQLPrimaryKeys(stmt.get(), nullptr, 0, nullptr, 0,
                            reinterpret_cast<SQLCHAR*>(name.data()),
                            static_cast<SQLSMALLINT>(name.size()));
    } else {
        SqlWText wide(table);
        rc = SQLPrimaryKeysW(stmt.get(), nullptr, 0, nullptr, 0, wide.data(),
                             static_cast<SQLSMALLINT>(wide.length()));
    }
    if (!SQL_SUCCEEDED(rc))
        return {};
    // Sorted by the column's place in the key, whatever order the rows arrive in: rows (2, b) and
    // (1, a) give a, b.
    std::map<int, QString> columns;
    for (;;) {
        const SQLRETURN fetched = SQLFetch(stmt.get());
        if (!SQL_SUCCEEDED(fetched))
            break;
        ValueReader values(stmt.get());
        // Read into a variable first, because the order in which a call's arguments are evaluated
        // is not fixed and column 4 is to be read before column 5.
        const QString column = values.readName(4, utf8);
        columns.emplace(values.readName(5, utf8).toInt(), column);
    }
    QStringList key;
    for (const auto& [sequence, column] : columns)
        key << column;
    return key;
}

// Fills the catalog that table lists, row counts, saved queries and the file warning draw on. A
// query that fails leaves it empty without an error, so the connection itself still opens.
void TADOConnection::readCatalog() {
    // The file's catalog: each table's definition page is the low three bytes of its id.
    StmtHandle stmt(dbc_.get());
    QByteArray sql = dialect().accessCatalogQuery().toUtf8();
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(sql.data()),
                                     static_cast<SQLINTEGER>(sql.size()))))
        return;
    while (SQL_SUCCEEDED(SQLFetch(stmt.get()))) {
        // Counted before the types are sorted out, because fileWarning() compares this with the
        // file's own count of all objects. A fetch that fails ends the loop, and the shortfall
        // shows there.
        ++catalogRowsRead_;
        SQLINTEGER id = 0;
        SQLINTEGER type = 0;
        SQLINTEGER flags = 0;
        SQLLEN indicator = 0;
        // The columns are read in the order they were selected, as many ODBC drivers allow no
        // going back within a row.
        SQLGetData(stmt.get(), 1, SQL_C_SLONG, &id, sizeof id, &indicator);
        const QString name = ValueReader(stmt.get()).readText(2, true);
        SQLGetData(stmt.get(), 3, SQL_C_SLONG, &type, sizeof type, &indicator);
        SQLGetData(stmt.get(), 4, SQL_C_SLONG, &flags, sizeof flags, &indicator);
        CatalogEntry entry;
        entry.name = name;
        // An id of 0x0F000123, for example, gives page 0x123.
        entry.page = static_cast<std::uint32_t>(id) & 0xffffffu;
        entry.type = type;
        // Either of the two bits is enough. The cast to unsigned is there because the upper one is
        // the sign bit of the integer read.
        entry.system = (static_cast<std::uint32_t>(flags) & 0x80000002u) != 0;
        if (type == catalogTable || type == catalogQuery) {
            // Kept twice: by name for lookups, and in the order read for listing.
            catalog_.insert(name, entry);
            catalogOrder_.push_back(entry);
        }
    }
}

QStringList TADOConnection::catalogTableNames(bool systemTables) const {
    QStringList names;
    for (const CatalogEntry& entry : catalogOrder_) {
        // Saved queries are listed whatever their flags say; only tables are held back as system
        // objects.
        if (entry.type == catalogQuery || !entry.system || systemTables)
            names << entry.name;
    }
    return names;
}

// Without an Access file, for an unknown name or for a saved query there is no recorded count,
// which is different from a count of 0.
std::optional<std::uint32_t> TADOConnection::recordedRowCount(const QString& table) const {
    const auto entry = catalog_.constFind(table);
    if (!accessFile_ || entry == catalog_.cend() || entry->type != catalogTable)
        return std::nullopt;
    return accessFile_->recordedRowCount(entry->page);
}

// Made on first use and kept until disconnect(), so the reference must not be held across a close
// or reopen.
AccessSqlEngine& TADOConnection::embeddedEngine() {
    Open();
    if (!accessFile_)
        throw DbError(u"只有 Access 数据库的语句在内嵌数据库中执行"_s);
    if (!engine_)
        engine_ = std::make_unique<AccessSqlEngine>(accessFile_->path());
    return *engine_;
}

QString TADOConnection::accessFilePath() const {
    return accessFile_ ? accessFile_->path() : QString();
}

// Without an Access file the catalog is empty, so the answer is false.
bool TADOConnection::isSavedQuery(const QString& name) const {
    const auto entry = catalog_.constFind(name);
    return entry != catalog_.cend() && entry->type == catalogQuery;
}

// Compares what the catalog promises with what the file holds, and answers an empty string when
// nothing is amiss. System tables and saved queries are passed over in the page checks.
QString TADOConnection::fileWarning() const {
    if (!accessFile_)
        return QString();
    QStringList beyondEnd;
    QStringList notDefinitions;
    for (auto entry = catalog_.cbegin(); entry != catalog_.cend(); ++entry) {
        if (entry->type != catalogTable || entry->system)
            continue;
        const QString name = u"“%1”"_s.arg(entry.key());
        // The place of the page is tested first: only a page inside the file can be looked at to
        // see whether it is a table definition.
        if (!accessFile_->holdsPage(entry->page))
            beyondEnd << name;
        else if (!accessFile_->holdsTableDefinition(entry->page))
            notDefinitions << name;
    }
    beyondEnd.sort();
    notDefinitions.sort();
    QStringList lines;
    if (accessFile_->endsInsidePage())
        lines << u"文件在一页的中间结束。"_s;
    if (!beyondEnd.isEmpty())
        lines << u"这些表的定义在文件末尾之后，无法读取：%1。"_s.arg(beyondEnd.join(u"、"_s));
    // Taken before further lines are added, because only an incomplete last page or definitions
    // past the end point to a truncated file. The findings below are reported as damage.
    const bool truncated = !lines.isEmpty();
    if (!notDefinitions.isEmpty())
        lines << u"这些表的定义页已损坏（不是表定义页），无法读取：%1。"_s.arg(
            notDefinitions.join(u"、"_s));
    const std::optional<std::uint32_t> recorded =
        accessFile_->recordedRowCount(AccessFile::catalogPage);
    // With 40 objects recorded and 37 read, the line names both numbers. A file without a recorded
    // count gets no such line.
    if (recorded && catalogRowsRead_ < *recorded)
        lines << u"目录 MSysObjects 记录了 %1 个对象，只读到 %2 个：其余的已损坏，"
                 u"其中的表没有列出，也无法知道它们的名字。"_s.arg(*recorded)
                     .arg(catalogRowsRead_);
    if (lines.isEmpty())
        return QString();
    const QString lead =
        truncated ? u"文件“%1”不完整，可能被截断了：\n"_s : u"文件“%1”已损坏：\n"_s;
    // Only the lead goes through arg(); the lines are appended afterwards, so a table name
    // containing %1 is not taken for a place to fill.
    return lead.arg(accessFile_->path()) + lines.join(u'\n');
}
