/*
 * Tests what happens when edited or deleted rows are written back: a write goes through when it
 * finds exactly the row that was read, and is refused when that row was changed, is gone or cannot
 * be told from another. Most cases open a TADOTable, edit or delete a row, send the write through
 * WorkerRun and then read the stored rows with SQL of their own. A refused write must leave both
 * the database and the pending edit as they were. Further cases cover the server's size limit,
 * reconnecting or closing with an edit pending, and keys that are dates or times.
 */
#include "app/Forms.h"
#include "app/Unit1.h"
#include "connect/Unit4.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "dbui/TDBGrid.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "tests/support/WorkerRun.h"
#include "widgets/KeyEdit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace UiDriver;

namespace {

// Reads a single value with a statement of its own, apart from the data set being tested, so a
// test can compare what the table believes with what is stored.
QVariant cell(TADOConnection& connection, const QString& sql) {
    return WorkerRun::value(connection, sql);
}

// The program's MariaDB connection string with the driver's option bits replaced.
QString mariaDbWithOptions(const QString& options) {
    QString s = TestSupport::mariaDbConnectionString();
    // Relies on the connection string containing exactly option=16386. Without that text nothing
    // is replaced and both option sets would test the same thing.
    s.replace(u"option=16386"_s, u"option="_s + options);
    return s;
}

// Waits until the transaction of the server thread `threadId` waits for a row lock. The server
// refreshes this table only when it has not been read for 100 ms.
bool waitsForALock(TADOConnection& monitor, long long threadId) {
    // trx_mysql_thread_id is the number that CONNECTION_ID() returned on the connection being
    // watched, so waits of other clients on the server do not count.
    const QString sql =
        u"SELECT COUNT(*) FROM information_schema.INNODB_TRX "
        "WHERE trx_state = 'LOCK WAIT' AND trx_mysql_thread_id = %1"_s.arg(threadId);
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // Each pause is longer than the 100 ms the server asks for, so a reading is not just a
        // repeat of the last one. After 20 seconds without a wait the answer is false.
        QTest::qWait(150);
        if (cell(monitor, sql).toInt() > 0)
            return true;
    }
    return false;
}

// Two data sources, so that a test can move the program from one database to another.
const QString firstDsn = u"posting_one"_s;
const QString secondDsn = u"posting_two"_s;

} // namespace

// Cases that drive the program's windows use Form1 and Form4 without creating them, so both have
// to exist before the slots run.
class TestPosting : public QObject {
    Q_OBJECT
private slots:
    void lockedRowChangedMeanwhile_data();
    void lockedRowChangedMeanwhile();
    void writeTouchingTwoRowsIsUndone_data();
    void writeTouchingTwoRowsIsUndone();
    void longValuePostKeepsTheConnection_data();
    void longValuePostKeepsTheConnection();
    void longValueChangedMeanwhileIsRefused_data();
    void longValueChangedMeanwhileIsRefused();
    void valueAtTheServersLimit_data();
    void valueAtTheServersLimit();
    void limitCountsTheBytesOfTheText_data();
    void limitCountsTheBytesOfTheText();
    void twinRowsWithoutAKeyStayAsTheyAre_data();
    void twinRowsWithoutAKeyStayAsTheyAre();
    void reconnectWithPendingEdit_data();
    void reconnectWithPendingEdit();
    void closingTheConnectionClosesItsDataSets();
    void rowsKeyedByMomentsPost_data();
    void rowsKeyedByMomentsPost();
};

void TestPosting::lockedRowChangedMeanwhile_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("theirs");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("stored"); // v, w of row 1 afterwards, or "gone"

    // What the other client does while our write waits. Our own edit is always to v, so the first
    // statement collides with it and the second does not.
    const QString changesCell = u"UPDATE race SET v = 'theirs' WHERE id = 1"_s;
    const QString changesOther = u"UPDATE race SET w = 'theirs' WHERE id = 1"_s;
    const QString deletes = u"DELETE FROM race WHERE id = 1"_s;
    // 16386 is the program's own (found rows, no BIGINT); 0 counts changed rows only.
    for (const QString& options : {u"16386"_s, u"0"_s}) {
        const QByteArray tag = options.toLatin1();
        QTest::newRow(tag + ", post, they change the cell")
            << options << false << changesCell << true << u"theirs, old"_s;
        QTest::newRow(tag + ", post, they delete the row")
            << options << false << deletes << true << u"gone"_s;
        // A change to a column we did not edit is no conflict: the post succeeds and both changes
        // stay, ours in v and theirs in w.
        QTest::newRow(tag + ", post, they change another column")
            << options << false << changesOther << false << u"mine, theirs"_s;
        // Deleting a row that the other client has already deleted counts as a conflict too,
        // although both wanted the same result.
        QTest::newRow(tag + ", delete, they delete the row")
            << options << true << deletes << true << u"gone"_s;
    }
}

// Forces the worst timing: the other client holds the row's lock when our write arrives and
// changes the row before letting go. Our write must judge the row as it is once the lock is free,
// not as it was when the write was sent.
void TestPosting::lockedRowChangedMeanwhile() {
    QUORLIN_REQUIRE_MARIADB(server);
    QFETCH(QString, options);
    QFETCH(bool, deleting);
    QFETCH(QString, theirs);
    QFETCH(bool, refused);
    QFETCH(QString, stored);

    TADOConnection ours;
    ours.setConnectionString(mariaDbWithOptions(options));
    QUORLIN_WORKER_EXEC(ours, u"DROP TABLE IF EXISTS race"_s);
    QUORLIN_WORKER_EXEC(ours,
                        u"CREATE TABLE race (id INT PRIMARY KEY, v VARCHAR(10), w VARCHAR(10)) "
                        "ENGINE=InnoDB"_s);
    QUORLIN_WORKER_EXEC(ours, u"INSERT INTO race VALUES (1, 'old', 'old'), (2, 'two', 'two')"_s);
    TADOTable table(ours);
    table.setTableName(u"race"_s);
    // The table reads row 1 as 'old' before the other client touches it; that value is what the
    // write later checks against.
    QUORLIN_SUCCEEDS(WorkerRun::open(table));
    // Asked while `ours` is idle, since the connection is busy once its write waits for the lock.
    const long long threadId = cell(ours, u"SELECT CONNECTION_ID()"_s).toLongLong();
    if (!deleting)
        table.setFieldValue(1, u"mine"_s);

    TADOConnection other;
    other.setConnectionString(TestSupport::mariaDbConnectionString());
    // Without a transaction the lock taken by FOR UPDATE would be released as soon as the SELECT
    // ended, and our write would not wait.
    QUORLIN_WORKER_EXEC(other, u"START TRANSACTION"_s);
    QCOMPARE(cell(other, u"SELECT v FROM race WHERE id = 1 FOR UPDATE"_s).toString(), u"old"_s);

    // The write has to run alongside this thread: it blocks until `other` commits, and that
    // happens further down in this same function.
    WorkerRun::DataSetWork attempt(
        table, [&table, deleting] { deleting ? table.Delete() : table.Post(); });
    // A third connection does the watching, because `ours` is stuck in its write and `other` is in
    // the middle of its transaction.
    TADOConnection monitor;
    monitor.setConnectionString(TestSupport::mariaDbConnectionString());
    // The result is only stored here and checked after the commit and attempt.wait(). Failing at
    // once would leave the function while the write is still blocked.
    const bool waited = waitsForALock(monitor, threadId);
    QUORLIN_WORKER_EXEC(other, theirs);
    QUORLIN_WORKER_EXEC(other, u"COMMIT"_s);
    const WorkerRun::Outcome write = attempt.wait();
    QVERIFY2(waited, "our write never waited for the other client's lock");

    QVERIFY2(write.ended, write.describe().constData());
    QCOMPARE(write.failed(), refused);
    // A refusal leaves the local side untouched: both rows are still there, a failed post stays in
    // Edit with the typed 'mine', and a failed delete goes back to browsing the old value.
    if (refused) {
        QVERIFY2(write.failure.contains(u"该记录已被其他用户修改或删除"_s),
                 qPrintable(write.failure));
        QCOMPARE(table.RecordCount(), 2);
        QCOMPARE(table.State(), deleting ? DataSetState::Browse : DataSetState::Edit);
        QCOMPARE(table.value(0, 1).toString(), deleting ? u"old"_s : u"mine"_s);
    }
    const QVariant row = cell(monitor, u"SELECT CONCAT(v, ', ', w) FROM race WHERE id = 1"_s);
    // An answer beginning with '<' is taken to mean that row 1 was not found. None of the values
    // stored here begins that way, so the two cannot be confused.
    QCOMPARE(row.toString().startsWith(u'<') ? u"gone"_s : row.toString(), stored);
    // The neighbouring row shows that the write did not reach further than its own.
    QCOMPARE(cell(monitor, u"SELECT v FROM race WHERE id = 2"_s).toString(), u"two"_s);
}

void TestPosting::writeTouchingTwoRowsIsUndone_data() {
    QTest::addColumn<bool>("deleting");
    QTest::newRow("post") << false;
    QTest::newRow("delete") << true;
}

void TestPosting::writeTouchingTwoRowsIsUndone() {
    QFETCH(bool, deleting);
    TADOConnection c;
    c.setConnectionString(backendConnectionString(firstDsn, u"sqlite"_s));
    // SQLite lets a primary key other than an integer one hold NULL, more than once: the key
    // then finds two rows, and only the write's own count can tell.
    QUORLIN_WORKER_EXEC(c, u"DROP TABLE IF EXISTS nullkey"_s);
    QUORLIN_WORKER_EXEC(c, u"CREATE TABLE nullkey (k VARCHAR(10) PRIMARY KEY, v VARCHAR(10))"_s);
    // The first two rows are alike in key and value, so the condition for one also finds the
    // other. The third has a real key and must be left alone.
    QUORLIN_WORKER_EXEC(c, u"INSERT INTO nullkey VALUES (NULL, 'a'), (NULL, 'a'), ('x', 'b')"_s);
    TADOTable table(c);
    table.setTableName(u"nullkey"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(table));
    // Makes sure that k is taken as the key. Otherwise the test would exercise the handling of
    // tables without one.
    QVERIFY(table.field(0).isKey);
    if (!deleting)
        table.setFieldValue(1, u"changed"_s);
    const WorkerRun::Outcome write = deleting ? WorkerRun::remove(table) : WorkerRun::post(table);
    QVERIFY2(write.refused(), "a write that touched two rows must be refused");
    // The message has to state how many rows the write touched.
    QVERIFY2(write.failure.contains(u"2"_s), qPrintable(write.failure));
    QCOMPARE(table.RecordCount(), 3);
    // Shows that the write was undone and not merely reported: had it stayed, no row with a NULL
    // key and 'a' would be left, neither after the post nor after the delete.
    QCOMPARE(cell(c, u"SELECT COUNT(*) FROM nullkey WHERE k IS NULL AND v = 'a'"_s).toInt(), 2);
    QCOMPARE(cell(c, u"SELECT COUNT(*) FROM nullkey"_s).toInt(), 3);
}

void TestPosting::longValuePostKeepsTheConnection_data() {
    QTest::addColumn<bool>("keyed");
    QTest::newRow("keyed") << true;
    QTest::newRow("without a key") << false;
}

void TestPosting::longValuePostKeepsTheConnection() {
    QUORLIN_REQUIRE_MARIADB(server);
    QFETCH(bool, keyed);
    // 10 MiB of single-byte letters, followed in the table by one Chinese character, so the value
    // is both long and not plain ASCII.
    constexpr qsizetype length = 10 * 1024 * 1024;
    TADOConnection c;
    c.setConnectionString(TestSupport::mariaDbConnectionString());
    QUORLIN_WORKER_EXEC(c, u"DROP TABLE IF EXISTS big"_s);
    // With a key the row can be found by its id. Without one its other columns have to identify
    // it, the long one among them.
    QUORLIN_WORKER_EXEC(c, keyed ? u"CREATE TABLE big (id INT PRIMARY KEY, body LONGTEXT)"_s
                                 : u"CREATE TABLE big (id INT, body LONGTEXT)"_s);
    QUORLIN_WORKER_EXEC(
        c,
        u"INSERT INTO big VALUES (1, CONCAT(REPEAT('a', %1), '甲')), (2, 'small')"_s.arg(length));
    TADOTable table(c);
    table.setTableName(u"big"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(table));
    // The size counts UTF-16 units, and '甲' is one of them, hence length + 1. A value cut short on
    // reading would fail here, before anything is written.
    QCOMPARE(table.value(0, 1).toString().size(), length + 1);

    // Differs from the stored value in every character, so a value written only in part would
    // show.
    const QString edited = QString(length, u'b') + u"乙"_s;
    table.setFieldValue(1, edited);
    QUORLIN_SUCCEEDS(WorkerRun::post(table));
    QCOMPARE(table.State(), DataSetState::Browse);

    // Another connection sees only what was committed, so reading through it proves that the post
    // did not leave its transaction open.
    TADOConnection check;
    check.setConnectionString(TestSupport::mariaDbConnectionString());
    QCOMPARE(cell(check, u"SELECT body FROM big WHERE id = 1"_s).toString(), edited);
    QCOMPARE(cell(check, u"SELECT body FROM big WHERE id = 2"_s).toString(), u"small"_s);
    // The same connection goes on working.
    QCOMPARE(cell(c, u"SELECT COUNT(*) FROM big"_s).toInt(), 2);
    // A second, short post through the same table shows that the long one left neither the
    // connection nor the data set in a bad state.
    table.MoveTo(1);
    table.setFieldValue(1, u"still small"_s);
    QUORLIN_SUCCEEDS(WorkerRun::post(table));
    QCOMPARE(cell(check, u"SELECT body FROM big WHERE id = 2"_s).toString(), u"still small"_s);
}

void TestPosting::longValueChangedMeanwhileIsRefused_data() {
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("text");
    // Mixes characters of two, three and four bytes in UTF-8; the emoji also takes two units in
    // UTF-16. In a latin1 column ü is stored as one byte and in utf8mb4 as two, so the comparison
    // has to hold for either form.
    QTest::newRow("utf8mb4") << u"utf8mb4"_s << u"Grüße, 你好 😀"_s;
    QTest::newRow("latin1") << u"latin1"_s << u"Grüße, ça va"_s;
}

void TestPosting::longValueChangedMeanwhileIsRefused() {
    QUORLIN_REQUIRE_MARIADB(server);
    QFETCH(QString, charset);
    QFETCH(QString, text);
    TADOConnection c;
    c.setConnectionString(TestSupport::mariaDbConnectionString());
    QUORLIN_WORKER_EXEC(c, u"DROP TABLE IF EXISTS memo"_s);
    QUORLIN_WORKER_EXEC(
        c,
        u"CREATE TABLE memo (id INT PRIMARY KEY, body LONGTEXT CHARACTER SET %1)"_s.arg(charset));
    TADOTable table(c);
    table.setTableName(u"memo"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(table));
    // The row is added through the table itself, so the next edit starts from the value the table
    // remembers of its own post and not from a fresh read.
    table.Append();
    table.setFieldValue(0, 1);
    table.setFieldValue(1, text);
    QUORLIN_SUCCEEDS(WorkerRun::post(table));
    // The test is about long columns, so it first makes sure that this one is treated as long.
    QVERIFY(table.field(1).isLong);

    // The original is recognised by its digest, whatever its characters and the column's set.
    table.setFieldValue(1, text + u"!"_s);
    // Must succeed although nothing was reloaded: an original wrongly taken for changed would make
    // every second edit of a long value fail.
    QUORLIN_SUCCEEDS(WorkerRun::post(table));

    TADOConnection other;
    other.setConnectionString(TestSupport::mariaDbConnectionString());
    // The stored text now ends in "!?" while the table still remembers the one ending in "!".
    QUORLIN_WORKER_EXEC(other, u"UPDATE memo SET body = CONCAT(body, '?') WHERE id = 1"_s);
    table.setFieldValue(1, u"mine"_s);
    const WorkerRun::Outcome post = WorkerRun::post(table);
    QVERIFY2(post.refused(), post.describe().constData());
    QCOMPARE(table.State(), DataSetState::Edit);
    // The other client's text must still be there in full, without a trace of 'mine'.
    QCOMPARE(cell(other, u"SELECT body FROM memo WHERE id = 1"_s).toString(), text + u"!?"_s);
    table.Cancel();
}

void TestPosting::valueAtTheServersLimit_data() {
    QTest::addColumn<int>("beyondLimit"); // bytes more than the server takes in one statement
    QTest::addColumn<bool>("stored");
    // The 2048 bytes leave room for the rest of the statement. Every 'x' is one byte, so under a
    // limit of 16777216 the two rows send values of 16775168 and 16777217 bytes.
    QTest::newRow("just within") << -2048 << true;
    QTest::newRow("beyond") << 1 << false;
}

void TestPosting::valueAtTheServersLimit() {
    QUORLIN_REQUIRE_MARIADB(server);
    QFETCH(int, beyondLimit);
    QFETCH(bool, stored);
    // A table of each case's own: no case waits for the server to drop the value as large as it
    // takes that the case before wrote.
    const QString huge =
        u"huge_"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
    TADOConnection c;
    c.setConnectionString(TestSupport::mariaDbConnectionString());
    QUORLIN_WORKER_EXEC(c, u"DROP TABLE IF EXISTS %1"_s.arg(huge));
    QUORLIN_WORKER_EXEC(c, u"CREATE TABLE %1 (id INT PRIMARY KEY, body LONGTEXT)"_s.arg(huge));
    QUORLIN_WORKER_EXEC(c, u"INSERT INTO %1 VALUES (1, 'small')"_s.arg(huge));
    // Read from the server, so the sizes follow whatever limit it is configured with.
    const int limit = cell(c, u"SELECT @@max_allowed_packet"_s).toInt();
    TADOTable table(c);
    table.setTableName(huge);
    QUORLIN_SUCCEEDS(WorkerRun::open(table));
    const QString value(limit + beyondLimit, u'x');
    table.setFieldValue(1, value);
    const WorkerRun::Outcome post = WorkerRun::post(table);
    // Either outcome is possible, but the attempt has to come to an end; a connection left hanging
    // would show up here.
    QVERIFY2(post.ended, post.describe().constData());
    if (post.succeeded()) {
        QVERIFY2(stored, "a value larger than the server takes cannot have been stored");
    } else {
        QVERIFY2(!stored, qPrintable(post.failure));
        // The refusal has to name the limit, so that the user learns how much would fit.
        QVERIFY2(post.failure.contains(QString::number(limit)), qPrintable(post.failure));
        QCOMPARE(table.State(), DataSetState::Edit);
        table.Cancel();
    }
    // The connection lives on either way.
    QCOMPARE(cell(c, u"SELECT CHAR_LENGTH(body) FROM %1"_s.arg(huge)).toInt(),
             stored ? value.size() : 5);
}

void TestPosting::limitCountsTheBytesOfTheText_data() {
    QTest::addColumn<int>("characters");
    QTest::addColumn<bool>("stored");
    // Under a limit of 4 MiB, each character three bytes of UTF-8 and one of UTF-16.
    QTest::newRow("within in characters, beyond in bytes") << 1500000 << false;
    // This row has 1396736 characters, which make 4190208 bytes and leave 4096 for the rest of the
    // statement. The row before has 1500000 characters, fewer than the 4194304 allowed, but they
    // make 4500000 bytes.
    QTest::newRow("within in bytes") << (4 * 1024 * 1024 - 4096) / 3 << true;
}

// What the server takes in one statement is counted in the bytes it receives, UTF-8, whatever
// the text's length in characters.
void TestPosting::limitCountsTheBytesOfTheText() {
    QUORLIN_REQUIRE_MARIADB(server);
    QFETCH(int, characters);
    QFETCH(bool, stored);
    constexpr int limit = 4 * 1024 * 1024;
    TADOConnection admin;
    admin.setConnectionString(TestSupport::mariaDbConnectionString());
    // The limit is a setting of the whole server, so its old value is remembered and put back at
    // the end.
    const int before = cell(admin, u"SELECT @@GLOBAL.max_allowed_packet"_s).toInt();
    const WorkerRun::Outcome set =
        WorkerRun::exec(admin, u"SET GLOBAL max_allowed_packet = %1"_s.arg(limit));
    // An account without the right to change server settings is refused here. The case is then
    // skipped, as it cannot be tried under the wrong limit.
    if (set.refused())
        QSKIP(qPrintable(u"the test server keeps its limit: "_s + set.failure));
    QUORLIN_SUCCEEDS(set);
    // A failing check returns from the function at once, so the limit is restored by a guard and
    // not by a last line. The guard is declared after `admin` and is therefore destroyed first,
    // while that connection still exists.
    const auto restore = qScopeGuard([&admin, before] {
        WorkerRun::execOrFail(admin, u"SET GLOBAL max_allowed_packet = %1"_s.arg(before));
    });

    // A connection takes the server's limit when it is made.
    TADOConnection c;
    c.setConnectionString(TestSupport::mariaDbConnectionString());
    // Confirms that the new connection works under the lowered limit; otherwise the longer text
    // might simply fit.
    QCOMPARE(cell(c, u"SELECT @@max_allowed_packet"_s).toInt(), limit);
    QUORLIN_WORKER_EXEC(c, u"DROP TABLE IF EXISTS wide_text"_s);
    QUORLIN_WORKER_EXEC(c, u"CREATE TABLE wide_text (id INT PRIMARY KEY, body LONGTEXT) "
                           "CHARACTER SET utf8mb4"_s);
    QUORLIN_WORKER_EXEC(c, u"INSERT INTO wide_text VALUES (1, 'small')"_s);
    TADOTable table(c);
    table.setTableName(u"wide_text"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(table));
    // One UTF-16 unit for each character, so a limit checked against the string's length would let
    // the 1500000 characters pass.
    const QString value(characters, u'汉');
    table.setFieldValue(1, value);
    const WorkerRun::Outcome post = WorkerRun::post(table);
    QVERIFY2(post.ended, post.describe().constData());
    if (post.succeeded()) {
        QVERIFY2(stored, "a value larger than the server takes cannot have been stored");
    } else {
        QVERIFY2(!stored, qPrintable(post.failure));
        QVERIFY2(post.failure.contains(QString::number(limit)), qPrintable(post.failure));
        QCOMPARE(table.State(), DataSetState::Edit);
        table.Cancel();
    }
    // Five is the length of 'small', the value that a refused post leaves in place.
    QCOMPARE(cell(c, u"SELECT CHAR_LENGTH(body) FROM wide_text"_s).toInt(),
             stored ? characters : 5);
}

void TestPosting::twinRowsWithoutAKeyStayAsTheyAre_data() {
    QTest::addColumn<bool>("deleting");
    QTest::newRow("post") << false;
    QTest::newRow("delete") << true;
}

// Two rows alike in every column cannot be told apart, and MyISAM keeps what a write did even
// when it is rolled back: the write must not be sent at all.
void TestPosting::twinRowsWithoutAKeyStayAsTheyAre() {
    QUORLIN_REQUIRE_MARIADB(server);
    QFETCH(bool, deleting);
    TADOConnection c;
    c.setConnectionString(TestSupport::mariaDbConnectionString());
    QUORLIN_WORKER_EXEC(c, u"DROP TABLE IF EXISTS twins"_s);
    QUORLIN_WORKER_EXEC(c, u"CREATE TABLE twins (v VARCHAR(10), n INT) ENGINE=MyISAM"_s);
    // The first two rows are alike; the third makes sure that the refusal counts matching rows and
    // not all rows of the table.
    QUORLIN_WORKER_EXEC(c, u"INSERT INTO twins VALUES ('same', 1), ('same', 1), ('other', 2)"_s);
    TADOTable table(c);
    table.setTableName(u"twins"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(table));
    QCOMPARE(table.RecordCount(), 3);
    // Neither column is a key, so a row can be found only by its values.
    QVERIFY(!table.field(0).isKey);
    QVERIFY(!table.field(1).isKey);
    QCOMPARE(table.value(0, 0).toString(), u"same"_s);
    if (!deleting)
        table.setFieldValue(1, 5);
    const WorkerRun::Outcome write = deleting ? WorkerRun::remove(table) : WorkerRun::post(table);
    QVERIFY2(write.refused(), "a write that cannot tell two rows apart must be refused");
    // The message gives the number of rows that match, 2 here, found before the write is sent.
    QVERIFY2(write.failure.contains(u"有 2 条记录"_s), qPrintable(write.failure));
    QCOMPARE(table.State(), deleting ? DataSetState::Browse : DataSetState::Edit);
    QCOMPARE(table.RecordCount(), 3);
    // MyISAM cannot take a write back, so two rows still alike mean that none was sent. A post
    // that went through would have set n to 5.
    QCOMPARE(cell(c, u"SELECT COUNT(*) FROM twins WHERE v = 'same' AND n = 1"_s).toInt(), 2);
    QCOMPARE(cell(c, u"SELECT COUNT(*) FROM twins"_s).toInt(), 3);
}

void TestPosting::reconnectWithPendingEdit_data() {
    QTest::addColumn<bool>("changedMeanwhile");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    // No box is expected in this case, so its answer is not used.
    QTest::newRow("posted") << false << QMessageBox::Ok;
    // The answer decides about the edit that could not be posted: Yes gives it up and connects, No
    // keeps it and stays with the old connection.
    QTest::newRow("refused, then discarded") << true << QMessageBox::Yes;
    QTest::newRow("refused, then kept") << true << QMessageBox::No;
}

// Leaves an edit unposted in the grid and then connects to another data source. The program has to
// post the edit first, and when that is refused it has to ask before it gives up the old
// connection.
void TestPosting::reconnectWithPendingEdit() {
    QFETCH(bool, changedMeanwhile);
    QFETCH(QMessageBox::StandardButton, answer);
    TADOConnection first;
    first.setConnectionString(backendConnectionString(firstDsn, u"sqlite"_s));
    QUORLIN_WORKER_EXEC(first, u"DROP TABLE IF EXISTS people"_s);
    QUORLIN_WORKER_EXEC(first, u"CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(20))"_s);
    QUORLIN_WORKER_EXEC(first, u"INSERT INTO people VALUES (1, 'old'), (2, 'two')"_s);
    TADOConnection second;
    second.setConnectionString(backendConnectionString(secondDsn, u"sqlite"_s));
    QUORLIN_WORKER_EXEC(second, u"DROP TABLE IF EXISTS elsewhere"_s);
    QUORLIN_WORKER_EXEC(second, u"CREATE TABLE elsewhere (id INTEGER PRIMARY KEY)"_s);
    QUORLIN_WORKER_EXEC(second, u"INSERT INTO elsewhere VALUES (7)"_s);

    // Answers every box, so that one nobody expected fails the test instead of waiting forever.
    MessageBoxAnswerer boxes;
    connectDsn(firstDsn);
    QVERIFY(doubleClickTable(u"people"_s));
    QAbstractItemModel* model = Form1->DBGrid1->model();
    // Typing into a cell puts the table in Edit without writing anything; the edit is still
    // pending when the new connection is asked for.
    QVERIFY(model->setData(model->index(0, 1), u"mine"_s, Qt::EditRole));
    QCOMPARE(Form1->ADOTable1.State(), DataSetState::Edit);
    if (changedMeanwhile)
        QUORLIN_WORKER_EXEC(first, u"UPDATE people SET name = 'theirs' WHERE id = 1"_s);
    // Taken before the attempt, so that the case answered with No can show that nothing moved.
    const QString connectionBefore = Form1->ADOConnection1.ConnectionString();
    const QString panelBefore = panelText(2);
    const QStringList tablesBefore = listedTables();
    QVERIFY(tablesBefore.contains(u"people"_s));

    QCOMPARE(boxes.texts, QStringList());
    // Set before connecting, since the box opens and is answered inside connectDsn().
    boxes.setAnswer(answer);
    connectDsn(secondDsn);
    // One box for a refused post and none for one that went through: the user is asked only when
    // an edit would be lost.
    QCOMPARE(boxes.texts.size(), changedMeanwhile ? 1 : 0);
    if (changedMeanwhile)
        QVERIFY2(boxes.texts.first().contains(u"修改或删除"_s), qPrintable(boxes.texts.first()));
    boxes.setAnswer(QMessageBox::Ok);

    if (answer == QMessageBox::No) {
        QCOMPARE(Form1->ADOConnection1.ConnectionString(), connectionBefore);
        QVERIFY(Form1->ADOConnection1.Connected());
        QCOMPARE(listedTables(), tablesBefore);
        QCOMPARE(panelText(2), panelBefore);
        QCOMPARE(Form1->ADOTable1.State(), DataSetState::Edit);
        QCOMPARE(gridText(0, 1), u"mine"_s);
        // The connect window stays open after No, so another attempt can follow directly.
        QVERIFY(Form4->isVisible());
        // The edit is dropped and the window hidden, so that neither carries over into what runs
        // next in the same program.
        Form1->ADOTable1.Cancel();
        Form4->hide();
        QCOMPARE(cell(first, u"SELECT name FROM people WHERE id = 1"_s).toString(), u"theirs"_s);
        return;
    }
    QCOMPARE(Form1->ADOConnection1.ConnectionString(), u"dsn="_s + secondDsn);
    QCOMPARE(listedTables(), QStringList{u"elsewhere"_s});
    QVERIFY(!Form1->ADOTable1.Active());
    QCOMPARE(gridRows(), 0);
    // With no conflict the edit reached the old database before the program left it. With one, the
    // other client's value stays.
    QCOMPARE(cell(first, u"SELECT name FROM people WHERE id = 1"_s).toString(),
             changedMeanwhile ? u"theirs"_s : u"mine"_s);
    // Nothing of the old connection stands in the way of the new one.
    QVERIFY(doubleClickTable(u"elsewhere"_s));
    QCOMPARE(gridRows(), 1);
    QCOMPARE(panelText(2), u"elsewhere (1)"_s);
}

void TestPosting::closingTheConnectionClosesItsDataSets() {
    TADOConnection c;
    c.setConnectionString(backendConnectionString(firstDsn, u"sqlite"_s));
    QUORLIN_WORKER_EXEC(c, u"DROP TABLE IF EXISTS closing"_s);
    QUORLIN_WORKER_EXEC(c, u"CREATE TABLE closing (id INTEGER PRIMARY KEY, v VARCHAR(10))"_s);
    QUORLIN_WORKER_EXEC(c, u"INSERT INTO closing VALUES (1, 'kept')"_s);
    TADOTable table(c);
    table.setTableName(u"closing"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(table));
    // A second data set on the same connection, without any edit, shows that closing reaches all
    // of them and not just the one being edited.
    TADOQuery query(c);
    query.setSQL(u"SELECT v FROM closing"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(query));
    QSignalSpy reset(&table, &TDataSet::reset);
    // Left pending on purpose: closing the connection drops it and does not post it.
    table.setFieldValue(1, u"dropped"_s);

    c.Close();
    QVERIFY(!table.Active());
    QVERIFY(!query.Active());
    // Views follow the table through this signal. One is needed for them to let go of the old
    // rows, and a second would make them start over for nothing.
    QCOMPARE(reset.size(), 1);
    // With the table closed there is nothing to post, and the call must simply succeed. The stored
    // 'kept', read after reopening, shows that the dropped edit was not written late.
    QUORLIN_SUCCEEDS(WorkerRun::post(table));
    QUORLIN_SUCCEEDS(WorkerRun::open(c));
    QCOMPARE(cell(c, u"SELECT v FROM closing"_s).toString(), u"kept"_s);
    // The data set stays usable after its connection was closed: it can be opened again, edited
    // and posted without being set up anew.
    QUORLIN_SUCCEEDS(WorkerRun::open(table));
    QVERIFY(table.CanModify());
    table.setFieldValue(1, u"written"_s);
    QUORLIN_SUCCEEDS(WorkerRun::post(table));
    QCOMPARE(cell(c, u"SELECT v FROM closing"_s).toString(), u"written"_s);
}

void TestPosting::rowsKeyedByMomentsPost_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("key");
    QTest::newRow("DATE") << u"DATE"_s << u"2024-02-29"_s;
    QTest::newRow("TIME, negative") << u"TIME"_s << u"-12:00:01"_s;
    // The largest TIME the server stores. It is far beyond 24 hours, so it does not fit a type for
    // the time of day, and neither does the negative value above.
    QTest::newRow("TIME, past a day") << u"TIME"_s << u"838:59:59"_s;
    QTest::newRow("TIME(6)") << u"TIME(6)"_s << u"12:34:56.000007"_s;
    QTest::newRow("DATETIME(6)") << u"DATETIME(6)"_s << u"2024-02-29 23:59:58.123456"_s;
    // The final zero counts: the key has to read back as .120 with all three digits the column
    // declares, just as .000007 above must keep its leading zeros.
    QTest::newRow("TIMESTAMP(3)") << u"TIMESTAMP(3)"_s << u"2024-02-29 23:59:58.120"_s;
    QTest::newRow("YEAR") << u"YEAR"_s << u"2155"_s;
}

// A row whose key is a date or time is found by its key as read, to the last digit.
void TestPosting::rowsKeyedByMomentsPost() {
    QUORLIN_REQUIRE_MARIADB(server);
    QFETCH(QString, type);
    QFETCH(QString, key);
    TADOConnection c;
    c.setConnectionString(TestSupport::mariaDbConnectionString());
    TADOTable table(c);
    QUORLIN_WORKER_MAKE_TABLE(
        c, u"moment_keys"_s,
        {u"CREATE TABLE moment_keys (k %1 PRIMARY KEY, v VARCHAR(20))"_s.arg(type),
         u"INSERT INTO moment_keys VALUES ('%1', 'old')"_s.arg(key)},
        &table);
    // The key is compared as text before the edit, so a digit lost in reading is reported here and
    // not as a post that found no row.
    QCOMPARE(table.value(0, 0).toString(), key);
    table.setFieldValue(1, u"new"_s);
    QUORLIN_SUCCEEDS(WorkerRun::post(table));
    // Looks the row up by the literal it was inserted with, so a write that went to another key
    // would not be found.
    QCOMPARE(cell(c, u"SELECT v FROM moment_keys WHERE k = '%1'"_s.arg(key)).toString(), u"new"_s);
}

QUORLIN_PROGRAM_TEST_MAIN(TestPosting)
#include "tst_posting.moc"
