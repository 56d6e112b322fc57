/*
 * Checks how ConnectionWorker runs jobs away from the calling thread, and how a stop, a cancel, a
 * newer request or the worker's destruction ends them. A test starts a job, turns the event loop
 * with QTRY_VERIFY or qWait so that deliveries and the finish callback can arrive, then looks at
 * what was recorded. Plain locals change inside deliver() callbacks, while what a job writes
 * directly from its own thread is atomic. The tests with a stalled or sleeping statement need
 * MariaDB; the others use an SQLite file or no database at all.
 */
#include "db/ConnectionWorker.h"
#include "db/DbError.h"
#include "db/LaneConnection.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// `end` starts out as Done, so a test has to check `ended` first; otherwise a request that never
// finished would pass for a success.
struct Outcome {
    bool ended = false;
    RequestEnd end = RequestEnd::Done;
    QString error;
};

// The callback keeps a reference, so `outcome` has to outlive every call the worker may still make
// to it.
ConnectionWorker::Finish recordInto(Outcome& outcome) {
    return [&outcome](RequestEnd end, const std::exception_ptr& error) {
        outcome.ended = true;
        outcome.end = end;
        // Rethrowing a null exception_ptr is undefined, so a request without a failure leaves here
        // with `error` still empty.
        if (!error)
            return;
        try {
            // Rethrowing is how the carried exception gets its type back. DbError is tried first
            // so that its text() is used; an exception that matches neither handler would leave
            // the callback.
            std::rethrow_exception(error);
        } catch (const DbError& e) {
            outcome.error = e.text();
        } catch (const std::exception& e) {
            outcome.error = QString::fromUtf8(e.what());
        }
    };
}

// A job that delivers `tag` with a running number until it is told to stop.
ConnectionWorker::Job deliverUntilStopped(QStringList& seen, const QString& tag) {
    // The job never uses its connection, so the tests built on it need no connection setup.
    return [&seen, tag](auto&, RequestContext& context) {
        // The bound ends the job even if no stop ever comes: 100000 rounds of at least 2 ms are at
        // least 200 seconds.
        for (int i = 0; !context.stopRequested() && i < 100000; ++i) {
            // `tag` and `i` are copied because the loop has moved on by the time the callback
            // runs; `seen` is a reference and must outlive it.
            context.deliver([&seen, tag, i] { seen << tag + QString::number(i); });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
}

// Gives the first column of the first row as a number; a value that does not convert reads as 0. A
// failing statement throws through to the caller, which is how a job that calls this fails.
long long scalar(LaneConnection& connection, const QString& sql) {
    Statement statement(connection);
    statement.execute(sql);
    return statement.readAll().second.value(0, 0).toLongLong();
}

// Whether the server thread `threadId` still runs the statement SELECT SLEEP(30).
bool sleepsOnTheServer(LaneConnection& monitor, long long threadId) {
    // This query's own text contains SLEEP(30) and would match the LIKE, so the ID keeps it from
    // counting itself. A thread that is gone or runs nothing gives 0.
    return scalar(monitor, u"SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                           "WHERE ID = %1 AND INFO LIKE '%SLEEP(30)%'"_s.arg(threadId)) > 0;
}

// Ends what the server thread `threadId` runs, if it still runs anything.
void endStatement(LaneConnection& monitor, long long threadId) {
    try {
        // KILL QUERY ends the running statement but leaves the server thread its connection.
        Statement(monitor).execute(u"KILL QUERY %1"_s.arg(threadId));
    } catch (const DbError&) {
        // The thread has ended already.
    }
}

// Starts a request that runs SELECT SLEEP(30) on the test server and waits until the server
// runs it; the server thread of the request's connection, or 0.
long long startSleeping(ConnectionWorker& worker, LaneConnection& monitor, Outcome& outcome) {
    // Shared with the job, which can still be running after this function has given up and
    // returned.
    auto threadId = std::make_shared<std::atomic<long long>>(0);
    worker.start(
        [threadId](auto& connection, RequestContext&) {
            *threadId = scalar(connection, u"SELECT CONNECTION_ID()"_s);
            // The ID had to be fetched first: this connection answers nothing else while the sleep
            // runs.
            scalar(connection, u"SELECT SLEEP(30)"_s);
        },
        recordInto(outcome));
    // Shorter than the 30 seconds of the sleep.
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // The ID alone is not enough, since it is stored before the sleep is sent. Only the
        // process list shows that the server has begun it.
        if (*threadId > 0 && sleepsOnTheServer(monitor, *threadId))
            return *threadId;
        // Waits by turning the event loop, so a finish callback can still arrive meanwhile.
        QTest::qWait(50);
    }
    return 0;
}

} // namespace

// Qt Test runs each private slot as a test of its own. A failed QVERIFY or QCOMPARE returns from
// the slot at once, so cleanup that must happen belongs in destructors or scope guards.
class TestWorker : public QObject {
    Q_OBJECT
private slots:
    void jobsRunBesideTheWindowInOrder();
    void failuresComeBackWithTheirText();
    void stopDropsWhatComesAfterIt();
    void aNewRequestStopsTheEarlierOne();
    void cancelLeavesAStalledServerBehind();
    void cancelEndsTheStatementOnTheServer();
    void aRequestAfterAStopRunsBesideTheStatementLeft();
    void destroyingNeverWaitsForAHungCall();
    void aConnectionsJobsRunOnItsWorkerAndAnswerLater();
};

void TestWorker::jobsRunBesideTheWindowInOrder() {
    const QString dsn =
        TestSupport::registerSqliteDsn(u"worker"_s, TestSupport::newSqliteFile(u"worker"_s));
    ConnectionWorker worker;
    worker.setConnectionSetup(dsn, nullptr);
    QThread* const window = QThread::currentThread();
    // Written on the job's thread and read on this one, hence atomic.
    std::atomic<bool> ranElsewhere = false;
    QList<long long> values;
    Outcome first;
    Outcome second;
    worker.start(
        [&](auto& connection, RequestContext& context) {
            ranElsewhere = QThread::currentThread() != window;
            Statement(connection).execute(u"CREATE TABLE t (n INTEGER)"_s);
            Statement(connection).execute(u"INSERT INTO t VALUES (1), (2), (3)"_s);
            for (long long n = 1; n <= 3; ++n)
                context.deliver([&values, n] { values << n; });
        },
        recordInto(first));
    // No turn of the event loop has passed since start(), so the request still counts as running,
    // however quick the job is.
    QVERIFY(worker.isBusy());
    QTRY_VERIFY(first.ended);
    QCOMPARE(first.end, RequestEnd::Done);
    QVERIFY(ranElsewhere);
    // Nothing waits between the finish and this check, so it also requires that all deliveries
    // come before the finish, in the order they were made.
    QCOMPARE(values, (QList<long long>{1, 2, 3}));
    QVERIFY(!worker.isBusy());

    // The same connection serves the next request.
    long long count = 0;
    worker.start(
        [&](auto& connection, RequestContext& context) {
            const long long n = scalar(connection, u"SELECT COUNT(*) FROM t"_s);
            context.deliver([&count, n] { count = n; });
        },
        recordInto(second));
    QTRY_VERIFY(second.ended);
    QCOMPARE(second.end, RequestEnd::Done);
    // The three rows inserted by the first request.
    QCOMPARE(count, 3);
}

// The exception that scalar() throws leaves the job, ends the request as Failed and reaches
// recordInto() as an exception_ptr. The check looks for the table's name only, not for the
// driver's whole wording.
void TestWorker::failuresComeBackWithTheirText() {
    ConnectionWorker worker;
    worker.setConnectionSetup(
        TestSupport::registerSqliteDsn(u"failing"_s, TestSupport::newSqliteFile(u"failing"_s)),
        nullptr);
    Outcome outcome;
    worker.start([](auto& connection,
                    RequestContext&) { scalar(connection, u"SELECT * FROM no_such_table"_s); },
                 recordInto(outcome));
    QTRY_VERIFY(outcome.ended);
    QCOMPARE(outcome.end, RequestEnd::Failed);
    QVERIFY2(outcome.error.contains(u"no_such_table"_s), qPrintable(outcome.error));
}

void TestWorker::stopDropsWhatComesAfterIt() {
    ConnectionWorker worker;
    QStringList seen;
    Outcome outcome;
    worker.start(deliverUntilStopped(seen, u"a"_s), recordInto(outcome));
    QTRY_VERIFY(seen.size() >= 3);
    worker.stop();
    // Checked without turning the event loop: stop() has to call the finish callback before it
    // returns.
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.end, RequestEnd::Stopped);
    QVERIFY(!worker.isBusy());
    // Deliveries may already be on their way when the stop comes. The count taken here must hold
    // through the waits below, which would let such latecomers run.
    const qsizetype kept = seen.size();
    // isBusy() is false straight after the stop, but the job first has to notice stopRequested(),
    // so isIdle() is given time.
    QTRY_VERIFY(worker.isIdle());
    QTest::qWait(50);
    QCOMPARE(seen.size(), kept);
}

void TestWorker::aNewRequestStopsTheEarlierOne() {
    ConnectionWorker worker;
    QStringList seen;
    Outcome first;
    Outcome second;
    worker.start(deliverUntilStopped(seen, u"a"_s), recordInto(first));
    QTRY_VERIFY(seen.size() >= 3);
    worker.start(deliverUntilStopped(seen, u"b"_s), recordInto(second));
    // Starting on a busy worker ends the earlier request as Stopped before start() returns.
    QVERIFY(first.ended);
    QCOMPARE(first.end, RequestEnd::Stopped);
    // The event loop has not turned since the second start, so everything up to here came from the
    // first job and everything after it must carry a "b".
    const qsizetype before = seen.size();
    QTRY_VERIFY(seen.size() >= before + 3);
    worker.stop();
    QTest::qWait(50);
    for (qsizetype i = before; i < seen.size(); ++i)
        QVERIFY2(seen[i].startsWith(u'b'), qPrintable(seen.join(u' ')));
}

void TestWorker::cancelLeavesAStalledServerBehind() {
    QUORLIN_REQUIRE_MARIADB(server);
    ConnectionWorker worker;
    worker.setConnectionSetup(TestSupport::mariaDbConnectionString(), nullptr);
    Outcome connected;
    // Connects beforehand, so that the pause below catches a statement and not the opening of the
    // connection.
    worker.start([](auto& connection, RequestContext&) { connection.Open(); },
                 recordInto(connected));
    QTRY_VERIFY(connected.ended);
    QCOMPARE(connected.end, RequestEnd::Done);

    Outcome stalled;
    Outcome after;
    QString note;
    connect(&worker, &ConnectionWorker::cancelled, this, [&note](const QString& n) { note = n; });
    {
        // The server stands still for the length of this block; the check after it relies on the
        // hung call being able to return then.
        const TestSupport::ServerPause pause;
        QVERIFY(pause.active());
        worker.start([](auto& connection, RequestContext&) { scalar(connection, u"SELECT 1"_s); },
                     recordInto(stalled));
        QTest::qWait(300);
        // Shows that the call really hangs; on a responsive server SELECT 1 would normally have
        // ended within the 300 ms.
        QVERIFY(!stalled.ended);
        QElapsedTimer clock;
        clock.start();
        worker.cancel();
        // cancel() may not wait for the hung call. It has to report the end and emit cancelled()
        // before it returns, as the next checks run without an event loop turn.
        QVERIFY(clock.elapsed() < 100);
        QVERIFY(stalled.ended);
        QCOMPARE(stalled.end, RequestEnd::Cancelled);
        QVERIFY(!note.isEmpty());

        // The next request is not queued behind the call that hangs.
        bool ran = false;
        worker.start(
            [](auto&, RequestContext& context) { context.deliver([] {}); },
            [&](RequestEnd end, const std::exception_ptr&) { ran = end == RequestEnd::Done; });
        QTRY_VERIFY_WITH_TIMEOUT(ran, 1000);
        // The abandoned call still counts here, although a newer request has already been
        // answered.
        QVERIFY(!worker.isIdle());
    }
    QTRY_VERIFY_WITH_TIMEOUT(worker.isIdle(), 10000);
}

void TestWorker::cancelEndsTheStatementOnTheServer() {
    QUORLIN_REQUIRE_MARIADB(server);
    ConnectionWorker worker;
    worker.setConnectionSetup(TestSupport::mariaDbConnectionString(), nullptr);
    // A second connection is needed to watch and kill, as the worker's own is taken up by the
    // sleep.
    LaneConnection monitor;
    monitor.setConnectionString(TestSupport::mariaDbConnectionString());
    Outcome sleeping;
    const long long threadId = startSleeping(worker, monitor, sleeping);
    QVERIFY2(threadId > 0, "the statement never reached the server");

    // The finish comes at once, but the server ends the statement some time later, so the process
    // list is polled below.
    worker.cancel();
    QVERIFY(sleeping.ended);
    QCOMPARE(sleeping.end, RequestEnd::Cancelled);
    // Well before the statement would end by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!sleepsOnTheServer(monitor, threadId), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(worker.isIdle(), 15000);
}

// A stop leaves the statement to end by itself, and what the window asks next does not wait for
// it.
void TestWorker::aRequestAfterAStopRunsBesideTheStatementLeft() {
    QUORLIN_REQUIRE_MARIADB(server);
    ConnectionWorker worker;
    worker.setConnectionSetup(TestSupport::mariaDbConnectionString(), nullptr);
    LaneConnection monitor;
    monitor.setConnectionString(TestSupport::mariaDbConnectionString());
    Outcome sleeping;
    const long long threadId = startSleeping(worker, monitor, sleeping);
    QVERIFY2(threadId > 0, "the statement never reached the server");
    // The statement left behind would hold its thread for half a minute.
    const auto release = qScopeGuard([&monitor, threadId] { endStatement(monitor, threadId); });

    // Unlike cancel(), this must leave the sleep running, which is checked once the next request
    // has been answered.
    worker.stop();
    QVERIFY(sleeping.ended);
    QCOMPARE(sleeping.end, RequestEnd::Stopped);
    long long answeredBy = 0;
    Outcome next;
    worker.start(
        [&answeredBy](auto& connection, RequestContext& context) {
            const long long id = scalar(connection, u"SELECT CONNECTION_ID()"_s);
            context.deliver([&answeredBy, id] { answeredBy = id; });
        },
        recordInto(next));
    QTRY_VERIFY_WITH_TIMEOUT(next.ended, 10000);
    QCOMPARE(next.end, RequestEnd::Done);
    QVERIFY(answeredBy > 0);
    // A different server thread shows that the second request had a connection of its own.
    QVERIFY(answeredBy != threadId);
    // The sleep is still running after the answer, so the answer cannot have waited for it.
    QVERIFY(sleepsOnTheServer(monitor, threadId));
    // Spares the idle check the rest of the sleep. The scope guard covers the case where a check
    // fails and returns earlier; being declared after `monitor`, it runs while that still exists.
    endStatement(monitor, threadId);
    QTRY_VERIFY_WITH_TIMEOUT(worker.isIdle(), 15000);
}

void TestWorker::destroyingNeverWaitsForAHungCall() {
    QUORLIN_REQUIRE_MARIADB(server);
    // Held by pointer so that the destruction can be timed on its own, while the server is still
    // paused.
    auto worker = std::make_unique<ConnectionWorker>();
    worker->setConnectionSetup(TestSupport::mariaDbConnectionString(), nullptr);
    Outcome connected;
    worker->start([](auto& connection, RequestContext&) { connection.Open(); },
                  recordInto(connected));
    QTRY_VERIFY(connected.ended);
    bool finishRan = false;
    {
        const TestSupport::ServerPause pause;
        QVERIFY(pause.active());
        worker->start([](auto& connection, RequestContext&) { scalar(connection, u"SELECT 1"_s); },
                      [&finishRan](RequestEnd, const std::exception_ptr&) { finishRan = true; });
        QTest::qWait(200);
        QElapsedTimer clock;
        clock.start();
        worker.reset();
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    }
    // The finish callback refers to a local of the caller, so a destroyed worker has to drop it
    // rather than call it.
    QVERIFY(!finishRan);
    // The thread left behind answers now and closes its connection before the process ends.
    QTest::qWait(300);
}

// The window's connection has no way to run work at once: every job goes to its worker, the
// Finish comes on a later turn of the event loop, and what the window knows of the driver is a
// copy that the request's end brought.
void TestWorker::aConnectionsJobsRunOnItsWorkerAndAnswerLater() {
    TADOConnection connection;
    connection.setConnectionString(
        TestSupport::registerSqliteDsn(u"window"_s, TestSupport::newSqliteFile(u"window"_s)));
    QVERIFY(!connection.Connected());
    QThread* const window = QThread::currentThread();
    std::atomic<bool> ranElsewhere = false;
    QString dbmsSeenByTheJob;
    Outcome outcome;
    connection.run(
        [&](auto& lane, RequestContext& context) {
            ranElsewhere = QThread::currentThread() != window;
            lane.Open();
            // Copied on the lane's own thread and handed over by value, so the window never reads
            // the lane's traits directly.
            const QString dbms = lane.traits().dbmsName;
            context.deliver([&dbmsSeenByTheJob, dbms] { dbmsSeenByTheJob = dbms; });
        },
        recordInto(outcome));
    // Even a job that is done already may not answer from within run(); the finish needs a turn of
    // the event loop.
    QVERIFY(!outcome.ended);
    QTRY_VERIFY(outcome.ended);
    QCOMPARE(outcome.end, RequestEnd::Done);
    QVERIFY(ranElsewhere);
    QCOMPARE(dbmsSeenByTheJob, u"SQLite"_s);
    // Nobody called Open() on the window's connection: the job opened the lane, and the finished
    // request brought that state here.
    QVERIFY(connection.Connected());
    QCOMPARE(connection.traits().dbmsName, dbmsSeenByTheJob);

    connection.Close();
    QVERIFY(!connection.Connected());
    // Close() also clears the window's copy of the traits, without waiting for another request.
    QCOMPARE(connection.traits().dbmsName, QString());
}

// Supplies a QCoreApplication, and with it the event loop the tests wait on, without needing a
// display.
QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
