/*
 * Makes one measurement in a child process and writes its figures to standard output as one line.
 * runChild() hands over to measure(), which picks the application object and the measurement by
 * `childMode`: the grid through a table or a query, the whole main window, a plain ODBC cursor,
 * QSqlQuery or the CSV export. Each of them reads `options.table`, compares the rows it got with
 * `expectedRows` and returns a Figures object. Any check that fails throws, so a wrong or partial
 * read yields no figures but a message on standard error and exit status 1. Where memory is taken,
 * the order matters: the baseline before the clock starts, the peak before later steps that would
 * raise it.
 */
#include "bench/ChildMeasurements.h"

#include "app/TStatusBar.h"
#include "app/Unit1.h"
#include "bench/BenchOptions.h"
#include "bench/Figures.h"
#include "bench/ProcessMemory.h"
#include "bench/RequestWait.h"
#include "connect/ConnectSequence.h"
#include "connect/ConnectionKind.h"
#include "db/ConnectionStringTranslator.h"
#include "db/ConnectionWorker.h"
#include "db/DbError.h"
#include "db/OdbcHandle.h"
#include "db/OdbcText.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "dbui/CsvWriter.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDataSource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The most a TEXT column holds; a buffer that wide cannot cut a value of one.
constexpr SQLLEN textBytes = 65536;

double seconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// For the plain ODBC cursor and QSqlQuery, which connect without the data layer; the other
// measurements pass `options.connectionString` on untranslated.
QString odbcConnectionString(const BenchOptions& options) {
    return ConnectionStringTranslator(ConnectionStringTranslator::installedDrivers())
        .toOdbc(options.connectionString);
}

// A backtick within the name is doubled, so that it does not end the quoted name: a`b becomes
// `a``b`. The copy is needed because replace() changes the string it is called on.
QString selectAll(const QString& table) {
    return u"SELECT * FROM `"_s + QString(table).replace(u"`"_s, u"``"_s) + u"`"_s;
}

// Fails the measurement when a read stopped short or the table changed meanwhile. A negative
// `expectedRows`, the default, turns the check off.
void expectRows(const BenchOptions& options, qint64 rows) {
    if (options.expectedRows >= 0 && rows != options.expectedRows)
        throw DbError(u"read %1 rows, the table holds %2"_s.arg(rows).arg(options.expectedRows));
}

// Painting the viewport is what the user waits for; grab() paints it now, without an event
// loop and without a screen.
void paint(TDBGrid& grid) {
    // Events still waiting, such as a layout or a scroll posted by the step before, are handled
    // first, so that the picture shows their effect and the clock includes them.
    QApplication::processEvents();
    const QPixmap shot = grid.grab();
    if (shot.isNull())
        throw DbError(u"the grid could not be painted"_s);
}

int lastVisibleRow(const TDBGrid& grid) {
    return grid.rowAt(grid.viewport()->height() - 1);
}

// Times a table or a query from its opening to the painted grid, then the jumps to the end and
// back, then sorting. The steps build on one another: each starts from the rows and the position
// that the one before left, and the peak figures belong to the moment at which they are taken.
Figures measureGrid(const BenchOptions& options, bool throughQuery) {
    TADOConnection connection;
    connection.setConnectionString(options.connectionString);
    awaitRequest([&](ConnectionWorker::Finish finish) {
        connection.run([](LaneConnection& lane, RequestContext&) { lane.Open(); },
                       std::move(finish));
    });

    TADOTable table(connection);
    TADOQuery query(connection);
    // The cast gives both branches the common base type, which the conditional operator needs to
    // yield a reference to either object.
    TDataSet& dataSet = throughQuery ? static_cast<TDataSet&>(query) : table;
    TDataSource source;
    TDBGrid grid;
    grid.setObjectName(u"DBGrid1"_s);
    grid.resize(1200, 720);
    // As the main window does: the data source points at the data set before it opens.
    source.setDataSet(&dataSet);
    grid.setDataSource(&source);
    grid.show();
    // The empty grid is painted once before the baseline, so that the cost of a first display
    // falls neither into the memory growth nor into the opening time.
    paint(grid);

    Figures f;
    f.set(u"baseline_bytes"_s, static_cast<double>(ProcessMemory::resident()));

    QElapsedTimer timer;
    timer.start();
    if (throughQuery) {
        query.setSQL(selectAll(options.table));
        awaitRequest([&](ConnectionWorker::Finish finish) { query.Execute(std::move(finish)); });
        // A statement can succeed without yielding rows to show; without this check the grid would
        // be timed while empty.
        if (!query.Active())
            throw DbError(u"the query yielded no result set"_s);
    } else {
        table.setTableName(options.table);
        awaitRequest([&](ConnectionWorker::Finish finish) { table.Open(std::move(finish)); });
    }
    // `open_seconds` ends when the request has finished, `seconds` only after the grid is painted
    // with the rows; the difference is the grid's share.
    const double opened = seconds(timer);
    const int count = dataSet.RecordCount();
    paint(grid);
    const double ready = seconds(timer);
    expectRows(options, count);
    // The data set's count alone would not show that the rows reached the grid, so the count of
    // the data source between them must agree.
    if (source.rowCount() != count)
        throw DbError(u"the grid shows %1 rows of %2"_s.arg(source.rowCount()).arg(count));
    f.set(u"rows"_s, count);
    f.set(u"open_seconds"_s, opened);
    f.set(u"seconds"_s, ready);
    f.set(u"ready_peak_bytes"_s, static_cast<double>(ProcessMemory::peakResident()));

    timer.restart();
    grid.scrollToBottom();
    paint(grid);
    f.set(u"scroll_seconds"_s, seconds(timer));
    f.set(u"scroll_last_visible_row"_s, lastVisibleRow(grid));

    timer.restart();
    // Unlike the scrolling above, which moves only the view, this moves the data set's current
    // record; the grid's current row is noted to show whether it followed.
    dataSet.Last();
    paint(grid);
    f.set(u"last_seconds"_s, seconds(timer));
    f.set(u"last_current_row"_s, grid.currentIndex().row());

    timer.restart();
    dataSet.First();
    paint(grid);
    f.set(u"first_seconds"_s, seconds(timer));
    // Taken before the sorting and the second read below, so that neither raises the peak reported
    // for opening and moving about.
    f.set(u"peak_bytes"_s, static_cast<double>(ProcessMemory::peakResident()));

    // A click on a title: text by pinyin collation, a DECIMAL held as text, an integer.
    if (!throughQuery) {
        for (const QString& column : {u"name"_s, u"price"_s, u"qty"_s}) {
            timer.restart();
            grid.sortByColumn(dataSet.fieldIndex(column));
            // The wait stands between the sort and the painting, so that the time runs until the
            // rows are painted in their new order, not just until the request was handed over.
            awaitIdle(connection);
            paint(grid);
            f.set(u"sort_%1_seconds"_s.arg(column), seconds(timer));
        }
    }

    if (options.measureStore) {
        // The data set keeps its store to itself; the same read through the same reader
        // yields the same store, and the peak is already taken.
        dataSet.Close();
        LaneConnection lane;
        lane.setConnectionString(options.connectionString);
        Statement statement(lane);
        statement.execute(selectAll(options.table));
        auto [fields, rows] = statement.readAll();
        expectRows(options, rows.rowCount());
        f.set(u"store_bytes"_s, static_cast<double>(rows.memoryUsage()));
    }
    return f;
}

// One result column's memory for a whole block: the value of row r starts at byte r * `width` of
// `buffer`, its length or NULL mark is `indicators[r]`. The driver writes to both addresses at
// each fetch, so neither vector may be resized once the column is bound.
struct BoundColumn {
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLLEN width = 0;
    std::vector<std::uint64_t> buffer; // 8-byte aligned, for the numeric C types
    std::vector<SQLLEN> indicators;
};

// `char`: every column as UTF-8 text, the cheapest the driver offers. `typed`: the C types the
// data layer's reader asks for (32- and 64-bit integers, doubles, UTF-16 text), so that the
// driver's share of an open can be told from the data layer's own.
SQLSMALLINT bareCType(const QString& binding, SQLSMALLINT sqlType, bool isUnsigned) {
    // Any binding other than `char` is treated as typed.
    if (binding == u"char"_s)
        return SQL_C_CHAR;
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
        // An unsigned 32-bit integer reaches 4294967295, beyond a signed 32-bit type, and so takes
        // the 64-bit one. An unsigned BIGINT reaches 18446744073709551615, beyond even that, and
        // is read as text.
        return isUnsigned ? SQL_C_SBIGINT : SQL_C_SLONG;
    case SQL_BIGINT:
        return isUnsigned ? SQL_C_WCHAR : SQL_C_SBIGINT;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return SQL_C_DOUBLE;
    default:
        return SQL_C_WCHAR;
    }
}

// The bytes one value takes in a column's buffer, terminator included. `longest` is the column's
// longest value in bytes, or -1 when it was not measured; it matters for SQL_C_CHAR alone.
SQLLEN bareWidth(SQLSMALLINT cType, SQLLEN displaySize, SQLLEN longest) {
    switch (cType) {
    case SQL_C_SLONG:
        return sizeof(SQLINTEGER);
    case SQL_C_SBIGINT:
        return sizeof(SQLBIGINT);
    case SQL_C_DOUBLE:
        return sizeof(double);
    case SQL_C_WCHAR:
        // Two UTF-16 units per character leave room for surrogate pairs, and one more unit holds
        // the terminator. With a two-byte SQLWCHAR, a display size of 255 gives (255 * 2 + 1) * 2
        // = 1022 bytes.
        return (std::max<SQLLEN>(displaySize, 16) * 2 + 1) * static_cast<SQLLEN>(sizeof(SQLWCHAR));
    default:
        // Four bytes per character is the most UTF-8 needs, one more for the terminator. A
        // number's text may be longer than the server's own (a double's seventeen digits).
        if (longest >= 0)
            return std::max<SQLLEN>(longest, 32) + 1;
        // A display size of 255 gives 255 * 4 + 1 = 1021 bytes; one of 65535 is cut down to 65536
        // + 1, which keeps a block of long text columns from growing fourfold. A measured longest
        // value of 5 gives 33 through the branch above.
        return std::min(std::max<SQLLEN>(displaySize, 16) * 4, textBytes) + 1;
    }
}

// The longest value of each column in bytes, by a statement of its own before the clock starts.
std::vector<SQLLEN> longestValues(const BenchOptions& options) {
    LaneConnection connection;
    connection.setConnectionString(options.connectionString);
    connection.Open();
    Statement described(connection);
    // LIMIT 0 brings the column names without reading a row.
    described.execute(selectAll(options.table) + u" LIMIT 0"_s);
    const std::vector<Field> fields = described.readAll().first;
    QStringList lengths;
    // One length per column, in the table's order, so that entry c - 1 of the result belongs to
    // ODBC column c. OCTET_LENGTH counts bytes, not characters, as the buffers do. MAX over no
    // rows or only NULLs is NULL, which COALESCE turns into 0.
    for (const Field& field : fields)
        lengths << u"COALESCE(MAX(OCTET_LENGTH(`"_s + QString(field.name).replace(u"`"_s, u"``"_s) +
                       u"`)), 0)"_s;
    Statement longest(connection);
    longest.execute(u"SELECT "_s + lengths.join(u", "_s) + u" FROM `"_s +
                    QString(options.table).replace(u"`"_s, u"``"_s) + u"`"_s);
    const RowStore row = longest.readAll().second;
    std::vector<SQLLEN> out;
    for (int c = 0; c < row.columnCount(); ++c)
        out.push_back(static_cast<SQLLEN>(row.value(0, c).toLongLong()));
    return out;
}

// For these types the indicator tells how many bytes a value has; the other bound types have a
// fixed size, their column's width.
bool isText(SQLSMALLINT cType) {
    return cType == SQL_C_CHAR || cType == SQL_C_WCHAR;
}

// Reads the table with direct ODBC calls into bound blocks and counts what arrives without keeping
// it, which gives the figure that the window's time is compared with. The clock covers executing,
// describing and binding the columns, fetching and closing the cursor, but not connecting or
// measuring the longest values.
Figures measureBare(const BenchOptions& options) {
    SqlWText connectionText(odbcConnectionString(options));
    EnvHandle env(SQL_NULL_HANDLE);
    // ODBC wants the version declared before a connection handle is allocated from the
    // environment.
    odbcCheck(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, env.get());
    DbcHandle dbc(env.get());
    odbcCheck(SQLDriverConnectW(dbc.get(), nullptr, connectionText.data(),
                                static_cast<SQLSMALLINT>(connectionText.length()), nullptr, 0,
                                nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc.get());
    // An empty vector stands for widths by display size; every column then gets -1 as its longest
    // value below.
    const std::vector<SQLLEN> longest =
        options.bareWidth == u"fit"_s ? longestValues(options) : std::vector<SQLLEN>();
    const bool narrow = options.bareCalls == u"narrow"_s;
    const auto blockRows = static_cast<SQLULEN>(options.bareRows);
    Figures f;
    f.set(u"baseline_bytes"_s, static_cast<double>(ProcessMemory::resident()));
    {
        // The block frees the statement handle before SQLDisconnect, which drops the statements
        // still allocated on the connection and would leave this handle dangling.
        StmtHandle stmt(dbc.get());
        SQLHSTMT h = stmt.get();
        // Both forms of the statement are built here, before the clock starts, though only one is
        // executed.
        SqlWText sql(selectAll(options.table));
        QByteArray narrowSql = selectAll(options.table).toUtf8();

        // The cursor type has to be set before the statement is executed. Forward-only is ODBC's
        // default and needs no call; any word but `forward` and `dynamic` gives a static cursor.
        if (options.bareCursor != u"forward"_s) {
            const SQLULEN type =
                options.bareCursor == u"dynamic"_s ? SQL_CURSOR_DYNAMIC : SQL_CURSOR_STATIC;
            odbcCheck(
                SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0),
                SQL_HANDLE_STMT, h);
        }
        QElapsedTimer timer;
        timer.start();
        if (narrow)
            odbcCheck(SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(narrowSql.data()),
                                    static_cast<SQLINTEGER>(narrowSql.size())),
                      SQL_HANDLE_STMT, h);
        else
            odbcCheck(SQLExecDirectW(h, sql.data(), sql.length()), SQL_HANDLE_STMT, h);
        SQLSMALLINT columns = 0;
        odbcCheck(SQLNumResultCols(h, &columns), SQL_HANDLE_STMT, h);
        // The driver stores the number of rows of each block here, so the variable has to live as
        // long as the fetching goes on.
        SQLULEN fetched = 0;
        odbcCheck(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE,
                                 reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
                  SQL_HANDLE_STMT, h);
        // Each SQLFetch now brings up to `blockRows` rows. At 1024, a million rows take 977
        // fetches, the last with 576 rows, and one more that answers SQL_NO_DATA.
        odbcCheck(
            SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(blockRows), 0),
            SQL_HANDLE_STMT, h);
        odbcCheck(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, h);
        std::vector<BoundColumn> bound(static_cast<std::size_t>(columns));
        // ODBC counts columns from 1, the vectors from 0, hence c - 1 below.
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
            SQLLEN displaySize = 0;
            SQLLEN sqlType = 0;
            SQLLEN isUnsigned = SQL_FALSE;
            const auto attribute = [&](SQLUSMALLINT which, SQLLEN* value) {
                odbcCheck(narrow ? SQLColAttribute(h, c, which, nullptr, 0, nullptr, value)
                                 : SQLColAttributeW(h, c, which, nullptr, 0, nullptr, value),
                          SQL_HANDLE_STMT, h);
            };
            attribute(SQL_DESC_DISPLAY_SIZE, &displaySize);
            attribute(SQL_DESC_CONCISE_TYPE, &sqlType);
            attribute(SQL_DESC_UNSIGNED, &isUnsigned);
            BoundColumn& b = bound[c - 1U];
            b.cType = bareCType(options.binding, static_cast<SQLSMALLINT>(sqlType),
                                isUnsigned == SQL_TRUE);
            // Fixed-size C types are strided by their own size, so that is their width.
            b.width = bareWidth(b.cType, displaySize, longest.empty() ? -1 : longest[c - 1U]);
            // Rounded up to whole 8-byte words: a width of 33 over 100 rows is 3300 bytes, and
            // (3300 + 7) / 8 = 413 words hold 3304.
            b.buffer.resize((static_cast<std::size_t>(b.width) * blockRows + 7) / 8);
            b.indicators.resize(blockRows);
            odbcCheck(SQLBindCol(h, c, b.cType, b.buffer.data(), b.width, b.indicators.data()),
                      SQL_HANDLE_STMT, h);
        }
        qint64 rows = 0;
        qint64 bytes = 0;
        qint64 nulls = 0;
        qint64 truncated = 0;
        for (;;) {
            const SQLRETURN rc = SQLFetch(h);
            if (rc == SQL_NO_DATA)
                break;
            odbcCheck(rc, SQL_HANDLE_STMT, h);
            // True for the first block only, since `rows` grows at the end of each turn. An empty
            // table leaves the loop before this point, and its figures lack both entries.
            if (rows == 0) {
                // What the driver holds by the first block tells whether it read the whole
                // result first.
                f.set(u"first_block_seconds"_s, seconds(timer));
                f.set(u"first_block_bytes"_s, static_cast<double>(ProcessMemory::resident()));
            }
            for (const BoundColumn& b : bound) {
                // Only the first `fetched` rows belong to this block; after a short last block the
                // rest still holds values of the one before.
                for (SQLULEN r = 0; r < fetched; ++r) {
                    // For text this is the value's full length without its terminator, even where
                    // the buffer held less. `width` includes the terminator, so with a width of 33
                    // a value of 32 bytes fits and one of 33 is already cut. SQL_NO_TOTAL means
                    // that the driver knows only that more was left.
                    const SQLLEN length = b.indicators[r];
                    if (length == SQL_NULL_DATA)
                        ++nulls;
                    else if (isText(b.cType) && (length == SQL_NO_TOTAL || length >= b.width))
                        ++truncated;
                    else
                        bytes += isText(b.cType) ? length : b.width;
                }
            }
            rows += static_cast<qint64>(fetched);
        }
        SQLFreeStmt(h, SQL_CLOSE);
        f.set(u"seconds"_s, seconds(timer));
        expectRows(options, rows);
        // Cut values would make the cursor look faster than a complete read, so a single one voids
        // the measurement.
        if (truncated > 0)
            throw DbError(u"%1 values did not fit their buffers"_s.arg(truncated));
        f.set(u"rows"_s, static_cast<double>(rows));
        f.set(u"text_bytes"_s, static_cast<double>(bytes));
        f.set(u"nulls"_s, static_cast<double>(nulls));
    }
    SQLDisconnect(dbc.get());
    f.set(u"peak_bytes"_s, static_cast<double>(ProcessMemory::peakResident()));
    return f;
}

// The same table through Qt's own ODBC driver, row by row, as a peer to compare with.
Figures measureQtSql(const BenchOptions& options) {
    const QString connectionName = u"bench"_s;
    Figures f;
    {
        // removeDatabase() wants no QSqlDatabase or QSqlQuery of the connection left alive, so
        // both end with this block before it is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QODBC"_s, connectionName);
        db.setDatabaseName(odbcConnectionString(options));
        if (!db.open())
            throw DbError(u"QODBC: "_s + db.lastError().text());
        f.set(u"baseline_bytes"_s, static_cast<double>(ProcessMemory::resident()));
        QSqlQuery query(db);
        // Has to be set before exec(); it spares Qt from keeping rows for moving backwards.
        query.setForwardOnly(true);
        QElapsedTimer timer;
        timer.start();
        if (!query.exec(selectAll(options.table)))
            throw DbError(u"QODBC: "_s + query.lastError().text());
        const int columns = query.record().count();
        qint64 rows = 0;
        qint64 values = 0;
        while (query.next()) {
            for (int c = 0; c < columns; ++c)
                values += query.value(c).isNull() ? 0 : 1;
            ++rows;
        }
        query.finish();
        f.set(u"seconds"_s, seconds(timer));
        expectRows(options, rows);
        f.set(u"rows"_s, static_cast<double>(rows));
        f.set(u"values"_s, static_cast<double>(values));
        f.set(u"peak_bytes"_s, static_cast<double>(ProcessMemory::peakResident()));
    }
    QSqlDatabase::removeDatabase(connectionName);
    return f;
}

// Reads the table as opening it does, then writes every row to a CSV file as the grid's export
// does, answering the window as often as the export does.
Figures measureCsvExport(const BenchOptions& options) {
    TADOConnection connection;
    connection.setConnectionString(options.connectionString);
    awaitRequest([&](ConnectionWorker::Finish finish) {
        connection.run([](LaneConnection& lane, RequestContext&) { lane.Open(); },
                       std::move(finish));
    });
    TADOTable table(connection);
    table.setTableName(options.table);
    Figures f;
    QElapsedTimer timer;
    timer.start();
    awaitRequest([&](ConnectionWorker::Finish finish) { table.Open(std::move(finish)); });
    f.set(u"read_seconds"_s, seconds(timer));
    expectRows(options, table.RecordCount());

    // The directory and the file in it are removed when the function returns, so the file's size
    // is read before that.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"export.csv"_s);
    QElapsedTimer answered;
    timer.restart();
    answered.start();
    // The callback lets waiting events run once at least 50 ms have passed since the last time,
    // and that work counts in the export's time. It returns true on every call, so it never asks
    // the export to stop.
    const bool written = CsvWriter::write(table, path, true, [&answered](int) {
        if (answered.elapsed() >= 50) {
            QCoreApplication::processEvents();
            answered.restart();
        }
        return true;
    });
    f.set(u"seconds"_s, seconds(timer));
    if (!written)
        throw DbError(u"the export stopped"_s);
    f.set(u"rows"_s, table.RecordCount());
    f.set(u"file_bytes"_s, static_cast<double>(QFileInfo(path).size()));
    f.set(u"peak_bytes"_s, static_cast<double>(ProcessMemory::peakResident()));
    return f;
}

// Lets the window run until its worker has answered, what that answer set off included.
void waitForAnswer(ConnectionWorker& worker) {
    QEventLoop loop;
    // The queued connection puts quit() into a later turn of the event loop, after the slots
    // connected directly to the same signal have run. With `loop` as the context, the connection
    // ends with this function.
    QObject::connect(
        &worker, &ConnectionWorker::busyChanged, &loop,
        [&loop](bool busy) {
            if (!busy)
                loop.quit();
        },
        Qt::QueuedConnection);
    // A worker that is already idle would send no further signal, and the loop would never end.
    if (worker.isBusy())
        loop.exec();
}

// The longest pause of the window's event loop while it lives, by a 5 ms timer, and when that
// pause ended on `clock`.
class PauseWatch {
public:
    // `clock` is kept by reference and must outlive the watch. The watch begins counting at once,
    // so it is created just before the action to be measured.
    explicit PauseWatch(const QElapsedTimer& clock) : clock_(clock) {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(5);
        QObject::connect(&tick_, &QTimer::timeout, [this] { note(); });
        sinceTick_.start();
        tick_.start();
    }
    // The pause until now counts too.
    void end() {
        // The work may end in a long stretch without a tick, which only this last note catches.
        // Call it before reading the results.
        note();
        tick_.stop();
    }
    double longestSeconds() const { return static_cast<double>(longest_) / 1e9; }
    double longestEndedSeconds() const { return longestEnded_; }

private:
    // The timer can fire only when the event loop turns, so the time between two ticks is how long
    // the window could not answer. Gaps of 5, 5, 180 and 5 ms give a longest pause of 0.18 s; an
    // idle loop still shows about 5 ms.
    void note() {
        if (sinceTick_.nsecsElapsed() > longest_) {
            longest_ = sinceTick_.nsecsElapsed();
            longestEnded_ = seconds(clock_);
        }
        sinceTick_.restart();
    }

    const QElapsedTimer& clock_;
    QTimer tick_;
    QElapsedTimer sinceTick_;
    qint64 longest_ = 0;
    double longestEnded_ = 0;
};

// The main window as a user drives it: connected, the table double-clicked in the list, timed
// until panel 2 shows the final count; then a click on the title of the text column, timed until
// the rows show in their new order; then filters set on three columns, timed until the rows
// they let through show. Meanwhile a 5 ms timer measures the longest pause of the
// window's event loop.
Figures measureWindow(const BenchOptions& options) {
    TForm1 window;
    window.resize(1200, 720);
    window.show();
    ConnectionWorker& worker = window.ADOConnection1.worker();
    runConnectSequence(window,
                       ConnectionKind{options.connectionString, u"MY SQL"_s, QString(), {}});
    // The table list is filled by the connection's end, so it can be searched only after this
    // wait.
    waitForAnswer(worker);
    const QList<QListWidgetItem*> items =
        window.ListBox1->findItems(options.table, Qt::MatchExactly);
    if (items.isEmpty())
        throw DbError(u"the table list has no "_s + options.table);
    window.ListBox1->setCurrentItem(items.first());

    Figures f;
    f.set(u"baseline_bytes"_s, static_cast<double>(ProcessMemory::resident()));
    QElapsedTimer timer;
    // Stays -1 if no rows were announced while the table was opened.
    double firstRows = -1;
    bool shotTaken = false;
    bool shotSaved = false;
    QObject::connect(
        &window.ADOTable1, &TDataSet::rowsAppended, &window, [&](int rows, qint64 expected) {
            if (firstRows < 0)
                firstRows = seconds(timer);
            // The picture is taken once, at the first announcement of at least half the expected
            // rows: for a million, when 500000 or more are there. Without a positive expected
            // count none is taken, and the check further down fails. Taking and saving it happens
            // while the clock runs, so a run with a picture has slower figures.
            if (!options.shot.isEmpty() && !shotTaken && expected > 0 && rows >= expected / 2) {
                shotTaken = true;
                shotSaved = window.grab().save(options.shot, "PNG");
            }
        });
    timer.start();
    double total = 0;
    {
        PauseWatch pauses(timer);
        window.ListBox1DblClick();
        waitForAnswer(worker);
        // Read before end(), so that the watch's own last step is not part of the total.
        total = seconds(timer);
        pauses.end();
        f.set(u"longest_pause_seconds"_s, pauses.longestSeconds());
        f.set(u"longest_pause_ended_seconds"_s, pauses.longestEndedSeconds());
    }

    if (!options.shot.isEmpty() && !shotSaved)
        throw DbError(u"no picture of the window was saved in "_s + options.shot);
    const int count = window.ADOTable1.RecordCount();
    expectRows(options, count);
    const QString expected = options.table + u" ("_s + QString::number(count) + u")"_s;
    // The status bar must show the final count, not one from the middle of the loading: for a
    // table t of 100 rows, `t (100)`.
    if (window.StatusBar1->Panel(2).text() != expected)
        throw DbError(
            u"panel 2 reads %1, not %2"_s.arg(window.StatusBar1->Panel(2).text(), expected));
    f.set(u"rows"_s, count);
    f.set(u"seconds"_s, total);
    f.set(u"first_rows_seconds"_s, firstRows);
    // Taken before sorting and filtering, so that the growth is that of opening the table alone.
    const auto peak = static_cast<double>(ProcessMemory::peakResident());
    f.set(u"peak_bytes"_s, peak);
    f.set(u"growth_bytes"_s, peak - f.value(u"baseline_bytes"_s));

    const int name = window.ADOTable1.fieldIndex(u"name"_s);
    // A table shape without a `name` column skips the sorting, and with it the filtering below.
    if (name >= 0) {
        QElapsedTimer sortClock;
        sortClock.start();
        PauseWatch pauses(sortClock);
        window.DBGrid1->sortByColumn(name);
        waitForAnswer(worker);
        const double sorted = seconds(sortClock);
        pauses.end();
        // The wait ends when the worker is idle, however the sort went, so the outcome is checked
        // on its own.
        if (window.ADOTable1.SortColumn() != name)
            throw DbError(u"the rows were not sorted by name"_s);
        f.set(u"sort_seconds"_s, sorted);
        f.set(u"sort_longest_pause_seconds"_s, pauses.longestSeconds());
    }

    // Filters on three columns of the sorted rows: a text, a number and a moment.
    const int qty = window.ADOTable1.fieldIndex(u"qty"_s);
    const int created = window.ADOTable1.fieldIndex(u"created"_s);
    if (name >= 0 && qty >= 0 && created >= 0) {
        QElapsedTimer filterClock;
        filterClock.start();
        PauseWatch pauses(filterClock);
        window.ADOTable1.SetFilters({{name, FilterOperator::Contains, u"张"_s, QString()},
                                     {qty, FilterOperator::Range, u"0"_s, QString()},
                                     {created, FilterOperator::Range, u"2020-06"_s, QString()}});
        waitForAnswer(worker);
        const double filtered = seconds(filterClock);
        pauses.end();
        // The sort column is checked again because the figure is meant for filtering rows that
        // stay sorted.
        if (!window.ADOTable1.Filtered() || window.ADOTable1.SortColumn() != name)
            throw DbError(u"the sorted rows were not filtered"_s);
        f.set(u"filter_seconds"_s, filtered);
        f.set(u"filter_longest_pause_seconds"_s, pauses.longestSeconds());
        f.set(u"filter_rows_shown"_s, window.ADOTable1.RecordCount());
    }
    return f;
}

// `argc` is a reference because Qt's application object keeps one to it for as long as it lives.
// Each application object is a local that outlives the call of its measurement, so all widgets are
// gone before it is.
Figures measure(const BenchOptions& options, int& argc, char** argv) {
    const QString& mode = options.childMode;
    if (mode == u"open"_s || mode == u"sql"_s) {
        QApplication app(argc, argv);
        return measureGrid(options, mode == u"sql"_s);
    }
    if (mode == u"window"_s) {
        QApplication app(argc, argv);
        // Set before the main window is created, as main() does.
        QApplication::setApplicationName(u"Quorlin - By  Marrowick"_s);
        return measureWindow(options);
    }
    // The remaining measurements show no widgets; a core application spares them a display and the
    // memory of the graphical part.
    QCoreApplication app(argc, argv);
    if (mode == u"bare"_s)
        return measureBare(options);
    if (mode == u"qsql"_s)
        return measureQtSql(options);
    if (mode == u"export"_s)
        return measureCsvExport(options);
    throw DbError(u"unknown measurement: "_s + mode);
}

} // namespace

// The line is written only after the whole measurement has succeeded, so standard output carries
// either complete figures or nothing. The answer is the process's exit status.
int runChild(const BenchOptions& options, int& argc, char** argv) {
    try {
        const Figures figures = measure(options, argc, argv);
        const QByteArray line = figures.toLine();
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorlin_bench %s: %s\n", qPrintable(options.childMode), e.what());
        return 1;
    }
}
