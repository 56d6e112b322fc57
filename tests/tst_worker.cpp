#include "db/ConnectionWorker.h"
#include "db/DbError.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

struct Outcome {
    bool ended = false;
    RequestEnd end = RequestEnd::Done;
    QString error;
};

ConnectionWorker::Finish recordInto(Outcome& outcome) {
    return [&outcome](RequestEnd end, const std::exception_ptr& error) {
        outcome.ended = true;
        outcome.end = end;
        if (!error)
            return;
        try {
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
    return [&seen, tag](TADOConnection&, RequestContext& context) {
        for (int i = 0; !context.stopRequested() && i < 100000; ++i) {
            context.deliver([&seen, tag, i] { seen << tag + QString::number(i); });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
}

long long scalar(TADOConnection& connection, const QString& sql) {
    TADOQuery query(connection);
    query.setSQL(sql);
    query.Open();
    return query.value(0, 0).toLongLong();
}

} // namespace

class TestWorker : public QObject {
    Q_OBJECT
private slots:
    void jobsRunBesideTheWindowInOrder();
    void failuresComeBackWithTheirText();
    void stopDropsWhatComesAfterIt();
    void aNewRequestStopsTheEarlierOne();
    void cancelLeavesAStalledServerBehind();
    void destroyingNeverWaitsForAHungCall();
};

void TestWorker::jobsRunBesideTheWindowInOrder() {
    const QString dsn =
        TestSupport::registerSqliteDsn(u"worker"_s, TestSupport::newSqliteFile(u"worker"_s));
    ConnectionWorker worker;
    worker.setConnectionSetup(dsn, nullptr);
    QThread* const window = QThread::currentThread();
    std::atomic<bool> ranElsewhere = false;
    QList<long long> values;
    Outcome first;
    Outcome second;
    worker.start(
        [&](TADOConnection& connection, RequestContext& context) {
            ranElsewhere = QThread::currentThread() != window;
            TADOQuery create(connection);
            create.setSQL(u"CREATE TABLE t (n INTEGER)"_s);
            create.ExecSQL();
            TADOQuery insert(connection);
            insert.setSQL(u"INSERT INTO t VALUES (1), (2), (3)"_s);
            insert.ExecSQL();
            for (long long n = 1; n <= 3; ++n)
                context.deliver([&values, n] { values << n; });
        },
        recordInto(first));
    QVERIFY(worker.isBusy());
    QTRY_VERIFY(first.ended);
    QCOMPARE(first.end, RequestEnd::Done);
    QVERIFY(ranElsewhere);
    QCOMPARE(values, (QList<long long>{1, 2, 3}));
    QVERIFY(!worker.isBusy());

    // The same connection serves the next request.
    long long count = 0;
    worker.start(
        [&](TADOConnection& connection, RequestContext& context) {
            const long long n = scalar(connection, u"SELECT COUNT(*) FROM t"_s);
            context.deliver([&count, n] { count = n; });
        },
        recordInto(second));
    QTRY_VERIFY(second.ended);
    QCOMPARE(second.end, RequestEnd::Done);
    QCOMPARE(count, 3);
}

void TestWorker::failuresComeBackWithTheirText() {
    ConnectionWorker worker;
    worker.setConnectionSetup(
        TestSupport::registerSqliteDsn(u"failing"_s, TestSupport::newSqliteFile(u"failing"_s)),
        nullptr);
    Outcome outcome;
    worker.start([](TADOConnection& connection,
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
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.end, RequestEnd::Stopped);
    QVERIFY(!worker.isBusy());
    const qsizetype kept = seen.size();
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
    QVERIFY(first.ended);
    QCOMPARE(first.end, RequestEnd::Stopped);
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
    worker.start([](TADOConnection& connection, RequestContext&) { connection.Open(); },
                 recordInto(connected));
    QTRY_VERIFY(connected.ended);
    QCOMPARE(connected.end, RequestEnd::Done);

    Outcome stalled;
    Outcome after;
    QString note;
    connect(&worker, &ConnectionWorker::cancelled, this, [&note](const QString& n) { note = n; });
    {
        const TestSupport::ServerPause pause;
        QVERIFY(pause.active());
        worker.start(
            [](TADOConnection& connection, RequestContext&) { scalar(connection, u"SELECT 1"_s); },
            recordInto(stalled));
        QTest::qWait(300);
        QVERIFY(!stalled.ended);
        QElapsedTimer clock;
        clock.start();
        worker.cancel();
        QVERIFY(clock.elapsed() < 100);
        QVERIFY(stalled.ended);
        QCOMPARE(stalled.end, RequestEnd::Cancelled);
        QVERIFY(!note.isEmpty());

        // The next request is not queued behind the call that hangs.
        bool ran = false;
        worker.start(
            [](TADOConnection&, RequestContext& context) { context.deliver([] {}); },
            [&](RequestEnd end, const std::exception_ptr&) { ran = end == RequestEnd::Done; });
        QTRY_VERIFY_WITH_TIMEOUT(ran, 1000);
        QVERIFY(!worker.isIdle());
    }
    QTRY_VERIFY_WITH_TIMEOUT(worker.isIdle(), 10000);
}

void TestWorker::destroyingNeverWaitsForAHungCall() {
    QUORLIN_REQUIRE_MARIADB(server);
    auto worker = std::make_unique<ConnectionWorker>();
    worker->setConnectionSetup(TestSupport::mariaDbConnectionString(), nullptr);
    Outcome connected;
    worker->start([](TADOConnection& connection, RequestContext&) { connection.Open(); },
                  recordInto(connected));
    QTRY_VERIFY(connected.ended);
    bool finishRan = false;
    {
        const TestSupport::ServerPause pause;
        QVERIFY(pause.active());
        worker->start(
            [](TADOConnection& connection, RequestContext&) { scalar(connection, u"SELECT 1"_s); },
            [&finishRan](RequestEnd, const std::exception_ptr&) { finishRan = true; });
        QTest::qWait(200);
        QElapsedTimer clock;
        clock.start();
        worker.reset();
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    }
    QVERIFY(!finishRan);
    // The thread left behind answers now and closes its connection before the process ends.
    QTest::qWait(300);
}

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
