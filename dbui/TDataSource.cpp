#include "dbui/TDataSource.h"

#include "db/TDataSet.h"

TDataSource::TDataSource(QObject* parent) : QAbstractTableModel(parent) {}

void TDataSource::setDataSet(TDataSet* dataSet) {
    beginResetModel();
    dataSet_ = dataSet;
    endResetModel();
    emit dataSetChanged();
}

int TDataSource::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !dataSet_ ? 0 : dataSet_->RecordCount();
}

int TDataSource::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !dataSet_ ? 0 : dataSet_->FieldCount();
}

QVariant TDataSource::data(const QModelIndex& index, int role) const {
    if (!dataSet_ || role != Qt::DisplayRole)
        return {};
    return dataSet_->value(index.row(), index.column());
}

QVariant TDataSource::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!dataSet_ || role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    return dataSet_->field(section).name;
}
