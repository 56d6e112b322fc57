/*
 * Builds the menu from the list of recent connections and reports a choice through chosen(),
 * leaving the connecting to whoever listens. refill() runs once at construction and again on each
 * aboutToShow, so changes to the list need no notice to the menu.
 */
#include "connect/RecentMenu.h"

#include "connect/RecentConnections.h"

using namespace Qt::StringLiterals;

RecentMenu::RecentMenu(RecentConnections& recent, QWidget* parent)
    : QMenu(u"最近的连接(&R)"_s, parent), recent_(recent) {
    setObjectName(u"RecentMenu"_s);
    menuAction()->setObjectName(u"RecentMenu"_s);
    connect(this, &QMenu::aboutToShow, this, &RecentMenu::refill);
    refill();
}

void RecentMenu::refill() {
    clear();
    const QList<RecentConnection>& entries = recent_.entries();
    if (entries.isEmpty()) {
        // A disabled line stands in for the entries, so the empty menu still explains itself.
        QAction* none = addAction(u"（没有最近的连接）"_s);
        none->setObjectName(u"RecentNone"_s);
        none->setEnabled(false);
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The first nine get their number as the key; the tenth, 0.
        const QString number = i < 9 ? u"&"_s + QString::number(i + 1) : u"1&0"_s;
        QAction* action = addAction(number + u' ' + entries.at(i).caption());
        action->setObjectName(u"Recent%1"_s.arg(i));
        // The action keeps its own copy: `entries` refers to the live list, where later changes
        // would shift or remove what index i means.
        const RecentConnection entry = entries.at(i);
        connect(action, &QAction::triggered, this, [this, entry] { emit chosen(entry); });
    }
    addSeparator();
    QAction* clearList = addAction(u"清除列表(&C)"_s);
    clearList->setObjectName(u"RecentClear"_s);
    clearList->setEnabled(!entries.isEmpty());
    // The entries are made anew when the menu opens next.
    connect(clearList, &QAction::triggered, this, [this] { recent_.clear(); });
}
