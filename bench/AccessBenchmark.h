#pragma once

#include <QString>

// Statements on an Access file: how long copying its largest tables into the embedded engine
// takes against opening them in the grid, a join of three tables with grouping once they are
// copied, and the engine's memory against the bytes of the copied values. Prints the figures
// and answers the process's exit status.
int runAccessBenchmark(const QString& file, int runs);
