#pragma once

#include <QString>
#include <QVariant>
#include <cstddef>
#include <vector>

class LaneConnection;

// Why values of one Access table cannot be written into its file: for all of them, or by
// column in the order the table was read; empty where they can be.
struct AccessWriteRefusals {
    QString table;
    std::vector<QString> columns;

    // What is known of `table` in the file at `path`; a table the file's reader cannot read is
    // refused as a whole, for that reason.
    static AccessWriteRefusals of(const QString& path, const QString& tableName,
                                  const std::vector<QString>& columnNames);
};

// Writes the changed values of one row of an Access table into the file, one value at a time
// (AccessFileEditor), and reads the row back from the file as it now is. Runs on the thread
// that owns `connection`, which it opens again after each value: the file it read was replaced.
class AccessValueWriter {
public:
    AccessValueWriter(LaneConnection& connection, QString table, std::vector<QString> columns);

    // `original` is the row as it was read, the `readPosition`-th of the table's rows in the
    // order the driver returned them. Throws DbError, in Chinese, when a value is refused or
    // its write fails; values written before it are then said to be in the file.
    std::vector<QVariant> update(const std::vector<QVariant>& original,
                                 const std::vector<QVariant>& values,
                                 const std::vector<bool>& changed, std::size_t readPosition);

private:
    std::vector<QVariant> readBack(std::size_t readPosition);

    LaneConnection& connection_;
    QString table_;
    std::vector<QString> columns_;
};
