/*
 * Follows the worker's two signals and announces a change of its waiting state; a signal that
 * leaves isWaiting() as it was is dropped, so each change is announced once.
 */
#include "dbui/ConnectionLock.h"

#include "db/ConnectionWorker.h"

ConnectionLock::ConnectionLock(ConnectionWorker& worker, QObject* parent)
    : QObject(parent), worker_(worker) {
    connect(&worker_, &ConnectionWorker::busyChanged, this, &ConnectionLock::update);
    connect(&worker_, &ConnectionWorker::readingChanged, this, &ConnectionLock::update);
}

void ConnectionLock::update() {
    const bool lock = worker_.isWaiting();
    if (lock == locked_)
        return;
    locked_ = lock;
    emit lockedChanged(lock);
}
