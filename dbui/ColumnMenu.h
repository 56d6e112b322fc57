#pragma once

#include <QObject>
#include <QPoint>
#include <memory>

class QMenu;
class TDBGrid;

// The menu of a grid's column titles: hide the column, show hidden ones again, fit its width,
// put every column back as the grid first showed it, and filter by the column (which the grid
// only asks for, through filterRequested).
class ColumnMenu : public QObject {
    Q_OBJECT
public:
    explicit ColumnMenu(TDBGrid* grid);

    // The menu for the title of `column` (the data set's numbering; -1 for the empty room after
    // the last title), its entries done at once when triggered.
    std::unique_ptr<QMenu> menuFor(int column);
    // Shows the menu for the title at `titlePos` (in the titles' coordinates) and does what is
    // chosen.
    void showAt(const QPoint& titlePos);

    void hideColumn(int column);
    void showColumn(int column);
    void showAllColumns();
    void fitColumn(int column);
    // Every column shown, in the data set's order, fitted, the rows as read.
    void resetLayout();

signals:
    // The user hid, showed or fitted a column here.
    void columnsArranged();
    // The user put the columns back as the grid first showed them.
    void layoutReset();

private:
    TDBGrid* grid_;
};
