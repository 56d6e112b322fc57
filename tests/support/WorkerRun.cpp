/*
 * Turns the worker's asynchronous requests into calls that return an Outcome. Requests pass
 * through finished(), which hands a Finish to the starting code and turns the event loop until
 * that Finish has run or requestLimitMs is over. Data set writes give no Finish to wait on, so
 * DataSetWork listens for operationFailed and waits for the worker to fall idle instead. After a
 * timeout the connection is told to stop its work, but a job may still be running then, so what
 * jobs and Finishes write to is held by shared pointers. The functions must be called on a thread
 * whose event loop can deliver the answers.
 */
#include "tests/support/WorkerRun.h"

#include "db/DbError.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"

#include <QTest>
#include <memory>

namespace WorkerRun {

namespace {

// Rethrowing is the way to reach the exception behind the pointer. Handlers are tried in order, so
// DbError comes first to have its own text() used; a null pointer gives an empty string.
QString errorText(const std::exception_ptr& error) {
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const DbError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an exception that is no std::exception");
    }
}

QString endText(RequestEnd end, const std::exception_ptr& error) {
    switch (end) {
    case RequestEnd::Done:
        // An error that comes with Done still gives a text, and so makes succeeded() false.
        return errorText(error);
    case RequestEnd::Failed: {
        const QString text = errorText(error);
        // Never left empty for a failed request, so that a test's message always has a reason to
        // show.
        return text.isEmpty() ? QStringLiteral("the request failed without an error") : text;
    }
    case RequestEnd::Stopped:
        return QStringLiteral("the request was stopped");
    case RequestEnd::Cancelled:
        return QStringLiteral("the request was cancelled");
    }
    return QString();
}

Outcome refusedAtOnce(std::exception_ptr error) {
    Outcome outcome;
    outcome.ended = true;
    outcome.end = RequestEnd::Failed;
    // The text is taken before the pointer is moved away on the next line.
    outcome.failure = errorText(error);
    outcome.error = std::move(error);
    return outcome;
}

Outcome notEnded() {
    // `ended` keeps its default of false, so failed() is true but refused() is not: a test
    // expecting a refusal does not accept a timeout. With the limit of 180000 ms the text says 180
    // s.
    Outcome outcome;
    outcome.end = RequestEnd::Stopped;
    outcome.failure =
        QStringLiteral("the request had not ended after %1 s").arg(requestLimitMs / 1000);
    return outcome;
}

// The connection's worker runs nothing, given up lanes aside: what was started has answered and
// its Finish has run (the worker says it is no longer busy just before that, in the same call).
bool waitUntilIdle(TADOConnection& connection) {
    // qWaitFor() processes events while it waits, which lets queued answers arrive; it returns
    // false once the limit has passed.
    return QTest::qWaitFor(
        [&connection] {
            const ConnectionWorker* worker = &connection.worker();
            return !worker || !worker->isBusy();
        },
        requestLimitMs);
}

} // namespace

QByteArray Outcome::describe() const {
    if (succeeded())
        return QByteArrayLiteral("the request succeeded");
    // The fallback serves an outcome that failed without a text, such as a default one whose
    // `ended` is still false.
    return failure.isEmpty() ? QByteArrayLiteral("the request did not succeed") : failure.toUtf8();
}

Outcome connect(TADOConnection& connection, const QString& connectionString) {
    connection.setConnectionString(connectionString);
    return open(connection);
}

Outcome open(TADOConnection& connection) {
    return run(connection, [](auto& lane, auto&) { lane.Open(); });
}

Outcome finished(TADOConnection& connection,
                 const std::function<void(ConnectionWorker::Finish)>& start) {
    // Shared with the Finish, which may still run after a request that outlived the limit.
    auto outcome = std::make_shared<Outcome>();
    try {
        start([outcome](RequestEnd end, const std::exception_ptr& error) {
            outcome->ended = true;
            outcome->end = end;
            outcome->error = error;
            outcome->failure = endText(end, error);
        });
    } catch (...) {
        // Thrown by `start` itself, on this thread, so there is nothing to wait for and the
        // exception becomes the outcome.
        return refusedAtOnce(std::current_exception());
    }
    if (!QTest::qWaitFor([&outcome] { return outcome->ended; }, requestLimitMs)) {
        connection.stopWork();
        // A fresh outcome is returned, not the shared one, so a Finish that runs late cannot alter
        // what the test sees.
        return notEnded();
    }
    return *outcome;
}

Outcome run(TADOConnection& connection, ConnectionWorker::Job job) {
    return finished(connection, [&](ConnectionWorker::Finish finish) {
        // Moving out of `job` by reference works because finished() calls this lambda once, before
        // it returns.
        connection.run(std::move(job), std::move(finish));
    });
}

Outcome exec(TADOConnection& connection, const TestSupport::SetupStatement& statement) {
    // The count is shared and the statement captured by copy because the job may outlive this call
    // after a timeout. The -1 stays where the job does not reach the row count.
    auto affected = std::make_shared<long long>(-1);
    Outcome outcome = run(connection, [statement, affected](auto& lane, auto&) {
        std::vector<Parameter> parameters;
        for (const QVariant& v : statement.parameters)
            parameters.push_back({v, nullptr});
        Statement running(lane);
        running.execute(statement.sql, std::move(parameters));
        *affected = running.rowCount();
        running.finishResults();
    });
    // Only a request that ended as done has a job that has ended: a stopped one's may still run.
    if (outcome.ended && outcome.end == RequestEnd::Done)
        outcome.affectedRows = *affected;
    return outcome;
}

QStringList tableNames(TADOConnection& connection, Outcome* outcome) {
    // Shared with the job for the same reason as in exec(), and read only after success, when the
    // job no longer writes to it.
    auto names = std::make_shared<QStringList>();
    const Outcome listed =
        run(connection, [names](auto& lane, auto&) { lane.GetTableNames(*names); });
    if (outcome)
        *outcome = listed;
    return listed.succeeded() ? *names : QStringList();
}

QVariant value(TADOConnection& connection, const QString& sql) {
    TADOQuery query(connection);
    query.setSQL(sql);
    const Outcome outcome = open(query);
    if (outcome.failed()) {
        // A comparison of the value shows only that it differs: the reason goes to the log.
        qWarning("query failed: %s\n    %s", qPrintable(sql), outcome.describe().constData());
        // The angle brackets mark a text that stands in for a value, so a failed query shows up in
        // the test's comparison.
        return QVariant(QStringLiteral("<%1>").arg(outcome.failure));
    }
    // Exactly one row is required and its first column is returned; an empty result gives "<0
    // rows>".
    return query.RecordCount() == 1
               ? query.value(0, 0)
               : QVariant(QStringLiteral("<%1 rows>").arg(query.RecordCount()));
}

DataSetWork::DataSetWork(TDataSet& dataSet, const std::function<void()>& step) : dataSet_(dataSet) {
    // Starts out as a success, since only failures are signalled: with no operationFailed, the
    // outcome stays ended, Done and without a failure text.
    outcome_.ended = true;
    // With receiver_ as context, the connection ends with this object, so the captured `this` is
    // not used after its destruction. If several failures are signalled, the last message stands.
    QObject::connect(&dataSet, &TDataSet::operationFailed, &receiver_,
                     [this](const QString& message) {
                         outcome_.end = RequestEnd::Failed;
                         outcome_.failure = message;
                     });
    try {
        step();
    } catch (...) {
        outcome_ = refusedAtOnce(std::current_exception());
        refusedAtOnce_ = true;
    }
}

Outcome DataSetWork::wait() {
    // A step that threw is answered at once, without waiting for other work on the connection.
    if (refusedAtOnce_)
        return outcome_;
    // The wait covers the whole connection, so requests started elsewhere on it must end too.
    if (!waitUntilIdle(dataSet_.Connection())) {
        dataSet_.Connection().stopWork();
        return notEnded();
    }
    return outcome_;
}

Outcome settle(TDataSet& dataSet, const std::function<void()>& step) {
    // The temporary lives until wait() has returned, so it hears failures throughout the wait.
    return DataSetWork(dataSet, step).wait();
}

Outcome post(TDataSet& dataSet) {
    return settle(dataSet, [&dataSet] { dataSet.Post(); });
}

Outcome remove(TDataSet& dataSet) {
    return settle(dataSet, [&dataSet] { dataSet.Delete(); });
}

namespace {

// Reports at the caller's place rather than here, and returns false so that callers can write
// `succeeded() || failAt(...)`.
bool failAt(const QString& what, const Outcome& outcome, std::source_location where) {
    const QByteArray message = (what + QStringLiteral("\n    ") + outcome.failure).toUtf8();
    QTest::qFail(message.constData(), where.file_name(), static_cast<int>(where.line()));
    return false;
}

} // namespace

bool execOrFail(TADOConnection& connection, const TestSupport::SetupStatement& statement,
                std::source_location where) {
    const Outcome outcome = WorkerRun::exec(connection, statement);
    return outcome.succeeded() ||
           failAt(QStringLiteral("statement failed: ") + statement.sql, outcome, where);
}

// Drops any table of that name, runs `setup` in order and, if `opened` is given, opens it on the
// result. The statements in `setup` must create the table themselves, as `name` serves only the
// drop and the opening. The first failure ends the work and leaves earlier statements in effect.
bool makeTable(TADOConnection& connection, const QString& name,
               const std::vector<TestSupport::SetupStatement>& setup, TADOTable* opened,
               std::source_location where) {
    // The name is quoted as the open connection's driver quotes it.
    if (!connection.Connected()) {
        const Outcome connected = open(connection);
        if (connected.failed())
            return failAt(QStringLiteral("connection did not open"), connected, where);
    }
    if (!execOrFail(connection,
                    QStringLiteral("DROP TABLE IF EXISTS ") +
                        connection.dialect().quoteIdentifier(name),
                    where))
        return false;
    for (const TestSupport::SetupStatement& statement : setup) {
        if (!execOrFail(connection, statement, where))
            return false;
    }
    if (!opened)
        return true;
    opened->setTableName(name);
    const Outcome outcome = open(*opened);
    return outcome.succeeded() ||
           failAt(QStringLiteral("table did not open: ") + name, outcome, where);
}

} // namespace WorkerRun
