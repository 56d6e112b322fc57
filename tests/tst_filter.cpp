/*
 * Checks filtering of the rows a data set has already read: which rows match, how filters go
 * together with sorting, editing, copying and exporting, and how the window shows them. The tables
 * are made once in initTestCase, and the test that changes them puts the rows back. Filtering runs
 * on the connection's worker, so after setting a filter a test waits with settled() before it
 * compares the ids shown with the expected ones. The last test does without a database and filters
 * a large set of generated rows, to look at the time while the work is still running.
 */
#include "app/Forms.h"
#include "app/Unit1.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "dbui/FilterBar.h"
#include "dbui/FilterDialog.h"
#include "dbui/GridExport.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDataSource.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlext.h>

using namespace Qt::StringLiterals;
using namespace UiDriver;

namespace {

// Names the SQLite data in each test; connectBackend gets it for MariaDB too.
const QString sqliteDsn = u"quorlin_filter"_s;

using Ids = QList<qlonglong>;

// Odd ids have names with a and even ones with b, and n is ten times the id, so a filter on one
// column can be told from a filter on the other by the ids left. Both backends run the same
// statement, so it has to stay valid SQL for each.
const QString editRows = u"INSERT INTO flt_edit VALUES (1, 'a1', 10), (2, 'b2', 20), "
                         u"(3, 'a3', 30), (4, 'b4', 40), (5, 'a5', 50), (6, 'b6', 60)"_s;

// The first column of every row the data set shows.
Ids shownIds(const TDataSet& ds) {
    // Row numbers count the rows shown, not those stored, and the order is kept, so a comparison
    // checks filter and sort at once. The first column has to be an integer key.
    Ids ids;
    for (int r = 0; r < ds.RecordCount(); ++r)
        ids.append(ds.value(r, 0).toLongLong());
    return ids;
}

ColumnFilter filterOf(const TDataSet& ds, const QString& column, FilterOperator op,
                      const QString& value = {}, const QString& upTo = {}) {
    // The column is looked up by name in the open data set, so the table must be opened before a
    // filter is built. An end left out stays empty, which makes a range open on that side.
    return {ds.fieldIndex(column), op, value, upTo};
}

bool settled(const TDataSet& ds) {
    // Waiting comes first and the state is read afterwards, so false means either that the wait
    // ran out or that a filter or sort is still marked as running.
    return waitUntilIdle() && !ds.Filtering() && !ds.Sorting();
}

// The one value `sql` yields, read apart from the program on the test's own thread.
QVariant cell(LaneConnection& connection, const QString& sql) {
    // Reads what the database holds now, not what the program has in memory, which is how the edit
    // test tells a posted change from one that is merely shown.
    Statement statement(connection);
    statement.execute(sql);
    const RowStore rows = statement.readAll().second;
    // Any other number of rows gives a text such as "<0 rows>", which then appears in the failed
    // comparison instead of a silent empty value.
    return rows.rowCount() == 1 ? rows.value(0, 0) : QVariant(u"<%1 rows>"_s.arg(rows.rowCount()));
}

// Rows in memory on a connection with a worker, as the main window's, without a database: an id
// in the order read, a name that repeats, and a number.
class ManyRows : public TDataSet {
public:
    // Large enough that a filter is still at work when the test acts on it. The test also uses it
    // to recount the matches.
    static constexpr int rows = 300000;

    explicit ManyRows(TADOConnection& connection) : TDataSet(connection) {}
    // Passes no completion callback, so callers wait for the worker to go idle. Calling it again
    // reads everything anew, as the "read again" case does.
    void open() { fetchAll({}); }

protected:
    // Hands the base class a function that makes the rows in place of one that reads a table, so
    // everything after the read is the ordinary data set code.
    void fetchAll(Finish finish) override {
        read(
            [](auto&, const TableReader::Handlers& handlers, RequestContext&) {
                std::vector<Field> fields(3);
                fields[0].name = u"id"_s;
                fields[0].storage = FieldStorage::Integer;
                fields[0].sqlType = SQL_INTEGER;
                fields[1].name = u"name"_s;
                fields[1].sqlType = SQL_VARCHAR;
                fields[2].name = u"v"_s;
                fields[2].storage = FieldStorage::Integer;
                fields[2].sqlType = SQL_INTEGER;
                // The store's columns are laid out from the fields, so these have to be complete
                // by now.
                RowStore store(storagesOf(fields));
                // The counter is 64 bits wide because i * 7919 reaches about 2.4 billion at the
                // last row, more than a signed 32-bit integer holds.
                for (qint64 i = 0; i < rows; ++i) {
                    store.appendInteger(0, i);
                    // 7919 and 1000 share no factor, so the names run through all 1000 endings in
                    // a mixed order and each occurs 300 times. Row 1 is 名919, row 11 is 名109.
                    const QByteArray name = u"名%1"_s.arg(i * 7919 % 1000).toUtf8();
                    store.appendUtf8(1, name.constData(), static_cast<std::size_t>(name.size()));
                    // Row 11 gets 87109. The test works out this formula and the one for the name
                    // again to count its matches, so a change here has to be made there too.
                    store.appendInteger(2, i * 7919 % 100003);
                    store.endRow();
                }
                // The fields are announced before the rows arrive, and the row count is taken
                // while the store still has its rows, because the next line moves it away.
                handlers.opened(fields, {}, store.rowCount());
                handlers.arrived(std::move(store));
                return true;
            },
            std::move(finish));
    }
};

} // namespace

// initTestCase runs once before the tests and init before every run, including each data row.
class TestFilter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void rowsMatchByTheirType_data();
    void rowsMatchByTheirType();
    void filtersCombineAndKeepTheSort();
    void unreadableValuesAreRefused_data();
    void unreadableValuesAreRefused();
    void editWhileFilteredPostsTheShownRow_data();
    void editWhileFilteredPostsTheShownRow();
    void dialogBarAndPanelTwo();
    void copyAndExportTakeWhatShows();
    void filterRunsBesideTheWindow_data();
    void filterRunsBesideTheWindow();
};

// Shows the window first, since later tests ask whether the filter bar and dialog are visible and
// where they lie. Then it fills the tables; without a MariaDB server only the SQLite one is made,
// and the tests that need the server check for it themselves.
void TestFilter::initTestCase() {
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    TADOConnection sqlite;
    sqlite.setConnectionString(backendConnectionString(sqliteDsn, u"sqlite"_s));
    QUORLIN_EXEC(sqlite, u"CREATE TABLE flt_edit (id INTEGER PRIMARY KEY, name TEXT, n INTEGER)"_s);
    QUORLIN_EXEC(sqlite, editRows);
    if (!TestSupport::mariaDb())
        return;
    TADOConnection mariadb;
    mariadb.setConnectionString(TestSupport::mariaDbConnectionString());
    // The server keeps its tables between runs, so an old one is dropped before it is made again.
    QUORLIN_EXEC(mariadb, u"DROP TABLE IF EXISTS flt_types"_s);
    QUORLIN_EXEC(mariadb, u"CREATE TABLE flt_types (id INT PRIMARY KEY, i BIGINT, "
                          u"dec1 DECIMAL(10,2), d DOUBLE, t VARCHAR(20), dt DATETIME, dd DATE) "
                          u"CHARACTER SET utf8mb4"_s);
    // The expected ids in rowsMatchByTheirType_data depend on these rows. Row 3 is NULL in every
    // column but the key, row 5 has an integer one above 2^53, and row 1 and row 2 share a date at
    // different times of day.
    QUORLIN_EXEC(mariadb, u"INSERT INTO flt_types VALUES "
                          u"(1, 5, 10.50, 0.1, 'apple', '2024-01-05 10:00:00', '2024-01-05'), "
                          u"(2, -3, 2.25, 1e10, 'Apple pie', '2024-01-05 23:59:59', '2024-02-01'), "
                          u"(3, NULL, NULL, NULL, NULL, NULL, NULL), "
                          u"(4, 100, 100.00, -2.5, '北京', '2023-12-31 00:00:00', '2023-12-31'), "
                          u"(5, 9007199254740993, -7.50, 2.5, '北京大学', '2024-02-29 12:30:00', "
                          u"'2024-02-29'), "
                          u"(6, 0, 0.00, 0, '', '2024-01-06 00:00:00', '2024-01-06')"_s);
    QUORLIN_EXEC(mariadb, u"DROP TABLE IF EXISTS flt_edit"_s);
    QUORLIN_EXEC(mariadb, u"CREATE TABLE flt_edit (id INT PRIMARY KEY, name VARCHAR(10), n INT)"_s);
    QUORLIN_EXEC(mariadb, editRows);
}

// A test that stopped early may leave work running or a row in edit. The wait comes first, so that
// Cancel meets a data set at rest.
void TestFilter::init() {
    QVERIFY(waitUntilIdle());
    Form1->ADOTable1.Cancel();
}

// The ids in the last column are in the order read, as no sort is set. For a range the two texts
// are its lower and upper end, and an empty one leaves that side open.
void TestFilter::rowsMatchByTheirType_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<FilterOperator>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("upTo");
    QTest::addColumn<Ids>("expected");
    using F = FilterOperator;
    QTest::newRow("integer equals") << u"i"_s << F::Equals << u"5"_s << QString() << Ids{1};
    // Past 2^53 a double would take 9007199254740992 for the same number.
    QTest::newRow("integer equals, exactly past 2^53")
        << u"i"_s << F::Equals << u"9007199254740993"_s << QString() << Ids{5};
    QTest::newRow("integer equals, no match past 2^53")
        << u"i"_s << F::Equals << u"9007199254740992"_s << QString() << Ids{};
    // With no upper end, 5, 100, 9007199254740993 and 0 match. The 0 is the given end itself, so
    // ends are included.
    QTest::newRow("integer from") << u"i"_s << F::Range << u"0"_s << QString() << Ids{1, 4, 5, 6};
    QTest::newRow("integer up to") << u"i"_s << F::Range << QString() << u"0"_s << Ids{2, 6};
    // The ends need not be whole numbers for an integer column: -3, 0 and 5 lie between -3.5 and
    // 5.5.
    QTest::newRow("integer between fractions")
        << u"i"_s << F::Range << u"-3.5"_s << u"5.5"_s << Ids{1, 2, 6};
    // Contains works on the digits as text, so 100, 9007199254740993 and 0 match.
    QTest::newRow("integer contains")
        << u"i"_s << F::Contains << u"0"_s << QString() << Ids{4, 5, 6};
    QTest::newRow("integer is null") << u"i"_s << F::IsNull << QString() << QString() << Ids{3};
    QTest::newRow("integer is not null")
        << u"i"_s << F::IsNotNull << QString() << QString() << Ids{1, 2, 4, 5, 6};
    QTest::newRow("decimal equals by value")
        << u"dec1"_s << F::Equals << u"10.5"_s << QString() << Ids{1};
    // As text, "10.50" comes before "2" and would be left out. By value 10.50, 2.25 and 100.00 all
    // lie between 2 and 100.
    QTest::newRow("decimal between, by value not text")
        << u"dec1"_s << F::Range << u"2"_s << u"100"_s << Ids{1, 2, 4};
    QTest::newRow("decimal is null") << u"dec1"_s << F::IsNull << QString() << QString() << Ids{3};
    QTest::newRow("double equals") << u"d"_s << F::Equals << u"0.1"_s << QString() << Ids{1};
    QTest::newRow("double between") << u"d"_s << F::Range << u"-3"_s << u"1"_s << Ids{1, 4, 6};
    QTest::newRow("double from, large") << u"d"_s << F::Range << u"1e9"_s << QString() << Ids{2};
    // Matches 2.5 but not -2.5, as the text of the latter begins with its sign.
    QTest::newRow("double starts with") << u"d"_s << F::StartsWith << u"2"_s << QString() << Ids{5};
    QTest::newRow("text equals in the collation")
        << u"t"_s << F::Equals << u"apple"_s << QString() << Ids{1};
    QTest::newRow("text equals empty") << u"t"_s << F::Equals << u""_s << QString() << Ids{6};
    QTest::newRow("text contains, any case")
        << u"t"_s << F::Contains << u"APPLE"_s << QString() << Ids{1, 2};
    QTest::newRow("text contains Chinese")
        << u"t"_s << F::Contains << u"大学"_s << QString() << Ids{5};
    QTest::newRow("text starts with Chinese")
        << u"t"_s << F::StartsWith << u"北京"_s << QString() << Ids{4, 5};
    // 北京大学 sorts behind its own beginning 北京大, so it lies outside the range: unlike with dates, a
    // shorter upper end does not take in everything that begins with it.
    QTest::newRow("text between Chinese")
        << u"t"_s << F::Range << u"北京"_s << u"北京大"_s << Ids{4};
    QTest::newRow("text is null") << u"t"_s << F::IsNull << QString() << QString() << Ids{3};
    // A value without a time stands for the whole day, so both 10:00:00 and 23:59:59 match.
    QTest::newRow("date and time equals a day")
        << u"dt"_s << F::Equals << u"2024-01-05"_s << QString() << Ids{1, 2};
    // The upper end 2024-02 reaches to the end of that month and so takes in 29 February 12:30.
    // The lower end leaves out row 1, which is at 10:00 on the same day.
    QTest::newRow("date and time between, to the precision given")
        << u"dt"_s << F::Range << u"2024-01-05 12:00"_s << u"2024-02"_s << Ids{2, 5, 6};
    QTest::newRow("date and time from, written loosely")
        << u"dt"_s << F::Range << u"2024/2/29 12:30"_s << QString() << Ids{5};
    // Month and day may be written without leading zeros, and the day named as the upper end is
    // included.
    QTest::newRow("date up to") << u"dd"_s << F::Range << QString() << u"2024-1-5"_s << Ids{1, 4};
    QTest::newRow("date starts with")
        << u"dd"_s << F::StartsWith << u"2024-02"_s << QString() << Ids{2, 5};
    QTest::newRow("date is null") << u"dd"_s << F::IsNull << QString() << QString() << Ids{3};
}

// Each type is compared as the sort orders it: numbers by value, decimals kept as text too,
// dates by date to the precision written, text in the sort's collation; NULL matches only the
// NULL test.
void TestFilter::rowsMatchByTheirType() {
    QFETCH(QString, column);
    QFETCH(FilterOperator, op);
    QFETCH(QString, value);
    QFETCH(QString, upTo);
    QFETCH(Ids, expected);
    QUORLIN_REQUIRE_MARIADB(server);
    connectMariaDb();
    QVERIFY(doubleClickTable(u"flt_types"_s));
    TADOTable& table = Form1->ADOTable1;
    // Makes sure that all rows were read, so an id missing below is the filter's doing.
    QCOMPARE(table.RecordCount(), 6);
    table.SetFilters({filterOf(table, column, op, value, upTo)});
    QVERIFY(settled(table));
    QCOMPARE(shownIds(table), expected);
    // True also in the cases where no row matches: being filtered depends on a filter being set,
    // not on rows being hidden.
    QCOMPARE(table.Filtered(), true);
    // The filter hides rows without dropping them; the stored count stays at six.
    QCOMPARE(table.StoredRecordCount(), 6);
}

// Filters on two columns show the rows both let through; a sort keeps them and orders them,
// a filter set on sorted rows keeps the order, and clearing shows every row sorted.
void TestFilter::filtersCombineAndKeepTheSort() {
    connectDsn(sqliteDsn);
    QVERIFY(doubleClickTable(u"flt_edit"_s));
    TADOTable& table = Form1->ADOTable1;
    // Sorted before any filter is set, so the first comparison shows that a new filter keeps an
    // order that is already there.
    table.SortBy(table.fieldIndex(u"n"_s), Qt::DescendingOrder);
    QVERIFY(settled(table));
    table.SetFilters({filterOf(table, u"name"_s, FilterOperator::StartsWith, u"a"_s),
                      filterOf(table, u"n"_s, FilterOperator::Range, u"20"_s)});
    QVERIFY(settled(table));
    // Names beginning with a leave 1, 3 and 5; n from 20 takes away id 1; the descending sort puts
    // 5 ahead of 3.
    QCOMPARE(shownIds(table), (Ids{5, 3}));
    table.SortBy(table.fieldIndex(u"id"_s), Qt::AscendingOrder);
    QVERIFY(settled(table));
    QCOMPARE(shownIds(table), (Ids{3, 5}));
    QCOMPARE(table.Filters().size(), std::size_t{2});
    // A column's filter replaced leaves the other's.
    table.FilterColumn(filterOf(table, u"n"_s, FilterOperator::Range, QString(), u"30"_s));
    QVERIFY(settled(table));
    // n up to 30 has taken the place of n from 20, so id 1 is back and 5 is gone, while the filter
    // on the name still applies.
    QCOMPARE(shownIds(table), (Ids{1, 3}));
    table.ClearFilters();
    QVERIFY(settled(table));
    QVERIFY(!table.Filtered());
    QCOMPARE(shownIds(table), (Ids{1, 2, 3, 4, 5, 6}));
    // Clearing the filters leaves the sort in force, so the column sorted by has to be the same as
    // before.
    QCOMPARE(table.SortColumn(), table.fieldIndex(u"id"_s));
}

void TestFilter::unreadableValuesAreRefused_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<FilterOperator>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("upTo");
    QTest::addColumn<QString>("said");
    QTest::newRow("a word for a number")
        << u"n"_s << FilterOperator::Equals << u"abc"_s << QString() << u"不是数字"_s;
    // The upper end is a single space, so a blank must count as no end at all.
    QTest::newRow("a range without ends")
        << u"n"_s << FilterOperator::Range << QString() << u" "_s << u"至少"_s;
}

// A value that cannot be read for its column is refused before anything runs, and what shows
// stays.
void TestFilter::unreadableValuesAreRefused() {
    QFETCH(QString, column);
    QFETCH(FilterOperator, op);
    QFETCH(QString, value);
    QFETCH(QString, upTo);
    QFETCH(QString, said);
    connectDsn(sqliteDsn);
    QVERIFY(doubleClickTable(u"flt_edit"_s));
    TADOTable& table = Form1->ADOTable1;
    // The refusal comes as an exception out of SetFilters itself, so there is nothing to wait for.
    // If the call returns, QFAIL ends the test.
    try {
        table.SetFilters({filterOf(table, column, op, value, upTo)});
        QFAIL("the filter was taken");
    } catch (const DbError& e) {
        QVERIFY2(e.text().contains(said), qPrintable(e.text()));
    }
    // No work was started, and the next check finds all six rows still showing.
    QVERIFY(!table.Filtering());
    QCOMPARE(table.RecordCount(), 6);
}

void TestFilter::editWhileFilteredPostsTheShownRow_data() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("mariadb") << u"mariadb"_s;
    QTest::newRow("sqlite") << u"sqlite"_s;
}

// An edit of the second row shown writes the record shown there, not the second one read; the
// row then no longer matches but stays shown until the filter is set again. A deleted row
// leaves the others shown as they were, a new row shows, and a refresh filters the rows read
// again.
void TestFilter::editWhileFilteredPostsTheShownRow() {
    QFETCH(QString, backend);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QUORLIN_MISSING(u"no MariaDB test server"_s);
    // A second connection, used to change and read the table without the program's knowledge.
    LaneConnection check;
    check.setConnectionString(backendConnectionString(sqliteDsn, backend));
    // Puts the six rows back first, so the run does not depend on what came before it.
    QUORLIN_EXEC(check, u"DELETE FROM flt_edit"_s);
    QUORLIN_EXEC(check, editRows);
    connectBackend(backend, sqliteDsn);
    QVERIFY(doubleClickTable(u"flt_edit"_s));
    TADOTable& table = Form1->ADOTable1;
    const ColumnFilter startsWithA = filterOf(table, u"name"_s, FilterOperator::StartsWith, u"a"_s);
    table.SetFilters({startsWithA});
    QVERIFY(settled(table));
    QCOMPARE(shownIds(table), (Ids{1, 3, 5}));

    TDataSource& source = Form1->DataSource1;
    // Index 1 is a place among the rows shown, 1, 3 and 5, and so means id 3. Among the rows as
    // read the same index would be id 2, which is why both are looked up below.
    source.setCellText(source.index(1, table.fieldIndex(u"name"_s)), u"zz"_s);
    table.Post();
    QVERIFY(waitUntilIdle());
    QCOMPARE(table.State(), DataSetState::Browse);
    QCOMPARE(cell(check, u"SELECT name FROM flt_edit WHERE id = 3"_s).toString(), u"zz"_s);
    // Unchanged, so the edit did not go to the second row read.
    QCOMPARE(cell(check, u"SELECT name FROM flt_edit WHERE id = 2"_s).toString(), u"b2"_s);
    QCOMPARE(shownIds(table), (Ids{1, 3, 5}));
    // The grid shows the new name although it no longer begins with a.
    QCOMPARE(source.data(source.index(1, 1)).toString(), u"zz"_s);

    table.SetFilters({startsWithA});
    QVERIFY(settled(table));
    // The same filter set again tests the rows afresh, and id 3, now named zz, drops out.
    QCOMPARE(shownIds(table), (Ids{1, 5}));
    // Row 0 of those shown is id 1, the one that has to be missing from the database afterwards.
    table.MoveTo(0);
    table.Delete();
    QVERIFY(settled(table));
    QCOMPARE(shownIds(table), (Ids{5}));
    QCOMPARE(cell(check, u"SELECT COUNT(*) FROM flt_edit WHERE id = 1"_s).toInt(), 0);
    // Five of the six are left, so one row was deleted and none of the hidden ones went with it.
    QCOMPARE(cell(check, u"SELECT COUNT(*) FROM flt_edit"_s).toInt(), 5);
    // A new row stays shown, matching or not.
    table.Append();
    // Fields 0, 1 and 2 are id, name and n. The name c7 is chosen not to match the filter.
    table.setFieldValue(0, 7);
    table.setFieldValue(1, u"c7"_s);
    table.setFieldValue(2, 70);
    table.Post();
    QVERIFY(settled(table));
    QCOMPARE(table.State(), DataSetState::Browse);
    QCOMPARE(shownIds(table), (Ids{5, 7}));
    QCOMPARE(cell(check, u"SELECT name FROM flt_edit WHERE id = 7"_s).toString(), u"c7"_s);
    // A refresh reads the rows again and filters them again.
    QUORLIN_EXEC(check, u"UPDATE flt_edit SET name = 'a4' WHERE id = 4"_s);
    table.Refresh();
    QVERIFY(settled(table));
    QVERIFY(table.Filtered());
    // Id 4 now matches after the change made from outside. Id 7, shown until now without matching,
    // is gone, because the rows read again are all tested.
    QCOMPARE(shownIds(table), (Ids{4, 5}));
    table.ClearFilters();
    QVERIFY(settled(table));
    QCOMPARE(shownIds(table), (Ids{2, 3, 4, 5, 6, 7}));
    // Without the filter row 1 is id 3 again, and it still has the edited name.
    QCOMPARE(table.value(1, 1).toString(), u"zz"_s);
    // Other tests expect the original six rows in this table, so they are put back.
    QUORLIN_EXEC(check, u"DELETE FROM flt_edit"_s);
    QUORLIN_EXEC(check, editRows);
}

// 筛选… from a column's title opens the dialog; what it sets shows with the bar above the grid
// and panel 2 saying how many of how many rows show; 清除 brings every row and the panel's text
// back. A value the column cannot take is said, and the dialog stays.
void TestFilter::dialogBarAndPanelTwo() {
    connectDsn(sqliteDsn);
    QVERIFY(doubleClickTable(u"flt_edit"_s));
    TADOTable& table = Form1->ADOTable1;
    const QString panelBefore = panelText(2);
    QCOMPARE(panelBefore, u"flt_edit (6)"_s);
    // Remembered to show that the grid gives up room to the bar and gets exactly this place back.
    const QRect gridPlace = Form1->DBGrid1->geometry();

    // Emits the grid's signal directly instead of going through the title's menu. The dialog may
    // appear a little later, so the next lines keep looking for it.
    emit Form1->DBGrid1->filterRequested(table.fieldIndex(u"n"_s));
    FilterDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = Form1->findChild<FilterDialog*>()) != nullptr);
    auto* op = dialog->findChild<QComboBox*>(u"FilterOperator"_s);
    // The column has no filter yet, so there is nothing to remove. isHidden tells of the button's
    // own state, whether or not the dialog is on screen already.
    QVERIFY(dialog->findChild<QPushButton*>(u"FilterRemove"_s)->isHidden());
    // Finds the entry by the operator stored with it, so neither the order nor the wording of the
    // list matters.
    op->setCurrentIndex(op->findData(static_cast<int>(FilterOperator::Equals)));
    dialog->findChild<QLineEdit*>(u"FilterValue"_s)->setText(u"abc"_s);
    {
        // Collects the box that refuses the value. Its scope ends here, so later boxes are not
        // answered by it.
        MessageBoxAnswerer boxes;
        dialog->findChild<QPushButton*>(u"FilterOk"_s)->click();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.first().contains(u"不是数字"_s));
    }
    QVERIFY(dialog->isVisible());
    op->setCurrentIndex(op->findData(static_cast<int>(FilterOperator::Range)));
    dialog->findChild<QLineEdit*>(u"FilterValue"_s)->setText(u"20"_s);
    dialog->findChild<QLineEdit*>(u"FilterUpTo"_s)->setText(u"50"_s);
    // Pictures are saved only if the environment variable names a directory; the checks do not
    // depend on them.
    if (const QString shots = qEnvironmentVariable("QUORLIN_SHOTS"); !shots.isEmpty())
        QVERIFY(dialog->grab().save(shots + u"/i18-filter-dialog.png"_s));
    dialog->findChild<QPushButton*>(u"FilterOk"_s)->click();
    QVERIFY(settled(table));
    // Waits until the dialog is gone as a child of the form, otherwise the search below could find
    // this one instead of the next.
    QTRY_VERIFY(!Form1->findChild<FilterDialog*>());

    emit Form1->DBGrid1->filterRequested(table.fieldIndex(u"name"_s));
    QTRY_VERIFY((dialog = Form1->findChild<FilterDialog*>()) != nullptr);
    op = dialog->findChild<QComboBox*>(u"FilterOperator"_s);
    op->setCurrentIndex(op->findData(static_cast<int>(FilterOperator::StartsWith)));
    dialog->findChild<QLineEdit*>(u"FilterValue"_s)->setText(u"b"_s);
    dialog->findChild<QPushButton*>(u"FilterOk"_s)->click();
    QVERIFY(settled(table));

    // n from 20 to 50 leaves ids 2 to 5, and of those 2 and 4 have names beginning with b.
    QCOMPARE(gridRows(), 2);
    QCOMPARE(gridText(0, 0), u"2"_s);
    QCOMPARE(gridText(1, 0), u"4"_s);
    FilterBar* bar = Form1->FilterBar1;
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->text(), u"筛选：n 从 “20” 到 “50”；name 开头是 “b”"_s);
    QCOMPARE(panelText(2), u"flt_edit (6) 筛选：(2/6)"_s);
    // The bar takes the top of the grid's place.
    QCOMPARE(bar->geometry().top(), gridPlace.top());
    // QRect::bottom() is the last row of pixels inside the rectangle, so the grid begins one below
    // it, with no gap or overlap.
    QCOMPARE(Form1->DBGrid1->geometry().top(), bar->geometry().bottom() + 1);
    QCOMPARE(Form1->DBGrid1->geometry().bottom(), gridPlace.bottom());

    if (const QString shots = qEnvironmentVariable("QUORLIN_SHOTS"); !shots.isEmpty())
        QVERIFY(Form1->grab().save(shots + u"/i18-filter.png"_s));

    // Opened again on a filtered column, the dialog starts from its filter and can drop it.
    emit Form1->DBGrid1->filterRequested(table.fieldIndex(u"n"_s));
    QTRY_VERIFY((dialog = Form1->findChild<FilterDialog*>()) != nullptr);
    QCOMPARE(dialog->filter(), filterOf(table, u"n"_s, FilterOperator::Range, u"20"_s, u"50"_s));
    auto* remove = dialog->findChild<QPushButton*>(u"FilterRemove"_s);
    QVERIFY(remove->isVisible());
    remove->click();
    QVERIFY(settled(table));
    QTRY_VERIFY(!Form1->findChild<FilterDialog*>());
    // With only the name filter left, id 6 joins 2 and 4.
    QCOMPARE(gridRows(), 3);
    QCOMPARE(bar->text(), u"筛选：name 开头是 “b”"_s);
    QCOMPARE(panelText(2), u"flt_edit (6) 筛选：(3/6)"_s);

    bar->clearButton()->click();
    QVERIFY(settled(table));
    QCOMPARE(gridRows(), 6);
    QVERIFY(!bar->isVisible());
    // The bar is hidden again, and the grid has its full place back.
    QCOMPARE(Form1->DBGrid1->geometry(), gridPlace);
    QCOMPARE(panelText(2), panelBefore);
}

// Copying and exporting take the rows shown, in the order shown, and nothing the filter hides.
void TestFilter::copyAndExportTakeWhatShows() {
    connectDsn(sqliteDsn);
    QVERIFY(doubleClickTable(u"flt_edit"_s));
    TADOTable& table = Form1->ADOTable1;
    // Descending by id, so the expected order 5, 3, 1 differs from the stored one and shows that
    // copy and export follow the sort as well as the filter.
    table.SortBy(0, Qt::DescendingOrder);
    QVERIFY(settled(table));
    table.SetFilters({filterOf(table, u"name"_s, FilterOperator::Contains, u"a"_s)});
    QVERIFY(settled(table));
    TDBGrid* grid = Form1->DBGrid1;
    grid->selectAll();
    // The copied text has tabs between cells, a line feed after each row and, called with false,
    // no title line.
    QCOMPARE(grid->selectedCellsText(false), u"5\ta5\t50\n3\ta3\t30\n1\ta1\t10\n"_s);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"shown.csv"_s);
    {
        MessageBoxAnswerer boxes;
        // Exports the table object itself; the box collector answers the message that reports
        // success.
        QVERIFY(GridExport::exportRows(Form1, table, {path, ExportFormat::Csv, false}));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Written without a byte order mark, so the first line can be compared as it is. Skipping
    // empty parts drops the piece behind the last CRLF.
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{u"id,name,n"_s, u"5,a5,50"_s, u"3,a3,30"_s, u"1,a1,10"_s}));
    table.ClearFilters();
    QVERIFY(settled(table));
}

// The column says what is done right after the filter is set, while it is still running.
void TestFilter::filterRunsBesideTheWindow_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("filtered") << u"nothing"_s;
    QTest::newRow("another filter") << u"other filter"_s;
    QTest::newRow("a sort") << u"sort"_s;
    QTest::newRow("read again") << u"read"_s;
    QTest::newRow("closed") << u"close"_s;
    QTest::newRow("Esc") << u"escape"_s;
    QTest::newRow("停止") << u"stop"_s;
}

// Filtering many rows: the window goes on handling its events (an event posted before the
// filter is set runs before its rows show), the rows cannot be modified meanwhile, and what
// shows is right. Filtering overtaken by another filter or a sort shows what both asked for; a
// new read, a close, Esc or 停止 drops it.
void TestFilter::filterRunsBesideTheWindow() {
    QFETCH(QString, then);
    // These objects refer to each other in the order declared, so they are destroyed from the grid
    // back to the connection and none outlives what it uses.
    TADOConnection connection;
    ManyRows rows(connection);
    TDataSource source;
    source.setDataSet(&rows);
    TDBGrid grid;
    grid.setDataSource(&source);
    grid.resize(500, 300);
    rows.open();
    QTRY_VERIFY_WITH_TIMEOUT(!connection.worker().isBusy(), 60000);
    QCOMPARE(rows.RecordCount(), ManyRows::rows);

    // Stays -1 until the queued call has run; then 0 means that it ran while the rows were not yet
    // shown filtered, and 1 that it came too late.
    int filteredWhenAsked = -1;
    // Queued before the filter is set, it runs once the test returns to the event loop. If the
    // filter held up the window until its rows showed, it would find them filtered and store 1.
    QMetaObject::invokeMethod(
        &grid, [&] { filteredWhenAsked = rows.Filtered() ? 1 : 0; }, Qt::QueuedConnection);
    rows.SetFilters({{1, FilterOperator::StartsWith, u"名1"_s, QString()}});
    // Checked straight after the call, before the test goes back to handling events.
    QVERIFY(rows.Filtering());
    QVERIFY(!rows.CanModify());
    QCOMPARE(connection.worker().activity(), u"正在筛选"_s);
    bool dropped = false;
    if (then == u"other filter"_s) {
        // Adds a filter on the third column to the one still running, so the result has to satisfy
        // both.
        rows.FilterColumn({2, FilterOperator::Range, QString(), u"50000"_s});
    } else if (then == u"sort"_s) {
        rows.SortBy(2, Qt::DescendingOrder);
    } else if (then == u"read"_s) {
        rows.open();
        dropped = true;
    } else if (then == u"close"_s) {
        rows.Close();
        dropped = true;
    } else if (then == u"escape"_s) {
        // The key goes through the grid, as it would for a user who presses Esc while looking at
        // it.
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_Escape);
        dropped = true;
    } else if (then == u"stop"_s) {
        // What the wait indicator's button does.
        connection.worker().stop();
        dropped = true;
    }
    // Also waits for the work that a new read or a second filter has started, so the checks below
    // see the final state.
    QTRY_VERIFY_WITH_TIMEOUT(!connection.worker().isBusy(), 60000);
    QTRY_COMPARE(filteredWhenAsked, 0);
    QVERIFY(!rows.Filtering());
    if (then == u"close"_s) {
        QVERIFY(!rows.Active());
        return;
    }
    QVERIFY(rows.CanModify());
    // A dropped filter leaves no trace: every row shows, and the rows can be modified again.
    if (dropped) {
        QVERIFY(!rows.Filtered());
        QCOMPARE(rows.RecordCount(), ManyRows::rows);
        return;
    }
    QVERIFY(rows.Filtered());
    // Counts the matches from the formulas alone, without asking the data set. For the single
    // filter these are the names with an ending of 1, 10 to 19 or 100 to 199, which makes 111 of
    // 1000 and so 33300 rows.
    int count = 0;
    for (int r = 0; r < ManyRows::rows; ++r) {
        const bool named = QString::number(r * 7919LL % 1000).startsWith(u'1');
        const bool small = r * 7919LL % 100003 <= 50000;
        // The limit on the number applies only when the second filter was set. Row 11, 名109 with
        // 87109, counts for the first filter alone but not for both.
        count += named && (then != u"other filter"_s || small) ? 1 : 0;
    }
    QVERIFY(count > 0);
    QCOMPARE(rows.RecordCount(), count);
    // Character 0 is 名, so the digit that the filter asked for is at position 1.
    for (int r = 0; r < rows.RecordCount(); ++r) {
        const QString name = rows.value(r, 1).toString();
        QVERIFY2(name.at(1) == u'1', qPrintable(name));
    }
    if (then == u"sort"_s) {
        QCOMPARE(rows.SortColumn(), 2);
        // Neighbours may be equal, since the numbers repeat after 100003 rows.
        for (int r = 1; r < rows.RecordCount(); ++r)
            QVERIFY(rows.value(r - 1, 2).toLongLong() >= rows.value(r, 2).toLongLong());
    }
    // The grid's model has to report the filtered count too, not just the data set.
    QCOMPARE(grid.model()->rowCount(), count);
}

// Placed last for the same reason as in the export tests: the generated code included below needs
// the full class declaration.
QUORLIN_PROGRAM_TEST_MAIN(TestFilter)
#include "tst_filter.moc"
