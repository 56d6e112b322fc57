/*
 * Turns requests that finish through a callback into blocking calls, by running the event loop on
 * the calling thread until the outcome is known.
 */
#include "bench/RequestWait.h"

#include "db/DbError.h"
#include "db/TADOConnection.h"

#include <QCoreApplication>
#include <QEventLoop>

using namespace Qt::StringLiterals;

void awaitRequest(const std::function<void(ConnectionWorker::Finish)>& start) {
    bool ended = false;
    RequestEnd how = RequestEnd::Done;
    std::exception_ptr failure;
    // The callback writes to locals of this function, so it must not run after the return. It may
    // run before `start` returns; the loop is then skipped.
    start([&](RequestEnd end, const std::exception_ptr& error) {
        ended = true;
        how = end;
        failure = error;
    });
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        std::rethrow_exception(failure);
    if (how != RequestEnd::Done)
        throw DbError(u"the request was stopped before its end"_s);
}

void awaitIdle(const TADOConnection& connection) {
    while (connection.worker().isBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
