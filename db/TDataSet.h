#pragma once

#include "db/Field.h"
#include "db/RowStore.h"
#include "db/RowWriter.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <vector>

class TADOConnection;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// A result held entirely in memory with one current row, like the platform's client-side
// data sets. Editing works on a copy of the current row; Post() writes it to the database
// (subclasses decide how) and only then to the store. Every failure throws DbError and leaves
// the data set as it was, pending edit included.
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
    // Drops the rows and any pending edit. Closing the connection closes its data sets.
    void Close() noexcept;

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const Field& field(int column) const { return fields_.at(static_cast<std::size_t>(column)); }
    int fieldIndex(const QString& name) const; // -1 when absent
    // Replaces `list` with the field names in column order.
    void GetFieldNames(QStringList& list) const;

    // Rows, counting a pending inserted row.
    int RecordCount() const;
    // Current row, -1 when there is none.
    int RecNo() const { return current_; }
    bool IsEmpty() const { return RecordCount() == 0; }

    // Moving posts a pending edit first (an untouched pending insert is cancelled);
    // a failed post throws and the current row stays.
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

    // Whether Edit/Insert/Delete are offered, and if not, why (Chinese, for the user).
    bool CanModify() const { return readOnlyReason().isEmpty(); }
    // Subclasses add their own reasons to this one's.
    virtual QString readOnlyReason() const;

    void Edit();
    void Insert(); // a new empty row before the current one
    void Append(); // a new empty row at the end
    // Sets a field of the current row, starting Edit if browsing. A null QVariant is NULL.
    void setFieldValue(int column, const QVariant& v);
    bool Modified() const { return modified_; }
    void Post();
    // Posts a pending edit and drops an untouched new row, so that what the user typed is saved
    // before the rows are closed or left; throws DbError when the database refuses.
    void CheckBrowseMode();
    void Cancel();
    void Delete();
    // Reads the rows again, keeping the current row number where possible.
    void Refresh();
    // Whether the rows may be read again: not where that would run a statement with effects.
    virtual bool CanRefresh() const { return Active(); }

    // Shows the rows ordered by `column`, or as they were read for -1; the current record stays
    // current. Posts a pending edit first, and throws where that is refused. A refresh keeps
    // the order.
    void SortBy(int column, Qt::SortOrder order = Qt::AscendingOrder);
    // -1 while the rows are in the order they were read.
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }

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
    void aboutToReorder();
    // The same rows in a new order: row i is what row `oldRows[i]` was.
    void reordered(const std::vector<int>& oldRows);

protected:
    // Subclasses run their statement and hand the result to openWith().
    virtual void fetchAll() = 0;
    // The table edits are written to; empty where the rows cannot be written back.
    virtual QString updateTable() const { return QString(); }

    // Takes over a result; `key` names the update table's primary key columns.
    void openWith(std::vector<Field> fields, RowStore rows, const QStringList& key = {});

private:
    void setState(DataSetState s);
    void startInsert(int row);
    void checkModifiable() const;
    RowWriter writer() const;         // throws DbError where there is no table to write to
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
    int insertRow_ = -1; // where the pending inserted row is shown
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};
