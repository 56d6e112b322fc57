/*
 * Keeps three flags and works out every control's state from them again whenever one is set, so
 * the setters may be called in any order. Until the first such call the controls stay as they
 * were.
 */
#include "widgets/MainWindowStates.h"

#include <QAction>
#include <QWidget>

MainWindowStates::MainWindowStates(const Controls& controls, QObject* parent)
    : QObject(parent), SQLS1_(controls.SQLS1), R1_(controls.R1), Edit1_(controls.Edit1),
      Button1_(controls.Button1) {
    // Kept as guarded pointers, so a widget deleted later is skipped in apply().
    for (QWidget* w : controls.usingTheConnection)
        usingTheConnection_.append(w);
}

void MainWindowStates::setConnected(bool connected) {
    connected_ = connected;
    apply();
}

void MainWindowStates::setSearchable(bool searchable) {
    searchable_ = searchable;
    apply();
}

void MainWindowStates::setWaiting(bool waiting) {
    waiting_ = waiting;
    apply();
}

void MainWindowStates::apply() {
    const bool free = !waiting_;
    if (SQLS1_)
        SQLS1_->setEnabled(connected_ && free);
    if (R1_)
        R1_->setEnabled(connected_ && free);
    // Not tied to waiting: with searchable and waiting both true, the box stays usable while
    // Button1 is disabled.
    if (Edit1_)
        Edit1_->setEnabled(searchable_);
    if (Button1_)
        Button1_->setEnabled(searchable_ && free);
    for (const auto& w : usingTheConnection_)
        if (w)
            w->setEnabled(free);
}
