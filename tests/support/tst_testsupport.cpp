// The test harness itself: that the fixtures are found, that the data sources a test registers
// reach SQLite through the driver manager, and that the MariaDB server of the test command has
// the database and accounts the other tests rely on.
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QTest>

// Qt Test calls each slot as a test of its own, so none may rely on tables or registrations that
// another leaves behind. The SQLite tests need no server; the MariaDB ones begin with a macro that
// names the server.
class TestSupportTest : public QObject {
    Q_OBJECT

private slots:
    void fixturesResolveToExistingFiles() {
        QUORLIN_REQUIRE_FIXTURE(nwind, "nwind.mdb");
        const QFileInfo info(nwind);
        QVERIFY(info.isAbsolute());
        QVERIFY(info.isFile());
        // A canonical path holds no symbolic links or dot segments, so this comparison shows that
        // fixture() has already resolved them.
        QCOMPARE(info.canonicalFilePath(), nwind);
        // A missing file is answered with an empty path, not an error; callers test for that
        // before they use it.
        QVERIFY(TestSupport::fixture(QStringLiteral("no-such-fixture.mdb")).isEmpty());
    }

    void sqliteFilesAreNewAndDistinct() {
        const QString a = TestSupport::newSqliteFile(QStringLiteral("a"));
        // The same stem is given twice: the name alone must not decide the path, or two tests
        // would share a database.
        const QString b = TestSupport::newSqliteFile(QStringLiteral("a"));
        QVERIFY(a != b);
        QVERIFY(QFileInfo(a).isFile());
        QVERIFY(QFileInfo(b).isFile());
        // SQLite takes an empty file for a database without tables, so zero bytes is a valid
        // start.
        QCOMPARE(QFileInfo(a).size(), 0);
    }

    void registeredDsnReachesItsFile() {
        const QString file = TestSupport::newSqliteFile(QStringLiteral("dsn"));
        const QString connectionString =
            TestSupport::registerSqliteDsn(QStringLiteral("quorlin_harness"), file);
        // The string names just the data source. The file can then be found through the driver
        // manager's registration alone, which is what the rest of the test exercises.
        QCOMPARE(connectionString, QStringLiteral("dsn=quorlin_harness"));

        LaneConnection connection;
        connection.setConnectionString(connectionString);
        connection.Open();
        QUORLIN_EXEC(connection, QStringLiteral("CREATE TABLE 订单 (id INTEGER PRIMARY KEY)"));
        QUORLIN_EXEC(connection, QStringLiteral("CREATE VIEW v AS SELECT id FROM 订单"));
        QStringList names;
        connection.GetTableNames(names);
        QCOMPARE(names, (QStringList{QStringLiteral("订单"), QStringLiteral("v")}));
    }

    void secondDsnKeepsTheFirst() {
        const QString first = TestSupport::newSqliteFile(QStringLiteral("first"));
        const QString second = TestSupport::newSqliteFile(QStringLiteral("second"));
        // Both names are registered before either is opened. Had the second registration replaced
        // the first, a.Open() would find no harness_one.
        const QString one = TestSupport::registerSqliteDsn(QStringLiteral("harness_one"), first);
        const QString two = TestSupport::registerSqliteDsn(QStringLiteral("harness_two"), second);

        LaneConnection a;
        a.setConnectionString(one);
        a.Open();
        QUORLIN_EXEC(a, QStringLiteral("CREATE TABLE only_in_one (x INTEGER)"));
        LaneConnection b;
        b.setConnectionString(two);
        b.Open();
        QUORLIN_EXEC(b, QStringLiteral("CREATE TABLE only_in_two (x INTEGER)"));

        QStringList names;
        a.GetTableNames(names);
        QCOMPARE(names, QStringList{QStringLiteral("only_in_one")});
        b.GetTableNames(names);
        QCOMPARE(names, QStringList{QStringLiteral("only_in_two")});
    }

    void madeTableIsNewFilledAndOpen() {
        TADOConnection connection;
        connection.setConnectionString(TestSupport::registerSqliteDsn(
            QStringLiteral("harness_made"), TestSupport::newSqliteFile(QStringLiteral("made"))));
        const QString create = QStringLiteral("CREATE TABLE 订单 (id INTEGER PRIMARY KEY, v TEXT)");
        QUORLIN_MAKE_TABLE(connection, QStringLiteral("订单"),
                           {create, QStringLiteral("INSERT INTO 订单 VALUES (1, 'a'), (2, 'b')")});
        TADOTable table(connection);
        // The same table name again, with other rows. If the old table were kept, the CREATE would
        // be refused or its two rows would still count; a RecordCount of 1 shows that it was
        // replaced.
        QUORLIN_MAKE_TABLE(
            connection, QStringLiteral("订单"),
            {create,
             {QStringLiteral("INSERT INTO 订单 VALUES (3, ?)"), {QVariant(QStringLiteral("😀"))}}},
            &table);
        QVERIFY(table.Active());
        QCOMPARE(table.RecordCount(), 1);
        // The emoji lies outside the Basic Multilingual Plane, two units in UTF-16 and four bytes
        // in UTF-8, so it shows whether a bound value comes through whole.
        QCOMPARE(table.value(0, 1).toString(), QStringLiteral("😀"));

        // The mark falls on the next check that runs. makeTable is called before the outer QVERIFY
        // judges its result, so a check that fails inside it uses the mark up, and its false then
        // passes outside. Were nothing reported inside, the outer check would pass while still
        // marked, which counts as a failure.
        QEXPECT_FAIL("", "the statement is refused, and says so", Continue);
        QVERIFY(!TestSupport::makeTable(connection, QStringLiteral("订单"),
                                        {QStringLiteral("CREATE TABLE 订单 (")}));
    }

    void mariaDbConnectionStringHasTheProgramsForm() {
        QUORLIN_REQUIRE_MARIADB(server);
        QCOMPARE(TestSupport::mariaDbConnectionString(),
                 QStringLiteral("server=127.0.0.1;port=%1;database=test;uid=test;pwd=;"
                                "option=16386;driver={mysql}")
                     .arg(server->port));
        QCOMPARE(TestSupport::mariaDbConnectionString(QStringLiteral("other")),
                 QStringLiteral("server=127.0.0.1;port=%1;database=other;uid=test;pwd=;"
                                "option=16386;driver={mysql}")
                     .arg(server->port));
    }

    void mariaDbTestUserMayCreateDatabases() {
        QUORLIN_REQUIRE_MARIADB(server);
        LaneConnection connection;
        connection.setConnectionString(TestSupport::mariaDbConnectionString());
        connection.Open();
        // A run that was broken off may have left the database; without this the CREATE would
        // fail.
        QUORLIN_EXEC(connection, QStringLiteral("DROP DATABASE IF EXISTS quorlin_harness"));
        QUORLIN_EXEC(connection, QStringLiteral("CREATE DATABASE quorlin_harness"));
        QUORLIN_EXEC(connection,
                     QStringLiteral("CREATE TABLE quorlin_harness.订单 (id INT PRIMARY KEY)"));

        LaneConnection other;
        other.setConnectionString(
            TestSupport::mariaDbConnectionString(QStringLiteral("quorlin_harness")));
        QStringList names;
        // No Open() comes first: the listing has to bring the connection up itself.
        other.GetTableNames(names);
        QCOMPARE(names, QStringList{QStringLiteral("订单")});
        other.Close();

        QUORLIN_EXEC(connection, QStringLiteral("DROP DATABASE quorlin_harness"));
    }

    void mariaDbSecretUserNeedsItsPassword() {
        QUORLIN_REQUIRE_MARIADB(server);
        QVERIFY(!server->secretUser.isEmpty());
        QVERIFY(!server->secretPassword.isEmpty());
        // Three arguments fill %1 to %3 and leave %4, so base.arg(...) later supplies just the
        // password and the two attempts differ in nothing else.
        const QString base = QStringLiteral("server=%1;port=%2;database=test;uid=%3;pwd=%4;"
                                            "option=16386;driver={mysql}")
                                 .arg(server->host)
                                 .arg(server->port)
                                 .arg(server->secretUser);

        LaneConnection right;
        right.setConnectionString(base.arg(server->secretPassword));
        right.Open();
        QVERIFY(right.Connected());

        LaneConnection wrong;
        wrong.setConnectionString(base.arg(QStringLiteral("wrong")));
        try {
            wrong.Open();
            QFAIL("a wrong password connected");
        } catch (const DbError& e) {
            // 28000 is the SQLSTATE for a refused login, so a server that cannot be reached does
            // not pass for one.
            QCOMPARE(e.state(), QStringLiteral("28000"));
            QVERIFY2(e.text().contains(QStringLiteral("Access denied")), qPrintable(e.text()));
        }
        QVERIFY(!wrong.Connected());
    }

    // A statement that waits for a lock another session holds (a DROP behind a table still in use)
    // ends with the server's reason, and the connection goes on: it is not dropped as lost
    // when its read timeout passes first.
    void mariaDbLockWaitEndsBeforeTheConnectionGivesUp() {
        QUORLIN_REQUIRE_MARIADB(server);
        LaneConnection holder;
        holder.setConnectionString(TestSupport::mariaDbConnectionString());
        QUORLIN_MAKE_TABLE(holder, QStringLiteral("harness_locked"),
                           {QStringLiteral("CREATE TABLE harness_locked (id INT PRIMARY KEY)")});
        QUORLIN_EXEC(holder, QStringLiteral("LOCK TABLES harness_locked WRITE"));

        LaneConnection waiter;
        waiter.setConnectionString(TestSupport::mariaDbConnectionString());
        try {
            Statement(waiter).execute(QStringLiteral("DROP TABLE harness_locked"));
            QFAIL("a table locked by another session was dropped");
        } catch (const DbError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("Lock wait timeout")), qPrintable(e.text()));
        }
        // The same session is used again: had the timeout cost the connection, this would fail.
        Statement alive(waiter);
        QVERIFY_THROWS_NO_EXCEPTION(alive.execute(QStringLiteral("SELECT 1")));
        QCOMPARE(alive.readAll().second.value(0, 0).toInt(), 1);

        // The lock goes first, or the DROP below would wait for it again.
        QUORLIN_EXEC(holder, QStringLiteral("UNLOCK TABLES"));
        QUORLIN_EXEC(waiter, QStringLiteral("DROP TABLE harness_locked"));
    }

    void mariaDbAnswersAtTheDialogsDefaults() {
        QUORLIN_REQUIRE_MARIADB_AT_DEFAULTS(server);
        LaneConnection connection;
        // Host and port are written out, not taken from server, because the fixed defaults
        // themselves are under test.
        connection.setConnectionString(QStringLiteral(
            "server=localhost;port=3306;database=test;uid=test;pwd=;option=16386;driver={mysql}"));
        connection.Open();
        QVERIFY(connection.Connected());
    }
};

QTEST_GUILESS_MAIN(TestSupportTest)
#include "tst_testsupport.moc"
