#include "db/DbError.h"
#include "db/ResultReader.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "db/TableReader.h"
#include "tests/support/TestSupport.h"

#include <QtTest>
#include <exception>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Every row as one line of text, in order.
QStringList linesOf(const RowStore& rows) {
    QStringList lines;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QStringList cells;
        for (const QVariant& v : rows.row(r))
            cells << (v.isNull() ? u"NULL"_s : v.toString());
        lines << cells.join(u'|');
    }
    return lines;
}

// SELECTs this session has run so far, the asking included.
qlonglong selectsRun(LaneConnection& connection) {
    Statement status(connection);
    status.execute(u"SHOW SESSION STATUS LIKE 'Com_select'"_s);
    return status.readAll().second.value(0, 1).toLongLong();
}

// The table's rows as one plain statement reads them, in its order.
QStringList plainSelect(LaneConnection& connection, const QString& table) {
    Statement select(connection);
    select.execute(u"SELECT * FROM "_s + connection.dialect().quoteIdentifier(table));
    return linesOf(select.readAll().second);
}

// The rows as the program's own table shows them, read through a connection of its own.
QStringList selectStar(const LaneConnection& lane, const QString& table) {
    TADOConnection connection;
    connection.setConnectionString(lane.ConnectionString());
    TADOTable t(connection);
    t.setTableName(table);
    bool ended = false;
    t.Open([&ended](RequestEnd, const std::exception_ptr&) { ended = true; });
    if (!QTest::qWaitFor([&ended] { return ended; }, 120000))
        connection.stopWork();
    QStringList lines;
    for (int r = 0; r < t.RecordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t.FieldCount(); ++c)
            cells << (t.isNull(r, c) ? u"NULL"_s : t.value(r, c).toString());
        lines << cells.join(u'|');
    }
    return lines;
}

struct Read {
    QStringList lines;
    QStringList key;
    int pieces = 0;
    int openings = 0;
    int firstPieceRows = 0;
    bool complete = false;
};

Read readTable(LaneConnection& connection, const QString& table,
               const std::function<void(int piece)>& afterPiece = {},
               const std::function<bool()>& stop = {}) {
    Read read;
    TableReader::Handlers handlers;
    handlers.opened = [&](std::vector<Field>, QStringList key, qint64) {
        read.key = key;
        read.lines.clear();
        ++read.openings;
    };
    handlers.arrived = [&](RowStore rows) {
        read.lines << linesOf(rows);
        if (++read.pieces == 1)
            read.firstPieceRows = rows.rowCount();
        if (afterPiece)
            afterPiece(read.pieces);
    };
    handlers.stopRequested = stop;
    read.complete = TableReader(connection, table).read(handlers);
    return read;
}

// `rows` rows of (id, name, amount) in an order unlike the key's.
QString fillStatement(const QString& table, int rows) {
    return u"INSERT INTO %1 (id, name, amount) SELECT (seq * 7919) MOD %3, CONCAT('行', seq), "
           u"seq DIV 3 FROM seq_1_to_%2"_s.arg(table)
               .arg(rows)
               .arg(rows + 1);
}

} // namespace

class TestTableRead : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void piecesInKeyOrderAreTheTablesOwnRows_data();
    void piecesInKeyOrderAreTheTablesOwnRows();
    void othersWritingMeanwhileChangeNothingRead();
    void tablesWithoutSnapshotsAreReadWhole_data();
    void tablesWithoutSnapshotsAreReadWhole();
    void tablesOutOfKeyOrderShowTheirFirstRowsFirst_data();
    void tablesOutOfKeyOrderShowTheirFirstRowsFirst();
    void viewsAreReadByOneStatement();
    void stopEndsTheReadBetweenPieces();
    void everyKeyTypeReadsTheTablesRows_data();
    void everyKeyTypeReadsTheTablesRows();
    void driverHoldsWholeResults_data();
    void driverHoldsWholeResults();
    void heldResultIsReadWhileTheConnectionRunsAnother();
    void blocksFetchedWhileOneIsReadAreTheRowsOfTheResult();
    void everyShapeReadsWhatSelectStarReads_data();
    void everyShapeReadsWhatSelectStarReads();

private:
    LaneConnection mariadb_;
    LaneConnection sqlite_;
};

void TestTableRead::initTestCase() {
    sqlite_.setConnectionString(
        TestSupport::registerSqliteDsn(u"tableread"_s, TestSupport::newSqliteFile(u"tableread"_s)));
    if (TestSupport::mariaDb())
        mariadb_.setConnectionString(TestSupport::mariaDbConnectionString());
}

void TestTableRead::piecesInKeyOrderAreTheTablesOwnRows_data() {
    QTest::addColumn<QString>("create");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("key");
    QTest::newRow("integer key, several pieces")
        << u"CREATE TABLE tr_int (id INT PRIMARY KEY, name VARCHAR(20), amount DECIMAL(10,2)) "
           u"ENGINE=InnoDB"_s
        << 9000 << QStringList{u"id"_s};
    QTest::newRow("text and integer key")
        << u"CREATE TABLE tr_pair (name VARCHAR(20), id INT, amount DECIMAL(10,2), "
           u"PRIMARY KEY (name, id)) ENGINE=InnoDB"_s
        << 3000 << QStringList{u"name"_s, u"id"_s};
    QTest::newRow("exactly one piece") << u"CREATE TABLE tr_one (id INT PRIMARY KEY, name "
                                          u"VARCHAR(20), amount INT) ENGINE=InnoDB"_s
                                       << PieceRows::first << QStringList{u"id"_s};
    QTest::newRow("empty") << u"CREATE TABLE tr_empty (id INT PRIMARY KEY, name VARCHAR(20), "
                              u"amount INT) ENGINE=InnoDB"_s
                           << 0 << QStringList{u"id"_s};
}

void TestTableRead::piecesInKeyOrderAreTheTablesOwnRows() {
    QUORLIN_REQUIRE_MARIADB(server);
    QFETCH(QString, create);
    QFETCH(int, rows);
    QFETCH(QStringList, key);
    const QString table = create.section(u' ', 2, 2);
    QUORLIN_EXEC(mariadb_, u"DROP TABLE IF EXISTS "_s + table);
    QUORLIN_EXEC(mariadb_, create);
    if (rows > 0)
        QUORLIN_EXEC(mariadb_, fillStatement(table, rows));

    const Read read = readTable(mariadb_, table);
    QVERIFY(read.complete);
    QCOMPARE(read.key, key);
    QCOMPARE(read.lines.size(), rows);
    QCOMPARE(read.lines, selectStar(mariadb_, table));
    if (rows > PieceRows::first)
        QVERIFY(read.pieces > 1);
}

void TestTableRead::othersWritingMeanwhileChangeNothingRead() {
    QUORLIN_REQUIRE_MARIADB(server);
    QUORLIN_EXEC(mariadb_, u"DROP TABLE IF EXISTS tr_busy"_s);
    QUORLIN_EXEC(mariadb_, u"CREATE TABLE tr_busy (id INT PRIMARY KEY, name VARCHAR(20), "
                           u"amount INT) ENGINE=InnoDB"_s);
    QUORLIN_EXEC(mariadb_, fillStatement(u"tr_busy"_s, 6000));
    const QStringList before = selectStar(mariadb_, u"tr_busy"_s);

    LaneConnection other;
    other.setConnectionString(TestSupport::mariaDbConnectionString());
    // Between the pieces another client inserts before and after the rows read so far, deletes
    // rows not read yet and moves one from behind to ahead of them.
    const Read read = readTable(mariadb_, u"tr_busy"_s, [&](int piece) {
        if (piece != 1)
            return;
        QUORLIN_EXEC(other, u"INSERT INTO tr_busy VALUES (-5, 'early', 1), (100000, 'late', 2)"_s);
        QUORLIN_EXEC(other, u"DELETE FROM tr_busy WHERE id BETWEEN 3000 AND 3100"_s);
        QUORLIN_EXEC(other, u"UPDATE tr_busy SET id = -7 WHERE id = 5000"_s);
        QUORLIN_EXEC(other, u"UPDATE tr_busy SET id = 90000 WHERE id = 10"_s);
    });
    QVERIFY(read.complete);
    QVERIFY(read.pieces > 1);
    QCOMPARE(read.lines, before);
    QVERIFY(selectStar(mariadb_, u"tr_busy"_s) != before);
}

void TestTableRead::tablesWithoutSnapshotsAreReadWhole_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("create");
    QTest::newRow("MyISAM table") << u"mariadb"_s
                                  << u"CREATE TABLE tr_plain (id INT PRIMARY KEY, name "
                                     u"VARCHAR(20), amount INT) ENGINE=MyISAM"_s;
    QTest::newRow("InnoDB table without a key")
        << u"mariadb"_s
        << u"CREATE TABLE tr_plain (id INT, name VARCHAR(20), amount INT) ENGINE=InnoDB"_s;
    QTest::newRow("SQLite table") << u"sqlite"_s
                                  << u"CREATE TABLE tr_plain (id INTEGER PRIMARY KEY, name "
                                     u"TEXT, amount INTEGER)"_s;
}

void TestTableRead::tablesWithoutSnapshotsAreReadWhole() {
    QFETCH(QString, backend);
    QFETCH(QString, create);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QSKIP("no MariaDB test server");
    LaneConnection& connection = backend == u"mariadb"_s ? mariadb_ : sqlite_;
    QUORLIN_EXEC(connection, u"DROP TABLE IF EXISTS tr_plain"_s);
    QUORLIN_EXEC(connection, create);
    for (int i = 0; i < 30; ++i)
        QUORLIN_EXEC(
            connection,
            u"INSERT INTO tr_plain VALUES (%1, 'n%2', %3)"_s.arg(97 * i % 31).arg(i).arg(i / 2));
    const Read read = readTable(connection, u"tr_plain"_s);
    QVERIFY(read.complete);
    QCOMPARE(read.lines, selectStar(connection, u"tr_plain"_s));
    QCOMPARE(read.lines.size(), 30);
}

void TestTableRead::tablesOutOfKeyOrderShowTheirFirstRowsFirst_data() {
    QTest::addColumn<QString>("create");
    QTest::addColumn<bool>("snapshot");
    QTest::newRow("MyISAM table with a key")
        << u"CREATE TABLE tr_first (id INT PRIMARY KEY, name VARCHAR(20), amount INT) "
           u"ENGINE=MyISAM"_s
        << false;
    QTest::newRow("MyISAM table without a key")
        << u"CREATE TABLE tr_first (id INT, name VARCHAR(20), amount INT) ENGINE=MyISAM"_s << false;
    QTest::newRow("InnoDB table without a key")
        << u"CREATE TABLE tr_first (id INT, name VARCHAR(20), amount INT) ENGINE=InnoDB"_s << true;
}

// Where the driver holds whole results and the table cannot be read in key order, its first
// rows come first, by a read of their own; what is shown in the end is the table's SELECT *
// all the same, also when another client writes between the two reads: in a snapshot that
// write is not seen, elsewhere the rows shown first are replaced.
void TestTableRead::tablesOutOfKeyOrderShowTheirFirstRowsFirst() {
    QUORLIN_REQUIRE_MARIADB(server);
    QFETCH(QString, create);
    QFETCH(bool, snapshot);
    QUORLIN_EXEC(mariadb_, u"DROP TABLE IF EXISTS tr_first"_s);
    QUORLIN_EXEC(mariadb_, create);
    QUORLIN_EXEC(mariadb_, fillStatement(u"tr_first"_s, 3000));
    const QStringList before = selectStar(mariadb_, u"tr_first"_s);

    const Read quiet = readTable(mariadb_, u"tr_first"_s);
    QVERIFY(quiet.complete);
    QCOMPARE(quiet.firstPieceRows, PieceRows::first);
    QVERIFY(quiet.pieces > 1);
    QCOMPARE(quiet.openings, 1);
    QCOMPARE(quiet.lines, before);

    LaneConnection other;
    other.setConnectionString(TestSupport::mariaDbConnectionString());
    // The first row read goes, and a new one takes its place in the table's own order.
    const QString first = before.front().section(u'|', 0, 0);
    const Read busy = readTable(mariadb_, u"tr_first"_s, [&](int piece) {
        if (piece != 1)
            return;
        QUORLIN_EXEC(other, u"DELETE FROM tr_first WHERE id = %1"_s.arg(first));
        QUORLIN_EXEC(other, u"INSERT INTO tr_first VALUES (-1, 'new', 0)"_s);
    });
    QVERIFY(busy.complete);
    const QStringList after = selectStar(mariadb_, u"tr_first"_s);
    QVERIFY(after != before);
    QCOMPARE(busy.lines, snapshot ? before : after);
    QCOMPARE(busy.openings, snapshot ? 1 : 2);
}

// The first rows of a view can cost as much as all of them (a grouping, a join): a view is read
// by its SELECT * alone.
void TestTableRead::viewsAreReadByOneStatement() {
    QUORLIN_REQUIRE_MARIADB(server);
    QUORLIN_EXEC(mariadb_, u"DROP VIEW IF EXISTS tr_view"_s);
    QUORLIN_EXEC(mariadb_, u"DROP TABLE IF EXISTS tr_viewed"_s);
    QUORLIN_EXEC(mariadb_,
                 u"CREATE TABLE tr_viewed (id INT, name VARCHAR(20), amount INT) ENGINE=InnoDB"_s);
    QUORLIN_EXEC(mariadb_, fillStatement(u"tr_viewed"_s, 3000));
    QUORLIN_EXEC(mariadb_, u"CREATE VIEW tr_view AS SELECT * FROM tr_viewed"_s);
    const auto selects = [this] {
        Statement status(mariadb_);
        status.execute(u"SHOW SESSION STATUS LIKE 'Com_select'"_s);
        return status.readAll().second.value(0, 1).toLongLong();
    };
    const qlonglong beforeTable = selects();
    const Read table = readTable(mariadb_, u"tr_viewed"_s);
    const qlonglong beforeView = selects();
    const Read view = readTable(mariadb_, u"tr_view"_s);
    const qlonglong afterView = selects();
    QVERIFY(table.complete && view.complete);
    QCOMPARE(view.lines, selectStar(mariadb_, u"tr_view"_s));
    QCOMPARE(view.lines.size(), 3000);
    // One status query between the reads, and one SELECT fewer for the view.
    QCOMPARE((beforeView - beforeTable - 1) - (afterView - beforeView - 1), 1);
}

void TestTableRead::stopEndsTheReadBetweenPieces() {
    QUORLIN_REQUIRE_MARIADB(server);
    QUORLIN_EXEC(mariadb_, u"DROP TABLE IF EXISTS tr_stop"_s);
    QUORLIN_EXEC(mariadb_, u"CREATE TABLE tr_stop (id INT PRIMARY KEY, name VARCHAR(20), "
                           u"amount INT) ENGINE=InnoDB"_s);
    QUORLIN_EXEC(mariadb_, fillStatement(u"tr_stop"_s, 5000));
    int delivered = 0;
    const Read read = readTable(
        mariadb_, u"tr_stop"_s, [&](int piece) { delivered = piece; },
        [&] { return delivered >= 1; });
    QVERIFY(!read.complete);
    QCOMPARE(read.pieces, 1);
    QCOMPARE(read.lines, selectStar(mariadb_, u"tr_stop"_s).mid(0, PieceRows::first));
    // The snapshot transaction ended with the read: the connection writes as before.
    QUORLIN_EXEC(mariadb_, u"DELETE FROM tr_stop WHERE id = 1"_s);
    LaneConnection other;
    other.setConnectionString(TestSupport::mariaDbConnectionString());
    QCOMPARE(selectStar(other, u"tr_stop"_s).size(), 4999);
}

void TestTableRead::everyKeyTypeReadsTheTablesRows_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("unique");
    // Each a column k of `type` holding `value` for seq = 1..6000, as the whole key where it is
    // unique, else followed by seq.
    const auto add = [](const char* name, const char* type, const char* value, bool unique) {
        QTest::newRow(name) << QString::fromUtf8(type) << QString::fromUtf8(value) << unique;
    };
    add("INT repeating across pieces", "INT", "seq MOD 3", false);
    add("TINYINT", "TINYINT", "seq MOD 256 - 128", false);
    add("TINYINT UNSIGNED", "TINYINT UNSIGNED", "seq MOD 256", false);
    add("SMALLINT", "SMALLINT", "seq * 5 - 16000", true);
    add("SMALLINT UNSIGNED", "SMALLINT UNSIGNED", "65535 - seq * 7", true);
    add("MEDIUMINT", "MEDIUMINT", "(seq * 7919) MOD 6007 - 3000", true);
    add("MEDIUMINT UNSIGNED", "MEDIUMINT UNSIGNED", "16777215 - seq", true);
    add("INT", "INT", "seq * 300007 - 900000000", true);
    add("INT UNSIGNED", "INT UNSIGNED", "4294967295 - seq * 3", true);
    add("BIGINT", "BIGINT", "seq * 1000000000007 - 3000000000000000", true);
    add("BIGINT UNSIGNED", "BIGINT UNSIGNED", "18446744073709551615 - seq", true);
    add("DECIMAL(10,3)", "DECIMAL(10,3)", "seq * 1.007 - 3000", true);
    add("DECIMAL(65,30)", "DECIMAL(65,30)",
        "seq * 0.000000000000000000000000000001 + 1234567890123456789012345678901234", true);
    add("FLOAT", "FLOAT", "(seq MOD 1000) * 0.1 - 50", false);
    add("DOUBLE", "DOUBLE", "seq * 0.1 - 300", true);
    add("CHAR, case-insensitive", "CHAR(8) COLLATE utf8mb4_general_ci",
        "CONCAT(IF(seq MOD 2, 'a', 'B'), seq MOD 50)", false);
    add("VARCHAR, accent-insensitive", "VARCHAR(20) COLLATE utf8mb4_unicode_ci",
        "CONCAT(ELT(seq MOD 4 + 1, 'e', 'é', 'E', 'f'), seq MOD 30, '行')", false);
    add("VARCHAR, binary collation", "VARCHAR(20) COLLATE utf8mb4_bin",
        "CONCAT(ELT(seq MOD 3 + 1, 'a', 'B', '中'), seq)", true);
    add("VARCHAR, latin1", "VARCHAR(20) CHARACTER SET latin1",
        "CONCAT(ELT(seq MOD 3 + 1, 'ä', 'z', 'A'), seq)", true);
    add("VARCHAR, Chinese collation", "VARCHAR(20) CHARACTER SET gbk",
        "CONCAT(ELT(seq MOD 3 + 1, '张', '李', '王'), seq)", true);
    add("BINARY(4)", "BINARY(4)", "UNHEX(LPAD(HEX(seq * 40009), 8, '0'))", true);
    add("VARBINARY(8)", "VARBINARY(8)", "UNHEX(HEX(seq * 40009))", true);
    add("DATE", "DATE", "'1000-01-01' + INTERVAL seq * 97 DAY", true);
    for (int digits = 0; digits <= 6; ++digits) {
        QTest::addRow("TIME(%d)", digits)
            << u"TIME(%1)"_s.arg(digits) << u"SEC_TO_TIME(seq * 277 - 830000 + seq * 0.000001)"_s
            << true;
    }
    for (const char* type : {"DATETIME", "DATETIME(3)", "DATETIME(6)", "TIMESTAMP", "TIMESTAMP(6)"})
        add(type, type,
            "TIMESTAMP('2001-01-01') + INTERVAL seq * 7919 SECOND + INTERVAL seq MICROSECOND",
            true);
    add("YEAR", "YEAR", "1901 + seq MOD 255", false);
    add("ENUM", "ENUM('zeta', 'alpha', 'mid', 'beta')", "seq MOD 4 + 1", false);
    add("SET", "SET('c', 'b', 'a', 'd')", "seq MOD 16", false);
    add("BIT(16)", "BIT(16)", "seq * 10", true);
    add("BIT(8)", "BIT(8)", "seq MOD 256", false);
    add("UUID", "UUID", "UUID()", true);
}

// Whatever the key's type, a table reads as exactly the rows a plain SELECT * gives, each
// once and in its order. Pieces that each start after the last key read are read only where
// the server orders the key as it compares it with a bound value: not ENUM or SET (ordered by
// member number, compared with a text as text) nor BIT, whose bound values misplaced rows.
void TestTableRead::everyKeyTypeReadsTheTablesRows() {
    QUORLIN_REQUIRE_MARIADB(server);
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(bool, unique);
    constexpr int rows = 6000;
    const QString key = unique ? u"k"_s : u"k, n"_s;
    QUORLIN_EXEC(mariadb_, u"DROP TABLE IF EXISTS tr_keys"_s);
    QUORLIN_EXEC(mariadb_,
                 u"CREATE TABLE tr_keys (k %1 NOT NULL, n INT NOT NULL, v VARCHAR(20), "
                 u"PRIMARY KEY (%2)) ENGINE=InnoDB CHARACTER SET utf8mb4"_s.arg(type, key));
    QUORLIN_EXEC(mariadb_, u"INSERT INTO tr_keys SELECT %1, seq, CONCAT('值', seq) FROM (SELECT "
                           u"CAST(seq AS SIGNED) AS seq FROM seq_1_to_%2) AS numbers"_s.arg(value)
                               .arg(rows));
    const QStringList expected = plainSelect(mariadb_, u"tr_keys"_s);
    QCOMPARE(expected.size(), rows);

    Read read;
    const qlonglong before = selectsRun(mariadb_);
    try {
        read = readTable(mariadb_, u"tr_keys"_s);
    } catch (const DbError& e) {
        QFAIL(qPrintable(e.text()));
    }
    const qlonglong selects = selectsRun(mariadb_) - before;
    QVERIFY(read.complete);
    QVERIFY(read.pieces > 1);
    QCOMPARE(read.lines.size(), rows);
    QCOMPARE(read.lines, expected);
    // Three to plan (the key, the engine, the key's types), then in key order three pieces
    // (1024 rows, 4096, the rest), else two (the first rows, then the whole table).
    const bool inKeyOrder =
        !QByteArrayList{"ENUM", "SET", "BIT(16)", "BIT(8)"}.contains(QTest::currentDataTag());
    QCOMPARE(selects, inKeyOrder ? 6 : 5);
}

void TestTableRead::driverHoldsWholeResults_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("holds");
    QTest::newRow("MariaDB") << u"mariadb"_s << true;
    QTest::newRow("SQLite") << u"sqlite"_s << false;
}

// A driver that knows how many rows a SELECT has the moment it has run it has read them all.
void TestTableRead::driverHoldsWholeResults() {
    QFETCH(QString, backend);
    QFETCH(bool, holds);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QSKIP("no MariaDB test server");
    LaneConnection& connection = backend == u"mariadb"_s ? mariadb_ : sqlite_;
    QUORLIN_EXEC(connection, u"DROP TABLE IF EXISTS tr_count"_s);
    QUORLIN_EXEC(connection, u"CREATE TABLE tr_count (id INT)"_s);
    QUORLIN_EXEC(connection, u"INSERT INTO tr_count VALUES (1), (2), (3)"_s);
    Statement select(connection);
    select.execute(u"SELECT * FROM tr_count"_s);
    QCOMPARE(select.rowCount() == 3, holds);
    QCOMPARE(connection.traits().holdsWholeResult, holds);
    QCOMPARE(connection.traits().snapshotReads, holds);
}

// A held result's last row can be read out of turn, and the whole result then read on another
// thread while the same connection runs and reads other statements: the rows are the same as
// those read alone.
void TestTableRead::heldResultIsReadWhileTheConnectionRunsAnother() {
    QUORLIN_REQUIRE_MARIADB(server);
    QVERIFY(mariadb_.traits().readsHeldResultWhileExecuting);
    const int rows = 20000;
    QUORLIN_EXEC(mariadb_, u"DROP TABLE IF EXISTS tr_held"_s);
    QUORLIN_EXEC(mariadb_, u"CREATE TABLE tr_held (id INT PRIMARY KEY, name VARCHAR(20), "
                           u"amount DECIMAL(10,2)) ENGINE=InnoDB"_s);
    QUORLIN_EXEC(mariadb_, fillStatement(u"tr_held"_s, rows));
    const QString select = u"SELECT * FROM tr_held ORDER BY id"_s;
    QStringList alone;
    std::vector<Field> fields;
    {
        Statement plain(mariadb_);
        plain.execute(select);
        auto [described, rowsRead] = plain.readAll();
        fields = described;
        alone = linesOf(rowsRead);
    }
    QCOMPARE(alone.size(), rows);

    Statement held(mariadb_);
    held.makeScrollable();
    held.execute(select);
    QCOMPARE(held.rowCount(), rows);
    QCOMPARE(linesOf(held.readLastRow(rows, fields)), QStringList{alone.last()});
    QStringList readMeanwhile;
    std::exception_ptr failed;
    std::thread reading([&] {
        try {
            readMeanwhile = linesOf(held.readAll().second);
        } catch (...) {
            failed = std::current_exception();
        }
    });
    for (int i = 0; i < 20; ++i) {
        Statement other(mariadb_);
        other.execute(u"SELECT * FROM tr_held WHERE id > ? ORDER BY id LIMIT 500"_s,
                      {{QVariant(i * 500), nullptr}});
        QCOMPARE(linesOf(other.readAll().second), alone.mid(i * 500, 500));
    }
    reading.join();
    QVERIFY(!failed);
    QCOMPARE(readMeanwhile, alone);
}

// The next block is fetched into the other half of the buffers while one is read (the rows are
// narrow enough for blocks of several hundred): every row comes once, in order, as a read a
// row at a time gives it.
void TestTableRead::blocksFetchedWhileOneIsReadAreTheRowsOfTheResult() {
    QUORLIN_REQUIRE_MARIADB(server);
    QVERIFY(mariadb_.traits().fetchesWhileBlockIsRead);
    const int rows = 30000;
    QUORLIN_EXEC(mariadb_, u"DROP TABLE IF EXISTS tr_blocks"_s);
    QUORLIN_EXEC(
        mariadb_,
        u"CREATE TABLE tr_blocks (id INT PRIMARY KEY, name VARCHAR(40), amount "
        u"DECIMAL(10,2), created DATETIME NULL, score DOUBLE NULL, note VARCHAR(200) NULL) "
        u"ENGINE=InnoDB CHARACTER SET utf8mb4"_s);
    QUORLIN_EXEC(mariadb_,
                 u"INSERT INTO tr_blocks SELECT seq, CONCAT('名字 ', seq), seq / 7, "
                 u"IF(seq % 4 = 0, NULL, TIMESTAMPADD(SECOND, seq * 61, '2021-03-01')), "
                 u"IF(seq % 5 = 0, NULL, seq / 3.0e0), IF(seq % 3 = 0, NULL, REPEAT('备注x', "
                 u"seq % 50)) FROM seq_1_to_%1"_s.arg(rows));
    const QString select = u"SELECT * FROM tr_blocks ORDER BY id"_s;

    Statement inBlocks(mariadb_);
    inBlocks.execute(select);
    const QStringList read = linesOf(inBlocks.readAll().second);

    Statement rowAtATime(mariadb_);
    rowAtATime.execute(select);
    ResultReader reader(rowAtATime.handle(), mariadb_.traits());
    const QStringList expected = linesOf(reader.readFewRows(reader.describe()));
    QCOMPARE(expected.size(), rows);
    QCOMPARE(read, expected);
}

void TestTableRead::everyShapeReadsWhatSelectStarReads_data() {
    QTest::addColumn<QString>("create");
    QTest::addColumn<int>("rows");
    const QString columns =
        u"(id INT NOT NULL%1, title VARCHAR(200) NOT NULL, body TEXT NULL, note VARCHAR(2000) "
        u"NULL, created DATETIME NULL, amount DECIMAL(10,2) NULL) ENGINE="_s;
    QTest::newRow("InnoDB, key") << u"CREATE TABLE ts_key "_s + columns.arg(u" PRIMARY KEY"_s) +
                                        u"InnoDB"_s
                                 << 2500;
    // Past the first two pieces, each read while the next is asked for.
    QTest::newRow("InnoDB, key, pieces read while the next is asked for")
        << u"CREATE TABLE ts_key_overlap "_s + columns.arg(u" PRIMARY KEY"_s) + u"InnoDB"_s
        << PieceRows::first + PieceRows::after(PieceRows::first) + 700;
    QTest::newRow("InnoDB, no key")
        << u"CREATE TABLE ts_nokey "_s + columns.arg(QString()) + u"InnoDB"_s << 2500;
    QTest::newRow("MyISAM, key") << u"CREATE TABLE ts_myisam "_s + columns.arg(u" PRIMARY KEY"_s) +
                                        u"MyISAM"_s
                                 << 2500;
    QTest::newRow("MyISAM, no key")
        << u"CREATE TABLE ts_myisam_nokey "_s + columns.arg(QString()) + u"MyISAM"_s << 2500;
}

// Long text up to the most a TEXT column holds, in several scripts and outside the BMP, NULLs in
// every column that allows them, over several pieces: what the table's reading shows is what
// the server holds, value for value, checked against the server's own digest of the long text.
void TestTableRead::everyShapeReadsWhatSelectStarReads() {
    QUORLIN_REQUIRE_MARIADB(server);
    QFETCH(QString, create);
    QFETCH(int, rows);
    const QString table = create.section(u' ', 2, 2);
    QUORLIN_EXEC(mariadb_, u"DROP TABLE IF EXISTS "_s + table);
    QUORLIN_EXEC(mariadb_, create);
    QUORLIN_EXEC(mariadb_,
                 u"INSERT INTO %1 SELECT (seq * 7919) MOD %2, CONCAT('标题 ', seq), "
                 u"IF(seq MOD 5 = 0, NULL, LEFT(REPEAT('长文本 long text 😀 ', 1200), "
                 u"(seq * 37) MOD 16000)), "
                 u"IF(seq MOD 7 = 0, NULL, LEFT(REPEAT('note Ελένη ', 200), seq MOD 2000)), "
                 u"IF(seq MOD 4 = 0, NULL, TIMESTAMPADD(SECOND, seq * 61, '2021-03-01')), "
                 u"IF(seq MOD 6 = 0, NULL, seq / 8) FROM seq_1_to_%3"_s.arg(table)
                     .arg(rows + 1)
                     .arg(rows));
    // The longest value TEXT holds: 65,535 bytes.
    QUORLIN_EXEC(mariadb_, u"UPDATE %1 SET body = REPEAT('数', 21845) WHERE id = 1"_s.arg(table));

    const Read read = readTable(mariadb_, table);
    QVERIFY(read.complete);
    QVERIFY(read.pieces > 1);
    QCOMPARE(read.lines.size(), rows);
    QCOMPARE(read.lines, plainSelect(mariadb_, table));

    Statement digests(mariadb_);
    digests.execute(u"SELECT MD5(body), CHAR_LENGTH(body) FROM "_s + table);
    const RowStore held = digests.readAll().second;
    QCOMPARE(held.rowCount(), rows);
    int longest = 0;
    for (int r = 0; r < rows; ++r) {
        const QString body = read.lines[r].section(u'|', 2, 2);
        if (held.isNull(r, 0)) {
            QCOMPARE(body, u"NULL"_s);
            continue;
        }
        QCOMPARE(body.size() - body.count(u"😀"_s), held.value(r, 1).toInt());
        QCOMPARE(QCryptographicHash::hash(body.toUtf8(), QCryptographicHash::Md5).toHex(),
                 held.value(r, 0).toString().toLatin1());
        longest = std::max(longest, static_cast<int>(body.toUtf8().size()));
    }
    QCOMPARE(longest, 65535);
}

QTEST_GUILESS_MAIN(TestTableRead)
#include "tst_tableread.moc"
