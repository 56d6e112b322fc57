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

void TDataSet::beginRows(std::vector<Field> fields, const QStringList& key, qint64 expected) {
    for (Field& f : fields)
        f.isKey = key.contains(f.name, Qt::CaseInsensitive);
    emit aboutToReset();
    rows_ = RowStore(storagesOf(fields));
    fields_ = std::move(fields);
    buffer_.clear();
    changedColumns_.clear();
    modified_ = false;
    insertRow_ = -1;
    current_ = -1;
    reading_ = true;
    readStopped_ = false;
    expected_ = expected;
    sortColumn_ = -1;
    const bool hadFilters = !filters_.empty();
    dropFilters();
    state_ = DataSetState::Browse;
    emit reset();
    emit stateChanged(state_);
    emit currentChanged(current_);
    if (hadFilters)
        emit filterChanged();
    // From the first rows on the window is usable; starting something else stops the read.
    connection_.worker().setReading(true);
}

void TDataSet::appendRows(RowStore rows) {
    const int count = rows.rowCount();
    if (count == 0)
        return;
    const int first = rows_.rowCount();
    emit rowsAboutToBeAppended(first, first + count - 1);
    rows_.appendRows(std::move(rows));
    emit rowsAppended(rows_.rowCount(), expected_);
    connection_.worker().reportProgress(rows_.rowCount(), expected_);
    if (current_ < 0) {
        current_ = 0;
        emit currentChanged(current_);
    }
}

void TDataSet::endRows(bool complete) {
    reading_ = false;
    readStopped_ = !complete;
    expected_ = -1;
    emit stateChanged(state_);
}

namespace {

// The data set a request was started for, as long as its rows are still those it was started
// on: only the window's thread looks at it, and only through this.
template <typename DataSet> class SameRowsPointer {
public:
    SameRowsPointer(DataSet* dataSet, std::uint64_t epoch) : dataSet_(dataSet), epoch_(epoch) {}
    DataSet* get() const {
        return dataSet_ && dataSet_->epoch() == epoch_ ? dataSet_.data() : nullptr;
    }

private:
    QPointer<DataSet> dataSet_;
    std::uint64_t epoch_;
};

// What finds a record again once the rows were read anew: the values of its key, or of every
// column where the table has none, by column name.
struct RecordMark {
    std::vector<std::pair<QString, QVariant>> values;
};

RecordMark markOf(const TDataSet& ds, int row) {
    RecordMark mark;
    if (row < 0 || row >= ds.RecordCount())
        return mark;
    bool keyed = false;
    for (int c = 0; c < ds.FieldCount(); ++c)
        keyed = keyed || ds.field(c).isKey;
    for (int c = 0; c < ds.FieldCount(); ++c) {
        if (!keyed || ds.field(c).isKey)
            mark.values.emplace_back(ds.field(c).name, ds.value(row, c));
    }
    return mark;
}

// The first row whose values match, or -1.
int rowMarked(const TDataSet& ds, const RecordMark& mark) {
    std::vector<std::pair<int, const QVariant*>> columns;
    for (const auto& [name, value] : mark.values) {
        const int column = ds.fieldIndex(name);
        if (column < 0)
            return -1;
        columns.emplace_back(column, &value);
    }
    if (columns.empty())
        return -1;
    for (int row = 0; row < ds.RecordCount(); ++row) {
        const bool same = std::all_of(columns.begin(), columns.end(), [&](const auto& c) {
            return ds.value(row, c.first) == *c.second;
        });
        if (same)
            return row;
    }
    return -1;
}

} // namespace

void TDataSet::read(Reader reader, Finish finish) {
    Close();
    const SameRowsPointer<TDataSet> target(this, ++epoch_);
    auto complete = std::make_shared<bool>(false);
    connection_.run(
        [reader, target, complete](LaneConnection& connection, RequestContext& context) {
            TableReader::Handlers handlers;
            handlers.opened = [&context, target](std::vector<Field> fields, QStringList key,
                                                 qint64 expected) {
                auto shared = std::make_shared<std::vector<Field>>(std::move(fields));
                context.deliver([target, shared, key, expected] {
                    if (TDataSet* ds = target.get())
                        ds->beginRows(std::move(*shared), key, expected);
                });
            };
            handlers.arrived = [&context, target](RowStore rows) {
                auto shared = std::make_shared<RowStore>(std::move(rows));
                context.deliver([target, shared] {
                    if (TDataSet* ds = target.get())
                        ds->appendRows(std::move(*shared));
                });
            };
            handlers.stopRequested = [&context] { return context.stopRequested(); };
            *complete = reader(connection, handlers, context);
        },
        [target, complete, finish](RequestEnd end, const std::exception_ptr& error) {
            if (TDataSet* ds = target.get()) {
                // Rows that arrived before a stop stay; a failed or cancelled open shows none.
                const bool keep =
                    end == RequestEnd::Done || (ds->reading_ && end == RequestEnd::Stopped);
                if (!keep)
                    ds->Close();
                else if (ds->Active())
                    ds->endRows(end == RequestEnd::Done && *complete);
            }
            if (finish)
                finish(end, error);
        });
}

void TDataSet::StopReading() {
    if (reading_)
        connection_.stopWork();
}

void TDataSet::Close() noexcept {
    ++epoch_;
    if (std::exchange(sorting_, false) | std::exchange(filtering_, false))
        connection_.stopWork();
    reading_ = false;
    expected_ = -1;
    if (state_ == DataSetState::Inactive && fields_.empty())
        return;
    const bool hadFilters = !filters_.empty();
    emit aboutToReset();
    fields_.clear();
    rows_.clear();
    dropFilters();
    buffer_.clear();
    changedColumns_.clear();
    modified_ = false;
    insertRow_ = -1;
    current_ = -1;
    state_ = DataSetState::Inactive;
    emit reset();
    emit stateChanged(state_);
    emit currentChanged(current_);
    if (hadFilters)
        emit filterChanged();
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

int TDataSet::shownRowCount() const {
    return filtered_ ? static_cast<int>(visible_.size()) : rows_.rowCount();
}

int TDataSet::RecordCount() const {
    return shownRowCount() + (state_ == DataSetState::Insert ? 1 : 0);
}

int TDataSet::StoredRecordCount() const {
    return rows_.rowCount() + (state_ == DataSetState::Insert ? 1 : 0);
}

int TDataSet::storeRow(int row) const {
    const int shown = state_ == DataSetState::Insert && row > insertRow_ ? row - 1 : row;
    return filtered_ ? visible_.at(static_cast<std::size_t>(shown)) : shown;
}

void TDataSet::insertStored(int row, const std::vector<QVariant>& values) {
    if (!filtered_) {
        rows_.insertRow(row, values);
        return;
    }
    const auto at =
        row < shownRowCount() ? visible_[static_cast<std::size_t>(row)] : rows_.rowCount();
    rows_.insertRow(at, values);
    for (int& v : visible_)
        v += v >= at ? 1 : 0;
    visible_.insert(visible_.begin() + row, at);
}

void TDataSet::removeStored(int row) {
    const int at = storeRow(row);
    rows_.removeRow(at);
    if (!filtered_)
        return;
    visible_.erase(visible_.begin() + row);
    for (int& v : visible_)
        v -= v > at ? 1 : 0;
}

QString TDataSet::writeTable() const {
    const QString table = updateTable();
    if (table.isEmpty())
        throw DbError(u"这些记录不属于哪一个表，不能写回数据库。"_s);
    return table;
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
    if (reading_)
        return u"正在读取记录，全部读完后才能修改（按 Esc 可以停止读取，已读到的记录可以修改）。"_s;
    if (waiting_)
        return u"正在等待数据库回答上一个修改，请稍候。"_s;
    if (sorting_)
        return u"正在排序，排好后才能修改（按 Esc 可以停止排序）。"_s;
    if (filtering_)
        return u"正在筛选，筛选完成后才能修改（按 Esc 可以停止筛选）。"_s;
    if (connection_.traits().readOnly)
        return u"这个数据源是只读的（%1 驱动程序不支持写入），不能修改数据。"_s.arg(
            connection_.traits().dbmsName);
    if (connection_.traits().writesValuesInFile)
        return fileWriteRefusal(-1);
    return QString();
}

QString TDataSet::rowChangeReason() const {
    QString reason = readOnlyReason();
    if (reason.isEmpty() && connection_.traits().writesValuesInFile)
        reason = u"Access 文件只能修改已有记录中的值，不能添加或删除记录。"_s;
    return reason;
}

QString TDataSet::columnEditReason(int column) const {
    QString reason = readOnlyReason();
    if (reason.isEmpty() && connection_.traits().writesValuesInFile)
        reason = fileWriteRefusal(column);
    return reason;
}

QString TDataSet::fileWriteRefusal(int) const {
    return u"这个结果是只读的：Access 文件中只能修改双击打开的表中的值。"_s;
}

TDataSet::RowUpdate TDataSet::rowUpdate() const {
    return [table = writeTable(), fields = fields_](
               LaneConnection& connection, const std::vector<QVariant>& original,
               const std::vector<QVariant>& values, const std::vector<bool>& changed, std::size_t) {
        return RowWriter(connection, table, fields).update(original, values, changed);
    };
}

void TDataSet::checkModifiable() const {
    const QString reason = readOnlyReason();
    if (!reason.isEmpty())
        throw DbError(reason);
}

void TDataSet::checkRowsChangeable() const {
    const QString reason = rowChangeReason();
    if (!reason.isEmpty())
        throw DbError(reason);
}

void TDataSet::CheckBrowseModeThen(std::function<void()> next, Refused refused) {
    if (waiting_)
        throw DbError(u"正在等待数据库回答上一个修改，请稍候。"_s);
    if (state_ == DataSetState::Insert && !modified_) {
        Cancel();
    } else if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        postThen(std::move(next), std::move(refused));
        return;
    }
    next();
}

void TDataSet::MoveTo(int row) {
    if (!Active())
        return;
    // The post under way decides where the record goes next.
    if (waiting_)
        return;
    if (row == current_)
        return;
    if (state_ == DataSetState::Insert && !modified_) {
        const int pending = insertRow_;
        Cancel();
        if (row > pending)
            --row;
    } else if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        postThen([this, row] { MoveTo(row); }, {});
        return;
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
    if (shownRowCount() == 0) {
        Insert();
        return;
    }
    buffer_ = rows_.row(storeRow(current_));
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
    checkRowsChangeable();
    CheckBrowseModeThen([this] { startInsert(std::max(current_, 0)); });
}

void TDataSet::Append() {
    checkRowsChangeable();
    CheckBrowseModeThen([this] { startInsert(shownRowCount()); });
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
    postThen({}, {});
}

void TDataSet::postThen(std::function<void()> next, Refused refused) {
    if (state_ == DataSetState::Edit && !modified_) {
        buffer_.clear();
        setState(DataSetState::Browse);
        emit rowChanged(current_);
        if (next)
            next();
        return;
    }
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        return;
    checkModifiable();
    const bool inserting = state_ == DataSetState::Insert;
    auto stored = std::make_shared<std::vector<QVariant>>();
    write(
        [table = writeTable(), fields = fields_, update = inserting ? RowUpdate() : rowUpdate(),
         original = inserting ? std::vector<QVariant>() : rows_.row(storeRow(current_)),
         readPosition = inserting ? std::size_t(0) : rows_.readPosition(storeRow(current_)),
         values = buffer_, changed = changedColumns_, inserting,
         stored](LaneConnection& connection, RequestContext&) {
            *stored = inserting ? RowWriter(connection, table, fields).insert(values, changed)
                                : update(connection, original, values, changed, readPosition);
        },
        [this, stored, inserting, next] {
            if (inserting) {
                const int row = insertRow_;
                insertRow_ = -1;
                insertStored(row, *stored);
            } else {
                rows_.replaceRow(storeRow(current_), *stored);
            }
            buffer_.clear();
            modified_ = false;
            setState(DataSetState::Browse);
            emit rowChanged(current_);
            if (next)
                next();
        },
        std::move(refused));
}

void TDataSet::write(ConnectionWorker::Job job, std::function<void()> apply, Refused refused) {
    if (waiting_)
        throw DbError(u"正在等待数据库回答上一个修改，请稍候。"_s);
    const SameRowsPointer<TDataSet> target(this, epoch_);
    waiting_ = true;
    emit stateChanged(state_);
    connection_.run(std::move(job),
                    [target, apply, refused](RequestEnd end, const std::exception_ptr& error) {
                        TDataSet* ds = target.get();
                        if (!ds)
                            return;
                        ds->waiting_ = false;
                        if (end == RequestEnd::Done) {
                            apply();
                            emit ds->stateChanged(ds->state_);
                            return;
                        }
                        emit ds->stateChanged(ds->state_);
                        // Views that moved on ahead of the answer come back to the row still being
                        // edited.
                        emit ds->currentChanged(ds->current_);
                        if (refused)
                            refused(ds->unfinishedRequestText(end, error));
                        else
                            emit ds->operationFailed(ds->unfinishedRequestText(end, error));
                    });
}

QString TDataSet::unfinishedRequestText(RequestEnd end, const std::exception_ptr& error) const {
    // Rolled back unless the database had the commit already: that the answer cannot tell.
    if (end == RequestEnd::Cancelled)
        return u"已取消：没有等到数据库的回答，修改仍保留在表格中。如果数据库在取消前已经收到提交，修改可能已经保存，请刷新后核对。"_s;
    if (end == RequestEnd::Stopped)
        return u"操作被打断：数据库中的记录没有改变，表格中的修改仍然保留。"_s;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // A DbError's what() is its text().
        return QString::fromUtf8(e.what());
    }
    return u"操作没有完成。"_s;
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
        current_ = std::min(current_, shownRowCount() - 1);
        emit currentChanged(current_);
    }
}

void TDataSet::Delete() {
    checkRowsChangeable();
    if (state_ == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (state_ == DataSetState::Edit)
        Cancel();
    if (current_ < 0)
        return;
    const int row = current_;
    write([table = writeTable(), fields = fields_, original = rows_.row(storeRow(row))](
              LaneConnection& connection,
              RequestContext&) { RowWriter(connection, table, fields).remove(original); },
          [this, row] {
              emit rowAboutToBeRemoved(row);
              removeStored(row);
              emit rowRemoved(row);
              current_ = std::min(current_, shownRowCount() - 1);
              emit currentChanged(current_);
          });
}

void TDataSet::Refresh() {
    if (!Active())
        return;
    if (!CanRefresh())
        throw DbError(u"这个结果来自执行的 SQL 语句，不能刷新；请重新执行该语句。"_s);
    CheckBrowseModeThen([this] {
        const int keep = current_;
        const RecordMark mark = markOf(*this, current_);
        const QString sortedBy = sortColumn_ >= 0 ? field(sortColumn_).name : QString();
        const Qt::SortOrder order = sortOrder_;
        std::vector<std::pair<QString, ColumnFilter>> filters;
        for (const ColumnFilter& f : filters_)
            filters.emplace_back(field(f.column).name, f);
        const QPointer<TDataSet> self(this);
        fetchAll([self, keep, mark, sortedBy, order, filters](RequestEnd end,
                                                              const std::exception_ptr& error) {
            if (!self)
                return;
            if (end == RequestEnd::Failed) {
                emit self->operationFailed(self->unfinishedRequestText(end, error));
                return;
            }
            if (!self->Active())
                return;
            Arrangement again;
            if (const int column = self->fieldIndex(sortedBy); !sortedBy.isEmpty() && column >= 0)
                again.sort = std::pair(column, order);
            std::vector<ColumnFilter> stillThere;
            for (auto [name, f] : filters) {
                f.column = self->fieldIndex(name);
                if (f.column >= 0)
                    stillThere.push_back(f);
            }
            if (!stillThere.empty())
                again.filters = std::move(stillThere);
            // The same record stays current; where it is gone, the row now at its place, which
            // the order shown decides: where that is found beside the window, once it shows.
            if (again.sort || again.filters) {
                if (keep > 0 && rowMarked(*self, mark) < 0)
                    again.currentRow = keep;
                self->arrange(std::move(again));
            }
            const int count = self->RecordCount();
            const int found = rowMarked(*self, mark);
            if (found >= 0 || (count > 0 && keep > 0)) {
                self->current_ = found >= 0 ? found : std::min(keep, count - 1);
                emit self->currentChanged(self->current_);
            }
        });
    });
}

void TDataSet::checkArrangeable(const QString& what) const {
    if (reading_)
        throw DbError(u"正在读取记录，全部读完后才能%1（按 Esc 可以停止读取）。"_s.arg(what));
    // Starting the work would stop the request the window waits for.
    if (connection_.waiting() && !waiting_)
        throw DbError(u"正在等待数据库的回答，请稍候再%1。"_s.arg(what));
}

void TDataSet::SortBy(int column, Qt::SortOrder order) {
    if (!Active() || column >= FieldCount())
        return;
    checkArrangeable(u"排序"_s);
    CheckBrowseModeThen([this, column, order] {
        arrange({std::pair(std::max(column, -1), order), std::nullopt});
    });
}

void TDataSet::StopSorting() {
    if (sorting_)
        stopArranging();
}

void TDataSet::StopFiltering() {
    if (filtering_)
        stopArranging();
}

void TDataSet::stopArranging() {
    connection_.stopWork();
}

void TDataSet::SetFilters(std::vector<ColumnFilter> filters) {
    if (!Active())
        return;
    checkArrangeable(u"筛选"_s);
    std::vector<ColumnFilter> kept;
    for (const ColumnFilter& f : filters) {
        if (f.column < 0 || f.column >= FieldCount())
            continue;
        checkFilter(f, field(f.column));
        const auto same = std::find_if(
            kept.begin(), kept.end(), [&f](const ColumnFilter& k) { return k.column == f.column; });
        if (same != kept.end())
            *same = f;
        else
            kept.push_back(f);
    }
    CheckBrowseModeThen([this, kept = std::move(kept)] {
        if (kept.empty() && !sorting_ && !filtering_)
            clearFiltersNow();
        else
            arrange({std::nullopt, kept});
    });
}

void TDataSet::FilterColumn(const ColumnFilter& filter) {
    std::vector<ColumnFilter> filters = RequestedFilters();
    filters.push_back(filter);
    SetFilters(std::move(filters));
}

void TDataSet::RemoveColumnFilter(int column) {
    std::vector<ColumnFilter> filters = RequestedFilters();
    std::erase_if(filters, [column](const ColumnFilter& f) { return f.column == column; });
    SetFilters(std::move(filters));
}

void TDataSet::dropFilters() {
    filters_.clear();
    filtered_ = false;
    visible_.clear();
    visible_.shrink_to_fit();
}

void TDataSet::clearFiltersNow() {
    if (!filtered_ && filters_.empty())
        return;
    const int currentStored = current_ >= 0 ? storeRow(current_) : -1;
    emit aboutToReset();
    dropFilters();
    current_ = currentStored;
    emit reset();
    emit stateChanged(state_);
    emit currentChanged(current_);
    emit filterChanged();
}

// The new order and the rows shown are found on a copy of only the columns they need, so that
// nothing the window does meanwhile touches what the work reads; the rows cannot be modified
// until the result shows, and showing it is one pass over them. Work still running is taken
// over: what it was to show and the new request are done at once.
void TDataSet::arrange(Arrangement asked) {
    if (sorting_ && !asked.sort)
        asked.sort = std::pair(sortingColumn_, sortingOrder_);
    if (filtering_ && !asked.filters)
        asked.filters = filteringTo_;
    const int sortColumn = asked.sort ? asked.sort->first : -1;
    const Qt::SortOrder order = asked.sort ? asked.sort->second : Qt::AscendingOrder;
    std::vector<int> copied;
    if (sortColumn >= 0)
        copied.push_back(sortColumn);
    std::vector<ColumnFilter> filters = asked.filters.value_or(std::vector<ColumnFilter>());
    std::vector<int> filterColumns;
    std::vector<Field> filterFields;
    for (const ColumnFilter& f : filters) {
        filterColumns.push_back(static_cast<int>(copied.size()));
        filterFields.push_back(field(f.column));
        copied.push_back(f.column);
    }
    auto copy = std::make_shared<const RowStore>(rows_.columnsCopy(copied));
    // A sort alone keeps the rows shown; only a filter set anew chooses them again.
    const bool keepShown = !asked.filters && filtered_;
    auto shownBefore =
        std::make_shared<const std::vector<int>>(keepShown ? visible_ : std::vector<int>());
    auto arranged = std::make_shared<Arranged>();
    const SameRowsPointer<TDataSet> target(this, epoch_);
    const std::uint64_t ticket = ++sortTicket_;
    sorting_ = asked.sort.has_value();
    sortingColumn_ = sortColumn;
    sortingOrder_ = order;
    filtering_ = asked.filters.has_value();
    filteringTo_ = filters;
    emit stateChanged(state_);
    connection_.runAside(
        asked.sort ? u"正在排序"_s : u"正在筛选"_s,
        [copy, shownBefore, arranged, sorting = asked.sort.has_value(), sortColumn, order,
         sortField = sortColumn < 0 ? Field() : field(sortColumn), filters, filterColumns,
         filterFields, keepShown](RequestContext& context) {
            // One overtaken by another request, a read or a close gives up soon.
            const auto stopped = [&context] { return context.stopRequested(); };
            Arranged& a = *arranged;
            if (sorting) {
                a.sorted = true;
                a.oldRows = sortColumn < 0 ? copy->readOrder()
                                           : sortedRows(*copy, 0, sortField, order, stopped);
            }
            if (!filters.empty()) {
                a.filtered = true;
                a.shown =
                    matchingRows(*copy, filters, filterColumns, filterFields, a.oldRows, stopped);
            } else if (keepShown) {
                a.filtered = true;
                if (!sorting) {
                    a.shown = *shownBefore;
                    return;
                }
                std::vector<char> wasShown(static_cast<std::size_t>(copy->rowCount()), 0);
                for (const int row : *shownBefore)
                    wasShown[static_cast<std::size_t>(row)] = 1;
                for (std::size_t i = 0; i < a.oldRows.size(); ++i) {
                    if (wasShown[static_cast<std::size_t>(a.oldRows[i])])
                        a.shown.push_back(static_cast<int>(i));
                }
            }
        },
        [target, ticket, arranged, asked](RequestEnd end, const std::exception_ptr& error) {
            TDataSet* ds = target.get();
            if (!ds || ds->sortTicket_ != ticket || !(ds->sorting_ || ds->filtering_))
                return;
            ds->sorting_ = false;
            ds->filtering_ = false;
            if (end == RequestEnd::Done) {
                ds->showArrangement(*arranged, asked);
                if (asked.currentRow >= 0 && ds->RecordCount() > 0) {
                    ds->current_ = std::min(asked.currentRow, ds->RecordCount() - 1);
                    emit ds->currentChanged(ds->current_);
                }
            }
            emit ds->stateChanged(ds->state_);
            if (error)
                emit ds->operationFailed(ds->unfinishedRequestText(end, error));
        });
}

void TDataSet::showArrangement(Arranged& arranged, const Arrangement& asked) {
    const int sortColumn = asked.sort ? asked.sort->first : -1;
    const Qt::SortOrder order = asked.sort ? asked.sort->second : Qt::AscendingOrder;
    if (!filtered_ && !arranged.filtered) {
        if (arranged.sorted)
            showOrder(arranged.oldRows, sortColumn, order);
        if (asked.filters && !filters_.empty()) {
            filters_.clear();
            emit filterChanged();
        }
        return;
    }
    // Rows come and go: everything shown may change, in one reset.
    int currentStored = current_ >= 0 && current_ < shownRowCount() ? storeRow(current_) : -1;
    emit aboutToReset();
    if (arranged.sorted) {
        rows_.reorder(arranged.oldRows);
        sortColumn_ = sortColumn;
        sortOrder_ = order;
        const auto moved =
            std::find(arranged.oldRows.begin(), arranged.oldRows.end(), currentStored);
        currentStored = moved != arranged.oldRows.end()
                            ? static_cast<int>(moved - arranged.oldRows.begin())
                            : -1;
    }
    filtered_ = arranged.filtered;
    visible_ = std::move(arranged.shown);
    if (asked.filters)
        filters_ = *asked.filters;
    int shown = currentStored;
    if (filtered_) {
        const auto at = std::lower_bound(visible_.begin(), visible_.end(), currentStored);
        shown = at != visible_.end() && *at == currentStored
                    ? static_cast<int>(at - visible_.begin())
                    : 0;
    }
    current_ = shownRowCount() == 0 ? -1 : std::clamp(shown, 0, shownRowCount() - 1);
    emit reset();
    emit stateChanged(state_);
    emit currentChanged(current_);
    if (asked.filters)
        emit filterChanged();
}

void TDataSet::showOrder(const std::vector<int>& oldRows, int column, Qt::SortOrder order) {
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
