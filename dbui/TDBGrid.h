#pragma once

#include <QTableView>

class TDataSource;

// The data-bound grid: shows and edits the data set of its data source.
class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return dataSource_; }
    void setDataSource(TDataSource* source);

private:
    TDataSource* dataSource_ = nullptr;
};
