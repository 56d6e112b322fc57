#pragma once

#include "db/ConnectionWorker.h"
#include "db/LaneConnection.h"
#include "db/StatementWatch.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

// One thread of a ConnectionWorker with the connection only it uses. The window's side keeps it
// while it serves requests; once given up, the thread ends its current job, closes the
// connection and ends, and whichever side lets go last frees it.
namespace WorkerLane {

// Tells the worker on the window's thread that the lane has posted something; the queued
// connection drops the notice when that worker is gone.
class Relay : public QObject {
    Q_OBJECT
signals:
    void posted();
};

// What the lane's thread hands to the window: a step of a request, or the request's end.
struct Posting {
    quint64 id = 0;
    std::function<void()> step;
    bool finished = false;
    std::exception_ptr error;
    // The traits of the lane's connection after the job: nothing when it is not open.
    std::optional<DriverTraits> openConnectionTraits;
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
    // Handed over under `mutex`, in order, rather than as arguments of the queued signal: Qt's
    // event queue locks with primitives that a thread sanitizer does not see, while this mutex
    // shows the hand-over to it.
    std::deque<Posting> postings;
    // A notice is on its way to the window, or the window takes the postings and sends the
    // next notice itself: at most one is queued at a time.
    bool noticed = false;
    // Requests up to this one are to stop.
    std::atomic<quint64> stopUpTo{0};
    Relay relay;
    StatementWatch watch;
    LaneConnection connection;

    bool busy() {
        const std::lock_guard lock(mutex);
        return running || !tasks.empty();
    }
    void post(Posting posting) {
        bool notify = false;
        {
            const std::lock_guard lock(mutex);
            postings.push_back(std::move(posting));
            notify = !std::exchange(noticed, true);
        }
        if (notify)
            emit relay.posted();
    }
    // The oldest posting not taken yet; false when there is none. `more` says that another is
    // waiting, and the taker then sends its notice.
    bool takePosting(Posting& posting, bool& more) {
        const std::lock_guard lock(mutex);
        if (postings.empty()) {
            noticed = false;
            return false;
        }
        posting = std::move(postings.front());
        postings.pop_front();
        more = !postings.empty();
        noticed = more;
        return true;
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
