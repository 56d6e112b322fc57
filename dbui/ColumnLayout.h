#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QHeaderView;

// How the user arranged a table's columns: the order the titles show, widths, which are
// hidden, and the sort. Columns are known by name, so that a layout still fits a table that
// gained or lost columns since.
struct ColumnLayout {
    struct Column {
        QString name;
        int width = 0; // 0 where not known (a hidden column)
        bool hidden = false;
        bool operator==(const Column&) const = default;
    };
    std::vector<Column> columns; // in the order the titles show
    QString sortColumn;          // empty: in the order read
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    bool operator==(const ColumnLayout&) const = default;

    QJsonObject toJson() const;
    // Nothing where `json` is not a layout.
    static std::optional<ColumnLayout> fromJson(const QJsonObject& json);

    // The layout `titles` shows for columns named `names` (in the data set's order).
    static ColumnLayout of(const QHeaderView& titles, const QStringList& names);
    // Arranges `titles` over columns named `names` as this layout says: known columns in their
    // order, with their widths and hidden as they were; a column the layout does not know
    // stays shown after the column before it in the data set's order. A column the layout knows
    // and the table no longer has is left out. At least one column stays shown.
    void applyTo(QHeaderView& titles, const QStringList& names) const;
};
