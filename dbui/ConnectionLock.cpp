#include "dbui/ConnectionLock.h"

#include "db/ConnectionWorker.h"

#include <QAction>
#include <QWidget>

ConnectionLock::ConnectionLock(ConnectionWorker& worker, QList<QWidget*> widgets,
                               QList<QAction*> actions, QObject* parent)
    : QObject(parent), worker_(worker) {
    for (QWidget* w : widgets)
        widgets_.append(w);
    for (QAction* a : actions)
        actions_.append(a);
    connect(&worker_, &ConnectionWorker::busyChanged, this, &ConnectionLock::update);
    connect(&worker_, &ConnectionWorker::readingChanged, this, &ConnectionLock::update);
}

void ConnectionLock::update() {
    const bool lock = worker_.isBusy() && !worker_.isReading();
    if (lock == locked_)
        return;
    locked_ = lock;
    if (lock) {
        widgetStates_.clear();
        actionStates_.clear();
        // A widget's own state, not the one its parent imposes.
        for (const auto& w : widgets_)
            widgetStates_.append(w && !w->testAttribute(Qt::WA_ForceDisabled));
        for (const auto& a : actions_)
            actionStates_.append(a && a->isEnabled());
        for (const auto& w : widgets_)
            if (w)
                w->setEnabled(false);
        for (const auto& a : actions_)
            if (a)
                a->setEnabled(false);
        return;
    }
    for (qsizetype i = 0; i < widgets_.size(); ++i)
        if (widgets_[i])
            widgets_[i]->setEnabled(widgetStates_.value(i));
    for (qsizetype i = 0; i < actions_.size(); ++i)
        if (actions_[i])
            actions_[i]->setEnabled(actionStates_.value(i));
}
