#pragma once

class MainWindowStates;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QString;
class TADOConnection;
class TADOQuery;
class TADOTable;
class TDataSource;
class TDBGrid;

// The members of the main window that browsing reads and changes.
struct BrowseTarget {
    QListWidget& ListBox1;
    QComboBox& ComboBox1;
    QLineEdit& Edit1;
    QAction& R1;
    MainWindowStates& States; // the keyword box and the search button follow the table open
    TADOConnection& ADOConnection1;
    TADOTable& ADOTable1;
    TADOQuery& ADOQuery1;
    TDataSource& DataSource1;
    TDBGrid& DBGrid1;
    QLabel& Panel0; // the connection kind label decides how a table's command text reads
    QLabel& Panel2;
    QString& CurrentTable;
};
