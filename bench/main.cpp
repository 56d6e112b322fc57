/*
 * Starts the benchmark program: it parses the arguments, then hands over to a child measurement,
 * the Access benchmark or the general one, in that order of precedence. The chosen run's result
 * becomes the exit code, while help returns 0 and bad arguments 2.
 */
#include "bench/AccessBenchmark.h"
#include "bench/BenchOptions.h"
#include "bench/Benchmark.h"
#include "bench/ChildMeasurements.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    BenchOptions options;
    QString message;
    switch (parseBenchOptions(arguments, options, message)) {
    case ParseResult::Help:
        std::fputs(qPrintable(message), stdout);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "quorlin_bench: %s\n", qPrintable(message));
        return 2;
    case ParseResult::Run:
        break;
    }
    // The application object must exist before a child's widgets, and differs by measurement.
    if (!options.childMode.isEmpty())
        return runChild(options, argc, argv);
    // Both benchmarks below run under this application object, which lives until main returns.
    QCoreApplication app(argc, argv);
    if (!options.accessFile.isEmpty())
        return runAccessBenchmark(options.accessFile, options.runs);
    return runBenchmark(options);
}
