#pragma once

#include "db/ConnectionWorker.h"

#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>

class TADOConnection;

// The way every command of the window runs, from its click to its end: what runs on the
// connection is stopped, the pending edit of each of the connection's data sets is posted, the
// command's job starts, and its end is sorted into failed, shown or not shown, each step of the
// command then running under the window's guard. The window never waits on any of it.
class CommandPath {
public:
    using Finish = ConnectionWorker::Finish;

    // What a refusal of a pending edit does to the command.
    enum class Refusal {
        // It stops the command: one known at once is thrown to the caller, one that comes with
        // the database's answer is the data set's operationFailed() (the grid shows it).
        Stops,
        // The user is asked whether to discard the edit; the command goes on when they do.
        AsksToDiscard,
    };

    struct Command {
        Refusal refusal = Refusal::Stops;
        // Where the command's messages show; the path's window when null or gone.
        QPointer<QWidget> from;
        // Starts the job on `connection` or one of its data sets, the request ending with
        // `finish`; runs once every pending edit is settled. Throwing ends the command there, as
        // a failure.
        std::function<void(TADOConnection& connection, Finish finish)> start;
        // Runs first at every end of the job, failure included.
        std::function<void(RequestEnd end)> ended;
        // Whether an end other than a failure shows what the job did; only Done when null.
        std::function<bool(RequestEnd end)> shows;
        // What the window shows of the job's result.
        std::function<void(RequestEnd end)> show;
        // An end that shows nothing, a failure aside.
        std::function<void()> showsNothing;
        // The job failed or could not start: runs first, to put back what `start` changed.
        std::function<void(const std::exception_ptr& error)> failed;
        // The failure then goes to reportFailure(): shown, or thrown where the work was done at
        // once.
        bool reportsFailure = true;
    };

    CommandPath(TADOConnection& connection, QWidget& window);

    // A refusal known at once, under Refusal::Stops, is thrown as DbError; every later step
    // runs under the guard of the command's window.
    void run(Command command);

    TADOConnection& connection() const { return connection_; }
    QWidget* window() const { return &window_; }

private:
    void settleThen(const std::shared_ptr<const Command>& command, std::function<void()> next);
    void startJob(const std::shared_ptr<const Command>& command);
    void triage(const Command& command, RequestEnd end, const std::exception_ptr& error);
    void fail(const Command& command, const std::exception_ptr& error);
    QWidget* windowOf(const Command& command) const;

    TADOConnection& connection_;
    QWidget& window_;
};
