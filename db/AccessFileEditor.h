#pragma once

#include <QString>
#include <QVariant>
#include <cstddef>
#include <optional>
#include <vector>

// One value of an Access table to be written in place.
struct AccessCellChange {
    QString table;                   // as the file's catalog names it
    std::vector<QString> columns;    // the table's columns in the order the grid read them
    std::vector<QVariant> rowAsRead; // the row's values as the grid read them (null: NULL)
    // The row's place in the order the driver returned the table's rows: its physical order.
    std::size_t readPosition = 0;
    std::size_t column = 0; // which of `columns` changes
    QVariant value;         // its new value; a null QVariant makes it NULL
};

// The steps of a write, in their order; a test can make any of them fail.
enum class AccessWriteStep {
    Lock,       // create and lock the lock file
    Copy,       // write the copy beside the file
    Change,     // change the value's bytes in the copy
    SyncCopy,   // fsync the copy
    Verify,     // read the copy back and check it
    Backup,     // keep the file's bytes as "<name>.bak"
    Replace,    // rename the copy over the file
    SyncFolder, // fsync the folder
};

// Writes single values of fixed length into an Access file, through a verified copy of it that
// replaces the file only once it reads back as the file with just that value changed; the
// original is kept beside it as "<name>.bak".
class AccessFileEditor {
public:
    explicit AccessFileEditor(QString path);

    // Why nothing in this file can be written here, in Chinese; empty when values can be.
    QString fileRefusal() const;
    // For each of `columns` of `table` (the grid's order), why its values cannot be written
    // here, in Chinese; empty where they can. The file's and the table's refusals are given
    // for every column. Throws DbError when the table cannot be read.
    std::vector<QString> columnRefusals(const QString& table,
                                        const std::vector<QString>& columns) const;
    // Throws DbError, in Chinese, on any refusal or failure; the file is then byte for byte as
    // it was.
    void write(const AccessCellChange& change);

    // Makes `step` of every later write fail as if the system had refused it.
    void setFailingStep(std::optional<AccessWriteStep> step) { failingStep_ = step; }

    // The backup's name beside the file.
    static QString backupPath(const QString& path);

private:
    void failIfAsked(AccessWriteStep step) const;

    QString path_;
    std::optional<AccessWriteStep> failingStep_;
};
