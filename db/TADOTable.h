#pragma once

#include "db/TDataSet.h"

// Every row and column of one table, editable where the source allows it.
class TADOTable : public TDataSet {
    Q_OBJECT
public:
    using TDataSet::TDataSet;

    // The table's own name, unquoted: the statement quotes it as the driver needs.
    QString TableName() const { return tableName_; }
    void setTableName(const QString& name) { tableName_ = name; }

    // Closes, then reads the whole table; throws DbError.
    void Open();

    QString readOnlyReason() const override;

protected:
    void fetchAll() override;
    void writeUpdate(int row, const std::vector<QVariant>& original,
                     const std::vector<QVariant>& changed) override;
    void writeInsert(const std::vector<QVariant>& values) override;
    void writeDelete(const std::vector<QVariant>& original) override;

private:
    QString tableName_;
};
