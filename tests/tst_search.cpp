/*
 * Searches tables through the main window's field chooser, keyword box and button, and compares
 * the rows found with known keys on MariaDB, SQLite and an Access file. For the writable sources a
 * separate connection first builds the table; then the window connects, opens it by a double click
 * and search() presses the button. The outcome is read from the third status panel, which gives
 * the count, and from the grid, whose first column gives the keys. The tests use one set of
 * windows that they do not create, so a case must not leave an edit pending for the next.
 */
#include "app/Forms.h"
#include "app/Unit1.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDBNavigator.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "widgets/KeyEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace UiDriver;

namespace {

const QString sqliteDsnName = u"search"_s;

// SQLite needs neither a server nor a fixture here, so it falls through to true.
bool available(const QString& backend) {
    if (backend == u"mariadb"_s)
        return TestSupport::mariaDb().has_value();
    if (backend == u"access"_s)
        return !TestSupport::fixture(u"nwind.mdb"_s).isEmpty();
    return true;
}

// Meant for a backend that available() has refused; whatever is not Access is reported as a
// missing MariaDB server.
QString whyUnavailable(const QString& backend) {
    return backend == u"access"_s ? TestSupport::fixtureNotFound(u"nwind.mdb"_s)
                                  : u"no MariaDB test server"_s;
}

// Connects to `backend` and opens its search table: `people` on the writable sources,
// `Orders` in nwind.mdb.
QString openSearchTable(const QString& backend) {
    // The Access file is only read, so the setup is skipped for it and its own data is used. The
    // setup connection ends with this block, before the window connects.
    if (backend != u"access"_s) {
        TADOConnection admin;
        admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
        // Dropping first gives a case the same five rows whatever an earlier one did to them. The
        // notes tell apart a percent sign, an underscore, NULL, an empty string and plain text.
        for (const QString& sql :
             {u"DROP TABLE IF EXISTS people"_s,
              u"CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(20), note VARCHAR(20), "
              "n INTEGER)"_s,
              u"INSERT INTO people VALUES (1, 'O''Brien', '100% sure', 10), (2, 'Anna', 'a_b', "
              u"25), "
              "(3, 'Ben', NULL, 31), (4, 'Carl', '', 7), (5, '张伟', 'ab', 1)"_s}) {
            // This function returns a value, so the QVERIFY family, which returns nothing on
            // failure, cannot be used. An empty name reports the failure and callers check for it.
            if (!TestSupport::exec(admin, sql))
                return QString();
        }
    }
    connectBackend(backend, sqliteDsnName);
    const QString table = backend == u"access"_s ? u"Orders"_s : u"people"_s;
    return doubleClickTable(table) ? table : QString();
}

// Keys in ascending order, as "1 3 4".
QString keyList(QList<qlonglong> keys) {
    std::sort(keys.begin(), keys.end());
    QStringList texts;
    for (const qlonglong key : keys)
        texts << QString::number(key);
    return texts.join(u' ');
}

// Counts separators and adds one: "1 2 4 5" has three spaces and gives 4. The empty string needs
// its own answer, or it would count as one key.
int keyCount(const QString& keys) {
    return keys.isEmpty() ? 0 : static_cast<int>(keys.count(u' ')) + 1;
}

// The first column of each row the grid shows.
QString shownKeys() {
    QList<qlonglong> keys;
    for (int row = 0; row < gridRows(); ++row)
        keys << gridText(row, 0).toLongLong();
    return keyList(keys);
}

// The keys of the open table's rows whose `field` holds a value, as shownKeys() gives them.
QString keysWithAValueIn(const QString& field) {
    const TADOTable& table = Form1->ADOTable1;
    QStringList names;
    table.GetFieldNames(names);
    const auto column = static_cast<int>(names.indexOf(field));
    QList<qlonglong> keys;
    for (int row = 0; column >= 0 && row < table.RecordCount(); ++row) {
        if (!table.isNull(row, column))
            keys << table.value(row, 0).toLongLong();
    }
    return keyList(keys);
}

// The orders of nwind.mdb whose ShipName holds "super" (in any case), "Bon app'" and "L?la".
const QString superOrders = u"10255 10283 10296 10330 10357 10381 10419 10461 10499 10537 10543 "
                            "10666 10751 10758 10780 10823 10899 10931 10951 10997 11033 11065 "
                            "11071 11075"_s;
// The lists are written in ascending order with single spaces, the form keyList() produces, so
// they can be compared as text.
const QString bonAppOrders = u"10331 10340 10362 10470 10511 10525 10663 10715 10730 10732 10755 "
                             "10827 10871 10876 10932 10940 11076"_s;
// These orders are also part of superOrders, so the L_la search has to return fewer rows than the
// one for "super".
const QString lilaOrders = u"10283 10296 10330 10357 10381 10461 10499 10543 10780 10823 10899 "
                           "10997 11065 11071"_s;

// Sets the controls and presses the button as a user would, then waits, so callers can read the
// panel and the grid straight away.
void search(const QString& field, const QString& keyword) {
    Form1->ComboBox1->setCurrentText(field);
    Form1->Edit1->setText(keyword);
    Form1->Button1->click();
    UiDriver::waitUntilIdle();
}

} // namespace

// There is no init() here: cases get a known state by rebuilding their table and connecting the
// window again.
class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void findsRowsContainingTheKeyword_data();
    void findsRowsContainingTheKeyword();
    void enterInTheKeywordBoxSearches();
    void clickEmptiesTheKeywordBox();
    void noFieldChosenDoesNothing();
    void failureIsSilent();
    void doubleClickBringsTheTableBack();
    void refusedPendingEditStopsTheSearch();
    void backslashIsAnOrdinaryCharacter_data();
    void backslashIsAnOrdinaryCharacter();
    void fieldNamesThatNeedQuoting_data();
    void fieldNamesThatNeedQuoting();
    void searchesASavedQuery();
    void searchWaitsWhileTheConnectionIsBusy_data();
    void searchWaitsWhileTheConnectionIsBusy();
};

void TestSearch::findsRowsContainingTheKeyword_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keyword");
    // The keys of the rows found (see shownKeys()); "*" for every row whose field holds a value.
    QTest::addColumn<QString>("found");
    QTest::addColumn<int>("count"); // what the panel says
    // Keywords match anywhere in the value, numbers included: 1 is found in 10, 31 and 1 but not
    // in 25 or 7, giving keys 1, 3 and 5. "%" and the empty keyword find the empty note of row 4
    // but not the NULL of row 3. "_" needs one character and so misses row 4, and "a_b" misses the
    // two-character note "ab" of row 5.
    for (const QString& backend : {u"mariadb"_s, u"sqlite"_s}) {
        // Returns the new row with its backend already filled in, as a pointer because the lambda
        // would otherwise return a copy; the caller streams the remaining columns into it.
        const auto row = [&](const char* name) {
            return &(QTest::addRow("%s: %s", qPrintable(backend), name) << backend);
        };
        *row("ordinary") << u"name"_s << u"nn"_s << u"2"_s << 1;
        *row("any case") << u"name"_s << u"ANNA"_s << u"2"_s << 1;
        *row("quote") << u"name"_s << u"O'Brien"_s << u"1"_s << 1;
        *row("statement text stays text") << u"name"_s << u"' OR '1'='1"_s << QString() << 0;
        *row("percent is a wildcard") << u"note"_s << u"%"_s << u"1 2 4 5"_s << 4;
        *row("underscore is one character") << u"note"_s << u"a_b"_s << u"2"_s << 1;
        *row("underscore matches any") << u"note"_s << u"_"_s << u"1 2 5"_s << 3;
        *row("empty keyword: every non-null") << u"note"_s << QString() << u"1 2 4 5"_s << 4;
        *row("numeric field") << u"n"_s << u"1"_s << u"1 3 5"_s << 3;
        *row("chinese") << u"name"_s << u"伟"_s << u"5"_s << 1;
    }
    // The rows marked "*" still state a fixed count, so the keys computed from the open table are
    // backed by a number that does not depend on that computation.
    const auto row = [](const char* name) {
        return &(QTest::addRow("access: %s", name) << u"access"_s);
    };
    *row("ordinary") << u"ShipName"_s << u"Super"_s << superOrders << 24;
    *row("any case") << u"ShipName"_s << u"super"_s << superOrders << 24;
    *row("quote") << u"ShipName"_s << u"Bon app'"_s << bonAppOrders << 17;
    *row("underscore is one character") << u"ShipName"_s << u"L_la"_s << lilaOrders << 14;
    *row("percent is a wildcard") << u"ShipName"_s << u"%"_s << u"*"_s << 830;
    *row("empty keyword: every non-null") << u"ShipRegion"_s << QString() << u"*"_s << 323;
    *row("numeric field") << u"OrderID"_s << u"1033"_s
                          << u"10330 10331 10332 10333 10334 10335 10336 10337 10338 10339 11033"_s
                          << 11;
}

void TestSearch::findsRowsContainingTheKeyword() {
    QFETCH(QString, backend);
    QFETCH(QString, field);
    QFETCH(QString, keyword);
    QFETCH(QString, found);
    QFETCH(int, count);
    if (!available(backend))
        QUORLIN_MISSING(whyUnavailable(backend));
    const QString table = openSearchTable(backend);
    QVERIFY(!table.isEmpty());
    // Resolved while the freshly opened table is still unfiltered.
    if (found == u"*"_s)
        found = keysWithAValueIn(field);
    // Has to exist before the search, so that a message box is answered instead of blocking the
    // test, and its text is recorded.
    MessageBoxAnswerer boxes;
    search(field, keyword);
    QCOMPARE(panelText(2), u" 共找到记录：(%1)"_s.arg(count));
    QCOMPARE(gridRows(), count);
    QCOMPARE(shownKeys(), found);
    QVERIFY(boxes.texts.isEmpty());
    // The search changes neither the keyword, the chooser nor the enabled state.
    QCOMPARE(Form1->Edit1->text(), keyword);
    QCOMPARE(Form1->ComboBox1->currentText(), field);
    QVERIFY(Form1->Button1->isEnabled());
}

// Pressing Enter must do what the button does. Only Ben contains "Be", so one row is left, and the
// keyword stays in the box, unlike after a mouse click.
void TestSearch::enterInTheKeywordBoxSearches() {
    QVERIFY(!openSearchTable(u"sqlite"_s).isEmpty());
    Form1->ComboBox1->setCurrentText(u"name"_s);
    Form1->Edit1->setText(u"Be"_s);
    Form1->Edit1->setFocus();
    QTest::keyClick(Form1->Edit1, Qt::Key_Return);
    UiDriver::waitUntilIdle();
    QCOMPARE(panelText(2), u" 共找到记录：(1)"_s);
    QCOMPARE(gridText(0, 1), u"Ben"_s);
    QCOMPARE(Form1->Edit1->text(), u"Be"_s);
}

void TestSearch::clickEmptiesTheKeywordBox() {
    QVERIFY(!openSearchTable(u"sqlite"_s).isEmpty());
    Form1->Edit1->setText(u"关键字"_s);
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    QCOMPARE(Form1->Edit1->text(), QString());
    // The second round shows that a later click empties the box too, not just the first one.
    Form1->Edit1->setText(u"again"_s);
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    QCOMPARE(Form1->Edit1->text(), QString());
}

void TestSearch::noFieldChosenDoesNothing() {
    QVERIFY(!openSearchTable(u"sqlite"_s).isEmpty());
    const QString panel = panelText(2);
    // Index -1 means that no field is chosen. Panel and grid must then stay as the double click
    // left them.
    Form1->ComboBox1->setCurrentIndex(-1);
    Form1->Button1->click();
    UiDriver::waitUntilIdle();
    QCOMPARE(panelText(2), panel);
    QCOMPARE(gridRows(), 5);
}

void TestSearch::failureIsSilent() {
    QVERIFY(!openSearchTable(u"sqlite"_s).isEmpty());
    const QString panel = panelText(2);
    TADOConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, u"sqlite"_s));
    // The table is dropped over a second connection, so the window still shows it and learns of
    // the loss only when its search fails.
    QUORLIN_EXEC(admin, u"DROP TABLE people"_s);
    MessageBoxAnswerer boxes;
    search(u"name"_s, u"a"_s);
    // Gives a message box that is opened later from the event loop the time to appear before its
    // absence is checked.
    QTest::qWait(50);
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(panelText(2), panel);
    // The failed search leaves the grid empty, although the panel keeps its earlier text.
    QCOMPARE(gridRows(), 0);
}

// The same table is opened a second time while a search result is on show. That must replace the
// single row with the full five and put the table's name and count back in the panel.
void TestSearch::doubleClickBringsTheTableBack() {
    QVERIFY(!openSearchTable(u"sqlite"_s).isEmpty());
    search(u"name"_s, u"Anna"_s);
    QCOMPARE(gridRows(), 1);
    QVERIFY(doubleClickTable(u"people"_s));
    QCOMPARE(gridRows(), 5);
    QCOMPARE(panelText(2), u"people (5)"_s);
}

void TestSearch::refusedPendingEditStopsTheSearch() {
    QVERIFY(!openSearchTable(u"sqlite"_s).isEmpty());
    const QString panel = panelText(2);
    QAbstractItemModel* model = Form1->DBGrid1->model();
    // Leaves row 0 changed but not posted. The delete below removes that row on the server, so
    // posting the change finds nothing to update.
    QVERIFY(model->setData(model->index(0, 1), u"Olivia"_s, Qt::EditRole));
    TADOConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, u"sqlite"_s));
    QUORLIN_EXEC(admin, u"DELETE FROM people WHERE id = 1"_s);

    MessageBoxAnswerer boxes;
    // The keyword does not matter here: the pending edit is posted first, and its refusal has to
    // stop the search.
    search(u"name"_s, u"a"_s);
    // Polled, because the box may open only after search() has returned.
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().contains(u"修改或删除"_s), qPrintable(boxes.texts.first()));
    // Nothing was searched, and the edit is still there to correct or cancel.
    QCOMPARE(panelText(2), panel);
    QCOMPARE(gridRows(), 5);
    QCOMPARE(gridText(0, 1), u"Olivia"_s);
    QCOMPARE(Form1->ADOTable1.State(), DataSetState::Edit);
    // The windows are shared, so the edit is cancelled here; left pending, it would reach the next
    // test.
    Form1->ADOTable1.Cancel();
}

// The rows are C:\dir, x C:\, 100%, a!b and plain, numbered 1 to 5. A backslash before "%" must
// not turn it into a plain character: "\%" means a backslash followed by anything and finds 1 and
// 2. The exclamation mark cases ask the same of another character that a statement could use for
// escaping. "0_" finds only 100%, where a character follows a zero.
void TestSearch::backslashIsAnOrdinaryCharacter_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("found"); // the keys of the rows found (see shownKeys())
    for (const QString& backend : {u"mariadb"_s, u"sqlite"_s}) {
        const auto row = [&](const char* name) {
            return &(QTest::addRow("%s: %s", qPrintable(backend), name) << backend);
        };
        *row("backslash alone") << u"\\"_s << u"1 2"_s;
        *row("drive") << u"C:\\"_s << u"1 2"_s;
        *row("backslash before a letter") << u":\\d"_s << u"1"_s;
        *row("backslash before percent") << u"\\%"_s << u"1 2"_s;
        *row("exclamation mark") << u"!"_s << u"4"_s;
        *row("exclamation mark before percent") << u"!%"_s << u"4"_s;
        *row("percent still a wildcard") << u"%"_s << u"1 2 3 4 5"_s;
        *row("underscore still one character") << u"0_"_s << u"3"_s;
    }
}

void TestSearch::backslashIsAnOrdinaryCharacter() {
    QFETCH(QString, backend);
    QFETCH(QString, keyword);
    QFETCH(QString, found);
    if (!available(backend))
        QUORLIN_MISSING(whyUnavailable(backend));
    {
        TADOConnection admin;
        admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
        QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS paths"_s);
        QUORLIN_EXEC(admin, u"CREATE TABLE paths (id INTEGER PRIMARY KEY, path VARCHAR(20))"_s);
        // The values are bound, not written into the statement: MariaDB by default reads a
        // backslash in a string literal as an escape and SQLite does not, so one literal could not
        // store the same text in both.
        QUORLIN_EXEC(admin,
                     TestSupport::SetupStatement(
                         u"INSERT INTO paths VALUES (1, ?), (2, ?), (3, ?), (4, ?), (5, ?)"_s,
                         {QVariant(u"C:\\dir"_s), QVariant(u"x C:\\"_s), QVariant(u"100%"_s),
                          QVariant(u"a!b"_s), QVariant(u"plain"_s)}));
    }
    connectBackend(backend, sqliteDsnName);
    QVERIFY(doubleClickTable(u"paths"_s));
    MessageBoxAnswerer boxes;
    search(u"path"_s, keyword);
    // The expected count is derived from the key list, so the two cannot disagree.
    QCOMPARE(panelText(2), u" 共找到记录：(%1)"_s.arg(keyCount(found)));
    QCOMPARE(gridRows(), keyCount(found));
    QCOMPARE(shownKeys(), found);
    QVERIFY(boxes.texts.isEmpty());
}

void TestSearch::fieldNamesThatNeedQuoting_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("field");
    for (const QString& backend : {u"mariadb"_s, u"sqlite"_s}) {
        // A space, a single quote, a reserved word, double quotes and a backquote: each would
        // break a statement, or change its meaning, if the name went in unquoted or quoted without
        // care.
        for (const QString& field :
             {u"first name"_s, u"it's"_s, u"order"_s, u"say \"hi\""_s, u"back`tick"_s})
            QTest::addRow("%s: %s", qPrintable(backend), qPrintable(field)) << backend << field;
    }
}

// The chosen field reaches the statement as one quoted name, whatever it holds.
void TestSearch::fieldNamesThatNeedQuoting() {
    QFETCH(QString, backend);
    QFETCH(QString, field);
    if (!available(backend))
        QUORLIN_MISSING(whyUnavailable(backend));
    {
        // For the column definition, a backquote inside the name is doubled, so back`tick is
        // written as `back``tick`. The table is dropped and made again because its column name
        // differs from row to row.
        TADOConnection admin;
        admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
        // Both servers take backquoted names in their DDL.
        const QString column = u"`"_s + QString(field).replace(u"`"_s, u"``"_s) + u"`"_s;
        QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS oddnames"_s);
        QUORLIN_EXEC(
            admin, u"CREATE TABLE oddnames (id INTEGER PRIMARY KEY, %1 VARCHAR(20))"_s.arg(column));
        // Only 'x1' and 'x2' hold the keyword; 'y' and the NULL are there to be left out, which
        // gives keys 1 and 3.
        QUORLIN_EXEC(admin,
                     u"INSERT INTO oddnames VALUES (1, 'x1'), (2, 'y'), (3, 'x2'), (4, NULL)"_s);
    }
    connectBackend(backend, sqliteDsnName);
    QVERIFY(doubleClickTable(u"oddnames"_s));
    MessageBoxAnswerer boxes;
    search(field, u"x"_s);
    QCOMPARE(panelText(2), u" 共找到记录：(2)"_s);
    QCOMPARE(gridRows(), 2);
    QCOMPARE(shownKeys(), u"1 3"_s);
    QVERIFY(boxes.texts.isEmpty());
}

// An Access file's saved query opens like a table, and is searched like one.
void TestSearch::searchesASavedQuery() {
    QUORLIN_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    connectBackend(u"access"_s, sqliteDsnName);
    QVERIFY(doubleClickTable(u"Current Product List"_s));
    const TADOTable& query = Form1->ADOTable1;
    // The expected keys are worked out here from the second column, ignoring case, before the
    // search runs, so they do not depend on the search's own matching.
    QList<qlonglong> expected;
    for (int row = 0; row < query.RecordCount(); ++row)
        if (query.value(row, 1).toString().contains(u"an"_s, Qt::CaseInsensitive))
            expected << query.value(row, 0).toLongLong();
    // Requires some rows but not all of them to match; otherwise a search that did nothing could
    // pass.
    QVERIFY(expected.size() > 1 && expected.size() < query.RecordCount());
    MessageBoxAnswerer boxes;
    search(u"ProductName"_s, u"AN"_s);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
    QCOMPARE(panelText(2), u" 共找到记录：(%1)"_s.arg(expected.size()));
    QCOMPARE(shownKeys(), keyList(expected));
}

// The connection can be busy for two reasons, and the button has to follow both.
void TestSearch::searchWaitsWhileTheConnectionIsBusy_data() {
    QTest::addColumn<bool>("posting");
    QTest::newRow("a search reads") << false;
    QTest::newRow("an edit is posted") << true;
}

// A search cannot start while the window waits for the database, and can again once it has
// answered.
void TestSearch::searchWaitsWhileTheConnectionIsBusy() {
    QUORLIN_REQUIRE_MARIADB(server);
    QFETCH(bool, posting);
    QVERIFY(!openSearchTable(u"mariadb"_s).isEmpty());
    QVERIFY(Form1->Button1->isEnabled());
    MessageBoxAnswerer boxes;
    {
        // Holds the server back until this block ends. Without the pause the answer could arrive
        // before the busy state is checked. The object's destructor lets the server go on, so the
        // waiting for idle has to come after the block.
        const TestSupport::ServerPause pause;
        QVERIFY(pause.active());
        if (posting) {
            QAbstractItemModel* model = Form1->DBGrid1->model();
            // Changes Anna to Anne in the second row. Pressing the navigator's post button then
            // sends it, and that request stays open during the pause.
            QVERIFY(model->setData(model->index(1, 1), u"Anne"_s, Qt::EditRole));
            Form1->DBNavigator1->findChild<QToolButton*>(u"nbPost"_s)->click();
        } else {
            Form1->ComboBox1->setCurrentText(u"name"_s);
            Form1->Edit1->setText(u"nn"_s);
            Form1->Button1->click();
        }
        QVERIFY(Form1->ADOConnection1.worker().isBusy());
        // The button may be disabled a moment after the work starts, hence the polling. The
        // keyword box stays enabled, so typing can go on.
        QTRY_VERIFY(!Form1->Button1->isEnabled());
        QVERIFY(Form1->Edit1->isEnabled());
    }
    QVERIFY(waitUntilIdle());
    QTRY_VERIFY(Form1->Button1->isEnabled());
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
    // Waiting must not lose the work: the posted edit has left the table in browse state with the
    // new name, or the search has found Anna, whose key is 2.
    if (posting) {
        QCOMPARE(Form1->ADOTable1.State(), DataSetState::Browse);
        QCOMPARE(gridText(1, 1), u"Anne"_s);
    } else {
        QCOMPARE(shownKeys(), u"2"_s);
    }
}

QUORLIN_PROGRAM_TEST_MAIN(TestSearch)
#include "tst_search.moc"
