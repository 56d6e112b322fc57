#pragma once

#include "db/ConnectionTimeouts.h"
#include "db/DriverTraits.h"
#include "db/OdbcHandle.h"
#include "db/SqlDialect.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AccessCatalog;
class AccessFile;
class AccessSqlEngine;
class StatementWatch;

// One ODBC connection opened from an ADO-style string, with everything that needs its handles:
// the driver's traits, the catalog calls and, for an Access file, the file's reader, its own
// catalog and the embedded engine. It lives on the thread that uses it (a worker's lane, or a
// test acting as one) and is handed only to the jobs that run there.
class LaneConnection {
public:
    LaneConnection();
    ~LaneConnection();
    LaneConnection(const LaneConnection&) = delete;
    LaneConnection& operator=(const LaneConnection&) = delete;

    QString ConnectionString() const { return connectionString_; }
    // Closes the connection first when the string differs from the one it was opened with.
    void setConnectionString(const QString& connectionString);
    void setTimeouts(const ConnectionTimeouts& timeouts) { timeouts_ = timeouts; }
    const ConnectionTimeouts& timeouts() const { return timeouts_; }

    bool Connected() const { return static_cast<bool>(dbc_); }
    // Opens with the current connection string; throws DbError with the driver's message.
    void Open();
    void Close() noexcept;
    // Connects again with the same string: the file it reads was replaced, and the driver, the
    // file's reader and the embedded engine all hold the old one.
    void reopen();

    // Opens the connection first when it is closed, as opening a data set on a closed
    // connection does; throws DbError when that fails.
    SQLHDBC handle();
    // What the driver behind the open connection does; the defaults while it is closed.
    const DriverTraits& traits() const { return traits_; }
    // How statements are written for the traits above.
    SqlDialect dialect() const { return SqlDialect(traits_); }

    // Replaces `list` with the TABLE and VIEW names of the source, in the driver's order,
    // opening the connection first if needed. Names carry no catalog or schema prefix.
    void GetTableNames(QStringList& list, bool systemTables = false);
    // Primary key columns of `table`, in key order; empty when it has none or it is unknown.
    QStringList primaryKey(const QString& table);

    // Set by the lane for its own connection: the statements that may be cancelled, and
    // whether the window still waits for the work at hand.
    void setStatementWatch(StatementWatch* watch) { watch_ = watch; }
    StatementWatch* statementWatch() const { return watch_; }
    void setInterruption(std::function<bool()> interrupted) {
        interrupted_ = std::move(interrupted);
    }
    // Throws DbError when the window no longer waits for the work at hand; asked before a
    // change is committed, so that a cancelled write is rolled back.
    void throwIfInterrupted() const;

    // What an Access file's own catalog says, read when it is opened; nothing elsewhere.
    // The row count that the definition of `table` records, when the file holds it.
    std::optional<std::uint32_t> recordedRowCount(const QString& table) const;
    // `name` is a query saved in the file, which the Access driver cannot run.
    bool isSavedQuery(const QString& name) const;
    // In Chinese, what is wrong with the open file although it opened: empty when nothing is.
    QString fileWarning() const;
    // Where the user's statements run when the traits say `queriesRunEmbedded`: made on first
    // use, for as long as the connection stays open. Throws DbError when the connection is not
    // to an Access file.
    AccessSqlEngine& embeddedEngine();
    // The Access file this connection reads; empty when it reads none.
    QString accessFilePath() const;

private:
    void connect(const QString& odbcString, bool narrow, EnvHandle& env, DbcHandle& dbc) const;

    QString connectionString_;
    ConnectionTimeouts timeouts_;
    // Outlives the driver's connection, which reads the file through it.
    std::unique_ptr<AccessFile> accessFile_;
    std::unique_ptr<AccessSqlEngine> engine_;
    std::unique_ptr<AccessCatalog> catalog_;
    EnvHandle env_;
    DbcHandle dbc_;
    DriverTraits traits_;
    StatementWatch* watch_ = nullptr;
    std::function<bool()> interrupted_;
};
