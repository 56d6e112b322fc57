/*
 * A row of tool buttons that moves through, edits and refreshes the data set of a data source.
 * Signals from the source lead to updateButtons(), which works out afresh from the data set's
 * state which buttons are enabled and what their tooltips say. Clicks go the other way, through
 * act(), which first settles any open cell editor, by committing or discarding it, and then runs
 * the matching data set call.
 */
#include "dbui/TDBNavigator.h"

#include "db/TDataSet.h"
#include "dbui/NavigatorGlyphs.h"
#include "dbui/RecordActions.h"
#include "dbui/TDataSource.h"

#include <QHBoxLayout>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

struct ButtonLook {
    const char16_t* objectName;
    const char16_t* tip;
    NavigatorGlyphs::Glyph glyph;
};

using Glyph = NavigatorGlyphs::Glyph;
// Indexed by the numeric value of Button: the constructor casts the position in this table back to
// a Button, so the entries must stay in the order of that enum.
const std::array<ButtonLook, TDBNavigator::buttonCount> looks{{
    {u"nbFirst", u"第一条", Glyph::First},
    {u"nbPrior", u"上一条", Glyph::Prior},
    {u"nbNext", u"下一条", Glyph::Next},
    {u"nbLast", u"最后一条", Glyph::Last},
    {u"nbInsert", u"插入", Glyph::Insert},
    {u"nbDelete", u"删除", Glyph::Delete},
    {u"nbEdit", u"编辑", Glyph::Edit},
    {u"nbPost", u"保存", Glyph::Post},
    {u"nbCancel", u"取消", Glyph::Cancel},
    {u"nbRefresh", u"刷新", Glyph::Refresh},
}};

std::size_t slot(TDBNavigator::Button which) {
    return static_cast<std::size_t>(which);
}

// Picks the buttons whose tooltip may give a reason for being disabled. Post and Cancel are left
// out, as they depend on a pending edit and not on what the data set permits.
bool changesData(TDBNavigator::Button which) {
    using B = TDBNavigator::Button;
    return which == B::Insert || which == B::Delete || which == B::Edit;
}

} // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromUtf16(looks[i].objectName));
        b->setToolTip(QString::fromUtf16(looks[i].tip));
        b->setAccessibleName(b->toolTip());
        b->setIcon(NavigatorGlyphs::icon(looks[i].glyph));
        b->setIconSize(QSize(14, 14));
        b->setMinimumSize(12, 12);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // A click leaves the keyboard focus where it was, so an open cell editor doesn't lose it
        // before act() decides whether to commit or discard.
        b->setFocusPolicy(Qt::NoFocus);
        const auto which = static_cast<Button>(i);
        connect(b, &QToolButton::clicked, this, [this, which] { act(which); });
        layout->addWidget(b);
        buttons_[i] = b;
    }
    // With no source yet, this disables every button.
    updateButtons();
}

QSize TDBNavigator::sizeHint() const {
    return {260, 22};
}

QToolButton* TDBNavigator::button(Button which) const {
    return buttons_.at(slot(which));
}

void TDBNavigator::setDataSource(TDataSource* source) {
    if (source == dataSource_)
        return;
    // Drops only the connections from the old source to this navigator; the buttons' own clicked
    // connections have other senders and stay.
    if (dataSource_)
        disconnect(dataSource_, nullptr, this, nullptr);
    dataSource_ = source;
    if (source) {
        connect(source, &TDataSource::dataSetChanged, this, &TDBNavigator::updateButtons);
        connect(source, &TDataSource::currentRowChanged, this, &TDBNavigator::updateButtons);
        connect(source, &QAbstractItemModel::rowsInserted, this, &TDBNavigator::updateButtons);
        connect(source, &QAbstractItemModel::rowsRemoved, this, &TDBNavigator::updateButtons);
        connect(source, &QAbstractItemModel::modelReset, this, &TDBNavigator::updateButtons);
        connect(source, &QObject::destroyed, this, &TDBNavigator::updateButtons);
    }
    updateButtons();
}

// An inactive data set counts as none, so callers need just the one null check.
TDataSet* TDBNavigator::dataSet() const {
    TDataSet* ds = dataSource_ ? dataSource_->DataSet() : nullptr;
    return ds && ds->Active() ? ds : nullptr;
}

void TDBNavigator::updateButtons() {
    const TDataSet* ds = dataSet();
    const bool active = ds != nullptr;
    // Row -1 and count 0 stand for having no data set.
    const int row = active ? ds->RecNo() : -1;
    const int count = active ? ds->RecordCount() : 0;
    const bool editing =
        active && (ds->State() == DataSetState::Edit || ds->State() == DataSetState::Insert);
    const QString whyReadOnly = active ? ds->readOnlyReason() : QString();
    const bool canModify = active && whyReadOnly.isEmpty();
    const QString whyRowsFixed = active ? ds->rowChangeReason() : QString();
    const bool canChangeRows = active && whyRowsFixed.isEmpty();

    const auto enable = [this](Button which, bool on) { button(which)->setEnabled(on); };
    enable(Button::First, active && row > 0);
    enable(Button::Prior, active && row > 0);
    // In a set of 5 rows, row 4 turns Next and Last off and leaves First and Prior on; row -1
    // turns all four off.
    enable(Button::Next, active && row >= 0 && row < count - 1);
    enable(Button::Last, active && row >= 0 && row < count - 1);
    enable(Button::Insert, canChangeRows);
    enable(Button::Delete, canChangeRows && row >= 0 && count > 0);
    enable(Button::Edit, canModify && !editing && row >= 0);
    enable(Button::Post, editing);
    enable(Button::Cancel, editing);
    enable(Button::Refresh, active && ds->CanRefresh());

    // A disabled button still shows its tooltip: on a read-only source it says why.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const QString tip = QString::fromUtf16(looks[i].tip);
        const auto which = static_cast<Button>(i);
        // Edit depends on whether values can change, Insert and Delete on whether rows can, so
        // each shows the reason that governs it.
        const QString& why = which == Button::Edit ? whyReadOnly : whyRowsFixed;
        const bool explain = active && !why.isEmpty() && changesData(which);
        buttons_[i]->setToolTip(explain ? u"%1（%2）"_s.arg(tip, why) : tip);
    }
}

// Checks the enabled state itself, since a call from code doesn't pass through the button, which
// emits no click while disabled.
void TDBNavigator::BtnClick(Button which) {
    if (button(which)->isEnabled())
        act(which);
}

void TDBNavigator::act(Button which) {
    TDataSet* ds = dataSet();
    if (!ds)
        return;
    // What was typed is dropped, not committed: a refused value would otherwise keep the record
    // from being deleted. Cancel discards for the same reason.
    if (which == Button::Delete) {
        dataSource_->discardEditors();
        RecordActions::deleteCurrent(this, *ds);
        return;
    }
    if (which == Button::Cancel) {
        dataSource_->discardEditors();
        RecordActions::run(this, [ds] { ds->Cancel(); });
        return;
    }
    // The typed value must reach the data set before it posts or moves to another record. If the
    // commit fails, the action is given up and the data set stays where it is.
    if (!dataSource_->commitEditors())
        return;
    RecordActions::run(this, [ds, which] {
        switch (which) {
        case Button::First:
            ds->First();
            break;
        case Button::Prior:
            ds->Prior();
            break;
        case Button::Next:
            ds->Next();
            break;
        case Button::Last:
            ds->Last();
            break;
        case Button::Insert:
            ds->Insert();
            break;
        case Button::Edit:
            ds->Edit();
            break;
        case Button::Post:
            ds->Post();
            break;
        case Button::Refresh:
            ds->Refresh();
            break;
        // Both have returned above; they are listed so that the switch names every button.
        case Button::Delete:
        case Button::Cancel:
            break;
        }
    });
}
