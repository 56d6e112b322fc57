#pragma once

#include "db/ConnectionWorker.h"
#include "db/Field.h"
#include "db/RowFilter.h"
#include "db/RowStore.h"
#include "db/RowWriter.h"
#include "db/TableReader.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class LaneConnection;
class TADOConnection;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// A result held entirely in memory with one current row, like the platform's client-side
// data sets. Editing works on a copy of the current row; Post() writes it to the database
// (subclasses decide how) and only then to the store. Every failure throws DbError and leaves
// the data set as it was, pending edit included.
//
// Reading and writing go through the connection's run(), on its worker, and the data set
// follows when their answers arrive: rows show as they come (Reading() until the last), and a
// post or delete waits for its answer; a refused or cancelled one then reports through
// operationFailed() instead of throwing, and the edit stays.
//
// Rows are numbered from 0. The signals let a model follow every change.
class TDataSet : public QObject {
    Q_OBJECT
public:
    explicit TDataSet(TADOConnection& connection, QObject* parent = nullptr);
    ~TDataSet() override;

    TADOConnection& Connection() const { return connection_; }

    bool Active() const { return state_ != DataSetState::Inactive; }
    DataSetState State() const { return state_; }
    // Rows are still arriving; the data set cannot be modified until the last has.
    bool Reading() const { return reading_; }
    // The last read was stopped before its end: the rows are the first ones only.
    bool ReadStopped() const { return readStopped_; }
    // Stops a read in progress; the rows read so far stay and may then be edited.
    void StopReading();
    // Changes whenever the rows are dropped or read anew, so that a late answer for the rows
    // before is known as such.
    std::uint64_t epoch() const { return epoch_; }
    // Drops the rows and any pending edit. Closing the connection closes its data sets.
    void Close() noexcept;

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const Field& field(int column) const { return fields_.at(static_cast<std::size_t>(column)); }
    int fieldIndex(const QString& name) const; // -1 when absent
    // Replaces `list` with the field names in column order.
    void GetFieldNames(QStringList& list) const;

    // Rows shown, counting a pending inserted row: while a filter is on, those it lets through.
    int RecordCount() const;
    // Every row held, shown or not, counting a pending inserted row.
    int StoredRecordCount() const;
    // Current row, -1 when there is none.
    int RecNo() const { return current_; }
    bool IsEmpty() const { return RecordCount() == 0; }

    // Moving posts a pending edit first (an untouched pending insert is cancelled) and moves
    // once the post has succeeded; a failed post throws and the current row stays. While a post
    // awaits its answer, the record stays where the post is.
    void MoveTo(int row);
    void First();
    void Prior();
    void Next();
    void Last();

    // The value shown for a cell: the pending edit's for the current row while editing.
    QVariant value(int row, int column) const;
    bool isNull(int row, int column) const;
    // The same value read in place, for going through many cells without a QVariant each.
    CellView cell(int row, int column, std::string& scratch) const;

    // The characters of the longest text of a number column's stored values (RowStore).
    std::size_t longestNumberText(int column) const { return rows_.longestNumberText(column); }

    // Whether Edit/Insert/Delete are offered, and if not, why (Chinese, for the user).
    bool CanModify() const { return readOnlyReason().isEmpty(); }
    // Subclasses add their own reasons to this one's.
    virtual QString readOnlyReason() const;
    // Why rows cannot be added or removed, in Chinese; empty where they can.
    QString rowChangeReason() const;
    // Why values of `column` cannot be changed, in Chinese; empty where they can.
    QString columnEditReason(int column) const;

    void Edit();
    void Insert(); // a new empty row before the current one
    void Append(); // a new empty row at the end
    // Sets a field of the current row, starting Edit if browsing. A null QVariant is NULL.
    void setFieldValue(int column, const QVariant& v);
    bool Modified() const { return modified_; }
    void Post();
    // Posts a pending edit and drops an untouched new row, so that what the user typed is saved
    // before the rows are closed or left, then runs `next`: at once where there is nothing to
    // post, else when the post has succeeded. After a refusal `next` never runs; one known at
    // once throws DbError, one that comes with the answer goes to `refused` where given, else to
    // operationFailed().
    void CheckBrowseModeThen(std::function<void()> next,
                             std::function<void(const QString& why)> refused = {});
    void Cancel();
    void Delete();
    // Reads the rows again, keeping the current row number where possible.
    void Refresh();
    // Whether the rows may be read again: not where that would run a statement with effects.
    virtual bool CanRefresh() const { return Active(); }

    // Shows the rows ordered by `column`, or as they were read for -1; the current record stays
    // current. Posts a pending edit first, and throws where that is refused. A refresh keeps
    // the order. The order is found beside the window (Sorting() until it shows); a new read or
    // close drops it, and a new sort replaces it. A sort or filtering asked for meanwhile is done
    // together with it.
    void SortBy(int column, Qt::SortOrder order = Qt::AscendingOrder);
    // -1 while the rows are in the order they were read.
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }
    // A sort runs; the rows cannot be modified until its order shows.
    bool Sorting() const { return sorting_; }
    // The order last asked for: the one a running sort will show, else the one shown.
    int RequestedSortColumn() const { return sorting_ ? sortingColumn_ : sortColumn_; }
    Qt::SortOrder RequestedSortOrder() const { return sorting_ ? sortingOrder_ : sortOrder_; }
    // Drops a running sort; the rows stay in the order shown.
    void StopSorting();

    // Shows only the rows every filter lets through, in the order shown; an empty list shows
    // every row. One filter per column: a later one for the same column replaces it. Throws
    // DbError for a filter that cannot be read (checkFilter) and where a pending edit is
    // refused (it is posted first). A row edited so that it no longer matches, and a new row,
    // stay shown until filters are set again; a sort keeps the rows shown. Where the connection
    // has a worker, the rows are found beside the window (Filtering() until they show); a new
    // filter, read or close drops it. A refresh filters again.
    void SetFilters(std::vector<ColumnFilter> filters);
    // Sets one column's filter, keeping the others; for a column that had none, it is added.
    void FilterColumn(const ColumnFilter& filter);
    void RemoveColumnFilter(int column);
    void ClearFilters() { SetFilters({}); }
    // The filters the rows shown were found with.
    const std::vector<ColumnFilter>& Filters() const { return filters_; }
    // The filters last asked for: those a running filter will show, else those shown.
    const std::vector<ColumnFilter>& RequestedFilters() const {
        return filtering_ ? filteringTo_ : filters_;
    }
    bool Filtered() const { return filtered_; }
    // Filtering runs; the rows cannot be modified until what it lets through shows.
    bool Filtering() const { return filtering_; }
    // Drops running filtering; the rows shown stay.
    void StopFiltering();

signals:
    void aboutToReset();
    void reset(); // opened, closed or refreshed: everything may have changed
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void currentChanged(int row);
    void stateChanged(DataSetState state);
    void rowsAboutToBeAppended(int first, int last);
    // Rows arrived: the data set now holds `rows`, of the `expected` the read announced (-1).
    void rowsAppended(int rows, qint64 expected);
    // A post or delete answered later was refused or cancelled; what the user typed stays.
    void operationFailed(const QString& message);
    void aboutToReorder();
    // The same rows in a new order: row i is what row `oldRows[i]` was, and row `newRows[j]`
    // is what row j was.
    void reordered(const std::vector<int>& oldRows, const std::vector<int>& newRows);
    // The filters shown changed (after the reset that shows their rows).
    void filterChanged();

protected:
    using Finish = ConnectionWorker::Finish;
    // Subclasses read their rows again through read().
    virtual void fetchAll(Finish finish) = 0;
    // Reads rows through `reader`, on the connection's worker: the data set opens on the fields,
    // shows the rows as they arrive and ends Reading() with the read. `finish` follows.
    // Runs on the worker's thread: touches only `connection`, hands rows over through `handlers`
    // and anything else through `context`; answers whether it read to the end.
    using Reader =
        std::function<bool(LaneConnection& connection, const TableReader::Handlers& handlers,
                           RequestContext& context)>;
    void read(Reader reader, Finish finish);
    // The table edits are written to; empty where the rows cannot be written back.
    virtual QString updateTable() const { return QString(); }
    // Where the connection writes values into its file (DriverTraits::writesValuesInFile): why
    // these rows' values cannot be written there, for all of them (-1) or for one column.
    virtual QString fileWriteRefusal(int column) const;
    // Writes an edited row and answers it as stored; runs on the worker's thread, touching only
    // `connection`. `readPosition` is where the row came in the rows as read.
    using RowUpdate = std::function<std::vector<QVariant>(
        LaneConnection& connection, const std::vector<QVariant>& original,
        const std::vector<QVariant>& values, const std::vector<bool>& changed,
        std::size_t readPosition)>;
    virtual RowUpdate rowUpdate() const;

private:
    void beginRows(std::vector<Field> fields, const QStringList& key, qint64 expected);
    void appendRows(RowStore rows);
    void endRows(bool complete);
    // Posts the pending edit; `next` runs once it is stored, `refused` (else operationFailed())
    // gets the reason where a later answer refuses it.
    using Refused = std::function<void(const QString& why)>;
    void postThen(std::function<void()> next, Refused refused);
    // Runs a write on the connection; `apply` takes its answer into the store.
    void write(ConnectionWorker::Job job, std::function<void()> apply, Refused refused = {});
    // What a sort, filtering, or both at once are to show; an empty member keeps what shows.
    struct Arrangement {
        std::optional<std::pair<int, Qt::SortOrder>> sort;
        std::optional<std::vector<ColumnFilter>> filters;
        // The row to make current once the arrangement shows; -1 keeps the current record.
        int currentRow = -1;
    };
    // What the work beside the window found: the new order (row i was `oldRows[i]`, row
    // `newRows[j]` was row j, and the store's index for it, found on the copy taken at
    // `copiedAt`) where it sorted, and the rows shown in it where filtered.
    struct Arranged {
        bool sorted = false;
        std::vector<int> oldRows;
        std::vector<int> newRows;
        std::vector<std::uint32_t> index;
        std::uint64_t copiedAt = 0;
        bool filtered = false;
        std::vector<int> shown;
    };
    void checkArrangeable(const QString& what) const;
    void arrange(Arrangement arrangement);
    void showArrangement(Arranged& arranged, const Arrangement& asked);
    void showOrder(Arranged& arranged, int column, Qt::SortOrder order);
    void placeRows(Arranged& arranged);
    void clearFiltersNow();
    void stopArranging();
    void dropFilters();
    int shownRowCount() const;
    // Keep the rows shown while filtered in step with a row inserted or removed.
    void insertStored(int row, const std::vector<QVariant>& values);
    void removeStored(int row);
    QString unfinishedRequestText(RequestEnd end, const std::exception_ptr& error) const;
    void setState(DataSetState s);
    void startInsert(int row);
    void checkModifiable() const;
    void checkRowsChangeable() const;
    QString writeTable() const;       // throws DbError where there is no table to write to
    bool isPendingRow(int row) const; // shown from the edit buffer, not the store
    int storeRow(int row) const;      // `row` as the store counts it, a pending insert aside

    TADOConnection& connection_;
    DataSetState state_ = DataSetState::Inactive;
    std::vector<Field> fields_;
    RowStore rows_;
    int current_ = -1;
    std::vector<QVariant> buffer_; // the current row being edited or inserted
    std::vector<bool> changedColumns_;
    bool modified_ = false;
    int insertRow_ = -1;      // where the pending inserted row is shown
    std::uint64_t epoch_ = 0; // changes whenever the rows are dropped or read anew
    bool reading_ = false;
    bool readStopped_ = false;
    qint64 expected_ = -1;
    bool waiting_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    bool sorting_ = false;
    std::uint64_t sortTicket_ = 0; // which sort's answer is awaited
    int sortingColumn_ = -1;
    Qt::SortOrder sortingOrder_ = Qt::AscendingOrder;
    std::vector<ColumnFilter> filters_;
    bool filtered_ = false;
    std::vector<int> visible_; // while filtered: the store's rows shown, in order
    bool filtering_ = false;
    std::vector<ColumnFilter> filteringTo_;
};
