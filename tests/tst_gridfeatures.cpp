/*
 * Tests how a database grid sorts, edits, copies, shows cell values and sizes its columns, against
 * SQLite files, a MariaDB server and an Access file. Most tests build a Scene, in which a
 * connection feeds a table, the table a data source, and the source a grid in its own window. They
 * then act through clicks, keys or direct calls and compare the rows held by the table with those
 * a separate query reads back. Database work goes through WorkerRun, which waits for it to finish,
 * so a check must come after the wait. The cell viewer is opened from the grid and loads files
 * while events go on being handled, hence the signal spies set up before a load starts. The last
 * part uses the main form instead of a Scene.
 */
#include "app/Forms.h"
#include "app/TStatusBar.h"
#include "app/Unit1.h"
#include "db/DbError.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "dbui/CellViewer.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDataSource.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "tests/support/WorkerRun.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressDialog>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Shared by casesScene, idsWhere and setCase, so all three must go on using the same name. The
// rows below are chosen for their sort orders: num, qty, d and name each hold one NULL, in
// different records, and num holds 10.50 twice to show what happens to ties.
constexpr auto casesTable = "gridfeatures_cases";

// id, num DECIMAL, qty INTEGER, d DATE, name (Chinese), note (tabs, line breaks, quotes).
const std::vector<std::vector<QVariant>> caseRows{
    {1, u"10.50"_s, 3, u"2024-03-01"_s, u"张三"_s, u"a\tb"_s},
    {2, QVariant(), 10, u"1999-12-31"_s, u"李四"_s, u"line1\nline2"_s},
    {3, u"-2.00"_s, QVariant(), u"2024-01-15"_s, u"阿"_s, u"say \"hi\""_s},
    {4, u"9.00"_s, 2, QVariant(), u"王五"_s, QVariant()},
    {5, u"10.50"_s, -1, u"2010-06-30"_s, QVariant(), u"plain"_s},
};

// Each call gives a new name and a new file, so no SQLite scene finds tables left by an earlier
// one. The counter lives as long as the process and keeps the registered names apart.
QString freshSqliteDsn() {
    static int counter = 0;
    ++counter;
    return TestSupport::registerSqliteDsn(u"quorlin_gridfeatures_%1"_s.arg(counter),
                                          TestSupport::newSqliteFile(u"gridfeatures"_s));
}

// A table of the cases on one back end, shown in a grid.
struct Scene {
    // The order of the members matters: table binds to connection when it is built, and
    // destruction runs backwards, so the window and its grid go first, then the source, the table
    // and last the connection they depend on.
    TADOConnection connection;
    TADOTable table{connection};
    TDataSource source;
    QWidget window;
    // Owned by window as its child; deleting it here as well would destroy it twice.
    TDBGrid* grid = nullptr;

    // Wires grid to source and source to table while the table is still closed. The rows appear
    // once a caller has set the connection string and opened the table.
    Scene() {
        auto* layout = new QVBoxLayout(&window);
        grid = new TDBGrid(&window);
        layout->addWidget(grid);
        grid->setDataSource(&source);
        source.setDataSet(&table);
        window.resize(700, 400);
    }

    // Needed before simulated clicks and before geometry is measured, since a window not yet
    // exposed may have no final layout. Returns false when the wait times out.
    bool show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    QHeaderView* titles() const { return grid->horizontalHeader(); }
    // Gives a negative number for a name the table lacks, which is why tests with less certain
    // names check for c >= 0 before using it.
    int column(const QString& name) const { return table.fieldIndex(name); }

    // Reads the records in the order the table now holds them, so a sort made through the grid
    // shows here. Tests use it as a short fingerprint of the row order.
    QList<int> ids() const {
        QList<int> result;
        const int id = column(u"id"_s);
        for (int r = 0; r < table.RecordCount(); ++r)
            result.append(table.value(r, id).toInt());
        return result;
    }

    // Each of these waits until the order it asks for shows.
    WorkerRun::Outcome clickTitle(int column) {
        // The click happens inside the callback so that the wait already covers the sort it sets
        // off.
        return WorkerRun::settle(table, [this, column] {
            // Aims at the middle of the title, in viewport coordinates: a section starting at 100
            // and 80 wide is clicked at 140. Near an edge the header would take the press as the
            // start of a column resize.
            const int x =
                titles()->sectionViewportPosition(column) + titles()->sectionSize(column) / 2;
            QTest::mouseClick(titles()->viewport(), Qt::LeftButton, {},
                              QPoint(x, titles()->height() / 2));
        });
    }
    WorkerRun::Outcome sortByColumn(int column) {
        // Takes the same step of the sort cycle as a click on the title, but needs no shown
        // window; sortAccess and writesOnSortedRows use it without calling show().
        return WorkerRun::settle(table, [this, column] { grid->sortByColumn(column); });
    }
};

// Fills the cases table on `backend` ("sqlite" or "mariadb") and opens it; null when the back
// end is missing (the test is skipped) or a statement failed (the test has failed).
std::unique_ptr<Scene> casesScene(const QString& backend) {
    // Built on the heap because its parts hold each other's addresses: the table refers to the
    // connection and the source to the table, so the scene must never move.
    auto scene = std::make_unique<Scene>();
    // MariaDB's BLOB stops at 65,535 bytes, so that back end gets LONGBLOB. SQLite sets no such
    // limit by the type's name.
    QString blob = u"BLOB"_s;
    if (backend == u"mariadb"_s) {
        scene->connection.setConnectionString(TestSupport::mariaDbConnectionString());
        blob = u"LONGBLOB"_s;
    } else {
        scene->connection.setConnectionString(freshSqliteDsn());
    }
    const QString table = QString::fromLatin1(casesTable);
    // The MariaDB database outlives a test, so the table may still be there from the one before.
    // The || stops at the first failure, so CREATE is not tried when DROP has failed.
    if (!WorkerRun::execOrFail(scene->connection, u"DROP TABLE IF EXISTS "_s + table) ||
        !WorkerRun::execOrFail(
            scene->connection,
            u"CREATE TABLE %1 (id INTEGER PRIMARY KEY, num DECIMAL(10,2), qty "
            u"INTEGER, d DATE, name VARCHAR(50), note VARCHAR(200), pic %2)"_s.arg(table, blob)))
        return nullptr;
    // Values are bound, not written into the SQL, so tabs, quotes and line breaks arrive unchanged
    // and a null QVariant is stored as NULL. The pic column is left out and thus NULL in each
    // record, which viewsPicture and the load tests rely on.
    for (const auto& row : caseRows) {
        if (!WorkerRun::execOrFail(
                scene->connection,
                {u"INSERT INTO %1 (id, num, qty, d, name, note) VALUES (?, ?, ?, ?, ?, ?)"_s.arg(
                     table),
                 row}))
            return nullptr;
    }
    scene->table.setTableName(table);
    // The reason is printed here because the caller sees only a null pointer and would otherwise
    // fail without saying why.
    if (const WorkerRun::Outcome opened = WorkerRun::open(scene->table); opened.failed()) {
        qWarning("%s", opened.describe().constData());
        return nullptr;
    }
    return scene;
}

// Opens the Orders table of the given file. Like casesScene it returns null after a warning when
// the open fails, so callers must check the pointer.
std::unique_ptr<Scene> accessScene(const QString& file) {
    auto scene = std::make_unique<Scene>();
    scene->connection.setConnectionString(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s +
                                          file);
    scene->table.setTableName(u"Orders"_s);
    if (const WorkerRun::Outcome opened = WorkerRun::open(scene->table); opened.failed()) {
        qWarning("%s", opened.describe().constData());
        return nullptr;
    }
    return scene;
}

// The id of the row whose `column` holds `value` in the database itself.
QList<int> idsWhere(TADOConnection& connection, const QString& condition) {
    // Uses a second dataset on the same connection, so the answer comes from the database and not
    // from the records the grid's table holds. The condition goes into the SQL as it stands and
    // must be a complete expression, such as "1 = 1" for all records.
    TADOQuery query(connection);
    query.setSQL(u"SELECT id FROM %1 WHERE %2 ORDER BY id"_s.arg(QString::fromLatin1(casesTable),
                                                                 condition));
    QList<int> ids;
    // A failed query gives an empty list, which cannot equal the non-empty lists the tests expect,
    // so the failure still shows.
    if (const WorkerRun::Outcome opened = WorkerRun::open(query); opened.failed()) {
        qWarning("%s", opened.describe().constData());
        return ids;
    }
    for (int r = 0; r < query.RecordCount(); ++r)
        ids.append(query.value(r, 0).toInt());
    return ids;
}

// The entries of the grid's right-click menu on `cell`, as "text" or "text (disabled)"; the menu
// is grabbed into `shot` when one is given.
QStringList contextMenuEntries(TDBGrid* grid, const QModelIndex& cell, QPixmap* shot = nullptr) {
    grid->setCurrentIndex(cell);
    QStringList entries;
    // Set before the event is sent, because the menu runs its own event loop and sendEvent returns
    // only after it closes. The timer fires inside that loop, reads the entries and closes the
    // menu; the captured references are still valid then.
    QTimer::singleShot(50, [&entries, shot] {
        // When no menu is up, the list stays empty and the caller's comparison fails.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator())
                entries << a->text() + (a->isEnabled() ? QString() : u" (disabled)"_s);
        }
        // The picture must be taken before close(), while the menu is still on screen.
        if (shot)
            *shot = menu->grab();
        menu->close();
    });
    // The event needs the point twice, in viewport and in screen coordinates. The cell must be
    // scrolled into view, or its centre lies outside the viewport.
    const QPoint at = grid->visualRect(cell).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    return entries;
}

// Opens the viewer the way a user does, with Shift+Return on the current cell, and finds it among
// the grid's children. Returns null when none opened.
CellViewer* openViewer(TDBGrid* grid, const QModelIndex& cell) {
    grid->setFocus();
    grid->setCurrentIndex(cell);
    QTest::keyClick(grid, Qt::Key_Return, Qt::ShiftModifier);
    const auto viewers = grid->findChildren<CellViewer*>();
    // The last child is the one added latest. A viewer closed earlier in the same test may still
    // await deletion and would come before it.
    return viewers.isEmpty() ? nullptr : viewers.last();
}

// Makes a white picture 40 by 30 with a red rectangle. viewsPicture expects that size in the
// viewer's text, so the two must change together.
QByteArray pngPicture() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(5, 5, 20, 15, Qt::red);
    // Ends painting before the image is saved; until then the painter is still active on it.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes straight to the database, past any open table, so a caller has to open the table again to
// see the value. The column name becomes part of the SQL, while value and id are bound.
bool setCase(TADOConnection& connection, const QString& column, const QVariant& value, int id) {
    const WorkerRun::Outcome updated = WorkerRun::exec(
        connection,
        {u"UPDATE %1 SET %2 = ? WHERE id = ?"_s.arg(QString::fromLatin1(casesTable), column),
         {value, id}});
    if (updated.failed())
        qWarning("%s", updated.describe().constData());
    return updated.succeeded();
}

// Notes every text a widget's style draws, as drawn: shortened where it was.
class DrawnTexts : public QProxyStyle {
public:
    // Mutable because drawItemText is const in the base class yet has to record.
    mutable QStringList texts;
    // The header shortens a title before it asks the style to draw it, so the text arriving here
    // is what a user sees. Passing it on keeps the drawing itself unchanged.
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                      bool enabled, const QString& text, QPalette::ColorRole role) const override {
        texts.append(text);
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
};

} // namespace

// Skips the current test where the back end named is the MariaDB server and there is none.
#define QUORLIN_REQUIRE_BACKEND(backend)                                                           \
    if ((backend) == u"mariadb"_s && !TestSupport::mariaDb())                                      \
    QSKIP("no MariaDB test server (run the tests through the test command)")

// Qt Test runs the private slots in the order declared. A slot ending in _data supplies the rows
// for the slot named without that ending, which then runs once per row; a test with no such
// partner runs once.
class TestGridFeatures : public QObject {
    Q_OBJECT
private slots:
    void sortCycle_data();
    void sortCycle();
    void sortAccess_data();
    void sortAccess();
    void writesOnSortedRows_data();
    void writesOnSortedRows();
    void refreshKeepsTheCurrentRecord_data();
    void refreshKeepsTheCurrentRecord();
    void copiesCells_data();
    void copiesCells();
    void contextMenu_data();
    void contextMenu();
    void viewsLongText_data();
    void viewsLongText();
    void viewsPicture();
    void loadRefusesWhatIsNoFileOrTooLarge_data();
    void loadRefusesWhatIsNoFileOrTooLarge();
    void loadReadsTheWholeFile_data();
    void loadReadsTheWholeFile();
    void loadLeavesTheWindowAnswering_data();
    void loadLeavesTheWindowAnswering();
    void saveRefusesWhatIsNoFile_data();
    void saveRefusesWhatIsNoFile();
    void columnTitles_data();
    void columnTitles();
    void longTitleShowsItsBeginning();
    void numbersAreNeverCut_data();
    void numbersAreNeverCut();
    void longNames();
    void screenshots();
};

// The expected orders rest on two rules: NULL comes first ascending and last descending, and equal
// values keep the order in which they were read, in both directions.
void TestGridFeatures::sortCycle_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QList<int>>("ascending");
    QTest::addColumn<QList<int>>("descending");
    for (const QString& backend : {u"sqlite"_s, u"mariadb"_s}) {
        const QByteArray b = backend.toLatin1();
        // Ascending: NULL (2), -2.00 (3), 9.00 (4), then 10.50 twice (1, 5). Compared as text,
        // 10.50 would come before 9.00. Descending still lists 1 before 5, so it is not simply the
        // ascending list turned round.
        QTest::newRow(b + " decimal")
            << backend << u"num"_s << QList<int>{2, 3, 4, 1, 5} << QList<int>{1, 5, 4, 3, 2};
        // Ascending: NULL (3), -1 (5), 2 (4), 3 (1), 10 (2). Compared as text, 10 would come
        // before 2.
        QTest::newRow(b + " integer")
            << backend << u"qty"_s << QList<int>{3, 5, 4, 1, 2} << QList<int>{2, 1, 4, 5, 3};
        // Ascending: NULL (4), 1999-12-31 (2), 2010-06-30 (5), 2024-01-15 (3), 2024-03-01 (1).
        QTest::newRow(b + " date")
            << backend << u"d"_s << QList<int>{4, 2, 5, 3, 1} << QList<int>{1, 3, 5, 2, 4};
        // Names sort by pinyin: NULL (5), 阿 a (3), 李 li (2), 王 wang (4), 张 zhang (1). By code
        // point 张 would come first and 阿 last.
        QTest::newRow(b + " chinese")
            << backend << u"name"_s << QList<int>{5, 3, 2, 4, 1} << QList<int>{1, 4, 2, 3, 5};
    }
}

// Three clicks on a title: ascending, descending, as read, with the arrow to match; the
// current record stays current throughout.
void TestGridFeatures::sortCycle() {
    QFETCH(QString, backend);
    QFETCH(QString, column);
    QFETCH(QList<int>, ascending);
    QFETCH(QList<int>, descending);
    // QSKIP returns from the function it stands in, so this check belongs in the test itself and
    // must come before the scene is built.
    QUORLIN_REQUIRE_BACKEND(backend);
    const auto s = casesScene(backend);
    QVERIFY(s);
    QVERIFY(s->show());
    const QList<int> read = s->ids();
    QCOMPARE(read, (QList<int>{1, 2, 3, 4, 5}));
    // Rows count from 0, so this is the record with id 3. It changes rows with each sort, to row 1
    // in ascending decimal order for instance, and the checks below follow it by its id.
    s->table.MoveTo(2);
    const int c = s->column(column);

    QUORLIN_SUCCEEDS(s->clickTitle(c));
    QCOMPARE(s->ids(), ascending);
    QCOMPARE(s->titles()->sortIndicatorSection(), c);
    QCOMPARE(s->titles()->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(s->table.value(s->table.RecNo(), 0).toInt(), 3);
    // Grid and table each keep a current row; a sort has to move both together.
    QCOMPARE(s->grid->currentIndex().row(), s->table.RecNo());

    QUORLIN_SUCCEEDS(s->clickTitle(c));
    QCOMPARE(s->ids(), descending);
    QCOMPARE(s->titles()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(s->table.value(s->table.RecNo(), 0).toInt(), 3);

    QUORLIN_SUCCEEDS(s->clickTitle(c));
    QCOMPARE(s->ids(), read);
    // Section -1 means that no title bears the arrow. With the order as read restored, id 3 is
    // back on row 2.
    QCOMPARE(s->titles()->sortIndicatorSection(), -1);
    QCOMPARE(s->table.RecNo(), 2);
    QCOMPARE(s->grid->currentIndex().row(), 2);
}

// One column for each way of comparing: dates, currency amounts and whole numbers.
void TestGridFeatures::sortAccess_data() {
    QTest::addColumn<QString>("column");
    QTest::newRow("date") << u"OrderDate"_s;
    QTest::newRow("currency") << u"Freight"_s;
    QTest::newRow("integer") << u"EmployeeID"_s;
}

// The Access driver hands out rows in the file's order and cannot sort; the grid does.
void TestGridFeatures::sortAccess() {
    QFETCH(QString, column);
    QUORLIN_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    const auto s = accessScene(nwind);
    QVERIFY(s);
    const int c = s->column(column);
    QVERIFY(c >= 0);
    // OrderID 10330 on the first row marks the file's own order. The last check looks for it again
    // to show that the third step of the cycle brings that order back.
    QCOMPARE(s->table.value(0, s->column(u"OrderID"_s)).toInt(), 10330);
    // Both passes make the same call: the first step of the cycle sorts ascending and the second
    // descending. The third call, after the loop, undoes the sort.
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        QUORLIN_SUCCEEDS(s->sortByColumn(c));
        QCOMPARE(s->table.RecordCount(), 830);
        for (int r = 1; r < s->table.RecordCount(); ++r) {
            const QVariant a = s->table.value(r - 1, c);
            const QVariant b = s->table.value(r, c);
            // Ascending puts NULL first, so if either neighbour is NULL the earlier one must be;
            // descending asks it of the later one. Two NULLs side by side pass both ways.
            if (a.isNull() || b.isNull()) {
                QVERIFY(order == Qt::AscendingOrder ? a.isNull() : b.isNull());
                continue;
            }
            // Dates are compared as text, which follows time as long as the text runs from year to
            // day. Numbers go through double, because as text 10 would come before 9. Equal
            // neighbours pass in both directions.
            const bool inOrder = column == u"OrderDate"_s
                                     ? (order == Qt::AscendingOrder ? a.toString() <= b.toString()
                                                                    : a.toString() >= b.toString())
                                     : (order == Qt::AscendingOrder ? a.toDouble() <= b.toDouble()
                                                                    : a.toDouble() >= b.toDouble());
            QVERIFY2(inOrder,
                     qPrintable(u"row %1: %2, %3"_s.arg(r).arg(a.toString(), b.toString())));
        }
    }
    QUORLIN_SUCCEEDS(s->sortByColumn(c));
    QCOMPARE(s->table.value(0, s->column(u"OrderID"_s)).toInt(), 10330);
}

void TestGridFeatures::writesOnSortedRows_data() {
    // copiesCells_data and viewsLongText_data call this function for their own rows, so a back end
    // added here is added to those tests too.
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << u"sqlite"_s;
    QTest::newRow("mariadb") << u"mariadb"_s;
}

// After sorting, the record edited and the record deleted are the ones shown, found in the
// database by their values.
void TestGridFeatures::writesOnSortedRows() {
    QFETCH(QString, backend);
    QUORLIN_REQUIRE_BACKEND(backend);
    const auto s = casesScene(backend);
    QVERIFY(s);
    const int name = s->column(u"name"_s);
    // Two steps of the cycle give descending order: 张三 (1), 王五 (4), 李四 (2), 阿 (3), NULL (5).
    QUORLIN_SUCCEEDS(s->sortByColumn(name));
    QUORLIN_SUCCEEDS(s->sortByColumn(name));
    QCOMPARE(s->ids(), (QList<int>{1, 4, 2, 3, 5}));
    // A DbError thrown by the calls in this block becomes a test failure that carries the
    // database's message.
    try {
        // Row 1 as shown is id 4, while as read it would be id 2. An edit that used the unsorted
        // position would therefore change the wrong record, and the query below would return 2.
        s->source.setCellText(s->source.index(1, s->column(u"note"_s)), u"changed"_s);
        QUORLIN_SUCCEEDS(WorkerRun::post(s->table));
        QCOMPARE(idsWhere(s->connection, u"note = 'changed'"_s), QList<int>{4});
        // The edit touched note and the sort is on name, so the order has to stay.
        QCOMPARE(s->ids(), (QList<int>{1, 4, 2, 3, 5}));

        // Row 2 as shown is id 2; as read it would be id 3. The remaining ids tell which of the
        // two was deleted.
        s->table.MoveTo(2);
        QUORLIN_SUCCEEDS(WorkerRun::remove(s->table));
        QCOMPARE(idsWhere(s->connection, u"1 = 1"_s), (QList<int>{1, 3, 4, 5}));
        QCOMPARE(s->ids(), (QList<int>{1, 4, 3, 5}));

        // The edited record goes back to its place as read, not to the end.
        QUORLIN_SUCCEEDS(s->sortByColumn(name));
        QCOMPARE(s->ids(), (QList<int>{1, 3, 4, 5}));

        // Reading the rows again keeps their order and its arrow.
        QUORLIN_SUCCEEDS(s->sortByColumn(name));
        // Ascending without the deleted record: NULL (5), 阿 (3), 王五 (4), 张三 (1).
        QCOMPARE(s->ids(), (QList<int>{5, 3, 4, 1}));
        QUORLIN_SUCCEEDS(WorkerRun::settle(s->table, [&s] { s->table.Refresh(); }));
        QCOMPARE(s->ids(), (QList<int>{5, 3, 4, 1}));
        QCOMPARE(s->titles()->sortIndicatorSection(), name);
    } catch (const DbError& e) {
        QFAIL(qPrintable(e.text()));
    }
}

void TestGridFeatures::refreshKeepsTheCurrentRecord_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("currentId");
    // Sorted by name, descending: e 3, d 1, c 5, b 2, a 4; the record current is 5, third.
    const std::vector<std::pair<const char*, QString>> keys{{"key", u"PRIMARY KEY"_s},
                                                            {"no key", QString()}};
    // Two back ends, with and without a key, and five changes make twenty rows. Adding 6 'f' gives
    // 6, 3, 1, 5, 2, 4, so id 5 moves from row 2 to row 3; removing 3 moves it up to row 1. When 5
    // itself is removed, 3, 1, 2, 4 remain and row 2 holds id 2, the expected current record.
    for (const char* backend : {"sqlite", "mariadb"}) {
        for (const auto& [keyName, key] : keys) {
            // Returns a pointer because newRow gives a reference: a lambda with a deduced return
            // type would try to copy the QTestData, which cannot be copied.
            const auto row = [&](const char* what) {
                return &QTest::newRow(qPrintable(u"%1, %2, %3"_s.arg(QLatin1StringView(backend),
                                                                     QLatin1StringView(keyName),
                                                                     QLatin1StringView(what))));
            };
            *row("unchanged") << QString::fromLatin1(backend) << key << QString() << 5;
            *row("row before it") << QString::fromLatin1(backend) << key
                                  << u"INSERT INTO refreshed VALUES (6, 'f')"_s << 5;
            *row("row before it gone") << QString::fromLatin1(backend) << key
                                       << u"DELETE FROM refreshed WHERE id = 3"_s << 5;
            *row("record moved") << QString::fromLatin1(backend) << key
                                 << u"UPDATE refreshed SET name = 'f' WHERE id = 2"_s << 5;
            // Gone: the record now at its place is current.
            *row("record gone") << QString::fromLatin1(backend) << key
                                << u"DELETE FROM refreshed WHERE id = 5"_s << 2;
        }
    }
}

// Reading the rows again keeps the same record current, found by its key, or by its values
// where the table has none, wherever the sort now puts it.
void TestGridFeatures::refreshKeepsTheCurrentRecord() {
    QFETCH(QString, backend);
    QFETCH(QString, key);
    QFETCH(QString, change);
    QFETCH(int, currentId);
    QUORLIN_REQUIRE_BACKEND(backend);
    Scene s;
    s.connection.setConnectionString(
        backend == u"mariadb"_s ? TestSupport::mariaDbConnectionString() : freshSqliteDsn());
    // An empty key leaves id a plain column, so the record can be found again only by its values.
    QUORLIN_WORKER_MAKE_TABLE(
        s.connection, u"refreshed"_s,
        {u"CREATE TABLE refreshed (id INTEGER %1, name VARCHAR(10))"_s.arg(key),
         u"INSERT INTO refreshed VALUES (1, 'd'), (2, 'b'), (3, 'e'), (4, 'a'), "
         u"(5, 'c')"_s},
        &s.table);
    QVERIFY(s.show());
    const int name = s.column(u"name"_s);
    try {
        // Sorts through the table and not through the grid, so the test does not depend on clicks
        // or on the title's cycle.
        QUORLIN_SUCCEEDS(
            WorkerRun::settle(s.table, [&] { s.table.SortBy(name, Qt::DescendingOrder); }));
        QCOMPARE(s.ids(), (QList<int>{3, 1, 5, 2, 4}));
        s.table.MoveTo(2);
        // The change goes to the database over the connection, so the table still holds the old
        // rows until Refresh reads them again.
        if (!change.isEmpty())
            QUORLIN_WORKER_EXEC(s.connection, change);
        QUORLIN_SUCCEEDS(WorkerRun::settle(s.table, [&s] { s.table.Refresh(); }));
    } catch (const DbError& e) {
        QFAIL(qPrintable(e.text()));
    }
    // Checked first because the next line uses RecNo as a list index, and at() does not allow a
    // negative one.
    QVERIFY(s.table.RecNo() >= 0);
    QCOMPARE(s.ids().at(s.table.RecNo()), currentId);
    QCOMPARE(s.grid->currentIndex().row(), s.table.RecNo());
}

void TestGridFeatures::copiesCells_data() {
    writesOnSortedRows_data();
}

// Ctrl+C and Ctrl+Shift+C on a selection of rows and columns, as spreadsheets paste it.
void TestGridFeatures::copiesCells() {
    QFETCH(QString, backend);
    QUORLIN_REQUIRE_BACKEND(backend);
    const auto s = casesScene(backend);
    QVERIFY(s);
    QVERIFY(s->show());
    // Selects rows 0 to 3 of three columns that are not all neighbours. The columns between them
    // stay out, and the copied text has to close up over the gap.
    const auto selectFourRows = [&s] {
        QItemSelection selection;
        for (const QString& name : {u"id"_s, u"name"_s, u"note"_s}) {
            const int c = s->column(name);
            selection.select(s->source.index(0, c), s->source.index(3, c));
        }
        s->grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    };
    s->grid->setFocus();
    selectFourRows();
    // A tab parts the cells and a line break ends each row, the last one included. A value holding
    // a tab, a line break or a quote is wrapped in quotes with inner quotes doubled, so say "hi"
    // becomes "say ""hi""". The NULL note of record 4 leaves nothing after its tab.
    const QString cells = u"1\t张三\t\"a\tb\"\n"
                          u"2\t李四\t\"line1\nline2\"\n"
                          u"3\t阿\t\"say \"\"hi\"\"\"\n"
                          u"4\t王五\t\n"_s;
    QTest::keyClick(s->grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), cells);
    QTest::keyClick(s->grid, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"id\tname\tnote\n"_s + cells);

    // Sorted rows copy in the order shown; nothing selected copies the current cell.
    QUORLIN_SUCCEEDS(s->sortByColumn(s->column(u"name"_s)));
    // Selected anew by position, so that the first row copied is now the one the sort put on top:
    // id 5, whose name is NULL.
    selectFourRows();
    QCOMPARE(s->grid->selectedCellsText(false).section(u'\t', 0, 0), u"5"_s);
    s->grid->selectionModel()->clearSelection();
    s->grid->setCurrentIndex(s->source.index(1, s->column(u"name"_s)));
    // setCurrentIndex also selects the cell, so the selection is cleared once more. Without this
    // the text would come from a selection and not from the current cell, here 阿 on row 1.
    s->grid->selectionModel()->clearSelection();
    QCOMPARE(s->grid->selectedCellsText(true), u"name\n阿\n"_s);
}

// The two cases differ in whether the cell may be written: the SQLite table can be changed, the
// Access one is expected to offer its writing entries disabled.
void TestGridFeatures::contextMenu_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("writable");
    QTest::newRow("sqlite") << u"sqlite"_s << true;
    QTest::newRow("access") << u"access"_s << false;
}

// The right-click menu's entries; 设为 NULL only where the cell may be written, and the export
// entry announces itself.
void TestGridFeatures::contextMenu() {
    QFETCH(QString, backend);
    QFETCH(bool, writable);
    std::unique_ptr<Scene> s;
    if (backend == u"access"_s) {
        QUORLIN_REQUIRE_FIXTURE(nwind, "nwind.mdb");
        s = accessScene(nwind);
    } else {
        s = casesScene(backend);
    }
    QVERIFY(s);
    QVERIFY(s->show());
    const QString setNull = writable ? u"设为 NULL"_s : u"设为 NULL (disabled)"_s;
    const QString remove = writable ? u"删除当前记录"_s : u"删除当前记录 (disabled)"_s;
    QCOMPARE(contextMenuEntries(s->grid, s->source.index(1, 1)),
             (QStringList{u"复制"_s, u"复制（含列名）"_s, u"导出…"_s, setNull, u"查看单元格…"_s,
                          remove}));
    // Looked up by object name and triggered directly, as the menu has already been closed by now.
    auto* exportAction = s->grid->findChild<QAction*>(u"actionExport"_s);
    QVERIFY(exportAction);
    QSignalSpy asked(s->grid, &TDBGrid::exportRequested);
    exportAction->trigger();
    QCOMPARE(asked.count(), 1);
}

void TestGridFeatures::viewsLongText_data() {
    writesOnSortedRows_data();
}

// A megabyte of text shows whole with its length; edited there it reaches the database.
void TestGridFeatures::viewsLongText() {
    QFETCH(QString, backend);
    QUORLIN_REQUIRE_BACKEND(backend);
    const auto s = casesScene(backend);
    QVERIFY(s);
    // The column is added after casesScene has opened the table, so the table knows it only after
    // the open below. MariaDB's TEXT stops at 65,535 bytes and this value takes about 3 MB in
    // UTF-8, hence LONGTEXT.
    QVERIFY(WorkerRun::execOrFail(
        s->connection,
        u"ALTER TABLE %1 ADD COLUMN body %2"_s.arg(
            QString::fromLatin1(casesTable), backend == u"mariadb"_s ? u"LONGTEXT"_s : u"TEXT"_s)));
    // 1 << 20 is 1,048,576 characters. One of them is replaced by a line break, not added to, so
    // the length the viewer reports stays exactly that.
    const QString megabyte = QString(1 << 20, u'文').replace(1000, 1, u'\n');
    QVERIFY(setCase(s->connection, u"body"_s, megabyte, 2));
    QUORLIN_SUCCEEDS(WorkerRun::open(s->table));
    QVERIFY(s->show());
    const int body = s->column(u"body"_s);

    CellViewer* viewer = openViewer(s->grid, s->source.index(1, body));
    QVERIFY(viewer);
    QCOMPARE(viewer->shownText(), megabyte);
    QCOMPARE(viewer->sizeText(), u"长度：1048576 个字符"_s);
    QVERIFY(viewer->isEditable());
    const QString edited = megabyte + u"。"_s;
    // Set up before the load begins, so that its end cannot be missed.
    QSignalSpy loaded(viewer, &CellViewer::loadEnded);
    // The lambda's file object is destroyed, and so flushed and closed, before loadFrom receives
    // the path. Opening the file in the outer scope could leave part of the text unwritten.
    QVERIFY(viewer->loadFrom([&] {
        const QString path = QDir::temp().filePath(u"quorlin-viewer-%1.txt"_s.arg(backend));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(edited.toUtf8());
        return path;
    }()));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 60000);
    // loadEnded passes true when the whole file was read; loadLeavesTheWindowAnswering expects
    // false after a stop.
    QCOMPARE(loaded.first().first().toBool(), true);
    bool applied = false;
    // apply() writes through the table, so it runs inside settle and the result is checked only
    // after the write has ended. Browse state then shows that no edit is left pending.
    QUORLIN_SUCCEEDS(WorkerRun::settle(s->table, [&] { applied = viewer->apply(); }));
    QVERIFY(applied);
    QCOMPARE(s->table.State(), DataSetState::Browse);
    // A new query reads the value from the database, since the table's own copy could match even
    // if nothing had been stored.
    TADOQuery check(s->connection);
    check.setSQL(u"SELECT body FROM %1 WHERE id = 2"_s.arg(QString::fromLatin1(casesTable)));
    QUORLIN_SUCCEEDS(WorkerRun::open(check));
    QCOMPARE(check.value(0, 0).toString(), edited);
    viewer->close();
}

// A PNG in a blob shows as a picture beside its bytes and saves to a file as it is.
void TestGridFeatures::viewsPicture() {
    const auto s = casesScene(u"sqlite"_s);
    QVERIFY(s);
    const QByteArray png = pngPicture();
    QVERIFY(setCase(s->connection, u"pic"_s, png, 3));
    // setCase wrote past the open table, so the rows have to be read again before the viewer can
    // find the picture.
    QUORLIN_SUCCEEDS(WorkerRun::open(s->table));
    QVERIFY(s->show());
    const int pic = s->column(u"pic"_s);
    CellViewer* viewer = openViewer(s->grid, s->source.index(2, pic));
    QVERIFY(viewer);
    QVERIFY(viewer->showsPicture());
    QCOMPARE(viewer->sizeText(), u"大小：%1 字节，图片 40 × 30"_s.arg(png.size()));
    // The bytes show as a hex dump, an offset followed by the values; 89 50 4e 47 is how a PNG
    // file begins.
    QVERIFY(viewer->shownText().startsWith(u"00000000 89 50 4e 47"_s));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"saved.png"_s);
    QVERIFY(viewer->saveTo(path));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), png);
    viewer->close();

    // Record 1 was never given a picture, so its NULL must show as such, with no picture left over
    // from the viewer before.
    CellViewer* empty = openViewer(s->grid, s->source.index(0, pic));
    QVERIFY(empty);
    QVERIFY(!empty->showsPicture());
    QCOMPARE(empty->sizeText(), u"(NULL)"_s);
    empty->close();
}

void TestGridFeatures::loadRefusesWhatIsNoFileOrTooLarge_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("directory") << u"directory"_s << u"是目录，不是普通文件"_s;
    // The limit is a number of bytes; shifting it right by 20 gives the MB the message states, so
    // the expected text follows the constant.
    QTest::newRow("over the limit")
        << u"over the limit"_s
        << u"超过了能载入单元格的上限 %1 MB"_s.arg(CellViewer::loadLimit >> 20);
    QTest::newRow("missing") << u"missing"_s << u"文件或目录不存在"_s;
    QTest::newRow("FIFO") << u"fifo"_s << u"是命名管道，不是普通文件"_s;
    QTest::newRow("/dev/zero") << u"/dev/zero"_s << u"“/dev/zero”是字符设备，不是普通文件"_s;
}

// What is no regular file, or too large for a cell, is refused at once, saying why; the value
// stays as it was.
void TestGridFeatures::loadRefusesWhatIsNoFileOrTooLarge() {
    QFETCH(QString, file);
    QFETCH(QString, message);
    const auto s = casesScene(u"sqlite"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    QTemporaryDir dir;
    QString path = file;
    if (file == u"directory"_s) {
        path = dir.path();
    } else if (file == u"over the limit"_s) {
        path = dir.filePath(u"large"_s);
        QFile large(path);
        QVERIFY(large.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size that must be refused. resize sets the
        // length without writing that much data.
        QVERIFY(large.resize(CellViewer::loadLimit + 1));
    } else if (file == u"missing"_s) {
        path = dir.filePath(u"missing"_s);
    } else if (file == u"fifo"_s) {
        path = dir.filePath(u"pipe"_s);
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The
        // viewer therefore has to look at the kind of file before it opens it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    CellViewer* viewer = openViewer(s->grid, s->source.index(2, s->column(u"pic"_s)));
    QVERIFY(viewer);
    // Must exist before loadFrom, which reports a refusal in a message box; unanswered, the box
    // would hold up the test. The texts it meets are kept for the checks below.
    UiDriver::MessageBoxAnswerer boxes;
    QVERIFY(!viewer->loadFrom(path));
    QVERIFY(!viewer->isLoading());
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().contains(message), qPrintable(boxes.texts.first()));
    // The pic of record 3 starts as NULL, so null here means that the refused load left the value
    // alone.
    QVERIFY(viewer->value().isNull());
    viewer->close();
}

void TestGridFeatures::loadReadsTheWholeFile_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QByteArray>("bytes");
    QByteArray binary(3 << 20, '\0');
    // Multiplying by 7 runs through all 256 byte values in each block of 256, and i / 256 shifts
    // every block by one: byte 0 is 0, byte 1 is 7, byte 256 is 1. Neighbouring blocks thus
    // differ, and one lost or doubled would show.
    for (qsizetype i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    QTest::newRow("binary") << u"pic"_s << binary;
    QTest::newRow("text") << u"note"_s << u"北京 Ünïcödé\n第二行"_s.toUtf8();
    // A file with no bytes is still a valid load: it has to end with success like the others.
    QTest::newRow("empty binary") << u"pic"_s << QByteArray();
}

// A file loads whole into the cell, byte for byte, and reaches the database so.
void TestGridFeatures::loadReadsTheWholeFile() {
    QFETCH(QString, column);
    QFETCH(QByteArray, bytes);
    const auto s = casesScene(u"sqlite"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cell"_s);
    {
        // The inner block closes the file before the viewer reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    CellViewer* viewer = openViewer(s->grid, s->source.index(2, s->column(column)));
    QVERIFY(viewer);
    QSignalSpy ended(viewer, &CellViewer::loadEnded);
    QVERIFY(viewer->loadFrom(path));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
    QCOMPARE(ended.first().first().toBool(), true);
    // The blob is compared as bytes, the text column as the text shown, decoded from UTF-8.
    if (column == u"pic"_s)
        QCOMPARE(viewer->value().toByteArray(), bytes);
    else
        QCOMPARE(viewer->shownText(), QString::fromUtf8(bytes));
    bool applied = false;
    QUORLIN_SUCCEEDS(WorkerRun::settle(s->table, [&] { applied = viewer->apply(); }));
    QVERIFY(applied);
    TADOQuery check(s->connection);
    check.setSQL(u"SELECT %1 FROM %2 WHERE id = 3"_s.arg(column, QString::fromLatin1(casesTable)));
    QUORLIN_SUCCEEDS(WorkerRun::open(check));
    const QVariant stored = check.value(0, 0);
    // Stored text is encoded again so that both kinds are compared with the file's bytes.
    QCOMPARE(column == u"pic"_s ? stored.toByteArray() : stored.toString().toUtf8(), bytes);
    viewer->close();
}

void TestGridFeatures::loadLeavesTheWindowAnswering_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("read to the end") << false;
    QTest::newRow("stopped") << true;
}

// While a file of the largest size allowed loads, the window handles its events, and the
// progress window's 停止 ends the load with the value as it was and no message.
void TestGridFeatures::loadLeavesTheWindowAnswering() {
    QFETCH(bool, stop);
    const auto s = casesScene(u"sqlite"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"large"_s);
    // Exactly the limit, so still accepted; loadRefusesWhatIsNoFileOrTooLarge covers one byte
    // more.
    QByteArray bytes(CellViewer::loadLimit, '\0');
    // Marks the start of each 4096-byte block with the low byte of its number: 0 at 0, 1 at 4096,
    // 2 at 8192. That is enough to notice misplaced data without filling every byte.
    for (qsizetype i = 0; i < bytes.size(); i += 4096)
        bytes[i] = static_cast<char>(i >> 12);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    CellViewer* viewer = openViewer(s->grid, s->source.index(2, s->column(u"pic"_s)));
    QVERIFY(viewer);
    UiDriver::MessageBoxAnswerer boxes;
    QSignalSpy ended(viewer, &CellViewer::loadEnded);
    // Queued before the load starts, so it is handled before anything the load sends: only
    // while the load runs if the window goes on handling events meanwhile.
    bool handledWhileLoading = false;
    QMetaObject::invokeMethod(
        this,
        [&] {
            // True only between the start of the load and its end, which is what the test has to
            // show. A QVERIFY failing in this lambda leaves the lambda alone, but the failure is
            // still recorded for the test.
            handledWhileLoading = viewer->isLoading() && ended.isEmpty();
            if (stop) {
                // Found by object name under the viewer; its one button must be the 停止 a user
                // would press.
                auto* progress = viewer->findChild<QProgressDialog*>(u"LoadProgress"_s);
                QVERIFY(progress);
                const auto buttons = progress->findChildren<QPushButton*>();
                QCOMPARE(buttons.size(), 1);
                QCOMPARE(buttons.first()->text(), u"停止"_s);
                buttons.first()->click();
            }
        },
        Qt::QueuedConnection);
    QVERIFY(viewer->loadFrom(path));
    // Runs the event loop while it waits, and that is also when the queued call above is handled.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
    QVERIFY(handledWhileLoading);
    QCOMPARE(ended.first().first().toBool(), !stop);
    QVERIFY(boxes.texts.isEmpty());
    // The progress window has to be gone by the time the load has ended, whether it was stopped or
    // ran through.
    QVERIFY(!viewer->findChild<QProgressDialog*>(u"LoadProgress"_s));
    if (stop)
        QVERIFY(viewer->value().isNull());
    else
        QCOMPARE(viewer->value().toByteArray(), bytes);
    viewer->close();
}

// /dev/full is a Linux device on which writes fail for lack of space; the viewer has to name its
// kind instead of trying to write.
void TestGridFeatures::saveRefusesWhatIsNoFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::newRow("device") << u"/dev/full"_s << u"字符设备"_s;
    QTest::newRow("FIFO") << u"fifo"_s << u"命名管道"_s;
    QTest::newRow("directory") << u"directory"_s << u"目录"_s;
}

// Saving a value never puts a file in the place of a device, a FIFO or a directory.
void TestGridFeatures::saveRefusesWhatIsNoFile() {
    QFETCH(QString, file);
    QFETCH(QString, kind);
    const auto s = casesScene(u"sqlite"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    QTemporaryDir dir;
    QString path = file;
    if (file == u"fifo"_s) {
        path = dir.filePath(u"pipe"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (file == u"directory"_s) {
        path = dir.filePath(u"folder"_s);
        QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    }
    // lstat describes the entry at the path itself and does not follow a link. Its state is taken
    // before the save, to be compared afterwards.
    struct stat before {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &before), 0);
    // Record 2's note holds text, so there is a value to save and the refusal can come only from
    // the target.
    CellViewer* viewer = openViewer(s->grid, s->source.index(1, s->column(u"note"_s)));
    QVERIFY(viewer);
    UiDriver::MessageBoxAnswerer boxes;
    QVERIFY(!viewer->saveTo(path));
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().contains(u"“%1”是%2"_s.arg(path, kind)),
             qPrintable(boxes.texts.first()));
    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &after), 0);
    // Writing a temporary file and renaming it over the path would leave a new inode there. The
    // same inode and the same mode show that the entry was neither replaced nor altered in kind or
    // permissions.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    viewer->close();
}

// The types are those the drivers report, which may differ from the ones declared in casesScene:
// DECIMAL(10,2) reads DECIMAL(10) from SQLite, and LONGBLOB reads blob from MariaDB. A different
// driver can therefore change these texts.
void TestGridFeatures::columnTitles_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("rightAligned");
    QTest::newRow("sqlite key") << u"sqlite"_s << u"id"_s
                                << u"类型：INTEGER\n可为空：是\n主键：是"_s << true;
    QTest::newRow("sqlite decimal")
        << u"sqlite"_s << u"num"_s << u"类型：DECIMAL(10)\n可为空：是\n主键：否"_s << true;
    QTest::newRow("sqlite varchar")
        << u"sqlite"_s << u"name"_s << u"类型：VARCHAR(50)\n可为空：是\n主键：否"_s << false;
    QTest::newRow("sqlite blob") << u"sqlite"_s << u"pic"_s
                                 << u"类型：BLOB(255)\n可为空：是\n主键：否"_s << false;
    QTest::newRow("mariadb key") << u"mariadb"_s << u"id"_s
                                 << u"类型：integer\n可为空：否\n主键：是"_s << true;
    QTest::newRow("mariadb decimal")
        << u"mariadb"_s << u"num"_s << u"类型：decimal(10,2)\n可为空：是\n主键：否"_s << true;
    QTest::newRow("mariadb date") << u"mariadb"_s << u"d"_s << u"类型：date\n可为空：是\n主键：否"_s
                                  << false;
    QTest::newRow("mariadb varchar")
        << u"mariadb"_s << u"name"_s << u"类型：varchar(50)\n可为空：是\n主键：否"_s << false;
    QTest::newRow("mariadb blob") << u"mariadb"_s << u"pic"_s
                                  << u"类型：blob\n可为空：是\n主键：否"_s << false;
    QTest::newRow("access key") << u"access"_s << u"OrderID"_s
                                << u"类型：LONGINT\n可为空：否\n主键：否"_s << true;
    QTest::newRow("access text") << u"access"_s << u"CustomerID"_s
                                 << u"类型：TEXT(5)\n可为空：是\n主键：否"_s << false;
    QTest::newRow("access currency")
        << u"access"_s << u"Freight"_s << u"类型：MONEY(8,0)\n可为空：否\n主键：否"_s << true;
    QTest::newRow("access date") << u"access"_s << u"OrderDate"_s
                                 << u"类型：DATETIME\n可为空：否\n主键：否"_s << false;
}

// A title's tooltip names the column, its type as the driver does, its size, whether it may be
// NULL and whether it belongs to the key; numbers of every kind are right-aligned.
void TestGridFeatures::columnTitles() {
    QFETCH(QString, backend);
    QFETCH(QString, column);
    QFETCH(QString, tip);
    QFETCH(bool, rightAligned);
    std::unique_ptr<Scene> s;
    if (backend == u"access"_s) {
        QUORLIN_REQUIRE_FIXTURE(nwind, "nwind.mdb");
        s = accessScene(nwind);
    } else {
        QUORLIN_REQUIRE_BACKEND(backend);
        s = casesScene(backend);
    }
    QVERIFY(s);
    const int c = s->column(column);
    QVERIFY(c >= 0);
    QCOMPARE(s->source.headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(),
             column + u"\n"_s + tip);
    // Alignment is asked of the source for a cell in the first row. Only the right-hand flag is
    // tested, as the value may also carry a vertical one.
    const auto alignment =
        s->source.data(s->source.index(0, c), Qt::TextAlignmentRole).value<Qt::Alignment>();
    QCOMPARE(alignment.testFlag(Qt::AlignRight), rightAligned);
}

// A title wider than the widest column shows its beginning and "…"; its tooltip starts with the
// whole name.
void TestGridFeatures::longTitleShowsItsBeginning() {
    // Declared before the scene so that it is destroyed after it: setStyle does not take
    // ownership, and the header must not outlive a style it still uses.
    DrawnTexts drawn;
    Scene s;
    s.connection.setConnectionString(freshSqliteDsn());
    const QString name =
        u"一个非常非常长的列名称_with_a_long_latin_tail_that_no_column_is_wide_enough_for"_s;
    QUORLIN_WORKER_EXEC(s.connection,
                        u"CREATE TABLE t (id INTEGER PRIMARY KEY, \"%1\" TEXT)"_s.arg(name));
    QUORLIN_WORKER_EXEC(s.connection, u"INSERT INTO t VALUES (1, 'x')"_s);
    s.table.setTableName(u"t"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(s.table));
    const int c = s.column(name);
    QVERIFY(c >= 0);
    QVERIFY(s.source.headerData(c, Qt::Horizontal, Qt::ToolTipRole)
                .toString()
                .startsWith(name + u"\n"_s));
    // Set on the header alone, so the recorded texts are titles and not cell values.
    s.titles()->setStyle(&drawn);
    QVERIFY(s.show());
    const QFontMetrics metrics(s.titles()->font());
    // The premise of the test: if the column were wide enough for the name, nothing would be
    // shortened.
    QVERIFY(metrics.horizontalAdvance(name) > s.titles()->sectionSize(c));
    // Drops what was drawn while the window appeared. grab() then paints the header at once, so
    // the list holds just this one painting.
    drawn.texts.clear();
    s.titles()->grab();
    // Besides the id title and empty texts only the long title can be drawn, so the first other
    // text is that title.
    const auto shown = std::find_if(drawn.texts.begin(), drawn.texts.end(),
                                    [&](const QString& t) { return t != u"id"_s && !t.isEmpty(); });
    QVERIFY(shown != drawn.texts.end());
    // Without its last character, the "…", the text must be a beginning of the name, and something
    // must be left before the "…".
    QVERIFY2(shown->endsWith(u"\u2026"_s) && name.startsWith(shown->chopped(1)) &&
                 shown->size() > 1,
             qPrintable(*shown));
    QVERIFY(metrics.horizontalAdvance(*shown) <= s.titles()->sectionSize(c));
    // Gives the header back its default style before the local one goes away.
    s.titles()->setStyle(nullptr);
}

void TestGridFeatures::numbersAreNeverCut_data() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << u"sqlite"_s;
    QTest::newRow("mariadb") << u"mariadb"_s;
}

// The widest numbers are far beyond the first rows: once every row is in, and after a sort
// brings them to the top, each number column is wide enough for its widest value.
void TestGridFeatures::numbersAreNeverCut() {
    QFETCH(QString, backend);
    QUORLIN_REQUIRE_BACKEND(backend);
    Scene s;
    s.connection.setConnectionString(
        backend == u"mariadb"_s ? TestSupport::mariaDbConnectionString() : freshSqliteDsn());
    // The MariaDB database may still hold this table from an earlier run.
    QUORLIN_WORKER_EXEC(s.connection, u"DROP TABLE IF EXISTS widths"_s);
    QUORLIN_WORKER_EXEC(s.connection, u"CREATE TABLE widths (id INTEGER PRIMARY KEY, n INTEGER, "
                                      u"b BIGINT, d DECIMAL(20,2), r DOUBLE)"_s);
    // k counts from 1 to 60, and pairing 50 of its values with all 60 gives each id from 1 to 3000
    // once: a = 1, b = 1 makes 1 and a = 50, b = 60 makes 3000. The recursion itself stays 60
    // deep. The other columns get short values, so the first rows ask for little width.
    QUORLIN_WORKER_EXEC(
        s.connection, u"INSERT INTO widths WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                      u"FROM k WHERE i < 60), n(i) AS (SELECT (a.i - 1) * 60 + b.i FROM k a, k b "
                      u"WHERE a.i <= 50) SELECT i, i % 7, i % 5, (i % 9) + 0.5, (i % 3) / 4.0 "
                      u"FROM n"_s);
    // One record near the end carries the long values. Widths taken from the first rows alone
    // would cut them.
    QUORLIN_WORKER_EXEC(s.connection,
                        u"UPDATE widths SET n = -1500000000, b = 1000000000000000, d = "
                        u"-123456789012345678.25, r = -1.2345678901234567e-300 "
                        u"WHERE id = 2900"_s);
    s.table.setTableName(u"widths"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(s.table));
    QCOMPARE(s.table.RecordCount(), 3000);
    QVERIFY(s.show());
    const QFontMetrics metrics(s.grid->font());
    // The room an item view leaves beside a cell's text: the style's focus margin plus one pixel,
    // on both sides. It has to be subtracted from the column's width to find what the text can
    // use.
    const int margins =
        2 * (s.grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, s.grid) + 1);
    // Returns an empty string when all four columns are wide enough, and otherwise a description
    // of the first that is not, so that QCOMPARE prints it. It measures the texts in pixels over
    // all 3000 rows, because the longest text need not be the widest.
    const auto check = [&](const QString& when) {
        for (const QString& name : {u"n"_s, u"b"_s, u"d"_s, u"r"_s}) {
            const int c = s.column(name);
            int widest = 0;
            QString widestText;
            for (int r = 0; r < s.table.RecordCount(); ++r) {
                const QString text = s.source.index(r, c).data().toString();
                if (metrics.horizontalAdvance(text) > widest) {
                    widest = metrics.horizontalAdvance(text);
                    widestText = text;
                }
            }
            if (s.grid->columnWidth(c) - margins < widest)
                return u"%1, column %2: %3 px for \"%4\" (%5 px)"_s.arg(when, name)
                    .arg(s.grid->columnWidth(c) - margins)
                    .arg(widestText)
                    .arg(widest);
        }
        return QString();
    };
    QCOMPARE(check(u"read"_s), QString());
    // Each sort brings other rows to the top, so all the columns are measured again and not just
    // the one sorted.
    for (const QString& name : {u"n"_s, u"b"_s, u"d"_s, u"r"_s}) {
        QUORLIN_SUCCEEDS(s.sortByColumn(s.column(name)));
        QCOMPARE(check(u"sorted by "_s + name), QString());
    }
}

// A table name too long for the list and for panel 2 shows whole in their tooltips; the panel
// shortens the name, never the row count, and its text stays whole.
void TestGridFeatures::longNames() {
    // The table is made over a connection of its own, and before the form connects to the same
    // DSN, so that the form finds it when it fills its list.
    const QString dsnName = u"quorlin_gridfeatures_long"_s;
    TADOConnection admin;
    QUORLIN_SUCCEEDS(
        WorkerRun::connect(admin, UiDriver::backendConnectionString(dsnName, u"sqlite"_s)));
    const QString name = u"一个非常非常长的数据表名称_with_a_long_latin_tail_too_for_the_list"_s;
    QUORLIN_WORKER_EXEC(admin, u"CREATE TABLE \"%1\" (id INTEGER PRIMARY KEY)"_s.arg(name));
    QUORLIN_WORKER_EXEC(admin, u"INSERT INTO \"%1\" VALUES (1), (2)"_s.arg(name));
    UiDriver::connectBackend(u"sqlite"_s, dsnName);
    auto* list = Form1->findChild<QListWidget*>(u"ListBox1"_s);
    QVERIFY(list);
    const auto items = list->findItems(name, Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.front()->toolTip(), name);
    // Makes sure the name really is too wide for the list; otherwise the tooltip would prove
    // little.
    QVERIFY(list->fontMetrics().horizontalAdvance(name) > list->viewport()->width());

    QVERIFY(UiDriver::doubleClickTable(name));
    auto* panel = Form1->findChild<QLabel*>(u"Panel2"_s);
    QVERIFY(panel);
    // The count in brackets is the two records inserted above.
    const QString whole = name + u" (2)"_s;
    QCOMPARE(panel->text(), whole);
    const QFontMetrics metrics = panel->fontMetrics();
    // Half the text's width forces the panel to shorten it. The label is made wider than that by
    // its frame: with room 200 and 4 pixels of frame it becomes 204 wide, leaving 200 for the
    // text.
    const int room = metrics.horizontalAdvance(whole) / 2;
    panel->resize(room + panel->width() - panel->contentsRect().width(), panel->height());
    // Makes the panel paint at its new width, after which its tooltip and its text must both still
    // be whole.
    panel->grab();
    QCOMPARE(panel->toolTip(), whole);
    QCOMPARE(panel->text(), whole);
    // Calls the shortening directly, since text() gives the whole name and cannot show what is
    // painted. The "…" must stand before the count.
    const QString shown = TStatusBar::elidedKeepingCount(whole, metrics, room);
    QVERIFY2(shown.endsWith(u"\u2026 (2)"_s), qPrintable(shown));
    QVERIFY(metrics.horizontalAdvance(shown) <= room);
    // With a single pixel of room the count alone comes back. It is never cut, even when it does
    // not fit.
    QCOMPARE(TStatusBar::elidedKeepingCount(u" 共找到记录：(12)"_s, metrics, 1), u"(12)"_s);
}

// Pictures of the menu, a sorted grid and the viewer, for a person to look at; only where
// QUORLIN_SHOTS names a directory.
void TestGridFeatures::screenshots() {
    const QString shots = qEnvironmentVariable("QUORLIN_SHOTS");
    if (shots.isEmpty())
        QSKIP("set QUORLIN_SHOTS to a directory to take screenshots");
    const auto s = casesScene(u"sqlite"_s);
    QVERIFY(s);
    QVERIFY(setCase(s->connection, u"pic"_s, pngPicture(), 3));
    QUORLIN_SUCCEEDS(WorkerRun::open(s->table));
    QVERIFY(s->show());
    QUORLIN_SUCCEEDS(s->clickTitle(s->column(u"name"_s)));
    // save() returns false when the directory does not exist, which fails the test.
    QVERIFY(s->window.grab().save(shots + u"/sorted-grid.png"_s));
    QPixmap menu;
    contextMenuEntries(s->grid, s->source.index(1, s->column(u"note"_s)), &menu);
    QVERIFY(menu.save(shots + u"/context-menu.png"_s));
    // Two more clicks complete the cycle begun above and restore the order as read, so that row 2
    // is again record 3, the one with the picture.
    QUORLIN_SUCCEEDS(s->clickTitle(s->column(u"name"_s)));
    QUORLIN_SUCCEEDS(s->clickTitle(s->column(u"name"_s)));
    CellViewer* viewer = openViewer(s->grid, s->source.index(2, s->column(u"pic"_s)));
    QVERIFY(viewer);
    // Lets the viewer handle its pending events before it is grabbed.
    QTest::qWait(50);
    QVERIFY(viewer->grab().save(shots + u"/cell-viewer.png"_s));
    viewer->close();
}

// Supplies the program's main function. The moc file included after it is needed because the class
// with Q_OBJECT is defined in a source file and not in a header.
QUORLIN_PROGRAM_TEST_MAIN(TestGridFeatures)
#include "tst_gridfeatures.moc"
