#include "dbui/ColumnWidths.h"

#include "db/ColumnType.h"
#include "db/TDataSet.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Initial column widths come from this many rows at most: measuring every row of a large
// result would cost more than opening it.
constexpr int widthSampleRows = 100;
constexpr int minColumnWidth = 40;
constexpr int maxColumnWidth = 300;
// The longest number kept (DECIMAL(65,30) with its sign and point); text beyond it in a number
// column of a driver that types each value on its own is not a number.
constexpr std::size_t longestNumber = 67;

} // namespace

ColumnWidths::ColumnWidths(QTableView& view) : view_(view) {}

void ColumnWidths::fitAll(const TDataSet* dataSet) {
    QAbstractItemModel* m = view_.model();
    if (!m)
        return;
    const int columns = m->columnCount();
    QStringList names;
    names.reserve(columns);
    for (int c = 0; c < columns; ++c)
        names.append(m->headerData(c, Qt::Horizontal).toString());
    const int rows = std::min(m->rowCount(), widthSampleRows);
    if (names == fittedFields_ && (fittedOnRows_ || rows == 0))
        return;
    fittedFields_ = names;
    fittedOnRows_ = rows > 0;
    for (int c = 0; c < columns; ++c)
        view_.setColumnWidth(c, fittedWidth(c, rows));
    fitNumbers(dataSet);
}

void ColumnWidths::fit(int column, const TDataSet* dataSet) {
    QAbstractItemModel* m = view_.model();
    if (!m || column < 0 || column >= m->columnCount())
        return;
    view_.setColumnWidth(column, fittedWidth(column, std::min(m->rowCount(), widthSampleRows)));
    fitNumbers(dataSet);
}

int ColumnWidths::fittedWidth(int column, int rows) const {
    const QAbstractItemModel* m = view_.model();
    const QFontMetrics cellMetrics(view_.font());
    const QFontMetrics titleMetrics(view_.horizontalHeader()->font());
    // Room for the sort arrow beside the title.
    const int titleMargin =
        16 + view_.style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, &view_);
    int width = titleMetrics.horizontalAdvance(m->headerData(column, Qt::Horizontal).toString()) +
                titleMargin;
    for (int r = 0; r < rows && width < maxColumnWidth; ++r) {
        const QString text = m->data(m->index(r, column)).toString();
        width = std::max(width, cellMetrics.horizontalAdvance(text) + 10);
    }
    return std::clamp(width, minColumnWidth, maxColumnWidth);
}

// A number cut short would show another number: a number column is as wide as its longest
// value, as the store tells it, written in the font's widest characters of numbers.
void ColumnWidths::fitNumbers(const TDataSet* dataSet) {
    if (!dataSet || !view_.model() || view_.model()->columnCount() != dataSet->FieldCount())
        return;
    const QFontMetrics metrics(view_.font());
    int widestCharacter = 0;
    for (const QChar c : u"0123456789-+.e"_s)
        widestCharacter = std::max(widestCharacter, metrics.horizontalAdvance(c));
    const int margins =
        2 * (view_.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view_) + 1);
    for (int c = 0; c < dataSet->FieldCount(); ++c) {
        const Field& field = dataSet->field(c);
        if (!showsAsNumber(field))
            continue;
        // A double's text may be a character longer than the store counts it.
        const std::size_t extra = field.storage == FieldStorage::Real ? 1 : 0;
        const std::size_t characters =
            std::min(dataSet->longestNumberText(c), longestNumber) + extra;
        const int need = static_cast<int>(characters) * widestCharacter + margins + 4;
        if (view_.columnWidth(c) < need)
            view_.setColumnWidth(c, need);
    }
}
