/*
 * Checks what SQL statements and saved queries answer on Access files by computing the same rows
 * in C++ from the plain tables. initTestCase reads six tables into tables_ once, and the tests
 * share them and connection_. Data rows carry an Expected function, which is called with tables_
 * only when its row runs. Statements go through run, which turns a TADOQuery into rows of text or
 * a failure, while saved queries are opened by name like tables. Statements that would write run
 * against a temporary copy whose digest must not change.
 */
#include "connect/ConnectionKind.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WorkerRun.h"

#include <QCryptographicHash>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

using Row = QStringList;
using Rows = std::vector<Row>;
// A row of a table as the grid shows it, by column name.
using Record = std::map<QString, QVariant>;
using Tables = std::map<QString, std::vector<Record>>;
// The rows a statement must answer, computed from the tables as the grid reads them.
using Expected = std::function<Rows(Tables&)>;

// Gives NULL a text of its own, so that it does not compare equal to an empty string.
QString text(const QVariant& v) {
    return v.isNull() ? u"<NULL>"_s : v.toString();
}

// Copies the values out as text, so the rows outlive the data set and compare with computed ones
// whatever their variant types.
Rows rowsOf(const TDataSet& data) {
    Rows rows;
    for (int r = 0; r < data.RecordCount(); ++r) {
        Row row;
        for (int c = 0; c < data.FieldCount(); ++c)
            row << text(data.value(r, c));
        rows.push_back(row);
    }
    return rows;
}

// Works on its own copy. Duplicates stay, so comparing two sorted lists still notices a row that
// comes once too often or too seldom.
Rows sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Every row of `table` as opening it in the grid reads it.
std::vector<Record> tableRecords(TADOConnection& connection, const QString& table) {
    TADOTable t(connection);
    t.setTableName(table);
    std::vector<Record> records;
    // A failed open is logged and gives an empty list; initTestCase notices it through the row
    // count of Orders.
    if (const WorkerRun::Outcome opened = WorkerRun::open(t); opened.failed()) {
        qWarning("%s", opened.describe().constData());
        return records;
    }
    for (int r = 0; r < t.RecordCount(); ++r) {
        Record record;
        for (int c = 0; c < t.FieldCount(); ++c)
            record[t.field(c).name] = t.value(r, c);
        records.push_back(record);
    }
    return records;
}

// An unreadable file gives an empty array, which no real digest equals.
QByteArray digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Goes through the text form, so it takes currency values held as decimal text. NULL gives an
// empty text and so counts as 0.
double money(const QVariant& v) {
    return v.toString().toDouble();
}

// What a statement answered: its rows, or why it answered none.
struct Answer {
    Rows rows;
    QString failure; // empty when it answered rows
};

// A connection to the Access file at `path`, its work done on its worker.
void connectTo(TADOConnection& connection, const QString& path) {
    connection.setConnectionString(accessConnection(path).connectionString);
}

} // namespace

class TestAccessSql : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void queriesAnswerAsComputedFromTheTables_data();
    void queriesAnswerAsComputedFromTheTables();
    void accessFunctionsAndOperators_data();
    void accessFunctionsAndOperators();
    void groupedCurrencyAddsUpExactly();
    void resultColumnsKeepTheirTypes();
    void accessTwoThousandDates();
    void statementsThatWouldWriteAreRefused_data();
    void statementsThatWouldWriteAreRefused();
    void unknownNamesAreErrors_data();
    void unknownNamesAreErrors();
    void savedQueriesOpenAsComputedFromTheTables_data();
    void savedQueriesOpenAsComputedFromTheTables();
    void savedQueriesOfOtherKindsSayWhichKind_data();
    void savedQueriesOfOtherKindsSayWhichKind();
    void statementsReadSavedQueries();

private:
    // Runs one statement on connection_. Callers check the failure text first, because the rows
    // are empty when it is set.
    Answer run(const QString& statement);

    QString nwind_;
    TADOConnection connection_;
    // Filled once by initTestCase. The expectations receive it by reference, so they must copy a
    // table before sorting it, or later rows would see the new order.
    Tables tables_;
};

void TestAccessSql::initTestCase() {
    QUORLIN_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    nwind_ = nwind;
    connectTo(connection_, nwind_);
    // These are the tables the expectations look up. Indexing the map with another name would
    // silently add an empty table, so an expectation on a further table needs its name in this
    // list.
    for (const QString& table : {u"Orders"_s, u"Customers"_s, u"Employees"_s, u"Products"_s,
                                 u"Order Details"_s, u"Suppliers"_s})
        tables_[table] = tableRecords(connection_, table);
    // Shows that the fixture is the expected one; the 83 rows of the "top percent" case rest on
    // this count.
    QCOMPARE(tables_[u"Orders"_s].size(), 830u);
}

Answer TestAccessSql::run(const QString& statement) {
    TADOQuery query(connection_);
    query.setSQL(statement);
    // Set before the statement runs, so that it is read as one typed by a user, with Access
    // functions, wildcards and date literals.
    query.setUsersDialect(true);
    const WorkerRun::Outcome executed = WorkerRun::execute(query);
    if (executed.failed())
        return {{}, executed.failure};
    // A statement that ran but left no open result is reported as a failure too, so callers need
    // to look at one field only.
    if (!query.Active())
        return {{}, u"no rows"_s};
    // The rows are copied here because the query object ends with this function.
    return {rowsOf(query), QString()};
}

void TestAccessSql::queriesAnswerAsComputedFromTheTables_data() {
    QTest::addColumn<QString>("statement");
    // True where the statement fixes the order of its rows, or answers only one; the rows are then
    // compared in sequence. Otherwise both sides are sorted first.
    QTest::addColumn<bool>("ordered");
    // Holds a function and not finished rows, so the computing happens when the test calls it with
    // the tables.
    QTest::addColumn<Expected>("expected");
    // Turns a condition on one order into a function that lists the matching OrderIDs. The
    // condition is captured by value because the data row is used after this method has returned.
    const auto ordersWhere = [](std::function<bool(const Record&)> keep) {
        return Expected([keep](Tables& t) {
            Rows rows;
            for (const Record& r : t[u"Orders"_s])
                if (keep(r))
                    rows.push_back({r.at(u"OrderID"_s).toString()});
            return rows;
        });
    };
    // Freight is compared as a number on both sides; compared as text, "20" would come after
    // "100".
    QTest::newRow("currency condition")
        << u"SELECT OrderID FROM Orders WHERE Freight > 100"_s << false
        << ordersWhere([](const Record& r) { return money(r.at(u"Freight"_s)) > 100; });
    QTest::newRow("is null") << u"SELECT OrderID FROM Orders WHERE ShipRegion Is Null"_s << false
                             << ordersWhere(
                                    [](const Record& r) { return r.at(u"ShipRegion"_s).isNull(); });
    // Covers both ways of writing a date, month/day/year and year-month-day, and that Between
    // includes both ends. The dates' text runs from year to second, so comparing strings compares
    // times. A NULL date gives an empty string, which sorts below the lower bound and is left out.
    QTest::newRow("date literals, between")
        << u"SELECT [OrderID] FROM [Orders] WHERE OrderDate Between #1/15/1995# And #1995-03-31#"_s
        << false << ordersWhere([](const Record& r) {
               const QString d = r.at(u"OrderDate"_s).toString();
               return d >= u"1995-01-15 00:00:00"_s && d <= u"1995-03-31 00:00:00"_s;
           });
    // May 8 minus 7 days is May 1, which is included; one day added to May 8 gives May 9, which is
    // not. An order dated May 8 is therefore kept.
    QTest::newRow("date arithmetic")
        << u"SELECT OrderID FROM Orders WHERE OrderDate >= #5/8/1996# - 7 AND OrderDate < DateAdd(\"d\", 1, #5/8/1996#)"_s
        << false << ordersWhere([](const Record& r) {
               const QString d = r.at(u"OrderDate"_s).toString();
               return d >= u"1996-05-01 00:00:00"_s && d < u"1996-05-09 00:00:00"_s;
           });
    // NOT binds more loosely than the equals sign, so it negates the whole comparison: orders
    // shipped by 1 or 3, from employees other than 4.
    QTest::newRow("in and not")
        << u"SELECT OrderID FROM Orders WHERE ShipVia In (1, 3) AND NOT EmployeeID = 4"_s << false
        << ordersWhere([](const Record& r) {
               const int via = r.at(u"ShipVia"_s).toInt();
               return (via == 1 || via == 3) && r.at(u"EmployeeID"_s).toInt() != 4;
           });
    // The name must start outside a to m in either case and have an e as its last letter but one.
    // "Queen" matches: Q, then "ue" for the star, then e and n. The three fixed places are why a
    // name needs at least three characters. Each # stands for one digit, so the postal code must
    // be exactly five digits.
    QTest::newRow("like with Access wildcards")
        << u"SELECT OrderID FROM Orders WHERE ShipName Like \"[!a-m]*e?\" AND ShipPostalCode Like \"#####\""_s
        << false << ordersWhere([](const Record& r) {
               const QString name = r.at(u"ShipName"_s).toString();
               const QString code = r.at(u"ShipPostalCode"_s).toString();
               const QChar first = name.isEmpty() ? QChar() : name[0].toLower();
               const bool nameMatches = !name.isEmpty() && !(first >= u'a' && first <= u'm') &&
                                        name.size() >= 3 && name[name.size() - 2].toLower() == u'e';
               return nameMatches && code.size() == 5 &&
                      std::all_of(code.begin(), code.end(), [](QChar c) { return c.isDigit(); });
           });
    // The answer is a single row, so its order is fixed without an ORDER BY.
    QTest::newRow("count with a condition")
        << u"SELECT Count(*) FROM Orders WHERE Freight > 100"_s << true << Expected([](Tables& t) {
               const auto n =
                   std::count_if(t[u"Orders"_s].begin(), t[u"Orders"_s].end(),
                                 [](const Record& r) { return money(r.at(u"Freight"_s)) > 100; });
               return Rows{{QString::number(n)}};
           });
    // OrderID settles equal freights, so exactly five rows come back in one possible order. The
    // sort works on a copy of the shared table.
    QTest::newRow("top with order")
        << u"SELECT TOP 5 OrderID FROM Orders ORDER BY Freight DESC, OrderID"_s << true
        << Expected([](Tables& t) {
               std::vector<Record> orders = t[u"Orders"_s];
               std::sort(orders.begin(), orders.end(), [](const Record& a, const Record& b) {
                   if (money(a.at(u"Freight"_s)) != money(b.at(u"Freight"_s)))
                       return money(a.at(u"Freight"_s)) > money(b.at(u"Freight"_s));
                   return a.at(u"OrderID"_s).toInt() < b.at(u"OrderID"_s).toInt();
               });
               Rows rows;
               for (int i = 0; i < 5; ++i)
                   rows.push_back(
                       {orders[static_cast<std::size_t>(i)].at(u"OrderID"_s).toString()});
               return rows;
           });
    // TOP also returns the rows that equal the last one in the ORDER BY column. With countries A,
    // A, A, B, B the fourth is B, so all five rows are expected. Nothing orders the customers
    // within a country, hence the comparison without order.
    QTest::newRow("top keeps the rows tied with the last")
        << u"SELECT TOP 4 Country, CompanyName FROM Customers ORDER BY Country"_s << false
        << Expected([](Tables& t) {
               QStringList countries;
               for (const Record& c : t[u"Customers"_s])
                   countries << c.at(u"Country"_s).toString();
               std::sort(countries.begin(), countries.end());
               // The fourth value in sorted order, since the index starts at 0; it is the limit
               // for TOP 4.
               const QString last = countries.at(3);
               Rows rows;
               for (const Record& c : t[u"Customers"_s])
                   if (c.at(u"Country"_s).toString() <= last)
                       rows.push_back(
                           {c.at(u"Country"_s).toString(), c.at(u"CompanyName"_s).toString()});
               return rows;
           });
    // TOP 1 keeps each group that shares the highest count. With counts of 5, 9 and 9 for shippers
    // 1, 2 and 3, the rows of 2 and 3 would both be expected, listed by ShipVia as the map yields
    // them.
    QTest::newRow("top ties in a grouped result")
        << u"SELECT TOP 1 ShipVia, Count(*) FROM Orders GROUP BY ShipVia ORDER BY Count(*) DESC"_s
        << true << Expected([](Tables& t) {
               std::map<int, int> counts;
               for (const Record& o : t[u"Orders"_s])
                   ++counts[o.at(u"ShipVia"_s).toInt()];
               int most = 0;
               for (const auto& [via, n] : counts)
                   most = std::max(most, n);
               Rows rows;
               for (const auto& [via, n] : counts)
                   if (n == most)
                       rows.push_back({QString::number(via), QString::number(n)});
               return rows;
           });
    QTest::newRow("top percent") << u"SELECT TOP 10 PERCENT OrderID FROM Orders ORDER BY OrderID"_s
                                 << true << Expected([](Tables& t) {
                                        std::vector<int> ids;
                                        for (const Record& r : t[u"Orders"_s])
                                            ids.push_back(r.at(u"OrderID"_s).toInt());
                                        std::sort(ids.begin(), ids.end());
                                        Rows rows;
                                        for (std::size_t i = 0; i < 83; ++i) // 10 % of 830 rows
                                            rows.push_back({QString::number(ids[i])});
                                        return rows;
                                    });
    // Follows the joins with nested loops: an order gives a row for each matching pair of customer
    // and employee. The alias without AS on Employees and the & that builds the seller's name are
    // part of what is tested.
    QTest::newRow("three tables joined in parentheses")
        << u"SELECT o.OrderID, c.CompanyName, e.LastName & \", \" & e.FirstName AS Seller "
           "FROM (Orders AS o INNER JOIN Customers AS c ON o.CustomerID = c.CustomerID) "
           "INNER JOIN Employees e ON o.EmployeeID = e.EmployeeID WHERE o.Freight > 300"_s
        << false << Expected([](Tables& t) {
               Rows rows;
               for (const Record& o : t[u"Orders"_s]) {
                   if (money(o.at(u"Freight"_s)) <= 300)
                       continue;
                   for (const Record& c : t[u"Customers"_s]) {
                       if (c.at(u"CustomerID"_s) != o.at(u"CustomerID"_s))
                           continue;
                       for (const Record& e : t[u"Employees"_s])
                           if (e.at(u"EmployeeID"_s) == o.at(u"EmployeeID"_s))
                               rows.push_back({o.at(u"OrderID"_s).toString(),
                                               c.at(u"CompanyName"_s).toString(),
                                               e.at(u"LastName"_s).toString() + u", "_s +
                                                   e.at(u"FirstName"_s).toString()});
                   }
               }
               return rows;
           });
    // A customer without orders gets one joined row whose order columns are NULL, and the WHERE
    // keeps just those. The computed side asks the same thing directly: no order carries this
    // CustomerID.
    QTest::newRow("left join keeps customers without orders")
        << u"SELECT c.CustomerID FROM Customers c LEFT JOIN Orders o ON c.CustomerID = "
           u"o.CustomerID "
           "WHERE o.OrderID Is Null"_s
        << false << Expected([](Tables& t) {
               Rows rows;
               for (const Record& c : t[u"Customers"_s]) {
                   const bool ordered = std::any_of(
                       t[u"Orders"_s].begin(), t[u"Orders"_s].end(), [&](const Record& o) {
                           return o.at(u"CustomerID"_s) == c.at(u"CustomerID"_s);
                       });
                   if (!ordered)
                       rows.push_back({c.at(u"CustomerID"_s).toString()});
               }
               return rows;
           });
    // HAVING filters after the counting, so an employee with exactly 100 orders is left out. The
    // map walks its keys upwards, which is the order the statement asks for. The alias Orders
    // equals the table's name and must not confuse the two.
    QTest::newRow("grouping with having")
        << u"SELECT EmployeeID, Count(*) AS Orders FROM Orders GROUP BY EmployeeID "
           "HAVING Count(*) > 100 ORDER BY EmployeeID"_s
        << true << Expected([](Tables& t) {
               std::map<int, int> counts;
               for (const Record& o : t[u"Orders"_s])
                   ++counts[o.at(u"EmployeeID"_s).toInt()];
               Rows rows;
               for (const auto& [employee, n] : counts)
                   if (n > 100)
                       rows.push_back({QString::number(employee), QString::number(n)});
               return rows;
           });
    // IN tests membership, so a customer with several orders over 500 is listed once, where a join
    // would repeat the name. Stopping at the first match gives the same on the computed side.
    QTest::newRow("subquery") << u"SELECT CompanyName FROM Customers WHERE CustomerID IN "
                                 "(SELECT CustomerID FROM Orders WHERE Freight > 500)"_s
                              << false << Expected([](Tables& t) {
                                     Rows rows;
                                     for (const Record& c : t[u"Customers"_s]) {
                                         const bool big = std::any_of(
                                             t[u"Orders"_s].begin(), t[u"Orders"_s].end(),
                                             [&](const Record& o) {
                                                 return o.at(u"CustomerID"_s) ==
                                                            c.at(u"CustomerID"_s) &&
                                                        money(o.at(u"Freight"_s)) > 500;
                                             });
                                         if (big)
                                             rows.push_back({c.at(u"CompanyName"_s).toString()});
                                     }
                                     return rows;
                                 });
    // UNION drops duplicates, so many Spanish customers and several employees in the UK leave one
    // row each. Single and double quotes must both delimit text.
    QTest::newRow("union") << u"SELECT Country FROM Customers WHERE Country = 'Spain' UNION "
                              "SELECT Country FROM Employees WHERE Country = \"UK\""_s
                           << false << Expected([](Tables&) {
                                  return Rows{{u"Spain"_s}, {u"UK"_s}};
                              });
}

void TestAccessSql::queriesAnswerAsComputedFromTheTables() {
    QFETCH(QString, statement);
    QFETCH(bool, ordered);
    QFETCH(Expected, expected);
    const Answer answer = run(statement);
    QVERIFY2(answer.failure.isEmpty(), qPrintable(answer.failure));
    const Rows& rows = answer.rows;
    const Rows wanted = expected(tables_);
    // Without this, a statement that wrongly answers nothing would pass against an expectation
    // that is empty as well.
    QVERIFY(!wanted.empty());
    if (ordered)
        QCOMPARE(rows, wanted);
    else
        QCOMPARE(sorted(rows), sorted(wanted));
}

void TestAccessSql::accessFunctionsAndOperators_data() {
    QTest::addColumn<QString>("expression");
    // The text of the result. True shows as 1, so True & False & Yes gives 101, and dates always
    // carry a time. Times count from 1899-12-30, so the 25 hours of TimeSerial are one day and one
    // hour later, 1899-12-31 01:00:00.
    QTest::addColumn<QString>("expected");
    // Functions have edges of their own here. Rounding takes halves to the even neighbour: 2.5
    // gives 2 and 3.5 gives 4. Int goes down to -3 where Fix cuts to -2. InStr ignores case and
    // finds "C" at place 3 of "abcABC", while Replace respects it and leaves the X of "aXbx".
    // DateAdd from January 31 stops at February 29, month 13 runs into the next January, and
    // DateDiff by year counts the year boundary passed, so one day apart gives 1.
    const std::vector<std::pair<QString, QString>> cases{
        {u"IIf(1 > 2, \"a\", \"b\")"_s, u"b"_s},
        {u"Nz(Null, 'none')"_s, u"none"_s},
        {u"\"a\" & Null & \"b\""_s, u"ab"_s},
        {u"1 + 2 & 3"_s, u"33"_s},
        {u"\"x\" & 2 * 3"_s, u"x6"_s},
        {u"7 \\ 2"_s, u"3"_s},
        {u"-7 \\ 2"_s, u"-3"_s},
        {u"7 Mod 3"_s, u"1"_s},
        {u"2 + 7 Mod 3 * 2"_s, u"3"_s},
        {u"2 ^ 3 ^ 2"_s, u"64"_s},
        {u"Round(2.5)"_s, u"2"_s},
        {u"Round(3.5)"_s, u"4"_s},
        {u"Round(1.2345, 2)"_s, u"1.23"_s},
        {u"Int(-2.5)"_s, u"-3"_s},
        {u"Fix(-2.5)"_s, u"-2"_s},
        {u"CInt(2.5)"_s, u"2"_s},
        {u"Sgn(-4)"_s, u"-1"_s},
        {u"Val(\"12.5abc\")"_s, u"12.5"_s},
        {u"Left(\"Quorlin\", 3) & Right(\"Quorlin\", 2) & Mid$(\"Quorlin\", 2, 3)"_s,
         u"Quoinuor"_s},
        {u"Len(\"北风\")"_s, u"2"_s},
        {u"InStr(\"abcABC\", \"C\")"_s, u"3"_s},
        {u"InStrRev(\"abcabc\", \"b\")"_s, u"5"_s},
        {u"UCase(\"abc\") & LCase(\"DEF\")"_s, u"ABCdef"_s},
        {u"\"[\" & Trim(\"  a  \") & \"|\" & LTrim(\" b \") & \"|\" & RTrim(\" c \") & \"]\""_s,
         u"[a|b | c]"_s},
        {u"Replace(\"aXbx\", \"x\", \"-\")"_s, u"aXb-"_s},
        {u"Space(2) & String(3, \"z\") & StrReverse(\"abc\")"_s, u"  zzzcba"_s},
        {u"Asc(\"A\") & Chr(66)"_s, u"65B"_s},
        {u"Switch(1 = 2, \"a\", 2 = 2, \"b\")"_s, u"b"_s},
        {u"Choose(2, \"a\", \"b\", \"c\")"_s, u"b"_s},
        {u"IsNull(Null) & IsNumeric(\"1.5\") & IsDate(\"1996-07-04\")"_s, u"111"_s},
        {u"Year(#7/4/1996#) & \"-\" & Month(#7/4/1996#) & \"-\" & Day(#7/4/1996#)"_s,
         u"1996-7-4"_s},
        {u"Hour(#7/4/1996 3:45:10 PM#) & Minute(#7/4/1996 3:45:10 PM#) & Second(#7/4/1996 3:45:10 PM#)"_s,
         u"154510"_s},
        {u"Weekday(#7/4/1996#)"_s, u"5"_s},
        {u"Format(#7/4/1996#, \"yyyy-mm-dd\")"_s, u"1996-07-04"_s},
        {u"Format(1234.5, \"#,##0.00\")"_s, u"1,234.50"_s},
        {u"Format(0.256, \"0.0%\")"_s, u"25.6%"_s},
        {u"DateAdd(\"m\", 1, #1/31/1996#)"_s, u"1996-02-29 00:00:00"_s},
        {u"DateDiff(\"d\", #1/1/1996#, #3/1/1996#)"_s, u"60"_s},
        {u"DateDiff(\"yyyy\", #12/31/1995#, #1/1/1996#)"_s, u"1"_s},
        {u"DatePart(\"q\", #8/15/1996#)"_s, u"3"_s},
        {u"DateSerial(1995, 13, 1)"_s, u"1996-01-01 00:00:00"_s},
        {u"TimeSerial(25, 0, 0)"_s, u"1899-12-31 01:00:00"_s},
        {u"MonthName(3)"_s, u"三月"_s},
        {u"CStr(1.5) & CDbl(\"2\")"_s, u"1.52"_s},
        {u"True & False & Yes"_s, u"101"_s},
        {u"Abs(-3) + Sqr(16)"_s, u"7"_s},
        {u"1 + 2 * 3 - 4 / 2"_s, u"5"_s},
        {u"10 - 2 - 3"_s, u"5"_s},
        {u"-2 + 5"_s, u"3"_s},
        {u"\"ab\" + \"cd\""_s, u"abcd"_s},
        {u"#1/31/1996# + 1"_s, u"1996-02-01 00:00:00"_s},
        {u"#3/1/1996# - 1.5"_s, u"1996-02-28 12:00:00"_s},
        {u"#3/1/1996# - #2/1/1996#"_s, u"29"_s},
        {u"Null + 1"_s, u"<NULL>"_s},
    };
    // The expression also names the data row, so a failure shows which one it was.
    for (const auto& [expression, expected] : cases)
        QTest::newRow(qPrintable(expression)) << expression << expected;
}

void TestAccessSql::accessFunctionsAndOperators() {
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    // Shippers serves only to supply a single row: the expression is evaluated once, and the
    // answer must be one row with one cell.
    const Answer answer =
        run(u"SELECT "_s + expression + u" AS v FROM Shippers WHERE ShipperID = 1"_s);
    QVERIFY2(answer.failure.isEmpty(), qPrintable(answer.failure));
    QCOMPARE(answer.rows, (Rows{{expected}}));
}

// Currency is exact to its four places: the sums of a column of them, computed here in whole
// ten-thousandths, are what the statement shows.
void TestAccessSql::groupedCurrencyAddsUpExactly() {
    // Keyed by customer, so walking the map follows the ORDER BY of the statement and the two can
    // be compared step by step.
    std::map<QString, qint64> sums;
    // Rounding to a whole number removes the error of the double before anything is added: 32.38
    // becomes 323800 ten-thousandths. Sums of such integers are exact, however many orders a
    // customer has.
    for (const Record& o : tables_[u"Orders"_s])
        sums[o.at(u"CustomerID"_s).toString()] += std::llround(money(o.at(u"Freight"_s)) * 10000.0);
    const Answer answer = run(
        u"SELECT CustomerID, Sum(Freight) FROM Orders GROUP BY CustomerID ORDER BY CustomerID"_s);
    QVERIFY2(answer.failure.isEmpty(), qPrintable(answer.failure));
    const Rows& rows = answer.rows;
    // Must come before the loop, which indexes the rows by the position in the map.
    QCOMPARE(rows.size(), sums.size());
    std::size_t i = 0;
    for (const auto& [customer, sum] : sums) {
        QCOMPARE(rows[i][0], customer);
        QCOMPARE(std::llround(rows[i][1].toDouble() * 10000.0), sum);
        ++i;
    }
}

// Dates sort and show as dates, numbers as numbers: a result column taken from a table keeps
// that column's type, a computed one is typed by its values.
void TestAccessSql::resultColumnsKeepTheirTypes() {
    TADOQuery query(connection_);
    // The first three columns are taken from the table and the last three are computed. Grouping
    // by OrderID as well keeps each order in a group of its own, so values are not merged, and the
    // descending order puts the latest date in row 0.
    query.setSQL(u"SELECT OrderDate, Freight, OrderID, Max(OrderDate) AS Latest, Count(*) AS n, "
                 "Avg(Freight) AS Mean FROM Orders GROUP BY OrderDate, Freight, OrderID "
                 "ORDER BY OrderDate DESC"_s);
    query.setUsersDialect(true);
    QUORLIN_SUCCEEDS(WorkerRun::execute(query));
    TADOTable orders(connection_);
    orders.setTableName(u"Orders"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(orders));
    for (int c = 0; c < 3; ++c) {
        // Looked up by name, because the column's position in Orders differs from its position in
        // the statement.
        const Field& original = orders.field(orders.fieldIndex(query.field(c).name));
        QCOMPARE(query.field(c).sqlType, original.sqlType);
        QCOMPARE(query.field(c).storage, original.storage);
    }
    // Max over a date column still has to be a date, not text or a number.
    QCOMPARE(query.field(3).sqlType, SQLSMALLINT(SQL_TYPE_TIMESTAMP));
    QCOMPARE(query.field(4).storage, FieldStorage::Integer);
    QCOMPARE(query.field(5).storage, FieldStorage::Real);
    // The text of each value is the table open's.
    const int row = 0;
    // Starts as an empty string, which is below any date; the text form of the dates sorts in time
    // order, so the largest string is the latest date.
    QString latest;
    for (int r = 0; r < orders.RecordCount(); ++r)
        latest = std::max(latest, orders.value(r, orders.fieldIndex(u"OrderDate"_s)).toString());
    QCOMPARE(query.value(row, 0).toString(), latest);
    // Currency keeps its four decimal places in the text, as in 32.3800; a value that had passed
    // through a double would lose the closing zeros.
    QVERIFY2(query.value(row, 1).toString().contains(QRegularExpression(u"^\\d+\\.\\d{4}$"_s)),
             qPrintable(query.value(row, 1).toString()));
}

// Access 2000 files keep dates as Access 97 files do; conditions on them hold.
void TestAccessSql::accessTwoThousandDates() {
    QUORLIN_REQUIRE_FIXTURE(dates, "DateTestDatabase.mdb");
    TADOConnection connection;
    connectTo(connection, dates);
    WorkerRun::Outcome listed;
    const QStringList names = WorkerRun::tableNames(connection, &listed);
    QUORLIN_SUCCEEDS(listed);
    QVERIFY(!names.isEmpty());
    // The test takes the first table listed and finds its date column by type, so it depends on no
    // table or column name.
    const QString table = names.first();
    TADOTable whole(connection);
    whole.setTableName(table);
    QUORLIN_SUCCEEDS(WorkerRun::open(whole));
    int dateColumn = -1;
    // ODBC has two codes for a timestamp, from its versions 2 and 3, and either one counts. If
    // several columns qualify, the last is used.
    for (int c = 0; c < whole.FieldCount(); ++c)
        if (whole.field(c).sqlType == SQL_TYPE_TIMESTAMP || whole.field(c).sqlType == SQL_TIMESTAMP)
            dateColumn = c;
    QVERIFY2(dateColumn >= 0, "no date column");
    const QString column = whole.field(dateColumn).name;
    QString earliest;
    int notNull = 0;
    for (int r = 0; r < whole.RecordCount(); ++r) {
        // NULL dates are skipped because Min and Count of a column skip them too.
        const QVariant v = whole.value(r, dateColumn);
        if (v.isNull())
            continue;
        ++notNull;
        if (earliest.isEmpty() || v.toString() < earliest)
            earliest = v.toString();
    }
    TADOQuery query(connection);
    query.setUsersDialect(true);
    // The brackets let names with spaces or reserved words through.
    query.setSQL(u"SELECT Min([%1]), Count([%1]) FROM [%2]"_s.arg(column, table));
    QUORLIN_SUCCEEDS(WorkerRun::execute(query));
    // The extra parentheses keep the preprocessor from splitting the macro's argument at the comma
    // inside the braces.
    QCOMPARE(rowsOf(query), (Rows{{earliest, QString::number(notNull)}}));
}

void TestAccessSql::statementsThatWouldWriteAreRefused_data() {
    QTest::addColumn<QString>("statement");
    // Text the refusal must contain, so that a statement failing for some other reason, such as a
    // syntax error, does not pass.
    QTest::addColumn<QString>("named");
    QTest::newRow("insert") << u"INSERT INTO Shippers (CompanyName) VALUES ('x')"_s << u"INSERT"_s;
    QTest::newRow("update") << u"UPDATE Orders SET Freight = 0"_s << u"UPDATE"_s;
    QTest::newRow("delete") << u"DELETE FROM Orders"_s << u"DELETE"_s;
    // Begins like an ordinary query, so the refusal has to come from the INTO and name it.
    QTest::newRow("select into") << u"SELECT * INTO Copy FROM Orders"_s << u"SELECT … INTO"_s;
    QTest::newRow("create") << u"CREATE TABLE t (a INT)"_s << u"CREATE"_s;
    QTest::newRow("alter") << u"ALTER TABLE Orders ADD COLUMN x INT"_s << u"ALTER"_s;
    QTest::newRow("drop") << u"DROP TABLE Orders"_s << u"DROP"_s;
    // The first statement alone would be allowed. The message must be about running one statement
    // at a time, not about the DELETE.
    QTest::newRow("two statements")
        << u"SELECT 1 FROM Orders; DELETE FROM Orders"_s << u"一次只能执行一条"_s;
    // A crosstab only reads, but it is refused here like the writing statements, under its own
    // name.
    QTest::newRow("crosstab") << u"TRANSFORM Count(*) SELECT ShipVia FROM Orders GROUP BY ShipVia "
                                 "PIVOT EmployeeID"_s
                              << u"交叉表"_s;
}

void TestAccessSql::statementsThatWouldWriteAreRefused() {
    QFETCH(QString, statement);
    QFETCH(QString, named);
    // Declared before the connection and so destroyed after it, which lets the connection go
    // before the directory is removed.
    QTemporaryDir dir;
    const QString copy = dir.filePath(u"北风.mdb"_s);
    // Each data row gets its own copy, so a statement that did get through could not spoil the
    // shared fixture or the rows after it.
    QVERIFY(QFile::copy(nwind_, copy));
    const QByteArray before = digestOf(copy);
    TADOConnection connection;
    connectTo(connection, copy);
    TADOQuery query(connection);
    query.setUsersDialect(true);
    query.setSQL(statement);
    const WorkerRun::Outcome executed = WorkerRun::execute(query);
    QVERIFY2(executed.failed(), "the statement ran");
    QVERIFY2(executed.failure.contains(named), qPrintable(executed.failure));
    QVERIFY(!query.Active());
    // Closed before the digest is taken, so that a write made while closing would be caught as
    // well.
    connection.Close();
    QCOMPARE(digestOf(copy), before);
}

void TestAccessSql::unknownNamesAreErrors_data() {
    QTest::addColumn<QString>("statement");
    // Part of the message that must appear. For a table or a function it includes the unknown name
    // itself; the other rows check only the kind of error.
    QTest::addColumn<QString>("named");
    QTest::newRow("table") << u"SELECT * FROM NoSuchTable"_s << u"找不到表或查询：NoSuchTable"_s;
    QTest::newRow("function") << u"SELECT Frobnicate(OrderID) FROM Orders"_s
                              << u"未知的函数：Frobnicate"_s;
    QTest::newRow("column") << u"SELECT NoSuchColumn FROM Orders"_s << u"找不到字段"_s;
    // The quote is never closed, so the rest of the statement belongs to the string.
    QTest::newRow("open string") << u"SELECT 'abc FROM Orders"_s << u"没有结束"_s;
    // No reading of 13/45 works: with 13 as the day, 45 is still no month.
    QTest::newRow("bad date") << u"SELECT * FROM Orders WHERE OrderDate > #13/45/1995#"_s
                              << u"无法识别的日期"_s;
}

void TestAccessSql::unknownNamesAreErrors() {
    // Nothing is written here, so these statements run on the shared connection, and a failure
    // must not stop the rows after it from using it.
    QFETCH(QString, statement);
    QFETCH(QString, named);
    const Answer answer = run(statement);
    QVERIFY2(!answer.failure.isEmpty(), "the statement ran");
    QVERIFY2(answer.failure.contains(named), qPrintable(answer.failure));
}

void TestAccessSql::savedQueriesOpenAsComputedFromTheTables_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("ordered");
    QTest::addColumn<Expected>("expected");
    // Takes the products by value, so the shared table keeps its order; the stable sort leaves
    // products of equal price as the table lists them.
    const auto byPriceDescending = [](std::vector<Record> products) {
        std::stable_sort(products.begin(), products.end(), [](const Record& a, const Record& b) {
            return money(a.at(u"UnitPrice"_s)) > money(b.at(u"UnitPrice"_s));
        });
        return products;
    };
    QTest::newRow("Current Product List")
        << u"Current Product List"_s << true << Expected([](Tables& t) {
               std::vector<Record> products;
               for (const Record& p : t[u"Products"_s])
                   if (p.at(u"Discontinued"_s).toInt() == 0)
                       products.push_back(p);
               // Names are expected in Chinese collation order without regard to case, which can
               // differ from comparing character codes. The stable sort keeps the table's order
               // for names that compare equal.
               QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
               collator.setCaseSensitivity(Qt::CaseInsensitive);
               std::stable_sort(products.begin(), products.end(),
                                [&](const Record& a, const Record& b) {
                                    return collator.compare(a.at(u"ProductName"_s).toString(),
                                                            b.at(u"ProductName"_s).toString()) < 0;
                                });
               Rows rows;
               for (const Record& p : products)
                   rows.push_back(
                       {p.at(u"ProductID"_s).toString(), p.at(u"ProductName"_s).toString()});
               return rows;
           });
    // The sorting function is captured by value because this one is called after the method has
    // returned. Prices are compared as text, so the saved query must show them with the same
    // decimal places as the table.
    QTest::newRow("Ten Most Expensive Products")
        << u"Ten Most Expensive Products"_s << true << Expected([byPriceDescending](Tables& t) {
               Rows rows;
               for (const Record& p : byPriceDescending(t[u"Products"_s]))
                   if (rows.size() < 10)
                       rows.push_back(
                           {p.at(u"ProductName"_s).toString(), p.at(u"UnitPrice"_s).toString()});
               return rows;
           });
    // The average runs over all products, discontinued ones included, and a price equal to it is
    // not above it.
    QTest::newRow("Products Above Average Price")
        << u"Products Above Average Price"_s << false << Expected([](Tables& t) {
               double sum = 0;
               for (const Record& p : t[u"Products"_s])
                   sum += money(p.at(u"UnitPrice"_s));
               const double average = sum / static_cast<double>(t[u"Products"_s].size());
               Rows rows;
               for (const Record& p : t[u"Products"_s])
                   if (money(p.at(u"UnitPrice"_s)) > average)
                       rows.push_back(
                           {p.at(u"ProductName"_s).toString(), p.at(u"UnitPrice"_s).toString()});
               return rows;
           });
    QTest::newRow("Order Subtotals") << u"Order Subtotals"_s << false << Expected([](Tables& t) {
        // Sum(CCur([UnitPrice]*[Quantity]*(1-[Discount])/100)*100): each line in whole cents of
        // a currency value, rounded half to even.
        std::map<int, double> subtotals;
        for (const Record& d : t[u"Order Details"_s]) {
            // A line of 14 times 12 without discount is 1.68 after the division by 100; times
            // 10000 that is 16800, already whole, and it returns as 168. A line of 123.456 becomes
            // 1.23456, is rounded to 1.2346 and returns as 123.46.
            const double line = money(d.at(u"UnitPrice"_s)) * d.at(u"Quantity"_s).toDouble() *
                                (1 - d.at(u"Discount"_s).toDouble()) / 100;
            subtotals[d.at(u"OrderID"_s).toInt()] += std::nearbyint(line * 10000) / 10000 * 100;
        }
        Rows rows;
        // Writing 15 significant digits and reading them back removes the noise of adding doubles:
        // 0.30000000000000004 becomes 0.3. The variant then gives the text that the query's own
        // value would have.
        for (const auto& [order, subtotal] : subtotals)
            rows.push_back({QString::number(order),
                            QVariant(QString::number(subtotal, 'g', 15).toDouble()).toString()});
        return rows;
    });
    QTest::newRow("Customers and Suppliers by City")
        << u"Customers and Suppliers by City"_s << false << Expected([](Tables& t) {
               // The set drops identical rows, as a UNION does. The relationship column keeps a
               // customer and a supplier with otherwise equal values apart.
               std::set<Row> rows;
               for (const auto& [table, relationship] :
                    {std::pair{u"Customers"_s, u"Customers"_s}, {u"Suppliers"_s, u"Suppliers"_s}})
                   for (const Record& r : t[table])
                       rows.insert({text(r.at(u"City"_s)), text(r.at(u"CompanyName"_s)),
                                    text(r.at(u"ContactName"_s)), relationship});
               return Rows(rows.begin(), rows.end());
           });
    QTest::newRow("Quarterly Orders") << u"Quarterly Orders"_s << false << Expected([](Tables& t) {
        // A customer with several orders in 1995 must appear once, which the set ensures.
        std::set<Row> rows;
        for (const Record& o : t[u"Orders"_s]) {
            const QString date = o.at(u"OrderDate"_s).toString();
            // The bounds are compared as text. "1995-01-01" is a prefix of midnight on that day
            // and sorts before it, so orders of January 1 are kept, as are those dated December
            // 31. An order without a date gives an empty string and is skipped.
            if (date < u"1995-01-01"_s || date > u"1995-12-31 00:00:00"_s)
                continue;
            for (const Record& c : t[u"Customers"_s])
                if (c.at(u"CustomerID"_s) == o.at(u"CustomerID"_s))
                    rows.insert({c.at(u"CustomerID"_s).toString(),
                                 c.at(u"CompanyName"_s).toString(), c.at(u"City"_s).toString(),
                                 c.at(u"Country"_s).toString()});
        }
        return Rows(rows.begin(), rows.end());
    });
}

// A saved query is listed among the tables and opens through TADOTable by its name, just as a
// table does. Its rows are then compared with those computed from the base tables, in sequence
// only where the query sorts them.
void TestAccessSql::savedQueriesOpenAsComputedFromTheTables() {
    QFETCH(QString, query);
    QFETCH(bool, ordered);
    QFETCH(Expected, expected);
    WorkerRun::Outcome listed;
    const QStringList names = WorkerRun::tableNames(connection_, &listed);
    QUORLIN_SUCCEEDS(listed);
    QVERIFY(names.contains(query));
    TADOTable table(connection_);
    table.setTableName(query);
    QUORLIN_SUCCEEDS(WorkerRun::open(table));
    QVERIFY2(!table.CanModify(), "a saved query's rows are read only");
    const Rows wanted = expected(tables_);
    // An empty expectation would let an empty result pass, so it is ruled out first.
    QVERIFY(!wanted.empty());
    if (ordered)
        QCOMPARE(rowsOf(table), wanted);
    else
        QCOMPARE(sorted(rowsOf(table)), sorted(wanted));
}

void TestAccessSql::savedQueriesOfOtherKindsSayWhichKind_data() {
    QTest::addColumn<QString>("query");
    // The kind of query the message must name, so that the user learns why it does not open.
    QTest::addColumn<QString>("kind");
    QTest::newRow("crosstab") << u"Quarterly Orders by Product"_s << u"交叉表查询"_s;
    QTest::newRow("parameters") << u"Employee Sales by Country"_s << u"参数查询"_s;
}

void TestAccessSql::savedQueriesOfOtherKindsSayWhichKind() {
    QFETCH(QString, query);
    QFETCH(QString, kind);
    TADOTable table(connection_);
    table.setTableName(query);
    const WorkerRun::Outcome opened = WorkerRun::open(table);
    QVERIFY2(opened.failed(), "the query opened");
    // The message has to start with the name of the query, so that it is clear which one is meant;
    // the kind follows somewhere after it.
    QVERIFY2(opened.failure.startsWith(u"“%1”是 Access 文件中保存的查询"_s.arg(query)),
             qPrintable(opened.failure));
    QVERIFY2(opened.failure.contains(kind), qPrintable(opened.failure));
    // A refused open must not leave the table looking open.
    QVERIFY(!table.Active());
}

// A statement may read saved queries as it reads tables, and a saved query other saved queries.
void TestAccessSql::statementsReadSavedQueries() {
    const Answer viaQuery =
        run(u"SELECT Count(*), Sum(Subtotal) FROM [Order Subtotals] WHERE Subtotal > 1000"_s);
    QVERIFY2(viaQuery.failure.isEmpty(), qPrintable(viaQuery.failure));
    // Repeats the formula of the saved query as a subquery and filters its sums outside, so both
    // statements must give the same count and total. A difference points to how the saved query is
    // read and not to the arithmetic.
    const Answer direct = run(u"SELECT Count(*), Sum(s) FROM (SELECT "
                              u"Sum(CCur(UnitPrice*Quantity*(1-Discount)/100)*100) AS s "
                              "FROM [Order Details] GROUP BY OrderID) WHERE s > 1000"_s);
    QVERIFY2(direct.failure.isEmpty(), qPrintable(direct.failure));
    QCOMPARE(viaQuery.rows, direct.rows);
    // This query takes its rows from another saved query, so opening it has to resolve two levels.
    TADOTable nested(connection_);
    nested.setTableName(u"Sales by Category"_s); // reads "Product Sales for 1995"
    QUORLIN_SUCCEEDS(WorkerRun::open(nested));
    QCOMPARE(nested.RecordCount(), 77);
}

// Runs with a plain core application and no windows, since these tests use only the data classes
// and their workers.
QTEST_GUILESS_MAIN(TestAccessSql)
#include "tst_accesssql.moc"
