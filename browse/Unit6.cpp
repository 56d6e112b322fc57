#include "browse/Unit6.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

template <typename W> W* placed(W* widget, const QString& name, QRect place) {
    widget->setObjectName(name);
    widget->setGeometry(place);
    return widget;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& text, QRect place) {
    auto* b = placed(new QPushButton(text, parent), name, place);
    // Enter belongs to the statement box.
    b->setAutoDefault(false);
    return b;
}

QPlainTextEdit* newStatementBox(QWidget* parent) {
    auto* memo = placed(new QPlainTextEdit(parent), u"Memo1"_s, {0, 0, 385, 73});
    memo->setTabChangesFocus(true);
    return memo;
}

} // namespace

TForm6::TForm6(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      Memo1(newStatementBox(this)),
      Button1(button(this, u"Button1"_s, u"执行(&O)"_s, {310, 75, 75, 25})),
      Button2(button(this, u"Button2"_s, u"清空(&L)"_s, {232, 75, 75, 25})),
      Button3(button(this, u"Button3"_s, u"取消(&C)"_s, {155, 75, 75, 25})) {
    setObjectName(u"Form6"_s);
    setWindowTitle(u"执行SQL语句"_s);
    setFixedSize(385, 102);
    QFont font(u"MS Sans Serif"_s);
    font.setPixelSize(11);
    setFont(font);
    setTabOrder(Memo1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
}
