#pragma once

#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <optional>

// Edits a cell as one line of text that holds any value whole (no length limit, line breaks
// kept). A cell is written only when the user changed its text, so opening and leaving an
// editor never turns NULL into an empty string or starts an edit. A value the data set
// refuses is kept as a refusal for the grid to report.
class CellEditorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Refusal {
        QPersistentModelIndex index;
        QString text;
        QString message;
    };

    explicit CellEditorDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

    // The editor currently open, if any.
    QLineEdit* openEditor() const { return editor_; }
    bool isModified(QWidget* editor) const;
    // Puts `text` into the open editor as if the user had typed it.
    void restoreText(const QString& text) const;

    bool hasRefusal() const { return refusal_.has_value(); }
    std::optional<Refusal> takeRefusal();

private:
    mutable QPointer<QLineEdit> editor_;
    mutable std::optional<Refusal> refusal_;
};
