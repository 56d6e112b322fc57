#include "db/DbError.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "dbui/CellText.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Calls `start` with a Finish and waits on the event loop until that has run.
void awaitFinish(TADOConnection& connection,
                 const std::function<void(ConnectionWorker::Finish)>& start) {
    TestSupport::awaitRequest(start, [&connection] { connection.stopWork(); });
}

template <typename DataSet> void open(DataSet& dataSet) {
    awaitFinish(dataSet.Connection(),
                [&](ConnectionWorker::Finish finish) { dataSet.Open(std::move(finish)); });
}

// Runs the statement as the SQL window does: whether it yielded rows.
bool executed(TADOQuery& query) {
    awaitFinish(query.Connection(),
                [&](ConnectionWorker::Finish finish) { query.Execute(std::move(finish)); });
    return query.Active();
}

// Posts the pending edit and waits for the answer; throws the refusal, whether it is known at
// once or comes with the answer.
void post(TDataSet& dataSet) {
    QString refusal;
    QObject receiver;
    QObject::connect(&dataSet, &TDataSet::operationFailed, &receiver,
                     [&refusal](const QString& message) { refusal = message; });
    dataSet.Post();
    if (!QTest::qWaitFor([&dataSet] { return !dataSet.Connection().worker().isBusy(); },
                         TestSupport::requestLimitMs))
        throw DbError(u"the post did not end in time"_s);
    if (!refusal.isEmpty())
        throw DbError(refusal);
}

// Opens `connection` on the back end named "mariadb", "sqlite" or "access" (nwind.mdb); the
// reason when that back end is not here.
QString openBackend(const QString& backend, TADOConnection& connection) {
    if (backend == u"access"_s) {
        const QString path = TestSupport::fixture(u"nwind.mdb"_s);
        if (path.isEmpty())
            return TestSupport::fixtureNotFound(u"nwind.mdb"_s);
        connection.setConnectionString(
            u"Provider=Msdatashape.1;Data Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s + path);
    } else if (backend == u"mariadb, driver named"_s) {
        // The driver named as installed, without the character set the program adds to a
        // MySQL connection.
        if (!TestSupport::mariaDb())
            return u"no MariaDB test server"_s;
        connection.setConnectionString(TestSupport::mariaDbConnectionString().replace(
            u"driver={mysql}"_s, u"driver={MariaDB Unicode}"_s));
    } else {
        if (backend == u"mariadb"_s && !TestSupport::mariaDb())
            return u"no MariaDB test server"_s;
        connection.setConnectionString(
            UiDriver::backendConnectionString(u"readingtest"_s, backend));
    }
    awaitFinish(connection, [&connection](ConnectionWorker::Finish finish) {
        connection.run([](LaneConnection& lane, RequestContext&) { lane.Open(); },
                       std::move(finish));
    });
    return QString();
}

#define OPEN_BACKEND(backend, connection)                                                          \
    do {                                                                                           \
        if (const QString why = openBackend(backend, connection); !why.isEmpty())                  \
            QUORLIN_MISSING(why);                                                                  \
    } while (false)

QVariant cell(TADOConnection& connection, const QString& sql) {
    TADOQuery q(connection);
    q.setSQL(sql);
    open(q);
    return q.RecordCount() == 1 ? q.value(0, 0) : QVariant(u"<%1 rows>"_s.arg(q.RecordCount()));
}

const QString textWithNul = QString::fromUtf16(u"a\0b", 3);

// The row of `data` whose first column holds `key`, or -1.
int rowWithKey(const TDataSet& data, qlonglong key) {
    for (int r = 0; r < data.RecordCount(); ++r) {
        if (data.value(r, 0).toLongLong() == key)
            return r;
    }
    return -1;
}

} // namespace

class TestReading : public QObject {
    Q_OBJECT
private slots:
    void accessStatementsReadEveryRow_data();
    void accessStatementsReadEveryRow();
    void valueLongerThanItsReportedWidth();
    void valuesLongerThanTheirReportedWidthArriveWhole_data();
    void valuesLongerThanTheirReportedWidthArriveWhole();

    void nulCharactersStayInText_data();
    void nulCharactersStayInText();
    void textParametersArriveByteForByte_data();
    void textParametersArriveByteForByte();

    void doublesShowShortestAndPostExactly_data();
    void doublesShowShortestAndPostExactly();

    void dateTimesShowAsTheServerWritesThem_data();
    void dateTimesShowAsTheServerWritesThem();

    void momentsInBlocksShowAsTheServerWritesThem_data();
    void momentsInBlocksShowAsTheServerWritesThem();

    void columnNamesArriveWhole_data();
    void columnNamesArriveWhole();
};

void TestReading::accessStatementsReadEveryRow_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("nullColumn");
    QTest::newRow("orders") << u"SELECT * FROM Orders"_s << 830 << 14 << 11;
    QTest::newRow("bracketed customers") << u"select * from [Customers]"_s << 91 << 11 << 6;
}

// A statement's rows are read as they come, whatever the driver reports of their widths.
void TestReading::accessStatementsReadEveryRow() {
    QFETCH(QString, sql);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, nullColumn);
    TADOConnection c;
    OPEN_BACKEND(u"access"_s, c);
    TADOQuery q(c);
    q.setSQL(sql);
    bool yielded = false;
    QVERIFY_THROWS_NO_EXCEPTION(yielded = executed(q));
    QVERIFY(yielded);
    QCOMPARE(q.RecordCount(), rows);
    QCOMPARE(q.FieldCount(), columns);
    int nulls = 0;
    for (int r = 0; r < q.RecordCount(); ++r)
        nulls += q.isNull(r, nullColumn) ? 1 : 0;
    QVERIFY(nulls > 0);
    QVERIFY(nulls < rows);
    QVERIFY(!q.value(0, 1).toString().isEmpty());
}

// The statement has effects, so its rows must come whole from its one run.
void TestReading::valueLongerThanItsReportedWidth() {
    TADOConnection c;
    OPEN_BACKEND(u"mariadb"_s, c);
    // The server keeps five characters, ten bytes, though it reports a width of five.
    TestSupport::exec(c, u"DROP TABLE IF EXISTS made_once"_s);
    TestSupport::exec(c, u"CREATE TABLE made_once (id INT PRIMARY KEY AUTO_INCREMENT, v INT)"_s);
    TADOQuery q(c);
    q.setSQL(u"INSERT INTO made_once (v) SELECT seq FROM seq_1_to_3000 "
             "RETURNING id, CAST('ééééé' AS BINARY(5)) AS wide"_s);
    bool yielded = false;
    QVERIFY_THROWS_NO_EXCEPTION(yielded = executed(q));
    QVERIFY(yielded);
    QCOMPARE(q.RecordCount(), 3000);
    const QByteArray whole = u"ééééé"_s.toUtf8();
    for (const int r : {0, 1, 1999, 2999})
        QCOMPARE(q.value(r, 1).toByteArray(), whole);
    QCOMPARE(q.value(2999, 0).toLongLong(), 3000);
    QCOMPARE(cell(c, u"SELECT COUNT(*) FROM made_once"_s).toLongLong(), 3000);
}

void TestReading::valuesLongerThanTheirReportedWidthArriveWhole_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<qlonglong>("key");
    QTest::addColumn<QString>("value");
    // The server counts the width in characters, the driver hands over UTF-8 bytes.
    QTest::newRow("mariadb: five characters in fourteen bytes")
        << u"mariadb"_s << u"widths"_s << u"v"_s << 1LL << u"😀é文a😀"_s;
    // SQLite keeps any text whatever the declared width, here more than one piece of a read.
    QTest::newRow("sqlite: 30000 characters in VARCHAR(5)")
        << u"sqlite"_s << u"widths"_s << u"v"_s << 1LL << u"宽度😀ab"_s.repeated(6000);
    // The Access driver reports 8 for dates and money, and hands them over as longer text.
    QTest::newRow("access: a date and time")
        << u"access"_s << u"Orders"_s << u"OrderDate"_s << 10330LL << u"1994-11-16 00:00:00"_s;
    QTest::newRow("access: money")
        << u"access"_s << u"Orders"_s << u"Freight"_s << 10540LL << u"1007.6400"_s;
}

// Whatever width the driver reports, the whole value arrives, in a table as in a statement's
// result.
void TestReading::valuesLongerThanTheirReportedWidthArriveWhole() {
    QFETCH(QString, backend);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(qlonglong, key);
    QFETCH(QString, value);
    TADOConnection c;
    OPEN_BACKEND(backend, c);
    TADOTable t(c);
    if (backend == u"access"_s) {
        t.setTableName(table);
        open(t);
    } else {
        const QString charset = backend == u"mariadb"_s ? u" CHARACTER SET utf8mb4"_s : QString();
        QUORLIN_MAKE_TABLE(c, table,
                           {u"CREATE TABLE %1 (id INTEGER PRIMARY KEY, %2 VARCHAR(5))%3"_s.arg(
                                table, column, charset),
                            {u"INSERT INTO %1 VALUES (0, 'abcde'), (1, ?), (2, ?)"_s.arg(table),
                             {QVariant(value), QVariant(value)}}},
                           &t);
    }
    QStringList names;
    t.GetFieldNames(names);
    const auto at = static_cast<int>(names.indexOf(column));
    QVERIFY(at > 0);
    const auto bytes = static_cast<SQLULEN>(value.toUtf8().size());
    QVERIFY2(t.field(at).columnSize < bytes,
             qPrintable(u"reported width %1"_s.arg(t.field(at).columnSize)));
    const int row = rowWithKey(t, key);
    QVERIFY(row >= 0);
    QCOMPARE(t.value(row, at).toString().size(), value.size());
    QCOMPARE(t.value(row, at).toString(), value);

    TADOQuery q(c);
    q.setSQL(u"SELECT %1, %2 FROM %3"_s.arg(c.dialect().quoteIdentifier(names.at(0)),
                                            c.dialect().quoteIdentifier(column),
                                            c.dialect().quoteIdentifier(table)));
    bool yielded = false;
    QVERIFY_THROWS_NO_EXCEPTION(yielded = executed(q));
    QVERIFY(yielded);
    QCOMPARE(q.RecordCount(), t.RecordCount());
    const int queried = rowWithKey(q, key);
    QVERIFY(queried >= 0);
    QCOMPARE(q.value(queried, 1).toString(), value);
}

void TestReading::nulCharactersStayInText_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("keyed");
    QTest::newRow("varchar, key") << u"VARCHAR(20)"_s << true;
    QTest::newRow("varchar, no key") << u"VARCHAR(20)"_s << false;
    QTest::newRow("text, key") << u"TEXT"_s << true;
    QTest::newRow("text, no key") << u"TEXT"_s << false;
}

// Values are read by their length, not up to a terminator, so NUL is a character like any
// other: shown, compared and written back whole. (The SQLite driver hands over text only up to
// its first NUL, whatever it is asked for, so only MariaDB holds such values for us.)
void TestReading::nulCharactersStayInText() {
    QFETCH(QString, type);
    QFETCH(bool, keyed);
    TADOConnection c;
    OPEN_BACKEND(u"mariadb"_s, c);
    TestSupport::exec(c, u"DROP TABLE IF EXISTS nuls"_s);
    TestSupport::exec(c,
                      u"CREATE TABLE nuls (id INT%1, v %2, other VARCHAR(20), memo TEXT) "
                      "CHARACTER SET utf8mb4"_s.arg(keyed ? u" PRIMARY KEY"_s : QString(), type));
    const QString stored = textWithNul;
    TestSupport::exec(c, {u"INSERT INTO nuls VALUES (1, ?, 'x', 'long'), (2, ?, 'y', 'long')"_s,
                          {QVariant(stored), QVariant(u"plain"_s)}});
    QCOMPARE(cell(c, u"SELECT LENGTH(v) FROM nuls WHERE id = 1"_s).toLongLong(), stored.size());

    TADOTable t(c);
    t.setTableName(u"nuls"_s);
    open(t);
    QCOMPARE(t.value(0, 1).toString(), stored);
    QCOMPARE(CellText::edit(t.value(0, 1)), stored);

    // Another column of that row, then the value itself retyped as it shows.
    t.setFieldValue(2, u"changed"_s);
    post(t);
    t.setFieldValue(1, CellText::fromEdit(t.field(1), CellText::edit(t.value(0, 1))));
    post(t);
    QCOMPARE(cell(c, u"SELECT other FROM nuls WHERE id = 1"_s).toString(), u"changed"_s);
    QCOMPARE(cell(c, u"SELECT LENGTH(v) FROM nuls WHERE id = 1"_s).toLongLong(), stored.size());
    open(t);
    QCOMPARE(t.value(0, 1).toString(), stored);
}

void TestReading::textParametersArriveByteForByte_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("李四") << u"李四"_s;
    QTest::newRow("张三") << u"张三"_s;
    QTest::newRow("accented") << u"Umsätze"_s;
    QTest::newRow("outside the BMP") << u"😀"_s;
    QTest::newRow("NUL inside") << textWithNul;
    QTest::newRow("long") << QString(5000, u'数');
}

// A parameter reaches the server as exactly the UTF-8 of its text, nothing added or cut: the
// server's own HEX() of the stored value is compared.
void TestReading::textParametersArriveByteForByte() {
    QFETCH(QString, text);
    TADOConnection c;
    OPEN_BACKEND(u"mariadb"_s, c);
    QVERIFY(TestSupport::exec(c, u"DROP TABLE IF EXISTS params"_s));
    QVERIFY(TestSupport::exec(c, u"CREATE TABLE params (id INT, v TEXT) CHARACTER SET utf8mb4"_s));
    QVERIFY(TestSupport::exec(c, {u"INSERT INTO params VALUES (1, ?)"_s, {QVariant(text)}}));
    QCOMPARE(cell(c, u"SELECT HEX(v) FROM params"_s).toString(),
             QString::fromLatin1(text.toUtf8().toHex().toUpper()));
}

void TestReading::doublesShowShortestAndPostExactly_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("shown");
    for (const QString& backend : {u"mariadb"_s, u"sqlite"_s}) {
        for (const QString& shown : {u"0.30000000000000004"_s, u"1.7976931348623157e+308"_s,
                                     u"5e-324"_s, u"-2.2250738585072014e-308"_s, u"0.1"_s})
            QTest::addRow("%s: %s", qPrintable(backend), qPrintable(shown)) << backend << shown;
    }
}

// Whatever a double reads as, editing another column never touches it, and a double typed in
// is stored as the same number, never as text.
void TestReading::doublesShowShortestAndPostExactly() {
    QFETCH(QString, backend);
    QFETCH(QString, shown);
    TADOConnection c;
    OPEN_BACKEND(backend, c);
    const bool maria = backend == u"mariadb"_s;
    TADOTable t(c);
    QUORLIN_MAKE_TABLE(c, u"reals"_s,
                       {u"CREATE TABLE reals (id INTEGER PRIMARY KEY, d DOUBLE, note "
                        "VARCHAR(10))"_s,
                        u"INSERT INTO reals VALUES (1, %1, 'a')"_s.arg(shown)},
                       &t);
    const QString exact = u"SELECT COUNT(*) FROM reals WHERE d = %1"_s.arg(shown);
    // The SQLite driver converts doubles through text of 15 digits, so only MariaDB shows them
    // exactly.
    if (maria)
        QCOMPARE(CellText::display(t.value(0, 1)), shown);
    t.setFieldValue(2, u"b"_s);
    post(t);
    QCOMPARE(cell(c, exact).toLongLong(), 1);

    t.setFieldValue(1, CellText::fromEdit(t.field(1), shown));
    post(t);
    QCOMPARE(cell(c, exact).toLongLong(), 1);
    if (!maria)
        QCOMPARE(cell(c, u"SELECT typeof(d) FROM reals"_s).toString(), u"real"_s);
    if (maria) {
        open(t);
        QCOMPARE(CellText::edit(t.value(0, 1)), shown);
    }
}

void TestReading::dateTimesShowAsTheServerWritesThem_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    const auto add = [](const char* type, std::initializer_list<const char*> values) {
        for (const char* value : values)
            QTest::addRow("%s %s", type, value)
                << QString::fromLatin1(type) << QString::fromLatin1(value);
    };
    add("DATETIME", {"2020-01-01 00:00:00", "1000-01-01 00:00:00", "9999-12-31 23:59:59",
                     "0000-00-00 00:00:00", "2024-02-00 12:00:00", "2024-00-15 08:30:05"});
    add("DATETIME(3)",
        {"2024-02-29 23:59:58.120", "2024-02-29 23:59:58.000", "0000-00-00 00:00:00.000"});
    add("DATETIME(6)",
        {"2024-02-29 23:59:58.123456", "9999-12-31 23:59:59.999999", "2024-02-29 23:59:58.000001"});
    add("TIMESTAMP", {"2024-02-29 23:59:58", "0000-00-00 00:00:00", "2038-01-19 03:14:07"});
    add("TIMESTAMP(2)", {"2024-02-29 23:59:58.50"});
    add("DATE", {"2024-02-29", "1000-01-01", "0000-00-00", "2024-00-00"});
    add("TIME", {"838:59:59", "-838:59:59", "00:00:00", "-00:00:01"});
    add("TIME(6)", {"12:34:56.000007"});
}

// Dates and times read as the server's own text of them, zero dates and values outside what
// a calendar allows included, in columns that may hold NULL and in columns that may not,
// through a table open and a statement's result alike.
void TestReading::dateTimesShowAsTheServerWritesThem() {
    QFETCH(QString, type);
    QFETCH(QString, value);
    TADOConnection c;
    OPEN_BACKEND(u"mariadb"_s, c);
    TADOTable t(c);
    QUORLIN_MAKE_TABLE(
        c, u"moments"_s,
        {u"SET SESSION sql_mode = ''"_s, u"SET SESSION time_zone = '+00:00'"_s,
         u"CREATE TABLE moments (id INTEGER PRIMARY KEY, m %1 NULL, k %1 NOT NULL, n %1 NULL)"_s
             .arg(type),
         u"INSERT INTO moments VALUES (1, '%1', '%1', NULL)"_s.arg(value)},
        &t);
    const QString written = cell(c, u"SELECT CAST(m AS CHAR) FROM moments"_s).toString();
    QCOMPARE(written, value);
    QCOMPARE(t.RecordCount(), 1);
    QCOMPARE(t.value(0, 1).toString(), written);
    QCOMPARE(t.value(0, 2).toString(), written);
    QVERIFY(t.isNull(0, 3));
    TADOQuery q(c);
    q.setSQL(u"SELECT m, k, n FROM moments"_s);
    open(q);
    QCOMPARE(q.RecordCount(), 1);
    QCOMPARE(q.value(0, 0).toString(), written);
    QCOMPARE(q.value(0, 1).toString(), written);
    QVERIFY(q.isNull(0, 2));
}

void TestReading::momentsInBlocksShowAsTheServerWritesThem_data() {
    QTest::addColumn<QString>("type");
    for (const char* type : {"DATE", "DATETIME", "DATETIME(6)", "TIMESTAMP(3)", "TIME(6)"})
        QTest::newRow(type) << QString::fromLatin1(type);
}

// Every row of a column read in blocks shows its own value, not only the first of a block.
void TestReading::momentsInBlocksShowAsTheServerWritesThem() {
    QFETCH(QString, type);
    TADOConnection c;
    OPEN_BACKEND(u"mariadb"_s, c);
    TADOTable t(c);
    QUORLIN_MAKE_TABLE(
        c, u"many_moments"_s,
        {u"CREATE TABLE many_moments (id INT PRIMARY KEY, m %1 NOT NULL, n %1 NULL, "
         u"written VARCHAR(40))"_s.arg(type),
         u"INSERT INTO many_moments (id, m, n) SELECT seq, TIMESTAMP('1999-12-31 23:59:59') + "
         u"INTERVAL seq * 86413 SECOND + INTERVAL seq * 7 MICROSECOND, NULL FROM seq_1_to_3000"_s,
         u"UPDATE many_moments SET n = m, written = CAST(m AS CHAR)"_s},
        &t);
    QCOMPARE(t.RecordCount(), 3000);
    for (int r = 0; r < t.RecordCount(); ++r) {
        QCOMPARE(t.value(r, 1).toString(), t.value(r, 3).toString());
        QCOMPARE(t.value(r, 2).toString(), t.value(r, 3).toString());
    }
}

void TestReading::columnNamesArriveWhole_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("name");
    const QString chinese =
        u"这是一个用来检查很长的中文列名能否完整显示复制导出以及在该列中保存修改的例子"
        u"它还要更长一些才能达到服务器允许的最长的名字也就是六十四个字"_s;
    const QString latin = u"a_rather_long_column_name_that_goes_on_and_on_to_the_sixty_four"_s;
    const auto add = [](const QString& backend, const QString& name) {
        QTest::addRow("%s: %lld characters %s", qPrintable(backend),
                      static_cast<long long>(name.size()), qPrintable(name.left(3)))
            << backend << name;
    };
    for (const QString& backend : {u"mariadb"_s, u"mariadb, driver named"_s, u"sqlite"_s}) {
        // Around the lengths where a name was seen cut, and the longest MariaDB allows.
        for (int length : {1, 7, 8, 20, 21, 22, 23, 26, 27, 28, 30, 31, 32, 33, 42, 43, 63, 64})
            add(backend, chinese.left(length));
        for (int length : {21, 22, 63, 64})
            add(backend, latin.left(length));
        add(backend, u"Umsätze über 100 € 数量 ÄÖÜ éè"_s);
        add(backend, u"列"_s + QString(40, u'é') + u"名"_s);
    }
    // Longer than MariaDB allows: around the buffer first asked with, and well beyond. No name
    // outside the BMP: MariaDB's identifiers cannot hold one, and the SQLite driver garbles such
    // characters in statement text.
    for (int length : {169, 170, 171, 200, 1000})
        add(u"sqlite"_s, QString(length, u'长'));
    add(u"sqlite"_s, QString(600, u'l'));
}

// A column's name arrives whole, whatever its length and script: in a table open, in a
// statement's result, and as the name an edit in that column is posted by.
void TestReading::columnNamesArriveWhole() {
    QFETCH(QString, backend);
    QFETCH(QString, name);
    TADOConnection c;
    OPEN_BACKEND(backend, c);
    const QString quoted = c.dialect().quoteIdentifier(name);
    TADOTable t(c);
    // Part of the key too, which the catalog names.
    QUORLIN_MAKE_TABLE(
        c, u"named"_s,
        {u"CREATE TABLE named (id INTEGER, %1 VARCHAR(20), PRIMARY KEY (id, %1))"_s.arg(quoted),
         u"INSERT INTO named VALUES (1, '旧')"_s},
        &t);
    QStringList names;
    t.GetFieldNames(names);
    QCOMPARE(names, (QStringList{u"id"_s, name}));
    QVERIFY(t.field(1).isKey);

    TADOQuery q(c);
    q.setSQL(u"SELECT %1, id AS %1 FROM named"_s.arg(quoted));
    open(q);
    names.clear();
    q.GetFieldNames(names);
    QCOMPARE(names, (QStringList{name, name}));

    t.setFieldValue(1, u"新"_s);
    QVERIFY_THROWS_NO_EXCEPTION(post(t));
    QCOMPARE(cell(c, u"SELECT %1 FROM named WHERE id = 1"_s.arg(quoted)).toString(), u"新"_s);
}

QTEST_GUILESS_MAIN(TestReading)
#include "tst_reading.moc"
