/*
 * Shortens each title to the room its section has left after both margins and, where a sort arrow
 * shows, the arrow, before the style draws it.
 */
#include "dbui/ColumnTitles.h"

#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>

ColumnTitles::ColumnTitles(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void ColumnTitles::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    int room =
        sectionSize(logicalIndex) - 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, option, this);
    if (option->sortIndicator != QStyleOptionHeader::None)
        room -= style()->pixelMetric(QStyle::PM_HeaderMarkSize, option, this);
    // A section narrower than its margins gives a negative room, taken as none.
    option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, std::max(room, 0));
}
