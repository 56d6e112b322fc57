#pragma once

#include "db/RowFilter.h"

#include <QDialog>
#include <QPointer>
#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDataSet;

// Asks how one column's rows are to be filtered (筛选…), starting from the column's filter
// where it has one. 确定 sets it, keeping the other columns' filters; 取消此列筛选 drops it.
// A value that cannot be read for the column is said at once and the dialog stays.
class FilterDialog : public QDialog {
    Q_OBJECT
public:
    FilterDialog(TDataSet& dataSet, int column, QWidget* parent);

    // Opens the dialog for `column` of `dataSet` without waiting for it; it deletes itself
    // when closed. Does nothing where the column does not exist.
    static FilterDialog* open(TDataSet& dataSet, int column, QWidget* parent);

    ColumnFilter filter() const;

    void accept() override;

private:
    void followOperator();
    void removeFilter();

    QPointer<TDataSet> dataSet_;
    std::uint64_t epoch_; // the rows the dialog was opened on
    int column_;
    QComboBox* operator_;
    QLabel* valueLabel_;
    QLineEdit* value_;
    QLabel* upToLabel_;
    QLineEdit* upTo_;
    QPushButton* remove_;
};
