#pragma once

#include "db/ConnectionWorker.h"
#include "db/StatementWatch.h"
#include "db/TADOConnection.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

// One thread of a ConnectionWorker with the connection only it uses. The window's side keeps it
// while it serves requests; once given up, the thread ends its current job, closes the
// connection and ends, and whichever side lets go last frees it.
namespace WorkerLane {

// Carries deliveries and ends from the lane's thread to the worker on the window's thread;
// the queued connection drops them when that worker is gone.
class Relay : public QObject {
    Q_OBJECT
signals:
    void delivered(quint64 id, const std::function<void()>& step);
    void finished(quint64 id, const std::exception_ptr& error);
};

struct Task {
    quint64 id = 0;
    QString connectionString;
    ConnectionWorker::Setup setup;
    ConnectionWorker::Job job;
};

struct Lane {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<Task> tasks;
    bool closing = false;
    bool running = false;
    bool finished = false;
    // Requests up to this one are to stop.
    std::atomic<quint64> stopUpTo{0};
    Relay relay;
    StatementWatch watch;
    TADOConnection connection;

    bool busy() {
        const std::lock_guard lock(mutex);
        return running || !tasks.empty();
    }
    void requestStop(quint64 id) {
        quint64 seen = stopUpTo.load();
        while (seen < id && !stopUpTo.compare_exchange_weak(seen, id)) {
        }
    }
};

// The lane's thread: runs tasks until the lane is given up, then closes the connection.
void run(const std::shared_ptr<Lane>& lane);

} // namespace WorkerLane
