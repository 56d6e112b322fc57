#pragma once

#include "db/Field.h"
#include "db/TableReader.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

struct sqlite3;
class TADOConnection;

// Runs statements written in Access's SQL, which the Access driver cannot run, in an embedded
// SQLite database in memory that holds copies of the file's tables. A table is copied the first
// time a statement names it, read as opening it in the grid reads it; the copies are made anew
// when the file has changed since. Lives on the thread of the connection that reads the file.
class AccessSqlEngine {
public:
    explicit AccessSqlEngine(QString filePath);
    ~AccessSqlEngine();
    AccessSqlEngine(const AccessSqlEngine&) = delete;
    AccessSqlEngine& operator=(const AccessSqlEngine&) = delete;

    // Runs `accessSql`, a query, and hands its columns and rows over as a table read does;
    // false when it was stopped first. Throws DbError, in Chinese, for a statement that is not
    // a query, is not known here or fails.
    bool run(const QString& accessSql, TADOConnection& connection,
             const TableReader::Handlers& handlers);

    // Bytes the engine holds, for the benchmark.
    std::int64_t memoryUsed() const;

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    void forgetCopiesIfFileChanged();
    // The file's name for the table a statement calls `name`.
    QString tableNamed(const QString& name, TADOConnection& connection);
    bool copyTable(const QString& table, TADOConnection& connection,
                   const TableReader::Handlers& handlers);
    void execute(const QString& sql);

    QString path_;
    qint64 fileSize_ = -1;
    QDateTime fileModified_;
    std::unique_ptr<sqlite3, Closer> db_;
    // What each copied column was in the file; a copy's column declares its index here as
    // its type, INTEGER(3) or TEXT(12), so that a result column taken from it is known again.
    std::vector<Field> copiedColumns_;
    QStringList fileTables_;
    QHash<QString, QString> copies_; // name as written, case folded → the file's name
};
