/*
 * Presents a data set as a Qt table model. The data set's announcements (reset, insert, append,
 * remove, reorder, current row, state) become the paired begin and end calls that Qt's views
 * require, while cell and header requests are answered from the data set itself. Writes go the
 * other way: the cell is checked, the data set is moved to its row if need be, and then the field
 * is set. The remembered marked row lets a move repaint both the old and the new header mark, and
 * the two flags tell views when their current cell moves only because the model changes.
 */
#include "dbui/TDataSource.h"

#include "db/DbError.h"
#include "db/TDataSet.h"
#include "dbui/CellText.h"
#include "dbui/EditorHost.h"

#include <QColor>
#include <QFont>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// What a column title's tooltip says of its column, its whole name first: the title may be cut.
QString columnDescription(const Field& field) {
    QString type = field.typeName.isEmpty() ? u"SQL 类型 %1"_s.arg(field.sqlType) : field.typeName;
    // A size is added only when the type name has no parenthesis of its own: "varchar(20)" stays
    // as it is, while "decimal" with size 10 and 2 digits can become "decimal(10,2)".
    if (!type.contains(u'(') && field.columnSize > 0 && !field.isLong) {
        switch (describedSizeOf(field)) {
        case DescribedSize::PrecisionAndScale:
            type += u"(%1,%2)"_s.arg(field.columnSize).arg(field.decimalDigits);
            break;
        case DescribedSize::Length:
            type += u"(%1)"_s.arg(field.columnSize);
            break;
        case DescribedSize::None:
            break;
        }
    }
    const auto yesNo = [](bool b) { return b ? u"是"_s : u"否"_s; };
    // All four strings go into one arg() call, which substitutes in a single pass, so a column
    // name that itself contains "%2" is shown unchanged.
    return u"%1\n类型：%2\n可为空：%3\n主键：%4"_s.arg(field.name, type, yesNo(field.nullable),
                                                       yesNo(field.isKey));
}

} // namespace

QString TDataSource::browseMark() {
    return u"\u25b6"_s;
}
QString TDataSource::editMark() {
    return u"\u270e"_s;
}
QString TDataSource::insertMark() {
    return u"*"_s;
}

TDataSource::TDataSource(QObject* parent) : QAbstractTableModel(parent) {}

// Switching is a full reset for the views. Editors are dropped while the old data set is still
// attached, and its connections are cut inside the reset, so that its later signals cannot drive a
// model that now shows another one.
void TDataSource::setDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_)
        return;
    discardEditors();
    beginReset();
    if (dataSet_)
        disconnect(dataSet_, nullptr, this, nullptr);
    dataSet_ = dataSet;
    connectDataSet();
    endReset();
}

void TDataSource::connectDataSet() {
    if (!dataSet_)
        return;
    TDataSet* ds = dataSet_;
    // QObject clears its guarded pointers before it emits destroyed, so dataSet_ already reads
    // null here. The reset therefore leaves views with no rows, no columns and current row -1.
    connect(ds, &QObject::destroyed, this, [this] {
        beginReset();
        endReset();
    });
    // Editors go first, while the indexes they were opened on still mean something.
    connect(ds, &TDataSet::aboutToReset, this, [this] {
        discardEditors();
        beginReset();
    });
    connect(ds, &TDataSet::reset, this, [this] { endReset(); });
    // The flag goes up before Qt's begin call and comes down only after its end call, because
    // views may move their current cell inside either one and ask isChangingRows() at that moment.
    // Appending and removing follow the same order.
    connect(ds, &TDataSet::rowAboutToBeInserted, this, [this](int row) {
        changingRows_ = true;
        beginInsertRows(QModelIndex(), row, row);
    });
    connect(ds, &TDataSet::rowInserted, this, [this] {
        endInsertRows();
        changingRows_ = false;
    });
    // Both ends are inclusive, as beginInsertRows() expects: appending 50 rows to 100 announces
    // 100 to 149.
    connect(ds, &TDataSet::rowsAboutToBeAppended, this, [this](int first, int last) {
        changingRows_ = true;
        beginInsertRows(QModelIndex(), first, last);
    });
    connect(ds, &TDataSet::rowsAppended, this, [this] {
        endInsertRows();
        changingRows_ = false;
    });
    connect(ds, &TDataSet::operationFailed, this, &TDataSource::operationFailed);
    connect(ds, &TDataSet::rowAboutToBeRemoved, this, [this](int row) {
        changingRows_ = true;
        beginRemoveRows(QModelIndex(), row, row);
    });
    connect(ds, &TDataSet::rowRemoved, this, [this] {
        endRemoveRows();
        changingRows_ = false;
    });
    // A row outside the present range is ignored, since index() would give invalid indexes for it.
    connect(ds, &TDataSet::rowChanged, this, [this](int row) {
        if (row < 0 || row >= rowCount())
            return;
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, row, row);
    });
    connect(ds, &TDataSet::currentChanged, this, [this](int row) {
        markRow(row);
        emit currentRowChanged(row);
    });
    // This opens a layout change that followReorder() closes; changingRows_ stays up in between.
    connect(ds, &TDataSet::aboutToReorder, this, [this] {
        changingRows_ = true;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    });
    connect(ds, &TDataSet::reordered, this,
            [this](const std::vector<int>&, const std::vector<int>& newRows) {
                followReorder(newRows);
            });
    // The row is often the same as before, but its mark depends on the state. markRow() repaints
    // the given row even when it has not moved, so the browse mark can turn into the edit mark.
    connect(ds, &TDataSet::stateChanged, this, [this] {
        markRow(dataSet_ ? dataSet_->RecNo() : -1);
        emit dataSetChanged();
    });
}

// newRows maps each old row to its new one: with {2, 0, 1} a selection kept on row 0 follows its
// record to row 2. Persistent indexes must be rewritten between the two layout signals, or
// selections and current cells would stay at the old positions and point at other records.
void TDataSource::followReorder(const std::vector<int>& newRows) {
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after.append(index(newRows.at(static_cast<std::size_t>(i.row())), i.column()));
    changePersistentIndexList(before, after);
    markedRow_ = dataSet_->RecNo();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    changingRows_ = false;
}

// A data set that announces a reset twice, or resets without announcing it, still leaves
// every view with one matching begin and end.
void TDataSource::beginReset() {
    // A reset already open is left alone; a second beginResetModel() would lack its own end.
    if (resetting_)
        return;
    resetting_ = true;
    beginResetModel();
}

void TDataSource::endReset() {
    // This opens a reset when none was announced and does nothing otherwise, so the end below has
    // a begin in both cases.
    beginReset();
    // The flag is lowered before endResetModel(), because views read the model again during that
    // call and data() answers nothing while it is set.
    resetting_ = false;
    markedRow_ = dataSet_ ? dataSet_->RecNo() : -1;
    endResetModel();
    emit dataSetChanged();
    emit currentRowChanged(markedRow_);
}

// Moving from row 3 to row 5 repaints both headers; staying on row 3 repaints it once. The old row
// is checked against the present count because it may have been removed since it was marked.
void TDataSource::markRow(int row) {
    const int rows = rowCount();
    const int old = markedRow_;
    markedRow_ = row;
    if (old >= 0 && old < rows && old != row)
        emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < rows)
        emit headerDataChanged(Qt::Vertical, row, row);
}

int TDataSource::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    if (parent.isValid() || !dataSet_ || !dataSet_->Active())
        return 0;
    return dataSet_->RecordCount();
}

int TDataSource::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !dataSet_ || !dataSet_->Active())
        return 0;
    return dataSet_->FieldCount();
}

QVariant TDataSource::data(const QModelIndex& index, int role) const {
    // While a reset is open the data set may be halfway through its change, so no cell is read
    // from it.
    if (!dataSet_ || !index.isValid() || resetting_)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return CellText::display(dataSet_->value(index.row(), index.column()));
    case Qt::EditRole: {
        const QVariant v = dataSet_->value(index.row(), index.column());
        // NULL stays a null QVariant rather than becoming text. setData() takes a null QVariant as
        // NULL, so NULL and an empty string remain distinct in both directions.
        return v.isNull() ? QVariant() : QVariant(CellText::edit(v));
    }
    case ValueRole:
        return dataSet_->value(index.row(), index.column());
    case Qt::ForegroundRole:
        return isPlaceholder(index) ? QVariant(QColor(Qt::gray)) : QVariant();
    case Qt::FontRole: {
        if (!isPlaceholder(index))
            return {};
        QFont f;
        f.setItalic(true);
        return f;
    }
    case Qt::TextAlignmentRole: {
        if (showsAsNumber(dataSet_->field(index.column())))
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    default:
        return {};
    }
}

// NULL and binary cells show a stand-in text rather than a value. Asked for every painted
// cell, so it reads no value.
bool TDataSource::isPlaceholder(const QModelIndex& index) const {
    return dataSet_->isNull(index.row(), index.column()) ||
           dataSet_->field(index.column()).storage == FieldStorage::Binary;
}

QVariant TDataSource::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!dataSet_ || !dataSet_->Active() || resetting_)
        return {};
    if (orientation == Qt::Vertical)
        return rowIndicator(section, role);
    if (section < 0 || section >= dataSet_->FieldCount())
        return {};
    if (role == Qt::DisplayRole)
        return dataSet_->field(section).name;
    if (role == Qt::ToolTipRole)
        return columnDescription(dataSet_->field(section));
    return {};
}

// Only the current row gets a mark and a tip, both chosen by the data set's state; the other rows
// show an empty string.
QVariant TDataSource::rowIndicator(int row, int role) const {
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    if (row != dataSet_->RecNo())
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const bool tip = role == Qt::ToolTipRole;
    switch (dataSet_->State()) {
    case DataSetState::Edit:
        return tip ? u"正在编辑"_s : editMark();
    case DataSetState::Insert:
        return tip ? u"新记录"_s : insertMark();
    default:
        return tip ? u"当前记录"_s : browseMark();
    }
}

Qt::ItemFlags TDataSource::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (isEditable(index))
        f |= Qt::ItemIsEditable;
    return f;
}

// These are the conditions of whyNotEditable() with a column bound added. The two must change
// together, or views would open editors whose text setCellText() then refuses.
bool TDataSource::isEditable(const QModelIndex& index) const {
    return dataSet_ && dataSet_->Active() && index.isValid() &&
           index.column() < dataSet_->FieldCount() &&
           dataSet_->columnEditReason(index.column()).isEmpty() &&
           CellText::isTextEditable(dataSet_->field(index.column()));
}

// The data set's own reason takes precedence over the binary one, so a binary column it refuses
// anyway is reported with that reason.
QString TDataSource::whyNotEditable(const QModelIndex& index) const {
    if (!dataSet_ || !dataSet_->Active() || !index.isValid())
        return u"没有打开的数据。"_s;
    if (const QString why = dataSet_->columnEditReason(index.column()); !why.isEmpty())
        return why;
    const Field& field = dataSet_->field(index.column());
    if (!CellText::isTextEditable(field))
        return u"字段 %1 是二进制数据，不能在表格中编辑。"_s.arg(field.name);
    return {};
}

bool TDataSource::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole)
        return false;
    // The grid writes through setCellText() and shows its refusals itself; a caller of this
    // generic entry learns only that the value was not taken.
    try {
        if (value.isNull())
            setCellNull(index);
        else
            setCellText(index, value.toString());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TDataSource::setCellText(const QModelIndex& index, const QString& text) {
    const QString why = whyNotEditable(index);
    if (!why.isEmpty())
        throw DbError(why);
    // The text is converted before the data set moves, so if the conversion throws, the current
    // record stays where it was.
    const QVariant value = CellText::fromEdit(dataSet_->field(index.column()), text);
    if (index.row() != dataSet_->RecNo())
        dataSet_->MoveTo(index.row());
    dataSet_->setFieldValue(index.column(), value);
}

void TDataSource::setCellNull(const QModelIndex& index) {
    const QString why = whyNotEditable(index);
    if (!why.isEmpty())
        throw DbError(why);
    // setFieldValue() is given a column but no row, so the data set has to stand on the cell's
    // record first.
    if (index.row() != dataSet_->RecNo())
        dataSet_->MoveTo(index.row());
    dataSet_->setFieldValue(index.column(), QVariant());
}

QString TDataSource::whyNotWritable(const QModelIndex& index) const {
    if (!dataSet_ || !dataSet_->Active() || !index.isValid())
        return u"没有打开的数据。"_s;
    return dataSet_->columnEditReason(index.column());
}

// Unlike setCellText(), this checks with whyNotWritable(), which does not turn binary fields away,
// and passes the value on without conversion.
void TDataSource::setCellValue(const QModelIndex& index, const QVariant& value) {
    const QString why = whyNotWritable(index);
    if (!why.isEmpty())
        throw DbError(why);
    if (index.row() != dataSet_->RecNo())
        dataSet_->MoveTo(index.row());
    dataSet_->setFieldValue(index.column(), value);
}

// The list holds plain pointers and owns nothing, so a host must be removed before it is
// destroyed. A host added twice is kept once and so is asked once.
void TDataSource::addEditorHost(EditorHost* host) {
    if (!editorHosts_.contains(host))
        editorHosts_.append(host);
}

void TDataSource::removeEditorHost(EditorHost* host) {
    editorHosts_.removeAll(host);
}

// Stops at the first refusal: hosts earlier in the list have already committed by then, later ones
// are not asked. Hosts must not register or leave during the call, since the loop walks the list
// itself.
bool TDataSource::commitEditors() {
    for (EditorHost* host : std::as_const(editorHosts_)) {
        if (!host->commitEditor())
            return false;
    }
    return true;
}

void TDataSource::discardEditors() {
    for (EditorHost* host : std::as_const(editorHosts_))
        host->discardEditor();
}
