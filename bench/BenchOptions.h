#pragma once

#include <QString>
#include <QStringList>

// The benchmark's settings, from its command line and environment.
struct BenchOptions {
    // The program's own MySQL connection string form, translated to ODBC as the program does.
    QString connectionString;
    int rows = 1'000'000;
    int smallRows = 100'000;
    int runs = 3;       // of each measurement on the large table but the two below
    int smallRuns = 9;  // on the small table, where the machine's noise weighs more
    int qtRuns = 1;     // of the QSqlQuery peer; 0 leaves it out
    int typedRuns = 1;  // of the bare cursor bound with the data layer's C types
    int exportRuns = 2; // of the CSV export of the large table
    bool refill = false;
    bool windowOnly = false; // the window and the bare cursor only, as for the largest tables
    // The table shapes the window is measured on against the bare cursor; empty for all.
    QStringList shapes;
    // The bare cursor's ways of reading tried on each shape, as calls-width-rows; the fastest
    // is measured against the window.
    QStringList bareVariants{QStringLiteral("wide-4x-1024"),   QStringLiteral("narrow-4x-1024"),
                             QStringLiteral("wide-fit-1024"),  QStringLiteral("narrow-fit-1024"),
                             QStringLiteral("narrow-fit-256"), QStringLiteral("narrow-fit-4096")};
    // Where a picture of the window is saved while the large table arrives; empty for none.
    QString shot;
    // An Access file whose statements are measured instead of the server's tables.
    QString accessFile;

    // Set only in a child process: which measurement it makes, on which table.
    QString childMode;
    QString table;
    qint64 expectedRows = -1;
    bool measureStore = false;
    QString binding = QStringLiteral("char"); // of the bare cursor: char or typed
    // The bare cursor's ways of reading: the ODBC calls (wide or narrow), the rows of its block,
    // and its buffers' widths (4x: four bytes per displayed character; fit: the longest value
    // of the column, measured before the clock starts).
    QString bareCalls = QStringLiteral("wide");
    int bareRows = 1024;
    QString bareWidth = QStringLiteral("4x");
    // The bare cursor's SQL_ATTR_CURSOR_TYPE: forward, static or dynamic.
    QString bareCursor = QStringLiteral("forward");
};

// Children receive the connection string here rather than on their command line, where any
// user of the machine could read a password.
inline constexpr char connectionVariable[] = "QUORLIN_BENCH_CONNECTION";

enum class ParseResult { Run, Help, Error };
// Fills `options`; on Help or Error, `message` holds what to print.
ParseResult parseBenchOptions(const QStringList& arguments, BenchOptions& options,
                              QString& message);
