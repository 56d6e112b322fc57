/*
 * Supplies the SQL Server texts, defaults and layout to ServerDialog, which does all the work.
 */
#include "connect/Unit2.h"

using namespace Qt::StringLiterals;

// The check box fits between picture and buttons: the picture ends at 44 + 34 = 78, the buttons
// start at 96.
TForm2::TForm2(ConnectingWindow& window, PasswordKeyring& keyring, QWidget* parent)
    : ServerDialog({.caption = u"MS SQL 连接参数"_s,
                    .clientSize = {333, 135},
                    .defaults = {u"localhost"_s, u"1433"_s, u"msdb"_s, u"sa"_s, QString()},
                    .picture = u":/mssql.jpg"_s,
                    .picturePlace = {225, 44, 101, 34},
                    .rememberPlace = {202, 78, 127, 17},
                    .cancelBeforeOkInTabOrder = false,
                    .connection = msSqlConnection},
                   window, keyring, parent) {
    setObjectName(u"Form2"_s);
}
