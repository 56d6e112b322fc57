/*
 * Supplies the MySQL texts, defaults and layout to ServerDialog, with Button2 before Button1 in
 * the tab order.
 */
#include "connect/Unit3.h"

using namespace Qt::StringLiterals;

// The check box sits below the buttons, which end at 96 + 25 = 121; it fills 122 to 137, the
// form's full height.
TForm3::TForm3(ConnectingWindow& window, PasswordKeyring& keyring, QWidget* parent)
    : ServerDialog({.caption = u"MY SQL 连接参数"_s,
                    .clientSize = {332, 137},
                    .defaults = {u"localhost"_s, u"3306"_s, u"test"_s, u"test"_s, QString()},
                    .picture = u":/mysql.jpg"_s,
                    .picturePlace = {243, 43, 81, 43},
                    .rememberPlace = {202, 122, 127, 15},
                    .cancelBeforeOkInTabOrder = true,
                    .connection = mySqlConnection},
                   window, keyring, parent) {
    setObjectName(u"Form3"_s);
}
