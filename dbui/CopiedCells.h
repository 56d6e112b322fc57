#pragma once

#include <QString>
#include <vector>

class TDataSet;

// Cells as text that spreadsheet programs paste into cells again: tab-separated, one line per
// row, NULL as an empty field, whole values.
namespace CopiedCells {

// A value as one field: quoted, with quotes doubled, where it holds a tab, a line break or a
// quote.
QString field(const QString& value);

// The cells of `rows` × `columns` of `dataSet`, after a line of the column titles if asked.
QString tabSeparated(const TDataSet& dataSet, const std::vector<int>& rows,
                     const std::vector<int>& columns, bool withTitles);

} // namespace CopiedCells
