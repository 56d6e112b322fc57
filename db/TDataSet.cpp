/*
 * Keeps a result in memory from the first row read until it is closed, and answers which row and
 * cell is shown. read() runs a reader on the connection's worker, whose deliveries come back as
 * beginRows(), then appendRows() for each batch, then endRows(). Every drop or new read raises
 * epoch_, so late deliveries for earlier rows find no target. Shown row numbers pass through
 * storeRow(), which allows for a pending insert and for the filter's list visible_. Refresh()
 * posts, reads again, and then restores sort, filters and current record.
 */
#include "db/TDataSet.h"

#include "db/DbError.h"
#include "db/SameRowsPointer.h"
#include "db/TADOConnection.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TDataSet::TDataSet(TADOConnection& connection, QObject* parent)
    : QObject(parent), connection_(connection) {
    // The connection is held by reference and is used again in the destructor, so it must outlive
    // the data set.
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

// Opens the data set on its columns with no rows yet. Key names match in any case; markOf() later
// relies on isKey.
void TDataSet::beginRows(std::vector<Field> fields, const QStringList& key, qint64 expected) {
    for (Field& f : fields)
        f.isKey = key.contains(f.name, Qt::CaseInsensitive);
    emit aboutToReset();
    // Must come before the move below, which empties `fields`.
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
    // Remembered here because dropFilters() forgets it, while filterChanged may only follow the
    // reset.
    const bool hadFilters = !filters_.empty();
    dropFilters();
    // Set directly rather than through setState(), so that stateChanged goes out after reset, when
    // the new columns can already be read.
    state_ = DataSetState::Browse;
    emit reset();
    emit stateChanged(state_);
    emit currentChanged(current_);
    if (hadFilters)
        emit filterChanged();
    // From the first rows on the window is usable; starting something else stops the read.
    connection_.worker().setReading(true);
}

// Adds one batch at the end. No filter or sort can be on while rows arrive, so store numbers are
// also shown numbers.
void TDataSet::appendRows(RowStore rows) {
    const int count = rows.rowCount();
    // An empty batch would announce a range that ends before it begins, such as 5 to 4.
    if (count == 0)
        return;
    const int first = rows_.rowCount();
    // Both ends are included: with 200 rows held and 100 arriving, this announces 200 to 299.
    emit rowsAboutToBeAppended(first, first + count - 1);
    rows_.appendRows(std::move(rows));
    emit rowsAppended(rows_.rowCount(), expected_);
    connection_.worker().reportProgress(rows_.rowCount(), expected_);
    // True for the first batch only, as beginRows() leaves no current row; later batches leave the
    // user's row alone.
    if (current_ < 0) {
        current_ = 0;
        emit currentChanged(current_);
    }
}

void TDataSet::endRows(bool complete) {
    reading_ = false;
    readStopped_ = !complete;
    expected_ = -1;
    // The state is still Browse, but Reading() has changed, and listeners learn of it through this
    // signal.
    emit stateChanged(state_);
}

namespace {

// What finds a record again once the rows were read anew: the values of its key, or of every
// column where the table has none, by column name.
struct RecordMark {
    // Names rather than column numbers, as a new read may bring the columns in another order.
    std::vector<std::pair<QString, QVariant>> values;
};

// With no such row the mark stays empty, and rowMarked() answers -1 for it.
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
    // Columns are looked up once, not for each row. The pointers lead into `mark`, which outlives
    // the search.
    std::vector<std::pair<int, const QVariant*>> columns;
    for (const auto& [name, value] : mark.values) {
        const int column = ds.fieldIndex(name);
        if (column < 0)
            return -1;
        columns.emplace_back(column, &value);
    }
    // std::all_of over nothing is true, so without this an empty mark would match row 0.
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

// Close() drops the old rows before the work starts, and the target is tied to the epoch raised
// after it. The reader runs on the worker, so it reaches the data set only through closures handed
// to deliver().
void TDataSet::read(Reader reader, Finish finish) {
    Close();
    const SameRowsPointer<TDataSet> target(this, ++epoch_);
    // Starts false, so a reader that throws counts as not having read to the end.
    auto complete = std::make_shared<bool>(false);
    connection_.run(
        [reader, target, complete](LaneConnection& connection, RequestContext& context) {
            TableReader::Handlers handlers;
            handlers.opened = [&context, target](std::vector<Field> fields, QStringList key,
                                                 qint64 expected) {
                // Held by a shared_ptr so that copying the closure does not copy the contents, and
                // so that they can be moved out of a capture that is itself const.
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
                // For example, a stop after 300 rows keeps them and sets ReadStopped(); a stop
                // before beginRows() finds reading_ false and closes.
                if (!keep)
                    ds->Close();
                else if (ds->Active())
                    ds->endRows(end == RequestEnd::Done && *complete);
            }
            // Called even when the data set is gone or has moved on, so `finish` must check for
            // itself what it touches.
            if (finish)
                finish(end, error);
        });
}

void TDataSet::StopReading() {
    // Without this check, stopWork() could stop other work on the connection. The flags change
    // later, in endRows().
    if (reading_)
        connection_.stopWork();
}

void TDataSet::Close() noexcept {
    // Raised even when nothing is open, so that a read still waiting for its first answer is
    // dropped too.
    ++epoch_;
    // The single | makes both exchanges run; with || a running sort would leave filtering_ set.
    if (std::exchange(sorting_, false) | std::exchange(filtering_, false))
        connection_.stopWork();
    reading_ = false;
    expected_ = -1;
    // Closing twice sends the signals once.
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

// Ignores case; where two columns share a name, the first is found.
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

// With an insert pending at 2, shown row 3 is the store's third shown row, number 2, which
// visible_ then translates while filtered. The pending row itself has no place in the store, so
// readers ask isPendingRow() first.
int TDataSet::storeRow(int row) const {
    const int shown = state_ == DataSetState::Insert && row > insertRow_ ? row - 1 : row;
    return filtered_ ? visible_.at(static_cast<std::size_t>(shown)) : shown;
}

// `row` counts shown rows. With visible_ {1, 4, 6} and row 1, the new row goes to store row 4, the
// later entries move up, and the list becomes {1, 4, 5, 7}. Past the last shown row it goes to the
// store's end.
void TDataSet::insertStored(int row, const std::vector<QVariant>& values) {
    if (!filtered_) {
        rows_.insertRow(row, values);
        return;
    }
    const auto at =
        row < shownRowCount() ? visible_[static_cast<std::size_t>(row)] : rows_.rowCount();
    rows_.insertRow(at, values);
    // Shifting comes before the new entry is added, which would otherwise be shifted as well. The
    // list stays ascending, as showArrangement() needs.
    for (int& v : visible_)
        v += v >= at ? 1 : 0;
    visible_.insert(visible_.begin() + row, at);
}

void TDataSet::removeStored(int row) {
    // Translated before anything is removed. With visible_ {1, 4, 6}, removing shown row 1 takes
    // out store row 4 and leaves {1, 5}.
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

// For a pending text or binary cell the view points into `scratch`, so it holds only until
// `scratch` is changed or destroyed.
CellView TDataSet::cell(int row, int column, std::string& scratch) const {
    if (!isPendingRow(row))
        return rows_.cell(storeRow(row), column, scratch);
    const QVariant& v = buffer_.at(static_cast<std::size_t>(column));
    CellView view;
    // Without this a NULL number would be converted to 0 and shown as such.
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
        // Copied by size, so zero bytes inside the value are kept.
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
    // Reached when the request failed without giving an error.
    return u"操作没有完成。"_s;
}

void TDataSet::Refresh() {
    if (!Active())
        return;
    if (!CanRefresh())
        throw DbError(u"这个结果来自执行的 SQL 语句，不能刷新；请重新执行该语句。"_s);
    // The position, mark, sort and filters are taken inside, after the post, so the mark holds the
    // values as saved.
    CheckBrowseModeThen([this] {
        const int keep = current_;
        const RecordMark mark = markOf(*this, current_);
        // Kept by name, since reading again clears the fields and a column may come back elsewhere
        // or not at all.
        const QString sortedBy = sortColumn_ >= 0 ? field(sortColumn_).name : QString();
        const Qt::SortOrder order = sortOrder_;
        std::vector<std::pair<QString, ColumnFilter>> filters;
        for (const ColumnFilter& f : filters_)
            filters.emplace_back(field(f.column).name, f);
        // The answer may come after the data set was destroyed.
        const QPointer<TDataSet> self(this);
        fetchAll([self, keep, mark, sortedBy, order, filters](RequestEnd end,
                                                              const std::exception_ptr& error) {
            if (!self)
                return;
            if (end == RequestEnd::Failed) {
                emit self->operationFailed(self->unfinishedRequestText(end, error));
                return;
            }
            // A cancelled refresh, or one stopped before its first answer, has closed the data
            // set: nothing is left to restore.
            if (!self->Active())
                return;
            Arrangement again;
            if (const int column = self->fieldIndex(sortedBy); !sortedBy.isEmpty() && column >= 0)
                again.sort = std::pair(column, order);
            std::vector<ColumnFilter> stillThere;
            // Copied so that its column can be renumbered: a filter from column 3 may now belong
            // to column 2. A filter whose column is gone is dropped.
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
                // Row 0 needs no help, and a record that is found again is followed by
                // showArrangement() itself.
                if (keep > 0 && rowMarked(*self, mark) < 0)
                    again.currentRow = keep;
                self->arrange(std::move(again));
            }
            const int count = self->RecordCount();
            const int found = rowMarked(*self, mark);
            if (found >= 0 || (count > 0 && keep > 0)) {
                // If the record is gone, the number is kept within range: row 9 of a result that
                // now has 8 rows becomes row 7.
                self->current_ = found >= 0 ? found : std::min(keep, count - 1);
                emit self->currentChanged(self->current_);
            }
        });
    });
}
