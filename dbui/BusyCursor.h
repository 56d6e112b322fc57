#pragma once

#include <QApplication>
#include <QCursor>

// Shows the busy cursor while it lives: the window does not answer while the database works,
// and this tells the user why.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
