#include "db/StatementWatch.h"

#include <algorithm>

StatementWatch::Executing::Executing(StatementWatch* watch, SQLHSTMT stmt)
    : watch_(watch), stmt_(stmt) {
    if (!watch_)
        return;
    const std::lock_guard lock(watch_->mutex_);
    watch_->executing_.push_back(stmt_);
}

// Waits for a cancel in progress, so the handle is never freed while the driver cancels it.
StatementWatch::Executing::~Executing() {
    if (!watch_)
        return;
    const std::lock_guard lock(watch_->mutex_);
    auto& executing = watch_->executing_;
    executing.erase(std::remove(executing.begin(), executing.end(), stmt_), executing.end());
}

int StatementWatch::cancelAll() {
    const std::lock_guard lock(mutex_);
    for (SQLHSTMT stmt : executing_)
        SQLCancel(stmt);
    return static_cast<int>(executing_.size());
}
