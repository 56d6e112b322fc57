#pragma once

#include <QAbstractTableModel>
#include <QPointer>

class TDataSet;

// The grid's and the navigator's view of whichever data set it points at.
class TDataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);

    TDataSet* DataSet() const { return dataSet_; }
    void setDataSet(TDataSet* dataSet);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // The data set was switched, opened, closed or changed state.
    void dataSetChanged();

private:
    QPointer<TDataSet> dataSet_;
};
