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
    std::vector<QVariant> writeUpdate(const std::vector<QVariant>& original,
                                      const std::vector<QVariant>& values,
                                      const std::vector<bool>& changed) override;
    std::vector<QVariant> writeInsert(const std::vector<QVariant>& values,
                                      const std::vector<bool>& given) override;
    void writeDelete(const std::vector<QVariant>& original) override;

private:
    QString tableName_;
};
