/*
 * Builds the form that a design describes and turns its fields into a connection attempt. Button1,
 * or Enter in the password field, takes the field texts, maps them through the design's function
 * to a ConnectionKind and hands that to the connect sequence, along with a step that stores or
 * removes the password. The identity made from the fields is the keyring key, so which password is
 * meant depends on what the fields hold at that moment. The check box follows the keyring's state,
 * and unticking it removes the password at once.
 */
#include "connect/ServerDialog.h"

#include "connect/PasswordKeyring.h"
#include "widgets/DefaultErrorHandler.h"
#include "widgets/KeyEdit.h"

#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

using namespace Qt::StringLiterals;

// The widgets are children of the dialog, which deletes them. The window and the keyring are held
// by reference and must outlive it.
ServerDialog::ServerDialog(const ServerDialogDesign& design, ConnectingWindow& window,
                           PasswordKeyring& keyring, QWidget* parent)
    : FixedDialog(design.caption, design.clientSize, parent),
      Label1(placed(new QLabel(u"主     机："_s, this), u"Label1"_s, {8, 16, 51, 13})),
      Edit1(placed(new QLineEdit(design.defaults.host, this), u"Edit1"_s, {64, 16, 121, 21})),
      Label2(placed(new QLabel(u"端口："_s, this), u"Label2"_s, {200, 16, 36, 13})),
      Edit4(placed(new QLineEdit(design.defaults.port, this), u"Edit4"_s, {240, 13, 85, 21})),
      Label3(placed(new QLabel(u"数据库："_s, this), u"Label3"_s, {8, 48, 48, 13})),
      Edit2(placed(new QLineEdit(design.defaults.database, this), u"Edit2"_s, {65, 45, 121, 21})),
      Label4(placed(new QLabel(u"用户名："_s, this), u"Label4"_s, {8, 76, 48, 13})),
      Edit3(placed(new QLineEdit(design.defaults.user, this), u"Edit3"_s, {64, 73, 121, 21})),
      Label5(placed(new QLabel(u"密    码："_s, this), u"Label5"_s, {9, 104, 48, 13})),
      Edit5(placed(new PasswordEdit(this), u"Edit5"_s, {64, 101, 121, 21})),
      Image1(placed(new QLabel(QString(), this), u"Image1"_s, design.picturePlace)),
      Button1(dialogButton(this, u"Button1"_s, u"确定(&O)"_s, {269, 96, 60, 25})),
      Button2(dialogButton(this, u"Button2"_s, u"取消(&C)"_s, {202, 96, 60, 25})),
      CheckBox1(placed(new QCheckBox(u"记住密码"_s, this), u"CheckBox1"_s, design.rememberPlace)),
      window_(window), keyring_(keyring), connection_(design.connection) {
    Image1->setPixmap(QPixmap(design.picture));
    // The signal reports later changes alone, so the state at construction has to be shown by
    // hand.
    showKeyringState();
    connect(&keyring_, &PasswordKeyring::stateChanged, this, &ServerDialog::showKeyringState);
    // toggled also fires when code changes the box, as fillFrom() can, and not just on a user's
    // click.
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool checked) {
        if (!checked)
            forgetPassword();
    });

    // Each call puts the second widget right after the first, so the calls have to run in chain
    // order.
    setTabOrder(Edit1, Edit4);
    setTabOrder(Edit4, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit5);
    // The check box comes after the designed members, so that their order stays as it was.
    if (design.cancelBeforeOkInTabOrder) {
        setTabOrder(Edit5, Button2);
        setTabOrder(Button2, Button1);
        setTabOrder(Button1, CheckBox1);
    } else {
        setTabOrder(Edit5, Button1);
        setTabOrder(Button1, Button2);
        setTabOrder(Button2, CheckBox1);
    }

    connect(Button1, &QPushButton::clicked, this, &ServerDialog::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &ServerDialog::Button2Click);
    connect(Edit5, &KeyEdit::keyPressed, this, &ServerDialog::Edit5KeyPress);
}

ServerParameters ServerDialog::parameters() const {
    return {Edit1->text(), Edit4->text(), Edit2->text(), Edit3->text(), Edit5->text()};
}

ConnectionKind ServerDialog::connectionWith(const ServerParameters& server) const {
    return connection_(server);
}

void ServerDialog::fillFrom(const RecentConnection& connection) {
    Edit1->setText(connection.host);
    Edit4->setText(connection.port);
    Edit2->setText(connection.database);
    Edit3->setText(connection.user);
    Edit5->clear();
    // The box is set after the fields on purpose. If this unticks it, forgetPassword() runs with
    // the fields as they are now, the connection being filled in; set earlier, it would delete the
    // password of the connection shown before.
    CheckBox1->setChecked(connection.password == PasswordUse::Kept);
}

// Disabling the box leaves its tick in place, so a tick alone does not mean that a password can be
// kept.
void ServerDialog::showKeyringState() {
    switch (keyring_.state()) {
    case PasswordKeyring::State::Checking:
        CheckBox1->setEnabled(false);
        CheckBox1->setToolTip(u"正在查找桌面密钥环……"_s);
        break;
    case PasswordKeyring::State::Available:
        CheckBox1->setEnabled(true);
        CheckBox1->setToolTip(u"密码只保存在桌面密钥环中，取消勾选即删除"_s);
        break;
    case PasswordKeyring::State::Unavailable:
        CheckBox1->setEnabled(false);
        CheckBox1->setToolTip(keyring_.unavailableReason());
        break;
    }
}

namespace {

// Does nothing unless the keyring is available, so callers need not check. It takes the keyring
// itself so that the step run after connecting can use it without the dialog.
void forget(PasswordKeyring& keyring, const QString& key) {
    if (keyring.state() == PasswordKeyring::State::Available)
        keyring.remove(key);
}

} // namespace

void ServerDialog::forgetPassword() {
    forget(keyring_, connection_(parameters()).recent.identity());
}

void ServerDialog::Button1Click() {
    runGuarded(this, [this] {
        const ServerParameters server = parameters();
        ConnectionKind kind = connection_(server);
        // An empty password is not stored, even with the box ticked; the step below then removes
        // any older one under the same key.
        const bool keep =
            CheckBox1->isEnabled() && CheckBox1->isChecked() && !server.password.isEmpty();
        if (keep)
            kind.recent.password = PasswordUse::Kept;
        // The key and the password are copied into the step, so editing the fields while the
        // connection is being made cannot change what is stored or where.
        const QString key = kind.recent.identity();
        PasswordKeyring& keyring = keyring_;
        runConnectSequence(window_, kind, this, [&keyring, keep, key, password = server.password] {
            if (keep)
                keyring.store(key, password);
            else
                forget(keyring, key);
        });
    });
}

void ServerDialog::Button2Click() {
    hide();
}

void ServerDialog::Edit5KeyPress(int key) {
    // Going through click() gives Enter the same path as the button, including doing nothing while
    // the button is disabled.
    if (isEnterKey(key))
        Button1->click();
}
