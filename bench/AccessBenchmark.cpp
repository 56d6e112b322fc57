/*
 * Times work on one Access file and prints the figures, five of them against a limit. Each listed
 * table is opened as the grid does and copied into the embedded SQL engine; then one engine runs a
 * grouped join, first with the copies still to make and afterwards with them in place. Two helpers
 * time changing a single value, on copies in temporary folders that go when their QTemporaryDir
 * does. Repeated timings keep the fastest run, and a DbError from a measurement ends the run with
 * status 1.
 */
#include "bench/AccessBenchmark.h"

#include "bench/RequestWait.h"
#include "connect/ConnectionKind.h"
#include "db/AccessFileEditor.h"
#include "db/AccessSqlEngine.h"
#include "db/DbError.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Upper limits, themselves still met when reached. loadTarget and memoryTarget are ratios; the
// other three are seconds.
constexpr double loadTarget = 1.5;
constexpr double joinTarget = 0.1;
constexpr double memoryTarget = 2.0;
constexpr double editTarget = 0.5;
constexpr double writeTarget = 0.5;

const QStringList& largestTables() {
    static const QStringList tables{u"Order Details"_s, u"Orders"_s, u"Products"_s, u"Customers"_s,
                                    u"Employees"_s};
    return tables;
}

const QString& joinStatement() {
    static const QString sql =
        u"SELECT c.Country, e.LastName, Count(*) AS Lines, "
        "Sum(CCur(d.UnitPrice * d.Quantity * (1 - d.Discount))) AS Amount "
        "FROM ((Customers AS c INNER JOIN Orders AS o ON c.CustomerID = o.CustomerID) "
        "INNER JOIN [Order Details] AS d ON o.OrderID = d.OrderID) "
        "INNER JOIN Employees AS e ON o.EmployeeID = e.EmployeeID "
        "GROUP BY c.Country, e.LastName HAVING Count(*) > 5 ORDER BY Sum(d.Quantity) DESC"_s;
    return sql;
}

// Handlers that count the rows of each block and let the block go. `rows` is held by reference, so
// it must outlive the run, and it is added to, so the caller sets it to zero first.
TableReader::Handlers discarding(int& rows) {
    TableReader::Handlers h;
    h.opened = [](std::vector<Field>, QStringList, qint64) {};
    h.arrived = [&rows](RowStore r) { rows += r.rowCount(); };
    return h;
}

// The bytes of every value as the grid shows it: the raw text the copy was made from.
double textBytes(const TADOTable& table) {
    // A null or empty value adds nothing, and the size is counted in UTF-8: a Chinese character
    // usually adds three bytes.
    double bytes = 0;
    for (int r = 0; r < table.RecordCount(); ++r)
        for (int c = 0; c < table.FieldCount(); ++c)
            bytes += static_cast<double>(table.value(r, c).toString().toUtf8().size());
    return bytes;
}

double secondsOf(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

struct EditTimes {
    // Starting from the largest double lets std::min take the first run's time whatever it is.
    double edit = std::numeric_limits<double>::max();
    double copy = std::numeric_limits<double>::max();
};

// One value of Orders posted, on a copy of the file, to the value read back from the file shown,
// against copying the file as it is; the best of `runs`.
EditTimes timeOneEdit(const QString& file, int runs) {
    const QTemporaryDir dir;
    if (!dir.isValid())
        throw DbError(u"无法建立临时文件夹"_s);
    EditTimes best;
    const QString copy = dir.filePath(u"edited.mdb"_s);
    for (int run = 0; run < runs; ++run) {
        const QString target = dir.filePath(u"copy.mdb"_s);
        // QFile::copy refuses to overwrite, so the copy of the run before has to go first, outside
        // the timed span.
        QFile::remove(target);
        QElapsedTimer timer;
        timer.start();
        if (!QFile::copy(file, target))
            throw DbError(u"无法复制“%1”"_s.arg(file));
        best.copy = std::min(best.copy, secondsOf(timer));
    }
    // QFile::copy carries the source's permissions over, so the copy of a read-only file could not
    // be edited without setting them.
    if (!QFile::copy(file, copy) ||
        !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner))
        throw DbError(u"无法复制“%1”"_s.arg(file));
    TADOConnection connection;
    connection.setConnectionString(accessConnection(copy).connectionString);
    TADOTable orders(connection);
    orders.setTableName(u"Orders"_s);
    awaitRequest([&](ConnectionWorker::Finish finish) { orders.Open(std::move(finish)); });
    const int freight = orders.fieldIndex(u"Freight"_s);
    for (int run = 0; run < runs; ++run) {
        // Each run posts another value (100, 101, 102 for three runs), so the one left by the run
        // before cannot pass for this run's in the check below.
        orders.setFieldValue(freight, QVariant(100.0 + run));
        QElapsedTimer timer;
        timer.start();
        orders.Post();
        awaitIdle(connection);
        // Fetching the value belongs to the time measured. The check reads row 0, so it relies on
        // the table still standing on its first row when the value is posted.
        const QVariant shown = orders.value(0, freight);
        best.edit = std::min(best.edit, secondsOf(timer));
        if (shown.toDouble() != 100.0 + run)
            throw DbError(u"写入的值没有从文件读回"_s);
    }
    return best;
}

struct WriteTimes {
    double write = std::numeric_limits<double>::max();
    double copy = std::numeric_limits<double>::max();
};

// One value written into a copy of the file, against copying the file: the write copies it
// too, and reads it back whole.
WriteTimes timeOneWrite(const QString& file, int runs) {
    QTemporaryDir dir;
    const QString edited = dir.filePath(u"edited.mdb"_s);
    if (!dir.isValid() || !QFile::copy(file, edited) ||
        !QFile::setPermissions(edited, QFile::ReadOwner | QFile::WriteOwner))
        throw DbError(u"无法在临时文件夹中复制“%1”"_s.arg(file));
    WriteTimes times;
    // Connection and table are made anew for each run, so that rowAsRead holds the row as the
    // previous run's write left it.
    for (int run = 0; run < runs; ++run) {
        TADOConnection connection;
        connection.setConnectionString(accessConnection(edited).connectionString);
        TADOTable orders(connection);
        orders.setTableName(u"Orders"_s);
        awaitRequest([&](ConnectionWorker::Finish finish) { orders.Open(std::move(finish)); });
        AccessCellChange change;
        change.table = u"Orders"_s;
        for (int c = 0; c < orders.FieldCount(); ++c) {
            change.columns.push_back(orders.field(c).name);
            // Position 7 counts from zero: it is the eighth row, and Orders must have that many.
            // readPosition below has to name the same row as the values gathered here.
            change.rowAsRead.push_back(orders.value(7, c));
            if (orders.field(c).name == u"Freight"_s)
                change.column = static_cast<std::size_t>(c);
        }
        change.readPosition = 7;
        change.value = 100.0 + run;
        AccessFileEditor editor(edited);
        // Reading the row and making the editor stay outside the clock; only the write itself is
        // timed.
        QElapsedTimer timer;
        timer.start();
        editor.write(change);
        times.write = std::min(times.write, secondsOf(timer));

        // A name of its own for each run spares removing the last copy, at the price of `runs`
        // copies lying in the folder until it is deleted.
        const QString copied = dir.filePath(u"copied %1.mdb"_s.arg(run));
        timer.restart();
        if (!QFile::copy(file, copied))
            throw DbError(u"无法复制“%1”"_s.arg(file));
        times.copy = std::min(times.copy, secondsOf(timer));
    }
    return times;
}

} // namespace

// Answers 0 once all figures are printed, even when a limit is not met, and 1 when a measurement
// throws DbError. It needs `runs` to be at least 1, or the best times would stay at the largest
// double; parseBenchOptions accepts no smaller --runs.
int runAccessBenchmark(const QString& file, int runs) {
    QTextStream out(stdout);
    TADOConnection connection;
    connection.setConnectionString(accessConnection(file).connectionString);
    // The embedded engine reads the tables through a driver connection of the measuring
    // thread's own, as a lane's would.
    LaneConnection lane;
    lane.setConnectionString(connection.ConnectionString());
    try {
        QStringList names;
        lane.GetTableNames(names);
        out << u"\nQuorlin benchmark: Access SQL on %1, best of %2 runs\n\n"_s.arg(file).arg(runs);
        out << u"  %1 %2 %3 %4 %5\n"_s.arg(u"table"_s, -16)
                   .arg(u"rows"_s, 6)
                   .arg(u"open s"_s, 9)
                   .arg(u"copy s"_s, 9)
                   .arg(u"copy/open"_s, 10);
        double openTotal = 0;
        double loadTotal = 0;
        double rawBytes = 0;
        for (const QString& table : largestTables()) {
            double open = std::numeric_limits<double>::max();
            double load = std::numeric_limits<double>::max();
            int rows = 0;
            for (int run = 0; run < runs; ++run) {
                TADOTable t(connection);
                t.setTableName(table);
                QElapsedTimer timer;
                timer.start();
                awaitRequest([&](ConnectionWorker::Finish finish) { t.Open(std::move(finish)); });
                open = std::min(open, secondsOf(timer));
                rows = t.RecordCount();
                // Counted in the first run only, or the bytes would be multiplied by the number of
                // runs, and after the opening time has been taken, so that the conversion to text
                // does not weigh on it.
                if (run == 0)
                    rawBytes += textBytes(t);
                // A new engine each time: the copy is made afresh.
                AccessSqlEngine engine(file);
                int counted = 0;
                // The condition is never true, so no rows come back and the time is that of making
                // the copy rather than of delivering a result. The brackets let a name with a
                // space, such as Order Details, stand in the statement.
                timer.restart();
                engine.run(u"SELECT * FROM [%1] WHERE 1 = 0"_s.arg(table), lane,
                           discarding(counted));
                load = std::min(load, secondsOf(timer));
            }
            openTotal += open;
            loadTotal += load;
            out << u"  %1 %2 %3 %4 %5\n"_s.arg(table, -16)
                       .arg(rows, 6)
                       .arg(open, 9, 'f', 4)
                       .arg(load, 9, 'f', 4)
                       .arg(load / open, 10, 'f', 2);
        }

        // One engine serves all the joins below: the first run pays for copying the tables it
        // reads, the later ones find them there. The memory is read before and after that first
        // run, so the difference leaves out what the empty engine already held.
        AccessSqlEngine engine(file);
        const auto before = static_cast<double>(engine.memoryUsed());
        int rows = 0;
        QElapsedTimer timer;
        timer.start();
        engine.run(joinStatement(), lane, discarding(rows));
        const double firstJoin = secondsOf(timer);
        const double engineBytes = static_cast<double>(engine.memoryUsed()) - before;
        double join = std::numeric_limits<double>::max();
        for (int run = 0; run < runs; ++run) {
            // The handler adds to `rows`, so without this the printed count would grow with every
            // run.
            rows = 0;
            timer.restart();
            engine.run(joinStatement(), lane, discarding(rows));
            join = std::min(join, secondsOf(timer));
        }
        out << u"\n  join of four tables with grouping (%1 rows): %2 s once copied, %3 s with "
               "the copies made\n"_s.arg(rows)
                   .arg(join, 0, 'f', 4)
                   .arg(firstJoin, 0, 'f', 4);
        out << u"  engine memory for the copies %1 MB, their values as text %2 MB\n"_s
                   .arg(engineBytes / 1e6, 0, 'f', 2)
                   .arg(rawBytes / 1e6, 0, 'f', 2);
        // The edit goes through the table's Post, as in the grid; the write after it calls the
        // file editor directly, without the data set.
        const EditTimes edit = timeOneEdit(file, runs);
        out << u"  one value of Orders posted to its value shown: %1 s; copying the file: %2 s\n"_s
                   .arg(edit.edit, 0, 'f', 4)
                   .arg(edit.copy, 0, 'f', 4);

        const WriteTimes writing = timeOneWrite(file, runs);
        out << u"  one value written in place (copy, verify, backup, rename) %1 s, copying the "
               "file %2 s\n"_s.arg(writing.write, 0, 'f', 4)
                   .arg(writing.copy, 0, 'f', 4);

        // The ratio of the sums, not the mean of each table's ratio, so slow tables weigh more.
        // With openings of 0.20 and 0.02 s and copies of 0.20 and 0.06 s it is 0.26 / 0.22, about
        // 1.18, though the second table alone stands at 3.
        const double loadRatio = loadTotal / openTotal;
        const double memoryRatio = engineBytes / rawBytes;
        // The verdict is passed in, decided on the unrounded figure, while the figure is printed
        // with three decimals. A join of 0.1004 s therefore shows as 0.100 against a limit of 0.10
        // and is still NOT MET.
        const auto line = [&out](const QString& what, double measured, const QString& target,
                                 bool met) {
            out << u"  %1 %2 %3 %4\n"_s.arg(what, -44)
                       .arg(measured, 10, 'f', 3)
                       .arg(target, 12)
                       .arg(met ? u"met"_s : u"NOT MET"_s);
        };
        out << u"\n  %1 %2 %3 %4\n"_s.arg(u"ratio / target"_s, -44)
                   .arg(u"measured"_s, 10)
                   .arg(u"target"_s, 12)
                   .arg(u"verdict"_s);
        line(u"copy into the engine / open in the grid"_s, loadRatio,
             u"<= %1"_s.arg(loadTarget, 0, 'f', 2), loadRatio <= loadTarget);
        line(u"join with grouping once copied, s"_s, join, u"<= %1"_s.arg(joinTarget, 0, 'f', 2),
             join <= joinTarget);
        line(u"engine memory / the values as text"_s, memoryRatio,
             u"<= %1"_s.arg(memoryTarget, 0, 'f', 2), memoryRatio <= memoryTarget);
        line(u"one edit posted to its value shown, s"_s, edit.edit,
             u"<= %1"_s.arg(editTarget, 0, 'f', 2), edit.edit <= editTarget);
        line(u"one value written in place, s"_s, writing.write,
             u"<= %1"_s.arg(writeTarget, 0, 'f', 2), writing.write <= writeTarget);
        out.flush();
        return 0;
    } catch (const DbError& e) {
        // Figures still in the buffer of `out` are written when it is destroyed on return, so they
        // can appear after this message.
        std::fprintf(stderr, "quorlin_bench: %s\n", e.what());
        return 1;
    }
}
