#include "dbui/TDBGrid.h"

#include "db/TDataSet.h"
#include "dbui/CellEditorDelegate.h"
#include "dbui/ColumnMenu.h"
#include "dbui/ColumnTitles.h"
#include "dbui/RecordActions.h"
#include "dbui/TDataSource.h"

#include <QContextMenuEvent>
#include <QHeaderView>

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent), delegate_(new CellEditorDelegate(this)), menu_(*this),
      columnMenu_(new ColumnMenu(this)), columnWidths_(*this) {
    setHorizontalHeader(new ColumnTitles(this));
    setItemDelegate(delegate_);
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(ScrollPerPixel);

    // Fixed row heights keep a million rows as cheap as ten: nothing is measured per row.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setHighlightSections(false);
    // Rows arriving below the visible ones change only the scroll bar; the view would repaint
    // every visible cell for each piece of a big table.
    disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int, int)), this,
               SLOT(rowCountChanged(int, int)));
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &TDBGrid::followRowCount);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    // Titles are dragged into another order; a click without a drag still sorts.
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, columnMenu_,
            &ColumnMenu::showAt);
    // A click on a title sorts by that column; selecting the column would move to another
    // record, posting an edit.
    horizontalHeader()->setSectionsClickable(true);
    disconnect(horizontalHeader(), SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    disconnect(horizontalHeader(), SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TDBGrid::sortByColumn);
    fitRowHeight();
}

TDBGrid::~TDBGrid() {
    if (dataSource_)
        dataSource_->removeEditorHost(this);
}

void TDBGrid::setDataSource(TDataSource* source) {
    if (source == dataSource_)
        return;
    if (dataSource_) {
        dataSource_->removeEditorHost(this);
        disconnect(dataSource_, nullptr, this, nullptr);
    }
    dataSource_ = source;
    QItemSelectionModel* oldSelection = selectionModel();
    setModel(source);
    delete oldSelection;
    columnWidths_.forget();
    if (!source)
        return;
    source->addEditorHost(this);
    connect(source, &TDataSource::currentRowChanged, this, &TDBGrid::followDataSet);
    connect(source, &QAbstractItemModel::modelReset, this,
            [this] { columnWidths_.fitAll(dataSet()); });
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first) { firstInsertedRow_ = first; });
    // The columns of a table being read are fitted to its first rows once they are in; number
    // columns widen to their widest value as more arrive.
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!columnWidths_.measuredOnRows() && dataSet() && dataSet()->Reading())
            columnWidths_.fitAll(dataSet());
        columnWidths_.fitNumbers(dataSet());
    });
    connect(source, &QAbstractItemModel::layoutChanged, this,
            [this] { columnWidths_.fitNumbers(dataSet()); });
    connect(source, &QObject::destroyed, this, [this] { columnWidths_.forget(); });
    // Shown once the answer's own handling is over, not from inside it.
    connect(
        source, &TDataSource::operationFailed, this,
        [this](const QString& message) { RecordActions::showError(this, message); },
        Qt::QueuedConnection);
    connect(source, &TDataSource::dataSetChanged, this, &TDBGrid::showSortOrder);
    connect(source, &QAbstractItemModel::layoutChanged, this, &TDBGrid::showSortOrder);
    columnWidths_.fitAll(dataSet());
    followDataSet();
    showSortOrder();
}

TDataSet* TDBGrid::dataSet() const {
    TDataSet* ds = dataSource_ ? dataSource_->DataSet() : nullptr;
    return ds && ds->Active() ? ds : nullptr;
}

void TDBGrid::keyboardSearch(const QString&) {
    // Typing starts an editor; jumping to a row whose text matches would search every row.
}

void TDBGrid::fitColumn(int column) {
    columnWidths_.fit(column, dataSet());
}

void TDBGrid::fitRowHeight() {
    const QFontMetrics metrics(font());
    verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    verticalHeader()->setMinimumSectionSize(metrics.height() + 2);
    verticalHeader()->setFixedWidth(metrics.horizontalAdvance(TDataSource::browseMark()) + 16);
}

void TDBGrid::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        fitRowHeight();
    QTableView::changeEvent(event);
}

GridMenu::Offer TDBGrid::menuOffer() const {
    const TDataSet* ds = dataSet();
    const QModelIndex index = currentIndex();
    GridMenu::Offer offer;
    offer.setNull = dataSource_ && index.isValid() && dataSource_->whyNotEditable(index).isEmpty();
    offer.cell = ds && index.isValid();
    offer.rows = ds != nullptr;
    offer.deleteRecord =
        ds && ds->rowChangeReason().isEmpty() && ds->RecNo() >= 0 && !ds->IsEmpty();
    return offer;
}

void TDBGrid::contextMenuEvent(QContextMenuEvent* event) {
    menu_.exec(event->globalPos(), menuOffer());
}
