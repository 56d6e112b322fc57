/*
 * Gives tests their databases and lets them run the program's asynchronous requests as if they
 * were blocking calls. The helpers for a TADOConnection hand their work over through
 * awaitRequest(), which brings a failure back as an exception; checked() turns that into a failure
 * of the current test. The helpers for a LaneConnection run their statements directly on the
 * calling thread. Facts about the server are read from the environment at each call, while SQLite
 * files and odbc.ini live in one temporary directory of the process.
 */
#include "tests/support/TestSupport.h"

#include "db/ConnectionStringTranslator.h"
#include "db/DbError.h"
#include "db/LaneConnection.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <exception>
#include <functional>
#include <map>
#include <sys/types.h>

namespace TestSupport {

namespace {

QString environment(const char* name) {
    return qEnvironmentVariable(name);
}

// One directory per test process, removed when the process ends, so that tests running one
// after another never see each other's databases or data sources.
QTemporaryDir& processDirectory() {
    static QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/quorlin-tst-XXXXXX"));
    if (!directory.isValid())
        qFatal("cannot create a temporary directory: %s", qPrintable(directory.errorString()));
    return directory;
}

// The flush belongs to the check: QFile buffers what is written, so an error such as a full disk
// may show only there.
void writeFileOrDie(const QString& path, const QByteArray& contents) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(contents) != contents.size() || !file.flush())
        qFatal("cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
}

// Runs `step`; when it throws, fails the current test at `where` with `what` and the error's text.
template <typename Step> bool checked(const QString& what, Step step, std::source_location where) {
    QString failure;
    try {
        step();
        return true;
    } catch (const DbError& e) {
        failure = e.text();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    const QByteArray message = (what + QStringLiteral("\n    ") + failure).toUtf8();
    // qFail() records the failure but does not leave the test function, which is why the callers
    // pass the false on.
    QTest::qFail(message.constData(), where.file_name(), static_cast<int>(where.line()));
    return false;
}

// The job is moved out when the request starts, so awaitRequest() has to call its `start` exactly
// once, as it does.
void runThrough(TADOConnection& connection, ConnectionWorker::Job job) {
    awaitRequest(
        [&](ConnectionWorker::Finish finish) { connection.run(std::move(job), std::move(finish)); },
        [&] { connection.stopWork(); });
}

std::vector<Parameter> unbound(const std::vector<QVariant>& values) {
    std::vector<Parameter> parameters;
    for (const QVariant& value : values)
        parameters.push_back({value, nullptr});
    return parameters;
}

// The path is cleaned as text: a source directory of /a/b gives /a/shared/fixtures.
QString fixtureDirectory() {
    return QDir::cleanPath(QStringLiteral(QUORLIN_SOURCE_DIR "/../shared/fixtures"));
}

} // namespace

void awaitRequest(const std::function<void(ConnectionWorker::Finish)>& start,
                  const std::function<void()>& stop) {
    bool ended = false;
    RequestEnd how = RequestEnd::Done;
    std::exception_ptr failure;
    // The callback only notes the outcome in this frame's variables. An exception is kept as a
    // pointer and thrown again below, from the caller's own stack.
    start([&](RequestEnd end, const std::exception_ptr& error) {
        ended = true;
        how = end;
        failure = error;
    });
    // Runs the event loop while it waits, so other events of the test are handled in the meantime.
    if (!QTest::qWaitFor([&] { return ended; }, requestLimitMs)) {
        // The Finish refers to this frame: it runs now, as Stopped.
        stop();
        throw DbError(
            QStringLiteral("the request did not end within %1 s").arg(requestLimitMs / 1000));
    }
    // The error goes first because it says more than the kind of end does. An end other than Done
    // that carries no error still throws, so a plain return means the request was done.
    if (failure)
        std::rethrow_exception(failure);
    if (how != RequestEnd::Done)
        throw DbError(QStringLiteral("the request was stopped or cancelled before its end"));
}

QString fixture(const QString& name) {
    // canonicalFilePath() gives an empty string for a file that does not exist, which is what
    // QUORLIN_REQUIRE_FIXTURE tests for. It also resolves symbolic links.
    return QFileInfo(QDir(fixtureDirectory()).filePath(name)).canonicalFilePath();
}

QString fixtureNotFound(const QString& name) {
    return QStringLiteral("fixture %1 not found in %2").arg(name, fixtureDirectory());
}

bool missingFails() {
    return environment("QUORLIN_TEST_COMMAND") == QLatin1String("1");
}

std::optional<MariaDb> mariaDb() {
    bool ok = false;
    const int port = environment("QUORLIN_TEST_MYSQL_PORT").toInt(&ok);
    // An unset variable does not convert to a number, so it means "no server" just as "abc" or "0"
    // does.
    if (!ok || port <= 0)
        return std::nullopt;

    MariaDb server;
    server.host = environment("QUORLIN_TEST_MYSQL_HOST");
    if (server.host.isEmpty())
        server.host = QStringLiteral("127.0.0.1");
    server.port = port;
    server.socket = environment("QUORLIN_TEST_MYSQL_SOCKET");
    server.database = QStringLiteral("test");
    server.user = QStringLiteral("test");
    server.secretUser = environment("QUORLIN_TEST_MYSQL_SECRET_USER");
    server.secretPassword = environment("QUORLIN_TEST_MYSQL_SECRET_PASSWORD");
    server.reachableByDefaults = port == 3306 && (server.host == QLatin1String("127.0.0.1") ||
                                                  server.host == QLatin1String("localhost"));
    return server;
}

QString mariaDbConnectionString(const QString& database) {
    const auto server = mariaDb();
    if (!server)
        return {};
    const QString name = database.isEmpty() ? server->database : database;
    // The texts that vary pass through connectionStringValue(), while the port is a plain number.
    // The password is left empty, as user test has none.
    return QStringLiteral("server=") + connectionStringValue(server->host) +
           QStringLiteral(";port=") + QString::number(server->port) + QStringLiteral(";database=") +
           connectionStringValue(name) + QStringLiteral(";uid=") +
           connectionStringValue(server->user) +
           QStringLiteral(";pwd=;option=16386;driver={mysql}");
}

ServerPause::ServerPause() {
    const auto server = mariaDb();
    if (!server || server->socket.isEmpty())
        return;
    // A socket /run/x/db.sock leads to /run/x/mariadb.pid.
    QFile pidFile(QFileInfo(server->socket).dir().filePath(QStringLiteral("mariadb.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    bool ok = false;
    const long long pid = pidFile.readAll().trimmed().toLongLong(&ok);
    // The check on the pid comes before the signal, because kill() takes 0 or a negative number as
    // a group of processes.
    if (!ok || pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGSTOP) != 0)
        return;
    // Noted as soon as the signal is sent, before the wait: the destructor must let the server go
    // on even when the wait below runs out and active() stays false.
    pid_ = pid;
    // Each thread stops when the kernel next runs it, which on a busy machine can be a while:
    // only a server all of whose threads the kernel shows as stopped answers nothing for sure.
    QElapsedTimer clock;
    clock.start();
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    while (clock.elapsed() < 60000) {
        const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // An empty list, as for a process that is gone, must not count as stopped.
        bool allStopped = !threads.isEmpty();
        for (const QString& thread : threads) {
            QFile stat(tasks.filePath(thread + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly))
                continue; // a thread that has ended answers nothing either
            const QByteArray line = stat.readAll();
            // The state letter follows the thread's name, which stands in parentheses and may hold
            // spaces and parentheses itself, so the last one is searched for. In "47 (a) b) T 1"
            // it is the one after b; two characters on stands the T.
            const qsizetype end = line.lastIndexOf(')');
            allStopped = allStopped && end >= 0 && line.mid(end + 2, 1) == "T";
        }
        if (allStopped) {
            stopped_ = true;
            return;
        }
        QThread::msleep(1);
    }
}

ServerPause::~ServerPause() {
    // pid_ is still 0 when no signal was sent, and then there is nothing to continue.
    if (pid_ > 0)
        ::kill(static_cast<pid_t>(pid_), SIGCONT);
}

// The counter runs across all tags, so no name comes twice in a process: "a", "a", "b" give
// a-1.db, a-2.db, b-3.db. SQLite takes a file of zero length as an empty database.
QString newSqliteFile(const QString& tag) {
    static int counter = 0;
    const QString path =
        processDirectory().filePath(QStringLiteral("%1-%2.db").arg(tag).arg(++counter));
    writeFileOrDie(path, QByteArray());
    return path;
}

QString registerSqliteDsn(const QString& dsn, const QString& file) {
    // Kept in memory and written whole, so that registering a name again replaces its file.
    static std::map<QString, QString> sources;
    sources[dsn] = file;

    QByteArray ini;
    // Each source becomes a section of its own, such as [one] with its Driver and Database lines.
    for (const auto& [name, database] : sources)
        ini += '[' + name.toUtf8() + "]\nDriver=SQLite3\nDatabase=" + database.toUtf8() + "\n\n";
    const QString path = processDirectory().filePath(QStringLiteral("odbc.ini"));
    writeFileOrDie(path, ini);
    // The driver manager finds its data sources through this variable, so it is set before the
    // connection string is handed out.
    qputenv("ODBCINI", QFile::encodeName(path));
    return QStringLiteral("dsn=") + dsn;
}

ShortTimeouts::ShortTimeouts(TADOConnection& connection)
    : connection_(connection), before_(connection.timeouts()) {
    // The former timeouts were already copied in the initializer list, before these replace them.
    ConnectionTimeouts shortOnes;
    shortOnes.login = 2;
    shortOnes.io = 2;
    shortOnes.query = 2;
    connection_.setTimeouts(shortOnes);
}

ShortTimeouts::~ShortTimeouts() {
    connection_.setTimeouts(before_);
}

bool exec(TADOConnection& connection, const SetupStatement& statement, std::source_location where) {
    return checked(
        QStringLiteral("statement failed: ") + statement.sql,
        [&] {
            // The statement is copied into the job, so that the job does not depend on this frame,
            // which a request that hangs could outlast.
            runThrough(connection, [statement](LaneConnection& lane, RequestContext&) {
                Statement(lane).execute(statement.sql, unbound(statement.parameters));
            });
        },
        where);
}

bool makeTable(TADOConnection& connection, const QString& name,
               const std::vector<SetupStatement>& setup, TADOTable* opened,
               std::source_location where) {
    // Quoted as the connection's own driver quotes, which only its lane knows before it opens.
    if (!checked(
            QStringLiteral("could not drop table ") + name,
            [&] {
                runThrough(connection, [name](LaneConnection& lane, RequestContext&) {
                    // The result is dropped: the call is made for its effect on the lane, ahead of
                    // asking for the dialect.
                    lane.handle();
                    Statement(lane).execute(QStringLiteral("DROP TABLE IF EXISTS ") +
                                            lane.dialect().quoteIdentifier(name));
                });
            },
            where))
        return false;
    // Runs in the given order and stops at the first failure, since later statements usually build
    // on earlier ones. What was made so far stays until the next makeTable() of that name drops
    // it.
    for (const SetupStatement& statement : setup) {
        if (!exec(connection, statement, where))
            return false;
    }
    // Without a table to open, the setup alone decides the answer.
    return !opened ||
           checked(
               QStringLiteral("table did not open: ") + name,
               [&] {
                   // The name has to be set before Open(), which is asynchronous and so goes
                   // through awaitRequest() like the statements above.
                   opened->setTableName(name);
                   awaitRequest(
                       [&](ConnectionWorker::Finish finish) { opened->Open(std::move(finish)); },
                       [&] { connection.stopWork(); });
               },
               where);
}

// Blocks the calling thread and runs no event loop, so requestLimitMs does not bound it.
bool exec(LaneConnection& connection, const SetupStatement& statement, std::source_location where) {
    return checked(
        QStringLiteral("statement failed: ") + statement.sql,
        [&] { Statement(connection).execute(statement.sql, unbound(statement.parameters)); },
        where);
}

// Keeps the same steps as the overload above, without the worker and without opening a table.
bool makeTable(LaneConnection& connection, const QString& name,
               const std::vector<SetupStatement>& setup, std::source_location where) {
    if (!checked(
            QStringLiteral("could not drop table ") + name,
            [&] {
                connection.handle();
                Statement(connection)
                    .execute(QStringLiteral("DROP TABLE IF EXISTS ") +
                             connection.dialect().quoteIdentifier(name));
            },
            where))
        return false;
    for (const SetupStatement& statement : setup) {
        if (!exec(connection, statement, where))
            return false;
    }
    return true;
}

} // namespace TestSupport
