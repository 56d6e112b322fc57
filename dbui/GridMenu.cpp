/*
 * Builds one set of actions that serve both as the grid's keyboard shortcuts and as entries of its
 * context menu. The constructor makes them children of the grid and connects each to the grid, so
 * a key and a menu choice take the same path. exec sets which entries are enabled for as long as
 * the menu is up, then enables them all again.
 */
#include "dbui/GridMenu.h"

#include "dbui/TDBGrid.h"
#include "dbui/TDataSource.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

GridMenu::GridMenu(TDBGrid& grid)
    : grid_(grid), setNull_(new QAction(u"设为 NULL"_s, &grid)),
      delete_(new QAction(u"删除当前记录"_s, &grid)), copy_(new QAction(u"复制"_s, &grid)),
      copyWithTitles_(new QAction(u"复制（含列名）"_s, &grid)),
      export_(new QAction(u"导出…"_s, &grid)), viewCell_(new QAction(u"查看单元格…"_s, &grid)) {
    // Being a child of the grid does not make an action hear its key; addAction does. The context
    // lets the key work while a child of the grid, such as a cell editor, has the focus.
    const auto gridShortcut = [&grid](QAction* action, const QKeySequence& keys) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        grid.addAction(action);
    };
    gridShortcut(setNull_, QKeySequence(Qt::CTRL | Qt::Key_0));
    gridShortcut(delete_, QKeySequence(Qt::CTRL | Qt::Key_Delete));
    gridShortcut(copy_, QKeySequence(Qt::CTRL | Qt::Key_C));
    gridShortcut(copyWithTitles_, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    gridShortcut(viewCell_, QKeySequence(Qt::SHIFT | Qt::Key_Return));
    // Qt tells the main Return key from the keypad's Enter, so both are listed; this list replaces
    // the single key set above.
    viewCell_->setShortcuts(
        {QKeySequence(Qt::SHIFT | Qt::Key_Return), QKeySequence(Qt::SHIFT | Qt::Key_Enter)});
    // Not while a cell editor has the focus: what is typed there is not the cell's value yet.
    viewCell_->setShortcutContext(Qt::WidgetShortcut);

    QObject::connect(setNull_, &QAction::triggered, &grid, &TDBGrid::setCurrentCellNull);
    QObject::connect(delete_, &QAction::triggered, &grid, &TDBGrid::deleteCurrentRecord);
    QObject::connect(copy_, &QAction::triggered, &grid, [&grid] { grid.copySelection(false); });
    QObject::connect(copyWithTitles_, &QAction::triggered, &grid,
                     [&grid] { grid.copySelection(true); });
    QObject::connect(viewCell_, &QAction::triggered, &grid, &TDBGrid::viewCurrentCell);
    // Export has no key, so it does not go through gridShortcut.
    export_->setObjectName(u"actionExport"_s);
    QObject::connect(export_, &QAction::triggered, &grid, &TDBGrid::exportRequested);
}

void GridMenu::exec(const QPoint& globalPos, const Offer& offer) {
    setNull_->setEnabled(offer.setNull);
    copy_->setEnabled(offer.cell);
    copyWithTitles_->setEnabled(offer.cell);
    viewCell_->setEnabled(offer.cell);
    export_->setEnabled(offer.rows);
    delete_->setEnabled(offer.deleteRecord);
    // The menu lives only for this call, but the actions belong to the grid and outlast it.
    QMenu menu(&grid_);
    menu.addAction(copy_);
    menu.addAction(copyWithTitles_);
    menu.addAction(export_);
    menu.addSeparator();
    menu.addAction(setNull_);
    menu.addAction(viewCell_);
    menu.addSeparator();
    menu.addAction(delete_);
    // Blocks until the menu closes, so the entries keep their offered state until the choice is
    // made.
    menu.exec(globalPos);
    // Shortcuts check for themselves; a disabled action would not even see its key.
    for (QAction* action : {setNull_, delete_, copy_, copyWithTitles_, export_, viewCell_})
        action->setEnabled(true);
}
