#include "db/TDataSet.h"

#include "db/DbError.h"
#include "db/RowSort.h"
#include "db/TADOConnection.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TDataSet::TDataSet(TADOConnection& connection, QObject* parent)
    : QObject(parent), connection_(connection) {
    connection_.attach(*this);
}

TDataSet::~TDataSet() {
    connection_.detach(*this);
}

void TDataSet::setState(DataSetState s) {
    if (state_ == s)
        return;
    state_ = s;
    emit stateChanged(s);
}

void TDataSet::openWith(std::vector<Field> fields, RowStore rows, const QStringList& key) {
    for (Field& f : fields)
        f.isKey = key.contains(f.name, Qt::CaseInsensitive);
    emit aboutToReset();
    fields_ = std::move(fields);
    rows_ = std::move(rows);
    buffer_.clear();
    changedColumns_.clear();
    modified_ = false;
    insertRow_ = -1;
    current_ = rows_.rowCount() > 0 ? 0 : -1;
    sortColumn_ = -1;
    state_ = DataSetState::Browse;
    emit reset();
    emit stateChanged(state_);
    emit currentChanged(current_);
}

void TDataSet::Close() noexcept {
    if (state_ == DataSetState::Inactive && fields_.empty())
        return;
    emit aboutToReset();
    fields_.clear();
    rows_.clear();
    buffer_.clear();
    changedColumns_.clear();
    modified_ = false;
    insertRow_ = -1;
    current_ = -1;
    state_ = DataSetState::Inactive;
    emit reset();
    emit stateChanged(state_);
    emit currentChanged(current_);
}

int TDataSet::fieldIndex(const QString& name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void TDataSet::GetFieldNames(QStringList& list) const {
    list.clear();
    for (const Field& f : fields_)
        list << f.name;
}

int TDataSet::RecordCount() const {
    return rows_.rowCount() + (state_ == DataSetState::Insert ? 1 : 0);
}

int TDataSet::storeRow(int row) const {
    return state_ == DataSetState::Insert && row > insertRow_ ? row - 1 : row;
}

RowWriter TDataSet::writer() const {
    const QString table = updateTable();
    if (table.isEmpty())
        throw DbError(u"这些记录不属于哪一个表，不能写回数据库。"_s);
    return RowWriter(connection_, table, fields_);
}

bool TDataSet::isPendingRow(int row) const {
    return (state_ == DataSetState::Edit && row == current_) ||
           (state_ == DataSetState::Insert && row == insertRow_);
}

QVariant TDataSet::value(int row, int column) const {
    if (isPendingRow(row))
        return buffer_.at(static_cast<std::size_t>(column));
    return rows_.value(storeRow(row), column);
}

CellView TDataSet::cell(int row, int column, std::string& scratch) const {
    if (!isPendingRow(row))
        return rows_.cell(storeRow(row), column, scratch);
    const QVariant& v = buffer_.at(static_cast<std::size_t>(column));
    CellView view;
    if (v.isNull())
        return view;
    switch (fields_.at(static_cast<std::size_t>(column)).storage) {
    case FieldStorage::Integer:
        view.kind = CellView::Kind::Integer;
        view.integer = v.toLongLong();
        break;
    case FieldStorage::Real:
        view.kind = CellView::Kind::Real;
        view.real = v.toDouble();
        break;
    case FieldStorage::Text:
        view.kind = CellView::Kind::Text;
        scratch = v.toString().toStdString();
        view.bytes = scratch;
        break;
    case FieldStorage::Binary: {
        view.kind = CellView::Kind::Binary;
        const QByteArray bytes = v.toByteArray();
        scratch.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        view.bytes = scratch;
        break;
    }
    }
    return view;
}

bool TDataSet::isNull(int row, int column) const {
    if (isPendingRow(row))
        return buffer_.at(static_cast<std::size_t>(column)).isNull();
    return rows_.isNull(storeRow(row), column);
}

QString TDataSet::readOnlyReason() const {
    if (!Active())
        return u"数据集没有打开"_s;
    if (connection_.traits().readOnly)
        return u"这个数据源是只读的（%1 驱动程序不支持写入），不能修改数据。"_s.arg(
            connection_.traits().dbmsName);
    return QString();
}

void TDataSet::checkModifiable() const {
    const QString reason = readOnlyReason();
    if (!reason.isEmpty())
        throw DbError(reason);
}

void TDataSet::CheckBrowseMode() {
    if (state_ == DataSetState::Insert && !modified_)
        Cancel();
    else if (state_ == DataSetState::Edit || state_ == DataSetState::Insert)
        Post();
}

void TDataSet::MoveTo(int row) {
    if (!Active() || row == current_)
        return;
    if (state_ == DataSetState::Insert && !modified_) {
        const int pending = insertRow_;
        Cancel();
        if (row > pending)
            --row;
    } else {
        CheckBrowseMode();
    }
    const int count = RecordCount();
    row = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    if (row == current_)
        return;
    current_ = row;
    emit currentChanged(current_);
}

void TDataSet::First() {
    MoveTo(0);
}

void TDataSet::Prior() {
    if (current_ > 0)
        MoveTo(current_ - 1);
}

void TDataSet::Next() {
    if (current_ + 1 < RecordCount())
        MoveTo(current_ + 1);
}

void TDataSet::Last() {
    MoveTo(RecordCount() - 1);
}

void TDataSet::Edit() {
    checkModifiable();
    if (state_ != DataSetState::Browse)
        return;
    if (rows_.rowCount() == 0) {
        Insert();
        return;
    }
    buffer_ = rows_.row(current_);
    changedColumns_.assign(fields_.size(), false);
    modified_ = false;
    setState(DataSetState::Edit);
    emit rowChanged(current_);
}

void TDataSet::startInsert(int row) {
    emit rowAboutToBeInserted(row);
    buffer_.assign(fields_.size(), QVariant());
    changedColumns_.assign(fields_.size(), false);
    modified_ = false;
    insertRow_ = row;
    current_ = row;
    state_ = DataSetState::Insert;
    emit rowInserted(row);
    emit stateChanged(state_);
    emit currentChanged(current_);
}

void TDataSet::Insert() {
    checkModifiable();
    CheckBrowseMode();
    startInsert(std::max(current_, 0));
}

void TDataSet::Append() {
    checkModifiable();
    CheckBrowseMode();
    startInsert(rows_.rowCount());
}

void TDataSet::setFieldValue(int column, const QVariant& v) {
    if (state_ == DataSetState::Browse)
        Edit();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        return;
    const auto c = static_cast<std::size_t>(column);
    buffer_.at(c) = v;
    changedColumns_.at(c) = true;
    modified_ = true;
    emit rowChanged(current_);
}

void TDataSet::Post() {
    if (state_ == DataSetState::Edit) {
        if (modified_) {
            checkModifiable();
            const std::vector<QVariant> stored =
                writer().update(rows_.row(current_), buffer_, changedColumns_);
            rows_.replaceRow(current_, stored);
        }
        buffer_.clear();
        modified_ = false;
        setState(DataSetState::Browse);
        emit rowChanged(current_);
    } else if (state_ == DataSetState::Insert) {
        checkModifiable();
        const std::vector<QVariant> stored = writer().insert(buffer_, changedColumns_);
        rows_.insertRow(insertRow_, stored);
        insertRow_ = -1;
        buffer_.clear();
        modified_ = false;
        setState(DataSetState::Browse);
        emit rowChanged(current_);
    }
}

void TDataSet::Cancel() {
    if (state_ == DataSetState::Edit) {
        buffer_.clear();
        modified_ = false;
        setState(DataSetState::Browse);
        emit rowChanged(current_);
    } else if (state_ == DataSetState::Insert) {
        const int row = insertRow_;
        emit rowAboutToBeRemoved(row);
        buffer_.clear();
        modified_ = false;
        insertRow_ = -1;
        state_ = DataSetState::Browse;
        emit rowRemoved(row);
        emit stateChanged(state_);
        current_ = std::min(current_, rows_.rowCount() - 1);
        emit currentChanged(current_);
    }
}

void TDataSet::Delete() {
    checkModifiable();
    if (state_ == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (state_ == DataSetState::Edit)
        Cancel();
    if (current_ < 0)
        return;
    writer().remove(rows_.row(current_));
    const int row = current_;
    emit rowAboutToBeRemoved(row);
    rows_.removeRow(row);
    emit rowRemoved(row);
    current_ = std::min(current_, rows_.rowCount() - 1);
    emit currentChanged(current_);
}

void TDataSet::Refresh() {
    if (!Active())
        return;
    if (!CanRefresh())
        throw DbError(u"这个结果来自执行的 SQL 语句，不能刷新；请重新执行该语句。"_s);
    CheckBrowseMode();
    const int keep = current_;
    const QString sortedBy = sortColumn_ >= 0 ? field(sortColumn_).name : QString();
    const Qt::SortOrder order = sortOrder_;
    fetchAll();
    if (const int column = fieldIndex(sortedBy); !sortedBy.isEmpty() && column >= 0)
        SortBy(column, order);
    const int count = RecordCount();
    if (count > 0 && keep > 0) {
        current_ = std::min(keep, count - 1);
        emit currentChanged(current_);
    }
}

void TDataSet::SortBy(int column, Qt::SortOrder order) {
    if (!Active() || column >= FieldCount())
        return;
    CheckBrowseMode();
    column = std::max(column, -1);
    std::vector<int> oldRows =
        column < 0 ? rows_.readOrder() : sortedRows(rows_, column, field(column), order);
    emit aboutToReorder();
    rows_.reorder(oldRows);
    sortColumn_ = column;
    sortOrder_ = order;
    const auto moved = std::find(oldRows.begin(), oldRows.end(), current_);
    if (moved != oldRows.end())
        current_ = static_cast<int>(moved - oldRows.begin());
    emit reordered(oldRows);
    emit currentChanged(current_);
}
