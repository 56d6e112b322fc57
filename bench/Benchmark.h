#pragma once

struct BenchOptions;

// The parent process: prepares the tables, starts one child process per measurement and run
// (so that each peak memory figure is that measurement's own), and prints the figures, the
// ratios and whether each target is met. Answers the process's exit status.
int runBenchmark(const BenchOptions& options);
