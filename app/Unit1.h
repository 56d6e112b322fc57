#pragma once

#include "browse/Unit6.h"
#include "connect/ConnectSequence.h"
#include "connect/PasswordKeyring.h"
#include "connect/RecentConnections.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "dbui/CommandPath.h"
#include "dbui/TDataSource.h"
#include "widgets/MainWindowStates.h"

#include <QMainWindow>
#include <memory>

class ColumnLayoutKeeper;
class ColumnLayoutStore;
class KeyEdit;
class QComboBox;
class QFileDialog;
class QFrame;
class QListWidget;
class QMenu;
class QPushButton;
class FilterBar;
class RecentMenu;
class SettingsWriter;
class TDBGrid;
class TDBNavigator;
class TStatusBar;
class TableStructureWindow;

// The main window: the table list, the grid and its navigator, the search controls, the menu,
// the status bar, and the only data-access objects of the program. Its commands run on one
// path; what their ends change in the window is decided here.
class TForm1 : public QMainWindow, public ConnectingWindow, public StatementResultsWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Before the connection: what a connection's end may still write to.
    PasswordKeyring Keyring;
    RecentConnections Recent;
    // Declared first, destroyed last: the data sets need the connection, the data source the
    // data sets.
    TADOConnection ADOConnection1;
    TADOTable ADOTable1;
    TADOQuery ADOQuery1;
    TDataSource DataSource1;
    CommandPath Commands;

private:
    // The area between the menu and the status bar, on which the members below are placed.
    QWidget* const client_;

public:
    QListWidget* const ListBox1;
    TDBGrid* const DBGrid1;
    TDBNavigator* const DBNavigator1;
    TStatusBar* const StatusBar1;
    KeyEdit* const Edit1;
    QComboBox* const ComboBox1;
    QPushButton* const Button1;
    QFrame* const Panel1;
    QFileDialog* const OpenDialog1;
    // Above the grid while the rows shown are filtered.
    FilterBar* const FilterBar1;

    QMenu* const D1;
    QAction* const MSSQL1;
    QAction* const MYSQL1;
    QAction* const ACCESS1;
    QAction* const ODBC1;
    RecentMenu* const RecentMenu1;
    QMenu* const T1;
    QAction* const SQLS1;
    QAction* const R1;
    QMenu* const H1;
    QAction* const A1;
    // The table list's context menu.
    QMenu* const PopupMenu1;
    QAction* const Structure1;

    CommandPath& commandPath() override { return Commands; }
    void connectionClosing() override;
    void connectionOpened(const ConnectionKind& kind, const QStringList& tables) override;
    void statementRowsShown(int rows) override;
    void statementChangeConfirmed() override;
    std::optional<CommandPath::Command> tableListRefresh() override;
    // The command text of the table opened last.
    const QString& currentTable() const { return CurrentTable; }

public slots:
    void MSSQL1Click();
    void MYSQL1Click();
    void ACCESS1Click();
    void ODBC1Click();
    // Connects as the entry's dialog would; where a password is needed and none is kept, the
    // dialog opens with the entry's fields for the user to type it.
    void RecentMenu1Choose(const RecentConnection& connection);
    void SQLS1Click();
    void R1Click();
    void A1Click();
    void ListBox1DblClick();
    void ListBox1ContextPopup(const QPoint& pos);
    void Structure1Click();
    void Edit1Click();
    void Edit1KeyPress(int key);
    void Button1Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormResize();
    void tableShown(const QString& commandText);
    // A statement's result or a change replaced what the search found.
    void searchGone();

    QString CurrentTable;
    MainWindowStates States;
    // Made when it is first asked for.
    TableStructureWindow* StructureWindow = nullptr;
    // What the window and its grid remember from one run to the next; the writer goes last.
    std::unique_ptr<SettingsWriter> settingsWriter_;
    std::unique_ptr<ColumnLayoutStore> columnLayouts_;
    ColumnLayoutKeeper* layoutKeeper_ = nullptr;
};
