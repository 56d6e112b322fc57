#pragma once

#include "connect/ConnectSequence.h"
#include "connect/ConnectionKind.h"
#include "widgets/FixedDialog.h"

#include <QRect>

class KeyEdit;
class PasswordEdit;
class PasswordKeyring;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What tells the MS SQL dialog from the MySQL dialog.
struct ServerDialogDesign {
    QString caption;
    QSize clientSize;
    ServerParameters defaults;
    QString picture;
    QRect picturePlace;
    // Out of the way of the designed members: where the picture leaves room.
    QRect rememberPlace;
    bool cancelBeforeOkInTabOrder = false;
    ConnectionKind (*connection)(const ServerParameters&) = nullptr;
};

// The dialog that gathers a database server's host, port, database, user and password and
// connects the main window to it.
class ServerDialog : public FixedDialog {
    Q_OBJECT
public:
    QLabel* const Label1;
    QLineEdit* const Edit1;
    QLabel* const Label2;
    QLineEdit* const Edit4;
    QLabel* const Label3;
    QLineEdit* const Edit2;
    QLabel* const Label4;
    QLineEdit* const Edit3;
    QLabel* const Label5;
    PasswordEdit* const Edit5;
    QLabel* const Image1;
    QPushButton* const Button1;
    QPushButton* const Button2;
    // 记住密码: the password goes into the desktop keyring once the connection succeeds.
    QCheckBox* const CheckBox1;

    // Host, port, database, user and password, read in that order.
    ServerParameters parameters() const;
    // This dialog's kind of connection with `server`.
    ConnectionKind connectionWith(const ServerParameters& server) const;
    // Shows `connection`'s fields with an empty password, for the user to type it.
    void fillFrom(const RecentConnection& connection);

public slots:
    void Button1Click();
    void Button2Click();
    void Edit5KeyPress(int key);

protected:
    ServerDialog(const ServerDialogDesign& design, ConnectingWindow& window,
                 PasswordKeyring& keyring, QWidget* parent);

private:
    void showKeyringState();
    void forgetPassword();

    ConnectingWindow& window_;
    PasswordKeyring& keyring_;
    ConnectionKind (*connection_)(const ServerParameters&);
};
