/*
 * Reads a column arrangement off a header, turns it into JSON and back, and lays it over a header
 * again. A logical index is a column's place in `names`, a visual one its place on the screen, and
 * of() fills `columns` in visual order. Neither of() nor applyTo() deals with the sort: the caller
 * fills in and applies those fields.
 */
#include "dbui/ColumnLayout.h"

#include <QHeaderView>
#include <QJsonArray>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Past this a kept width is no width a column was dragged to.
constexpr int widestColumn = 10000;

// Where each of `names` is in `layout`, -1 where it is not; each kept column is taken once, so
// that two columns of the same name keep their own places.
std::vector<int> positionsIn(const ColumnLayout& layout, const QStringList& names) {
    // A layout of a, b, a and the names a, a, c give 0, 2, -1.
    std::vector<int> position(static_cast<std::size_t>(names.size()), -1);
    std::vector<bool> taken(layout.columns.size(), false);
    for (qsizetype c = 0; c < names.size(); ++c) {
        for (std::size_t k = 0; k < layout.columns.size(); ++k) {
            if (!taken[k] && layout.columns[k].name == names.at(c)) {
                taken[k] = true;
                position[static_cast<std::size_t>(c)] = static_cast<int>(k);
                break;
            }
        }
    }
    return position;
}

} // namespace

QJsonObject ColumnLayout::toJson() const {
    QJsonArray list;
    for (const Column& c : columns)
        list.append(
            QJsonObject{{u"name"_s, c.name}, {u"width"_s, c.width}, {u"hidden"_s, c.hidden}});
    QJsonObject json{{u"columns"_s, list}};
    // Without a sort both keys are left out, and fromJson() reads a missing sortColumn as no sort.
    if (!sortColumn.isEmpty()) {
        json.insert(u"sortColumn"_s, sortColumn);
        json.insert(u"sortOrder"_s,
                    sortOrder == Qt::AscendingOrder ? u"ascending"_s : u"descending"_s);
    }
    return json;
}

std::optional<ColumnLayout> ColumnLayout::fromJson(const QJsonObject& json) {
    const QJsonValue list = json.value(u"columns"_s);
    if (!list.isArray())
        return std::nullopt;
    ColumnLayout layout;
    for (const QJsonValue& item : list.toArray()) {
        const QJsonObject c = item.toObject();
        const QJsonValue name = c.value(u"name"_s);
        const QJsonValue width = c.value(u"width"_s);
        // One bad entry refuses the whole layout. An item that is no object ends here too, as it
        // reads as an empty one without a name.
        if (!name.isString() || !width.isDouble() || !c.value(u"hidden"_s).isBool())
            return std::nullopt;
        // toInt() falls back to -1 for a number that is not whole, so 80.5 is refused along with
        // negative widths.
        const int w = width.toInt(-1);
        if (w < 0 || w > widestColumn)
            return std::nullopt;
        layout.columns.push_back({name.toString(), w, c.value(u"hidden"_s).toBool()});
    }
    const QJsonValue sort = json.value(u"sortColumn"_s);
    if (sort.isString()) {
        const QString order = json.value(u"sortOrder"_s).toString();
        if (order != u"ascending"_s && order != u"descending"_s)
            return std::nullopt;
        layout.sortColumn = sort.toString();
        layout.sortOrder = order == u"ascending"_s ? Qt::AscendingOrder : Qt::DescendingOrder;
    } else if (!sort.isUndefined()) {
        return std::nullopt;
    }
    return layout;
}

ColumnLayout ColumnLayout::of(const QHeaderView& titles, const QStringList& names) {
    ColumnLayout layout;
    const int count = std::min(titles.count(), static_cast<int>(names.size()));
    // Goes over all the titles, not just `count` of them, since a named column may stand to the
    // right of a section without a name.
    for (int visual = 0; visual < titles.count(); ++visual) {
        const int logical = titles.logicalIndex(visual);
        if (logical < 0 || logical >= count)
            continue;
        const bool hidden = titles.isSectionHidden(logical);
        layout.columns.push_back(
            {names.at(logical), hidden ? 0 : titles.sectionSize(logical), hidden});
    }
    return layout;
}

void ColumnLayout::applyTo(QHeaderView& titles, const QStringList& names) const {
    const int count = std::min(titles.count(), static_cast<int>(names.size()));
    const std::vector<int> position = positionsIn(*this, names);
    // The visual order: kept columns by their place in the layout, a new one just after the
    // column before it in the data set's order.
    std::vector<int> order;
    for (int c = 0; c < count; ++c) {
        if (position[static_cast<std::size_t>(c)] >= 0)
            order.push_back(c);
    }
    std::stable_sort(order.begin(), order.end(), [&position](int a, int b) {
        return position[static_cast<std::size_t>(a)] < position[static_cast<std::size_t>(b)];
    });
    for (int c = 0; c < count; ++c) {
        if (position[static_cast<std::size_t>(c)] >= 0)
            continue;
        // Columns are taken in rising order, so c - 1 is already placed and find() meets it. With
        // a layout of c, a and the names a, b, c, the order starts as c, a and b goes in after a:
        // c, a, b.
        const auto at = c == 0 ? order.begin() : std::find(order.begin(), order.end(), c - 1) + 1;
        order.insert(at, c);
    }
    for (int visual = 0; visual < static_cast<int>(order.size()); ++visual) {
        const int logical = order[static_cast<std::size_t>(visual)];
        // Asked anew each time, as every move shifts other sections. Places left of `visual` are
        // final, so a section comes from further right and does not disturb them.
        const int from = titles.visualIndex(logical);
        if (from != visual)
            titles.moveSection(from, visual);
    }
    int shown = 0;
    for (int c = 0; c < count; ++c) {
        const int k = position[static_cast<std::size_t>(c)];
        const bool hidden = k >= 0 && columns[static_cast<std::size_t>(k)].hidden;
        // A width of 0 stands for "not known" and leaves the section's size as it is.
        if (k >= 0 && !hidden && columns[static_cast<std::size_t>(k)].width > 0)
            titles.resizeSection(c, columns[static_cast<std::size_t>(k)].width);
        titles.setSectionHidden(c, hidden);
        shown += hidden ? 0 : 1;
    }
    // With every column hidden no title would be left to click, so the leftmost one is shown
    // again.
    if (shown == 0 && count > 0)
        titles.setSectionHidden(titles.logicalIndex(0), false);
}
