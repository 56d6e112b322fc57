/*
 * Builds the title menu afresh for each request, from the state of the grid's header at that
 * moment, and carries out its entries. Apart from the filter, the entries call the public methods
 * below, which act on the grid and then emit columnsArranged(), or layoutReset() after a reset, so
 * that a listener sees the finished arrangement. Columns are passed by logical index, which stays
 * the same when titles are dragged; only the visual index changes.
 */
#include "dbui/ColumnMenu.h"

#include "db/TDataSet.h"
#include "dbui/RecordActions.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDataSource.h"

#include <QHeaderView>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace {

QString titleOf(const TDBGrid& grid, int column) {
    return grid.model() ? grid.model()->headerData(column, Qt::Horizontal).toString() : QString();
}

} // namespace

ColumnMenu::ColumnMenu(TDBGrid* grid) : QObject(grid), grid_(grid) {}

std::unique_ptr<QMenu> ColumnMenu::menuFor(int column) {
    // The grid is the parent, but the caller owns the menu and must let it go before the grid
    // goes, or it would be deleted twice.
    auto menu = std::make_unique<QMenu>(grid_);
    menu->setObjectName(u"ColumnMenu"_s);
    const QHeaderView* titles = grid_->horizontalHeader();
    const bool onColumn = column >= 0 && column < titles->count();
    const int shown = static_cast<int>(grid_->shownColumns().size());

    QAction* hide =
        menu->addAction(onColumn ? u"隐藏列“%1”"_s.arg(titleOf(*grid_, column)) : u"隐藏列"_s,
                        [this, column] { hideColumn(column); });
    hide->setObjectName(u"hideColumn"_s);
    // The last column that shows stays: the titles would be gone, and this menu with them.
    hide->setEnabled(onColumn && shown > 1);

    QMenu* hidden = menu->addMenu(u"显示隐藏的列"_s);
    hidden->setObjectName(u"hiddenColumns"_s);
    // Walked by visual position, so the hidden columns are listed in the order the titles were
    // dragged into.
    for (int visual = 0; visual < titles->count(); ++visual) {
        const int c = titles->logicalIndex(visual);
        if (titles->isSectionHidden(c))
            hidden->addAction(titleOf(*grid_, c), [this, c] { showColumn(c); });
    }
    if (!hidden->isEmpty()) {
        hidden->addSeparator();
        hidden->addAction(u"全部显示"_s, [this] { showAllColumns(); })
            ->setObjectName(u"showAllColumns"_s);
    }
    hidden->setEnabled(!hidden->isEmpty());

    menu->addAction(u"最适合的列宽"_s, [this, column] { fitColumn(column); })->setEnabled(onColumn);
    menu->addAction(u"恢复默认布局"_s, [this] { resetLayout(); })->setObjectName(u"resetLayout"_s);
    menu->addSeparator();
    QAction* filter =
        menu->addAction(u"筛选…"_s, [this, column] { emit grid_->filterRequested(column); });
    filter->setObjectName(u"filterColumn"_s);
    filter->setEnabled(onColumn);
    return menu;
}

void ColumnMenu::showAt(const QPoint& titlePos) {
    QHeaderView* titles = grid_->horizontalHeader();
    const std::unique_ptr<QMenu> menu = menuFor(titles->logicalIndexAt(titlePos));
    menu->exec(titles->viewport()->mapToGlobal(titlePos));
}

void ColumnMenu::hideColumn(int column) {
    if (column < 0 || grid_->shownColumns().size() <= 1)
        return;
    grid_->hideColumn(column);
    emit columnsArranged();
}

void ColumnMenu::showColumn(int column) {
    grid_->showColumn(column);
    emit columnsArranged();
}

void ColumnMenu::showAllColumns() {
    QHeaderView* titles = grid_->horizontalHeader();
    for (int c = 0; c < titles->count(); ++c)
        titles->showSection(c);
    emit columnsArranged();
}

void ColumnMenu::fitColumn(int column) {
    grid_->fitColumn(column);
    emit columnsArranged();
}

void ColumnMenu::resetLayout() {
    QHeaderView* titles = grid_->horizontalHeader();
    for (int c = 0; c < titles->count(); ++c) {
        titles->showSection(c);
        // Columns before c are in place already, so a move only shifts those from c on. Titles in
        // the order 2, 0, 1 become 0, 2, 1 at c = 0 and 0, 1, 2 at c = 1.
        if (const int from = titles->visualIndex(c); from != c)
            titles->moveSection(from, c);
        grid_->fitColumn(c);
    }
    TDataSet* ds = grid_->DataSource() ? grid_->DataSource()->DataSet() : nullptr;
    // Here -1 asks for no sort; rows without a requested sort are left alone.
    if (ds && ds->Active() && ds->RequestedSortColumn() >= 0)
        RecordActions::run(grid_, [ds] { ds->SortBy(-1); });
    emit layoutReset();
}
