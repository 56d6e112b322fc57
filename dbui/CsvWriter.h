#pragma once

#include "dbui/ExportChoice.h"

#include <vector>

class TDataSet;

// Writes every row of a data set, in its order, as CSV (RFC 4180): UTF-8, the column titles
// first, CRLF after each record, a field quoted where it holds a comma, a quote or a line
// break. NULL is an empty field and an empty string a quoted one (""), so that the two stay
// apart; binary values are written as hexadecimal digits.
namespace CsvWriter {

// Answers false when `progress` stopped it; the file at `path` is then as it was. Throws
// ExportError. `columns` are the data set's columns to write, in that order; empty for all.
bool write(const TDataSet& rows, const QString& path, bool byteOrderMark,
           const ExportProgress& progress, const std::vector<int>& columns = {});

} // namespace CsvWriter
