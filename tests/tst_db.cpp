/*
 * Checks the connection, table and query classes against live MariaDB and SQLite databases and one
 * Access fixture file. A typical test opens a connection, creates its table by SQL, loads it into
 * a TADOTable, edits it there and then asks the database by plain SQL what was stored. Tests with
 * a backend column run once for each back end, while the others are tied to one source. Edits act
 * on the current row, so moving to the row comes first, then setting fields, then posting.
 * Conflict tests use a second connection to change the data after the table has read it.
 */
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WorkerRun.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The connection string of the named back end; empty when that back end is not available here.
QString backendConnectionString(const QString& backend) {
    // Only this exact name selects MariaDB; whatever else is passed gets the SQLite source.
    if (backend == u"mariadb"_s)
        return TestSupport::mariaDbConnectionString();
    // The static makes the file and its DSN once per run. Connections a and b of one test
    // therefore reach the same SQLite file, which the conflict tests depend on; a new file per
    // call would hide each one's changes from the other.
    static const QString dsn =
        TestSupport::registerSqliteDsn(u"dbtest"_s, TestSupport::newSqliteFile(u"db"_s));
    return dsn;
}

// Opens `connection` on the named back end through its worker.
#define OPEN_BACKEND(backend, connection)                                                          \
    do {                                                                                           \
        const QString string_ = backendConnectionString(backend);                                  \
        if (string_.isEmpty())                                                                     \
            QUORLIN_MISSING(u"no MariaDB test server"_s);                                          \
        QUORLIN_SUCCEEDS(WorkerRun::connect(connection, string_));                                 \
    } while (false)

// Reads one value straight from the database, so a check does not depend on the rows a TADOTable
// holds in memory.
QVariant cell(TADOConnection& connection, const QString& sql) {
    return WorkerRun::value(connection, sql);
}

// The column's values are the names that backendConnectionString and isMaria compare with, so a
// spelling changed here must change there too.
void addBackends() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("mariadb") << u"mariadb"_s;
    QTest::newRow("sqlite") << u"sqlite"_s;
}

// Chooses between two forms of a statement where the back ends differ in types or syntax. False
// stands for SQLite.
bool isMaria(const QString& backend) {
    return backend == u"mariadb"_s;
}

} // namespace

// QtTest runs the private slots as tests and calls a slot with the suffix _data first to supply
// the rows for its namesake. The SQLite runs share one file, so the tests keep to different table
// names.
class TestDb : public QObject {
    Q_OBJECT
private slots:
    void valuesComeThroughExactly_data() { addBackends(); }
    void valuesComeThroughExactly();
    void manyRowsAcrossBlocks();
    void singlePrecisionShowsAndPostsExactly();
    void awkwardTableNamesOpen_data();
    void awkwardTableNamesOpen();
    void listsOnlyTheCurrentDatabase();

    void postWritesOnlyThatRow_data() { addBackends(); }
    void postWritesOnlyThatRow();
    void concurrentChangeToSameCellIsRefused_data() { addBackends(); }
    void concurrentChangeToSameCellIsRefused();
    void changeToAnotherColumnIsNoConflict_data() { addBackends(); }
    void changeToAnotherColumnIsNoConflict();
    void tableWithoutKey_data() { addBackends(); }
    void tableWithoutKey();
    void insertReadsBackGeneratedKey_data() { addBackends(); }
    void insertReadsBackGeneratedKey();
    void deleteTouchesExactlyOneRow_data() { addBackends(); }
    void deleteTouchesExactlyOneRow();
    void chineseColumnNamesAndExactDoubles_data() { addBackends(); }
    void chineseColumnNamesAndExactDoubles();
    void statementWithEffectsRunsOnce();

    void accessTablesOpenForValueWrites();
};

// Uses values that break when they pass through a narrower type or the wrong text encoding, and
// expects them back unchanged.
void TestDb::valuesComeThroughExactly() {
    QFETCH(QString, backend);
    TADOConnection c;
    OPEN_BACKEND(backend, c);
    // This is 1,048,576 characters, the same number REPEAT produces in the MariaDB insert. At
    // three UTF-8 bytes per character the memo takes 3 MiB.
    const QString bigText = QString(1024 * 1024, u'文');
    // SQLite has no exact decimal or date type. dec1 and dt are VARCHAR there, because a numeric
    // column would turn the thirty-digit number into a double and lose its last digits.
    const TestSupport::SetupStatement create =
        isMaria(backend)
            ? u"CREATE TABLE vals (id INT PRIMARY KEY, big BIGINT, u INT UNSIGNED, "
              "dec1 DECIMAL(30,10), d DOUBLE, txt VARCHAR(40), memo LONGTEXT, bin BLOB, "
              "dt DATETIME(3)) CHARACTER SET utf8mb4"_s
            : u"CREATE TABLE vals (id INTEGER PRIMARY KEY, big INTEGER, u INTEGER, "
              "dec1 VARCHAR(40), d DOUBLE, txt VARCHAR(40), memo TEXT, bin BLOB, "
              "dt VARCHAR(30))"_s;
    // The integers are 2^63 - 1 and 2^32 - 1, the largest signed 64-bit and unsigned 32-bit
    // values; the second would turn negative in a signed 32-bit integer. MariaDB builds the long
    // memo itself, which keeps the statement short, while SQLite receives it as a bound parameter.
    const TestSupport::SetupStatement first =
        isMaria(backend)
            ? TestSupport::SetupStatement(
                  u"INSERT INTO vals VALUES (1, 9223372036854775807, 4294967295, "
                  "12345678901234567890.0123456789, 0.1, '中文 😀 ü', REPEAT('文', 1048576), "
                  "X'00FF0010', '2024-02-29 23:59:58.123')"_s)
            : TestSupport::SetupStatement(
                  u"INSERT INTO vals VALUES (1, 9223372036854775807, 4294967295, "
                  "'12345678901234567890.0123456789', 0.1, ?, ?, X'00FF0010', "
                  "'2024-02-29 23:59:58.123')"_s,
                  {QVariant(u"中文 😀 ü"_s), QVariant(bigText)});
    TADOTable t(c);
    // The second row names only id and txt, so its other columns are NULL while txt is an empty
    // string.
    QUORLIN_WORKER_MAKE_TABLE(c, u"vals"_s,
                              {create, first, u"INSERT INTO vals (id, txt) VALUES (2, '')"_s}, &t);
    QCOMPARE(t.RecordCount(), 2);
    // Compared as text, since a detour through double would show: 9223372036854775807 would round
    // to 9223372036854775808.
    QCOMPARE(t.value(0, 1).toString(), u"9223372036854775807"_s);
    QCOMPARE(t.value(0, 2).toString(), u"4294967295"_s);
    QCOMPARE(t.value(0, 3).toString(), u"12345678901234567890.0123456789"_s);
    QCOMPARE(t.value(0, 4).toDouble(), 0.1);
    QCOMPARE(t.value(0, 5).toString(), u"中文 😀 ü"_s);
    // Comparing the length first makes a cut-off memo fail with two plain numbers.
    QCOMPARE(t.value(0, 6).toString().size(), bigText.size());
    QCOMPARE(t.value(0, 6).toString(), bigText);
    // The explicit length is needed because the data starts with a zero byte; without it the
    // literal would be read as an empty string.
    QCOMPARE(t.value(0, 7).toByteArray(), QByteArray("\x00\xff\x00\x10", 4));
    QCOMPARE(t.value(0, 8).toString(), u"2024-02-29 23:59:58.123"_s);
    // NULL and empty text must stay distinct: big was never given a value, txt was given ''.
    QVERIFY(t.isNull(1, 1));
    QVERIFY(!t.isNull(1, 5));
    // A null QString equals an empty one, so this line checks only the text; the isNull check
    // before it tells the two apart.
    QCOMPARE(t.value(1, 5).toString(), QString());
    QVERIFY(t.field(0).isKey);
    QVERIFY(!t.field(1).isKey);
}

// Loads a large result and checks that no row is lost, repeated or out of place at the end.
void TestDb::manyRowsAcrossBlocks() {
    TADOConnection c;
    OPEN_BACKEND(u"mariadb"_s, c);
    TADOTable t(c);
    // seq_1_to_25000 is a virtual table of MariaDB's Sequence engine, which ties this test to that
    // back end.
    QUORLIN_WORKER_MAKE_TABLE(
        c, u"many"_s,
        {u"CREATE TABLE many (id INT PRIMARY KEY, label VARCHAR(20))"_s,
         u"INSERT INTO many SELECT seq, CONCAT('第', seq, '行') FROM seq_1_to_25000"_s},
        &t);
    QCOMPARE(t.RecordCount(), 25000);
    long long sum = 0;
    // Reads the key of every row, so a block that was skipped or delivered twice changes the sum
    // even when the count is right.
    for (int r = 0; r < t.RecordCount(); ++r)
        sum += t.value(r, 0).toLongLong();
    // The sum of 1 to n is n(n + 1) / 2, here 312512500. The LL suffix gives both sides the same
    // type.
    QCOMPARE(sum, 25000LL * 25001 / 2);
    // Row indexes start at 0, so 24999 is the row with id 25000.
    QCOMPARE(t.value(24999, 1).toString(), u"第25000行"_s);
}

// A FLOAT has to appear as the short decimal the user knows, not as its widened binary value, and
// must still be editable.
void TestDb::singlePrecisionShowsAndPostsExactly() {
    TADOConnection c;
    OPEN_BACKEND(u"mariadb"_s, c);
    TADOTable t(c);
    QUORLIN_WORKER_MAKE_TABLE(c, u"single"_s,
                              {u"CREATE TABLE single (id INT PRIMARY KEY, f FLOAT)"_s,
                               u"INSERT INTO single VALUES (1, 0.1), (2, 1.17549435e-38)"_s},
                              &t);
    // The single nearest to 0.1 widens to about 0.1000000015. That is off by more than the small
    // tolerance QCOMPARE allows for doubles, so a plain widening fails here.
    QCOMPARE(t.value(0, 1).toDouble(), 0.1);
    // This is the smallest normal single, and eight digits are enough to identify it.
    QCOMPARE(t.value(1, 1).toDouble(), 1.1754944e-38);
    // The original value must still find the row.
    t.setFieldValue(1, 0.25);
    QUORLIN_SUCCEEDS(WorkerRun::post(t));
    // 0.25 is a power of two and exact in both precisions, so rounding cannot blur this check.
    QCOMPARE(cell(c, u"SELECT f FROM single WHERE id = 1"_s).toDouble(), 0.25);
}

// Six names on two back ends give twelve rows. They cover a blank, a reserved word, three quoting
// characters and Chinese text.
void TestDb::awkwardTableNamesOpen_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("name");
    for (const QString& backend : {u"mariadb"_s, u"sqlite"_s}) {
        for (const QString& name :
             {u"with blank"_s, u"select"_s, u"a]b"_s, u"tick`s"_s, u"quo\"te"_s, u"订单明细"_s}) {
            QTest::addRow("%s %s", qPrintable(backend), qPrintable(name)) << backend << name;
        }
    }
}

void TestDb::awkwardTableNamesOpen() {
    QFETCH(QString, backend);
    QFETCH(QString, name);
    TADOConnection c;
    OPEN_BACKEND(backend, c);
    // The quoted form is for the SQL written in this test. The table and the listing work with the
    // bare name, so the table has to do its own quoting when it opens and posts.
    const QString quoted = c.dialect().quoteIdentifier(name);
    TADOTable t(c);
    QUORLIN_WORKER_MAKE_TABLE(
        c, name,
        {u"CREATE TABLE "_s + quoted + u" (id INTEGER PRIMARY KEY, v VARCHAR(10))"_s,
         u"INSERT INTO "_s + quoted + u" VALUES (1, 'x')"_s},
        &t);
    WorkerRun::Outcome listing;
    const QStringList names = WorkerRun::tableNames(c, &listing);
    QUORLIN_SUCCEEDS(listing);
    // On failure the message shows the whole list, which reveals a name that came back quoted or
    // garbled.
    QVERIFY2(names.contains(name), qPrintable(names.join(u", "_s)));
    QCOMPARE(t.RecordCount(), 1);
    t.setFieldValue(1, u"y"_s);
    QUORLIN_SUCCEEDS(WorkerRun::post(t));
    QCOMPARE(cell(c, u"SELECT v FROM "_s + quoted).toString(), u"y"_s);
    // Removes the table after a successful run, so these names do not linger in the SQLite file
    // that later tests use.
    QUORLIN_WORKER_EXEC(c, u"DROP TABLE "_s + quoted);
}

// Objects in other databases on the same server must stay out of the listing, while views of the
// current one belong in it.
void TestDb::listsOnlyTheCurrentDatabase() {
    TADOConnection c;
    OPEN_BACKEND(u"mariadb"_s, c);
    // Nothing here is dropped at the end, so the statements are written to succeed when the
    // objects already exist.
    QUORLIN_WORKER_EXEC(c, u"CREATE DATABASE IF NOT EXISTS quorlin_other"_s);
    QUORLIN_WORKER_EXEC(c, u"CREATE TABLE IF NOT EXISTS quorlin_other.elsewhere (x INT)"_s);
    QUORLIN_WORKER_EXEC(c, u"CREATE TABLE IF NOT EXISTS listed (x INT)"_s);
    QUORLIN_WORKER_EXEC(c, u"CREATE OR REPLACE VIEW listed_view AS SELECT x FROM listed"_s);
    WorkerRun::Outcome listing;
    const QStringList names = WorkerRun::tableNames(c, &listing);
    QUORLIN_SUCCEEDS(listing);
    QVERIFY(names.contains(u"listed"_s));
    QVERIFY(names.contains(u"listed_view"_s));
    QVERIFY(!names.contains(u"elsewhere"_s));
    QVERIFY(!names.contains(u"user"_s));   // mysql.user
    QVERIFY(!names.contains(u"TABLES"_s)); // information_schema
}

void TestDb::postWritesOnlyThatRow() {
    QFETCH(QString, backend);
    TADOConnection a;
    OPEN_BACKEND(backend, a);
    TADOTable t(a);
    QUORLIN_WORKER_MAKE_TABLE(
        a, u"post1"_s,
        {u"CREATE TABLE post1 (id INTEGER PRIMARY KEY, name VARCHAR(20), n INTEGER)"_s,
         u"INSERT INTO post1 VALUES (1, 'one', 1), (2, 'two', 2), (3, 'three', 3)"_s},
        &t);
    // Index 1 is the row with id 2. The two rows around it serve as witnesses that the post went
    // nowhere else.
    t.MoveTo(1);
    t.setFieldValue(1, u"zwei 二"_s);
    t.setFieldValue(2, QVariant()); // NULL
    // Setting a field is enough to enter Edit; no separate call is needed. A successful post
    // returns the table to Browse.
    QCOMPARE(t.State(), DataSetState::Edit);
    QUORLIN_SUCCEEDS(WorkerRun::post(t));
    QCOMPARE(t.State(), DataSetState::Browse);

    // A fresh connection sees what the database really holds, independently of the one that wrote
    // it.
    TADOConnection b;
    OPEN_BACKEND(backend, b);
    QCOMPARE(cell(b, u"SELECT name FROM post1 WHERE id = 2"_s).toString(), u"zwei 二"_s);
    QVERIFY(cell(b, u"SELECT n FROM post1 WHERE id = 2"_s).isNull());
    QCOMPARE(cell(b, u"SELECT COUNT(*) FROM post1 WHERE name IN ('one', 'three')"_s).toInt(), 2);
}

// The post has to notice that the cell no longer holds the value the table read, and must leave
// the other user's value alone.
void TestDb::concurrentChangeToSameCellIsRefused() {
    QFETCH(QString, backend);
    TADOConnection a;
    OPEN_BACKEND(backend, a);
    TADOTable t(a);
    QUORLIN_WORKER_MAKE_TABLE(
        a, u"conflict"_s,
        {u"CREATE TABLE conflict (id INTEGER PRIMARY KEY, name VARCHAR(20))"_s,
         u"INSERT INTO conflict VALUES (1, 'old')"_s},
        &t);

    TADOConnection b;
    OPEN_BACKEND(backend, b);
    // From here the table still remembers 'old' while the database holds 'theirs'.
    QUORLIN_WORKER_EXEC(b, u"UPDATE conflict SET name = 'theirs' WHERE id = 1"_s);

    t.setFieldValue(1, u"mine"_s);
    const WorkerRun::Outcome post = WorkerRun::post(t);
    QVERIFY2(post.refused(), post.describe().constData());
    // A refusal keeps the edit open and the typed value in place, so nothing the user entered is
    // lost.
    QCOMPARE(t.State(), DataSetState::Edit);
    QCOMPARE(t.value(0, 1).toString(), u"mine"_s);
    QCOMPARE(cell(b, u"SELECT name FROM conflict"_s).toString(), u"theirs"_s);
    // Cancel restores the value the table read earlier, 'old', and does not fetch the newer
    // 'theirs'.
    t.Cancel();
    QCOMPARE(t.value(0, 1).toString(), u"old"_s);
}

// Only the edited column may count for a conflict. If the post compared all columns it would be
// refused, and if it wrote all columns it would put 'y0' back over 'y1'.
void TestDb::changeToAnotherColumnIsNoConflict() {
    QFETCH(QString, backend);
    TADOConnection a;
    OPEN_BACKEND(backend, a);
    TADOTable t(a);
    QUORLIN_WORKER_MAKE_TABLE(
        a, u"othercol"_s,
        {u"CREATE TABLE othercol (id INTEGER PRIMARY KEY, x VARCHAR(20), y VARCHAR(20))"_s,
         u"INSERT INTO othercol VALUES (1, 'x0', 'y0')"_s},
        &t);
    TADOConnection b;
    OPEN_BACKEND(backend, b);
    QUORLIN_WORKER_EXEC(b, u"UPDATE othercol SET y = 'y1' WHERE id = 1"_s);
    t.setFieldValue(1, u"x1"_s);
    QUORLIN_SUCCEEDS(WorkerRun::post(t));
    QCOMPARE(cell(b, u"SELECT x FROM othercol"_s).toString(), u"x1"_s);
    QCOMPARE(cell(b, u"SELECT y FROM othercol"_s).toString(), u"y1"_s);
    // The row is read back, so the other change shows too.
    QCOMPARE(t.value(0, 2).toString(), u"y1"_s);
}

// With no key, a row can be identified only by its values, which works as long as they match
// exactly one row.
void TestDb::tableWithoutKey() {
    QFETCH(QString, backend);
    TADOConnection a;
    OPEN_BACKEND(backend, a);
    TADOTable t(a);
    QUORLIN_WORKER_MAKE_TABLE(a, u"nokey"_s,
                              {u"CREATE TABLE nokey (name VARCHAR(20), n INTEGER, d DOUBLE)"_s,
                               u"INSERT INTO nokey VALUES ('a', 1, 0.5), ('b', NULL, 0.25), "
                               "('twin', 7, 1), ('twin', 7, 1)"_s},
                              &t);
    // This row holds a NULL in n. In SQL, n = NULL is never true, so the row is found only if the
    // condition uses IS NULL.
    t.MoveTo(1);
    t.setFieldValue(0, u"bb"_s);
    QUORLIN_SUCCEEDS(WorkerRun::post(t));
    QCOMPARE(cell(a, u"SELECT COUNT(*) FROM nokey WHERE name = 'bb' AND n IS NULL"_s).toInt(), 1);

    // Rows 2 and 3 are identical, so no condition on their values can pick just one.
    t.MoveTo(2);
    t.setFieldValue(0, u"changed"_s);
    const WorkerRun::Outcome post = WorkerRun::post(t);
    QVERIFY2(post.refused(), "a post that cannot tell two rows apart must be refused");
    // The message has to contain the figure 2; two rows share these values.
    QVERIFY2(post.failure.contains(u"2"_s), qPrintable(post.failure));
    QCOMPARE(t.State(), DataSetState::Edit);
    // Both twins keep their name, which shows that the refused post left no partial change behind.
    QCOMPARE(cell(a, u"SELECT COUNT(*) FROM nokey WHERE name = 'twin'"_s).toInt(), 2);
    QCOMPARE(cell(a, u"SELECT COUNT(*) FROM nokey WHERE name = 'changed'"_s).toInt(), 0);
}

void TestDb::insertReadsBackGeneratedKey() {
    QFETCH(QString, backend);
    TADOConnection a;
    OPEN_BACKEND(backend, a);
    // The back ends spell the generated key differently, and SQLite accepts AUTOINCREMENT only on
    // a column declared INTEGER PRIMARY KEY.
    const QString create =
        isMaria(backend)
            ? u"CREATE TABLE gen (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), "
              "state VARCHAR(10) DEFAULT 'new')"_s
            : u"CREATE TABLE gen (id INTEGER PRIMARY KEY AUTOINCREMENT, name "
              "VARCHAR(20), state VARCHAR(10) DEFAULT 'new')"_s;
    TADOTable t(a);
    QUORLIN_WORKER_MAKE_TABLE(a, u"gen"_s, {create, u"INSERT INTO gen (name) VALUES ('first')"_s},
                              &t);
    // The appended row counts at once, before anything is stored, so the count is 2 both before
    // and after the post.
    t.Append();
    QCOMPARE(t.RecordCount(), 2);
    t.setFieldValue(1, u"second"_s);
    QUORLIN_SUCCEEDS(WorkerRun::post(t));
    QCOMPARE(t.RecordCount(), 2);
    // The test set only the name. The id 2 and the state 'new' were filled in by the database and
    // can be here only because the row was read back.
    QCOMPARE(t.value(1, 0).toLongLong(), 2);
    QCOMPARE(t.value(1, 2).toString(), u"new"_s);
    // The new row can be edited at once, found by its key.
    t.setFieldValue(1, u"second, edited"_s);
    QUORLIN_SUCCEEDS(WorkerRun::post(t));
    QCOMPARE(cell(a, u"SELECT name FROM gen WHERE id = 2"_s).toString(), u"second, edited"_s);

    // Cancelling an appended row removes it from the table again and leaves the database as it
    // was.
    t.Append();
    t.Cancel();
    QCOMPARE(t.RecordCount(), 2);
    QCOMPARE(cell(a, u"SELECT COUNT(*) FROM gen"_s).toInt(), 2);
}

void TestDb::deleteTouchesExactlyOneRow() {
    QFETCH(QString, backend);
    TADOConnection a;
    OPEN_BACKEND(backend, a);
    TADOTable t(a);
    QUORLIN_WORKER_MAKE_TABLE(a, u"del"_s,
                              {u"CREATE TABLE del (id INTEGER PRIMARY KEY, name VARCHAR(20))"_s,
                               u"INSERT INTO del VALUES (1, 'a'), (2, 'b'), (3, 'c')"_s},
                              &t);
    // Deletes id 2. The row with id 3 then moves up from index 2 to index 1, where the next checks
    // expect it.
    t.MoveTo(1);
    QUORLIN_SUCCEEDS(WorkerRun::remove(t));
    QCOMPARE(t.RecordCount(), 2);
    QCOMPARE(t.value(1, 1).toString(), u"c"_s);
    QCOMPARE(cell(a, u"SELECT COUNT(*) FROM del"_s).toInt(), 2);

    TADOConnection b;
    OPEN_BACKEND(backend, b);
    // Takes away id 3 behind the table's back. The table still shows that row at index 1, but
    // deleting it now matches nothing and has to be refused.
    QUORLIN_WORKER_EXEC(b, u"DELETE FROM del WHERE id = 3"_s);
    t.MoveTo(1);
    const WorkerRun::Outcome removal = WorkerRun::remove(t);
    QVERIFY2(removal.refused(), removal.describe().constData());
    // The refused row stays in the table, so the count remains 2 although the database holds one
    // row.
    QCOMPARE(t.RecordCount(), 2);
}

// Table and column names in Chinese must survive creating, reading and posting, together with a
// double that needs 17 digits.
void TestDb::chineseColumnNamesAndExactDoubles() {
    QFETCH(QString, backend);
    TADOConnection c;
    OPEN_BACKEND(backend, c);
    TADOTable t(c);
    QUORLIN_WORKER_MAKE_TABLE(
        c, u"价格表"_s,
        {u"CREATE TABLE 价格表 (编号 INTEGER PRIMARY KEY, 金额 DOUBLE, 备注 VARCHAR(20))"_s,
         u"INSERT INTO 价格表 VALUES (1, 0.30000000000000004, '贵')"_s},
        &t);
    QStringList names;
    t.GetFieldNames(names);
    QCOMPARE(names, (QStringList{u"编号"_s, u"金额"_s, u"备注"_s}));
    QVERIFY(t.field(0).isKey);
    // A plain == is used because QCOMPARE tolerates small differences between doubles and would
    // accept 0.3 here.
    if (isMaria(backend))
        QVERIFY(t.value(0, 1).toDouble() == 0.30000000000000004);
    // Changing a double is no conflict, whether its original can be compared exactly or not.
    t.setFieldValue(1, 9.5);
    t.setFieldValue(2, u"便宜"_s);
    QUORLIN_SUCCEEDS(WorkerRun::post(t));
    // Finding the row by the new amount and reading the new remark confirms both columns with one
    // query.
    QCOMPARE(cell(c, u"SELECT 备注 FROM 价格表 WHERE 金额 = 9.5"_s).toString(), u"便宜"_s);
}

// An INSERT with RETURNING yields rows like a SELECT, but running it again to refresh them would
// insert a second record.
void TestDb::statementWithEffectsRunsOnce() {
    TADOConnection c;
    OPEN_BACKEND(u"mariadb"_s, c);
    QUORLIN_WORKER_MAKE_TABLE(
        c, u"once"_s,
        {u"CREATE TABLE once (id INTEGER PRIMARY KEY AUTO_INCREMENT, v VARCHAR(20))"_s});
    TADOQuery q(c);
    q.setSQL(u"INSERT INTO once (v) VALUES ('made once') RETURNING id, v"_s);
    QUORLIN_SUCCEEDS(WorkerRun::execute(q));
    QVERIFY(q.Active());
    QCOMPARE(q.value(0, 1).toString(), u"made once"_s);
    QVERIFY(!q.CanRefresh());
    // Refresh is tried although CanRefresh already said no, since the call itself must refuse as
    // well.
    QVERIFY(WorkerRun::settle(q, [&q] { q.Refresh(); }).refused());
    // A count of 1 shows that neither executing, reading the result nor the refused refresh ran
    // the insert again.
    QCOMPARE(cell(c, u"SELECT COUNT(*) FROM once"_s).toInt(), 1);
}

// Access files are a special case: existing values can be changed under some conditions, but rows
// can be neither added nor deleted.
void TestDb::accessTablesOpenForValueWrites() {
    QUORLIN_REQUIRE_FIXTURE(path, "nwind.mdb");
    TADOConnection c;
    c.setConnectionString(
        u"Provider=Msdatashape.1;Data Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s + path);
    // Listing opens the connection, as connecting does in the program.
    WorkerRun::Outcome listing;
    const QStringList names = WorkerRun::tableNames(c, &listing);
    QUORLIN_SUCCEEDS(listing);
    QVERIFY(names.contains(u"Orders"_s));
    QVERIFY(names.contains(u"Umsätze"_s));
    // Names starting with MSys belong to Access's own system tables, which users should not see.
    QVERIFY(std::none_of(names.begin(), names.end(),
                         [](const QString& n) { return n.startsWith(u"MSys"_s); }));

    TADOTable orders(c);
    orders.setTableName(u"Orders"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(orders));
    // The counts and the first key belong to this fixture, so a different file needs different
    // numbers.
    QCOMPARE(orders.RecordCount(), 830);
    QCOMPARE(orders.FieldCount(), 14);
    QCOMPARE(orders.value(0, 0).toLongLong(), 10330);
    QVERIFY(!orders.isNull(0, 2)); // integers come through, not as empty text
    // The driver cannot write; values are written into the file itself, rows never.
    QVERIFY(!c.traits().readOnly);
    // The connection as a whole is not read-only, because values can be written into the file.
    // Limits on rows, on single columns and on this particular file are reported separately, as
    // the following checks show.
    QVERIFY(c.traits().writesValuesInFile);
    QVERIFY(!orders.rowChangeReason().isEmpty());
    QVERIFY(WorkerRun::settle(orders, [&orders] { orders.Insert(); }).refused());
    QVERIFY(WorkerRun::remove(orders).refused());
    // The key is never written, and the shared fixture, being read-only, not at all.
    QVERIFY(!orders.columnEditReason(0).isEmpty());
    QVERIFY(!orders.CanModify());

    // Opens the table with the umlaut as well, since a name can be listed correctly and still fail
    // in a query.
    TADOTable umlaut(c);
    umlaut.setTableName(u"Umsätze"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(umlaut));
    QVERIFY(umlaut.RecordCount() > 0);
}

// The guiless main creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestDb)
#include "tst_db.moc"
