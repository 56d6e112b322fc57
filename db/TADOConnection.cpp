#include "db/TADOConnection.h"

#include "db/ConnectionStringTranslator.h"
#include "db/OdbcText.h"
#include "db/TDataSet.h"

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// The narrow call: the names asked for are plain ASCII, and the driver manager's conversion of
// the wide call overruns its own buffer on narrow drivers that leave the string unterminated.
QString infoText(SQLHDBC dbc, SQLUSMALLINT info) {
    SQLCHAR buffer[256] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetInfo(dbc, info, buffer, sizeof(buffer) - 1, &length);
    if (!SQL_SUCCEEDED(rc))
        return QString();
    const auto size = static_cast<std::size_t>(std::clamp<int>(length, 0, sizeof(buffer) - 1));
    const char* text = reinterpret_cast<const char*>(buffer);
    return QString::fromLatin1(text, static_cast<qsizetype>(qstrnlen(text, size)));
}

// Reads column `column` of the current row as text; a NULL reads as empty.
QString columnText(SQLHSTMT stmt, SQLUSMALLINT column) {
    QString result;
    SQLWCHAR buffer[512];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(stmt, column, SQL_C_WCHAR, buffer, sizeof(buffer), &indicator);
        if (rc == SQL_NO_DATA)
            break;
        odbcCheck(rc, SQL_HANDLE_STMT, stmt);
        if (indicator == SQL_NULL_DATA)
            break;
        const qsizetype capacity = static_cast<qsizetype>(std::size(buffer)) - 1;
        const qsizetype units = indicator == SQL_NO_TOTAL || indicator / 2 > capacity
                                    ? capacity
                                    : static_cast<qsizetype>(indicator / 2);
        result += fromSqlWChar(buffer, units);
        if (rc == SQL_SUCCESS)
            break;
    }
    return result;
}

bool isUnsupported(SQLHSTMT stmt) {
    const auto records = odbcDiagnostics(SQL_HANDLE_STMT, stmt);
    return !records.empty() && records.front().state == u"IM001"_s;
}

// How rows are written safely through MySQL and MariaDB.
void addMySqlWriteTraits(DriverTraits& t, const QString& odbcConnectionString) {
    t.updateCountsMatchedRows = false;
    for (const auto& [key, value] : parseConnectionString(odbcConnectionString)) {
        // Bit 2 of the driver's options asks for found rows.
        if (key.compare(u"OPTION"_s, Qt::CaseInsensitive) == 0 ||
            key.compare(u"OPTIONS"_s, Qt::CaseInsensitive) == 0)
            t.updateCountsMatchedRows = (value.trimmed().toULongLong() & 2) != 0;
    }
    t.lockingReadClause = u" FOR UPDATE"_s;
    t.textDigestExpression = u"MD5(CONVERT(%1 USING utf8mb4))"_s;
    // One statement larger than this kills the connection.
    t.statementLimitQuery = u"SELECT @@max_allowed_packet"_s;
}

} // namespace

QString DriverTraits::quoteIdentifier(const QString& name) const {
    return quoteOpen + QString(name).replace(quoteClose, quoteClose + quoteClose) + quoteClose;
}

TADOConnection::TADOConnection() = default;

TADOConnection::~TADOConnection() {
    Close();
}

void TADOConnection::setConnectionString(const QString& connectionString) {
    connectionString_ = connectionString;
}

void TADOConnection::Open() {
    if (Connected())
        return;
    const ConnectionStringTranslator translator(ConnectionStringTranslator::installedDrivers());
    const QString translated = translator.toOdbc(connectionString_);
    SqlWText odbcString(translated);

    EnvHandle env(SQL_NULL_HANDLE);
    odbcCheck(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, env.get());
    DbcHandle dbc(env.get());
    // A server that never answers must not freeze the window for good.
    SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
    // No buffer for the completed string: with some narrow drivers the driver manager reads
    // past the end of its own copy when converting it back.
    odbcCheck(SQLDriverConnectW(dbc.get(), nullptr, odbcString.data(),
                                static_cast<SQLSMALLINT>(odbcString.length()), nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc.get());
    env_ = std::move(env);
    dbc_ = std::move(dbc);
    traits_ = readTraits(translated);
    ++generation_;
}

void TADOConnection::Close() noexcept {
    // A copy: a data set may detach while it closes.
    for (TDataSet* dataSet : std::vector<TDataSet*>(dataSets_))
        dataSet->Close();
    if (dbc_) {
        SQLDisconnect(dbc_.get());
        dbc_.reset();
        ++generation_;
    }
    env_.reset();
    traits_ = DriverTraits();
}

void TADOConnection::attach(TDataSet& dataSet) {
    dataSets_.push_back(&dataSet);
}

void TADOConnection::detach(TDataSet& dataSet) noexcept {
    std::erase(dataSets_, &dataSet);
}

SQLHDBC TADOConnection::handle() {
    if (!dbc_) {
        if (connectionString_.isEmpty())
            throw DbError(u"数据库没有连接"_s);
        Open();
    }
    return dbc_.get();
}

const DriverTraits& TADOConnection::traits() const {
    return traits_;
}

DriverTraits TADOConnection::readTraits(const QString& odbcConnectionString) {
    DriverTraits t;
    const SQLHDBC dbc = dbc_.get();
    t.dbmsName = infoText(dbc, SQL_DBMS_NAME);
    const QString driverName = infoText(dbc, SQL_DRIVER_NAME);
    const bool isAccess = driverName.contains(u"mdb"_s, Qt::CaseInsensitive) ||
                          t.dbmsName.contains(u"mdb"_s, Qt::CaseInsensitive);
    QString quote = infoText(dbc, SQL_IDENTIFIER_QUOTE_CHAR);
    if (isAccess || quote.trimmed().isEmpty() || quote == u"["_s) {
        t.quoteOpen = u"["_s;
        t.quoteClose = u"]"_s;
    } else {
        t.quoteOpen = quote;
        t.quoteClose = quote;
    }
    t.readOnly = isAccess || infoText(dbc, SQL_DATA_SOURCE_READ_ONLY) == u"Y"_s;
    t.supportsParameters = !isAccess;
    t.supportsBlockCursor = !isAccess;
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
    for (const auto& [key, value] : parseConnectionString(odbcConnectionString)) {
        if (mysqlFamily && key.compare(u"CHARSET"_s, Qt::CaseInsensitive) == 0)
            t.narrowTextIsUtf8 = value.compare(u"utf8mb4"_s, Qt::CaseInsensitive) == 0;
    }
    t.longTextComparable = !t.dbmsName.contains(u"SQL Server"_s, Qt::CaseInsensitive);
    if (mysqlFamily)
        addMySqlWriteTraits(t, odbcConnectionString);
    return t;
}

void TADOConnection::GetTableNames(QStringList& list, bool systemTables) {
    Open();
    StmtHandle stmt(dbc_.get());

    // Without a catalog some drivers list every database on the server.
    SQLWCHAR catalog[256] = {};
    SQLINTEGER catalogLength = 0;
    const bool haveCatalog =
        traits_.hasCatalogs &&
        SQL_SUCCEEDED(SQLGetConnectAttrW(dbc_.get(), SQL_ATTR_CURRENT_CATALOG, catalog,
                                         sizeof(catalog) - sizeof(SQLWCHAR), &catalogLength)) &&
        catalogLength > 0;
    SQLRETURN rc = SQLTablesW(stmt.get(), haveCatalog ? catalog : nullptr,
                              static_cast<SQLSMALLINT>(haveCatalog ? SQL_NTS : 0), nullptr, 0,
                              nullptr, 0, nullptr, 0);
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
        const QString name = columnText(stmt.get(), 3);
        const QString type = columnText(stmt.get(), 4);
        if (type == u"TABLE"_s || type == u"VIEW"_s || (systemTables && type == u"SYSTEM TABLE"_s))
            names << name;
    }
    list = names;
}

QStringList TADOConnection::primaryKey(const QString& table) {
    StmtHandle stmt(handle());
    SqlWText name(table);
    const SQLRETURN rc = SQLPrimaryKeysW(stmt.get(), nullptr, 0, nullptr, 0, name.data(),
                                         static_cast<SQLSMALLINT>(name.length()));
    if (!SQL_SUCCEEDED(rc))
        return {};
    std::map<int, QString> columns;
    for (;;) {
        const SQLRETURN fetched = SQLFetch(stmt.get());
        if (!SQL_SUCCEEDED(fetched))
            break;
        const QString column = columnText(stmt.get(), 4);
        columns.emplace(columnText(stmt.get(), 5).toInt(), column);
    }
    QStringList key;
    for (const auto& [sequence, column] : columns)
        key << column;
    return key;
}
