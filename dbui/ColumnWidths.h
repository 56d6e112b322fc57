#pragma once

#include <QStringList>

class QTableView;
class TDataSet;

// The widths a grid's columns get from what they show: as wide as the title and the values of
// the first rows, and a number column at least as wide as its longest number. The measure is
// taken once per set of columns, and once more when the first rows arrive.
class ColumnWidths {
public:
    explicit ColumnWidths(QTableView& view);

    // Fits every column, unless these columns were fitted already (on rows, when there are
    // rows to measure).
    void fitAll(const TDataSet* dataSet);
    void fit(int column, const TDataSet* dataSet);
    // Widens the number columns of `dataSet`, shown in the data set's order, to their longest
    // value.
    void fitNumbers(const TDataSet* dataSet);
    // Whether the widths were measured on rows, not only on the titles.
    bool measuredOnRows() const { return fittedOnRows_; }
    // The next fitAll measures again.
    void forget() { fittedFields_.clear(); }

private:
    int fittedWidth(int column, int rows) const;

    QTableView& view_;
    QStringList fittedFields_;
    bool fittedOnRows_ = false;
};
