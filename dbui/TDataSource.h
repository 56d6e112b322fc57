#pragma once

#include "db/TDataSet.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

class EditorHost;

// The grid's and the navigator's view of whichever data set it points at. Cells are read
// straight from the data set on every request, so a million rows cost nothing here.
class TDataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    // The cell's value as the data set holds it (a null QVariant for NULL).
    static constexpr int ValueRole = Qt::UserRole;

    // Row indicator marks, as the vertical header shows them on the current row.
    static QString browseMark();
    static QString editMark();
    static QString insertMark();

    explicit TDataSource(QObject* parent = nullptr);

    TDataSet* DataSet() const { return dataSet_; }
    void setDataSet(TDataSet* dataSet);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Text (or a null QVariant for NULL) into the data set; false when it is refused.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Why the cell cannot be typed into, empty when it can.
    QString whyNotEditable(const QModelIndex& index) const;
    // These move the data set to the cell's row first and throw DbError on refusal.
    void setCellText(const QModelIndex& index, const QString& text);
    void setCellNull(const QModelIndex& index);
    // Why no value at all may be written to the cell, empty when one may: binary cells cannot
    // be typed into but take a file's bytes.
    QString whyNotWritable(const QModelIndex& index) const;
    // `value` as the data set holds it (a QByteArray for a binary cell).
    void setCellValue(const QModelIndex& index, const QVariant& value);

    // True while rows come and go or everything resets: a view's current cell moves then
    // because the model changes, not because the user chose another row.
    bool isChangingRows() const { return resetting_ || changingRows_; }

    // Views holding cell editors register here, so that any action takes or drops what is
    // typed before it touches the data set.
    void addEditorHost(EditorHost* host);
    void removeEditorHost(EditorHost* host);
    // False when an editor's value was refused (its view has told the user).
    bool commitEditors();
    void discardEditors();

signals:
    // The data set was switched, opened, closed, refreshed or changed state.
    void dataSetChanged();
    // The data set's current row moved (-1: none).
    void currentRowChanged(int row);
    // A post or delete answered later was refused or cancelled (see TDataSet).
    void operationFailed(const QString& message);

private:
    void connectDataSet();
    void beginReset();
    void endReset();
    void markRow(int row);
    void followReorder(const std::vector<int>& newRows);
    bool isEditable(const QModelIndex& index) const;
    bool isPlaceholder(const QModelIndex& index) const;
    QVariant rowIndicator(int row, int role) const;

    QPointer<TDataSet> dataSet_;
    QList<EditorHost*> editorHosts_;
    bool resetting_ = false;
    bool changingRows_ = false;
    int markedRow_ = -1;
};
