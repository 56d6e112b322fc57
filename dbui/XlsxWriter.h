#pragma once

#include "dbui/ExportChoice.h"

#include <functional>
#include <vector>

class TDataSet;

// Writes every row of a data set, in its order, as an Excel workbook of one sheet: the column
// titles bold in a frozen first row; numbers as numbers, dates and times as dates and times,
// NULL as an empty cell. A value Excel would not hold exactly (a number of more than 15
// significant digits, a date before 1900) is written as its text, so nothing is rounded or
// shifted on the way.
namespace XlsxWriter {

// Runs the last step, packing the workbook, which takes long for many rows; the default runs it
// at once.
using LongStep = std::function<void(const std::function<void()>& step)>;

// The most rows a sheet holds below its title row.
int maxRows();

// Answers false when `progress` stopped it; the file at `path` is then as it was. Throws
// ExportError, among others for a value longer than an Excel cell holds.
// `columns` are the data set's columns to write, in that order; empty for all.
bool write(const TDataSet& rows, const QString& path, const ExportProgress& progress,
           const LongStep& pack = {}, const std::vector<int>& columns = {});

} // namespace XlsxWriter
