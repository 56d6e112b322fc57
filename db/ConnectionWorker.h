#pragma once

#include "db/DriverTraits.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LaneConnection;

// How a request ended, as the window learns it.
enum class RequestEnd {
    Done,     // the job ran to its end
    Failed,   // the job threw; the error comes along
    Stopped,  // the window stopped it; what it delivered until then stays
    Cancelled // the window gave up waiting for it
};

// What a job sees of its request, on the worker's thread.
class RequestContext {
public:
    virtual ~RequestContext() = default;
    // The window no longer waits for this request: the job should end at its next step.
    virtual bool stopRequested() const = 0;
    // Runs `step` on the window's thread, after the request's earlier deliveries, provided the
    // window still waits for this request; otherwise it is dropped unrun.
    virtual void deliver(std::function<void()> step) = 0;
};

namespace WorkerLane {
struct Lane;
} // namespace WorkerLane

// Runs the database work of the window on a thread beside it, one request at a time, on a
// connection that only that thread uses: a job gets the connection, its results reach the
// window as queued deliveries, tagged with the request, and those of a request the window no
// longer waits for are dropped.
//
// Starting a request stops the one before it. Stopping or cancelling returns at once: the job
// is told to end; where it is still running when the next request starts (a server that does
// not answer), its thread and connection are given up and closed in the background once the
// call returns, and the next request gets a connection of its own. Nothing here ever waits for
// the database on the window's thread.
class ConnectionWorker : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void(LaneConnection& connection, RequestContext& context)>;
    // Runs on the window's thread when the request ends; `error` is set for Failed only.
    using Finish = std::function<void(RequestEnd end, const std::exception_ptr& error)>;

    explicit ConnectionWorker(QObject* parent = nullptr);
    // Gives up a running request without running its Finish, and lets the threads close their
    // connections; waits a moment for that, never for a call that hangs.
    ~ConnectionWorker() override;

    // How the jobs' connection is opened and configured; applied by the next request, which
    // reopens the connection when the string has changed.
    using Setup = std::function<void(LaneConnection& connection)>;
    void setConnectionSetup(QString connectionString, Setup setup);

    // Stops a running request first (its Finish runs with Stopped), then queues `job`.
    void start(Job job, Finish finish = {});

    // Long work of the window that needs no connection (sorting the rows shown), said to the
    // user as `activity` ("正在排序"). It is a request like any other, so that starting
    // another stops it, but it runs on a thread of its own, leaving the connection's free, and
    // the window stays usable meanwhile, as while rows arrive.
    using AsideJob = std::function<void(RequestContext& context)>;
    void startAside(QString activity, AsideJob job, Finish finish = {});

    bool isBusy() const { return current_ != 0; }
    // The running request shows rows as they come; the window stays usable meanwhile.
    bool isReading() const { return reading_; }
    // What the running request does aside from the connection, for the user; empty for the
    // connection's own work.
    QString activity() const { return activity_; }
    // The window waits for the running request's answer: neither rows arriving nor work aside.
    bool isWaiting() const { return isBusy() && !reading_ && activity_.isEmpty(); }
    void setReading(bool reading);
    // Rows read so far and, where known, how many there are (else -1).
    void reportProgress(qint64 rows, qint64 expected);
    // How long the running request has taken so far.
    qint64 elapsedMs() const { return clock_.isValid() ? clock_.elapsed() : 0; }

    // Ends the running request now as Stopped; the job is told to stop at its next step.
    void stop();
    // Ends the running request now as Cancelled: the statement it executes is cancelled where the
    // driver allows, and its connection is given up (closed in the background).
    void cancel();
    // Gives up the jobs' connection: it is closed in the background, and the next request
    // opens a new one. A running request is stopped first.
    void closeConnection();

    // No thread of this worker runs a job, given up ones included (for orderly shutdown and
    // tests).
    bool isIdle() const;

signals:
    void busyChanged(bool busy);
    void readingChanged(bool reading);
    void progressed(qint64 rows, qint64 expected);
    // After a cancel: what became of the work, for the user.
    void cancelled(const QString& note);
    // The driver's traits as a request left the jobs' connection, before that request's Finish
    // runs: nothing when it is not open (or was given up by closeConnection()).
    void connectionTraits(const std::optional<DriverTraits>& traits);

private:
    void onPosted(const std::weak_ptr<WorkerLane::Lane>& weak);
    void onDelivered(quint64 id, const std::function<void()>& step);
    void onFinished(quint64 id, const std::exception_ptr& error);
    void endCurrent(RequestEnd end, const std::exception_ptr& error);
    // The lane in `slot` where it is idle, else a new one in its place.
    std::shared_ptr<WorkerLane::Lane> idleLaneIn(std::shared_ptr<WorkerLane::Lane>& slot);
    void queue(const std::shared_ptr<WorkerLane::Lane>& lane, Job job, Finish finish);
    void retire(const std::shared_ptr<WorkerLane::Lane>& lane);

    std::shared_ptr<WorkerLane::Lane> lane_;
    // Runs the work aside; its connection is never opened.
    std::shared_ptr<WorkerLane::Lane> aside_;
    // The lane of the running request.
    std::shared_ptr<WorkerLane::Lane> running_;
    QString activity_;
    std::vector<std::weak_ptr<WorkerLane::Lane>> retired_;
    QString connectionString_;
    Setup setup_;
    quint64 lastId_ = 0;
    quint64 current_ = 0;
    Finish finish_;
    bool reading_ = false;
    QElapsedTimer clock_;
};
