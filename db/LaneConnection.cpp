#include "db/LaneConnection.h"

#include "db/AccessCatalog.h"
#include "db/AccessFile.h"
#include "db/AccessSqlEngine.h"
#include "db/ConnectionStringTranslator.h"
#include "db/DriverTraitsDetection.h"
#include "db/OdbcText.h"

using namespace Qt::StringLiterals;

namespace {

// The driver that the translated string names, directly or through its data source.
QString driverOf(const QString& odbcString) {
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
    SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR driver[512];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT driverLength = 0;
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
    if (!DriverTraits::beforeConnecting(driverOf(odbcString)).timeoutsAsOptions)
        return odbcString;
    QString result = odbcString;
    if (!result.endsWith(u';'))
        result += u';';
    return result + u"CONN_TIMEOUT=%1;READ_TIMEOUT=%2;WRITE_TIMEOUT=%2"_s.arg(timeouts.login)
                        .arg(timeouts.io);
}

} // namespace

LaneConnection::LaneConnection() = default;

LaneConnection::~LaneConnection() {
    Close();
}

void LaneConnection::setConnectionString(const QString& connectionString) {
    if (connectionString == connectionString_)
        return;
    Close();
    connectionString_ = connectionString;
}

void LaneConnection::throwIfInterrupted() const {
    if (interrupted_ && interrupted_())
        throw DbError(u"操作已取消，没有完成。"_s);
}

void LaneConnection::connect(const QString& odbcString, bool narrow, EnvHandle& env,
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

void LaneConnection::Open() {
    if (Connected())
        return;
    const ConnectionStringTranslator translator(ConnectionStringTranslator::installedDrivers());
    const std::optional<QString> file = ConnectionStringTranslator::accessFile(connectionString_);
    std::unique_ptr<AccessFile> access;
    QString odbcString;
    if (file) {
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
        const QString lead = ConnectionStringTranslator::failedTarget(connectionString_);
        if (!e.driverGaveNoReason())
            throw DbError(lead, e);
        const QString tried = file ? translator.toOdbc(connectionString_) : odbcString;
        throw DbError(
            lead, DbError(u"驱动程序没有给出原因。尝试的连接：%1"_s.arg(withoutPasswords(tried))));
    }
    accessFile_ = std::move(access);
    env_ = std::move(env);
    dbc_ = std::move(dbc);
    traits_ = detectDriverTraits(dbc_.get(), odbcString, accessFile_ != nullptr);
    if (accessFile_)
        catalog_ = std::make_unique<AccessCatalog>(dbc_.get(), dialect().accessCatalogQuery(),
                                                   *accessFile_);
}

void LaneConnection::Close() noexcept {
    if (dbc_) {
        SQLDisconnect(dbc_.get());
        dbc_.reset();
    }
    env_.reset();
    engine_.reset();
    catalog_.reset();
    accessFile_.reset();
    traits_ = DriverTraits();
}

void LaneConnection::reopen() {
    Close();
    Open();
}

SQLHDBC LaneConnection::handle() {
    if (!dbc_) {
        if (connectionString_.isEmpty())
            throw DbError(u"数据库没有连接"_s);
        Open();
    }
    return dbc_.get();
}

std::optional<std::uint32_t> LaneConnection::recordedRowCount(const QString& table) const {
    return catalog_ ? catalog_->recordedRowCount(table) : std::nullopt;
}

bool LaneConnection::isSavedQuery(const QString& name) const {
    return catalog_ && catalog_->isSavedQuery(name);
}

QString LaneConnection::fileWarning() const {
    return catalog_ ? catalog_->fileWarning() : QString();
}

AccessSqlEngine& LaneConnection::embeddedEngine() {
    Open();
    if (!accessFile_)
        throw DbError(u"只有 Access 数据库的语句在内嵌数据库中执行"_s);
    if (!engine_)
        engine_ = std::make_unique<AccessSqlEngine>(accessFile_->path());
    return *engine_;
}

QString LaneConnection::accessFilePath() const {
    return accessFile_ ? accessFile_->path() : QString();
}
