#pragma once

#include "db/ConnectionTimeouts.h"
#include "db/ConnectionWorker.h"
#include "db/DriverTraits.h"
#include "db/SqlDialect.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class TDataSet;

// The connection of the main window, as the window sees it: the ADO-style string, the
// timeouts, the data sets opened through it and what the last request learned of the driver.
// The ODBC connection itself is a LaneConnection on the worker's thread, which only the jobs
// that run() queues there receive: nothing on the window's thread can reach a handle.
class TADOConnection {
public:
    TADOConnection();
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    QString ConnectionString() const { return connectionString_; }
    void setConnectionString(const QString& connectionString);

    // Never asks the user for credentials; kept for the connection's documented settings.
    bool LoginPrompt() const { return false; }

    // The connection that does the work was open when the last request ended.
    bool Connected() const;
    // Closes the data sets opened through it, then gives up the connection. Closing a closed
    // connection does nothing but the former.
    void Close() noexcept;

    // Data sets register for their lifetime, so that closing the connection closes them.
    void attach(TDataSet& dataSet);
    void detach(TDataSet& dataSet) noexcept;
    const std::vector<TDataSet*>& dataSets() const { return dataSets_; }

    // What the driver does, as the last request that ended left the connection: a copy, replaced
    // whole when a request ends; the defaults while the connection is not open.
    DriverTraits traits() const;
    // How statements are written for the traits above.
    SqlDialect dialect() const { return SqlDialect(traits()); }

    void setTimeouts(const ConnectionTimeouts& timeouts);
    const ConnectionTimeouts& timeouts() const { return timeouts_; }

    // The worker that does this connection's work, from construction on.
    ConnectionWorker& worker() const { return *worker_; }
    // Queues `job` on the worker, for its connection; `finish` runs on this thread when the
    // request ends, always after run() has returned.
    void run(ConnectionWorker::Job job, ConnectionWorker::Finish finish = {});
    // Runs long work that needs no connection beside the window (ConnectionWorker::startAside).
    void runAside(QString activity, ConnectionWorker::AsideJob job,
                  ConnectionWorker::Finish finish = {});
    // A request runs and the window waits for its answer (rows arriving do not count).
    bool waiting() const;
    // Stops what the worker is doing, keeping what it delivered.
    void stopWork();

private:
    void configureWorker();

    QString connectionString_;
    ConnectionTimeouts timeouts_;
    std::optional<DriverTraits> openTraits_;
    std::unique_ptr<ConnectionWorker> worker_;
    std::vector<TDataSet*> dataSets_;
};
