/*
 * Turns the values of each connect dialog into a ConnectionKind: the connection string, the label,
 * the detail text and the entry for the recent list. The four builders differ mainly in the keys
 * they write. Servers and single sources each share a helper for the recent entry.
 */
#include "connect/ConnectionKind.h"

#include "db/ConnectionStringTranslator.h"

using namespace Qt::StringLiterals;

// Every typed value passes through connectionStringValue(): ordinary values come out as typed,
// while one holding ';' or braces is braced, so a password cannot add or replace a key.

namespace {

QString serverDetail(const ServerParameters& server) {
    return u"主机地址："_s + server.host + u",数据库名称："_s + server.database;
}

// The password itself is not copied, only whether one was typed. The empty string fills the source
// field, which servers do not use. The values follow the member order of RecentConnection, so a
// change there must be matched here.
RecentConnection recentServer(QStringView label, const ServerParameters& server) {
    return {label.toString(),
            server.host,
            server.port,
            server.database,
            server.user,
            QString(),
            server.password.isEmpty() ? PasswordUse::None : PasswordUse::Typed};
}

// One name or path identifies these connections, so the server fields stay empty and no password
// is noted.
RecentConnection recentSource(QStringView label, const QString& source) {
    return {label.toString(), QString(), QString(),        QString(),
            QString(),        source,    PasswordUse::None};
}

} // namespace

// Host db and port 1433 give "server=db,1433". The driver's own braces are written literally,
// outside connectionStringValue().
ConnectionKind msSqlConnection(const ServerParameters& server) {
    // Host and port form one value, so they are braced together.
    return {u"server="_s + connectionStringValue(server.host + u',' + server.port) +
                u";database="_s + connectionStringValue(server.database) + u";uid="_s +
                connectionStringValue(server.user) + u";pwd="_s +
                connectionStringValue(server.password) + u";driver={sql server}"_s,
            msSqlLabel.toString(), serverDetail(server), recentServer(msSqlLabel, server)};
}

// Unlike MS SQL, the port has a key of its own here, so host and port are passed through
// separately.
ConnectionKind mySqlConnection(const ServerParameters& server) {
    return {u"server="_s + connectionStringValue(server.host) + u";port="_s +
                connectionStringValue(server.port) + u";database="_s +
                connectionStringValue(server.database) + u";uid="_s +
                connectionStringValue(server.user) + u";pwd="_s +
                connectionStringValue(server.password) + u";option=16386;driver={mysql}"_s,
            mySqlLabel.toString(), serverDetail(server), recentServer(mySqlLabel, server)};
}

// The string names only the data source; no user or password is written into it.
ConnectionKind odbcConnection(const QString& dataSourceName) {
    return {u"dsn="_s + connectionStringValue(dataSourceName), odbcLabel.toString(),
            u"数据源："_s + dataSourceName, recentSource(odbcLabel, dataSourceName)};
}

// All three values go into one arg() call, which replaces the markers in a single pass. A file
// name that contains "%1" therefore stays as it is.
ConnectionKind accessConnection(const QString& file) {
    return {u"Provider=%1;Data Provider=%2;Data Source=%3"_s.arg(
                u"Msdatashape.1"_s, u"Microsoft.Jet.OLEDB.4.0"_s, connectionStringValue(file)),
            accessLabel.toString(), u"文件地址："_s + file, recentSource(accessLabel, file)};
}
