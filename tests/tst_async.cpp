#include "app/Forms.h"
#include "app/Unit1.h"
#include "connect/Unit3.h"
#include "db/ConnectionWorker.h"
#include "db/PieceRows.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDBNavigator.h"
#include "dbui/WaitIndicator.h"
#include "tests/support/EventWatch.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "widgets/KeyEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>
#include <optional>

using namespace Qt::StringLiterals;
using namespace UiDriver;

namespace {

constexpr int bigRows = 300000;
// The SQLite driver allocates for every value it reads, and under the sanitizers each allocation
// records its whole call stack: there a smaller table takes as long.
#ifdef QUORLIN_SANITIZED_BUILD
constexpr int bigSqliteRows = 60000;
constexpr int firstRowsTimeoutMs = 60000;
#else
constexpr int bigSqliteRows = bigRows;
constexpr int firstRowsTimeoutMs = 10000;
#endif
const QString sqliteDsn = u"quorlin_async"_s;

ConnectionWorker& worker() {
    return Form1->ADOConnection1.worker();
}

// Lets the window run until the first rows of the table being opened are in the grid.
bool waitForFirstRows(int timeoutMs = firstRowsTimeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (Form1->ADOTable1.RecordCount() == 0 && clock.elapsed() < timeoutMs)
        QTest::qWait(1);
    return Form1->ADOTable1.RecordCount() > 0;
}

// Connected to the test server, with the big table's rows on their way into the grid.
bool startReadingBigTable() {
    connectMariaDb();
    return doubleClickTable(u"async_big"_s, false) && waitForFirstRows() &&
           Form1->ADOTable1.Reading();
}

QString shown(int rows) {
    return QLocale(QLocale::Chinese).toString(rows);
}

// The first value `sql` yields, read apart from the program on the test's own thread.
QVariant valueIn(const QString& connectionString, const QString& sql) {
    LaneConnection connection;
    connection.setConnectionString(connectionString);
    Statement statement(connection);
    statement.execute(sql);
    return statement.readAll().second.value(0, 0);
}

QList<WaitIndicator*> dialogIndicators() {
    return Form3->findChildren<WaitIndicator*>();
}

} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void firstRowsArriveBeforeTheReadEnds_data();
    void firstRowsArriveBeforeTheReadEnds();
    void stopKeepsTheRowsAndSaysSo();
    void aSecondOpenNeverMixesRows();
    void aStalledServerLeavesTheWindowAnswering();
    void timeoutsEndAStalledCall();
    void readFailingMidwayLeavesPanel2AsBefore();
    void connectIndicatorLivesAsLongAsTheConnect_data();
    void connectIndicatorLivesAsLongAsTheConnect();
    void closingWhileReadingEndsPromptly();

private:
    void connectTo(const QString& backend);
};

void TestAsync::initTestCase() {
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    TADOConnection sqlite;
    sqlite.setConnectionString(backendConnectionString(sqliteDsn, u"sqlite"_s));
    QUORLIN_EXEC(sqlite,
                 u"CREATE TABLE async_big (id INTEGER PRIMARY KEY, name TEXT, n INTEGER)"_s);
    QUORLIN_EXEC(
        sqlite,
        u"WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE "
        u"i < %1) INSERT INTO async_big SELECT i, 'row ' || i, i % 97 FROM s"_s.arg(bigSqliteRows));
    if (!TestSupport::mariaDb())
        return;
    TADOConnection mariadb;
    mariadb.setConnectionString(TestSupport::mariaDbConnectionString());
    for (const QString& table : {u"async_big"_s, u"async_small"_s, u"async_edit"_s})
        QUORLIN_EXEC(mariadb, u"DROP TABLE IF EXISTS "_s + table);
    QUORLIN_EXEC(mariadb, u"CREATE TABLE async_big (id INT PRIMARY KEY, name VARCHAR(30), n INT) "
                          u"ENGINE=InnoDB"_s);
    QUORLIN_EXEC(mariadb, u"INSERT INTO async_big SELECT seq, CONCAT('row ', seq), seq MOD 97 "
                          u"FROM seq_1_to_%1"_s.arg(bigRows));
    QUORLIN_EXEC(mariadb, u"CREATE TABLE async_small (id INT PRIMARY KEY, name VARCHAR(30))"_s);
    QUORLIN_EXEC(mariadb, u"INSERT INTO async_small VALUES (1, 'eins'), (2, 'zwei'), (3, 'drei'), "
                          u"(4, 'vier'), (5, 'fünf')"_s);
    QUORLIN_EXEC(mariadb, u"CREATE TABLE async_edit (id INT PRIMARY KEY, name VARCHAR(30))"_s);
    QUORLIN_EXEC(mariadb, u"INSERT INTO async_edit VALUES (1, 'alt'), (2, 'zwei')"_s);
}

// Each test begins with no edit pending, whatever the one before left, so that no question about
// it waits for an answer that never comes.
void TestAsync::init() {
    QVERIFY(waitUntilIdle());
    Form1->ADOTable1.Cancel();
    Form1->ADOQuery1.Cancel();
}

void TestAsync::connectTo(const QString& backend) {
    if (backend == u"mariadb"_s)
        connectMariaDb();
    else
        connectDsn(sqliteDsn);
}

void TestAsync::firstRowsArriveBeforeTheReadEnds_data() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("mariadb") << u"mariadb"_s;
    QTest::newRow("sqlite") << u"sqlite"_s;
}

void TestAsync::firstRowsArriveBeforeTheReadEnds() {
    QFETCH(QString, backend);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QSKIP("no MariaDB test server");
    const int rows = backend == u"mariadb"_s ? bigRows : bigSqliteRows;
    connectTo(backend);
    TDBGrid* grid = Form1->DBGrid1;
    int paints = 0;
    const EventWatch watch(grid->viewport(), QEvent::Paint, [&paints](QEvent*) { ++paints; });
    QVERIFY(doubleClickTable(u"async_big"_s, false));
    QVERIFY(waitForFirstRows());

    // Rows are in the grid while the rest is still read, and the window says so.
    QVERIFY(Form1->ADOTable1.Reading());
    QVERIFY(gridRows() > 0);
    QVERIFY(gridRows() < rows);
    QCOMPARE(gridText(0, 0), u"1"_s);
    QTRY_VERIFY(panelText(2).startsWith(u"async_big (读取中 "_s));
    QVERIFY(panelText(2).endsWith(u"…)"_s));
    QVERIFY(!Form1->ADOTable1.CanModify());
    QVERIFY(Form1->ADOTable1.readOnlyReason().contains(u"读取"_s));
    QVERIFY(!Form1->Button1->isEnabled());

    // Meanwhile the scroll bar reaches as far as the view itself would have it reach.
    QTRY_VERIFY(gridRows() > 2 * PieceRows::first || !Form1->ADOTable1.Reading());
    if (Form1->ADOTable1.Reading()) {
        const int lengthened = grid->verticalScrollBar()->maximum();
        QVERIFY(QMetaObject::invokeMethod(grid, "updateGeometries"));
        QCOMPARE(grid->verticalScrollBar()->maximum(), lengthened);
    }

    QVERIFY(waitUntilIdle());
    QCOMPARE(panelText(2), u"async_big (%1)"_s.arg(rows));
    QCOMPARE(gridRows(), rows);
    QCOMPARE(gridText(rows - 1, 0), QString::number(rows));
    QVERIFY(Form1->ADOTable1.CanModify());
    QVERIFY(Form1->Button1->isEnabled());

    // The rows came in many pieces, but those below the shown ones moved only the scroll bar,
    // and it reaches the last row.
    QVERIFY2(paints < 8, QByteArray::number(paints));
    grid->scrollToBottom();
    const QRect last = grid->visualRect(grid->model()->index(rows - 1, 0));
    QVERIFY(grid->viewport()->rect().contains(last.center()));
}

void TestAsync::stopKeepsTheRowsAndSaysSo() {
    QUORLIN_REQUIRE_MARIADB(server);
    QVERIFY(startReadingBigTable());
    Form1->DBGrid1->setFocus();
    QTest::keyClick(Form1->DBGrid1, Qt::Key_Escape);

    QVERIFY(!worker().isBusy());
    QVERIFY(!Form1->ADOTable1.Reading());
    QVERIFY(Form1->ADOTable1.ReadStopped());
    const int kept = Form1->ADOTable1.RecordCount();
    QVERIFY(kept > 0);
    QVERIFY(kept < bigRows);
    QCOMPARE(panelText(2), u"async_big (已停止读取，显示前 %1 行)"_s.arg(shown(kept)));
    QVERIFY(Form1->ADOTable1.CanModify());
    QVERIFY(Form1->Button1->isEnabled());
    QTRY_VERIFY(worker().isIdle());
    QTest::qWait(100);
    QCOMPARE(Form1->ADOTable1.RecordCount(), kept);
    QCOMPARE(gridRows(), kept);
    QCOMPARE(gridText(kept - 1, 0), QString::number(kept));
}

void TestAsync::aSecondOpenNeverMixesRows() {
    QUORLIN_REQUIRE_MARIADB(server);
    QVERIFY(startReadingBigTable());
    QVERIFY(doubleClickTable(u"async_small"_s));
    QTest::qWait(300);
    QCOMPARE(Form1->ADOTable1.TableName(), u"async_small"_s);
    QCOMPARE(gridRows(), 5);
    QStringList names;
    for (int row = 0; row < gridRows(); ++row)
        names << gridText(row, 1);
    QCOMPARE(names, (QStringList{u"eins"_s, u"zwei"_s, u"drei"_s, u"vier"_s, u"fünf"_s}));
    QCOMPARE(panelText(2), u"async_small (5)"_s);
}

void TestAsync::aStalledServerLeavesTheWindowAnswering() {
    QUORLIN_REQUIRE_MARIADB(server);
    connectMariaDb();
    QVERIFY(doubleClickTable(u"async_edit"_s));
    TADOTable& table = Form1->ADOTable1;
    table.setFieldValue(1, u"neu"_s);
    MessageBoxAnswerer boxes;
    {
        const TestSupport::ServerPause pause;
        QVERIFY(pause.active());
        Form1->DBNavigator1->findChild<QToolButton*>(u"nbPost"_s)->click();
        QVERIFY(worker().isBusy());
        QTest::qWait(WaitIndicator::showAfterMs + 200);

        // The window answers: its own timers run and its handlers work.
        QElapsedTimer clock;
        clock.start();
        bool ticked = false;
        QTimer::singleShot(0, [&ticked] { ticked = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ticked, 200);
        QVERIFY(clock.elapsed() < 200);
        Form1->Edit1Click();
        QCOMPARE(Form1->Edit1->text(), QString());
        // What needs the connection waits, with the time waited and a way out.
        QVERIFY(!Form1->ListBox1->isEnabled());
        QVERIFY(!Form1->R1->isEnabled());
        auto* indicator = Form1->findChild<WaitIndicator*>();
        QVERIFY(indicator && indicator->isVisible());
        QCOMPARE(indicator->button()->text(), u"取消"_s);
        QVERIFY(indicator->elapsedText().startsWith(u"已用时 "_s));

        clock.restart();
        indicator->button()->click();
        QVERIFY(!worker().isBusy());
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(Form1->ListBox1->isEnabled());
        QVERIFY(Form1->R1->isEnabled());
        // The edit stays, not posted.
        QCOMPARE(table.State(), DataSetState::Edit);
        QVERIFY(table.Modified());
        QCOMPARE(table.value(table.RecNo(), 1).toString(), u"neu"_s);
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QVERIFY2(boxes.texts.last().contains(u"已取消"_s), qPrintable(boxes.texts.join(u'\n')));
    }
    // The call left behind ends once the server answers again, and writes nothing.
    QTRY_VERIFY_WITH_TIMEOUT(worker().isIdle(), 20000);
    const QString connection = TestSupport::mariaDbConnectionString();
    QCOMPARE(valueIn(connection, u"SELECT name FROM async_edit WHERE id = 1"_s).toString(),
             u"alt"_s);

    // Posted again, the same edit goes through a new connection.
    Form1->DBNavigator1->findChild<QToolButton*>(u"nbPost"_s)->click();
    QVERIFY(waitUntilIdle());
    QCOMPARE(table.State(), DataSetState::Browse);
    QCOMPARE(valueIn(connection, u"SELECT name FROM async_edit WHERE id = 1"_s).toString(),
             u"neu"_s);
}

void TestAsync::timeoutsEndAStalledCall() {
    QUORLIN_REQUIRE_MARIADB(server);
    ConnectionTimeouts shortOnes;
    shortOnes.login = 2;
    shortOnes.io = 2;
    shortOnes.query = 2;
    const ConnectionTimeouts before = Form1->ADOConnection1.timeouts();
    Form1->ADOConnection1.setTimeouts(shortOnes);
    const auto restore = qScopeGuard([&] { Form1->ADOConnection1.setTimeouts(before); });
    connectMariaDb();
    QVERIFY(Form1->R1->isEnabled());

    MessageBoxAnswerer boxes;
    const TestSupport::ServerPause pause;
    QVERIFY(pause.active());
    // A refresh on the open connection, then a new connection: each ends with a message.
    for (const auto& act : std::initializer_list<std::function<void()>>{
             [] { Form1->R1->trigger(); }, [] { connectMariaDb(); }}) {
        const qsizetype shownBefore = boxes.texts.size();
        QElapsedTimer clock;
        clock.start();
        act();
        // The message is what is waited for: it ends the call, however long the machine takes to
        // get there. Failing, it says where the window stands.
        QTRY_VERIFY2_WITH_TIMEOUT(
            boxes.texts.size() > shownBefore,
            qPrintable(u"no message after %1 ms; busy %2, refresh enabled %3, panel \"%4\""_s
                           .arg(clock.elapsed())
                           .arg(worker().isBusy())
                           .arg(Form1->R1->isEnabled())
                           .arg(panelText(2))),
            30000);
        QVERIFY(waitUntilIdle(15000));
        QVERIFY2(clock.elapsed() >= 1500 && clock.elapsed() < 10000,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!boxes.texts.last().isEmpty());
    }
}

// The server stops answering once the first rows are in: the read fails, and panel 2 is as it
// was before the open, also after a refresh that fails next.
void TestAsync::readFailingMidwayLeavesPanel2AsBefore() {
    QUORLIN_REQUIRE_MARIADB(server);
    const TestSupport::ShortTimeouts timeouts(Form1->ADOConnection1);
    connectMariaDb();
    QVERIFY(doubleClickTable(u"async_small"_s));
    const QString panel = panelText(2);
    QCOMPARE(panel, u"async_small (5)"_s);

    MessageBoxAnswerer boxes;
    {
        std::optional<TestSupport::ServerPause> pause;
        const QMetaObject::Connection stall =
            connect(&Form1->ADOTable1, &TDataSet::rowsAppended, this, [&pause] {
                if (!pause)
                    pause.emplace();
            });
        QVERIFY(doubleClickTable(u"async_big"_s, false));
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.texts.isEmpty(), 30000);
        disconnect(stall);
        QVERIFY(pause && pause->active());
        QVERIFY(!Form1->ADOTable1.Active());
        QCOMPARE(panelText(2), panel);

        Form1->R1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(boxes.texts.size() == 2, 30000);
        QVERIFY(listedTables().isEmpty());
        QCOMPARE(panelText(2), panel);
    }
    QVERIFY(waitUntilIdle());
}

void TestAsync::connectIndicatorLivesAsLongAsTheConnect_data() {
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("connected") << false;
    QTest::newRow("cancelled, after its note") << true;
}

// The progress shown in the MySQL dialog belongs to its connect: it is gone once that has ended,
// and the work that follows never shows there, also while the dialog is open again.
void TestAsync::connectIndicatorLivesAsLongAsTheConnect() {
    QFETCH(bool, cancelled);
    QUORLIN_REQUIRE_MARIADB(server);
    if (cancelled) {
        const TestSupport::ServerPause pause;
        QVERIFY(pause.active());
        Form1->MYSQL1->trigger();
        Form3->Edit1->setText(server->host);
        Form3->Edit4->setText(QString::number(server->port));
        Form3->Edit2->setText(server->database);
        Form3->Edit3->setText(server->user);
        Form3->Edit5->clear();
        Form3->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            dialogIndicators().size() == 1 && dialogIndicators().first()->isVisible(), 10000);
        WaitIndicator* indicator = dialogIndicators().first();
        indicator->button()->click();
        QVERIFY(!worker().isBusy());
        QVERIFY(indicator->isVisible());
        QVERIFY(!indicator->button()->isVisible());
    } else {
        connectMariaDb();
    }
    QVERIFY(waitUntilIdle());
    QTRY_VERIFY_WITH_TIMEOUT(dialogIndicators().isEmpty(), 20000);
    Form3->hide();

    QVERIFY(startReadingBigTable());
    QTRY_VERIFY(dialogIndicators().isEmpty());
    Form1->MYSQL1->trigger();
    QVERIFY(Form3->isVisible());
    QVERIFY(Form1->ADOTable1.Reading());
    QVERIFY(dialogIndicators().isEmpty());
    Form3->hide();
    Form1->ADOConnection1.stopWork();
}

// Last: the window is closed.
void TestAsync::closingWhileReadingEndsPromptly() {
    QUORLIN_REQUIRE_MARIADB(server);
    QVERIFY(startReadingBigTable());
    MessageBoxAnswerer boxes(QMessageBox::Yes);
    QElapsedTimer clock;
    clock.start();
    Form1->close();
    QVERIFY(!Form1->isVisible());
    QVERIFY(!worker().isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(worker().isIdle(), 1000);
    QVERIFY(clock.elapsed() < 1500);
}

QUORLIN_PROGRAM_TEST_MAIN(TestAsync)
#include "tst_async.moc"
