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
    // In Chinese, why the rows read may not be the whole table; empty when nothing says so.
    QString readWarning() const { return readWarning_; }

protected:
    void fetchAll() override;
    QString updateTable() const override { return tableName_; }

private:
    QString tableName_;
    QString readWarning_;
};
