/*
 * Edits the filter of one column and applies it to the data set after closing. The constructor
 * fills the fields from the column's requested filter, followOperator() keeps them in step with
 * the condition, and filter() reads them back. The dialog does not block the window, so the rows
 * may be read anew while it is open; the epoch noted at the start lets accept() and removeFilter()
 * notice this and leave the new rows alone.
 */
#include "dbui/FilterDialog.h"

#include "db/TDataSet.h"
#include "dbui/RecordActions.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// The order here is the order in the list of conditions.
constexpr FilterOperator operators[] = {FilterOperator::Equals,     FilterOperator::Contains,
                                        FilterOperator::StartsWith, FilterOperator::Range,
                                        FilterOperator::IsNull,     FilterOperator::IsNotNull};

QString hintFor(const Field& field) {
    if (isMomentType(field.sqlType))
        return u"例如 2024-05-01 或 2024-05-01 09:30（写到哪一位就比较到哪一位）"_s;
    if (field.holdsNumbers())
        return u"数值，例如 42 或 3.5"_s;
    return {};
}

} // namespace

FilterDialog::FilterDialog(TDataSet& dataSet, int column, QWidget* parent)
    : QDialog(parent), dataSet_(&dataSet), epoch_(dataSet.epoch()), column_(column),
      operator_(new QComboBox(this)), valueLabel_(new QLabel(u"值："_s, this)),
      value_(new QLineEdit(this)), upToLabel_(new QLabel(u"到："_s, this)),
      upTo_(new QLineEdit(this)), remove_(new QPushButton(u"取消此列筛选"_s, this)) {
    const Field& field = dataSet.field(column);
    setWindowTitle(u"筛选 - %1"_s.arg(field.name));
    operator_->setObjectName(u"FilterOperator"_s);
    value_->setObjectName(u"FilterValue"_s);
    upTo_->setObjectName(u"FilterUpTo"_s);
    remove_->setObjectName(u"FilterRemove"_s);
    for (const FilterOperator op : operators) {
        // Conditions that do not suit the column are left out, so an entry's position says nothing
        // about its operator. The operator travels as the item's data instead.
        if (filterApplies(op, field))
            operator_->addItem(operatorText(op), static_cast<int>(op));
    }
    value_->setPlaceholderText(hintFor(field));
    upTo_->setPlaceholderText(u"留空表示不限"_s);

    // A reference into the data set, and `current` points into it; both are used only while the
    // dialog is being built.
    const std::vector<ColumnFilter>& filters = dataSet.RequestedFilters();
    const auto current =
        std::find_if(filters.begin(), filters.end(),
                     [column](const ColumnFilter& f) { return f.column == column; });
    if (current != filters.end()) {
        // findData() answers -1 for an operator that is not offered; the first entry is then
        // chosen.
        operator_->setCurrentIndex(std::max(0, operator_->findData(static_cast<int>(current->op))));
        value_->setText(current->value);
        upTo_->setText(current->upTo);
    }

    auto* form = new QFormLayout;
    form->addRow(u"字段："_s, new QLabel(field.name, this));
    form->addRow(u"条件："_s, operator_);
    form->addRow(valueLabel_, value_);
    form->addRow(upToLabel_, upTo_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(u"确定"_s, QDialogButtonBox::AcceptRole)->setObjectName(u"FilterOk"_s);
    buttons->addButton(u"取消"_s, QDialogButtonBox::RejectRole);
    buttons->addButton(remove_, QDialogButtonBox::ResetRole);
    // Only a column that has a filter has one to drop.
    remove_->setVisible(current != filters.end());
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FilterDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FilterDialog::reject);
    connect(remove_, &QPushButton::clicked, this, &FilterDialog::removeFilter);
    connect(operator_, &QComboBox::currentIndexChanged, this, &FilterDialog::followOperator);
    // The entry was chosen before the signal was connected, so the fields are adjusted once by
    // hand.
    followOperator();
}

FilterDialog* FilterDialog::open(TDataSet& dataSet, int column, QWidget* parent) {
    if (!dataSet.Active() || column < 0 || column >= dataSet.FieldCount())
        return nullptr;
    auto* dialog = new FilterDialog(dataSet, column, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qualified because the static open() of this class hides the one of QDialog, which shows the
    // dialog and returns at once.
    dialog->QDialog::open();
    return dialog;
}

ColumnFilter FilterDialog::filter() const {
    ColumnFilter f;
    f.column = column_;
    f.op = static_cast<FilterOperator>(operator_->currentData().toInt());
    // Text typed before the user switched to a condition without a value stays in the disabled
    // field and must not reach the filter. The same goes for the upper bound, which is taken for a
    // range only.
    if (f.op != FilterOperator::IsNull && f.op != FilterOperator::IsNotNull)
        f.value = value_->text();
    if (f.op == FilterOperator::Range)
        f.upTo = upTo_->text();
    return f;
}

// A range turns the value field into its lower bound and brings up the second field; the two NULL
// conditions grey the value out but keep its text.
void FilterDialog::followOperator() {
    const auto op = static_cast<FilterOperator>(operator_->currentData().toInt());
    const bool range = op == FilterOperator::Range;
    const bool valued = op != FilterOperator::IsNull && op != FilterOperator::IsNotNull;
    valueLabel_->setText(range ? u"从："_s : u"值："_s);
    valueLabel_->setEnabled(valued);
    value_->setEnabled(valued);
    upToLabel_->setVisible(range);
    upTo_->setVisible(range);
}

// The order matters: first the rows are checked to be the same, then the value is checked while
// the dialog can still stay open, and only then does it close and the filter run.
void FilterDialog::accept() {
    // Rows read anew meanwhile may have other columns.
    if (!dataSet_ || !dataSet_->Active() || dataSet_->epoch() != epoch_) {
        reject();
        return;
    }
    const ColumnFilter f = filter();
    try {
        // Throws with a text for the user when the filter does not fit the field; nothing has been
        // changed by then.
        checkFilter(f, dataSet_->field(column_));
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QApplication::applicationName(), QString::fromUtf8(e.what()));
        return;
    }
    // Taken before closing, so that the step run afterwards needs nothing of the dialog and any
    // message belongs to the window below it.
    QWidget* shownIn = parentWidget();
    TDataSet* ds = dataSet_;
    QDialog::accept();
    RecordActions::run(shownIn, [ds, f] { ds->FilterColumn(f); });
}

// Closes through reject() because the entered values do not matter here. All that is needed later
// is copied first, as the dialog deletes itself once closed.
void FilterDialog::removeFilter() {
    QWidget* shownIn = parentWidget();
    const QPointer<TDataSet> ds = dataSet_;
    const int column = column_;
    const std::uint64_t epoch = epoch_;
    reject();
    // The pointer is null if the data set went away meanwhile; a different epoch means the column
    // number may no longer fit.
    if (ds && ds->epoch() == epoch)
        RecordActions::run(shownIn, [ds, column] { ds->RemoveColumnFilter(column); });
}
