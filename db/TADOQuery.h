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
    const std::vector<QVariant>& Parameters() const { return parameters_; }
    // Clears statement, parameters, row filter and update table.
    void clearStatement();

    // Keeps only the fetched rows for which `keep` answers true (for sources that cannot take
    // the condition in the statement). Applied by the next open.
    using RowFilter =
        std::function<bool(const std::vector<Field>& fields, const RowStore& rows, int row)>;
    void setRowFilter(RowFilter keep) { filter_ = std::move(keep); }

    // Rows of a query on one table may be edited in that table.
    void setUpdateTable(const QString& table) { updateTable_ = table; }
    // The statement has no effects and may be run again if its rows must be read anew.
    void setRepeatable(bool repeatable) { repeatable_ = repeatable; }

    // Runs the statement and fetches its rows; DbError when it yields none.
    void Open();
    // Runs a statement that yields no rows; returns the affected row count (-1 if unknown).
    long long ExecSQL();
    // Runs the statement once: true and opened when it yielded rows, false otherwise.
    bool Execute();

    QString readOnlyReason() const override;
    bool CanRefresh() const override { return Active() && repeatable_; }

protected:
    void fetchAll() override;
    std::vector<QVariant> writeUpdate(const std::vector<QVariant>& original,
                                      const std::vector<QVariant>& values,
                                      const std::vector<bool>& changed) override;
    std::vector<QVariant> writeInsert(const std::vector<QVariant>& values,
                                      const std::vector<bool>& given) override;
    void writeDelete(const std::vector<QVariant>& original) override;

private:
    QString sql_;
    std::vector<QVariant> parameters_;
    RowFilter filter_;
    QString updateTable_;
    bool repeatable_ = false;
};
