#pragma once

#include <QDialog>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QVariant>
#include <memory>

class FileLoad;
class QLabel;
class QProgressDialog;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class TDataSource;

// A window with one cell's whole value: text wrapped with its length, binary values as hex
// with their size and, where they decode as one, as a picture. Any value can be saved to a
// file; where the cell may be written, a file can be loaded into it and text edited, and
// "应用" writes it through the data set as a grid edit does. A file is read on a thread of its
// own while a progress window offers to stop; only regular files up to loadLimit are loaded.
class CellViewer : public QDialog {
    Q_OBJECT
public:
    // The largest file loaded into a cell, in bytes: well beyond what servers take in one
    // statement by default, and what the viewer can still show.
    static constexpr qint64 loadLimit = qint64(64) << 20;

    CellViewer(TDataSource* source, const QModelIndex& index, QWidget* parent = nullptr);
    ~CellViewer() override;

    QVariant value() const { return value_; }
    bool isEditable() const { return editable_; }
    // Whether the binary value shows as a picture.
    bool showsPicture() const;
    QString sizeText() const;
    QString shownText() const;

    // What the buttons do once their file dialog has a name; they tell the user of a failure
    // and answer false.
    bool saveTo(const QString& path);
    // Starts loading the file, unless it is refused at once; loadEnded() tells how it ended.
    bool loadFrom(const QString& path);
    bool isLoading() const { return loading_ != nullptr; }
    // Writes the value shown into the cell and posts the record.
    bool apply();

signals:
    // `loaded` when the file's content is shown; false after a failure (told to the user) or a
    // stop.
    void loadEnded(bool loaded);

private:
    void loadFinished();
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
    std::unique_ptr<FileLoad> loading_;
    QProgressDialog* loadProgress_ = nullptr;
};
