/*
 * Turns the command line and a few environment variables into BenchOptions. It declares the
 * options, lets the parser split the arguments, settles the connection string, then checks the
 * counts and last the hidden options that describe a single measurement in a child process. The
 * first problem ends the work with a message, and `options` may by then be partly filled, so it is
 * to be used only after ParseResult::Run.
 */
#include "bench/BenchOptions.h"

#include "db/ConnectionStringTranslator.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace {

// A variable that is set but empty counts as not set.
QString environment(const char* name, const QString& fallback) {
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

// Replaces (or adds) the driver's OPTION bits, keeping every other key as given.
QString withOption(const QString& connectionString, const QString& option) {
    QStringList out;
    bool replaced = false;
    // The string is taken apart and put together again in the same order. Keys are compared
    // without regard to case, as ODBC does with its keywords.
    for (const auto& [key, value] : parseConnectionString(connectionString)) {
        if (key.compare(u"option"_s, Qt::CaseInsensitive) == 0) {
            out << key + u"="_s + connectionStringValue(option);
            replaced = true;
        } else if (key.compare(u"driver"_s, Qt::CaseInsensitive) == 0) {
            // The driver's name always goes back in braces, with a closing brace inside it doubled
            // as ODBC asks: a}b becomes {a}}b}. The value is copied first because replace changes
            // the string it is called on.
            out << key + u"={"_s + QString(value).replace(u"}"_s, u"}}"_s) + u"}"_s;
        } else {
            out << key + u"="_s + connectionStringValue(value);
        }
    }
    if (!replaced)
        out << u"option="_s + connectionStringValue(option);
    return out.join(u';');
}

// Despite the name, the lower bound is `minimum`, which may be 0. An option not given is no error
// and leaves the default in `target`; text that is no whole number, one too large for int, or one
// below the bound fills `message` and leaves `target` alone. With a minimum of 1, both 0 and 3x
// are refused.
bool positive(const QCommandLineParser& parser, const QString& name, int minimum, int& target,
              QString& message) {
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int v = parser.value(name).toInt(&ok);
    if (!ok || v < minimum) {
        message = u"--%1 takes a whole number of at least %2"_s.arg(name).arg(minimum);
        return false;
    }
    target = v;
    return true;
}

} // namespace

ParseResult parseBenchOptions(const QStringList& arguments, BenchOptions& options,
                              QString& message) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Times opening a MariaDB table in the grid against a bare ODBC block cursor and Qt's "
        "QODBC, and measures each one's peak memory in a process of its own.\n"
        "The server comes from --connection, else $QUORLIN_BENCH_CONNECTION, else --host and "
        "--port (default $QUORLIN_TEST_MYSQL_HOST and $QUORLIN_TEST_MYSQL_PORT)."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Shows this help."_s);
    parser.addOption(help);
    parser.addOptions({
        {u"connection"_s, u"The program's MySQL connection string."_s, u"string"_s},
        {u"host"_s, u"Server address."_s, u"host"_s},
        {u"port"_s, u"Server port."_s, u"port"_s},
        {u"database"_s, u"Database (default test)."_s, u"name"_s},
        {u"user"_s, u"User (default test, empty password)."_s, u"name"_s},
        {u"password"_s, u"Password."_s, u"password"_s},
        {u"option"_s,
         u"The driver's OPTION bits (default 16386, as the program connects; 1048576 more asks "
         "for NO_CACHE, which drivers before 3.1.17 ignore)."_s,
         u"bits"_s},
        {u"rows"_s, u"Rows of the large table (default 1000000)."_s, u"n"_s},
        {u"small-rows"_s,
         u"Rows of the table the SQL window's result is compared on "
         "(default 100000)."_s,
         u"n"_s},
        {u"runs"_s, u"Runs of each measurement on the large table; the best counts (default 3)."_s,
         u"n"_s},
        {u"small-runs"_s, u"Runs of each measurement on the small table (default 9)."_s, u"n"_s},
        {u"qt-runs"_s, u"Runs of the QSqlQuery peer, 0 to leave it out (default 1)."_s, u"n"_s},
        {u"typed-runs"_s,
         u"Runs of the bare cursor bound with the data layer's C types (UTF-16 text), which "
         "shows the driver's share of an open; 0 to leave it out (default 1)."_s,
         u"n"_s},
        {u"export-runs"_s,
         u"Runs of the CSV export of the large table, each after reading it; 0 to leave it out "
         "(default 2)."_s,
         u"n"_s},
        {u"refill"_s, u"Fills the tables again even when they look complete."_s},
        {u"window-only"_s,
         u"Measures only the main window and the bare cursor on the large table."_s},
        {u"shapes"_s,
         u"The table shapes the window is measured on, comma-separated, from mixed, datetime, "
         "wide, narrow, keyless, myisam (default all)."_s,
         u"list"_s},
        {u"bare"_s,
         u"The bare cursor's ways of reading tried on each shape before the measured runs, "
         "comma-separated, each as calls-width-rows: calls wide or narrow, width 4x (four bytes "
         "per displayed character) or fit (the column's longest value), rows of the block "
         "(default all six of wide-4x-1024, narrow-4x-1024, wide-fit-1024, narrow-fit-1024, "
         "narrow-fit-256, narrow-fit-4096)."_s,
         u"list"_s},
        {u"shot"_s,
         u"After the measurements, opens the large table in the window once more and saves a "
         "picture of the window in FILE (PNG) when half of its rows have arrived."_s,
         u"FILE"_s},
        {u"access"_s,
         u"Measures statements on the Access file FILE instead: copying its largest tables into "
         "the embedded engine against opening them, a join once they are copied, and the "
         "engine's memory."_s,
         u"FILE"_s},
    });
    // Kept as objects because the values are asked for through them further down.
    const QCommandLineOption child(u"child"_s, u"(internal) one measurement"_s, u"mode"_s);
    const QCommandLineOption table(u"table"_s, u"(internal)"_s, u"name"_s);
    const QCommandLineOption expect(u"expect"_s, u"(internal)"_s, u"rows"_s);
    const QCommandLineOption store(u"measure-store"_s, u"(internal)"_s);
    const QCommandLineOption bind(u"bind"_s, u"(internal)"_s, u"char|typed"_s);
    const QCommandLineOption calls(u"bare-calls"_s, u"(internal)"_s, u"wide|narrow"_s);
    const QCommandLineOption blockRows(u"bare-rows"_s, u"(internal)"_s, u"n"_s);
    const QCommandLineOption width(u"bare-width"_s, u"(internal)"_s, u"4x|fit"_s);
    const QCommandLineOption cursor(u"bare-cursor"_s, u"(internal)"_s, u"forward|static|dynamic"_s);
    // The loop hides and adds copies. The originals still work for isSet and value, since the
    // parser looks an option up by its name.
    for (QCommandLineOption o :
         {child, table, expect, store, bind, calls, blockRows, width, cursor}) {
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }

    // parse only reports, where process would print and exit by itself. It takes the first
    // argument for the program's name and skips it.
    if (!parser.parse(arguments)) {
        message = parser.errorText();
        return ParseResult::Error;
    }
    // Asked before the values are checked, so --help is answered even beside a wrong --rows; an
    // unknown option has already ended in an error above.
    if (parser.isSet(help)) {
        // Without an application object the parser cannot know the program's name.
        message = parser.helpText().replace(u"<executable_name>"_s, u"quorlin_bench"_s);
        return ParseResult::Help;
    }
    // This also catches a value given to an option that takes none: --refill 5 leaves 5 over and
    // is reported here.
    if (!parser.positionalArguments().isEmpty()) {
        message = u"unexpected argument: "_s + parser.positionalArguments().front();
        return ParseResult::Error;
    }

    // The first that is not empty wins: --connection, then the variable, then a string built from
    // the single options. Once one of the first two supplies it, --host, --port, --database,
    // --user and --password have no effect.
    QString connection = parser.value(u"connection"_s);
    if (connection.isEmpty())
        connection = qEnvironmentVariable(connectionVariable);
    if (connection.isEmpty()) {
        // For host and port the option comes before the variable, and the variable before the
        // built-in default. An option given with an empty value is still used as given.
        const QString host = parser.isSet(u"host"_s)
                                 ? parser.value(u"host"_s)
                                 : environment("QUORLIN_TEST_MYSQL_HOST", u"127.0.0.1"_s);
        const QString port = parser.isSet(u"port"_s)
                                 ? parser.value(u"port"_s)
                                 : environment("QUORLIN_TEST_MYSQL_PORT", u"3306"_s);
        const QString database =
            parser.isSet(u"database"_s) ? parser.value(u"database"_s) : u"test"_s;
        const QString user = parser.isSet(u"user"_s) ? parser.value(u"user"_s) : u"test"_s;
        // One arg call with all five values fills the places in a single pass. Chained calls would
        // also replace a %1 that happens to stand in a password.
        connection =
            u"server=%1;port=%2;database=%3;uid=%4;pwd=%5;option=16386;driver={mysql}"_s.arg(
                connectionStringValue(host), connectionStringValue(port),
                connectionStringValue(database), connectionStringValue(user),
                connectionStringValue(parser.value(u"password"_s)));
    }
    // Applied last, so --option also overrides the bits in a connection string given whole.
    if (parser.isSet(u"option"_s))
        connection = withOption(connection, parser.value(u"option"_s));
    options.connectionString = connection;

    // The chain stops at the first wrong count, whose message is the one shown. Measurements that
    // may be left out accept 0, the others need at least 1.
    if (!positive(parser, u"rows"_s, 1, options.rows, message) ||
        !positive(parser, u"small-rows"_s, 1, options.smallRows, message) ||
        !positive(parser, u"runs"_s, 1, options.runs, message) ||
        !positive(parser, u"small-runs"_s, 1, options.smallRuns, message) ||
        !positive(parser, u"qt-runs"_s, 0, options.qtRuns, message) ||
        !positive(parser, u"typed-runs"_s, 0, options.typedRuns, message) ||
        !positive(parser, u"export-runs"_s, 0, options.exportRuns, message))
        return ParseResult::Error;
    options.refill = parser.isSet(u"refill"_s);
    options.windowOnly = parser.isSet(u"window-only"_s);
    options.shot = parser.value(u"shot"_s);
    // Empty parts are dropped, so mixed,,wide gives two shapes. The names are not checked here.
    if (parser.isSet(u"shapes"_s))
        options.shapes = parser.value(u"shapes"_s).split(u',', Qt::SkipEmptyParts);
    // A list given here replaces the default ways of reading instead of adding to them.
    if (parser.isSet(u"bare"_s))
        options.bareVariants = parser.value(u"bare"_s).split(u',', Qt::SkipEmptyParts);
    options.accessFile = parser.value(u"access"_s);

    options.childMode = parser.value(child);
    options.table = parser.value(table);
    // -1 means no count was given, which keeps it apart from an expected count of 0.
    options.expectedRows = parser.isSet(expect) ? parser.value(expect).toLongLong() : -1;
    options.measureStore = parser.isSet(store);
    if (parser.isSet(bind))
        options.binding = parser.value(bind);
    // The default, char, passes too, so the check can run whether or not --bind was given. The
    // comparison is case-sensitive.
    if (options.binding != u"char"_s && options.binding != u"typed"_s) {
        message = u"--bind takes char or typed"_s;
        return ParseResult::Error;
    }
    if (parser.isSet(calls))
        options.bareCalls = parser.value(calls);
    if (parser.isSet(width))
        options.bareWidth = parser.value(width);
    if (parser.isSet(cursor))
        options.bareCursor = parser.value(cursor);
    // The name is taken from the option object, so the error message shows it as --bare-rows.
    if (!positive(parser, blockRows.names().front(), 1, options.bareRows, message))
        return ParseResult::Error;
    // The three are checked together and share one message, so a wrong --bare-width such as 8x
    // also lists what the other two take.
    if ((options.bareCalls != u"wide"_s && options.bareCalls != u"narrow"_s) ||
        (options.bareWidth != u"4x"_s && options.bareWidth != u"fit"_s) ||
        (options.bareCursor != u"forward"_s && options.bareCursor != u"static"_s &&
         options.bareCursor != u"dynamic"_s)) {
        message = u"--bare-calls takes wide or narrow, --bare-width 4x or fit, --bare-cursor "
                  "forward, static or dynamic"_s;
        return ParseResult::Error;
    }
    return ParseResult::Run;
}
