#pragma once

#include "db/TDataSet.h"

#include <functional>

// A statement with bound parameters; its rows, if any, are held like a table's.
class TADOQuery : public TDataSet {
    Q_OBJECT
public:
    using TDataSet::TDataSet;

    QString SQL() const { return sql_; }
    void setSQL(const QString& statement) { sql_ = statement; }
    // Values for the statement's '?' markers, in order; a null QVariant binds NULL.
    void setParameters(std::vector<QVariant> values) { parameters_ = std::move(values); }
    // Clears statement, parameters, row filter and update table.
    void clearStatement();

    // Keeps only the fetched rows whose value in `column` `keep` accepts, none when there is no
    // such column (for sources that cannot take the condition in the statement). Applied by
    // the next open.
    using ValueFilter = std::function<bool(const QVariant& value)>;
    void setRowFilter(const QString& column, ValueFilter keep);

    // Rows of a query on one table may be edited in that table.
    void setUpdateTable(const QString& table) { updateTable_ = table; }
    // The statement has no effects and may be run again to read its rows anew.
    void setRepeatable(bool repeatable) { repeatable_ = repeatable; }
    // The statement is written in the SQL that users of this kind of source write (Access's
    // own for an Access file), which is not always the driver's: see
    // DriverTraits::queriesRunEmbedded.
    void setUsersDialect(bool usersDialect) { usersDialect_ = usersDialect; }

    // Runs the statement and fetches its rows; DbError when it yields none. Where the work is
    // done at once a failure without a `finish` is thrown.
    void Open(Finish finish = {});
    // Runs the statement once: true and opened when it yielded rows, false otherwise.
    bool Execute();
    // The same for the window: `finish` follows; the statement yielded rows if Active() then.
    void Execute(Finish finish);

    QString readOnlyReason() const override;
    bool CanRefresh() const override { return Active() && repeatable_; }

protected:
    void fetchAll(Finish finish) override;
    QString updateTable() const override { return updateTable_; }

private:
    // Runs the statement and, when it yields rows, opens on them; `rowsRequired` makes a
    // statement without rows an error.
    void run(bool rowsRequired, Finish finish);

    QString sql_;
    std::vector<QVariant> parameters_;
    QString filterColumn_;
    ValueFilter filter_;
    QString updateTable_;
    bool repeatable_ = false;
    bool usersDialect_ = false;
};
