#include "dbui/TDBGrid.h"

#include "dbui/TDataSource.h"

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {}

void TDBGrid::setDataSource(TDataSource* source) {
    dataSource_ = source;
    setModel(source);
}
