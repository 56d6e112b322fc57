/*
 * Sorts and filters the rows already held, without reading them from the database again. SortBy()
 * and SetFilters() check that the work may start and have a pending edit posted; arrange() then
 * searches a copy of the needed columns through runAside(), and showArrangement() applies the
 * answer. A sort reorders the store itself, while a filter only lists the store rows to show in
 * visible_. An answer counts only while the epoch and sortTicket_ are those it was started with.
 */
#include "db/DbError.h"
#include "db/RowSort.h"
#include "db/SameRowsPointer.h"
#include "db/TADOConnection.h"
#include "db/TDataSet.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// `what` names the action asked for and is put into the message.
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
        // Any negative column becomes -1, the order as read. The missing filter list means that
        // the rows shown stay the same.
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
    // sorting_ and filtering_ are not cleared here: arrange()'s answer does that when the stopped
    // work ends.
    connection_.stopWork();
}

void TDataSet::SetFilters(std::vector<ColumnFilter> filters) {
    if (!Active())
        return;
    checkArrangeable(u"筛选"_s);
    // Every filter is checked before anything changes, so one that cannot be read throws with the
    // present rows and filters intact.
    std::vector<ColumnFilter> kept;
    for (const ColumnFilter& f : filters) {
        if (f.column < 0 || f.column >= FieldCount())
            continue;
        checkFilter(f, field(f.column));
        // A later filter takes the earlier one's place: columns 1, 2, 1 leave two filters, with
        // the last one given for column 1 first.
        const auto same = std::find_if(
            kept.begin(), kept.end(), [&f](const ColumnFilter& k) { return k.column == f.column; });
        if (same != kept.end())
            *same = f;
        else
            kept.push_back(f);
    }
    CheckBrowseModeThen([this, kept = std::move(kept)] {
        // Showing every row needs no search. Where work is running, the empty list must go through
        // arrange() instead, whose new ticket keeps the older answer from bringing its filters
        // back.
        if (kept.empty() && !sorting_ && !filtering_)
            clearFiltersNow();
        else
            arrange({std::nullopt, kept});
    });
}

void TDataSet::FilterColumn(const ColumnFilter& filter) {
    // Starts from the filters last asked for, so a second filter set while the first is still
    // being applied does not lose it. SetFilters() removes the duplicate column.
    std::vector<ColumnFilter> filters = RequestedFilters();
    filters.push_back(filter);
    SetFilters(std::move(filters));
}

void TDataSet::RemoveColumnFilter(int column) {
    std::vector<ColumnFilter> filters = RequestedFilters();
    std::erase_if(filters, [column](const ColumnFilter& f) { return f.column == column; });
    SetFilters(std::move(filters));
}

// Sends no signal: callers put it between aboutToReset and reset.
void TDataSet::dropFilters() {
    filters_.clear();
    filtered_ = false;
    visible_.clear();
    visible_.shrink_to_fit();
}

void TDataSet::clearFiltersNow() {
    if (!filtered_ && filters_.empty())
        return;
    // Translated while visible_ still exists: with {2, 5, 9} and shown row 1, the current row
    // becomes 5 once all rows show.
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
    // The new ticket below makes the running work's answer void, so its sort must be carried into
    // this request.
    if (sorting_ && !asked.sort)
        asked.sort = std::pair(sortingColumn_, sortingOrder_);
    if (filtering_ && !asked.filters)
        asked.filters = filteringTo_;
    const int sortColumn = asked.sort ? asked.sort->first : -1;
    const Qt::SortOrder order = asked.sort ? asked.sort->second : Qt::AscendingOrder;
    // The sort column comes first, so it is always column 0 of the copy. A sort on 4 with filters
    // on 1 and 4 copies {4, 1, 4}, and the filters look in copied columns 1 and 2.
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
    // Any earlier arrangement still under way now holds an older number, and its answer is
    // ignored.
    const std::uint64_t ticket = ++sortTicket_;
    // Set before runAside(), because the answer is thrown away when both flags are off.
    sorting_ = asked.sort.has_value();
    sortingColumn_ = sortColumn;
    sortingOrder_ = order;
    filtering_ = asked.filters.has_value();
    filteringTo_ = filters;
    // The state is the same, but Sorting() and Filtering() have changed.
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
                // Carries the shown rows into the new order. With oldRows {2, 0, 1} and rows 0 and
                // 2 shown before, positions 0 and 1 are shown now. Walking the new order keeps the
                // result ascending.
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
            // Drops the answer where the data set or its rows are gone, or a newer request has
            // taken over.
            if (!ds || ds->sortTicket_ != ticket || !(ds->sorting_ || ds->filtering_))
                return;
            // Cleared first, so that listeners to the signals below no longer see the work as
            // running.
            ds->sorting_ = false;
            ds->filtering_ = false;
            // After a stop or a failure the rows, order and filters shown stay as they were.
            if (end == RequestEnd::Done) {
                ds->showArrangement(*arranged, asked);
                if (asked.currentRow >= 0 && ds->RecordCount() > 0) {
                    // Set after showArrangement(), which has just chosen a current row of its own;
                    // the number is limited to the rows now shown.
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
    // With no filter before or after, the same rows stay, so a reorder is enough and no reset is
    // sent.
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
        // The current record is followed to its new place: with oldRows {2, 0, 1}, store row 0 is
        // now row 1.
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
        // The binary search needs visible_ ascending. With {1, 4, 6}, store row 4 is shown row 1;
        // store row 5 is hidden, so the first shown row becomes current.
        const auto at = std::lower_bound(visible_.begin(), visible_.end(), currentStored);
        shown = at != visible_.end() && *at == currentStored
                    ? static_cast<int>(at - visible_.begin())
                    : 0;
    }
    // The empty case is taken first because std::clamp needs a lower bound no greater than the
    // upper one, which would be -1.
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
    // No filter is on here, so current_ is also the store's number: with oldRows {2, 0, 1},
    // current row 2 becomes row 0.
    const auto moved = std::find(oldRows.begin(), oldRows.end(), current_);
    if (moved != oldRows.end())
        current_ = static_cast<int>(moved - oldRows.begin());
    emit reordered(oldRows);
    emit currentChanged(current_);
}
