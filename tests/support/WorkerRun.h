#pragma once

#include "db/ConnectionWorker.h"
#include "tests/support/TestSupport.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <source_location>
#include <vector>

class TADOConnection;
class TADOTable;
class TDataSet;

// Runs the tests' database work the way the main window runs its own: on the connection's worker,
// the test waiting on the event loop until the request has ended, never for a fixed time.
//
// Jobs written in tests take `auto&` parameters (`[&](auto& connection, auto& context)`), so that
// they do not name the type of the connection a job receives.
namespace WorkerRun {

// How long a request may take before the test gives up on it: generous, since the machine may be
// busy; a request that hangs fails its test instead of holding the run.
constexpr int requestLimitMs = 180000;

// How a request, or a data set's write, ended.
struct Outcome {
    bool ended = false; // false: still running after requestLimitMs, and stopped then
    RequestEnd end = RequestEnd::Done;
    std::exception_ptr error; // the job's error, where it threw
    // What went wrong, as the program would show it; empty when nothing did.
    QString failure;
    long long affectedRows = -1; // exec: the statement's row count, -1 where unknown

    bool succeeded() const { return ended && end == RequestEnd::Done && failure.isEmpty(); }
    bool failed() const { return !succeeded(); }
    // It ended, and not as asked: what a test expects of a refusal (rather than of a request
    // that never ended).
    bool refused() const { return ended && failed(); }
    // For a test's failure message.
    QByteArray describe() const;
};

// Sets `connectionString` and opens the connection on its worker.
Outcome connect(TADOConnection& connection, const QString& connectionString);
// Opens the worker's connection, with the string already set.
Outcome open(TADOConnection& connection);

// Runs `job` through the connection's run() and waits until its Finish.
Outcome run(TADOConnection& connection, ConnectionWorker::Job job);

// Runs a statement that yields no rows through the worker.
Outcome exec(TADOConnection& connection, const TestSupport::SetupStatement& statement);

// The TABLE and VIEW names the worker's connection lists; empty when that fails. How the listing
// ended goes to `outcome`, where given.
QStringList tableNames(TADOConnection& connection, Outcome* outcome = nullptr);

// The one value `sql` yields, read through a query on the worker; "<n rows>" when it yields
// another number of rows, "<failure text>" when it fails (and the failure is logged).
QVariant value(TADOConnection& connection, const QString& sql);

// Calls `start` with a Finish and waits until that has run: for the data sets' Open(finish) and
// Execute(finish).
Outcome finished(TADOConnection& connection,
                 const std::function<void(ConnectionWorker::Finish)>& start);
template <typename DataSet> Outcome open(DataSet& dataSet) {
    return finished(dataSet.Connection(),
                    [&](ConnectionWorker::Finish finish) { dataSet.Open(std::move(finish)); });
}
template <typename Query> Outcome execute(Query& query) {
    return finished(query.Connection(),
                    [&](ConnectionWorker::Finish finish) { query.Execute(std::move(finish)); });
}

// Work started on a data set (a post, a delete, a move that posts, a refresh) whose end is waited
// for later, so that the test can act meanwhile: on another connection, say, while the work waits
// for a lock. A refusal said at once (thrown) and one that comes with the answer
// (operationFailed) both end up in the outcome's failure.
class DataSetWork {
public:
    // Runs `step` on the window's thread, which starts the work.
    DataSetWork(TDataSet& dataSet, const std::function<void()>& step);
    DataSetWork(const DataSetWork&) = delete;
    DataSetWork& operator=(const DataSetWork&) = delete;
    // Waits until the connection's worker runs nothing more: what the step started has ended,
    // and what followed from its end too.
    Outcome wait();

private:
    TDataSet& dataSet_;
    // Ends the connection to operationFailed with this object.
    QObject receiver_;
    Outcome outcome_;
    bool refusedAtOnce_ = false;
};

// Runs `step` and waits until the work it started has ended (DataSetWork).
Outcome settle(TDataSet& dataSet, const std::function<void()>& step);
Outcome post(TDataSet& dataSet);
Outcome remove(TDataSet& dataSet);

// As TestSupport::exec and makeTable, through the worker: the first failure fails the current
// test at the caller's line and answers false (see the macros below).
bool execOrFail(TADOConnection& connection, const TestSupport::SetupStatement& statement,
                std::source_location where = std::source_location::current());
bool makeTable(TADOConnection& connection, const QString& name,
               const std::vector<TestSupport::SetupStatement>& setup, TADOTable* opened = nullptr,
               std::source_location where = std::source_location::current());

} // namespace WorkerRun

// Fails the current test with the outcome's failure unless it succeeded.
#define QUORLIN_SUCCEEDS(outcome)                                                                  \
    do {                                                                                           \
        const WorkerRun::Outcome outcome_ = (outcome);                                             \
        if (!outcome_.succeeded())                                                                 \
            QFAIL(outcome_.describe().constData());                                                \
    } while (false)

// Runs a statement through the worker and leaves the test function when it fails.
#define QUORLIN_WORKER_EXEC(connection, sql)                                                       \
    do {                                                                                           \
        if (!WorkerRun::execOrFail((connection), (sql)))                                           \
            return;                                                                                \
    } while (false)
// Makes a table through WorkerRun::makeTable and leaves the test function when that fails.
#define QUORLIN_WORKER_MAKE_TABLE(...)                                                             \
    do {                                                                                           \
        if (!WorkerRun::makeTable(__VA_ARGS__))                                                    \
            return;                                                                                \
    } while (false)
