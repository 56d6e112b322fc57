#pragma once

class QAction;
class QPoint;
class TDBGrid;

// The grid's context menu, and its entries as the grid's own shortcuts: copy with or without
// the titles, export, NULL into the cell, view the cell, delete the record.
class GridMenu {
public:
    // Which entries the grid can carry out where the menu is asked for.
    struct Offer {
        bool setNull = false;
        bool cell = false; // copy and view: a current cell of an open data set
        bool rows = false; // export: an open data set
        bool deleteRecord = false;
    };

    explicit GridMenu(TDBGrid& grid);

    QAction* setNullAction() const { return setNull_; }
    QAction* exportAction() const { return export_; }

    // Shows the menu at `globalPos` with the entries `offer` allows, and does what is chosen.
    void exec(const QPoint& globalPos, const Offer& offer);

private:
    TDBGrid& grid_;
    QAction* setNull_;
    QAction* delete_;
    QAction* copy_;
    QAction* copyWithTitles_;
    QAction* export_;
    QAction* viewCell_;
};
