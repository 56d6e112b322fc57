#pragma once

#include <QWidget>

class TDataSource;

// The record navigator: ten buttons acting on the data set of its data source.
class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return dataSource_; }
    void setDataSource(TDataSource* source);

private:
    TDataSource* dataSource_ = nullptr;
};
