/*
 * Runs a lane's tasks one after another on its thread and reports to the window through postings.
 * A task's steps and its end go through the same queue, so the end comes after the steps its job
 * delivered. The mutex guards the queue and flags but is not held while a job runs.
 */
#include "db/WorkerLane.h"

namespace WorkerLane {

namespace {

class Context : public RequestContext {
public:
    Context(Lane& lane, quint64 id) : lane_(lane), id_(id) {}
    // Ids are compared, not matched: a stop up to 5 also covers 3 and 4, but not 6.
    bool stopRequested() const override { return lane_.stopUpTo.load() >= id_; }
    void deliver(std::function<void()> step) override {
        lane_.post({id_, std::move(step), false, nullptr, std::nullopt});
    }

private:
    Lane& lane_;
    quint64 id_;
};

std::exception_ptr runTask(Lane& lane, Task& task) {
    Context context(lane, task.id);
    std::exception_ptr error;
    try {
        // A task stopped while queued skips its job, yet run still posts its end, without an
        // error.
        if (!context.stopRequested()) {
            LaneConnection& connection = lane.connection;
            connection.setConnectionString(task.connectionString);
            if (task.setup)
                task.setup(connection);
            connection.setInterruption([&context] { return context.stopRequested(); });
            task.job(connection, context);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The callback refers to the local context, so it must go before this returns, also after an
    // exception.
    lane.connection.setInterruption(nullptr);
    return error;
}

} // namespace

void run(const std::shared_ptr<Lane>& lane) {
    lane->connection.setStatementWatch(&lane->watch);
    for (;;) {
        Task task;
        {
            std::unique_lock lock(lane->mutex);
            lane->wake.wait(lock, [&] { return lane->closing || !lane->tasks.empty(); });
            // Closing wins over queued tasks: they are cleared below without a posting.
            if (lane->closing)
                break;
            task = std::move(lane->tasks.front());
            lane->tasks.pop_front();
            lane->running = true;
        }
        const std::exception_ptr error = runTask(*lane, task);
        const quint64 id = task.id;
        std::optional<DriverTraits> openConnectionTraits;
        if (lane->connection.Connected())
            openConnectionTraits = lane->connection.traits();
        // The job's captures go here, on the lane's thread, before the window hears of the end.
        task = Task();
        {
            const std::lock_guard lock(lane->mutex);
            // Cleared before the end is posted, so that busy() no longer counts this task when the
            // window hears of it.
            lane->running = false;
        }
        lane->post({id, nullptr, true, error, std::move(openConnectionTraits)});
    }
    lane->connection.Close();
    {
        const std::lock_guard lock(lane->mutex);
        lane->tasks.clear();
        lane->finished = true;
    }
    lane->ended.notify_all();
}

} // namespace WorkerLane
