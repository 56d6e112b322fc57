#include "db/TDataSet.h"
#include "dbui/CellEditorDelegate.h"
#include "dbui/RecordActions.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDataSource.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <algorithm>

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    {
        const QScopedValueRollback guard(changingRow_, current.row() != previous.row());
        QTableView::currentChanged(current, previous);
    }
    TDataSet* ds = dataSet();
    if (following_ || !ds || !current.isValid() || current.row() == ds->RecNo() ||
        dataSource_->isChangingRows())
        return;
    if (delegate_->hasRefusal()) {
        followDataSet();
        return;
    }
    {
        const QScopedValueRollback guard(following_, true);
        RecordActions::run(this, [ds, row = current.row()] { ds->MoveTo(row); });
    }
    followDataSet();
}

void TDBGrid::followDataSet() {
    TDataSet* ds = dataSet();
    QAbstractItemModel* m = model();
    if (!ds || !m || m->columnCount() == 0)
        return;
    const int row = ds->RecNo();
    if (row < 0 || row >= m->rowCount())
        return;
    const int column = std::clamp(currentIndex().column(), 0, m->columnCount() - 1);
    const QModelIndex target = m->index(row, column);
    if (currentIndex() != target) {
        // The data set moved by itself: what is typed belongs to a record it has left.
        if (QLineEdit* editor = delegate_->openEditor(); editor && currentIndex().row() != row)
            discardEditor();
        const QScopedValueRollback guard(following_, true);
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    }
    scrollTo(target);
}

// Every row has the same height and none is hidden, so where a row ends follows from its number.
// Asking the row header instead makes it recount the position of every row after each insertion,
// which at ten million rows holds the window up for tens of milliseconds a piece.
bool TDBGrid::rowEndsBelowViewport(int row) const {
    const QHeaderView* rows = verticalHeader();
    if (rows->hiddenSectionCount() > 0)
        return rows->sectionViewportPosition(row) + rowHeight(row) >= viewport()->height();
    const qint64 end = static_cast<qint64>(row + 1) * rows->defaultSectionSize() - rows->offset();
    return end >= viewport()->height();
}

void TDBGrid::followRowCount(int oldCount, int newCount) {
    const int above = firstInsertedRow_ - 1;
    firstInsertedRow_ = -1;
    if (newCount > oldCount && above >= 0 && rowEndsBelowViewport(above)) {
        lengthenScrollRange(newCount - oldCount);
        return;
    }
    rowCountChanged(oldCount, newCount);
}

// Rows added below a full viewport move nothing shown: with every row as high as the next, the
// scroll bar only reaches that many rows further. The view's own updateGeometries() would ask
// the row header where the row at the scroll bar's value starts, which makes it recount every
// row's position: at ten million rows, ten milliseconds for each piece that arrives.
void TDBGrid::lengthenScrollRange(int addedRows) {
    const QHeaderView* rows = verticalHeader();
    if (rows->hiddenSectionCount() > 0) {
        updateGeometries();
        return;
    }
    const int step = verticalScrollMode() == ScrollPerItem ? 1 : rows->defaultSectionSize();
    QScrollBar* bar = verticalScrollBar();
    bar->setMaximum(bar->maximum() + addedRows * step);
}

// Each click on the same title goes on from ascending to descending to the order read.
void TDBGrid::sortByColumn(int column) {
    TDataSet* ds = dataSet();
    if (!ds || !commitEditor())
        return;
    // From the order last asked for: clicks quicker than the sort go on from there.
    int next = column;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (ds->RequestedSortColumn() == column) {
        if (ds->RequestedSortOrder() == Qt::AscendingOrder)
            order = Qt::DescendingOrder;
        else
            next = -1;
    }
    RecordActions::run(this, [ds, next, order] { ds->SortBy(next, order); });
    showSortOrder();
}

void TDBGrid::showSortOrder() {
    const TDataSet* ds = dataSet();
    if (ds && ds->SortColumn() >= 0)
        horizontalHeader()->setSortIndicator(ds->SortColumn(), ds->SortOrder());
    else
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}
