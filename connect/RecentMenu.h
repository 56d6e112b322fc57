#pragma once

#include "connect/RecentConnection.h"

#include <QMenu>

class RecentConnections;

// 最近的连接: one entry per remembered connection, newest first, and 清除列表. Its entries are
// made anew each time it opens, from the list as it is then.
class RecentMenu : public QMenu {
    Q_OBJECT
public:
    RecentMenu(RecentConnections& recent, QWidget* parent);

    // Makes the entries from the list as it is now.
    void refill();

signals:
    void chosen(const RecentConnection& connection);

private:
    RecentConnections& recent_;
};
