#include "app/TStatusBar.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace {

QLabel* panel(QWidget* parent, const QString& name, const QString& text) {
    auto* label = new QLabel(text, parent);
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

void TStatusBar::setPanelWidth(int index, int width) {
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
    const int lastLeft = widths_[0] + gap + widths_[1] + gap;
    panels_[2]->setGeometry(lastLeft, top, std::max(width() - gripWidth - lastLeft, 0), h);
}
