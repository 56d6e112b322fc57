#pragma once

#include "connect/ServerDialog.h"

// The MySQL or MariaDB server connection dialog.
class TForm3 : public ServerDialog {
    Q_OBJECT
public:
    TForm3(ConnectingWindow& window, PasswordKeyring& keyring, QWidget* parent = nullptr);
};
