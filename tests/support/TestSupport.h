#pragma once

#include <QString>
#include <optional>

class TADOConnection;

// What the tests share: where the fixtures are, the MariaDB server that the test command
// started, and SQLite databases behind ODBC data source names of this process's own.
namespace TestSupport {

// Full path of ../shared/fixtures/<name>, or empty when the file is not there.
QString fixture(const QString& name);

struct MariaDb {
    QString host;     // "127.0.0.1"
    int port = 0;
    QString socket;   // also exported as MYSQL_UNIX_PORT, so "localhost" reaches this server
    QString database; // "test"
    QString user;     // "test", empty password
    QString secretUser;     // a user that needs a password
    QString secretPassword;
};
// The server started by the test command, or nothing when the tests run without one.
std::optional<MariaDb> mariaDb();
// The program's MySQL connection string for `database` (default "test") as user test.
QString mariaDbConnectionString(const QString& database = QString());

// A new empty SQLite database file in a directory of this process's own.
QString newSqliteFile(const QString& tag);
// Registers `dsn` over `file` in this process's own odbc.ini (through ODBCINI) and returns the
// program's ODBC connection string for it ("dsn=<dsn>").
QString registerSqliteDsn(const QString& dsn, const QString& file);

// Runs one statement that yields no rows; fails the test on error.
void exec(TADOConnection& connection, const QString& sql);

} // namespace TestSupport

// Skips the current test when a fixture or the MariaDB server is missing.
#define QUORLIN_REQUIRE_FIXTURE(var, name)                                                       \
    const QString var = TestSupport::fixture(QStringLiteral(name));                              \
    if (var.isEmpty())                                                                           \
    QSKIP("fixture " name " not found in ../shared/fixtures")
#define QUORLIN_REQUIRE_MARIADB(var)                                                             \
    const auto var = TestSupport::mariaDb();                                                     \
    if (!var)                                                                                    \
    QSKIP("no MariaDB test server (run the tests through the test command)")
