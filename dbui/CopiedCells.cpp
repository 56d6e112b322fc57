/*
 * Joins cells with tabs and ends every line, the last included, with a line feed. tabSeparated()
 * takes rows and columns in the order given and passes titles and values alike through field(), so
 * a tab or line break inside one does not shift the cells after it.
 */
#include "dbui/CopiedCells.h"

#include "db/TDataSet.h"
#include "dbui/CellText.h"

using namespace Qt::StringLiterals;

namespace CopiedCells {

QString field(const QString& value) {
    const bool needsQuotes = value.contains(u'\t') || value.contains(u'\n') ||
                             value.contains(u'\r') || value.contains(u'"');
    if (!needsQuotes)
        return value;
    // The value 2" pipe becomes "2"" pipe".
    QString quoted = value;
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
}

QString tabSeparated(const TDataSet& dataSet, const std::vector<int>& rows,
                     const std::vector<int>& columns, bool withTitles) {
    QString text;
    const auto appendLine = [&text, &columns](const auto& fieldAt) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                text += u'\t';
            text += field(fieldAt(columns[i]));
        }
        text += u'\n';
    };
    if (withTitles)
        appendLine([&dataSet](int column) { return dataSet.field(column).name; });
    for (const int row : rows)
        appendLine(
            [&dataSet, row](int column) { return CellText::edit(dataSet.value(row, column)); });
    return text;
}

} // namespace CopiedCells
