#pragma once

#include "db/Field.h"
#include "db/TableReader.h"

#include <QCollator>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class LaneConnection;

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
    bool run(const QString& accessSql, LaneConnection& connection,
             const TableReader::Handlers& handlers);

    // Bytes the engine holds, for the benchmark.
    std::int64_t memoryUsed() const;

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    struct Copy {
        QString fileName;
        bool view = false; // a saved query, made a view over the copies it reads
    };
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Prepared = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

    void forgetCopiesIfFileChanged();
    // `sql` (SQLite's) prepared, every table or saved query it names copied in first; empty
    // when the read of one was stopped.
    Prepared prepared(const QByteArray& sql, LaneConnection& connection,
                      const TableReader::Handlers& handlers, int depth);
    // The file's name for the table or saved query a statement calls `name`.
    QString fileNameOf(const QString& name, LaneConnection& connection);
    bool copyTable(const QString& written, const QString& table, LaneConnection& connection,
                   const TableReader::Handlers& handlers);
    bool makeView(const QString& written, const QString& query, LaneConnection& connection,
                  const TableReader::Handlers& handlers, int depth);
    void execute(const QString& sql);

    QString path_;
    qint64 fileSize_ = -1;
    QDateTime fileModified_;
    // Text compares as in Access: letters without regard to their case. Declared before the
    // database, which uses it until it is closed.
    std::unique_ptr<QCollator> collator_;
    std::unique_ptr<sqlite3, Closer> db_;
    // What each copied column was in the file; a copy's column declares its index here as
    // its type, INTEGER(3) or TEXT(12), so that a result column taken from it is known again.
    std::vector<Field> copiedColumns_;
    QStringList fileTables_;
    QHash<QString, Copy> copies_; // by the name as statements write it
};
