#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QPushButton;
class TDataSource;

// The line above the grid that names the filters on the rows shown, with 清除 to drop them
// all. It shows only while a filter is on, and then takes the top of the grid's place.
class FilterBar : public QFrame {
    Q_OBJECT
public:
    explicit FilterBar(QWidget* parent = nullptr);

    void setDataSource(TDataSource* source);
    // The text naming the filters, as shown.
    QString text() const;
    QPushButton* clearButton() const { return clear_; }

    // Lays out `grid` in `area`, below the bar while it shows.
    void shareWith(QWidget& grid, const QRect& area);

signals:
    // The bar came or went: the grid's place changes.
    void shownChanged();

private:
    void follow();
    void clearFilters();

    QPointer<TDataSource> source_;
    QLabel* text_;
    QPushButton* clear_;
};
