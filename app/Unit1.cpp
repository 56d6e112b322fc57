/*
 * Ties the menus, table list, grid and search box of the main window to one database connection.
 * The handlers for opening a table, refreshing and searching build a command and hand it to
 * Commands, with callbacks that update the window once the answer is in. connectionClosing() and
 * connectionOpened() empty and fill the table list, while tableShown() and searchGone() turn
 * searching on and off. These methods report to States, which is given the controls that depend on
 * them. The grid, navigator, filter bar and record count all follow DataSource1 rather than a
 * particular data set.
 */
#include "app/Unit1.h"

#include "app/Forms.h"
#include "app/MainWindowFigures.h"
#include "app/TStatusBar.h"
#include "app/Unit5.h"
#include "browse/FilteredCount.h"
#include "browse/KeywordSearch.h"
#include "browse/TableStructureWindow.h"
#include "browse/TableView.h"
#include "browse/Unit6.h"
#include "connect/AccessChooser.h"
#include "connect/RecentMenu.h"
#include "connect/Unit2.h"
#include "connect/Unit3.h"
#include "connect/Unit4.h"
#include "dbui/AnswerWaitWatch.h"
#include "dbui/ColumnLayoutKeeper.h"
#include "dbui/ColumnLayoutStore.h"
#include "dbui/FilterBar.h"
#include "dbui/FilterDialog.h"
#include "dbui/GridExport.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDBNavigator.h"
#include "dbui/WaitIndicator.h"
#include "widgets/DefaultErrorHandler.h"
#include "widgets/FixedDialog.h"
#include "widgets/KeyEdit.h"
#include "widgets/SettingsWriter.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The constructor restores the placement from this group and the destructor saves it there, so
// both have to use the same name.
const QString placementGroup = u"MainWindow"_s;

QFont songTi() {
    return designedFont(u"宋体"_s, 12);
}
QFont msSansSerif() {
    return designedFont(u"MS Sans Serif"_s, 11);
}

QListWidget* newTableList(QWidget* parent) {
    auto* list = placed(new QListWidget(parent), u"ListBox1"_s, {1, 27, 117, 406});
    list->setFont(songTi());
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(88, 112, 167));
    list->setPalette(palette);
    // The list is narrow: a long name shows whole in its tooltip.
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list,
                     [list](const QModelIndex&, int first, int last) {
                         // The range includes last, so the rows of a single addItems() call are
                         // covered together.
                         for (int row = first; row <= last; ++row) {
                             if (QListWidgetItem* item = list->item(row))
                                 item->setToolTip(item->text());
                         }
                     });
    return list;
}

// Where the grid is placed; a filter bar takes the top of it while it shows.
constexpr QPoint gridTopLeft(118, 27);

TDBGrid* newGrid(QWidget* parent) {
    auto* grid = placed(new TDBGrid(parent), u"DBGrid1"_s, {gridTopLeft, QSize(597, 407)});
    grid->setCursor(Qt::PointingHandCursor);
    grid->setFont(msSansSerif());
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, Qt::white);
    // The cell text takes the palette's highlight colour, so it follows the application's palette
    // instead of a fixed value.
    palette.setColor(QPalette::Text, palette.color(QPalette::Highlight));
    grid->setPalette(palette);
    QPalette titles = grid->horizontalHeader()->palette();
    titles.setColor(QPalette::ButtonText, Qt::black);
    grid->horizontalHeader()->setPalette(titles);
    return grid;
}

KeyEdit* newKeywordBox(QWidget* parent) {
    auto* edit = placed(new KeyEdit(u"关键字"_s, parent), u"Edit1"_s, {383, 3, 166, 20});
    edit->setFont(songTi());
    return edit;
}

QComboBox* newFieldChooser(QWidget* parent) {
    auto* combo = placed(new QComboBox(parent), u"ComboBox1"_s, {551, 3, 83, 20});
    combo->setFont(songTi());
    // Nothing is chosen after a table opens; the hint says what the box is for.
    combo->setPlaceholderText(u"选择字段"_s);
    return combo;
}

QPushButton* newSearchButton(QWidget* parent) {
    auto* button = placed(new QPushButton(u"搜索(S)"_s, parent), u"Button1"_s, {641, 2, 70, 22});
    button->setFont(songTi());
    return button;
}

// A raised panel with its caption in the middle.
QFrame* newHeading(QWidget* parent) {
    auto* frame = placed(new QFrame(parent), u"Panel1"_s, {2, 2, 117, 26});
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(u"数据表显示区"_s, frame), 0, Qt::AlignCenter);
    return frame;
}

QMenu* topEntry(QMenuBar* bar, const QString& name, const QString& caption) {
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(name);
    // The menu and the action that stands for it in the bar are separate objects, and both get the
    // name so that either can be found by it.
    menu->menuAction()->setObjectName(name);
    return menu;
}

QAction* entry(QMenu* menu, const QString& name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

RecentMenu* recentSubmenu(QMenu* menu, RecentConnections& recent) {
    menu->addSeparator();
    auto* submenu = new RecentMenu(recent, menu);
    menu->addMenu(submenu);
    return submenu;
}

// Showing a window that is already visible brings it to the front.
void showToFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

// The members placed by coordinates are children of client_, which lets the destructor remove them
// with one delete. Menu entries appear in the order in which they are added, so a change in the
// order of creation changes the menus.
TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), Recent(Keyring), ADOTable1(ADOConnection1, this),
      ADOQuery1(ADOConnection1, this), DataSource1(this), Commands(ADOConnection1, *this),
      client_(new QWidget(this)), ListBox1(newTableList(client_)), DBGrid1(newGrid(client_)),
      DBNavigator1(placed(new TDBNavigator(client_), u"DBNavigator1"_s, {118, 3, 260, 22})),
      StatusBar1(new TStatusBar(this)), Edit1(newKeywordBox(client_)),
      ComboBox1(newFieldChooser(client_)), Button1(newSearchButton(client_)),
      Panel1(newHeading(client_)), OpenDialog1(newAccessFileDialog(this)),
      FilterBar1(new FilterBar(client_)), D1(topEntry(menuBar(), u"D1"_s, u"连接(&C)"_s)),
      MSSQL1(entry(D1, u"MSSQL1"_s, u"M&sSql服务器"_s)),
      MYSQL1(entry(D1, u"MYSQL1"_s, u"M&ySql服务器"_s)),
      ACCESS1(entry(D1, u"ACCESS1"_s, u"&Access数据库"_s)),
      ODBC1(entry(D1, u"ODBC1"_s, u"ODBC数据源(&O)"_s)), RecentMenu1(recentSubmenu(D1, Recent)),
      T1(topEntry(menuBar(), u"T1"_s, u"工具(&T)"_s)),
      SQLS1(entry(T1, u"SQLS1"_s, u"执行SQL(&S)"_s)), R1(entry(T1, u"R1"_s, u"刷新(&R)"_s)),
      H1(topEntry(menuBar(), u"H1"_s, u"帮助 (&H)"_s)), A1(entry(H1, u"A1"_s, u"关于(&A)"_s)),
      PopupMenu1(new QMenu(this)), Structure1(entry(PopupMenu1, u"Structure1"_s, u"表结构"_s)),
      States({SQLS1, R1, Edit1, Button1, {ListBox1, DBNavigator1}}),
      settingsWriter_(std::make_unique<SettingsWriter>()) {
    setObjectName(u"Form1"_s);
    ADOTable1.setObjectName(u"ADOTable1"_s);
    ADOQuery1.setObjectName(u"ADOQuery1"_s);
    DataSource1.setObjectName(u"DataSource1"_s);
    menuBar()->setObjectName(u"MainMenu1"_s);
    setFont(msSansSerif());
    setCentralWidget(client_);
    setStatusBar(StatusBar1);
    resize(715, menuBar()->sizeHint().height() + 458);

    // The window never waits on the database: the connection's work runs beside it.
    ConnectionWorker& worker = ADOConnection1.worker();
    auto* indicator = new WaitIndicator(StatusBar1);
    indicator->setWorker(&worker);
    StatusBar1->setTrailingWidget(indicator, 330);
    // While an answer is awaited, States is told through this signal, so the handlers below need
    // no check of their own for a busy connection.
    connect(new AnswerWaitWatch(worker, this), &AnswerWaitWatch::waitingChanged, &States,
            &MainWindowStates::setWaiting);

    // The table is the first data set on show. The grid and its helpers are attached to
    // DataSource1, so they need no new wiring when another data set takes its place.
    DataSource1.setDataSet(&ADOTable1);
    DBGrid1->setDataSource(&DataSource1);
    // The columns are read when the export is asked for, so it gets those shown at that moment.
    connect(DBGrid1, &TDBGrid::exportRequested, this,
            [this] { GridExport::exportShown(this, DataSource1, DBGrid1->shownColumns()); });
    connect(DBGrid1, &TDBGrid::filterRequested, this, [this](int column) {
        // DataSet() is asked at each request, and without a data set no dialog opens.
        if (TDataSet* shown = DataSource1.DataSet())
            FilterDialog::open(*shown, column, this);
    });
    FilterBar1->setDataSource(&DataSource1);
    // The filter bar and the grid share one rectangle, so it has to be divided again when the bar
    // appears or goes.
    connect(FilterBar1, &FilterBar::shownChanged, this, &TForm1::FormResize);
    new FilteredCount(DataSource1, StatusBar1->Panel(2), this);
    DBNavigator1->setDataSource(&DataSource1);

    const std::unique_ptr<QSettings> settings = programSettings();
    WindowPlacement::restore(*this, *settings, placementGroup);
    columnLayouts_ = std::make_unique<ColumnLayoutStore>(*settings, *settingsWriter_);
    layoutKeeper_ = new ColumnLayoutKeeper(*DBGrid1, *columnLayouts_);

    connect(MSSQL1, &QAction::triggered, this, &TForm1::MSSQL1Click);
    connect(MYSQL1, &QAction::triggered, this, &TForm1::MYSQL1Click);
    connect(ACCESS1, &QAction::triggered, this, &TForm1::ACCESS1Click);
    connect(ODBC1, &QAction::triggered, this, &TForm1::ODBC1Click);
    connect(RecentMenu1, &RecentMenu::chosen, this, &TForm1::RecentMenu1Choose);
    connect(SQLS1, &QAction::triggered, this, &TForm1::SQLS1Click);
    connect(R1, &QAction::triggered, this, &TForm1::R1Click);
    connect(A1, &QAction::triggered, this, &TForm1::A1Click);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TForm1::ListBox1DblClick);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1, &QWidget::customContextMenuRequested, this, &TForm1::ListBox1ContextPopup);
    connect(Structure1, &QAction::triggered, this, &TForm1::Structure1Click);
    connect(Edit1, &KeyEdit::clicked, this, &TForm1::Edit1Click);
    connect(Edit1, &KeyEdit::keyPressed, this, &TForm1::Edit1KeyPress);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

    // This comes last because it sets the first state of controls that are created and connected
    // above.
    FormCreate();
}

// What the window and the grid show now is kept first; then the structure window and the
// members on the client area go, while the data-access objects they show still live.
TForm1::~TForm1() {
    // The keeper works on DBGrid1, a child of client_, so it has to finish before client_ is
    // deleted.
    layoutKeeper_->leave();
    WindowPlacement::save(*this, *settingsWriter_, placementGroup);
    // Left to Qt's parent ownership, both would go only in the base class destructor, after the
    // members of this class, such as ADOConnection1 and DataSource1, are already destroyed.
    delete StructureWindow;
    delete client_;
}

// Clears what belongs to the old connection: its table names and the field names of the table that
// was open.
void TForm1::connectionClosing() {
    ListBox1->clear();
    ComboBox1->clear();
    States.setConnected(false);
}

void TForm1::connectionOpened(const ConnectionKind& kind, const QStringList& tables) {
    ListBox1->addItems(tables);
    States.setConnected(true);
    // This text is more than display: ListBox1DblClick() reads it back from the panel to build the
    // command text for a table. Changing what is shown here changes how tables are opened.
    StatusBar1->Panel(0).setText(kind.label);
    StatusBar1->Panel(1).setText(kind.detail);
    StatusBar1->Panel(2).setText(u"请选择数据表"_s);
    // An empty kind marks a connection that is not to be remembered in the recent list.
    if (!kind.recent.kind.isEmpty())
        Recent.remember(kind.recent);
}

// Runs as the last step of opening a table, when the field names are known. Only from here on is
// searching allowed.
void TForm1::tableShown(const QString& commandText) {
    QStringList fields;
    ADOTable1.GetFieldNames(fields);
    ComboBox1->clear();
    ComboBox1->addItems(fields);
    // No field is chosen at first, so the hint shows in the box and Button1Click() returns early
    // until the user picks one.
    ComboBox1->setCurrentIndex(-1);
    States.setSearchable(true);
    CurrentTable = commandText;
}

// Undoes what tableShown() set up for searching. With the field names gone, currentText() is
// empty, so a search has no field to work on.
void TForm1::searchGone() {
    States.setSearchable(false);
    ComboBox1->clear();
    DBGrid1->viewport()->update();
}

void TForm1::statementRowsShown(int rows) {
    StatusBar1->Panel(2).setText(foundRecordsText(rows));
    // The rows of a statement are not those of the opened table, so its field names no longer fit
    // what the grid shows.
    searchGone();
}

void TForm1::statementChangeConfirmed() {
    searchGone();
}

// Only builds the command and leaves running it to the caller, unlike R1Click(). The enabled state
// of R1 serves as the test of whether a refresh is possible now.
std::optional<CommandPath::Command> TForm1::tableListRefresh() {
    if (!R1->isEnabled())
        return std::nullopt;
    // The leading :: reaches the free function; without it the name would find this method itself.
    return ::tableListRefresh(*ListBox1, ADOTable1, StatusBar1->Panel(2));
}

void TForm1::FormCreate() {
    setWindowTitle(QCoreApplication::applicationName());
    setWindowIcon(QApplication::windowIcon());
    // The window starts without a connection and without an open table, so both states are set
    // before the user can act.
    States.setConnected(false);
    States.setSearchable(false);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

// The window manager tells the frame's size only once it has framed the window, after the
// first sizing; the window moves into the frame then.
void TForm1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    FormResize();
}

void TForm1::FormResize() {
    // The status bar's y() is in the window's coordinates, while the list and grid are placed
    // inside client_. Subtracting the top of client_ gives the edge in their coordinates.
    const int statusBarTop = StatusBar1->y() - client_->y();
    // A frame 715 pixels wide gives a grid width of 593, a field chooser at 553, a button at 635,
    // a keyword box 165 wide and a second panel of 425.
    const MainWindowFigures f = mainWindowFigures(frameGeometry().size(), statusBarTop);
    // The whole rectangle goes to the filter bar, which divides it with the grid; resizing the
    // grid directly here would ignore a bar that is showing.
    FilterBar1->shareWith(*DBGrid1, QRect(gridTopLeft, QSize(f.gridWidth, f.gridHeight)));
    ListBox1->resize(ListBox1->width(), f.listHeight);
    ComboBox1->move(f.comboBoxLeft, ComboBox1->y());
    Button1->move(f.buttonLeft, Button1->y());
    Edit1->resize(f.editWidth, Edit1->height());
    StatusBar1->setPanelWidth(1, f.panel1Width);
}

void TForm1::closeEvent(QCloseEvent* event) {
    QMessageBox question(QMessageBox::Question, windowTitle(), u"确定要退出吗？"_s,
                         QMessageBox::Yes | QMessageBox::No, this);
    // With any answer but Yes the event is ignored, so the window stays open and the connection's
    // work goes on.
    event->setAccepted(question.exec() == QMessageBox::Yes);
    // A read under way ends here rather than holding the program's end.
    if (event->isAccepted())
        ADOConnection1.stopWork();
}

void TForm1::MSSQL1Click() {
    showToFront(Form2);
}

void TForm1::MYSQL1Click() {
    showToFront(Form3);
}

void TForm1::ACCESS1Click() {
    runGuarded(this, [this] { chooseAccessDatabase(*OpenDialog1, *this); });
}

void TForm1::ODBC1Click() {
    showToFront(Form4);
}

// Access files and ODBC sources connect at once from the stored source. Server connections first
// need a password, and how it is obtained depends on the stored PasswordUse.
void TForm1::RecentMenu1Choose(const RecentConnection& connection) {
    if (connection.kind == accessLabel) {
        runGuarded(this, [this, &connection] { openAccessDatabase(connection.source, *this); });
        return;
    }
    if (connection.kind == odbcLabel) {
        runGuarded(this, [this, &connection] {
            runConnectSequence(*this, odbcConnection(connection.source));
        });
        return;
    }
    // Any kind that is not Access, ODBC or SQL Server falls to Form3, so a new kind needs its own
    // branch before this line.
    ServerDialog* dialog = connection.kind == msSqlLabel ? static_cast<ServerDialog*>(Form2)
                                                         : static_cast<ServerDialog*>(Form3);
    // Both lambdas copy the connection, and the keyring callback copies both lambdas in turn. They
    // therefore do not depend on the caller's reference if the keyring answers after this method
    // has returned.
    const auto connectWith = [this, dialog, connection](const QString& password) {
        ConnectionKind kind = dialog->connectionWith(
            {connection.host, connection.port, connection.database, connection.user, password});
        // The entry keeps its stored way of handling the password, so connectionOpened() does not
        // remember a different one just because the connection was made from the menu.
        kind.recent.password = connection.password;
        runGuarded(this, [this, &kind] { runConnectSequence(*this, kind); });
    };
    const auto askInDialog = [dialog, connection] {
        dialog->fillFrom(connection);
        showToFront(dialog);
        dialog->Edit5->setFocus();
    };
    // None connects with an empty password, Typed always asks in the dialog, and Kept asks the
    // keyring first. A keyring without the password ends in the dialog too, so the user can still
    // connect.
    switch (connection.password) {
    case PasswordUse::None:
        connectWith(QString());
        break;
    case PasswordUse::Typed:
        askInDialog();
        break;
    case PasswordUse::Kept:
        Keyring.read(connection.identity(), this,
                     [connectWith, askInDialog](const std::optional<QString>& password) {
                         if (password)
                             connectWith(*password);
                         else
                             askInDialog();
                     });
        break;
    }
}

void TForm1::SQLS1Click() {
    showToFront(Form6);
}

void TForm1::R1Click() {
    runGuarded(this, [this] {
        // This takes the same command as tableListRefresh() above but runs it at once; the menu
        // entry triggers only while R1 is enabled, so no check is needed here.
        Commands.run(::tableListRefresh(*ListBox1, ADOTable1, StatusBar1->Panel(2)));
    });
}

void TForm1::A1Click() {
    showToFront(Form5);
}

// Nothing opens when no table is selected. The rows show as they arrive; the steps after the
// open run once they all have (or the read was stopped).
void TForm1::ListBox1DblClick() {
    QListWidgetItem* selected = ListBox1->currentItem();
    // A list can have a current item that is not selected, so both are checked.
    if (!selected || !selected->isSelected())
        return;
    const QString name = selected->text();
    // Panel 0 holds the label of the open connection, set in connectionOpened().
    const QString commandText = commandTextFor(name, StatusBar1->Panel(0).text());
    runGuarded(this, [&] {
        // The first callback turns searching off and the last one turns it on again for the new
        // table. The last one copies commandText, because it runs after the rows have arrived,
        // when the locals of this method may be gone.
        Commands.run(tableOpen(
            ADOTable1, DataSource1, StatusBar1->Panel(2), name, commandText,
            [this] { States.setSearchable(false); },
            [this, commandText] { tableShown(commandText); }));
    });
}

// The menu acts on the name under the pointer, which becomes the list's selection as a click
// would make it; away from the names there is nothing to offer.
void TForm1::ListBox1ContextPopup(const QPoint& pos) {
    QListWidgetItem* item = ListBox1->itemAt(pos);
    if (!item)
        return;
    // Structure1Click() takes its table from the current item, so the selection has to be set
    // before the menu can be used.
    ListBox1->setCurrentItem(item);
    // The position is relative to the viewport, not to the list with its frame, and popup()
    // returns without waiting for a choice.
    PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(pos));
}

void TForm1::Structure1Click() {
    QListWidgetItem* selected = ListBox1->currentItem();
    if (!selected || !selected->isSelected())
        return;
    // The window is made on first use and then reused, so a second table replaces the first in it
    // instead of opening another window.
    if (!StructureWindow)
        StructureWindow = new TableStructureWindow(ADOConnection1, this);
    StructureWindow->showStructureOf(selected->text());
    showToFront(StructureWindow);
}

// Each click empties the box, a keyword typed earlier included.
void TForm1::Edit1Click() {
    Edit1->clear();
}

void TForm1::Edit1KeyPress(int key) {
    // click() does nothing on a disabled button, so Enter cannot start a search while States has
    // searching switched off.
    if (isEnterKey(key))
        Button1->click();
}

// The search swallows its own failures; a refusal of the pending edit is not the search's to
// swallow.
void TForm1::Button1Click() {
    // Without a chosen field the search does nothing and shows no message.
    const QString field = ComboBox1->currentText();
    if (field.isEmpty())
        return;
    runGuarded(this, [this, &field] {
        // The search takes the table name from ADOTable1 but runs through ADOQuery1, so the opened
        // table's own data set is not the one that is queried. The callback gets the number of
        // rows found and puts it in the last panel, in the same wording that statementRowsShown()
        // uses.
        Commands.run(keywordSearch(ADOQuery1, DataSource1, ADOTable1.TableName(), field,
                                   Edit1->text(), [this](int found) {
                                       StatusBar1->Panel(2).setText(foundRecordsText(found));
                                       DBGrid1->viewport()->update();
                                   }));
    });
}
