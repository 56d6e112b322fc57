/*
 * Asks for a data source name and connects the window to it. Button1, or Enter in Edit1, passes
 * the name through odbcConnection() to the connect sequence; Button2 just hides the dialog, so its
 * text is still there when it is shown again.
 */
#include "connect/Unit4.h"

#include "connect/ConnectionKind.h"
#include "widgets/DefaultErrorHandler.h"
#include "widgets/KeyEdit.h"

#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

TForm4::TForm4(ConnectingWindow& window, QWidget* parent)
    : FixedDialog(u"ODBC连接参数"_s, {350, 49}, parent),
      Label1(placed(new QLabel(u"DSN名称："_s, this), u"Label1"_s, {8, 16, 59, 13})),
      Edit1(placed(new KeyEdit(u"test"_s, this), u"Edit1"_s, {71, 14, 121, 21})),
      Button1(dialogButton(this, u"Button1"_s, u"确定(&O)"_s, {276, 13, 60, 21})),
      Button2(dialogButton(this, u"Button2"_s, u"取消(&C)"_s, {212, 13, 60, 21})), window_(window) {
    setObjectName(u"Form4"_s);
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, Button2);

    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
    connect(Edit1, &KeyEdit::keyPressed, this, &TForm4::Edit1KeyPress);
}

void TForm4::Button1Click() {
    // The name is read at the click and passed on as typed, even when empty. No step for after the
    // connection is given, since this form has no password to keep.
    runGuarded(this, [this] { runConnectSequence(window_, odbcConnection(Edit1->text()), this); });
}

void TForm4::Button2Click() {
    hide();
}

void TForm4::Edit1KeyPress(int key) {
    if (isEnterKey(key))
        Button1->click();
}
