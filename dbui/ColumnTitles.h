#pragma once

#include <QHeaderView>

// Column titles that show their beginning and "…" where the column is too narrow for them (the
// whole name is in the tooltip); the style would show their middle, cut at both ends.
class ColumnTitles : public QHeaderView {
public:
    explicit ColumnTitles(QWidget* parent);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
};
