#include "db/TDataSet.h"
#include "dbui/CellEditorDelegate.h"
#include "dbui/RecordActions.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDataSource.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QTimer>

namespace {

bool isEditing(const TDataSet* ds) {
    return ds && (ds->State() == DataSetState::Edit || ds->State() == DataSetState::Insert);
}

} // namespace

bool TDBGrid::isEditAttempt(EditTrigger trigger, const QEvent* event) const {
    if (!editTriggers().testFlag(trigger))
        return false;
    switch (trigger) {
    case DoubleClicked:
    case EditKeyPressed:
        return true;
    case AnyKeyPressed: {
        if (!event || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const Qt::KeyboardModifiers chord =
            Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        return !key->text().isEmpty() && key->text().at(0).isPrint() && !(key->modifiers() & chord);
    }
    default:
        return false;
    }
}

bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    TDataSet* ds = dataSet();
    if (!ds || !index.isValid())
        return QTableView::edit(index, trigger, event);
    if (state() != EditingState && isEditAttempt(trigger, event)) {
        const QString why = dataSource_->whyNotEditable(index);
        if (!why.isEmpty()) {
            RecordActions::explainNotEditable(this, why);
            return true;
        }
    }
    // Editing another row would leave the data set's pending edit on the wrong record.
    if (index.row() != ds->RecNo())
        return false;
    const bool opened = QTableView::edit(index, trigger, event);
    if (opened)
        watchEditor();
    return opened;
}

void TDBGrid::watchEditor() {
    if (QLineEdit* editor = delegate_->openEditor())
        connect(editor, &QLineEdit::textEdited, this, &TDBGrid::startEditing, Qt::UniqueConnection);
}

// Typing into a cell puts the record into Edit at once, as the row indicator and the
// navigator's post and cancel buttons then show.
void TDBGrid::startEditing() {
    TDataSet* ds = dataSet();
    if (ds && ds->State() == DataSetState::Browse)
        RecordActions::run(this, [ds] { ds->Edit(); });
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // A commit queued by the editor may arrive after the editor was already closed.
    if (editor != delegate_->openEditor())
        return;
    const bool typedInto = delegate_->isModified(editor);
    if (delegate_->hasRefusal()) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        QTimer::singleShot(0, this, &TDBGrid::reportRefusal);
        return;
    }
    switch (hint) {
    case QAbstractItemDelegate::SubmitModelCache:
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (!changingRow_)
            postRecord();
        break;
    case QAbstractItemDelegate::RevertModelCache:
        // The first Esc takes back what was typed in the cell, the next one the whole record;
        // one is enough when the record holds nothing else.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (!typedInto || !dataSet() || !dataSet()->Modified())
            cancelRecord();
        break;
    default:
        QTableView::closeEditor(editor, hint);
        break;
    }
}

bool TDBGrid::commitEditor() {
    QLineEdit* editor = delegate_->openEditor();
    if (!editor)
        return true;
    commitData(editor);
    const bool refused = delegate_->hasRefusal();
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (refused) {
        reportRefusal();
        return false;
    }
    return true;
}

void TDBGrid::discardEditor() {
    if (QLineEdit* editor = delegate_->openEditor())
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// The editor is closed while the box is up, so that losing focus to the box cannot commit the
// same text again; then it opens once more with what the user typed, to be corrected.
void TDBGrid::reportRefusal() {
    const auto refusal = delegate_->takeRefusal();
    if (!refusal)
        return;
    RecordActions::showError(this, refusal->message);
    TDataSet* ds = dataSet();
    if (!ds || !refusal->index.isValid() || refusal->index.row() != ds->RecNo())
        return;
    {
        const QScopedValueRollback guard(following_, true);
        setCurrentIndex(refusal->index);
    }
    if (QTableView::edit(refusal->index, AllEditTriggers, nullptr)) {
        watchEditor();
        delegate_->restoreText(refusal->text);
    }
}

void TDBGrid::setCurrentCellNull() {
    const QModelIndex index = currentIndex();
    if (!dataSet() || !index.isValid())
        return;
    const QString why = dataSource_->whyNotEditable(index);
    if (!why.isEmpty()) {
        RecordActions::explainNotEditable(this, why);
        return;
    }
    discardEditor();
    RecordActions::run(this, [this, index] { dataSource_->setCellNull(index); });
}

void TDBGrid::deleteCurrentRecord() {
    TDataSet* ds = dataSet();
    if (!ds)
        return;
    discardEditor();
    RecordActions::deleteCurrent(this, *ds);
}

void TDBGrid::insertRecord() {
    TDataSet* ds = dataSet();
    if (!ds)
        return;
    if (const QString why = ds->rowChangeReason(); !why.isEmpty()) {
        RecordActions::explainNotEditable(this, why);
        return;
    }
    if (commitEditor())
        RecordActions::run(this, [ds] { ds->Insert(); });
}

void TDBGrid::postRecord() {
    TDataSet* ds = dataSet();
    if (!ds || !commitEditor() || !isEditing(ds))
        return;
    // An insert nobody typed into stays pending rather than writing an empty record.
    if (ds->State() == DataSetState::Insert && !ds->Modified())
        return;
    RecordActions::run(this, [ds] { ds->Post(); });
}

void TDBGrid::cancelRecord() {
    TDataSet* ds = dataSet();
    discardEditor();
    if (isEditing(ds))
        RecordActions::run(this, [ds] { ds->Cancel(); });
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // With an editor open, the editor's own commit posts once it has run.
            if (state() != EditingState)
                postRecord();
            event->accept();
            return;
        case Qt::Key_Escape:
            // While rows arrive, Esc stops the read and keeps them; during a sort or filtering,
            // it leaves the rows as they were.
            if (TDataSet* ds = dataSet(); ds && ds->Reading())
                ds->StopReading();
            else if (ds && ds->Sorting())
                ds->StopSorting();
            else if (ds && ds->Filtering())
                ds->StopFiltering();
            else
                cancelRecord();
            event->accept();
            return;
        case Qt::Key_Insert:
            insertRecord();
            event->accept();
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}
