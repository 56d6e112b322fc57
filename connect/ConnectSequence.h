#pragma once

struct ConnectionKind;
class MainWindowStates;
class QComboBox;
class QLabel;
class QListWidget;
class QWidget;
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
};

// Replaces the connection by `kind`'s and lists its tables. Throws DbError when the connection
// cannot be opened or listed; everything after that step is then left undone, so the menu
// entries stay disabled, the panels keep their texts and `dialog` stays open. A pending edit is
// posted first; when that fails and the user keeps the edit, nothing is done at all.
void runConnectSequence(const ConnectTarget& target, const ConnectionKind& kind,
                        QWidget* dialog = nullptr);
