#pragma once

#include <functional>

struct ConnectionKind;
class MainWindowStates;
class PasswordKeyring;
class QComboBox;
class QLabel;
class QListWidget;
class QWidget;
class RecentConnections;
class TADOConnection;

// The members of the main window that connecting resets, replaces or reports to.
struct ConnectTarget {
    QListWidget& ListBox1;
    QComboBox& ComboBox1;
    MainWindowStates& States; // the SQL and refresh entries follow the connect
    TADOConnection& ADOConnection1;
    QLabel& Panel0;
    QLabel& Panel1;
    QLabel& Panel2;
    RecentConnections& Recent; // a connection that succeeds becomes the newest
    PasswordKeyring& Keyring;
};

// Replaces the connection by `kind`'s and lists its tables. Throws DbError when the connection
// cannot be opened or listed; everything after that step is then left undone, so the menu
// entries stay disabled, the panels keep their texts and `dialog` stays open. A pending edit is
// posted first; when that fails and the user keeps the edit, nothing is done at all. Once it
// succeeded, the connection is remembered and `connected` runs.
void runConnectSequence(const ConnectTarget& target, const ConnectionKind& kind,
                        QWidget* dialog = nullptr, const std::function<void()>& connected = {});
