#pragma once

#include "db/ConnectionTimeouts.h"
#include "db/ConnectionWorker.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <source_location>
#include <vector>

class LaneConnection;
class TADOConnection;
class TADOTable;

// What the tests share: where the fixtures are, the MariaDB server that the test command
// started, and SQLite databases behind ODBC data source names of this process's own.
//
// The test command (scripts/run-tests.sh) hands the server over in the environment:
// QUORLIN_TEST_MYSQL_HOST (127.0.0.1), QUORLIN_TEST_MYSQL_PORT, QUORLIN_TEST_MYSQL_SOCKET,
// QUORLIN_TEST_MYSQL_SECRET_USER, QUORLIN_TEST_MYSQL_SECRET_PASSWORD and MYSQL_UNIX_PORT. It also
// points ODBCINI at an empty file and XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR at
// directories of the run's own, so no test sees the user's data sources, settings or files.
namespace TestSupport {

// Full path of ../shared/fixtures/<name>, or empty when the file is not there.
QString fixture(const QString& name);
// Says which fixture is missing and the directory it was looked for in.
QString fixtureNotFound(const QString& name);

// The test command provides everything the tests need (it says so with QUORLIN_TEST_COMMAND=1):
// there a missing fixture or server fails the test that needs it (QUORLIN_MISSING), where a
// test run by hand skips it.
bool missingFails();

// MariaDB's ODBC driver always connects over TCP when it has a server name (even "localhost",
// even with MYSQL_UNIX_PORT set, and it reads no option file unless told to), so the MySQL
// dialog's defaults "localhost", 3306 reach this server only when it listens on 127.0.0.1:3306.
// The test command gives it that port: inside a private network namespace where it can, else
// when 3306 is free on the host. Otherwise the port is another one and reachableByDefaults is
// false.
struct MariaDb {
    QString host; // "127.0.0.1"
    int port = 0;
    QString socket;     // also exported as MYSQL_UNIX_PORT, for the mariadb command line client
    QString database;   // "test"
    QString user;       // "test", empty password, every privilege: tests may create databases
    QString secretUser; // a user that needs a password, with rights on test.* only
    QString secretPassword;
    bool reachableByDefaults = false; // "server=localhost;port=3306" reaches this server
};
// The server started by the test command, or nothing when the tests run without one.
std::optional<MariaDb> mariaDb();
// The program's MySQL connection string for `database` (default "test") as user test.
QString mariaDbConnectionString(const QString& database = QString());

// Stops the test server's process (SIGSTOP) while it lives, so that it accepts connections and
// requests but answers none, and lets it go on (SIGCONT) when it ends, whatever happened. The
// process is the one the test command started (its pid file lies beside its socket).
class ServerPause {
public:
    ServerPause();
    ~ServerPause();
    ServerPause(const ServerPause&) = delete;
    ServerPause& operator=(const ServerPause&) = delete;
    // True once every thread of the server is stopped; false when there is no test server, its
    // pid is unknown or it did not stop.
    bool active() const { return stopped_; }

private:
    long long pid_ = 0;
    bool stopped_ = false;
};

// Timeouts of two seconds (login, reading, queries) on `connection` while it lives, so that a
// call that a stopped server never answers fails within seconds; the former ones after it.
// Connections opened while it lives get them.
class ShortTimeouts {
public:
    explicit ShortTimeouts(TADOConnection& connection);
    ~ShortTimeouts();
    ShortTimeouts(const ShortTimeouts&) = delete;
    ShortTimeouts& operator=(const ShortTimeouts&) = delete;

private:
    TADOConnection& connection_;
    ConnectionTimeouts before_;
};

// How long one request of a test may take on a busy machine before it counts as hung.
constexpr int requestLimitMs = 120000;

// Starts a request with `start`, handing it the Finish to end with, and waits on the event loop
// for that end; throws the request's error, or DbError where it did not end as done. A request
// that does not end within requestLimitMs is stopped with `stop`.
void awaitRequest(const std::function<void(ConnectionWorker::Finish)>& start,
                  const std::function<void()>& stop);

// A new empty SQLite database file in a directory of this process's own.
QString newSqliteFile(const QString& tag);
// Registers `dsn` over `file` in this process's own odbc.ini (through ODBCINI) and returns the
// program's ODBC connection string for it ("dsn=<dsn>").
QString registerSqliteDsn(const QString& dsn, const QString& file);

// One statement of a test's setup, with the values of its parameters if it has any: they reach
// the database as they are, where statement text may not (the SQLite driver garbles characters
// outside the BMP in it).
struct SetupStatement {
    SetupStatement(QString text, std::vector<QVariant> values = {})
        : sql(std::move(text)), parameters(std::move(values)) {}
    QString sql;
    std::vector<QVariant> parameters;
};

// Runs one statement that yields no rows. On error it fails the current test with the driver's
// text, reported at the caller's line, and answers false; the caller should return then (see
// QUORLIN_EXEC), since a test function must not throw.
bool exec(TADOConnection& connection, const SetupStatement& statement,
          std::source_location where = std::source_location::current());

// Makes the table `name` anew on the open `connection`: drops it if it is there, runs `setup`
// (what creates and fills it) and, given `opened` (a table of that connection), opens it there.
// As exec, the first failure fails the current test at the caller's line and answers false (see
// QUORLIN_MAKE_TABLE).
bool makeTable(TADOConnection& connection, const QString& name,
               const std::vector<SetupStatement>& setup, TADOTable* opened = nullptr,
               std::source_location where = std::source_location::current());

// The same on a connection that the test's own thread uses as a worker's lane would: a test
// that checks what the server holds apart from the program.
bool exec(LaneConnection& connection, const SetupStatement& statement,
          std::source_location where = std::source_location::current());
bool makeTable(LaneConnection& connection, const QString& name,
               const std::vector<SetupStatement>& setup,
               std::source_location where = std::source_location::current());

} // namespace TestSupport

// Fails the current test in the test command, skips it elsewhere (see missingFails), saying
// `reason` (a QString): what it needs that is missing.
#define QUORLIN_MISSING(reason)                                                                    \
    do {                                                                                           \
        const QByteArray missing_ = QString(reason).toUtf8();                                      \
        if (TestSupport::missingFails())                                                           \
            QFAIL(missing_.constData());                                                           \
        QSKIP(missing_.constData());                                                               \
    } while (false)

// Leave the current test through QUORLIN_MISSING when a fixture or the MariaDB server is missing.
#define QUORLIN_REQUIRE_FIXTURE(var, name)                                                         \
    const QString var = TestSupport::fixture(QStringLiteral(name));                                \
    if (var.isEmpty())                                                                             \
    QUORLIN_MISSING(TestSupport::fixtureNotFound(QStringLiteral(name)))
#define QUORLIN_REQUIRE_MARIADB(var)                                                               \
    const auto var = TestSupport::mariaDb();                                                       \
    if (!var)                                                                                      \
    QUORLIN_MISSING(                                                                               \
        QStringLiteral("no MariaDB test server (run the tests through the test command)"))
// As QUORLIN_REQUIRE_MARIADB, and skips too when the dialog's defaults cannot reach the server.
#define QUORLIN_REQUIRE_MARIADB_AT_DEFAULTS(var)                                                   \
    QUORLIN_REQUIRE_MARIADB(var);                                                                  \
    if (!var->reachableByDefaults)                                                                 \
    QSKIP("the MariaDB test server is not on localhost:3306 here")

// Runs a statement through TestSupport::exec and leaves the test function when it fails.
#define QUORLIN_EXEC(connection, sql)                                                              \
    do {                                                                                           \
        if (!TestSupport::exec((connection), (sql)))                                               \
            return;                                                                                \
    } while (false)
// Makes a table through TestSupport::makeTable and leaves the test function when that fails.
#define QUORLIN_MAKE_TABLE(...)                                                                    \
    do {                                                                                           \
        if (!TestSupport::makeTable(__VA_ARGS__))                                                  \
            return;                                                                                \
    } while (false)
