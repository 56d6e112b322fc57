/*
 * Splits a connection string into key and value pairs, then builds from them an ODBC string, a
 * message about a failed connection or a copy with passwords hidden. The Access provider form is
 * tested first in both toOdbc and failedTarget; the other forms are handled pair by pair. Driver
 * names are looked up in the list given to the constructor, which installedDrivers can supply.
 * Values come out of the parser without their braces, so text written back goes through a quoting
 * helper again.
 */
#include "db/ConnectionStringTranslator.h"

#include "db/DbError.h"
#include "db/OdbcHandle.h"
#include "db/OdbcText.h"

using namespace Qt::StringLiterals;

namespace {

bool sameKey(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Returns the first match, or null when the key is absent. The pointer leads into `pairs`, so the
// list must outlive it and stay unchanged.
const QString* findValue(const QList<std::pair<QString, QString>>& pairs, const QString& key) {
    for (const auto& [k, v] : pairs) {
        if (sameKey(k, key))
            return &v;
    }
    return nullptr;
}

// Braces the name even when it holds nothing special, unlike connectionStringValue. A '}' inside
// is doubled so that it does not end the value early.
QString bracedDriver(const QString& driver) {
    return u"{"_s + QString(driver).replace(u"}"_s, u"}}"_s) + u"}"_s;
}

} // namespace

QList<std::pair<QString, QString>> parseConnectionString(const QString& s) {
    QList<std::pair<QString, QString>> pairs;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const qsizetype eq = s.indexOf(QLatin1Char('='), i);
        // Text after the last pair that has no '=' is dropped, a stray trailing blank for
        // instance.
        if (eq < 0)
            break;
        const QString key = s.mid(i, eq - i).trimmed();
        i = eq + 1;
        QString value;
        // Braces count only directly after the '='. With `pwd={a;b}}c};x=1` the value is `a;b}c`,
        // and reading goes on at `x`. A brace that is never closed takes the rest of the string.
        if (i < n && s.at(i) == QLatin1Char('{')) {
            ++i;
            while (i < n) {
                if (s.at(i) == QLatin1Char('}')) {
                    if (i + 1 < n && s.at(i + 1) == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s.at(i++);
            }
            // Anything between the closing brace and the next ';' is skipped.
            const qsizetype semi = s.indexOf(QLatin1Char(';'), i);
            i = semi < 0 ? n : semi + 1;
        } else {
            const qsizetype semi = s.indexOf(QLatin1Char(';'), i);
            const qsizetype end = semi < 0 ? n : semi;
            value = s.mid(i, end - i);
            // Without a closing ';' this is n + 1, which still ends the loop.
            i = end + 1;
        }
        // A pair without a key is left out, but its value has been consumed by now, so the next
        // pair is read from the right place.
        if (!key.isEmpty())
            pairs.append({key, value});
    }
    return pairs;
}

QString connectionStringValue(const QString& value) {
    const bool needsBraces = value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) ||
                             value.contains(QLatin1Char('}')) ||
                             (!value.isEmpty() && value.front().isSpace());
    if (!needsBraces)
        return value;
    return u"{"_s + QString(value).replace(u"}"_s, u"}}"_s) + u"}"_s;
}

ConnectionStringTranslator::ConnectionStringTranslator(QList<InstalledDriver> drivers)
    : drivers_(std::move(drivers)) {}

QList<InstalledDriver> ConnectionStringTranslator::installedDrivers() {
    QList<InstalledDriver> drivers;
    EnvHandle env(SQL_NULL_HANDLE);
    // The driver manager needs the ODBC version set on the environment before it will list
    // drivers.
    SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR name[512];
        SQLWCHAR attributes[4096];
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN rc = SQLDriversW(env.get(), direction, name, 512, &nameLength, attributes,
                                         4096, &attributesLength);
        if (!SQL_SUCCEEDED(rc))
            break;
        direction = SQL_FETCH_NEXT;
        InstalledDriver driver;
        // The reported length is that of the whole name, even when it was cut to fit, so it is
        // capped at the buffer's 512 less the terminator.
        driver.name = fromSqlWChar(name, std::min<qsizetype>(nameLength, 511));
        // Attributes come as "key=value\0key=value\0\0".
        const SQLWCHAR* p = attributes;
        while (*p != 0 && p < attributes + 4096) {
            const QString pair = QString::fromUtf16(reinterpret_cast<const char16_t*>(p));
            if (pair.startsWith(u"Driver="_s, Qt::CaseInsensitive))
                driver.library = pair.mid(7);
            // Steps over the text and its terminating zero; the empty text at the end of the list
            // stops the loop.
            p += pair.size() + 1;
        }
        drivers.append(driver);
    }
    return drivers;
}

// The order of `candidates` decides, not the order of installation: the outer loop tries the
// preferred name against every driver first. The name is returned as registered, whatever the
// candidate's case.
QString ConnectionStringTranslator::driverFor(const QStringList& candidates,
                                              const QString& kind) const {
    for (const QString& candidate : candidates) {
        for (const InstalledDriver& d : drivers_) {
            if (sameKey(d.name, candidate))
                return d.name;
        }
    }
    throw DbError(u"没有安装 %1 的 ODBC 驱动程序"_s.arg(kind));
}

QString ConnectionStringTranslator::accessDriver() const {
    // The driver's wide build cannot list tables through unixODBC (it lacks SQLTablesW and the
    // driver manager does not stand in for it), so the registered narrow build is used; its
    // integers are read as integers, never as wide text, where it would return them empty.
    for (const InstalledDriver& d : drivers_) {
        if (sameKey(d.name, u"MDBTools"_s) || d.library.contains(u"mdbodbc"_s, Qt::CaseInsensitive))
            return d.name;
    }
    throw DbError(u"没有安装 Access 数据库的 ODBC 驱动程序（MDBTools）"_s);
}

// An empty result means the string has no Provider key and is of another kind. An Access string
// without a Data Source gives an empty text instead, so callers must test the optional, not the
// text. A provider other than Jet throws.
std::optional<QString> ConnectionStringTranslator::accessFile(const QString& adoConnectionString) {
    const auto pairs = parseConnectionString(adoConnectionString);
    const QString* provider = findValue(pairs, u"Provider"_s);
    if (!provider)
        return std::nullopt;
    const QString* dataProvider = findValue(pairs, u"Data Provider"_s);
    // Where both keys are given, Data Provider names the real one and Provider only what wraps it.
    const QString jet = dataProvider ? *dataProvider : *provider;
    if (!jet.startsWith(u"Microsoft.Jet.OLEDB"_s, Qt::CaseInsensitive))
        throw DbError(u"不支持的数据提供程序：%1"_s.arg(jet));
    const QString* file = findValue(pairs, u"Data Source"_s);
    return file ? *file : QString();
}

QString ConnectionStringTranslator::accessDriverString(const QString& dbq) const {
    return u"DRIVER="_s + bracedDriver(accessDriver()) + u";DBQ="_s + connectionStringValue(dbq);
}

// Goes from the most specific target to the least: Access file, data source name, database file,
// server. Through accessFile it throws for an unsupported provider.
QString ConnectionStringTranslator::failedTarget(const QString& adoConnectionString) {
    if (const auto file = accessFile(adoConnectionString))
        return u"无法打开 Access 数据库文件“%1”。"_s.arg(*file);
    const auto pairs = parseConnectionString(adoConnectionString);
    if (const QString* dsn = findValue(pairs, u"dsn"_s))
        return u"无法连接到 ODBC 数据源“%1”。"_s.arg(*dsn);
    if (const QString* dbq = findValue(pairs, u"dbq"_s))
        return u"无法打开数据库文件“%1”。"_s.arg(*dbq);
    const QString* serverValue = findValue(pairs, u"server"_s);
    if (!serverValue)
        return u"无法连接到数据库。"_s;
    QString host = *serverValue;
    const QString* portValue = findValue(pairs, u"port"_s);
    QString port = portValue ? *portValue : QString();
    // The SQL Server form gives the port after a comma in the server's value.
    if (const qsizetype comma = host.lastIndexOf(QLatin1Char(',')); port.isEmpty() && comma >= 0) {
        port = host.mid(comma + 1);
        host.truncate(comma);
    }
    const QString* database = findValue(pairs, u"database"_s);
    // `db1,1433` gives host `db1` and port `1433`. A bare host gets a blank after it because the
    // message continues directly behind the argument.
    const QString server = port.isEmpty() ? host + u' ' : u"%1（端口 %2）"_s.arg(host, port);
    return u"无法连接到服务器 %1上的数据库“%2”。"_s.arg(server, database ? *database : QString());
}

// The string is parsed first, so a password holding ';' in braces is hidden whole:
// `UID=sa;PWD={a;b}` becomes `UID=sa;PWD=******`. The fixed number of asterisks does not tell its
// length.
QString withoutPasswords(const QString& s) {
    QStringList out;
    for (const auto& [key, value] : parseConnectionString(s)) {
        const bool secret = sameKey(key, u"pwd"_s) || sameKey(key, u"password"_s);
        out << key + QLatin1Char('=') + (secret ? u"******"_s : connectionStringValue(value));
    }
    return out.join(QLatin1Char(';'));
}

QString ConnectionStringTranslator::toOdbc(const QString& adoConnectionString) const {
    if (const auto file = accessFile(adoConnectionString))
        return accessDriverString(*file);

    const auto pairs = parseConnectionString(adoConnectionString);
    QStringList out;

    for (const auto& [key, value] : pairs) {
        if (!sameKey(key, u"driver"_s)) {
            out << key + QLatin1Char('=') + connectionStringValue(value);
            continue;
        }
        QString driver = value;
        // Only these two generic names are looked up among the installed drivers; any other driver
        // name is passed on as written.
        if (sameKey(value, u"sql server"_s)) {
            driver = driverFor({u"SQL Server"_s, u"FreeTDS"_s, u"ODBC Driver 18 for SQL Server"_s,
                                u"ODBC Driver 17 for SQL Server"_s},
                               u"MS SQL Server"_s);
        } else if (sameKey(value, u"mysql"_s)) {
            driver =
                driverFor({u"MySQL"_s, u"MariaDB Unicode"_s, u"MariaDB"_s,
                           u"MySQL ODBC 8.0 Unicode Driver"_s, u"MySQL ODBC 8.4 Unicode Driver"_s},
                          u"MySQL"_s);
        }
        out << key + QLatin1Char('=') + bracedDriver(driver);
    }
    // The MySQL driver's narrow text is then UTF-8, whatever the server's default.
    if (const QString* driver = findValue(pairs, u"driver"_s);
        driver && sameKey(*driver, u"mysql"_s) && !findValue(pairs, u"charset"_s))
        out << u"CHARSET=utf8mb4"_s;
    return out.join(QLatin1Char(';'));
}
