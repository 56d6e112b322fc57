/*
 * Folds the worker's two change signals into one: each makes it ask isWaiting again, and
 * waitingChanged goes out only when the answer differs from the last.
 */
#include "dbui/AnswerWaitWatch.h"

#include "db/ConnectionWorker.h"

AnswerWaitWatch::AnswerWaitWatch(ConnectionWorker& worker, QObject* parent)
    : QObject(parent), worker_(worker) {
    connect(&worker_, &ConnectionWorker::busyChanged, this, &AnswerWaitWatch::update);
    connect(&worker_, &ConnectionWorker::readingChanged, this, &AnswerWaitWatch::update);
}

void AnswerWaitWatch::update() {
    const bool waiting = worker_.isWaiting();
    if (waiting == waiting_)
        return;
    waiting_ = waiting;
    emit waitingChanged(waiting);
}
