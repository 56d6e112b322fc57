/*
 * Drives the program's SQL window through its own widgets and checks what the grid, the status
 * panel, the message boxes, the table list, the databases and the settings file hold afterwards. A
 * typical test calls prepare, which rebuilds its tables and opens one in the main form, then run,
 * which types a statement, clicks and waits until the program is idle. What a statement changed is
 * read back with cell over a separate connection, so the program's own display is not taken as
 * proof. The forms, the databases and the stored history are shared between tests, so a test sets
 * up the state it needs and the history tests empty the stored history before adding to it.
 */
#include "app/Forms.h"
#include "app/Unit1.h"
#include "browse/SqlHighlighter.h"
#include "browse/SqlHistory.h"
#include "browse/Unit6.h"
#include "connect/Unit3.h"
#include "db/ConnectionWorker.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "widgets/KeyEdit.h"
#include "widgets/KeyMemo.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>
#include <optional>

using namespace Qt::StringLiterals;
using namespace UiDriver;

namespace {

const QString sqliteDsnName = u"sqlwindow"_s;

// The one value `sql` yields, read apart from the program on the test's own thread.
QVariant cell(const QString& backend, const QString& sql) {
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
    Statement statement(admin);
    statement.execute(sql);
    const RowStore rows = statement.readAll().second;
    // A result that is not exactly one row comes back as text such as "<0 rows>" or "<3 rows>", so
    // a comparison on strings fails with the row count in its message instead of reading a row
    // that is not there.
    return rows.rowCount() == 1 ? rows.value(0, 0) : QVariant(u"<%1 rows>"_s.arg(rows.rowCount()));
}

// Connects to `backend` with a table `notes` of three rows open in the grid and the SQL window
// shown.
bool prepare(const QString& backend) {
    TADOConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
    // The drops come first because the databases outlast a test: createdTableAppearsInTheList
    // leaves created_here behind, and creating notes a second time would fail. The rows 1 to 3 are
    // what the row counts and ids in the tests below rest on.
    for (const QString& sql :
         {u"DROP TABLE IF EXISTS notes"_s, u"DROP TABLE IF EXISTS notes_copy"_s,
          u"DROP TABLE IF EXISTS created_here"_s,
          u"CREATE TABLE notes (id INTEGER PRIMARY KEY, note VARCHAR(20))"_s,
          u"CREATE TABLE notes_copy (id INTEGER PRIMARY KEY, note VARCHAR(20))"_s,
          u"INSERT INTO notes VALUES (1, 'one'), (2, 'two'), (3, 'three')"_s}) {
        if (!TestSupport::exec(admin, sql))
            return false;
    }
    // The program connects after the tables are made, so the list it reads already holds notes for
    // the double click that follows.
    connectBackend(backend, sqliteDsnName);
    if (!doubleClickTable(u"notes"_s))
        return false;
    // With the two columns of notes open the box has two entries, so index 1 picks the second. A
    // statement run later thus meets a choice made in the search, which verifySearchDisabled
    // expects to be gone.
    Form1->ComboBox1->setCurrentIndex(1);
    Form1->SQLS1->trigger();
    UiDriver::waitUntilIdle();
    // Forms live on between tests, so text left by an earlier one is removed before the next
    // statement is typed.
    Form6->Memo1->clear();
    return Form6->isVisible();
}

// Replaces the whole text of the box, clicks Button1 and returns once the program is idle. A
// message box may still come a little later, so callers that expect one poll with QTRY_COMPARE,
// and some that expect none wait a moment first.
void run(const QString& statement) {
    Form6->Memo1->setPlainText(statement);
    Form6->Button1->click();
    UiDriver::waitUntilIdle();
}

// The checks return from this function alone. A failure is recorded against the running test, but
// the caller goes on with its next line.
void verifySearchDisabled() {
    QVERIFY(!Form1->Edit1->isEnabled());
    QVERIFY(!Form1->Button1->isEnabled());
    QCOMPARE(Form1->ComboBox1->count(), 0);
}

void addBackends() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("mariadb") << u"mariadb"_s;
    QTest::newRow("sqlite") << u"sqlite"_s;
}

// QSettings cannot be copied; returning it as a temporary works because the object is built
// directly in the caller's place. Each call makes a fresh object, whose destruction writes out
// pending changes such as the removal in forgetHistory.
QSettings historySettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, u"Quorlin"_s, u"Quorlin"_s);
}

QStringList storedHistory() {
    return historySettings().value(u"SqlWindow/history"_s).toStringList();
}

// Starts the history anew once what the SQL window added is written.
void forgetHistory() {
    // The order matters: a write still under way when the group is removed could put the old
    // statements back after it. Removing the group name takes away the keys below it,
    // SqlWindow/history among them.
    Form6->history().waitUntilWritten();
    historySettings().remove(u"SqlWindow"_s);
}

// A statement of exactly `length` characters that yields one row, in lines as a script has.
QString statementOfLength(qsizetype length, int number) {
    QString statement = u"SELECT %1 AS v"_s.arg(number);
    const QString line = u"\n-- "_s + QString(75, u'x');
    // Whole comment lines of 79 characters (a line break, "-- " and 75 x) are added while they
    // fit. For number 42 and length 100 the start has 14 characters, one line makes 93, and a
    // second would go past 100.
    while (statement.size() + line.size() <= length)
        statement += line;
    // The rest is filled by a shorter comment line, whose line break and dashes take 3 characters.
    // In the example 7 are left, so 4 x follow and the text ends at 100. Being comments, the added
    // lines leave the single row of the SELECT unchanged.
    if (statement.size() < length)
        statement +=
            u"\n--"_s + QString(std::max<qsizetype>(length - statement.size() - 3, 0), u'x');
    return statement;
}

// Gives the raw bytes, so a search covers keys and values alike. The array is also empty when the
// file cannot be opened, so a test for absent text means more beside one for text known to be
// there.
QByteArray settingsFileBytes() {
    QFile file(historySettings().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The key goes straight to the box with Ctrl held, the combination that steps through the history:
// Up to older statements, Down to newer ones.
void pressInBox(KeyMemo* box, Qt::Key key) {
    QTest::keyClick(box, key, Qt::ControlModifier);
}

// Each token as its kind's letter and its text: "K:SELECT", "S:'x'", "N:12", "C:-- note".
QStringList tokenTexts(const QStringList& lines) {
    QStringList texts;
    SqlLineState state = SqlLineState::Plain;
    for (const QString& line : lines) {
        for (const SqlToken& t : sqlTokens(line, state)) {
            const char* kind = t.kind == SqlToken::Kind::Keyword  ? "K"
                               : t.kind == SqlToken::Kind::String ? "S"
                               : t.kind == SqlToken::Kind::Number ? "N"
                                                                  : "C";
            texts << QString::fromLatin1(kind) + u':' + line.mid(t.start, t.length);
        }
    }
    return texts;
}

// A macro and not a function, because QSKIP and QVERIFY end just the function they stand in;
// inside a helper the test would carry on without its tables. The do/while makes it one statement
// that takes a semicolon.
#define PREPARE(backend)                                                                           \
    do {                                                                                           \
        if ((backend) == u"mariadb"_s && !TestSupport::mariaDb())                                  \
            QSKIP("no MariaDB test server");                                                       \
        QVERIFY(prepare(backend));                                                                 \
    } while (false)

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data is not a
// test of its own: it fills the table of rows for the slot of the same name, which then runs once
// per row and reads its values with QFETCH.
class TestSqlWindow : public QObject {
    Q_OBJECT
private slots:
    void queryShowsItsRows_data() { addBackends(); }
    void queryShowsItsRows();
    void changeContainingSelectIsAppliedAndConfirmed_data() { addBackends(); }
    void changeContainingSelectIsAppliedAndConfirmed();
    void insertSelectIsAStatement_data() { addBackends(); }
    void insertSelectIsAStatement();
    void createdTableAppearsInTheList_data() { addBackends(); }
    void createdTableAppearsInTheList();
    void rejectedStatementSaysSo_data() { addBackends(); }
    void rejectedStatementSaysSo();
    void failedRefreshAfterAStatementSaysOnlyThat();
    void emptyBoxDoesNothing();
    void confirmationRepeatsTheStatement_data();
    void confirmationRepeatsTheStatement();
    void enterRunsThenBreaksTheLine();
    void clearAndCancel();
    void searchStaysDisabledUntilATableIsOpened();
    void windowOutlivesAReconnect();
    void everyResultOfAProcedureIsRead_data();
    void everyResultOfAProcedureIsRead();
    void accessStatementShowsEveryRow_data();
    void accessStatementShowsEveryRow();
    void historyOutlivesTheWindow();
    void historyKeepsTheNewestAndNoPasswords();
    void historyLeavesOutLongStatements_data();
    void historyLeavesOutLongStatements();
    void historyFileStaysSmall_data();
    void historyFileStaysSmall();
    void connectionPasswordNeverReachesTheHistory();
    void highlighting_data();
    void highlighting();
    void runTimeShownBesideTheButtons();
    void blobsReadBackByteForByte_data() { addBackends(); }
    void blobsReadBackByteForByte();
};

void TestSqlWindow::queryShowsItsRows() {
    QFETCH(QString, backend);
    PREPARE(backend);
    MessageBoxAnswerer boxes;
    // Two of the three rows match, so a grid still showing the opened table would have 3 and fail.
    // A statement that returns rows reports through the grid and the panel, with no message box.
    run(u"SELECT * FROM notes WHERE id < 3"_s);
    QCOMPARE(gridRows(), 2);
    QCOMPARE(panelText(2), u" 共找到记录：(2)"_s);
    QVERIFY(boxes.texts.isEmpty());
    verifySearchDisabled();
}

void TestSqlWindow::changeContainingSelectIsAppliedAndConfirmed() {
    QFETCH(QString, backend);
    PREPARE(backend);
    MessageBoxAnswerer boxes;
    // The value 'selected' contains the word select, so a program that searched the text for it
    // would take this UPDATE for a query. Having no rows to show, it must be confirmed in a box
    // instead, and the panel asks for a table to be chosen.
    const QString statement = u"UPDATE notes SET note = 'selected' WHERE id = 2"_s;
    run(statement);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.texts.first(), u"执行"_s + statement + u"成功"_s);
    QCOMPARE(cell(backend, u"SELECT note FROM notes WHERE id = 2"_s).toString(), u"selected"_s);
    QCOMPARE(panelText(2), u"请选择数据表"_s);
    verifySearchDisabled();
}

void TestSqlWindow::insertSelectIsAStatement() {
    QFETCH(QString, backend);
    PREPARE(backend);
    MessageBoxAnswerer boxes;
    // Here SELECT is a real keyword within the statement, yet no rows come back, so a confirmation
    // is due. The count read afterwards shows that the three rows were copied once.
    run(u"INSERT INTO notes_copy SELECT * FROM notes"_s);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts.first().endsWith(u"成功"_s));
    QCOMPARE(cell(backend, u"SELECT COUNT(*) FROM notes_copy"_s).toInt(), 3);
}

void TestSqlWindow::createdTableAppearsInTheList() {
    QFETCH(QString, backend);
    PREPARE(backend);
    MessageBoxAnswerer boxes;
    // Checked beforehand because the later check would prove nothing if the table were already
    // listed.
    QVERIFY(!listedTables().contains(u"created_here"_s));
    run(u"CREATE TABLE created_here (x INTEGER)"_s);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY(listedTables().contains(u"created_here"_s));
}

void TestSqlWindow::rejectedStatementSaysSo() {
    QFETCH(QString, backend);
    PREPARE(backend);
    MessageBoxAnswerer boxes;
    run(u"UPDATE notes SET nosuchcolumn = 1"_s);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.texts.first(), u"执行错误!"_s);
    // The box itself holds a fixed text; the database's own message, which names the column, is in
    // the details. The grid, which showed three rows before, is empty after the failure.
    QVERIFY2(boxes.details.first().contains(u"nosuchcolumn"_s), qPrintable(boxes.details.first()));
    QCOMPARE(gridRows(), 0);
    QCOMPARE(cell(backend, u"SELECT COUNT(*) FROM notes WHERE note = 'one'"_s).toInt(), 1);
}

// The statement runs; the server stops answering before the table list is read again. That
// failure is one under the window's guard: "执行错误!" alone, and no confirmation.
void TestSqlWindow::failedRefreshAfterAStatementSaysOnlyThat() {
    if (!TestSupport::mariaDb())
        QSKIP("no MariaDB test server");
    // Made before prepare, so it is already in force when prepare connects and for the whole of
    // the test.
    const TestSupport::ShortTimeouts timeouts(Form1->ADOConnection1);
    QVERIFY(prepare(u"mariadb"_s));
    MessageBoxAnswerer boxes;
    {
        // The optional is empty until the worker first reports that it is no longer busy, which is
        // when the UPDATE is done; the pause begins there, and the check for an existing one keeps
        // later signals from starting another. It ends with this block, so the read after the
        // block reaches a server that answers again.
        std::optional<TestSupport::ServerPause> pause;
        const QMetaObject::Connection stall =
            connect(&Form1->ADOConnection1.worker(), &ConnectionWorker::busyChanged, this,
                    [&pause](bool busy) {
                        if (!busy && !pause)
                            pause.emplace();
                    });
        run(u"UPDATE notes SET note = 'changed' WHERE id = 1"_s);
        // The failure shows up only once the connection gives up waiting for the paused server,
        // which can take longer than the five seconds QTRY macros wait by default.
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.texts.isEmpty(), 30000);
        // The lambda holds a reference to pause, so it is disconnected before pause goes out of
        // scope.
        disconnect(stall);
        // Proves that the server was really paused; otherwise the error in the box could have had
        // some other cause.
        QVERIFY(pause && pause->active());
        QVERIFY(UiDriver::waitUntilIdle());
        QCOMPARE(boxes.texts, QStringList{u"执行错误!"_s});
        QVERIFY(listedTables().isEmpty());
    }
    // The change is in the table although the window reported an error: the UPDATE had finished
    // and it was the reading of the list that failed.
    QCOMPARE(cell(u"mariadb"_s, u"SELECT note FROM notes WHERE id = 1"_s).toString(), u"changed"_s);
}

void TestSqlWindow::emptyBoxDoesNothing() {
    QVERIFY(prepare(u"sqlite"_s));
    MessageBoxAnswerer boxes;
    const QString panel = panelText(2);
    run(QString());
    // Gives a message box that came late time to appear before its absence is checked. The opened
    // table must stay as it was, with its three rows, its panel text and its search enabled.
    QTest::qWait(50);
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(panelText(2), panel);
    QCOMPARE(gridRows(), 3);
    QVERIFY(Form1->Edit1->isEnabled());
}

void TestSqlWindow::confirmationRepeatsTheStatement_data() {
    QTest::addColumn<QString>("statement");
    QTest::newRow("one line") << u"DELETE FROM notes WHERE id = 3"_s;
    // The text is repeated as typed and not trimmed, so with this row the closing word of the
    // message stands on a line of its own.
    QTest::newRow("final line break") << u"DELETE FROM notes WHERE id = 3\n"_s;
    QTest::newRow("two lines") << u"DELETE FROM notes\nWHERE id = 3"_s;
}

void TestSqlWindow::confirmationRepeatsTheStatement() {
    QFETCH(QString, statement);
    QVERIFY(prepare(u"sqlite"_s));
    MessageBoxAnswerer boxes;
    run(statement);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.texts.first(), u"执行"_s + statement + u"成功"_s);
}

void TestSqlWindow::enterRunsThenBreaksTheLine() {
    QVERIFY(prepare(u"sqlite"_s));
    MessageBoxAnswerer boxes;
    Form6->Memo1->setPlainText(u"DELETE FROM notes WHERE id = 1"_s);
    // setPlainText leaves the cursor at the start. It is moved to the end so that Return puts its
    // line break after the statement and not before it.
    Form6->Memo1->moveCursor(QTextCursor::End);
    Form6->Memo1->setFocus();
    QTest::keyClick(Form6->Memo1, Qt::Key_Return);
    UiDriver::waitUntilIdle();
    QTRY_COMPARE(boxes.texts.size(), 1);
    // The message has no line break while the box has one afterwards, which shows the order: the
    // statement is taken first and the break added next. The second Return therefore runs the text
    // with that break in it, and is confirmed even though the row is already gone.
    QCOMPARE(boxes.texts.first(), u"执行DELETE FROM notes WHERE id = 1成功"_s);
    QCOMPARE(Form6->Memo1->toPlainText(), u"DELETE FROM notes WHERE id = 1\n"_s);
    QTest::keyClick(Form6->Memo1, Qt::Key_Return);
    UiDriver::waitUntilIdle();
    QTRY_COMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts.last(), u"执行DELETE FROM notes WHERE id = 1\n成功"_s);
}

void TestSqlWindow::clearAndCancel() {
    QVERIFY(prepare(u"sqlite"_s));
    Form6->Memo1->setPlainText(u"SELECT 1"_s);
    // Button3 hides the window and keeps its text for the next showing, whereas Button2 below
    // empties the box.
    Form6->Button3->click();
    UiDriver::waitUntilIdle();
    QVERIFY(!Form6->isVisible());
    Form1->SQLS1->trigger();
    UiDriver::waitUntilIdle();
    QVERIFY(Form6->isVisible());
    QCOMPARE(Form6->Memo1->toPlainText(), u"SELECT 1"_s);
    Form6->Button2->click();
    UiDriver::waitUntilIdle();
    QCOMPARE(Form6->Memo1->toPlainText(), QString());
}

void TestSqlWindow::searchStaysDisabledUntilATableIsOpened() {
    QVERIFY(prepare(u"sqlite"_s));
    run(u"SELECT note FROM notes"_s);
    verifySearchDisabled();
    Form1->R1->trigger();
    UiDriver::waitUntilIdle();
    verifySearchDisabled();
    // Opening a table is what brings the search back: the box then has two entries, one for each
    // column of notes.
    QVERIFY(doubleClickTable(u"notes"_s));
    QVERIFY(Form1->Edit1->isEnabled());
    QVERIFY(Form1->Button1->isEnabled());
    QCOMPARE(Form1->ComboBox1->count(), 2);
}

void TestSqlWindow::windowOutlivesAReconnect() {
    QVERIFY(prepare(u"sqlite"_s));
    const QString otherDsn = u"sqlwindow_other"_s;
    const QString otherFile = TestSupport::newSqliteFile(u"other"_s);
    {
        // The inner block closes this connection before the program opens the same database. Since
        // the table elsewhere exists just there, the 42 read below proves that the window uses the
        // new connection.
        TADOConnection other;
        other.setConnectionString(TestSupport::registerSqliteDsn(otherDsn, otherFile));
        QUORLIN_EXEC(other, u"CREATE TABLE elsewhere (x INTEGER)"_s);
        QUORLIN_EXEC(other, u"INSERT INTO elsewhere VALUES (42)"_s);
    }
    connectDsn(otherDsn);
    QVERIFY(Form6->isVisible());
    run(u"SELECT x FROM elsewhere"_s);
    QCOMPARE(gridText(0, 0), u"42"_s);

    // A failed reconnect leaves the connection closed with the failed string: running a
    // statement tries that string again and fails, and the list is not refreshed.
    {
        // This answerer takes the message of the failed connection and is gone before the next one
        // is made, so the count of 1 further down covers the statement alone.
        MessageBoxAnswerer error;
        connectDsn(u"no_such_dsn"_s);
        QTRY_COMPARE(error.texts.size(), 1);
    }
    QVERIFY(!Form1->R1->isEnabled());
    MessageBoxAnswerer boxes;
    run(u"CREATE TABLE never_made (x INTEGER)"_s);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.texts.first(), u"执行错误!"_s);
    QVERIFY(listedTables().isEmpty());
}

void TestSqlWindow::everyResultOfAProcedureIsRead_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("error"); // in the details; empty where none is expected
    QTest::addColumn<int>("rows");
    QTest::newRow("error after its rows")
        << u"UPDATE notes SET note = 'changed' WHERE id = 1; SELECT * FROM notes; "
           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '过程在最后出错';"_s
        << u"过程在最后出错"_s << 0;
    // The server accepts a procedure that names a missing table and looks for it when the
    // procedure runs. The error therefore comes from the CALL, after the first result set has
    // already been delivered.
    QTest::newRow("error in the second result set")
        << u"SELECT * FROM notes; SELECT * FROM no_such_table;"_s << u"no_such_table"_s << 0;
    QTest::newRow("error in the third result set")
        << u"SELECT * FROM notes; SELECT * FROM notes WHERE id = 2; SELECT * FROM no_such_table;"_s
        << u"no_such_table"_s << 0;
    // The sets have 2 and 3 rows, so a count of 2 tells that the first one is shown.
    QTest::newRow("two result sets")
        << u"SELECT * FROM notes WHERE id < 3; SELECT * FROM notes;"_s << QString() << 2;
}

// A statement's later results are read before it is reported on: an error in any of them is
// an error, and the grid shows the first result set.
void TestSqlWindow::everyResultOfAProcedureIsRead() {
    QFETCH(QString, body);
    QFETCH(QString, error);
    QFETCH(int, rows);
    PREPARE(u"mariadb"_s);
    {
        TADOConnection admin;
        admin.setConnectionString(backendConnectionString(sqliteDsnName, u"mariadb"_s));
        QUORLIN_EXEC(admin, u"DROP PROCEDURE IF EXISTS p"_s);
        // The body is sent as part of one statement, semicolons included. Each body ends with a
        // semicolon, which END needs before it.
        QUORLIN_EXEC(admin, u"CREATE PROCEDURE p() BEGIN "_s + body + u" END"_s);
    }
    MessageBoxAnswerer boxes;
    run(u"CALL p()"_s);
    if (error.isEmpty()) {
        QTest::qWait(50);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.details.join(u'\n')));
        QCOMPARE(panelText(2), u" 共找到记录：(%1)"_s.arg(rows));
    } else {
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCOMPARE(boxes.texts.first(), u"执行错误!"_s);
        QVERIFY2(boxes.details.first().contains(error), qPrintable(boxes.details.first()));
    }
    QCOMPARE(gridRows(), rows);
}

void TestSqlWindow::accessStatementShowsEveryRow_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("rows");
    QTest::newRow("orders") << u"SELECT * FROM Orders"_s << 830;
    // Square brackets are how Access quotes a name, and the lower case checks that a query is
    // recognised whatever its case.
    QTest::newRow("bracketed, lower case") << u"select * from [Customers]"_s << 91;
}

void TestSqlWindow::accessStatementShowsEveryRow() {
    QFETCH(QString, statement);
    QFETCH(int, rows);
    QUORLIN_REQUIRE_FIXTURE(path, "nwind.mdb");
    connectAccess(path);
    Form1->SQLS1->trigger();
    UiDriver::waitUntilIdle();
    QVERIFY(Form6->isVisible());
    MessageBoxAnswerer boxes;
    run(statement);
    QTest::qWait(50);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.details.join(u'\n')));
    QCOMPARE(gridRows(), rows);
    QCOMPARE(panelText(2), u" 共找到记录：(%1)"_s.arg(rows));
}

void TestSqlWindow::historyOutlivesTheWindow() {
    QVERIFY(prepare(u"sqlite"_s));
    forgetHistory();
    MessageBoxAnswerer boxes;
    const QString first = u"SELECT * FROM notes WHERE id = 1"_s;
    const QString second = u"SELECT note\nFROM notes"_s;
    const QString third = u"UPDATE notes SET note = 'x' WHERE id = 3"_s;
    for (const QString& statement : {first, second, third, first})
        run(statement);
    // Of the four runs only the UPDATE is confirmed by a box; the SELECTs fill the grid.
    QTRY_COMPARE(boxes.texts.size(), 1);
    Form6->history().waitUntilWritten();
    QVERIFY(settingsFileBytes().contains("WHERE id = 3"));

    // A window made anew, as at the next start, finds the statements run before.
    TForm6 again(Form1->Commands, Form1->ADOQuery1, Form1->DataSource1, *Form1);
    again.show();
    again.Memo1->setPlainText(u"being typed"_s);
    QStringList shown;
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down,
                              Qt::Key_Down, Qt::Key_Down}) {
        pressInBox(again.Memo1, key);
        shown << again.Memo1->toPlainText();
    }
    // Running the first statement again moved it to the newest place, so the order from old to new
    // is second, third, first. Four steps up give first, third, second and second again, as there
    // is nothing older. Three steps down pass third and first and end at the text that was being
    // typed.
    QCOMPARE(shown, (QStringList{first, third, second, second, third, first, u"being typed"_s}));
    // Ctrl+Z takes back a statement shown from the history.
    pressInBox(again.Memo1, Qt::Key_Up);
    again.Memo1->undo();
    QCOMPARE(again.Memo1->toPlainText(), u"being typed"_s);
}

void TestSqlWindow::historyKeepsTheNewestAndNoPasswords() {
    forgetHistory();
    SqlHistory history;
    // The numbers run from 0 to limit + 4, so the five oldest drop out and SELECT 5 is then the
    // first. The check for SELECT 204 next to last means a limit of 200.
    for (int i = 0; i < SqlHistory::limit + 5; ++i)
        history.add(u"SELECT %1"_s.arg(i));
    // Already kept, so it moves to the end instead of being entered twice: the size stays at the
    // limit. It also stays last because the two statements after it, which set a password, are not
    // kept.
    history.add(u"SELECT 7"_s);
    history.add(u"CREATE USER someone IDENTIFIED BY 'hidden'"_s);
    history.add(u"SET PASSWORD FOR someone = PASSWORD('hidden')"_s);
    // As told before they are written and after.
    for (const bool written : {false, true}) {
        if (written)
            history.waitUntilWritten();
        const QStringList kept = written ? storedHistory() : history.statements();
        QCOMPARE(kept.size(), SqlHistory::limit);
        QCOMPARE(kept.first(), u"SELECT 5"_s);
        QCOMPARE(kept.at(kept.size() - 2), u"SELECT 204"_s);
        QCOMPARE(kept.last(), u"SELECT 7"_s);
        QCOMPARE(kept.count(u"SELECT 7"_s), 1);
    }
    QVERIFY(!settingsFileBytes().contains("hidden"));
}

void TestSqlWindow::historyLeavesOutLongStatements_data() {
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("at the limit") << SqlHistory::statementLimit << true;
    // One character more than the longest statement kept, so the two rows enclose the exact
    // boundary.
    QTest::newRow("over the limit") << SqlHistory::statementLimit + 1 << false;
    QTest::newRow("5 MB") << qsizetype(5 << 20) << false;
}

// A statement too long for the history runs as any other; Ctrl+Up passes over it.
void TestSqlWindow::historyLeavesOutLongStatements() {
    QFETCH(qsizetype, length);
    QFETCH(bool, remembered);
    QVERIFY(prepare(u"sqlite"_s));
    forgetHistory();
    MessageBoxAnswerer boxes;
    const QString before = u"SELECT note FROM notes WHERE id = 2"_s;
    run(before);
    const QString statement = statementOfLength(length, 42);
    QCOMPARE(statement.size(), length);
    run(statement);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
    QCOMPARE(gridRows(), 1);
    QCOMPARE(gridText(0, 0), u"42"_s);

    Form6->Memo1->setPlainText(u"being typed"_s);
    pressInBox(Form6->Memo1, Qt::Key_Up);
    // Compared as a truth value because both cases share this line. A remembered statement is
    // shown first and takes a second Ctrl+Up to get past; one left out is skipped, so the first
    // press already shows the earlier statement.
    QCOMPARE(Form6->Memo1->toPlainText() == statement, remembered);
    if (remembered)
        pressInBox(Form6->Memo1, Qt::Key_Up);
    QCOMPARE(Form6->Memo1->toPlainText(), before);
    Form6->history().waitUntilWritten();
    const QStringList stored = storedHistory();
    QCOMPARE(stored.size(), remembered ? 2 : 1);
    QCOMPARE(stored.last() == statement, remembered);
}

void TestSqlWindow::historyFileStaysSmall_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<qsizetype>("length");
    QTest::newRow("many at the limit") << 40 << SqlHistory::statementLimit;
    QTest::newRow("many of 5 MB") << 20 << qsizetype(5 << 20);
}

// However long and many the statements, the settings file stays small; the newest statement
// within the limit is kept.
void TestSqlWindow::historyFileStaysSmall() {
    QFETCH(int, count);
    QFETCH(qsizetype, length);
    forgetHistory();
    QString last;
    {
        // The history is destroyed at the end of the block, before the file is measured. Nothing
        // here calls waitUntilWritten, so the test relies on the destructor to finish the writing.
        SqlHistory history;
        history.add(u"SELECT 1"_s);
        for (int i = 0; i < count; ++i) {
            // The number makes each statement different; equal ones would be kept as a single
            // entry and the file would stay small for the wrong reason.
            last = statementOfLength(length, i);
            history.add(last);
        }
    }
    const qint64 bytes = QFileInfo(historySettings().fileName()).size();
    QVERIFY2(bytes < 300'000, qPrintable(QString::number(bytes)));
    const QStringList stored = storedHistory();
    // With statements of 5 MB none of the long ones is kept, and the short SELECT 1 added first is
    // what keeps the list from being empty.
    QVERIFY(!stored.isEmpty());
    QCOMPARE(stored.last() == last, length <= SqlHistory::statementLimit);
}

void TestSqlWindow::connectionPasswordNeverReachesTheHistory() {
    QUORLIN_REQUIRE_MARIADB(server);
    forgetHistory();
    // Connects through the dialog instead of prepare, so that the password takes the way it takes
    // when a user types it.
    Form1->MYSQL1->trigger();
    UiDriver::waitUntilIdle();
    Form3->Edit1->setText(server->host);
    Form3->Edit4->setText(QString::number(server->port));
    Form3->Edit2->setText(server->database);
    Form3->Edit3->setText(server->secretUser);
    Form3->Edit5->setText(server->secretPassword);
    Form3->Button1->click();
    UiDriver::waitUntilIdle();
    QVERIFY(Form1->SQLS1->isEnabled());
    Form1->SQLS1->trigger();
    UiDriver::waitUntilIdle();
    run(u"SELECT CURRENT_USER()"_s);
    QCOMPARE(gridRows(), 1);
    Form6->history().waitUntilWritten();
    const QByteArray stored = settingsFileBytes();
    // Shows that the statement has reached the file and that the file can be read; without this,
    // the absence of the password below would also hold for an empty or unreadable file.
    QVERIFY(stored.contains("SELECT CURRENT_USER()"));
    QVERIFY(!stored.contains(server->secretPassword.toUtf8()));
}

void TestSqlWindow::highlighting_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("keywords and a number")
        << QStringList{u"select name FROM t WHERE id = 12"_s}
        << QStringList{u"K:select"_s, u"K:FROM"_s, u"K:WHERE"_s, u"N:12"_s};
    // The doubled quote is part of the string, so the string goes on to the last quote and the
    // dashes inside it start no comment.
    QTest::newRow("comment marks inside a string")
        << QStringList{u"SELECT 'it''s -- not' -- a note"_s}
        << QStringList{u"K:SELECT"_s, u"S:'it''s -- not'"_s, u"C:-- a note"_s};
    // A digit within a name such as t1 or x2y gives no token, an exponent belongs to its number,
    // and the minus sign is left out of the 7.
    QTest::newRow("digits in names are no numbers")
        << QStringList{u"t1 x2y 3.5e2 .5 -7"_s} << QStringList{u"N:3.5e2"_s, u"N:.5"_s, u"N:7"_s};
    // Names in double quotes, brackets or backticks give no token even when they spell a keyword,
    // and a doubled quote does not end the name. That leaves the bare WHERE.
    QTest::newRow("quoted names") << QStringList{u"\"select\" [from] `where` \"a\"\"b\" WHERE"_s}
                                  << QStringList{u"K:WHERE"_s};
    QTest::newRow("comment over lines")
        << QStringList{u"SELECT /* one"_s, u"two 'x'"_s, u"three */ FROM"_s}
        << QStringList{u"K:SELECT"_s, u"C:/* one"_s, u"C:two 'x'"_s, u"C:three */"_s, u"K:FROM"_s};
    QTest::newRow("string over lines")
        << QStringList{u"VALUES ('first"_s, u"second', 3)"_s}
        << QStringList{u"K:VALUES"_s, u"S:'first"_s, u"S:second'"_s, u"N:3"_s};
}

void TestSqlWindow::highlighting() {
    QFETCH(QStringList, lines);
    QFETCH(QStringList, tokens);
    QCOMPARE(tokenTexts(lines), tokens);

    // The statement box shows them, and keeps its text as typed.
    Form6->Memo1->setPlainText(lines.join(u'\n'));
    QTextBlock block = Form6->Memo1->document()->firstBlock();
    // The colours are kept as formats of the block's layout and not in the text, which is why the
    // text can be compared unchanged. Just the first line is looked at, so each data row needs a
    // token there.
    QVERIFY(!block.layout()->formats().isEmpty());
    QCOMPARE(Form6->Memo1->toPlainText(), lines.join(u'\n'));
}

void TestSqlWindow::runTimeShownBesideTheButtons() {
    QVERIFY(prepare(u"sqlite"_s));
    run(u"SELECT * FROM notes"_s);
    QCOMPARE(panelText(2), u" 共找到记录：(3)"_s);
    static const QRegularExpression shape(u"^用时：\\d+\\.\\d{3} 秒$"_s);
    QVERIFY2(shape.match(Form6->Label1->text()).hasMatch(), qPrintable(Form6->Label1->text()));
    QCOMPARE(Form6->Memo1->geometry(), QRect(0, 0, 385, 73));
    // The buttons end at 310 + 75 = 385, the width of the window. The time label has to fit around
    // these fixed positions: it must not overlap a button or the box, and must be wide enough for
    // its text.
    QCOMPARE(Form6->Button1->geometry(), QRect(310, 75, 75, 25));
    QCOMPARE(Form6->Button2->geometry(), QRect(232, 75, 75, 25));
    QCOMPARE(Form6->Button3->geometry(), QRect(155, 75, 75, 25));
    QCOMPARE(Form6->size(), QSize(385, 102));
    for (const QWidget* member : std::initializer_list<const QWidget*>{
             Form6->Memo1, Form6->Button1, Form6->Button2, Form6->Button3})
        QVERIFY(!Form6->Label1->geometry().intersects(member->geometry()));
    QVERIFY(Form6->Label1->sizeHint().width() <= Form6->Label1->width());

    MessageBoxAnswerer boxes;
    // Emptied so that the time of the SELECT cannot pass for that of the failed statement, which
    // must show one too.
    Form6->Label1->clear();
    run(u"UPDATE notes SET nosuchcolumn = 1"_s);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY(shape.match(Form6->Label1->text()).hasMatch());
}

// Values longer than one piece of a read (8192 bytes), by one byte and by several pieces, arrive
// whole in an opened table as in a statement's result.
void TestSqlWindow::blobsReadBackByteForByte() {
    QFETCH(QString, backend);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QSKIP("no MariaDB test server");
    QList<QByteArray> blobs;
    // With pieces of 8192 bytes the first value needs a second piece for its last byte, and 20000
    // = 2 * 8192 + 3616 needs three.
    for (const int size : {8193, 20000}) {
        QByteArray bytes(size, Qt::Uninitialized);
        // i * 7 alone would repeat every 256 bytes, and pieces lost, repeated or swapped could
        // look alike. Adding i / 256 shifts each block by one: byte 0 is 0, byte 256 is 1 and byte
        // 8192 is 32.
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
        blobs << bytes;
    }
    {
        TADOConnection admin;
        admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
        QUORLIN_MAKE_TABLE(admin, u"blobs"_s,
                           {u"CREATE TABLE blobs (id INTEGER PRIMARY KEY, data BLOB)"_s,
                            {u"INSERT INTO blobs VALUES (1, ?), (2, ?)"_s,
                             {QVariant(blobs[0]), QVariant(blobs[1])}}});
        // 8193 + 20000 = 28193, so both values are whole in the database before the program's own
        // reading is tested.
        QCOMPARE(cell(backend, u"SELECT SUM(LENGTH(data)) FROM blobs"_s).toInt(), 28193);
    }
    // Called after the table is made, so that blobs is in the list the program reads on connecting
    // and can be double-clicked.
    QVERIFY(prepare(backend));
    MessageBoxAnswerer boxes;
    QVERIFY(doubleClickTable(u"blobs"_s));
    const TDataSet& table = Form1->ADOTable1;
    QCOMPARE(table.RecordCount(), 2);
    for (int r = 0; r < 2; ++r) {
        QCOMPARE(table.value(r, 0).toInt(), r + 1);
        // The sizes are compared first because a cut value then fails with two readable numbers;
        // the comparison of the bytes tells just whether they match.
        QCOMPARE(table.value(r, 1).toByteArray().size(), blobs[r].size());
        QVERIFY(table.value(r, 1).toByteArray() == blobs[r]);
    }

    run(u"SELECT id, data FROM blobs ORDER BY id"_s);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.details.join(u'\n')));
    const TDataSet& query = Form1->ADOQuery1;
    QCOMPARE(query.RecordCount(), 2);
    for (int r = 0; r < 2; ++r) {
        QCOMPARE(query.value(r, 1).toByteArray().size(), blobs[r].size());
        QVERIFY(query.value(r, 1).toByteArray() == blobs[r]);
    }
}

// The class with its Q_OBJECT is declared in this source file and not in a header, so the code moc
// generates for it has to be included here; without it the program would not link.
QUORLIN_PROGRAM_TEST_MAIN(TestSqlWindow)
#include "tst_sqlwindow.moc"
