/*
 * Draws three text panels in a status bar and sets their geometry by hand instead of through the
 * bar's own layout. placePanels() computes all three from widths_ and the current size, so it runs
 * again when either changes. The labels hold the full texts, and shortening happens only while
 * painting, through elidedKeepingCount().
 */
#include "app/TStatusBar.h"

#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// A panel whose text, when too wide, loses characters from its name rather than from a count
// in brackets at its end, as in "[Orders] (830)"; the whole text is then its tooltip. text()
// stays the whole text.
class PanelLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        const QString whole = text();
        const QRect room = contentsRect();
        const QFontMetrics metrics = fontMetrics();
        if (metrics.horizontalAdvance(whole) <= room.width()) {
            setToolTip(QString());
            QLabel::paintEvent(event);
            return;
        }
        setToolTip(whole);
        const QString shortened = TStatusBar::elidedKeepingCount(whole, metrics, room.width());
        // Only the frame is drawn by the base class here; QLabel's own painting would put the
        // whole text under the shortened one.
        QFrame::paintEvent(event);
        QPainter painter(this);
        painter.drawText(room, static_cast<int>(alignment()), shortened);
    }
};

QLabel* panel(QWidget* parent, const QString& name, const QString& text) {
    auto* label = new PanelLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

// Room kept free at the right end for the size grip.
constexpr int gripWidth = 16;
constexpr int gap = 2;

} // namespace

TStatusBar::TStatusBar(QWidget* parent)
    : QStatusBar(parent), panels_{panel(this, u"Panel0"_s, u"当前没有连接"_s),
                                  panel(this, u"Panel1"_s,
                                        u"支持类型：MYSQL，MSSQL，ACCESS及ODBC数据源"_s),
                                  panel(this, u"Panel2"_s, QString())} {
    setObjectName(u"StatusBar1"_s);
    setFixedHeight(24);
    placePanels();
}

QString TStatusBar::elidedKeepingCount(const QString& text, const QFontMetrics& metrics,
                                       int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // For "[Orders] (830)" the bracket opens at 9 and the space before it moves split to 8, so "
    // (830)" is kept and "[Orders]" is shortened. Without a closing bracket at the end nothing is
    // kept, and the whole text is elided on the right.
    qsizetype split = text.size();
    if (text.endsWith(u')')) {
        const qsizetype open = text.lastIndexOf(u'(');
        if (open >= 0)
            split = open > 0 && text.at(open - 1) == u' ' ? open - 1 : open;
    }
    const QString kept = text.mid(split);
    // When the count alone is wider than the panel, the name gets width 0 rather than a negative
    // one.
    return metrics.elidedText(text.left(split), Qt::ElideRight,
                              std::max(width - metrics.horizontalAdvance(kept), 0)) +
           kept;
}

void TStatusBar::setPanelWidth(int index, int width) {
    // at() throws for an index other than 0 or 1.
    widths_.at(static_cast<std::size_t>(index)) = width;
    placePanels();
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    placePanels();
}

void TStatusBar::placePanels() {
    const int top = gap;
    const int h = height() - gap;
    panels_[0]->setGeometry(0, top, widths_[0], h);
    panels_[1]->setGeometry(widths_[0] + gap, top, widths_[1], h);
    // With the default widths this is 117 + 2 + 320 + 2 = 441. A bar too narrow for that gives the
    // last panel width 0.
    const int lastLeft = widths_[0] + gap + widths_[1] + gap;
    panels_[2]->setGeometry(lastLeft, top, std::max(width() - gripWidth - lastLeft, 0), h);
}
