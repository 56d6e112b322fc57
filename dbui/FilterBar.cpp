/*
 * Shows the active filters as one line of text and lets the user clear them. Each change of data
 * set reported by the source runs follow(), which rebuilds the text and shows or hides the bar.
 * Whoever lays out the grid answers shownChanged() by calling shareWith() again, as the bar does
 * not move the grid by itself.
 */
#include "dbui/FilterBar.h"

#include "db/TDataSet.h"
#include "dbui/RecordActions.h"
#include "dbui/TDataSource.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

FilterBar::FilterBar(QWidget* parent)
    : QFrame(parent), text_(new QLabel(this)), clear_(new QPushButton(u"清除"_s, this)) {
    setObjectName(u"FilterBar"_s);
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    setAutoFillBackground(true);
    QPalette tint = palette();
    tint.setColor(QPalette::Window, QColor(255, 248, 214));
    setPalette(tint);
    text_->setTextFormat(Qt::PlainText);
    clear_->setObjectName(u"FilterClear"_s);
    clear_->setToolTip(u"清除所有筛选，显示全部记录"_s);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 2, 1);
    layout->addWidget(text_, 1);
    layout->addWidget(clear_);
    // Fixed here so that shareWith() can rely on height().
    setFixedHeight(sizeHint().height());
    connect(clear_, &QPushButton::clicked, this, &FilterBar::clearFilters);
    hide();
}

void FilterBar::setDataSource(TDataSource* source) {
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_)
        connect(source_, &TDataSource::dataSetChanged, this, &FilterBar::follow);
    follow();
}

QString FilterBar::text() const {
    return text_->text();
}

void FilterBar::follow() {
    const TDataSet* ds = source_ ? source_->DataSet() : nullptr;
    const bool on = ds && ds->Active() && ds->Filtered();
    if (on) {
        QStringList parts;
        for (const ColumnFilter& f : ds->Filters())
            parts << filterText(f, ds->field(f.column));
        const QString shown = u"筛选：%1"_s.arg(parts.join(u"；"_s));
        text_->setText(shown);
        text_->setToolTip(shown);
    }
    // The text above is renewed even while the bar stays, but the signal is sent only when it
    // comes or goes.
    if (on == isVisible())
        return;
    setVisible(on);
    emit shownChanged();
}

void FilterBar::clearFilters() {
    TDataSet* ds = source_ ? source_->DataSet() : nullptr;
    // A refused cell value leaves the filters on.
    if (!ds || !source_->commitEditors())
        return;
    RecordActions::run(window(), [ds] { ds->ClearFilters(); });
}

void FilterBar::shareWith(QWidget& grid, const QRect& area) {
    // isHidden() tells the bar's own state, even while the window around it is not shown yet.
    if (isHidden()) {
        grid.setGeometry(area);
        return;
    }
    setGeometry(area.x(), area.y(), area.width(), height());
    // Only the top edge moves: in an area 300 high, a bar of 28 leaves the grid 272.
    grid.setGeometry(area.adjusted(0, height(), 0, 0));
    raise();
}
