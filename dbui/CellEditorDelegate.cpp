/*
 * Moves a cell's text between the model and a line editor, steered by the editor's modified flag.
 * While it is set, new model data does not overwrite the typing, and leaving the editor writes the
 * text; while it is clear, nothing is written. A failed write leaves the flag set and stores
 * index, text and message until takeRefusal() hands them over and empties the store.
 */
#include "dbui/CellEditorDelegate.h"

#include "dbui/CellText.h"
#include "dbui/TDataSource.h"
#include "widgets/DefaultErrorHandler.h"

#include <QLineEdit>
#include <limits>

CellEditorDelegate::CellEditorDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QWidget* CellEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex&) const {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    // The default limit of 32767 characters would cut long text values short.
    editor->setMaxLength(std::numeric_limits<int>::max());
    editor_ = editor;
    return editor;
}

void CellEditorDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    if (editor == editor_)
        editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

void CellEditorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    // The view also calls this when the model's data changes under an open editor; what was typed
    // so far has to survive that.
    if (!line || line->isModified())
        return;
    const QVariant value = index.data(Qt::EditRole);
    line->setPlaceholderText(value.isNull() ? CellText::nullText() : QString());
    line->setText(value.toString());
}

void CellEditorDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    auto* source = qobject_cast<TDataSource*>(model);
    if (!line || !source || !line->isModified())
        return;
    const QString text = line->text();
    // Text typed into a NULL cell and deleted again is no change: the cell stays NULL.
    if (text.isEmpty() && index.data(Qt::EditRole).isNull()) {
        line->setModified(false);
        return;
    }
    guarded(
        [&] {
            source->setCellText(index, text);
            line->setModified(false);
        },
        [&](const QString& why) {
            refusal_ = Refusal{QPersistentModelIndex(index), text, why};
        });
}

bool CellEditorDelegate::isModified(QWidget* editor) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    return line && line->isModified();
}

void CellEditorDelegate::restoreText(const QString& text) const {
    if (!editor_)
        return;
    editor_->setText(text);
    // setText() clears the modified flag, so it is set afterwards; otherwise setModelData() would
    // skip the restored text.
    editor_->setModified(true);
}

std::optional<CellEditorDelegate::Refusal> CellEditorDelegate::takeRefusal() {
    std::optional<Refusal> r;
    r.swap(refusal_);
    return r;
}
