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

protected:
    void fetchAll() override;
    QString updateTable() const override { return tableName_; }

private:
    QString tableName_;
};
