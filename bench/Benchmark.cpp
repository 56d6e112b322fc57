/*
 * Runs the whole benchmark and prints its report. runBenchmark() prepares the tables, then has
 * Runner start this same program again as a child process for each run and read its Figures from
 * standard output. The runs gather in Measurement objects, where time ratios use the best run
 * while peak memory and pauses are judged by the highest. The shapes go first, because the bare
 * cursor's time and raw text size found there are the yardstick for the window and open targets.
 * Progress goes to stderr and the report to stdout. The return value tells of failed preparation
 * or runs; missed targets show in the text alone.
 */
#include "bench/Benchmark.h"

#include "bench/BenchOptions.h"
#include "bench/BenchTables.h"
#include "bench/Figures.h"
#include "db/DbError.h"
#include "db/LaneConnection.h"
#include "db/OdbcText.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Opening the table against the bare cursor, best time of each.
constexpr double openTarget = 1.25;
// The peak of an open may reach this many times the raw text plus the fixed allowance below: for
// 150 MB of text the limit is 2 x 150 + 50 = 350 MB.
constexpr double memoryFactor = 2.0;
constexpr double memoryAllowance = 50e6;
// "As fast as" opening the table, with room for the noise of a sub-second figure.
constexpr double queryTarget = 1.10;
// The export writes every row in at most twice the time it took to read them.
constexpr double exportTarget = 2.0;
// Below what a user can notice between pressing a key and seeing the page.
constexpr double immediateSeconds = 0.1;
// Seconds for the slowest sort by a text column, the same limit whatever the number of rows.
constexpr double sortTarget = 1.0;
// On the default million rows; on more, the same for each million, as the filter's cost grows no
// faster than the rows.
constexpr double filterTargetPerMillion = 0.2;
// The window from the double-click to the final count against the bare cursor, and its memory
// against the raw text; the first rows and every pause of the window within a blink.
constexpr double windowTarget = 1.0;
// Used in two ways: the first shape's target line holds the whole peak to it, while the shapes
// table holds the growth since the double-click to it.
constexpr double windowMemoryFactor = 1.5;
constexpr double firstRowsTarget = 0.1;
constexpr double pauseTarget = 0.1;
// From this many rows on the window's pauses must stay shorter still: nothing that grows with
// the rows may hold it up at the end.
constexpr int largeRows = 10'000'000;
constexpr double largePauseTarget = 0.05;

// For pauses while rows are being read: 9,999,999 rows allow 0.1 s, 10,000,000 allow 0.05 s.
// Pauses during a sort or a filter are held to pauseTarget at each size.
double readPauseTarget(int rows) {
    return rows >= largeRows ? largePauseTarget : pauseTarget;
}

double filterTarget(int rows) {
    return filterTargetPerMillion * std::max(1.0, rows / 1e6);
}

// The runs of one kind of measurement, with what Runner needs to start them. It is filled by
// position in brace lists further down, so a field added or moved here shifts the values there.
struct Measurement {
    QString mode;
    QString description;
    int rows = 0;
    QStringList arguments; // beyond the mode's own
    // Successful runs only, in the order they were made; a failed one is counted in failures and
    // leaves no Figures.
    std::vector<Figures> runs;
    int failures = 0;

    // The best run: the one least disturbed by whatever else the machine was doing.
    std::optional<Figures> best() const {
        if (runs.empty())
            return std::nullopt;
        return *std::min_element(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) {
            return a.value(u"seconds"_s) < b.value(u"seconds"_s);
        });
    }
    // -1 stands for no run at all, which secs() prints as a dash. Callers that divide by it check
    // first that there is a run.
    double bestSeconds() const { return runs.empty() ? -1 : best()->value(u"seconds"_s); }
    // The highest value of one key over the runs. Each key is looked up by itself, so the peak and
    // the longest pause may come from different runs.
    double highest(const QString& key) const {
        const Figures* f = runWithHighest(key);
        return f ? f->value(key) : -1;
    }
    // Null when there are no runs. The pointer leads into the runs vector, so it must not be kept
    // across another Runner::run() on this measurement, whose push_back may move the elements.
    const Figures* runWithHighest(const QString& key) const {
        const Figures* found = nullptr;
        for (const Figures& f : runs) {
            if (!found || f.value(key) > found->value(key))
                found = &f;
        }
        return found;
    }
};

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// Kept apart from the report, so that stdout can be redirected while progress stays on the
// terminal. QTextStream buffers by itself, hence the flush after each message: a child writes to
// the same stderr and its lines would otherwise come first.
QTextStream& progress() {
    static QTextStream stream(stderr);
    return stream;
}

QString count(qint64 n) {
    return QLocale(QLocale::English).toString(n);
}

// Decimal megabytes, with a dash for the negative value that means no figure: 123456789 gives
// 123.5.
QString megabytes(double bytes) {
    return bytes < 0 ? u"-"_s : QString::number(bytes / 1e6, 'f', 1);
}

QString secs(double s) {
    return s < 0 ? u"-"_s : QString::number(s, 'f', 3);
}

QString millis(double s) {
    return s < 0 ? u"-"_s : QString::number(s * 1e3, 'f', 1) + u" ms"_s;
}

QString verdict(bool met) {
    return met ? u"met"_s : u"NOT MET"_s;
}

// Starts the child processes one at a time and sorts each outcome into runs or failures. It holds
// a reference to the options, which must outlive it.
class Runner {
public:
    explicit Runner(const BenchOptions& options) : options_(options) {}

    // Each run gets a process of its own, because the peak memory reported is the process's
    // high-water mark: within one process it never falls, and a later measurement would inherit
    // the peak of an earlier one. A failure is recorded and not thrown, so the remaining
    // measurements go on.
    void run(Measurement& m, const QString& table, bool measureStore) {
        ++step_;
        progress() << u"[%1] %2 (%3 rows)… "_s.arg(step_).arg(m.description, count(m.rows));
        progress().flush();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The connection string travels in the environment and not among the arguments, which a
        // process listing shows.
        environment.insert(QString::fromLatin1(connectionVariable), options_.connectionString);
        // Offscreen lets the windows be painted without a display; a platform the user has set is
        // left as it is.
        if (!environment.contains(u"QT_QPA_PLATFORM"_s))
            environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        child.setProcessEnvironment(environment);
        // Standard output stays captured, since the figures are read from it, while the child's
        // messages on stderr go straight through.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // For a million mixed rows the call reads --child window --table quorlin_bench_1000000
        // --expect 1000000, followed by the measurement's own arguments.
        QStringList arguments{u"--child"_s, m.mode,        u"--table"_s,
                              table,        u"--expect"_s, QString::number(m.rows)};
        if (measureStore)
            arguments << u"--measure-store"_s;
        arguments << m.arguments;
        child.start(QCoreApplication::applicationFilePath(), arguments);
        // -1 waits without limit; the default of 30 seconds would cut off a long measurement. A
        // child that could not start is not waited for.
        const bool finished = child.waitForStarted() && child.waitForFinished(-1);
        const std::optional<Figures> figures = Figures::fromOutput(child.readAllStandardOutput());
        // The exit code means something only after a normal exit, so both are tested. Output that
        // does not parse into Figures also makes the run a failure, even with exit code 0.
        if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
            !figures) {
            ++m.failures;
            progress() << u"failed\n"_s;
            progress().flush();
            return;
        }
        m.runs.push_back(*figures);
        progress() << secs(figures->value(u"seconds"_s)) << u" s, peak "_s
                   << megabytes(figures->value(u"peak_bytes"_s)) << u" MB\n"_s;
        progress().flush();
    }

private:
    const BenchOptions& options_;
    // Counts the children started through this runner, probes of bare cursors included, for the
    // number in the progress line.
    int step_ = 0;
};

// What NO_CACHE does depends on it: versions before 3.1.17 ignore the option.
QString driverVersion(LaneConnection& connection) {
    QString parts[2];
    const SQLUSMALLINT infos[2] = {SQL_DRIVER_NAME, SQL_DRIVER_VER};
    for (int i = 0; i < 2; ++i) {
        SQLWCHAR buffer[128] = {};
        SQLSMALLINT length = 0;
        // The W function takes and answers lengths in bytes, also for wide text, so a name of 10
        // two-byte characters reports 20 and is halved. When the text is cut, the call still
        // succeeds but reports the full length; the limit of 127 keeps the read inside the buffer,
        // without its terminator. If the call fails, the part stays empty.
        if (SQL_SUCCEEDED(SQLGetInfoW(connection.handle(), infos[i], buffer,
                                      static_cast<SQLSMALLINT>(sizeof(buffer)), &length)))
            parts[i] = fromSqlWChar(buffer, std::min<qsizetype>(length / 2, 127));
    }
    return parts[0] + u" "_s + parts[1];
}

struct Prepared {
    QString serverVersion;
    QString driver;
    // The sum over the tables filled this time. It stays 0 when all were already there, and the
    // report then leaves the line out.
    double fillSeconds = 0;
};

// Makes the tables ready over one connection and notes the versions for the report. A DbError
// passes through to runBenchmark(), which gives up before measuring.
Prepared prepareTables(const BenchOptions& options) {
    progress() << u"preparing tables "_s << BenchTables::nameFor(options.rows) << u" and "_s
               << BenchTables::nameFor(options.smallRows) << u"…\n"_s;
    progress().flush();
    LaneConnection connection;
    connection.setConnectionString(options.connectionString);
    // Filling ten million rows is one statement that may well take minutes.
    ConnectionTimeouts patient;
    patient.io = patient.query = 3600;
    connection.setTimeouts(patient);
    connection.Open();
    Prepared p;
    p.serverVersion = BenchTables::serverVersion(connection);
    p.driver = driverVersion(connection);
    for (const BenchTables::Shape& shape : BenchTables::select(options.shapes))
        p.fillSeconds += BenchTables::ensure(connection, shape, options.rows, options.refill);
    // The open measurements read the mixed table even when options.shapes leaves that shape out.
    if (!options.windowOnly)
        p.fillSeconds += BenchTables::ensure(connection, options.rows, options.refill);
    // With equal sizes both names mean the same table, which is ready by now.
    if (!options.windowOnly && options.smallRows != options.rows)
        p.fillSeconds += BenchTables::ensure(connection, options.smallRows, options.refill);
    return p;
}

QString connectionForDisplay(const QString& connectionString) {
    QString shown = connectionString;
    static const QRegularExpression password(u"(pwd\\s*=)[^;]*"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    return shown.replace(password, u"\\1…"_s);
}

// The time is that of the best run, while the peak is the highest of the runs. The last column
// lists the times in run order and then the failures, as in 0.812 0.799 (1 failed).
void printRow(const Measurement& m) {
    const std::optional<Figures> best = m.best();
    QStringList times;
    for (const Figures& f : m.runs)
        times << QString::number(f.value(u"seconds"_s), 'f', 3);
    if (m.failures > 0)
        times << u"(%1 failed)"_s.arg(m.failures);
    out() << u"  %1 %2 %3 %4 %5\n"_s.arg(m.description, -34)
                 .arg(count(m.rows), 9)
                 .arg(best ? secs(m.bestSeconds()) : u"-"_s, 8)
                 .arg(megabytes(m.highest(u"peak_bytes"_s)), 9)
                 .arg(times.join(u' '));
}

struct TargetLine {
    QString what;
    QString measured;
    QString target;
    std::optional<bool> met; // nothing: a peer's figure, no target
};

void printTargets(const std::vector<TargetLine>& lines) {
    out() << u"\n  %1 %2 %3 %4\n"_s.arg(u"ratio / target"_s, -44)
                 .arg(u"measured"_s, 10)
                 .arg(u"target"_s, 12)
                 .arg(u"verdict"_s);
    for (const TargetLine& t : lines) {
        out() << u"  %1 %2 %3 %4\n"_s.arg(t.what, -44)
                     .arg(t.measured, 10)
                     .arg(t.target, 12)
                     .arg(t.met ? verdict(*t.met) : u"(peer)"_s);
    }
}

// The child's arguments for a bare cursor given as calls-width-rows.
std::optional<QStringList> bareArguments(const QString& variant) {
    const QStringList parts = variant.split(u'-');
    bool ok = false;
    // The size is tested first, as parts[2] exists only with three parts. Just the row count is
    // checked here, for a number above zero; the other two go to the child as text. So x-y-500
    // becomes --bare-calls x --bare-width y --bare-rows 500, and x-y gives nothing.
    if (parts.size() != 3 || parts[2].toInt(&ok) <= 0 || !ok)
        return std::nullopt;
    return QStringList{u"--bare-calls"_s, parts[0],         u"--bare-width"_s,
                       parts[1],          u"--bare-rows"_s, parts[2]};
}

// One shape: its table read by the window and by the fastest bare cursor found for it.
struct ShapeRun {
    BenchTables::Shape shape;
    QString table;
    // Empty until a probe succeeds. If it stays empty, bare and window were not run, and
    // runBenchmark() counts the shape as one failure.
    QString bareVariant;
    Measurement bare;
    Measurement window;
};

// Works in two passes: probe the bare variants to pick one, then time it against the window in
// turn. The results stay in s for the report.
void measureShape(Runner& runner, const BenchOptions& options, ShapeRun& s) {
    // Each way of reading once; the fastest is the one the window is measured against, and its
    // first run counts among its runs.
    double fastest = -1;
    std::vector<Figures> chosenRuns;
    for (const QString& variant : options.bareVariants) {
        const std::optional<QStringList> arguments = bareArguments(variant);
        // A variant that does not parse is passed over without counting as a failure.
        if (!arguments)
            continue;
        Measurement probe{
            u"bare"_s, s.shape.key + u": bare "_s + variant, options.rows, *arguments, {}, 0};
        runner.run(probe, s.table, false);
        if (!probe.runs.empty() && (fastest < 0 || probe.bestSeconds() < fastest)) {
            fastest = probe.bestSeconds();
            s.bareVariant = variant;
            chosenRuns = probe.runs;
        }
    }
    if (s.bareVariant.isEmpty())
        return;
    // Starts out with the probe's run, so with options.runs = 3 the bare cursor ends with four
    // runs and the window with three, if none fails. bareArguments() has a value here, as the
    // chosen variant was parsed in the loop above.
    s.bare = Measurement{u"bare"_s,    s.shape.key + u": bare "_s + s.bareVariant,
                         options.rows, *bareArguments(s.bareVariant),
                         chosenRuns,   0};
    s.window = Measurement{
        u"window"_s, s.shape.key + u": window to final count"_s, options.rows, {}, {}, 0};
    // Interleaved, so that a slow spell of the machine spreads over both sides of a ratio.
    for (int r = 0; r < options.runs; ++r) {
        runner.run(s.bare, s.table, false);
        runner.run(s.window, s.table, false);
    }
}

// Answers whether every shape met every target.
bool printShapes(const std::vector<ShapeRun>& shapes, int rows) {
    bool allMet = true;
    out() << u"\n  table shapes, %1 rows each: the window from the double-click to the final "
             "count against the fastest bare cursor found (calls-width-rows), best of each\n"_s.arg(
                 count(rows));
    out() << u"  %1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n"_s.arg(u"shape"_s, -9)
                 .arg(u"bare cursor"_s, -16)
                 .arg(u"bare s"_s, 7)
                 .arg(u"window s"_s, 8)
                 .arg(u"w/bare"_s, 6)
                 .arg(u"first rows"_s, 10)
                 .arg(u"longest pause"_s, 13)
                 .arg(u"peak/raw"_s, 8)
                 .arg(u"growth/raw"_s, 10)
                 .arg(u"verdict"_s);
    for (const ShapeRun& s : shapes) {
        const std::optional<Figures> bare = s.bare.best();
        const std::optional<Figures> window = s.window.best();
        // A ratio needs both sides. A shape without them gets a short line and counts as a missed
        // target, as nothing shows that it met one.
        if (!bare || !window) {
            out() << u"  %1 (failed)\n"_s.arg(s.shape.key, -9);
            allMet = false;
            continue;
        }
        // Best against best for the time; the figures below take the slowest or largest run, so
        // one good run cannot hide a bad one.
        const double ratio = window->value(u"seconds"_s) / bare->value(u"seconds"_s);
        const double first = s.window.highest(u"first_rows_seconds"_s);
        const double pause = s.window.highest(u"longest_pause_seconds"_s);
        const double raw = s.bare.highest(u"text_bytes"_s);
        const double memory = s.window.highest(u"peak_bytes"_s) / raw;
        const double growth = s.window.highest(u"growth_bytes"_s) / raw;
        // A negative first-rows figure would pass the upper bound, so it is refused. Memory is
        // judged by growth: with 150 MB of raw text, 60 MB held before the double-click and a peak
        // of 270 MB, peak/raw is 1.80 but growth/raw is 210 / 150 = 1.40, which meets 1.50.
        const bool met = ratio <= windowTarget && first >= 0 && first <= firstRowsTarget &&
                         pause <= readPauseTarget(rows) && growth <= windowMemoryFactor;
        allMet = allMet && met;
        out() << u"  %1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n"_s.arg(s.shape.key, -9)
                     .arg(s.bareVariant, -16)
                     .arg(secs(bare->value(u"seconds"_s)), 7)
                     .arg(secs(window->value(u"seconds"_s)), 8)
                     .arg(QString::number(ratio, 'f', 2), 6)
                     .arg(millis(first), 10)
                     .arg(millis(pause), 13)
                     .arg(QString::number(memory, 'f', 2), 8)
                     .arg(QString::number(growth, 'f', 2), 10)
                     .arg(verdict(met));
    }
    out() << u"  targets: window/bare <= %1, first rows <= %2 s, longest pause <= %3 s (slowest "
             "run), growth/raw <= %4 (raw text: the bare cursor's byte sum; growth: the peak "
             "less what the window held before the double-click, which peak/raw also counts)\n"_s
                 .arg(windowTarget, 0, 'f', 2)
                 .arg(firstRowsTarget, 0, 'f', 2)
                 .arg(readPauseTarget(rows), 0, 'f', 2)
                 .arg(windowMemoryFactor, 0, 'f', 2);
    return allMet;
}

} // namespace

// Answers 1 when the tables cannot be prepared or a counted run failed, otherwise 0. The order is
// fixed: tables, shapes, the other measurements, then the report.
int runBenchmark(const BenchOptions& options) {
    Prepared prepared;
    std::vector<ShapeRun> shapes;
    try {
        // An unknown shape key throws here, before a connection is opened or a table touched.
        for (const BenchTables::Shape& shape : BenchTables::select(options.shapes))
            shapes.push_back({shape, BenchTables::nameFor(shape, options.rows), {}, {}, {}});
        prepared = prepareTables(options);
    } catch (const DbError& e) {
        std::fprintf(stderr, "quorlin_bench: cannot prepare the tables: %s\n", e.what());
        return 1;
    }
    const QString big = BenchTables::nameFor(options.rows);
    const QString small = BenchTables::nameFor(options.smallRows);

    Runner runner(options);
    for (ShapeRun& s : shapes)
        measureShape(runner, options, s);
    // The first shape's figures are the ones detailed below.
    const auto mixedRun = std::find_if(shapes.begin(), shapes.end(), [](const ShapeRun& s) {
        return s.shape.key == BenchTables::mixed().key;
    });
    // A copy, taken once measureShape() is done with the shape. If mixed was not among the chosen
    // shapes it is empty, and the report sections and targets that need it drop out.
    Measurement window = mixedRun != shapes.end() ? mixedRun->window : Measurement{};
    Measurement bare = mixedRun != shapes.end() ? mixedRun->bare : Measurement{};
    Measurement open{u"open"_s, u"open: TADOTable + TDBGrid"_s, options.rows, {}, {}, 0};
    Measurement typed{u"bare"_s,    u"bare cursor, data layer's C types"_s,
                      options.rows, {u"--bind"_s, u"typed"_s},
                      {},           0};
    Measurement qsql{u"qsql"_s, u"Qt QSqlQuery over QODBC"_s, options.rows, {}, {}, 0};
    Measurement openSmall{u"open"_s, u"open: TADOTable + TDBGrid"_s, options.smallRows, {}, {}, 0};
    Measurement csvExport{
        u"export"_s, u"CSV export (after reading the rows)"_s, options.rows, {}, {}, 0};
    Measurement sqlSmall{
        u"sql"_s, u"sql: TADOQuery::Execute + TDBGrid"_s, options.smallRows, {}, {}, 0};

    // Only the first run measures the store. The report reads that figure with highest() and not
    // from the best run, which may be another one.
    for (int r = 0; r < (options.windowOnly ? 0 : options.runs); ++r)
        runner.run(open, big, r == 0);
    if (!options.shot.isEmpty()) {
        // Not among the measured runs: taking the picture holds the window up.
        Measurement shot{u"window"_s,  u"window, saving a picture of it"_s,
                         options.rows, {u"--shot"_s, options.shot},
                         {},           0};
        runner.run(shot, big, false);
    }
    for (int r = 0; r < options.typedRuns; ++r)
        runner.run(typed, big, false);
    for (int r = 0; r < options.qtRuns; ++r)
        runner.run(qsql, big, false);
    for (int r = 0; r < options.exportRuns; ++r)
        runner.run(csvExport, big, false);
    // The two alternate for the same reason as in measureShape(): their times form a ratio.
    for (int r = 0; r < (options.windowOnly ? 0 : options.smallRuns); ++r) {
        runner.run(openSmall, small, false);
        runner.run(sqlSmall, small, false);
    }

    const std::optional<Figures> openBest = open.best();
    const std::optional<Figures> bareBest = bare.best();
    // Without a bare run this is -1, printed as a dash. The targets that divide by it or build a
    // limit on it are guarded by bareBest.
    const double rawText = bareBest ? bareBest->value(u"text_bytes"_s) : -1;

    out() << u"\nQuorlin benchmark: MariaDB %1, %2 CPUs\n"_s.arg(prepared.serverVersion)
                 .arg(QThread::idealThreadCount());
    out() << u"  best of %1 runs (small table %2, C types %3, QSqlQuery %4)\n"_s.arg(options.runs)
                 .arg(options.smallRuns)
                 .arg(options.typedRuns)
                 .arg(options.qtRuns);
    out() << u"  connection: "_s << connectionForDisplay(options.connectionString) << u"\n"_s;
    out() << u"  ODBC driver: "_s << prepared.driver << u"\n"_s;
    if (prepared.fillSeconds > 0)
        out() << u"  tables filled in %1 s\n"_s.arg(secs(prepared.fillSeconds));
    out() << u"  table %1: %2 rows x 10 columns, raw text %3 MB (the bare cursor's byte sum)\n"_s
                 .arg(big, count(options.rows), megabytes(rawText));
    out() << u"  MB = 1,000,000 bytes; peak = VmHWM of the measurement's own process\n\n"_s;
    out() << u"  %1 %2 %3 %4 %5\n"_s.arg(u"measurement"_s, -34)
                 .arg(u"rows"_s, 9)
                 .arg(u"best s"_s, 8)
                 .arg(u"peak MB"_s, 9)
                 .arg(u"every run (s)"_s);
    for (const Measurement* m :
         {&window, &open, &bare, &typed, &qsql, &csvExport, &openSmall, &sqlSmall}) {
        // Neither runs nor failures means that the measurement was not asked for, so it gets no
        // row.
        if (m->runs.empty() && m->failures == 0)
            continue;
        printRow(*m);
    }
    if (const std::optional<Figures> w = window.best()) {
        // Not null here, since best() has found a run. Taking both pause figures from this one run
        // keeps the length and the moment of the pause together.
        const Figures* paused = window.runWithHighest(u"longest_pause_seconds"_s);
        out() << u"\n  window, best run: first rows in the grid after %1; longest pause of the "
                 "event loop %2, ending %3 s after the double-click (slowest run %4, ending %5 "
                 "s); all rows %6 s; peak %7 MB\n"_s
                     .arg(millis(w->value(u"first_rows_seconds"_s)),
                          millis(w->value(u"longest_pause_seconds"_s)),
                          secs(w->value(u"longest_pause_ended_seconds"_s)),
                          millis(paused->value(u"longest_pause_seconds"_s)),
                          secs(paused->value(u"longest_pause_ended_seconds"_s)))
                     .arg(secs(w->value(u"seconds"_s)), megabytes(w->value(u"peak_bytes"_s)));
    }

    if (openBest) {
        // The painting time is the difference of two figures, so both must come from the same run:
        // 1.9 s in all with 1.7 s in Open() leaves 0.2 s.
        const Figures& f = *openBest;
        out() << u"\n  open, best run: Open() %1 s, then grid painted with its count %2 s; "
                 "process before Open() %3 MB\n"_s.arg(
                     secs(f.value(u"open_seconds"_s)),
                     secs(f.value(u"seconds"_s) - f.value(u"open_seconds"_s)),
                     megabytes(f.value(u"baseline_bytes"_s)));
        out() << u"  open: RowStore::memoryUsage() %1 MB; peak when ready %2 MB; bare "
                 "cursor's own peak %3 MB\n"_s.arg(megabytes(open.highest(u"store_bytes"_s)),
                                                   megabytes(open.highest(u"ready_peak_bytes"_s)),
                                                   megabytes(bare.highest(u"peak_bytes"_s)));
        // The last visible row counts from zero, hence the + 1: row 999,999 is shown as 1,000,000
        // of 1,000,000.
        out() << u"  scrollToBottom() + paint %1 (last visible row %2 of %3); Last() + paint %4; "
                 "First() + paint %5\n"_s.arg(millis(open.highest(u"scroll_seconds"_s)))
                     .arg(count(static_cast<qint64>(f.value(u"scroll_last_visible_row"_s)) + 1))
                     .arg(count(static_cast<qint64>(f.value(u"rows"_s))))
                     .arg(millis(open.highest(u"last_seconds"_s)),
                          millis(open.highest(u"first_seconds"_s)));
    }

    const double sortSeconds = open.highest(u"sort_name_seconds"_s);
    if (openBest) {
        out() << u"  sort %1 rows: %2 s (by text; DECIMAL %3 s, INT %4 s; slowest run)\n"_s.arg(
            count(options.rows), secs(sortSeconds), secs(open.highest(u"sort_price_seconds"_s)),
            secs(open.highest(u"sort_qty_seconds"_s)));
    }
    const double sortPause = window.highest(u"sort_longest_pause_seconds"_s);
    if (window.best()) {
        out() << u"  window, sort %1 rows by text: %2 s until shown; longest pause of the event "
                 "loop meanwhile %3 (slowest run)\n"_s.arg(count(options.rows),
                                                           secs(window.highest(u"sort_seconds"_s)),
                                                           millis(sortPause));
    }
    const double filterSeconds = window.highest(u"filter_seconds"_s);
    const double filterPause = window.highest(u"filter_longest_pause_seconds"_s);
    if (const std::optional<Figures> best = window.best()) {
        out()
            << u"  window, filter %1 rows (name contains, qty from, created from; %2 shown): %3 s "
               "until shown; longest pause of the event loop meanwhile %4 (slowest run)\n"_s.arg(
                   count(options.rows),
                   count(static_cast<qint64>(best->value(u"filter_rows_shown"_s))),
                   secs(filterSeconds), millis(filterPause));
    }
    if (const std::optional<Figures> exported = csvExport.best()) {
        out() << u"\n  CSV export of %1 rows: %2 s against reading them: %3 s (file %4 MB)\n"_s.arg(
            count(options.rows), secs(exported->value(u"seconds"_s)),
            secs(exported->value(u"read_seconds"_s)), megabytes(exported->value(u"file_bytes"_s)));
    }

    std::vector<TargetLine> targets;
    bool allMet = true;
    // Adds a line to the table and lets a missed target clear allMet for good. A line without a
    // verdict, such as a peer's figure, leaves it alone.
    auto target = [&](TargetLine line) {
        if (line.met && !*line.met)
            allMet = false;
        targets.push_back(std::move(line));
    };
    // Each group of targets is added only if the runs it needs exist. A measurement left out is
    // therefore not a missed target, and failed runs are counted separately at the end.
    if (window.best() && bareBest) {
        const double first = window.highest(u"first_rows_seconds"_s);
        target({u"window: first rows in the grid, s (slowest)"_s, secs(first),
                u"<= %1"_s.arg(firstRowsTarget, 0, 'f', 2),
                first >= 0 && first <= firstRowsTarget});
        const double pause = window.highest(u"longest_pause_seconds"_s);
        target({u"window: longest event-loop pause, s"_s, secs(pause),
                u"<= %1"_s.arg(readPauseTarget(options.rows), 0, 'f', 2),
                pause <= readPauseTarget(options.rows)});
        // At most 1.00 is asked: 2.1 s for the window against 2.3 s for the bare cursor gives 0.91
        // and meets it.
        const double ratio = window.bestSeconds() / bare.bestSeconds();
        target({u"window all rows / bare cursor (time)"_s, QString::number(ratio, 'f', 2),
                u"<= %1"_s.arg(windowTarget, 0, 'f', 2), ratio <= windowTarget});
        const double memory = window.highest(u"peak_bytes"_s) / rawText;
        target({u"window peak memory / raw text"_s, QString::number(memory, 'f', 2),
                u"<= %1"_s.arg(windowMemoryFactor, 0, 'f', 2), memory <= windowMemoryFactor});
    }
    if (openBest && bareBest) {
        const double ratio = open.bestSeconds() / bare.bestSeconds();
        target({u"open / bare (time)"_s, QString::number(ratio, 'f', 2),
                u"<= %1"_s.arg(openTarget, 0, 'f', 2), ratio <= openTarget});
        const double limit = memoryFactor * rawText + memoryAllowance;
        const double peak = open.highest(u"peak_bytes"_s);
        target({u"open peak memory, MB (2 x raw text + 50)"_s, megabytes(peak),
                u"<= "_s + megabytes(limit), peak <= limit});
        // The grid must really have arrived: with 1,000,000 rows the last visible one must be
        // 999,999. Otherwise a scroll that stopped short would meet the target by being quick.
        const bool scrolled = static_cast<qint64>(openBest->value(u"scroll_last_visible_row"_s)) ==
                              static_cast<qint64>(openBest->value(u"rows"_s)) - 1;
        const double scroll = open.highest(u"scroll_seconds"_s);
        target({u"scroll to the last row, ms"_s, QString::number(scroll * 1e3, 'f', 1),
                u"< %1"_s.arg(immediateSeconds * 1e3, 0, 'f', 0),
                scrolled && scroll < immediateSeconds});
    }
    if (openBest) {
        target({u"sort by a text column, s"_s, secs(sortSeconds),
                u"<= %1"_s.arg(sortTarget, 0, 'f', 2), sortSeconds <= sortTarget});
    }
    if (window.best()) {
        target({u"window: longest event-loop pause during a sort, s"_s, secs(sortPause),
                u"<= %1"_s.arg(pauseTarget, 0, 'f', 2), sortPause <= pauseTarget});
    }
    if (window.best()) {
        target({u"window: filter on three columns, s"_s, secs(filterSeconds),
                u"<= %1"_s.arg(filterTarget(options.rows), 0, 'f', 2),
                filterSeconds <= filterTarget(options.rows)});
        target({u"window: longest event-loop pause during filtering, s"_s, secs(filterPause),
                u"<= %1"_s.arg(pauseTarget, 0, 'f', 2), filterPause <= pauseTarget});
    }
    if (!openSmall.runs.empty() && !sqlSmall.runs.empty()) {
        const double ratio = sqlSmall.bestSeconds() / openSmall.bestSeconds();
        // One arg() fills both places marked %1, so the small row count appears twice.
        target({u"sql %1 / open %1 (time)"_s.arg(count(options.smallRows)),
                QString::number(ratio, 'f', 2), u"<= %1"_s.arg(queryTarget, 0, 'f', 2),
                ratio <= queryTarget});
    }
    if (const std::optional<Figures> exported = csvExport.best()) {
        const double ratio = exported->value(u"seconds"_s) / exported->value(u"read_seconds"_s);
        target({u"CSV export / reading the rows (time)"_s, QString::number(ratio, 'f', 2),
                u"<= %1"_s.arg(exportTarget, 0, 'f', 2), ratio <= exportTarget});
    }
    // From here on the lines are for comparison: they carry no target and no verdict, and do not
    // affect the outcome.
    if (!typed.runs.empty() && bareBest) {
        target({u"bare with the data layer's C types / bare"_s,
                QString::number(typed.bestSeconds() / bare.bestSeconds(), 'f', 2), u"-"_s,
                std::nullopt});
    }
    if (!qsql.runs.empty() && openBest) {
        target({u"qsql / open (time)"_s,
                QString::number(qsql.bestSeconds() / open.bestSeconds(), 'f', 2), u"-"_s,
                std::nullopt});
    }
    if (!qsql.runs.empty() && bareBest) {
        target({u"qsql / bare (time)"_s,
                QString::number(qsql.bestSeconds() / bare.bestSeconds(), 'f', 2), u"-"_s,
                std::nullopt});
    }
    printTargets(targets);
    // Called whatever allMet already says, because the call also prints the shapes table.
    if (!printShapes(shapes, options.rows))
        allMet = false;

    int failures = 0;
    // window and bare are left out here, being copies of a shape's measurements whose failures the
    // loop below counts.
    for (const Measurement* m : {&open, &typed, &qsql, &csvExport, &openSmall, &sqlSmall})
        failures += m->failures;
    for (const ShapeRun& s : shapes) {
        failures += s.bare.failures + s.window.failures;
        if (s.bareVariant.isEmpty())
            ++failures;
    }
    // Failures take precedence over the targets, as a verdict drawn from incomplete runs would
    // mislead.
    out() << u"\n  "_s
          << (failures > 0 ? u"%1 measurement runs FAILED (see above)"_s.arg(failures)
              : allMet     ? u"every target met"_s
                           : u"some targets NOT MET"_s)
          << u"\n"_s;
    out().flush();
    // A missed target still answers 0: callers that go by the exit code learn whether the
    // measurements worked, not how fast they were.
    return failures > 0 ? 1 : 0;
}
