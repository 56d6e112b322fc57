#include "dbui/TDBGrid.h"

#include "db/TDataSet.h"
#include "dbui/CellEditorDelegate.h"
#include "dbui/CellViewer.h"
#include "dbui/ColumnMenu.h"
#include "dbui/CopiedCells.h"
#include "dbui/RecordActions.h"
#include "dbui/TDataSource.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Initial column widths come from this many rows at most: measuring every row of a large
// result would cost more than opening it.
constexpr int widthSampleRows = 100;
constexpr int minColumnWidth = 40;
constexpr int maxColumnWidth = 300;
// The longest number kept (DECIMAL(65,30) with its sign and point); text beyond it in a number
// column of a driver that types each value on its own is not a number.
constexpr std::size_t longestNumber = 67;

bool isEditing(const TDataSet* ds) {
    return ds && (ds->State() == DataSetState::Edit || ds->State() == DataSetState::Insert);
}

// Column titles that show their beginning and "…" where the column is too narrow for them (the
// whole name is in the tooltip); the style would show their middle, cut at both ends.
class ColumnTitles : public QHeaderView {
public:
    explicit ColumnTitles(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        int room = sectionSize(logicalIndex) -
                   2 * style()->pixelMetric(QStyle::PM_HeaderMargin, option, this);
        if (option->sortIndicator != QStyleOptionHeader::None)
            room -= style()->pixelMetric(QStyle::PM_HeaderMarkSize, option, this);
        option->text =
            option->fontMetrics.elidedText(option->text, Qt::ElideRight, std::max(room, 0));
    }
};

} // namespace

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent), delegate_(new CellEditorDelegate(this)),
      setNull_(new QAction(u"设为 NULL"_s, this)), delete_(new QAction(u"删除当前记录"_s, this)),
      copy_(new QAction(u"复制"_s, this)), copyWithTitles_(new QAction(u"复制（含列名）"_s, this)),
      export_(new QAction(u"导出…"_s, this)), viewCell_(new QAction(u"查看单元格…"_s, this)),
      columnMenu_(new ColumnMenu(this)) {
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

    setNull_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    setNull_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(setNull_, &QAction::triggered, this, &TDBGrid::setCurrentCellNull);
    delete_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    delete_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(delete_, &QAction::triggered, this, &TDBGrid::deleteCurrentRecord);
    addAction(setNull_);
    addAction(delete_);

    const auto gridShortcut = [this](QAction* action, const QKeySequence& keys) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    };
    gridShortcut(copy_, QKeySequence(Qt::CTRL | Qt::Key_C));
    gridShortcut(copyWithTitles_, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    gridShortcut(viewCell_, QKeySequence(Qt::SHIFT | Qt::Key_Return));
    viewCell_->setShortcuts(
        {QKeySequence(Qt::SHIFT | Qt::Key_Return), QKeySequence(Qt::SHIFT | Qt::Key_Enter)});
    // Not while a cell editor has the focus: what is typed there is not the cell's value yet.
    viewCell_->setShortcutContext(Qt::WidgetShortcut);
    connect(copy_, &QAction::triggered, this, [this] { copySelection(false); });
    connect(copyWithTitles_, &QAction::triggered, this, [this] { copySelection(true); });
    connect(viewCell_, &QAction::triggered, this, &TDBGrid::viewCurrentCell);
    export_->setObjectName(u"actionExport"_s);
    connect(export_, &QAction::triggered, this, &TDBGrid::exportRequested);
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
    fittedFields_.clear();
    if (!source)
        return;
    source->addEditorHost(this);
    connect(source, &TDataSource::currentRowChanged, this, &TDBGrid::followDataSet);
    connect(source, &QAbstractItemModel::modelReset, this, &TDBGrid::fitColumns);
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first) { firstInsertedRow_ = first; });
    // The columns of a table being read are fitted to its first rows once they are in; number
    // columns widen to their widest value as more arrive.
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!fittedOnRows_ && dataSet() && dataSet()->Reading())
            fitColumns();
        fitNumberColumns();
    });
    connect(source, &QAbstractItemModel::layoutChanged, this, &TDBGrid::fitNumberColumns);
    connect(source, &QObject::destroyed, this, [this] { fittedFields_.clear(); });
    // Shown once the answer's own handling is over, not from inside it.
    connect(
        source, &TDataSource::operationFailed, this,
        [this](const QString& message) { RecordActions::showError(this, message); },
        Qt::QueuedConnection);
    connect(source, &TDataSource::dataSetChanged, this, &TDBGrid::showSortOrder);
    connect(source, &QAbstractItemModel::layoutChanged, this, &TDBGrid::showSortOrder);
    fitColumns();
    followDataSet();
    showSortOrder();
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

TDataSet* TDBGrid::dataSet() const {
    TDataSet* ds = dataSource_ ? dataSource_->DataSet() : nullptr;
    return ds && ds->Active() ? ds : nullptr;
}

void TDBGrid::keyboardSearch(const QString&) {
    // Typing starts an editor; jumping to a row whose text matches would search every row.
}

bool TDBGrid::isEditAttempt(EditTrigger trigger, const QEvent* event) const {
    if (!editTriggers().testFlag(trigger))
        return false;
    switch (trigger) {
    case DoubleClicked:
    case EditKeyPressed:
        return true;
    case AnyKeyPressed: {
        if (!event || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const Qt::KeyboardModifiers chord =
            Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        return !key->text().isEmpty() && key->text().at(0).isPrint() && !(key->modifiers() & chord);
    }
    default:
        return false;
    }
}

bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    TDataSet* ds = dataSet();
    if (!ds || !index.isValid())
        return QTableView::edit(index, trigger, event);
    if (state() != EditingState && isEditAttempt(trigger, event)) {
        const QString why = dataSource_->whyNotEditable(index);
        if (!why.isEmpty()) {
            RecordActions::explainNotEditable(this, why);
            return true;
        }
    }
    // Editing another row would leave the data set's pending edit on the wrong record.
    if (index.row() != ds->RecNo())
        return false;
    const bool opened = QTableView::edit(index, trigger, event);
    if (opened)
        watchEditor();
    return opened;
}

void TDBGrid::watchEditor() {
    if (QLineEdit* editor = delegate_->openEditor())
        connect(editor, &QLineEdit::textEdited, this, &TDBGrid::startEditing, Qt::UniqueConnection);
}

// Typing into a cell puts the record into Edit at once, as the row indicator and the
// navigator's post and cancel buttons then show.
void TDBGrid::startEditing() {
    TDataSet* ds = dataSet();
    if (ds && ds->State() == DataSetState::Browse)
        RecordActions::run(this, [ds] { ds->Edit(); });
}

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

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // A commit queued by the editor may arrive after the editor was already closed.
    if (editor != delegate_->openEditor())
        return;
    const bool typedInto = delegate_->isModified(editor);
    if (delegate_->hasRefusal()) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        QTimer::singleShot(0, this, &TDBGrid::reportRefusal);
        return;
    }
    switch (hint) {
    case QAbstractItemDelegate::SubmitModelCache:
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (!changingRow_)
            postRecord();
        break;
    case QAbstractItemDelegate::RevertModelCache:
        // The first Esc takes back what was typed in the cell, the next one the whole record;
        // one is enough when the record holds nothing else.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (!typedInto || !dataSet() || !dataSet()->Modified())
            cancelRecord();
        break;
    default:
        QTableView::closeEditor(editor, hint);
        break;
    }
}

bool TDBGrid::commitEditor() {
    QLineEdit* editor = delegate_->openEditor();
    if (!editor)
        return true;
    commitData(editor);
    const bool refused = delegate_->hasRefusal();
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (refused) {
        reportRefusal();
        return false;
    }
    return true;
}

void TDBGrid::discardEditor() {
    if (QLineEdit* editor = delegate_->openEditor())
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// The editor is closed while the box is up, so that losing focus to the box cannot commit the
// same text again; then it opens once more with what the user typed, to be corrected.
void TDBGrid::reportRefusal() {
    const auto refusal = delegate_->takeRefusal();
    if (!refusal)
        return;
    RecordActions::showError(this, refusal->message);
    TDataSet* ds = dataSet();
    if (!ds || !refusal->index.isValid() || refusal->index.row() != ds->RecNo())
        return;
    {
        const QScopedValueRollback guard(following_, true);
        setCurrentIndex(refusal->index);
    }
    if (QTableView::edit(refusal->index, AllEditTriggers, nullptr)) {
        watchEditor();
        delegate_->restoreText(refusal->text);
    }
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
        updateGeometries();
        return;
    }
    rowCountChanged(oldCount, newCount);
}

void TDBGrid::fitColumns() {
    QAbstractItemModel* m = model();
    if (!m)
        return;
    const int columns = m->columnCount();
    QStringList names;
    names.reserve(columns);
    for (int c = 0; c < columns; ++c)
        names.append(m->headerData(c, Qt::Horizontal).toString());
    const int rows = std::min(m->rowCount(), widthSampleRows);
    if (names == fittedFields_ && (fittedOnRows_ || rows == 0))
        return;
    fittedFields_ = names;
    fittedOnRows_ = rows > 0;
    for (int c = 0; c < columns; ++c)
        setColumnWidth(c, fittedWidth(c, rows));
    fitNumberColumns();
}

int TDBGrid::fittedWidth(int column, int rows) const {
    const QAbstractItemModel* m = model();
    const QFontMetrics cellMetrics(font());
    const QFontMetrics titleMetrics(horizontalHeader()->font());
    // Room for the sort arrow beside the title.
    const int titleMargin = 16 + style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, this);
    int width = titleMetrics.horizontalAdvance(m->headerData(column, Qt::Horizontal).toString()) +
                titleMargin;
    for (int r = 0; r < rows && width < maxColumnWidth; ++r) {
        const QString text = m->data(m->index(r, column)).toString();
        width = std::max(width, cellMetrics.horizontalAdvance(text) + 10);
    }
    return std::clamp(width, minColumnWidth, maxColumnWidth);
}

void TDBGrid::fitColumn(int column) {
    QAbstractItemModel* m = model();
    if (!m || column < 0 || column >= m->columnCount())
        return;
    setColumnWidth(column, fittedWidth(column, std::min(m->rowCount(), widthSampleRows)));
    fitNumberColumns();
}

std::vector<int> TDBGrid::shownColumns() const {
    std::vector<int> columns;
    const QHeaderView* titles = horizontalHeader();
    for (int visual = 0; visual < titles->count(); ++visual) {
        const int logical = titles->logicalIndex(visual);
        if (!titles->isSectionHidden(logical))
            columns.push_back(logical);
    }
    return columns;
}

// A number cut short would show another number: a number column is as wide as its longest
// value, as the store tells it, written in the font's widest characters of numbers.
void TDBGrid::fitNumberColumns() {
    const TDataSet* ds = dataSet();
    if (!ds || !model() || model()->columnCount() != ds->FieldCount())
        return;
    const QFontMetrics metrics(font());
    int widestCharacter = 0;
    for (const QChar c : u"0123456789-+.e"_s)
        widestCharacter = std::max(widestCharacter, metrics.horizontalAdvance(c));
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    for (int c = 0; c < ds->FieldCount(); ++c) {
        const Field& field = ds->field(c);
        if (!showsAsNumber(field))
            continue;
        // A double's text may be a character longer than the store counts it.
        const std::size_t extra = field.storage == FieldStorage::Real ? 1 : 0;
        const std::size_t characters = std::min(ds->longestNumberText(c), longestNumber) + extra;
        const int need = static_cast<int>(characters) * widestCharacter + margins + 4;
        if (columnWidth(c) < need)
            setColumnWidth(c, need);
    }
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

void TDBGrid::setCurrentCellNull() {
    const QModelIndex index = currentIndex();
    if (!dataSet() || !index.isValid())
        return;
    const QString why = dataSource_->whyNotEditable(index);
    if (!why.isEmpty()) {
        RecordActions::explainNotEditable(this, why);
        return;
    }
    discardEditor();
    RecordActions::run(this, [this, index] { dataSource_->setCellNull(index); });
}

void TDBGrid::deleteCurrentRecord() {
    TDataSet* ds = dataSet();
    if (!ds)
        return;
    discardEditor();
    RecordActions::deleteCurrent(this, *ds);
}

void TDBGrid::insertRecord() {
    TDataSet* ds = dataSet();
    if (!ds)
        return;
    if (const QString why = ds->rowChangeReason(); !why.isEmpty()) {
        RecordActions::explainNotEditable(this, why);
        return;
    }
    if (commitEditor())
        RecordActions::run(this, [ds] { ds->Insert(); });
}

void TDBGrid::postRecord() {
    TDataSet* ds = dataSet();
    if (!ds || !commitEditor() || !isEditing(ds))
        return;
    // An insert nobody typed into stays pending rather than writing an empty record.
    if (ds->State() == DataSetState::Insert && !ds->Modified())
        return;
    RecordActions::run(this, [ds] { ds->Post(); });
}

void TDBGrid::cancelRecord() {
    TDataSet* ds = dataSet();
    discardEditor();
    if (isEditing(ds))
        RecordActions::run(this, [ds] { ds->Cancel(); });
}

QString TDBGrid::selectedCellsText(bool withTitles) const {
    const TDataSet* ds = dataSet();
    if (!ds)
        return {};
    QModelIndexList cells = selectionModel()->selectedIndexes();
    if (cells.isEmpty() && currentIndex().isValid())
        cells.append(currentIndex());
    std::vector<int> rows;
    std::vector<int> columns;
    for (const QModelIndex& cell : std::as_const(cells)) {
        rows.push_back(cell.row());
        columns.push_back(cell.column());
    }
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

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // With an editor open, the editor's own commit posts once it has run.
            if (state() != EditingState)
                postRecord();
            event->accept();
            return;
        case Qt::Key_Escape:
            // While rows arrive, Esc stops the read and keeps them; during a sort or filtering,
            // it leaves the rows as they were.
            if (TDataSet* ds = dataSet(); ds && ds->Reading())
                ds->StopReading();
            else if (ds && ds->Sorting())
                ds->StopSorting();
            else if (ds && ds->Filtering())
                ds->StopFiltering();
            else
                cancelRecord();
            event->accept();
            return;
        case Qt::Key_Insert:
            insertRecord();
            event->accept();
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

void TDBGrid::updateActions() {
    TDataSet* ds = dataSet();
    const QModelIndex index = currentIndex();
    setNull_->setEnabled(dataSource_ && index.isValid() &&
                         dataSource_->whyNotEditable(index).isEmpty());
    const bool hasCell = ds && index.isValid();
    copy_->setEnabled(hasCell);
    copyWithTitles_->setEnabled(hasCell);
    viewCell_->setEnabled(hasCell);
    export_->setEnabled(ds != nullptr);
    delete_->setEnabled(ds && ds->rowChangeReason().isEmpty() && ds->RecNo() >= 0 &&
                        !ds->IsEmpty());
}

void TDBGrid::contextMenuEvent(QContextMenuEvent* event) {
    updateActions();
    QMenu menu(this);
    menu.addAction(copy_);
    menu.addAction(copyWithTitles_);
    menu.addAction(export_);
    menu.addSeparator();
    menu.addAction(setNull_);
    menu.addAction(viewCell_);
    menu.addSeparator();
    menu.addAction(delete_);
    menu.exec(event->globalPos());
    // Shortcuts check for themselves; a disabled action would not even see its key.
    for (QAction* action : {setNull_, delete_, copy_, copyWithTitles_, export_, viewCell_})
        action->setEnabled(true);
}
