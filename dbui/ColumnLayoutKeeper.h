#pragma once

#include "dbui/ColumnLayout.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>

class ColumnLayoutStore;
class TDBGrid;
class TDataSet;

// Remembers how the user arranged the columns of each table a grid shows, and arranges them so
// again when that table opens again on the same connection: widths, the order the titles were
// dragged into, hidden columns, and the sort, which the data set finds as a click on a title
// would, once the rows are in. Only what the user arranged is kept, so a table left as the grid
// showed it takes what the grid finds each time. Query results are not kept.
//
// Made once the grid has its data source, so that it arranges the titles after the grid has
// fitted them.
class ColumnLayoutKeeper : public QObject {
    Q_OBJECT
public:
    ColumnLayoutKeeper(TDBGrid& grid, ColumnLayoutStore& store);

    // Keeps the layout of the table shown now, if the user arranged it: before the grid goes.
    void leave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown {
        QString place;
        QString table;
        QStringList names;
        bool operator==(const Shown&) const = default;
    };
    Shown shownNow() const;
    void capture();
    void follow();
    void keepCaptured();
    void sortOnceRead();
    void arrangedByUser();

    TDBGrid& grid_;
    ColumnLayoutStore& store_;
    Shown shown_;
    ColumnLayout captured_;
    bool arranged_ = false; // by the user, or kept from before
    bool userAtTitles_ = false;
    QString pendingSort_; // the column to sort by once the rows are in
    Qt::SortOrder pendingOrder_ = Qt::AscendingOrder;
    QPointer<TDataSet> sorted_;
    std::uint64_t sortedEpoch_ = 0;
};
