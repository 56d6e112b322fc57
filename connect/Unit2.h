#pragma once

#include "connect/ServerDialog.h"

// The Microsoft SQL Server connection dialog.
class TForm2 : public ServerDialog {
    Q_OBJECT
public:
    TForm2(ConnectingWindow& window, PasswordKeyring& keyring, QWidget* parent = nullptr);
};
