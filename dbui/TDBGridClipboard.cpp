/*
 * Turns the selected cells into tab-separated text for the clipboard, and opens a viewer on the
 * current cell. The selection is split into a sorted list of rows and one of columns; hidden
 * columns are dropped and the rest put in title order before CopiedCells builds the text.
 */
#include "db/TDataSet.h"
#include "dbui/CellViewer.h"
#include "dbui/CopiedCells.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDataSource.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <algorithm>

std::vector<int> TDBGrid::shownColumns() const {
    std::vector<int> columns;
    const QHeaderView* titles = horizontalHeader();
    // Walks the visual positions and maps each to its logical column: titles dragged into the
    // order 2, 0, 1 with column 0 hidden give 2, 1.
    for (int visual = 0; visual < titles->count(); ++visual) {
        const int logical = titles->logicalIndex(visual);
        if (!titles->isSectionHidden(logical))
            columns.push_back(logical);
    }
    return columns;
}

QString TDBGrid::selectedCellsText(bool withTitles) const {
    const TDataSet* ds = dataSet();
    if (!ds)
        return {};
    QModelIndexList cells = selectionModel()->selectedIndexes();
    if (cells.isEmpty() && currentIndex().isValid())
        cells.append(currentIndex());
    // Rows and columns are gathered apart, so which pairs were selected is lost: cells (1,0) and
    // (3,2) pass on rows 1, 3 and columns 0, 2.
    std::vector<int> rows;
    std::vector<int> columns;
    for (const QModelIndex& cell : std::as_const(cells)) {
        rows.push_back(cell.row());
        columns.push_back(cell.column());
    }
    // Sorts first because std::unique drops only neighbouring duplicates.
    const auto sortedUnique = [](std::vector<int>& v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    sortedUnique(rows);
    sortedUnique(columns);
    // A selection across a hidden column holds its cells too; what is copied is what shows.
    std::erase_if(columns, [this](int c) { return isColumnHidden(c); });
    // Columns as the titles show them, which the user may have dragged into another order.
    std::sort(columns.begin(), columns.end(), [this](int a, int b) {
        return horizontalHeader()->visualIndex(a) < horizontalHeader()->visualIndex(b);
    });
    return CopiedCells::tabSeparated(*ds, rows, columns, withTitles);
}

void TDBGrid::copySelection(bool withTitles) {
    if (!dataSet())
        return;
    QGuiApplication::clipboard()->setText(selectedCellsText(withTitles));
}

void TDBGrid::viewCurrentCell() {
    const QModelIndex index = currentIndex();
    if (!dataSet() || !index.isValid())
        return;
    auto* viewer = new CellViewer(dataSource_, index, this);
    viewer->show();
}
