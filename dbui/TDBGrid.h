#pragma once

#include "dbui/ColumnWidths.h"
#include "dbui/EditorHost.h"
#include "dbui/GridMenu.h"

#include <QPointer>
#include <QTableView>
#include <vector>

class CellEditorDelegate;
class ColumnMenu;
class QAction;
class TDataSet;
class TDataSource;

// The data-bound grid: shows and edits the data set of its data source in place. Its current
// row is the data set's current row, both ways; a cell editor opens only on that row, and its
// value reaches the data set before anything posts. Every action on the data set that fails
// is shown to the user here.
class TDBGrid : public QTableView, private EditorHost {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    TDataSource* DataSource() const { return dataSource_; }
    void setDataSource(TDataSource* source);

    // Two of the context menu's entries: NULL into the cell (Ctrl+0), and the export.
    QAction* setNullAction() const { return menu_.setNullAction(); }
    QAction* exportAction() const { return menu_.exportAction(); }

    // The selected cells as tab-separated text, as Ctrl+C puts it on the clipboard.
    QString selectedCellsText(bool withTitles) const;
    void copySelection(bool withTitles);
    // Opens a window with the current cell's whole value.
    void viewCurrentCell();

    void setCurrentCellNull();
    // Asks first.
    void deleteCurrentRecord();
    void insertRecord();
    void postRecord();
    void cancelRecord();
    // As a click on the column's title: ascending, then descending, then as read.
    void sortByColumn(int column);

    // The columns that show, in the order their titles show (what copy and export take).
    std::vector<int> shownColumns() const;
    // Gives the column the width it had when the rows were shown: as wide as its title and the
    // values of its first rows.
    void fitColumn(int column);
    // The menu of the column titles.
    ColumnMenu* columnMenu() const { return columnMenu_; }

    using QTableView::edit;
    void keyboardSearch(const QString& search) override;

signals:
    // The user asked to export the rows shown.
    void exportRequested();
    // The user asked to filter the rows by the values of `column` (the data set's numbering).
    void filterRequested(int column);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TDataSet* dataSet() const;

    // The editing protocol: an editor opens only on the data set's current row, and what it
    // holds reaches the data set before anything acts on it.
    bool isEditAttempt(EditTrigger trigger, const QEvent* event) const;
    bool commitEditor() override;
    void discardEditor() override;
    void reportRefusal();
    void watchEditor();
    void startEditing();

    // Following the data set: its current row, its rows arriving, its order.
    void followDataSet();
    bool rowEndsBelowViewport(int row) const;
    // Repaints only where rows were inserted among those shown.
    void followRowCount(int oldCount, int newCount);
    void lengthenScrollRange(int addedRows);
    void showSortOrder();

    void fitRowHeight();
    GridMenu::Offer menuOffer() const;

    QPointer<TDataSource> dataSource_;
    CellEditorDelegate* delegate_;
    GridMenu menu_;
    ColumnMenu* columnMenu_;
    ColumnWidths columnWidths_;
    bool following_ = false;
    bool changingRow_ = false;
    int firstInsertedRow_ = -1; // of the insertion under way
};
