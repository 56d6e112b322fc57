#pragma once

#include <QDialog>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QVariant>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class TDataSource;

// A window with one cell's whole value: text wrapped with its length, binary values as hex
// with their size and, where they decode as one, as a picture. Any value can be saved to a
// file; where the cell may be written, a file can be loaded into it and text edited, and
// "应用" writes it through the data set as a grid edit does.
class CellViewer : public QDialog {
    Q_OBJECT
public:
    CellViewer(TDataSource* source, const QModelIndex& index, QWidget* parent = nullptr);

    QVariant value() const { return value_; }
    bool isEditable() const { return editable_; }
    // Whether the binary value shows as a picture.
    bool showsPicture() const;
    QString sizeText() const;
    QString shownText() const;

    // What the buttons do once their file dialog has a name; they tell the user of a failure
    // and answer false.
    bool saveTo(const QString& path);
    bool loadFrom(const QString& path);
    // Writes the value shown into the cell and posts the record.
    bool apply();

private:
    void display(const QVariant& value);
    void chooseSaveFile();
    void chooseLoadFile();
    void textEdited();

    QPointer<TDataSource> source_;
    QPersistentModelIndex index_;
    QVariant value_;
    bool binary_ = false;
    bool editable_ = false;
    bool changed_ = false;
    QLabel* size_;
    QPlainTextEdit* text_;
    QScrollArea* pictureArea_;
    QLabel* picture_;
    QPushButton* load_;
    QPushButton* apply_;
};
