#pragma once

#include "db/AccessValueWriter.h"
#include "db/TDataSet.h"

#include <optional>

// Every row and column of one table, editable where the source allows it.
class TADOTable : public TDataSet {
    Q_OBJECT
public:
    using TDataSet::TDataSet;

    // The table's own name, unquoted: the statement quotes it as the driver needs.
    QString TableName() const { return tableName_; }
    void setTableName(const QString& name) { tableName_ = name; }

    // Closes, then reads the whole table. Without a `finish` a failure is thrown where the read
    // is done at once; on a worker the rows arrive later and `finish` follows the read.
    void Open(Finish finish = {});
    // In Chinese, why the rows read may not be the whole table; empty when nothing says so.
    QString readWarning() const { return readWarning_; }

protected:
    void fetchAll(Finish finish) override;
    QString updateTable() const override { return tableName_; }
    QString fileWriteRefusal(int column) const override;
    RowUpdate rowUpdate() const override;

private:
    QString tableName_;
    QString readWarning_;
    // Learned on the worker as the table opens; until then nothing is written into the file.
    std::optional<AccessWriteRefusals> fileWrites_;
};
