/*
 * Drives the program's main window against Access, MariaDB and SQLite databases, checking what
 * opening, editing, searching and refreshing a table leave on screen and in the database. Apart
 * from the Access case and the double-click without a selection, a case prepares its tables
 * through an admin connection, lets the window connect, acts on Form1 or Form6, and waits until
 * the program is idle before looking. Edits are read back through the admin connection, so a value
 * that merely shows in the grid doesn't count as saved. The forms are global and outlive a case,
 * so connecting comes before any other use of them.
 */
#include "app/Forms.h"
#include "app/Unit1.h"
#include "browse/Unit6.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDBNavigator.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "widgets/KeyEdit.h"
#include "widgets/KeyMemo.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace UiDriver;

namespace {

// The admin connection and the window must both be given this name: that is how a table created by
// the one is found by the other.
const QString sqliteDsnName = u"tableview"_s;

// In the order of the box, which the cases compare with the table's column order.
QStringList comboItems() {
    QStringList items;
    for (int i = 0; i < Form1->ComboBox1->count(); ++i)
        items << Form1->ComboBox1->itemText(i);
    return items;
}

// The rows `sql` yields, read apart from the program on the test's own thread.
RowStore rowsOf(LaneConnection& connection, const QString& sql) {
    Statement statement(connection);
    statement.execute(sql);
    return statement.readAll().second;
}

} // namespace

class TestTableView : public QObject {
    Q_OBJECT
private slots:
    void accessTableOpens();
    void awkwardNamesOpen_data();
    void awkwardNamesOpen();
    void editPostsThroughTheGrid_data();
    void editPostsThroughTheGrid();
    void longColumnNamesShowWholeAndPost_data();
    void longColumnNamesShowWholeAndPost();
    void failedOpenLeavesTheFormerState();
    void doubleClickWithoutSelectionDoesNothing();
    void refreshKeepsAQueryResult();
    void emptyPendingInsertIsDroppedByTheNextAction_data();
    void emptyPendingInsertIsDroppedByTheNextAction();
    void searchResultEditIsPostedByTheNextAction_data();
    void searchResultEditIsPostedByTheNextAction();
};

// Opens two tables one after the other on the same connection, the second with a name outside
// ASCII.
void TestTableView::accessTableOpens() {
    QUORLIN_REQUIRE_FIXTURE(path, "nwind.mdb");
    connectAccess(path);
    QVERIFY(doubleClickTable(u"Orders"_s));
    // For Access the name appears in brackets, in the panel and as the current table alike; the
    // MariaDB and SQLite cases expect the bare name.
    QCOMPARE(panelText(2), u"[Orders] (830)"_s);
    QCOMPARE(Form1->currentTable(), u"[Orders]"_s);
    QCOMPARE(comboItems(),
             (QStringList{u"OrderID"_s, u"CustomerID"_s, u"EmployeeID"_s, u"OrderDate"_s,
                          u"RequiredDate"_s, u"ShippedDate"_s, u"ShipVia"_s, u"Freight"_s,
                          u"ShipName"_s, u"ShipAddress"_s, u"ShipCity"_s, u"ShipRegion"_s,
                          u"ShipPostalCode"_s, u"ShipCountry"_s}));
    // Opening fills the column list but chooses nothing, which is why the search cases set an
    // index before they press Button1.
    QCOMPARE(Form1->ComboBox1->currentIndex(), -1);
    QVERIFY(Form1->Edit1->isEnabled());
    QVERIFY(Form1->Button1->isEnabled());
    QCOMPARE(gridRows(), 830);
    // The rows come in the order they are read, not sorted by OrderID: the ids from 10330 to 11077
    // are 748 distinct values at most, too few for 830 rows.
    QCOMPARE(gridText(0, 0), u"10330"_s);
    QCOMPARE(gridText(0, 1), u"LILAS"_s);
    QCOMPARE(gridText(829, 0), u"11077"_s);
    // The columns were fitted to the rows, not only to their titles.
    const QFontMetrics metrics(Form1->DBGrid1->font());
    // Column 9 is ShipAddress. This check makes the next one mean something: were the first
    // address narrower than the title, a column fitted to its title alone would pass too.
    QVERIFY(metrics.horizontalAdvance(gridText(0, 9)) >
            metrics.horizontalAdvance(u"ShipAddress"_s));
    QVERIFY(Form1->DBGrid1->columnWidth(9) > metrics.horizontalAdvance(gridText(0, 9)));
    // The shared fixture is read-only, so nothing is written into it: the navigator offers no
    // editing.
    QVERIFY(!Form1->DBNavigator1->findChild<QToolButton*>(u"nbEdit"_s)->isEnabled());
    QVERIFY(!Form1->DBNavigator1->findChild<QToolButton*>(u"nbInsert"_s)->isEnabled());

    // The number of rows isn't fixed here, just that the panel names the table and that there are
    // some.
    QVERIFY(doubleClickTable(u"Umsätze"_s));
    QVERIFY2(panelText(2).startsWith(u"[Umsätze] ("_s), qPrintable(panelText(2)));
    QVERIFY(gridRows() > 0);
}

void TestTableView::awkwardNamesOpen_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("name");
    // Two backends by six names give twelve cases. Beside the plain Orders there are a blank, an
    // SQL keyword, a closing bracket, a backtick and Chinese characters, each of which breaks or
    // changes a statement that puts the name in unquoted or wrongly quoted.
    for (const QString& backend : {u"mariadb"_s, u"sqlite"_s}) {
        for (const QString& name :
             {u"Orders"_s, u"with blank"_s, u"order"_s, u"a]b"_s, u"tick`s"_s, u"订单"_s})
            QTest::addRow("%s %s", qPrintable(backend), qPrintable(name)) << backend << name;
    }
}

void TestTableView::awkwardNamesOpen() {
    QFETCH(QString, backend);
    QFETCH(QString, name);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QSKIP("no MariaDB test server");
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
    // Opened before dialect() is asked to quote the name; the cases that quote nothing go straight
    // to their first statement.
    admin.Open();
    const QString quoted = admin.dialect().quoteIdentifier(name);
    QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS "_s + quoted);
    QUORLIN_EXEC(admin,
                 u"CREATE TABLE "_s + quoted + u" (id INTEGER PRIMARY KEY, v VARCHAR(10))"_s);
    QUORLIN_EXEC(admin, u"INSERT INTO "_s + quoted + u" VALUES (1, 'a'), (2, 'b')"_s);

    connectBackend(backend, sqliteDsnName);
    // On failure the message lists the tables the window does offer, which tells a missing name
    // from a garbled one.
    QVERIFY2(doubleClickTable(name), qPrintable(listedTables().join(u", "_s)));
    QCOMPARE(panelText(2), name + u" (2)"_s);
    QCOMPARE(Form1->currentTable(), name);
    QCOMPARE(gridRows(), 2);
    QCOMPARE(gridText(1, 1), u"b"_s);
    // Reached just when all checks pass, since a failing QVERIFY or QCOMPARE returns at once. The
    // DROP TABLE IF EXISTS at the start clears what such a run left behind.
    QUORLIN_EXEC(admin, u"DROP TABLE "_s + quoted);
}

void TestTableView::editPostsThroughTheGrid_data() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("mariadb") << u"mariadb"_s;
    QTest::newRow("sqlite") << u"sqlite"_s;
}

void TestTableView::editPostsThroughTheGrid() {
    QFETCH(QString, backend);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QSKIP("no MariaDB test server");
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
    QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS people"_s);
    QUORLIN_EXEC(admin, u"CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(20))"_s);
    QUORLIN_EXEC(admin, u"INSERT INTO people VALUES (1, 'Anna'), (2, 'Ben'), (3, 'Carl')"_s);
    connectBackend(backend, sqliteDsnName);
    QVERIFY(doubleClickTable(u"people"_s));

    QAbstractItemModel* model = Form1->DBGrid1->model();
    // Row 1, column 1 is Ben's name, both counted from 0. setData changes the grid's row; the
    // click on nbPost is what sends it to the database.
    QVERIFY(model->setData(model->index(1, 1), u"Bernd 本"_s, Qt::EditRole));
    Form1->DBNavigator1->findChild<QToolButton*>(u"nbPost"_s)->click();
    UiDriver::waitUntilIdle();
    QCOMPARE(rowsOf(admin, u"SELECT * FROM people"_s).value(1, 1).toString(), u"Bernd 本"_s);

    // Deleting asks first; No keeps the row, Yes removes it from the database too.
    Form1->ADOTable1.MoveTo(2);
    {
        // The answerer lives in a block of its own, so the one saying No is gone before the one
        // saying Yes is made. Its texts must come to exactly one: a delete without a question, or
        // with two, fails.
        MessageBoxAnswerer no(QMessageBox::No);
        Form1->DBNavigator1->findChild<QToolButton*>(u"nbDelete"_s)->click();
        UiDriver::waitUntilIdle();
        QTRY_COMPARE(no.texts.size(), 1);
    }
    QCOMPARE(gridRows(), 3);
    {
        MessageBoxAnswerer yes(QMessageBox::Yes);
        Form1->DBNavigator1->findChild<QToolButton*>(u"nbDelete"_s)->click();
        UiDriver::waitUntilIdle();
        QTRY_COMPARE(yes.texts.size(), 1);
    }
    QCOMPARE(gridRows(), 2);
    // Counted in the database as well, because the grid alone could lose the row without the table
    // losing it.
    QCOMPARE(rowsOf(admin, u"SELECT * FROM people"_s).rowCount(), 2);
}

void TestTableView::longColumnNamesShowWholeAndPost_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("name");
    const QString name = u"这是一个用来检查很长的中文列名能否完整显示复制导出以及在该列中保存"_s;
    for (const QString& backend : {u"mariadb"_s, u"sqlite"_s}) {
        // Prefixes of the 33-character name. These characters take three bytes each in UTF-8, so
        // the lengths are 78, 81 and 90 bytes: a limit counted in bytes is met much sooner than
        // one counted in characters.
        for (int length : {26, 27, 30})
            QTest::addRow("%s %d", qPrintable(backend), length) << backend << name.left(length);
    }
}

// A long Chinese column name arrives whole in the window, for the table and for a statement's
// result, and an edit in that column is posted by it.
void TestTableView::longColumnNamesShowWholeAndPost() {
    QFETCH(QString, backend);
    QFETCH(QString, name);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QSKIP("no MariaDB test server");
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
    admin.Open();
    const QString quoted = admin.dialect().quoteIdentifier(name);
    QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS long_names"_s);
    QUORLIN_EXEC(admin,
                 u"CREATE TABLE long_names (id INTEGER PRIMARY KEY, %1 VARCHAR(20))"_s.arg(quoted));
    QUORLIN_EXEC(admin, u"INSERT INTO long_names VALUES (1, 'old')"_s);
    connectBackend(backend, sqliteDsnName);
    QVERIFY(doubleClickTable(u"long_names"_s));
    QAbstractItemModel* model = Form1->DBGrid1->model();
    QStringList names;
    Form1->ADOTable1.GetFieldNames(names);
    // The whole name has to arrive in the data set and, from there, in the search box's column
    // list.
    QCOMPARE(names, (QStringList{u"id"_s, name}));
    QCOMPARE(comboItems(), names);

    QVERIFY(model->setData(model->index(0, 1), u"新的"_s, Qt::EditRole));
    Form1->DBNavigator1->findChild<QToolButton*>(u"nbPost"_s)->click();
    UiDriver::waitUntilIdle();
    QCOMPARE(rowsOf(admin, u"SELECT %1 FROM long_names"_s.arg(quoted)).value(0, 0).toString(),
             u"新的"_s);

    // The second way to the grid: a statement typed into Form6 fills ADOQuery1, where the double
    // click filled ADOTable1.
    Form1->SQLS1->trigger();
    UiDriver::waitUntilIdle();
    QVERIFY(Form6->isVisible());
    Form6->Memo1->setPlainText(u"SELECT %1 FROM long_names"_s.arg(quoted));
    Form6->Button1->click();
    UiDriver::waitUntilIdle();
    QCOMPARE(gridRows(), 1);
    Form1->ADOQuery1.GetFieldNames(names);
    // names still held id and the long name from the table, so this also requires GetFieldNames to
    // replace the list and not append to it.
    QCOMPARE(names, QStringList{name});
    // Form6 is shared with the later cases and would otherwise stay open over them.
    Form6->close();
}

void TestTableView::failedOpenLeavesTheFormerState() {
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, u"sqlite"_s));
    QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS kept"_s);
    QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS doomed"_s);
    QUORLIN_EXEC(admin, u"CREATE TABLE kept (k INTEGER, label VARCHAR(5))"_s);
    QUORLIN_EXEC(admin, u"CREATE TABLE doomed (d INTEGER)"_s);
    connectDsn(sqliteDsnName);
    QVERIFY(doubleClickTable(u"kept"_s));
    const QString panel = panelText(2);
    // Dropped after the window has connected, so its list still offers a table that no longer
    // exists.
    QUORLIN_EXEC(admin, u"DROP TABLE doomed"_s);

    MessageBoxAnswerer ok;
    // True although the open fails: the double click itself took place, and the failure shows in
    // the message box.
    QVERIFY(doubleClickTable(u"doomed"_s));
    QTRY_COMPARE(ok.texts.size(), 1);
    QVERIFY2(ok.texts.first().contains(u"doomed"_s), qPrintable(ok.texts.first()));
    // The search is switched off, while the column list, the current table and the panel below go
    // on describing kept.
    QVERIFY(!Form1->Edit1->isEnabled());
    QVERIFY(!Form1->Button1->isEnabled());
    QCOMPARE(gridRows(), 0);
    QCOMPARE(comboItems(), (QStringList{u"k"_s, u"label"_s}));
    QCOMPARE(Form1->currentTable(), u"kept"_s);
    QCOMPARE(panelText(2), panel);
}

void TestTableView::doubleClickWithoutSelectionDoesNothing() {
    connectDsn(sqliteDsnName);
    Form1->ListBox1->clearSelection();
    // A QListWidget keeps its current item apart from the selection, so both are cleared.
    Form1->ListBox1->setCurrentItem(nullptr);
    const QString panel = panelText(2);
    // Called directly, as there is no item to double-click.
    Form1->ListBox1DblClick();
    UiDriver::waitUntilIdle();
    QCOMPARE(panelText(2), panel);
    QVERIFY(!Form1->Edit1->isEnabled());
}

void TestTableView::refreshKeepsAQueryResult() {
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, u"sqlite"_s));
    QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS fruit"_s);
    QUORLIN_EXEC(admin, u"CREATE TABLE fruit (name VARCHAR(10))"_s);
    QUORLIN_EXEC(admin, u"INSERT INTO fruit VALUES ('apple'), ('pear'), ('plum')"_s);
    connectDsn(sqliteDsnName);
    QVERIFY(doubleClickTable(u"fruit"_s));
    Form1->ComboBox1->setCurrentIndex(0);
    Form1->Edit1->setText(u"p"_s);
    Form1->Button1->click();
    UiDriver::waitUntilIdle();
    // All three names contain a p, apple not at its start, so the search matches inside the text.
    QCOMPARE(panelText(2), u" 共找到记录：(3)"_s);
    // Created after the window connected, so the list can show it only once refreshed. No case
    // drops it, hence IF NOT EXISTS.
    QUORLIN_EXEC(admin, u"CREATE TABLE IF NOT EXISTS late_arrival (x INTEGER)"_s);

    Form1->R1->trigger();
    UiDriver::waitUntilIdle();
    QVERIFY(listedTables().contains(u"late_arrival"_s));
    // The panel goes back to its prompt to choose a table, while the search's three rows, the
    // chosen column and the enabled search stay.
    QCOMPARE(panelText(2), u"请选择数据表"_s);
    QCOMPARE(gridRows(), 3);
    QCOMPARE(Form1->ComboBox1->currentText(), u"name"_s);
    QVERIFY(Form1->Edit1->isEnabled());
}

// The panel text tells that the action really ran. The row named open has no branch of its own in
// the cases: it falls to their last else, which opens veg with its one row.
void TestTableView::emptyPendingInsertIsDroppedByTheNextAction_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("panel");
    QTest::newRow("refresh") << u"refresh"_s << u"请选择数据表"_s;
    QTest::newRow("search") << u"search"_s << u" 共找到记录：(3)"_s;
    QTest::newRow("statement") << u"statement"_s << u" 共找到记录：(3)"_s;
    QTest::newRow("another table") << u"open"_s << u"veg (1)"_s;
}

// A new row the user never typed into is dropped, not posted and not refused, by whatever the
// user does next, as it is by moving to another row.
void TestTableView::emptyPendingInsertIsDroppedByTheNextAction() {
    QFETCH(QString, action);
    QFETCH(QString, panel);
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, u"sqlite"_s));
    QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS fruit"_s);
    QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS veg"_s);
    // NOT NULL makes the difference visible: posting the untouched row would be refused by the
    // database instead of passing quietly.
    QUORLIN_EXEC(admin, u"CREATE TABLE fruit (name VARCHAR(10) NOT NULL)"_s);
    QUORLIN_EXEC(admin, u"INSERT INTO fruit VALUES ('apple'), ('pear'), ('plum')"_s);
    QUORLIN_EXEC(admin, u"CREATE TABLE veg (name VARCHAR(10))"_s);
    QUORLIN_EXEC(admin, u"INSERT INTO veg VALUES ('leek')"_s);
    connectDsn(sqliteDsnName);
    QVERIFY(doubleClickTable(u"fruit"_s));
    Form1->DBNavigator1->findChild<QToolButton*>(u"nbInsert"_s)->click();
    QCOMPARE(Form1->ADOTable1.State(), DataSetState::Insert);

    // In place before the action, so a message box raised by it is recorded; none may be.
    MessageBoxAnswerer boxes;
    if (action == u"refresh"_s) {
        Form1->R1->trigger();
    } else if (action == u"search"_s) {
        Form1->ComboBox1->setCurrentIndex(0);
        Form1->Edit1->setText(u"p"_s);
        Form1->Button1->click();
    } else if (action == u"statement"_s) {
        Form6->Memo1->setPlainText(u"SELECT * FROM fruit"_s);
        Form6->Button1->click();
    } else {
        QVERIFY(doubleClickTable(u"veg"_s));
    }
    QVERIFY(UiDriver::waitUntilIdle());
    QCOMPARE(panelText(2), panel);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QVERIFY(Form1->ADOTable1.State() != DataSetState::Insert);
    // Still the three rows inserted above, so the pending row never reached the table.
    QCOMPARE(rowsOf(admin, u"SELECT COUNT(*) FROM fruit"_s).value(0, 0).toInt(), 3);
}

void TestTableView::searchResultEditIsPostedByTheNextAction_data() {
    // The same actions and panel texts hold here, since fruit again has three rows matching p and
    // veg one.
    emptyPendingInsertIsDroppedByTheNextAction_data();
}

// What the user typed into a search result is saved by whatever the user does next, as an edit
// of the table opened is: the result is a data set of the connection like the table.
void TestTableView::searchResultEditIsPostedByTheNextAction() {
    QFETCH(QString, action);
    QFETCH(QString, panel);
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, u"sqlite"_s));
    QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS fruit"_s);
    QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS veg"_s);
    QUORLIN_EXEC(admin, u"CREATE TABLE fruit (id INTEGER PRIMARY KEY, name VARCHAR(10))"_s);
    QUORLIN_EXEC(admin, u"INSERT INTO fruit VALUES (1, 'apple'), (2, 'pear'), (3, 'plum')"_s);
    QUORLIN_EXEC(admin, u"CREATE TABLE veg (name VARCHAR(10))"_s);
    QUORLIN_EXEC(admin, u"INSERT INTO veg VALUES ('leek')"_s);
    connectDsn(sqliteDsnName);
    QVERIFY(doubleClickTable(u"fruit"_s));
    // Column 1 is name, as this fruit has an id in front of it.
    Form1->ComboBox1->setCurrentIndex(1);
    Form1->Edit1->setText(u"p"_s);
    Form1->Button1->click();
    QVERIFY(UiDriver::waitUntilIdle());
    QCOMPARE(panelText(2), u" 共找到记录：(3)"_s);
    QAbstractItemModel* model = Form1->DBGrid1->model();
    // Turns pear into pears, which still contains a p: a repeated search finds three rows whether
    // it runs before or after the edit is saved, so the panel can't tell. The state and the SELECT
    // at the end do.
    QVERIFY(model->setData(model->index(1, 1), u"pears"_s, Qt::EditRole));
    QCOMPARE(Form1->ADOQuery1.State(), DataSetState::Edit);

    MessageBoxAnswerer boxes;
    if (action == u"refresh"_s) {
        Form1->R1->trigger();
    } else if (action == u"search"_s) {
        // The column and the text are still set from the first search, so pressing the button
        // repeats it over the unsaved edit.
        Form1->Button1->click();
    } else if (action == u"statement"_s) {
        Form6->Memo1->setPlainText(u"SELECT * FROM fruit"_s);
        Form6->Button1->click();
    } else {
        QVERIFY(doubleClickTable(u"veg"_s));
    }
    QVERIFY(UiDriver::waitUntilIdle());
    QCOMPARE(panelText(2), panel);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));
    QVERIFY(Form1->ADOQuery1.State() != DataSetState::Edit);
    QCOMPARE(rowsOf(admin, u"SELECT name FROM fruit WHERE id = 2"_s).value(0, 0).toString(),
             u"pears"_s);
}

QUORLIN_PROGRAM_TEST_MAIN(TestTableView)
#include "tst_tableview.moc"
