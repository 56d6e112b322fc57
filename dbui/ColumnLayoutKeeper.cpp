#include "dbui/ColumnLayoutKeeper.h"

#include "db/ConnectionPlace.h"
#include "db/DbError.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "dbui/ColumnLayoutStore.h"
#include "dbui/ColumnMenu.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDataSource.h"

#include <QEvent>
#include <QHeaderView>
#include <QTimer>

ColumnLayoutKeeper::ColumnLayoutKeeper(TDBGrid& grid, ColumnLayoutStore& store)
    : QObject(&grid), grid_(grid), store_(store) {
    QHeaderView* titles = grid.horizontalHeader();
    titles->viewport()->installEventFilter(this);
    const auto byUserHand = [this] {
        if (userAtTitles_)
            arrangedByUser();
    };
    connect(titles, &QHeaderView::sectionResized, this, byUserHand);
    connect(titles, &QHeaderView::sectionMoved, this, byUserHand);
    connect(titles, &QHeaderView::sectionClicked, this, [this] {
        pendingSort_.clear();
        arrangedByUser();
    });
    connect(grid.columnMenu(), &ColumnMenu::columnsArranged, this,
            &ColumnLayoutKeeper::arrangedByUser);
    connect(grid.columnMenu(), &ColumnMenu::layoutReset, this, [this] {
        if (!shown_.table.isEmpty())
            store_.forget(shown_.place, shown_.table);
        arranged_ = false;
        pendingSort_.clear();
    });
    if (TDataSource* source = grid.DataSource()) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
                &ColumnLayoutKeeper::capture);
        connect(source, &QAbstractItemModel::modelReset, this, &ColumnLayoutKeeper::follow);
        connect(source, &TDataSource::dataSetChanged, this, &ColumnLayoutKeeper::sortOnceRead);
    }
    follow();
}

// A press on the titles starts what the user does with them: dragging an edge or a title, or
// a double click on an edge; what changes until the release is theirs.
bool ColumnLayoutKeeper::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        userAtTitles_ = true;
        break;
    case QEvent::MouseButtonRelease:
        // A dragged title lands with the release: it is the user's until the header is done.
        QTimer::singleShot(0, this, [this] { userAtTitles_ = false; });
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ColumnLayoutKeeper::arrangedByUser() {
    if (!shown_.table.isEmpty())
        arranged_ = true;
}

ColumnLayoutKeeper::Shown ColumnLayoutKeeper::shownNow() const {
    TDataSource* source = grid_.DataSource();
    const auto* table = source ? qobject_cast<const TADOTable*>(source->DataSet()) : nullptr;
    if (!table || !table->Active() || table->FieldCount() == 0)
        return {};
    Shown shown{connectionPlace(table->Connection().ConnectionString()), table->TableName(), {}};
    if (shown.place.isEmpty() || shown.table.isEmpty())
        return {};
    table->GetFieldNames(shown.names);
    return shown;
}

// Before the titles go with the rows they belong to.
void ColumnLayoutKeeper::capture() {
    if (shown_.table.isEmpty())
        return;
    captured_ = ColumnLayout::of(*grid_.horizontalHeader(), shown_.names);
    const QHeaderView* titles = grid_.horizontalHeader();
    const int sorted = titles->sortIndicatorSection();
    TDataSource* source = grid_.DataSource();
    const TDataSet* ds = source ? source->DataSet() : nullptr;
    const int column = ds && ds->Active() ? ds->RequestedSortColumn() : sorted;
    const Qt::SortOrder order =
        ds && ds->Active() ? ds->RequestedSortOrder() : titles->sortIndicatorOrder();
    if (column >= 0 && column < shown_.names.size()) {
        captured_.sortColumn = shown_.names.at(column);
        captured_.sortOrder = order;
    } else if (!pendingSort_.isEmpty()) {
        // Closed before the rows were in: the sort still to come is the one kept.
        captured_.sortColumn = pendingSort_;
        captured_.sortOrder = pendingOrder_;
    }
}

void ColumnLayoutKeeper::keepCaptured() {
    if (arranged_ && !shown_.table.isEmpty())
        store_.keep(shown_.place, shown_.table, captured_);
}

void ColumnLayoutKeeper::leave() {
    capture();
    keepCaptured();
    arranged_ = false;
}

void ColumnLayoutKeeper::follow() {
    const Shown now = shownNow();
    // Read again (a refresh): the titles stay as they are, the data set keeps its sort.
    if (!now.table.isEmpty() && now == shown_)
        return;
    keepCaptured();
    shown_ = now;
    arranged_ = false;
    pendingSort_.clear();
    if (shown_.table.isEmpty())
        return;
    const auto layout = store_.find(shown_.place, shown_.table);
    if (!layout)
        return;
    arranged_ = true;
    layout->applyTo(*grid_.horizontalHeader(), shown_.names);
    if (shown_.names.contains(layout->sortColumn)) {
        pendingSort_ = layout->sortColumn;
        pendingOrder_ = layout->sortOrder;
        sortOnceRead();
    }
    // The grid fits the columns again to the first rows that arrive; they are arranged again
    // after it has.
    TDataSource* source = grid_.DataSource();
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(source, &QAbstractItemModel::rowsInserted, this,
                    [this, source, once, layout = *layout, names = shown_.names] {
                        disconnect(*once);
                        const TDataSet* ds = source->DataSet();
                        if (shown_.names == names && ds && ds->Reading())
                            layout.applyTo(*grid_.horizontalHeader(), names);
                    });
    connect(
        source, &QAbstractItemModel::modelAboutToBeReset, this,
        [once] { QObject::disconnect(*once); }, Qt::SingleShotConnection);
}

// Sorting waits until the last row is in; then it runs as a click on the title would.
void ColumnLayoutKeeper::sortOnceRead() {
    TDataSource* source = grid_.DataSource();
    TDataSet* ds = source ? source->DataSet() : nullptr;
    if (pendingSort_.isEmpty() || !ds || !ds->Active() || ds->Reading() || ds->Sorting())
        return;
    const int column = ds->fieldIndex(pendingSort_);
    const Qt::SortOrder order = pendingOrder_;
    pendingSort_.clear();
    if (column < 0)
        return;
    sorted_ = ds;
    sortedEpoch_ = ds->epoch();
    // Not from inside the read's own ending.
    QTimer::singleShot(0, this, [this, column, order] {
        if (!sorted_ || sorted_->epoch() != sortedEpoch_ || sorted_->RequestedSortColumn() >= 0)
            return;
        try {
            sorted_->SortBy(column, order);
        } catch (const DbError&) {
            // Something else has started meanwhile (an edit refused, the window waiting): the
            // rows stay as read, as if the sort had not been kept.
        }
    });
}
