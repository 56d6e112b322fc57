/*
 * Drives the connection dialogs with clicks and key presses, then checks what the main window
 * shows: the table list, the three status panels, the enabled actions and the connection string.
 * The forms are created once and shared by the tests. init() refills the dialog fields before each
 * test, but the connection and the list stay as the previous test left them, so a test that needs
 * a working connection starts with connectOdbc(). Work started by a click finishes during
 * waitUntilIdle(), while a ModalWatcher on the stack answers message boxes and keeps their texts
 * for the comparisons that follow. The last two tests check error texts without the forms.
 */
#include "app/Forms.h"
#include "app/TStatusBar.h"
#include "app/Unit1.h"
#include "browse/Unit6.h"
#include "connect/ConnectionKind.h"
#include "connect/Unit2.h"
#include "connect/Unit3.h"
#include "connect/Unit4.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "widgets/KeyEdit.h"

#include <QtTest>
#include <QtWidgets>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Names come back in display order. Tests whose source promises no order sort them first, while
// accessDatabase() compares them unsorted.
QStringList listed() {
    QStringList names;
    for (int i = 0; i < Form1->ListBox1->count(); ++i)
        names << Form1->ListBox1->item(i)->text();
    return names;
}

// After a connection the panels hold its kind, its detail and a prompt, for example "ODBC",
// "数据源：test", "请选择数据表". The texts are copied, so a list taken before an action can be compared
// with one taken after it.
QStringList panels() {
    return {Form1->StatusBar1->Panel(0).text(), Form1->StatusBar1->Panel(1).text(),
            Form1->StatusBar1->Panel(2).text()};
}

// The order is host, port, database, user, password, as in ServerParameters. The port is in Edit4,
// so the widget numbers do not follow that order.
QStringList serverFields(const ServerDialog* dialog) {
    return {dialog->Edit1->text(), dialog->Edit4->text(), dialog->Edit2->text(),
            dialog->Edit3->text(), dialog->Edit5->text()};
}

// Must pair boxes and values exactly as serverFields() does, because tests write with one and
// compare with the other.
void setServerFields(ServerDialog* dialog, const ServerParameters& p) {
    dialog->Edit1->setText(p.host);
    dialog->Edit4->setText(p.port);
    dialog->Edit2->setText(p.database);
    dialog->Edit3->setText(p.user);
    dialog->Edit5->setText(p.password);
}

// Answers every modal message box with OK, and lets a test act on the file dialog, while it
// lives; what the boxes said is kept.
class ModalWatcher : public QObject {
public:
    // Polling starts at once, so the watcher has to exist before the action that may open a box.
    // Without a function, a file dialog is simply rejected.
    explicit ModalWatcher(std::function<void(QFileDialog&)> onFileDialog = {})
        : onFileDialog_(std::move(onFileDialog)) {
        connect(&timer_, &QTimer::timeout, this, &ModalWatcher::look);
        // A blocking modal dialog runs an event loop of its own, and the timer keeps firing there.
        // That is how a box gets answered while the code that opened it is still waiting.
        timer_.start(10);
    }

    // One entry for each answered box, in the order they appeared. An empty list means that no box
    // came up.
    QStringList texts;
    QList<QMessageBox::Icon> icons;
    int fileDialogs = 0;

private:
    // With nothing modal open the widget is null, both casts give null and the tick does nothing.
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Text and icon are read before the click, because the click closes the box.
            texts << box->text();
            icons << box->icon();
            // A box without an OK button is rejected instead, so that the test does not hang in
            // it.
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !acting_) {
            // Acted on outside this timer's slot, so that a box the dialog opens of its own
            // is answered too.
            acting_ = true;
            // Counted here, once for a dialog, because acting_ keeps later ticks out until the
            // deferred call has run.
            ++fileDialogs;
            // Passing this as the context drops the call if the watcher is destroyed before it
            // runs.
            QTimer::singleShot(0, this, [this, dialog] {
                if (onFileDialog_)
                    onFileDialog_(*dialog);
                // A function that neither accepts nor rejects the dialog would leave the opener
                // waiting, so a dialog that is still visible is closed here.
                if (dialog->isVisible())
                    dialog->reject();
                acting_ = false;
            });
        }
    }

    ExpectedBoxes expected_;
    std::function<void(QFileDialog&)> onFileDialog_;
    // True from the tick that finds a file dialog until the function has returned. Message boxes
    // are still answered in that time, because their branch does not look at this flag.
    bool acting_ = false;
    // Declared last and therefore destroyed first, so no tick can come once the other members are
    // gone.
    QTimer timer_;
};

// A loopback port that nobody listens on: bound once by us and released.
int closedLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves the port at 0, which asks the system to choose a free one during
    // bind().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Both input and output: getsockname() reads the size of the buffer from it and writes the
    // size of the address back.
    socklen_t length = sizeof address;
    sockaddr* raw = reinterpret_cast<sockaddr*>(&address);
    // The order matters: bind() needs a valid socket, and getsockname() can report the chosen port
    // only after bind() has succeeded. qFatal() ends the run, since the tests using the port would
    // prove nothing without it.
    if (s < 0 || ::bind(s, raw, length) != 0 || ::getsockname(s, raw, &length) != 0)
        qFatal("cannot find a free loopback port");
    // The port is stored in network byte order, high byte first: 1433 is the bytes 05 99, and
    // ntohs() turns them back into 1433.
    const int port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// Where the dialog reaches the test server: its defaults when they do, else its address.
ServerParameters mariaDbAt(const TestSupport::MariaDb& server, bool defaults) {
    // These are the same values that init() writes into Form3, so this row shows that a user can
    // connect without typing anything.
    if (defaults)
        return {u"localhost"_s, u"3306"_s, u"test"_s, u"test"_s, QString()};
    return {server.host, QString::number(server.port), u"test"_s, u"test"_s, QString()};
}

} // namespace

// QTest runs the private slots in the order declared here, and calls init() before each row that a
// _data function supplies.
class TestConnect : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void dialogsAsDesigned_data();
    void dialogsAsDesigned();
    void defaults();
    void tabOrder_data();
    void tabOrder();
    void passwordShowsHashes();
    void onlyThePasswordBoxTakesEnter_data();
    void onlyThePasswordBoxTakesEnter();
    void cancelAndCloseHide_data();
    void cancelAndCloseHide();

    void odbcDataSource();
    void mySqlListsTheTablesOfItsDatabase_data();
    void mySqlListsTheTablesOfItsDatabase();
    void mySqlWrongPassword();
    void msSqlClosedPortFails();
    void accessDatabase();
    void accessCancelledChangesNothing();
    void failuresSayWhatFailed_data();
    void failuresSayWhatFailed();
    void errorTextIsNeverBlank();

private:
    // Connects through Form4 to a SQLite source with two tables, so a test starts from a
    // connection that succeeded.
    void connectOdbc();

    // Lives from initTestCase() to cleanupTestCase(). The rows carry raw dialog pointers, which
    // are used within that span.
    std::unique_ptr<Forms> forms_;
    QString odbcFile_;
};

// The order is fixed: the data source name must be registered before setup can connect through it,
// and the tables must exist before a test lists them.
void TestConnect::initTestCase() {
    QApplication::setApplicationName(u"Quorlin - By  Marrowick"_s);
    odbcFile_ = TestSupport::newSqliteFile(u"connect"_s);
    TestSupport::registerSqliteDsn(u"test"_s, odbcFile_);
    TADOConnection setup;
    setup.setConnectionString(u"dsn=test"_s);
    QUORLIN_EXEC(setup, u"CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)"_s);
    // A Chinese table name, quoted for SQL, so that odbcDataSource() also checks that names
    // outside ASCII survive the way through the driver.
    QUORLIN_EXEC(setup, u"CREATE TABLE \"订单\" (id INTEGER PRIMARY KEY, customer INTEGER)"_s);
    // The list is expected to show views next to tables, so the source needs one.
    QUORLIN_EXEC(setup, u"CREATE VIEW named AS SELECT name FROM customers"_s);
    forms_.reset(new Forms(createForms()));
}

void TestConnect::cleanupTestCase() {
    forms_.reset();
}

// Dialogs keep typed text while hidden, as cancelAndCloseHide() checks, so without this refill one
// test's input would reach the next.
void TestConnect::init() {
    // The element type is spelled out so that the pointers convert to QWidget*. A plain braced
    // list would need them to have one type already.
    for (QWidget* dialog : std::initializer_list<QWidget*>{Form2, Form3, Form4})
        dialog->hide();
    setServerFields(Form2, {u"localhost"_s, u"1433"_s, u"msdb"_s, u"sa"_s, QString()});
    setServerFields(Form3, {u"localhost"_s, u"3306"_s, u"test"_s, u"test"_s, QString()});
    Form4->Edit1->setText(u"test"_s);
}

// Relies on init() having put "test" into Edit1. The watcher ends with this function, so the
// caller can set up its own for the step it really tests.
void TestConnect::connectOdbc() {
    ModalWatcher boxes;
    Form4->show();
    Form4->Button1->click();
    // The click only starts the connection. Boxes and panels mean something once the driver has
    // answered and the main window has been updated.
    UiDriver::waitUntilIdle();
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(Form1->StatusBar1->Panel(0).text(), u"ODBC"_s);
}

// The casts are needed because QTest checks that a value has the exact type of its column, and a
// pointer to a derived class does not count as QDialog*.
void TestConnect::dialogsAsDesigned_data() {
    QTest::addColumn<QDialog*>("dialog");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("clientSize");
    QTest::newRow("Form2") << static_cast<QDialog*>(Form2) << u"MS SQL 连接参数"_s
                           << QSize(333, 135);
    QTest::newRow("Form3") << static_cast<QDialog*>(Form3) << u"MY SQL 连接参数"_s
                           << QSize(332, 137);
    QTest::newRow("Form4") << static_cast<QDialog*>(Form4) << u"ODBC连接参数"_s << QSize(350, 49);
    // This dialog is looked up by object name among the children of Form1, so renaming the object
    // would put a null pointer into the row.
    QTest::newRow("Form5") << Form1->findChild<QDialog*>(u"Form5"_s) << u"关于本程序和Marrowick"_s
                           << QSize(231, 268);
    QTest::newRow("Form6") << static_cast<QDialog*>(Form6) << u"执行SQL语句"_s << QSize(385, 102);
}

// Size, minimum and maximum being equal means that the user cannot resize the dialog.
void TestConnect::dialogsAsDesigned() {
    QFETCH(QDialog*, dialog);
    QFETCH(QString, caption);
    QFETCH(QSize, clientSize);
    QCOMPARE(dialog->windowTitle(), caption);
    QCOMPARE(dialog->size(), clientSize);
    QCOMPARE(dialog->minimumSize(), clientSize);
    QCOMPARE(dialog->maximumSize(), clientSize);
    QVERIFY(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // The dialogs do not block the main window. It also keeps them out of the way of ModalWatcher,
    // which looks at the active modal widget.
    QVERIFY(!dialog->isModal());
}

void TestConnect::defaults() {
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments. A null QString compares equal to the text of an empty box.
    QCOMPARE(serverFields(Form2),
             (QStringList{u"localhost"_s, u"1433"_s, u"msdb"_s, u"sa"_s, QString()}));
    QCOMPARE(serverFields(Form3),
             (QStringList{u"localhost"_s, u"3306"_s, u"test"_s, u"test"_s, QString()}));
    QCOMPARE(Form4->Edit1->text(), u"test"_s);
    // The blanks inside the captions belong to the expected text and are compared exactly.
    QCOMPARE(Form2->Label1->text(), u"主     机："_s);
    QCOMPARE(Form3->Label5->text(), u"密    码："_s);
    QCOMPARE(Form2->Button1->text(), u"确定(&O)"_s);
    QCOMPARE(Form3->Button2->text(), u"取消(&C)"_s);
    QCOMPARE(Form4->Label1->text(), u"DSN名称："_s);
}

void TestConnect::tabOrder_data() {
    QTest::addColumn<QWidget*>("window");
    QTest::addColumn<QStringList>("order");
    // The boxes of both server dialogs are visited in the order in which serverFields() reads
    // them.
    const QStringList edits{u"Edit1"_s, u"Edit4"_s, u"Edit2"_s, u"Edit3"_s, u"Edit5"_s};
    QTest::newRow("Form2") << static_cast<QWidget*>(Form2)
                           << edits + QStringList{u"Button1"_s, u"Button2"_s};
    // Here Button2 comes before Button1, the reverse of Form2, and the test holds both dialogs to
    // their own order.
    QTest::newRow("Form3") << static_cast<QWidget*>(Form3)
                           << edits + QStringList{u"Button2"_s, u"Button1"_s};
    QTest::newRow("Form4") << static_cast<QWidget*>(Form4)
                           << QStringList{u"Edit1"_s, u"Button1"_s, u"Button2"_s};
    // Tab has to leave the memo. If it typed a tab character instead, Memo1 would appear twice in
    // the visited names.
    QTest::newRow("Form6") << static_cast<QWidget*>(Form6)
                           << QStringList{u"Memo1"_s, u"Button1"_s, u"Button2"_s, u"Button3"_s};
}

void TestConnect::tabOrder() {
    QFETCH(QWidget*, window);
    QFETCH(QStringList, order);
    window->show();
    // Qt gives keyboard focus to a widget only in the active window, so the keys must wait for
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Focus can arrive a little after activation, so this retries. While no widget has focus, an
    // empty name stands in for it and no null pointer is read.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                             : QString(),
                 order.first());
    QStringList visited;
    // The name is noted before Tab is pressed. Form2 has seven stops, so seven names are noted,
    // and where the seventh Tab leads is not checked.
    for (qsizetype i = 0; i < order.size(); ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, order);
    // The next row needs its own window to be the active one.
    window->hide();
}

void TestConnect::passwordShowsHashes() {
    Form2->show();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    Form2->Edit5->setFocus();
    // Key presses cover the ASCII characters, among them two with a meaning in connection strings.
    // The Chinese character goes in through insert().
    QTest::keyClicks(Form2->Edit5, u"a;b}"_s);
    Form2->Edit5->insert(u"密"_s);
    QCOMPARE(Form2->Edit5->text(), u"a;b}密"_s);
    // One '#' stands for one character: a, ;, b, } and 密 make five. The real text stays available
    // through text().
    QCOMPARE(Form2->Edit5->displayText(), u"#####"_s);

    // Tabbing into the host box selects its text; into the password box it does not.
    Form2->Edit1->setFocus(Qt::TabFocusReason);
    QVERIFY(Form2->Edit1->hasSelectedText());
    Form2->Edit5->setFocus(Qt::TabFocusReason);
    QVERIFY(!Form2->Edit5->hasSelectedText());
}

// The second column says whether Return in that box is expected to start a connection.
void TestConnect::onlyThePasswordBoxTakesEnter_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("connects");
    QTest::newRow("host") << u"Edit1"_s << false;
    QTest::newRow("port") << u"Edit4"_s << false;
    QTest::newRow("database") << u"Edit2"_s << false;
    QTest::newRow("user") << u"Edit3"_s << false;
    QTest::newRow("password") << u"Edit5"_s << true;
}

// Form2 on a port nobody listens on: pressing OK shows the driver's refusal.
void TestConnect::onlyThePasswordBoxTakesEnter() {
    QFETCH(QString, box);
    QFETCH(bool, connects);
    setServerFields(Form2, {u"127.0.0.1"_s, QString::number(closedLoopbackPort()), u"msdb"_s,
                            u"sa"_s, QString()});
    // A changed connection string is the sign that a connection was started. It is set when the
    // click runs, well before the driver answers.
    const QString before = Form1->ADOConnection1.ConnectionString();
    Form2->show();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    auto* edit = Form2->findChild<QLineEdit*>(box);
    edit->setFocus();

    // Set up before the key press, because the refusal opens a box that would otherwise block the
    // wait.
    ModalWatcher boxes;
    // Set while the box handles Return, so it tells whether the click had already run by then,
    // which a check made after the wait could not show.
    bool startedWhenTheBoxGotEnter = false;
    QObject::connect(edit, &QLineEdit::returnPressed, this, [&] {
        startedWhenTheBoxGotEnter = Form1->ADOConnection1.ConnectionString() != before;
    });
    QTest::keyClick(edit, Qt::Key_Return);
    UiDriver::waitUntilIdle();

    // The key reaches the box in every case, after the click has run (the refusal comes with
    // the driver's answer, later).
    QCOMPARE(startedWhenTheBoxGotEnter, connects);
    QCOMPARE(boxes.texts.size(), connects ? 1 : 0);
    QCOMPARE(Form1->ADOConnection1.ConnectionString() != before, connects);
    // The dialog stays open in both cases: nothing was started, or the attempt failed and the
    // values can be corrected.
    QVERIFY(Form2->isVisible());
}

void TestConnect::cancelAndCloseHide_data() {
    QTest::addColumn<QDialog*>("dialog");
    QTest::addColumn<bool>("byCancel");
    QTest::newRow("Form2 cancel") << static_cast<QDialog*>(Form2) << true;
    QTest::newRow("Form3 cancel") << static_cast<QDialog*>(Form3) << true;
    QTest::newRow("Form4 cancel") << static_cast<QDialog*>(Form4) << true;
    QTest::newRow("Form2 close box") << static_cast<QDialog*>(Form2) << false;
    QTest::newRow("Form4 close box") << static_cast<QDialog*>(Form4) << false;
}

// Cancel and the close box must behave alike: the dialog disappears, the status panels stay, and
// the typed text is there when the dialog is shown again.
void TestConnect::cancelAndCloseHide() {
    QFETCH(QDialog*, dialog);
    QFETCH(bool, byCancel);
    const QStringList panelsBefore = panels();
    // Edit1 holds the host in the server dialogs and the source name in Form4, so one lookup
    // serves all the rows.
    auto* first = dialog->findChild<QLineEdit*>(u"Edit1"_s);
    dialog->show();
    first->setText(u"typed"_s);
    if (byCancel)
        dialog->findChild<QPushButton*>(u"Button2"_s)->click();
    else
        dialog->close();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(panels(), panelsBefore);
    dialog->show();
    QCOMPARE(first->text(), u"typed"_s);
    dialog->hide();
}

void TestConnect::odbcDataSource() {
    // A leftover entry, so that the count of 0 further down proves that connecting clears the box.
    Form1->ComboBox1->addItem(u"left from before"_s);
    ModalWatcher boxes;
    Form1->ODBC1->trigger();
    UiDriver::waitUntilIdle();
    QVERIFY(Form4->isVisible());
    Form4->Edit1->setFocus();
    // In Form4 the name box itself takes Return, unlike the host box of Form2.
    QTest::keyClick(Form4->Edit1, Qt::Key_Return);
    UiDriver::waitUntilIdle();

    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(Form1->ADOConnection1.ConnectionString(), u"dsn=test"_s);
    QVERIFY(Form1->ADOConnection1.Connected());
    QStringList names = listed();
    // The driver may list names in any order. After sorting by character code, "customers" comes
    // before "named", and the Chinese name comes last.
    names.sort();
    QCOMPARE(names, (QStringList{u"customers"_s, u"named"_s, u"订单"_s}));
    QCOMPARE(Form1->ComboBox1->count(), 0);
    QVERIFY(Form1->SQLS1->isEnabled());
    QVERIFY(Form1->R1->isEnabled());
    // Kind, detail and prompt, with the source name appended to the detail as typed.
    QCOMPARE(panels(), (QStringList{u"ODBC"_s, u"数据源：test"_s, u"请选择数据表"_s}));
    QVERIFY(!Form4->isVisible());
}

void TestConnect::mySqlListsTheTablesOfItsDatabase_data() {
    QTest::addColumn<bool>("defaults");
    QTest::newRow("the dialog's defaults") << true;
    QTest::newRow("the server's address typed") << false;
}

// Creates known tables and a view over a second connection, asks the server's catalog for the
// expected names, and compares them with what the main window lists. The table in
// quorlin_elsewhere must not show up, which proves that the list is limited to the chosen
// database.
void TestConnect::mySqlListsTheTablesOfItsDatabase() {
    QFETCH(bool, defaults);
    QUORLIN_REQUIRE_MARIADB(server);
    // The other row types the server's real address, so the listing is still tested when this one
    // is skipped.
    if (defaults && !server->reachableByDefaults)
        QSKIP("the MariaDB test server is not on localhost:3306 here");

    LaneConnection admin;
    admin.setConnectionString(TestSupport::mariaDbConnectionString());
    QUORLIN_EXEC(admin, u"CREATE DATABASE IF NOT EXISTS quorlin_elsewhere"_s);
    QUORLIN_EXEC(admin, u"CREATE TABLE IF NOT EXISTS quorlin_elsewhere.not_in_test (id INT)"_s);
    // Leftovers of an earlier row or run are dropped first, because the CREATE statements for
    // these names fail if the object already exists.
    QUORLIN_EXEC(admin, u"DROP VIEW IF EXISTS test.quorlin_recent"_s);
    QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS test.quorlin_orders, test.`订单明细`"_s);
    QUORLIN_EXEC(admin, u"CREATE TABLE test.quorlin_orders (id INT PRIMARY KEY)"_s);
    QUORLIN_EXEC(admin, u"CREATE TABLE test.`订单明细` (id INT PRIMARY KEY)"_s);
    QUORLIN_EXEC(admin, u"CREATE VIEW test.quorlin_recent AS SELECT id FROM test.quorlin_orders"_s);
    Statement catalog(admin);
    QVERIFY_THROWS_NO_EXCEPTION(
        catalog.execute(u"SELECT table_name FROM information_schema.tables "
                        u"WHERE table_schema = 'test' ORDER BY table_name"_s));
    const RowStore found = catalog.readAll().second;
    QStringList expected;
    for (int row = 0; row < found.rowCount(); ++row)
        expected << found.value(row, 0).toString();
    // The server sorts by its own collation. Sorting again here gives the same order as
    // names.sort() below, so the two lists can be compared item by item.
    expected.sort();

    const ServerParameters at = mariaDbAt(*server, defaults);
    // Filled in before the menu action, so opening the dialog must leave the fields alone.
    setServerFields(Form3, at);
    Form1->ComboBox1->addItem(u"left from before"_s);
    ModalWatcher boxes;
    Form1->MYSQL1->trigger();
    UiDriver::waitUntilIdle();
    QVERIFY(Form3->isVisible());
    Form3->Edit5->setFocus();
    QTest::keyClick(Form3->Edit5, Qt::Key_Return);
    UiDriver::waitUntilIdle();

    QCOMPARE(boxes.texts, QStringList());
    QStringList names = listed();
    names.sort();
    QCOMPARE(names, expected);
    QVERIFY(names.contains(u"订单明细"_s));
    QVERIFY(names.contains(u"quorlin_recent"_s));
    QVERIFY(!names.contains(u"not_in_test"_s));
    QCOMPARE(Form1->ComboBox1->count(), 0);
    QCOMPARE(panels(), (QStringList{u"MY SQL"_s, u"主机地址：%1,数据库名称：test"_s.arg(at.host),
                                    u"请选择数据表"_s}));
    QVERIFY(Form1->SQLS1->isEnabled());
    QVERIFY(Form1->R1->isEnabled());
    QVERIFY(!Form3->isVisible());
}

// Starts from a working ODBC connection, so an empty list and disabled actions afterwards must
// come from the failed attempt. The panels keep their earlier text, and the dialog stays open with
// what was typed.
void TestConnect::mySqlWrongPassword() {
    QUORLIN_REQUIRE_MARIADB(server);
    // An empty name would be found in any text, and the check of the message below would then
    // prove nothing.
    QVERIFY(!server->secretUser.isEmpty());
    connectOdbc();
    const QStringList panelsBefore = panels();

    ServerParameters at = mariaDbAt(*server, server->reachableByDefaults);
    at.user = server->secretUser;
    // A suffix makes the password differ from the real one, whatever that is.
    at.password = server->secretPassword + u"-wrong"_s;
    setServerFields(Form3, at);
    const QStringList typed = serverFields(Form3);
    Form3->show();
    ModalWatcher boxes;
    Form3->Button1->click();
    UiDriver::waitUntilIdle();

    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.icons.value(0), QMessageBox::Critical);
    // The server's own words must reach the user. On failure QVERIFY2 prints the text that was
    // shown.
    QVERIFY2(boxes.texts.value(0).contains(u"Access denied"_s), qPrintable(boxes.texts.value(0)));
    QVERIFY2(boxes.texts.value(0).contains(server->secretUser), qPrintable(boxes.texts.value(0)));
    QCOMPARE(listed(), QStringList());
    QVERIFY(!Form1->SQLS1->isEnabled());
    QVERIFY(!Form1->R1->isEnabled());
    QCOMPARE(panels(), panelsBefore);
    QVERIFY(Form3->isVisible());
    QCOMPARE(serverFields(Form3), typed);
    QVERIFY(!Form1->ADOConnection1.Connected());
    // The main window's connection holds the string of the failed attempt, not the ODBC one that
    // worked before.
    QCOMPARE(Form1->ADOConnection1.ConnectionString(), mySqlConnection(at).connectionString);
}

// The same expectations as for the wrong password, for a server that cannot be reached at all.
void TestConnect::msSqlClosedPortFails() {
    connectOdbc();
    const QStringList panelsBefore = panels();
    const ServerParameters at{u"127.0.0.1"_s, QString::number(closedLoopbackPort()), u"msdb"_s,
                              u"sa"_s, QString()};
    setServerFields(Form2, at);
    Form1->MSSQL1->trigger();
    UiDriver::waitUntilIdle();
    // The menu action has finished by now, so what the watcher records comes from the click on
    // Button1.
    ModalWatcher boxes;
    Form2->Button1->click();
    UiDriver::waitUntilIdle();

    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.icons.value(0), QMessageBox::Critical);
    // The driver's name in the text shows that its own message was passed on.
    QVERIFY2(boxes.texts.value(0).contains(u"FreeTDS"_s), qPrintable(boxes.texts.value(0)));
    QCOMPARE(listed(), QStringList());
    QVERIFY(!Form1->SQLS1->isEnabled());
    QVERIFY(!Form1->R1->isEnabled());
    QCOMPARE(panels(), panelsBefore);
    QVERIFY(Form2->isVisible());
    QCOMPARE(serverFields(Form2),
             (QStringList{at.host, at.port, at.database, at.user, at.password}));
    QVERIFY(!Form1->ADOConnection1.Connected());
    QCOMPARE(Form1->ADOConnection1.ConnectionString(), msSqlConnection(at).connectionString);

    // Cancel after the failure: the main window keeps what the failure left.
    Form2->Button2->click();
    UiDriver::waitUntilIdle();
    QVERIFY(!Form2->isVisible());
    QCOMPARE(listed(), QStringList());
    QVERIFY(!Form1->R1->isEnabled());
}

// Opens the database through the file dialog, then reads the table names over a second connection
// and expects the same list.
void TestConnect::accessDatabase() {
    QUORLIN_REQUIRE_FIXTURE(path, "nwind.mdb");
    QString presetName;
    QStringList filters;
    ModalWatcher watcher([&](QFileDialog& dialog) {
        // The object name of the line edit inside Qt's own file dialog. A native dialog would have
        // no such child.
        auto* fileName = dialog.findChild<QLineEdit*>(u"fileNameEdit"_s);
        // The preset name and the filters are copied before the path overwrites the box, and are
        // compared once the dialog has gone.
        presetName = fileName->text();
        filters = dialog.nameFilters();
        fileName->setText(path);
        // QFileDialog makes accept() protected, while it is public in QDialog. The call goes
        // through the base class and, being virtual, still runs the file dialog's version.
        static_cast<QDialog&>(dialog).accept();
    });
    Form1->ACCESS1->trigger();
    UiDriver::waitUntilIdle();

    QCOMPARE(watcher.fileDialogs, 1);
    // Joined into one string so that a failure prints what the boxes said.
    QCOMPARE(watcher.texts.join(u'|'), QString());
    QCOMPARE(presetName, u"*.mdb"_s);
    QCOMPARE(filters, (QStringList{u"*.mdb (*.mdb)"_s, u"*.* (*)"_s}));

    LaneConnection direct;
    direct.setConnectionString(accessConnection(path).connectionString);
    QStringList tablesAndViews;
    QVERIFY_THROWS_NO_EXCEPTION(direct.GetTableNames(tablesAndViews));
    // Compared without sorting, so the list must also keep the order that GetTableNames() returns.
    QCOMPARE(listed(), tablesAndViews);
    // Fixed names guard against both lists being empty or wrong in the same way. The last one
    // checks a letter outside ASCII.
    for (const QString& name : {u"Orders"_s, u"Customers"_s, u"Umsätze"_s})
        QVERIFY2(listed().contains(name), qPrintable(name));
    // Access gives its system tables this prefix, and they do not belong in the list.
    for (const QString& name : listed())
        QVERIFY2(!name.startsWith(u"MSys"_s), qPrintable(name));
    QCOMPARE(panels(), (QStringList{u"ACCESS"_s, u"文件地址："_s + path, u"请选择数据表"_s}));
    QVERIFY(Form1->SQLS1->isEnabled());
    QVERIFY(Form1->R1->isEnabled());
}

// Cancelling the file dialog must leave the earlier connection open and usable, so the test
// connects first and compares the state before and after.
void TestConnect::accessCancelledChangesNothing() {
    connectOdbc();
    const QStringList panelsBefore = panels();
    const QStringList listBefore = listed();
    const QString stringBefore = Form1->ADOConnection1.ConnectionString();
    QString presetName;
    ModalWatcher watcher([&](QFileDialog& dialog) {
        presetName = dialog.findChild<QLineEdit*>(u"fileNameEdit"_s)->text();
        dialog.reject();
    });
    Form1->ACCESS1->trigger();
    UiDriver::waitUntilIdle();

    QCOMPARE(watcher.fileDialogs, 1);
    QCOMPARE(presetName, u"*.mdb"_s);
    QCOMPARE(watcher.texts, QStringList());
    QCOMPARE(panels(), panelsBefore);
    QCOMPARE(listed(), listBefore);
    QCOMPARE(Form1->ADOConnection1.ConnectionString(), stringBefore);
    QVERIFY(Form1->ADOConnection1.Connected());
    QVERIFY(Form1->SQLS1->isEnabled());
}

// firstLine is the program's own sentence, driverSays a part of what follows it, and password a
// text that must not appear anywhere in the message.
void TestConnect::failuresSayWhatFailed_data() {
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("driverSays");
    QTest::addColumn<QString>("password");

    const QString port = QString::number(closedLoopbackPort());
    // An unusual word, so that finding it in a message can only mean that the password leaked.
    const QString secret = u"Geheim-密码"_s;
    QTest::newRow("MS SQL server, nobody listening")
        << msSqlConnection({u"127.0.0.1"_s, port, u"msdb"_s, u"sa"_s, secret}).connectionString
        << u"无法连接到服务器 127.0.0.1（端口 %1）上的数据库“msdb”。"_s.arg(port) << u"FreeTDS"_s
        << secret;
    // Without a test server this row is left out and the others still run.
    if (const auto server = TestSupport::mariaDb()) {
        const ServerParameters at{server->host, QString::number(server->port), u"test"_s,
                                  server->secretUser, server->secretPassword + u"-wrong"_s};
        QTest::newRow("MySQL server, wrong password")
            << mySqlConnection(at).connectionString
            << u"无法连接到服务器 %1（端口 %2）上的数据库“test”。"_s.arg(at.host, at.port)
            << u"Access denied"_s << at.password;
    }
    QTest::newRow("ODBC data source that does not exist")
        << odbcConnection(u"没有这个数据源"_s).connectionString
        << u"无法连接到 ODBC 数据源“没有这个数据源”。"_s << u"Data source name not found"_s
        << QString();

    // The Access driver gives no diagnostic record for a file it cannot read.
    const QString file = TestSupport::newSqliteFile(u"not-access"_s) + u".mdb"_s;
    QFile garbage(file);
    garbage.open(QIODevice::WriteOnly);
    garbage.write(QByteArray(8192, 'x'));
    // Closing writes the buffered bytes out before the driver opens the file.
    garbage.close();
    // With no reason from the driver, the text shows the attempted connection instead, its braces
    // removed and the password replaced by stars. The password a;b contains a semicolon, so
    // masking must read the braced value as a whole.
    QTest::newRow("no diagnostic")
        << u"DRIVER={MDBTools};DBQ=%1;PWD={a;b}"_s.arg(file)
        << u"无法打开数据库文件“%1”。"_s.arg(file)
        << u"驱动程序没有给出原因。尝试的连接：DRIVER=MDBTools;DBQ=%1;PWD=******"_s.arg(file)
        << u"a;b"_s;
}

void TestConnect::failuresSayWhatFailed() {
    QFETCH(QString, connectionString);
    QFETCH(QString, firstLine);
    QFETCH(QString, driverSays);
    QFETCH(QString, password);
    LaneConnection connection;
    connection.setConnectionString(connectionString);
    QString text;
    // If Open() does not throw, text stays empty and the comparison of the first line fails, so no
    // separate check is needed.
    try {
        connection.Open();
    } catch (const DbError& e) {
        text = e.text();
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }
    const QStringList lines = text.split(u'\n');
    QCOMPARE(lines.value(0), firstLine);
    QVERIFY2(lines.size() >= 2, qPrintable(text));
    QVERIFY2(text.contains(driverSays), qPrintable(text));
    // A set drops duplicates, so equal sizes mean that no line is repeated, even when a driver
    // reports the same message twice.
    QCOMPARE(QSet<QString>(lines.begin(), lines.end()).size(), lines.size());
    // An empty password would be found in any text, so rows without one skip this check.
    if (!password.isEmpty())
        QVERIFY2(!text.contains(password), qPrintable(text));
    QVERIFY(!connection.Connected());
}

// An error without a record and one made from an empty string give the same fallback text, and
// what() is that text in UTF-8.
void TestConnect::errorTextIsNeverBlank() {
    const DbError silent{std::vector<DbDiagnostic>{}};
    QVERIFY(!silent.text().isEmpty());
    QCOMPARE(QString::fromUtf8(silent.what()), silent.text());
    QCOMPARE(QString::fromUtf8(DbError(QString()).what()), silent.text());

    // Three records, the first two identical: the text has two lines, since the repeated message
    // is kept once.
    const DbError twice({{u"08001"_s, 20009, u"Unable to connect"_s},
                         {u"08001"_s, 20009, u"Unable to connect"_s},
                         {u"08S01"_s, 0, u"Connection refused"_s}});
    QCOMPARE(twice.text(), u"Unable to connect\nConnection refused"_s);
    // Puts a sentence in front of an existing error. The state still comes from that error's first
    // record, 08001.
    const DbError led(u"无法连接。"_s, twice);
    QCOMPARE(QString::fromUtf8(led.what()), u"无法连接。\nUnable to connect\nConnection refused"_s);
    QCOMPARE(led.state(), u"08001"_s);
}

// The tests use widgets, so this main function creates a QApplication before running them.
QTEST_MAIN(TestConnect)
#include "tst_connect.moc"
