/*
 * Drives the program's real windows with simulated mouse and menu events, and checks that column
 * layouts, sorting and the window's place survive a restart. Most tests follow one path: make
 * tables on a backend, connect and open one, arrange its columns by hand, destroy and recreate the
 * windows, then compare snapshots of what the grid shows. Saved state passes from one set of
 * windows to the next through the files under XDG_CONFIG_HOME, which are wiped before each test.
 * The windows must be destroyed before those files are deleted or replaced, and helpers wait for
 * reading and sorting to end before a snapshot is taken.
 */
#include "app/Forms.h"
#include "app/Unit1.h"
#include "connect/Unit3.h"
#include "db/ConnectionPlace.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "dbui/ColumnLayoutStore.h"
#include "dbui/ColumnMenu.h"
#include "dbui/TDBGrid.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "widgets/KeyEdit.h"
#include "widgets/SettingsWriter.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace UiDriver;

namespace {

const QString sqliteDsnName = u"layout"_s;
// makeTables() and changedColumnsStillFit() spell this name out in their SQL, so a new name has to
// be changed there too.
const QString peopleTable = u"layout_people"_s;
const QString otherTable = u"layout_other"_s;

// Looked up afresh on each call, because restart() destroys the windows and a header pointer kept
// across it would dangle.
QHeaderView* titles() {
    return Form1->DBGrid1->horizontalHeader();
}

// init() deletes this directory with all it holds, so XDG_CONFIG_HOME has to name one set aside
// for the tests.
QString settingsDirectory() {
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

// Asks the program's own settings object, so the tests damage and inspect the very file the
// program uses.
QString settingsFile() {
    return programSettings()->fileName();
}

// The table to arrange and another one to open in between, with the values of one of its rows.
struct Tables {
    QString arranged;
    QString other;
    // Searched for in the settings by settingsHoldNoPasswordNorRowValue(), so a value here must
    // not also be a table name or a column title.
    QStringList rowValues;
};

// Makes the tables on `backend`; for Access they are those of nwind.mdb.
std::optional<Tables> makeTables(const QString& backend) {
    // Nothing is created for Access, so the names and values here must match what the fixture
    // holds. PREPARE checks beforehand that the fixture is there.
    if (backend == u"access"_s)
        return Tables{u"Customers"_s, u"Shippers"_s, {u"Alfreds Futterkiste"_s, u"Maria Anders"_s}};
    TADOConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
    // The drops come first so that tables left by an earlier run do not make CREATE TABLE fail.
    // The first statement that fails ends the work with no tables, which fails QVERIFY in PREPARE.
    for (const QString& sql :
         {u"DROP TABLE IF EXISTS layout_people"_s, u"DROP TABLE IF EXISTS layout_other"_s,
          u"CREATE TABLE layout_people (id INTEGER PRIMARY KEY, name VARCHAR(40), "
          "city VARCHAR(40), note VARCHAR(40))"_s,
          u"INSERT INTO layout_people VALUES (1, 'Alice 行值甲', 'Reykjavik', 'first'), "
          "(2, 'Bob', 'Ulaanbaatar', 'second'), (3, 'Carol', 'Antananarivo', 'third')"_s,
          u"CREATE TABLE layout_other (id INTEGER PRIMARY KEY, label VARCHAR(10))"_s,
          u"INSERT INTO layout_other VALUES (1, 'x')"_s}) {
        if (!TestSupport::exec(admin, sql))
            return std::nullopt;
    }
    return Tables{peopleTable, otherTable, {u"Alice 行值甲"_s, u"Ulaanbaatar"_s}};
}

// False if the double click fails or the table is still being read after 30 seconds. A saved sort
// may still be running when this returns true, so callers that compare rows wait for sortShown()
// as well.
bool open(const QString& table) {
    if (!doubleClickTable(table))
        return false;
    waitUntilIdle();
    return QTest::qWaitFor([] { return !Form1->ADOTable1.Reading(); }, 30000);
}

// What the user sees of the columns.
struct Arrangement {
    QStringList order; // the titles shown, left to right
    // Also left to right, since arrangement() walks the visual positions and a hidden section
    // keeps its own.
    QStringList hidden;
    QList<int> widths; // of the titles shown, in that order
    // Empty when the table is not sorted; sortOrder then keeps its default, so two unsorted
    // arrangements compare equal.
    QString sortColumn;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    QString firstRow; // the first row's cells shown, tab-separated
};

// `column` is the model's index, which stays the same when titles are dragged or hidden.
QString title(int column) {
    return Form1->DBGrid1->model()->headerData(column, Qt::Horizontal).toString();
}

Arrangement arrangement() {
    Arrangement a;
    QHeaderView* h = titles();
    // Walks positions on screen and maps each to the model's column. With four columns and the
    // last dragged to the front, the positions 0, 1, 2, 3 give the columns 3, 0, 1, 2.
    for (int visual = 0; visual < h->count(); ++visual) {
        const int c = h->logicalIndex(visual);
        if (h->isSectionHidden(c)) {
            a.hidden << title(c);
            continue;
        }
        a.order << title(c);
        a.widths << h->sectionSize(c);
        a.firstRow += gridText(0, c) + u'\t';
    }
    // The sort is read from the table, not from the header's indicator; layoutAndSortComeBack()
    // compares the two on its own.
    const TADOTable& table = Form1->ADOTable1;
    if (table.SortColumn() >= 0) {
        a.sortColumn = table.field(table.SortColumn()).name;
        a.sortOrder = table.SortOrder();
    }
    return a;
}

// A macro, not a function, so that a failing QCOMPARE leaves the test itself and reports the
// test's line. Each argument is evaluated once, so all six comparisons look at the same snapshot.
#define COMPARE_ARRANGEMENT(actual, expected)                                                      \
    do {                                                                                           \
        const Arrangement a_ = (actual);                                                           \
        const Arrangement e_ = (expected);                                                         \
        QCOMPARE(a_.order, e_.order);                                                              \
        QCOMPARE(a_.hidden, e_.hidden);                                                            \
        QCOMPARE(a_.widths, e_.widths);                                                            \
        QCOMPARE(a_.sortColumn, e_.sortColumn);                                                    \
        QCOMPARE(a_.sortOrder, e_.sortOrder);                                                      \
        QCOMPARE(a_.firstRow, e_.firstRow);                                                        \
    } while (false)

// In viewport coordinates, so it allows for scrolling. The column must be shown: for a hidden one
// Qt answers position -1 and size 0, and the point would miss every title.
int titleCentre(int column) {
    return titles()->sectionViewportPosition(column) + titles()->sectionSize(column) / 2;
}

// Drags the right edge of the column's title by `by` pixels, as the user widens a column.
void dragEdge(int column, int by) {
    QWidget* area = titles()->viewport();
    const int y = titles()->height() / 2;
    // The last pixel that still belongs to the column, close enough to the border for the header
    // to start a resize and not a move or a click.
    const int edge = titles()->sectionViewportPosition(column) + titles()->sectionSize(column) - 1;
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(edge, y));
    // Moves in quarters, as a hand would: with `by` 60 the pointer passes 15, 30, 45 and 60 pixels
    // from the edge.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(area, QPoint(edge + by * step / 4, y));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(edge + by, y));
    QCoreApplication::processEvents();
}

// Drags the title of `column` onto the left part of the title of `onto`.
void dragTitle(int column, int onto) {
    QWidget* area = titles()->viewport();
    const int y = titles()->height() / 2;
    // Gripped in the middle, away from the edges, where a press would resize the column.
    const int from = titleCentre(column);
    // Three pixels inside the target's left edge, so that the dragged title lands before it and
    // not after it.
    const int to = titles()->sectionViewportPosition(onto) + 3;
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(from, y));
    // Multiplying before dividing makes the last step end exactly at `to`. From 350 to 3, step 4
    // is at 177 and step 8 at 3; dividing first would stop at 6.
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(area, QPoint(from + (to - from) * step / 8, y));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(to, y));
    QCoreApplication::processEvents();
}

void clickTitle(int column) {
    QTest::mouseClick(titles()->viewport(), Qt::LeftButton, {},
                      QPoint(titleCentre(column), titles()->height() / 2));
}

// Waits until no sort is running, at most 30 seconds. It is true at once if none was started, so
// it does not show that the table is sorted.
bool sortShown() {
    return QTest::qWaitFor([] { return !Form1->ADOTable1.Sorting(); }, 30000);
}

// Right-clicks the title of `column` and chooses the entry whose object name or text is
// `entry`, in the menu or its submenu; answers the entries the menu showed. `shot` gets the
// window with the menu open over it.
QStringList chooseInTitleMenu(int column, const QString& entry, QPixmap* shot = nullptr) {
    QStringList shown;
    // Set before the menu is opened, because sendEvent() below is expected to return only when the
    // menu has closed. The lambda writes to `shown` by reference, so it has to run before this
    // function returns.
    QTimer::singleShot(50, [&shown, entry, shot] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without an open menu nothing is chosen and the answer stays an empty list.
        if (!menu)
            return;
        QAction* chosen = nullptr;
        // findChildren() goes down into submenus, so a hidden column can be chosen by its title.
        // If several actions match, the last one is taken.
        for (QAction* a : menu->findChildren<QAction*>()) {
            if (a->objectName() == entry || a->text() == entry)
                chosen = a;
        }
        // Lists the top level only. A greyed entry gets a suffix, so the tests can check its text
        // and its state in one comparison.
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator())
                shown << a->text() + (a->isEnabled() ? QString() : u" (disabled)"_s);
        }
        // Grabbing the window leaves out the menu, which is a window of its own, so the menu is
        // painted on top at the place where it stands.
        if (shot) {
            *shot = Form1->grab();
            QPainter painter(shot);
            painter.drawPixmap(Form1->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))), menu->grab());
        }
        // Closed before the action runs, so that whatever the action does happens with no popup
        // open. trigger() does nothing on a disabled action, which the test of the last visible
        // column relies on.
        menu->close();
        if (chosen)
            chosen->trigger();
    });
    const QPoint at(titleCentre(column), titles()->height() / 2);
    // The event carries the position in the viewport, which tells the column, and on the screen,
    // where a menu is placed; both come from the same point.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, titles()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(titles()->viewport(), &event);
    return shown;
}

// Every file under the settings directory, whole.
QByteArray everySettingsFile() {
    QByteArray all;
    // Hidden files count too, so nothing saved under a dot name is missed. The order of the files
    // is not fixed, so the result is fit for searching but not for comparing.
    QDirIterator files(settingsDirectory(), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// rows for the slot of the same name, which then runs once for each row.
class TestLayout : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row as well, so rows of one test do not see each other's
    // settings.
    void init();
    void cleanupTestCase();
    void connectionPlaceLeavesOutSecrets_data();
    void connectionPlaceLeavesOutSecrets();
    void layoutAndSortComeBack_data();
    void layoutAndSortComeBack();
    void resetLayoutForgets_data();
    void resetLayoutForgets();
    void changedColumnsStillFit_data();
    void changedColumnsStillFit();
    void titleMenuHidesShowsFitsAndAsksToFilter();
    void exportWritesWhatShows_data();
    void exportWritesWhatShows();
    void corruptSettingsStartWithDefaults_data();
    void corruptSettingsStartWithDefaults();
    void settingsHoldNoPasswordNorRowValue();
    void settingsFileIsReplacedWhole();
    void windowPlaceComesBack();
    void windowOffEveryScreenComesBack_data();
    void windowOffEveryScreenComesBack();
    void savedPlaceOffTheScreenOpensOnIt();
    void maximizedWindowComesBackMaximized();
    void screenshot();

private:
    // Destroys the program's windows and creates them again, as a new start of the program.
    void restart();
    // Connects, opens the table and waits until it is read; false if opening fails.
    bool connectAndOpen(const QString& backend, const QString& table);
    // The table as the grid first shows it, then arranged by the user: widened, a title
    // dragged to the front, a column hidden, sorted descending.
    std::optional<Arrangement> arrangeByHand(Arrangement* before = nullptr);

    // Owns the windows behind Form1 and Form3. Between reset() and the next restart() there are
    // none, and the Form pointers must not be used.
    std::unique_ptr<Forms> forms_;
};

void TestLayout::restart() {
    // The old windows go first. Created inside a single reset(), the new ones would read the
    // settings before the old ones had finished saving theirs.
    forms_.reset();
    forms_.reset(new Forms(createForms()));
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

// Each test starts as the program's first start: no settings at all.
void TestLayout::init() {
    // Destroyed before the directory is deleted, since windows that save as they close would
    // otherwise write settings back into it.
    forms_.reset();
    QDir(settingsDirectory()).removeRecursively();
    QDir().mkpath(settingsDirectory());
    restart();
}

void TestLayout::cleanupTestCase() {
    forms_.reset();
}

bool TestLayout::connectAndOpen(const QString& backend, const QString& table) {
    connectBackend(backend, sqliteDsnName);
    return open(table);
}

std::optional<Arrangement> TestLayout::arrangeByHand(Arrangement* before) {
    if (before)
        *before = arrangement();
    // The numbers are the model's columns, so at least three are needed. For layout_people: name
    // grows by 60 pixels, note moves before id, and city is hidden, which leaves note, id, name.
    dragEdge(1, 60);
    dragTitle(titles()->count() - 1, titles()->logicalIndex(0));
    chooseInTitleMenu(2, u"hideColumn"_s);
    clickTitle(1);
    // The second click must not fall into a sort still running, so each click waits for its own
    // sort to end.
    if (!sortShown())
        return std::nullopt;
    // The first click on a title sorts ascending; the second on the same title turns the order to
    // descending.
    clickTitle(1);
    if (!sortShown())
        return std::nullopt;
    return arrangement();
}

void addBackends() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("mariadb") << u"mariadb"_s;
    QTest::newRow("sqlite") << u"sqlite"_s;
    QTest::newRow("access") << u"access"_s;
}

// Not wrapped in do/while, because `tables` has to stay visible to the rest of the test. It
// therefore stands as a statement of its own, once in a scope. SQLite needs neither a server nor a
// fixture, so neither check applies to it.
#define PREPARE(backend, tables)                                                                   \
    if ((backend) == u"mariadb"_s && !TestSupport::mariaDb())                                      \
        QUORLIN_MISSING(u"no MariaDB test server"_s);                                              \
    if ((backend) == u"access"_s && TestSupport::fixture(u"nwind.mdb"_s).isEmpty())                \
        QUORLIN_MISSING(TestSupport::fixtureNotFound(u"nwind.mdb"_s));                             \
    const auto tables = makeTables(backend);                                                       \
    QVERIFY(tables)

void TestLayout::connectionPlaceLeavesOutSecrets_data() {
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("place");
    // The place keeps what tells one database from another, as lower-case keys in alphabetical
    // order with the braces removed. User, password and option are dropped, so the same tables
    // keep their layout under another user.
    QTest::newRow("mysql") << u"server=db.example;port=3306;database=shop;uid=ann;pwd=s3cret;"
                              "option=16386;driver={mysql}"_s
                           << u"database=shop;driver=mysql;port=3306;server=db.example"_s;
    // Other case and order must give the same place as the row above. The braces hold a semicolon,
    // so a plain split at each semicolon would tear the password apart.
    QTest::newRow("mysql written otherwise")
        << u"DRIVER={MySQL};SERVER=DB.Example;Password={s3;cret};Port=3306;Database=shop"_s
        << u"database=shop;driver=mysql;port=3306;server=db.example"_s;
    // The comma belongs to the server's name and stays; only the braces around it go.
    QTest::newRow("sql server") << u"server={host,1433};database=crm;uid=sa;pwd=x;"
                                   "driver={sql server}"_s
                                << u"database=crm;driver=sql server;server=host,1433"_s;
    QTest::newRow("dsn") << u"dsn=sales;uid=u;pwd=p"_s << u"dsn=sales"_s;
    // The path is cleaned, so db/../db becomes db and two spellings of one file share a layout.
    // The key that holds the database password is dropped like pwd.
    QTest::newRow("access") << u"Provider=Msdatashape.1;Data Provider=Microsoft.Jet.OLEDB.4.0;"
                               "Data Source=/home/ann/db/../db/nwind.mdb;Jet OLEDB:Database "
                               "Password=pw"_s
                            << u"data provider=microsoft.jet.oledb.4.0;data "
                               "source=/home/ann/db/nwind.mdb;provider=msdatashape.1"_s;
    // With nothing left that names a database, the place is empty.
    QTest::newRow("nothing of a place") << u"uid=u;pwd=p"_s << QString();
}

void TestLayout::connectionPlaceLeavesOutSecrets() {
    QFETCH(QString, connectionString);
    QFETCH(QString, place);
    QCOMPARE(connectionPlace(connectionString), place);
}

void TestLayout::layoutAndSortComeBack_data() {
    addBackends();
}

void TestLayout::layoutAndSortComeBack() {
    QFETCH(QString, backend);
    PREPARE(backend, tables);
    QVERIFY(connectAndOpen(backend, tables->arranged));
    // These checks make sure that the hand really changed something; otherwise an arrangement that
    // was never saved would still compare equal later.
    Arrangement before;
    const auto arranged = arrangeByHand(&before);
    QVERIFY(arranged);
    QCOMPARE(arranged->order.size(), before.order.size() - 1);
    QCOMPARE(arranged->order.front(), before.order.back());
    QCOMPARE(arranged->sortOrder, Qt::DescendingOrder);

    // Another table shows as the grid fits it, and the first comes back as it was left.
    QVERIFY(open(tables->other));
    // The first table's hidden column and sort must not leak into the next one; -1 means that the
    // header shows no sort indicator.
    QVERIFY(titles()->hiddenSectionCount() == 0);
    QCOMPARE(titles()->sortIndicatorSection(), -1);
    QVERIFY(open(tables->arranged));
    // The rows are read before the saved sort is done, so without this wait firstRow could come
    // from the unsorted table.
    QVERIFY(sortShown());
    COMPARE_ARRANGEMENT(arrangement(), *arranged);

    // And after the program starts again.
    restart();
    QVERIFY(connectAndOpen(backend, tables->arranged));
    QVERIFY(sortShown());
    COMPARE_ARRANGEMENT(arrangement(), *arranged);
    // The snapshot takes its sort from the table, so the arrow in the header is checked here
    // against it.
    QCOMPARE(titles()->sortIndicatorSection(), Form1->ADOTable1.SortColumn());
    QCOMPARE(titles()->sortIndicatorOrder(), Qt::DescendingOrder);

    // A table on another connection has a layout of its own.
    if (backend != u"sqlite"_s) {
        // From MariaDB to SQLite the table's name stays layout_people and only the connection
        // differs, which shows that the name alone does not pick the layout.
        QVERIFY(makeTables(u"sqlite"_s));
        QVERIFY(connectAndOpen(u"sqlite"_s, peopleTable));
        QCOMPARE(titles()->hiddenSectionCount(), 0);
    }
}

void TestLayout::resetLayoutForgets_data() {
    addBackends();
}

void TestLayout::resetLayoutForgets() {
    QFETCH(QString, backend);
    PREPARE(backend, tables);
    QVERIFY(connectAndOpen(backend, tables->arranged));
    Arrangement before;
    const auto arranged = arrangeByHand(&before);
    QVERIFY(arranged);
    // Restarted first, so that the reset has to undo a layout that was loaded from the settings
    // and not just one held in memory.
    restart();
    QVERIFY(connectAndOpen(backend, tables->arranged));
    QVERIFY(sortShown());
    QCOMPARE(arrangement().order, arranged->order);
    chooseInTitleMenu(0, u"resetLayout"_s);
    QVERIFY(sortShown());
    COMPARE_ARRANGEMENT(arrangement(), before);

    // The defaults must also hold when the table is left and opened again, and after a restart, so
    // the arranged layout must not be saved again on the way.
    QVERIFY(open(tables->other));
    QVERIFY(open(tables->arranged));
    COMPARE_ARRANGEMENT(arrangement(), before);
    restart();
    QVERIFY(connectAndOpen(backend, tables->arranged));
    COMPARE_ARRANGEMENT(arrangement(), before);
    // Resetting removes the table's entry; an entry holding default values would still contain the
    // name.
    QVERIFY(!everySettingsFile().contains(tables->arranged.toUtf8()));
}

void TestLayout::changedColumnsStillFit_data() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("mariadb") << u"mariadb"_s;
    QTest::newRow("sqlite") << u"sqlite"_s;
}

// The table lost the column that was hidden and the one it was sorted by, and gained one.
void TestLayout::changedColumnsStillFit() {
    QFETCH(QString, backend);
    PREPARE(backend, tables);
    QVERIFY(connectAndOpen(backend, peopleTable));
    const auto arranged = arrangeByHand();
    QVERIFY(arranged);
    QCOMPARE(arranged->order, (QStringList{u"note"_s, u"id"_s, u"name"_s}));
    QCOMPARE(arranged->hidden, QStringList{u"city"_s});
    const int noteWidth = arranged->widths.at(0);

    // The arrangement is saved and the windows are new before the table changes, so the program
    // first meets the new columns together with the old layout.
    restart();
    TADOConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
    QUORLIN_EXEC(admin, u"DROP TABLE layout_people"_s);
    QUORLIN_EXEC(admin, u"CREATE TABLE layout_people (id INTEGER PRIMARY KEY, "
                        "born VARCHAR(10), note VARCHAR(40))"_s);
    QUORLIN_EXEC(admin, u"INSERT INTO layout_people VALUES (1, '1990', 'a'), (2, '1991', 'b')"_s);
    QVERIFY(connectAndOpen(backend, peopleTable));
    QVERIFY(sortShown());
    // The saved order note, id, name, city meets the columns id, born, note. Name and city fall
    // away, note and id keep their order, and born goes after id.
    const Arrangement now = arrangement();
    // The new column shows after the one before it in the table.
    QCOMPARE(now.order, (QStringList{u"note"_s, u"id"_s, u"born"_s}));
    QCOMPARE(now.hidden, QStringList());
    // Widths follow the column's name: note was the model's column 3 and is now 2, yet it keeps
    // its width.
    QCOMPARE(now.widths.at(0), noteWidth);
    // The column it was sorted by is gone, so the table comes up unsorted.
    QCOMPARE(now.sortColumn, QString());
    QCOMPARE(gridRows(), 2);
}

void TestLayout::titleMenuHidesShowsFitsAndAsksToFilter() {
    PREPARE(u"sqlite"_s, tables);
    QVERIFY(connectAndOpen(u"sqlite"_s, peopleTable));
    const Arrangement fitted = arrangement();
    // Nothing is hidden yet, so the entry for showing hidden columns is greyed.
    QCOMPARE(chooseInTitleMenu(2, QString()),
             (QStringList{u"隐藏列“city”"_s, u"显示隐藏的列 (disabled)"_s, u"最适合的列宽"_s,
                          u"恢复默认布局"_s, u"筛选…"_s}));

    chooseInTitleMenu(2, u"hideColumn"_s);
    chooseInTitleMenu(3, u"hideColumn"_s);
    QCOMPARE(arrangement().hidden, (QStringList{u"city"_s, u"note"_s}));
    // Copied as shown: the hidden columns stay out.
    Form1->DBGrid1->selectAll();
    // The first two lines are the titles and the first row; city and note must be missing from
    // both.
    QCOMPARE(Form1->DBGrid1->selectedCellsText(true).section(u'\n', 0, 1),
             u"id\tname\n1\tAlice 行值甲"_s);
    QCOMPARE(Form1->DBGrid1->shownColumns(), (std::vector<int>{0, 1}));

    // Chosen by its text: a hidden column is listed in the submenu under its own title.
    chooseInTitleMenu(1, u"city"_s);
    QCOMPARE(arrangement().hidden, QStringList{u"note"_s});
    // The last column that shows cannot be hidden.
    chooseInTitleMenu(1, u"hideColumn"_s);
    // Only note was hidden before these two calls, so hiding name and city leaves id alone.
    chooseInTitleMenu(2, u"hideColumn"_s);
    QCOMPARE(arrangement().order, QStringList{u"id"_s});
    QVERIFY(chooseInTitleMenu(0, QString()).contains(u"隐藏列“id” (disabled)"_s));
    chooseInTitleMenu(0, u"showAllColumns"_s);
    QCOMPARE(arrangement().hidden, QStringList());

    dragEdge(1, 80);
    QCOMPARE(titles()->sectionSize(1), fitted.widths.at(1) + 80);
    // Fitting has to bring back exactly the width the grid chose when the table was first shown,
    // before the 80 pixels were added.
    chooseInTitleMenu(1, u"最适合的列宽"_s);
    QCOMPARE(titles()->sectionSize(1), fitted.widths.at(1));

    QSignalSpy filter(Form1->DBGrid1, &TDBGrid::filterRequested);
    chooseInTitleMenu(3, u"filterColumn"_s);
    QCOMPARE(filter.size(), 1);
    // The signal carries the model's column, here 3 for note.
    QCOMPARE(filter.at(0).at(0).toInt(), 3);
}

void TestLayout::exportWritesWhatShows_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("csv") << u"shown.csv"_s;
    QTest::newRow("xlsx") << u"shown.xlsx"_s;
}

// As copying: the columns that show, in the order their titles show.
void TestLayout::exportWritesWhatShows() {
    QFETCH(QString, file);
    PREPARE(u"sqlite"_s, tables);
    QVERIFY(connectAndOpen(u"sqlite"_s, peopleTable));
    // Note goes to the front and city is hidden, so both file formats must give note, id, name.
    dragTitle(3, 0);
    chooseInTitleMenu(2, u"hideColumn"_s);
    QTemporaryDir dir;
    QTimer answer;
    // The export opens a modal dialog that holds trigger() until it closes, so a timer has to
    // answer it. It tries again every 10 milliseconds until the dialog is visible, and stops
    // before accepting so that it answers only once.
    connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        answer.stop();
        dialog->setDirectory(dir.path());
        dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(file);
        // QFileDialog makes accept() protected; through QDialog it is public.
        static_cast<QDialog*>(dialog)->accept();
    });
    answer.start(10);
    MessageBoxAnswerer boxes;
    Form1->DBGrid1->exportAction()->trigger();
    const QString path = dir.filePath(file);
    if (file.endsWith(u".xlsx"_s)) {
        // The sheet's cells in order, texts inline: the titles first.
        QProcess unzip;
        // An xlsx file is a zip archive; -p writes the one sheet to standard output, so nothing
        // has to be unpacked on disk.
        unzip.start(u"unzip"_s, {u"-p"_s, path, u"xl/worksheets/sheet1.xml"_s});
        QVERIFY(unzip.waitForFinished(30000));
        const QString texts = QString::fromUtf8(unzip.readAllStandardOutput());
        const qsizetype note = texts.indexOf(u">note<"_s);
        const qsizetype id = texts.indexOf(u">id<"_s);
        const qsizetype name = texts.indexOf(u">name<"_s);
        // A missing title gives -1. Note must be at least 0 and the others greater, so this checks
        // that all three are there as well as their order.
        QVERIFY2(note >= 0 && note < id && id < name, qPrintable(texts));
        QVERIFY(texts.contains(u"Alice 行值甲"_s));
        QVERIFY(!texts.contains(u"city"_s));
        QVERIFY(!texts.contains(u"Reykjavik"_s));
        return;
    }
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // A byte order mark, if there is one, is removed before the titles and the first row are
    // compared.
    QCOMPARE(QString::fromUtf8(csv.readAll()).remove(QChar(0xfeff)).section(u"\r\n"_s, 0, 1),
             u"note,id,name\r\nfirst,1,Alice 行值甲"_s);
}

void TestLayout::corruptSettingsStartWithDefaults_data() {
    QTest::addColumn<QByteArray>("content");
    QByteArray noise(4096, '\0');
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator bytes(18);
    for (char& c : noise)
        c = static_cast<char>(bytes.bounded(256));
    QTest::newRow("random bytes") << noise;
    // Text where a number belongs, an empty value, a negative width and a height too large for a
    // 32-bit integer.
    QTest::newRow("values that make no sense")
        << QByteArray("[ColumnLayouts]\ntables=not a list of layouts\n"
                      "[MainWindow]\nx=abc\ny=\nwidth=-5\nheight=99999999999\n");
    // This list parses as JSON, but its place is a number and its table an array, so the types
    // inside have to be checked too.
    QTest::newRow("layouts of another shape")
        << QByteArray("[ColumnLayouts]\ntables=\"[{\\\"place\\\":1,\\\"table\\\":[]}]\"\n"
                      "[MainWindow]\nx=10\ny=10\nwidth=0\nheight=0\n");
    // Empty content stands for a directory in the place of the settings file.
    QTest::newRow("not a file") << QByteArray();
}

void TestLayout::corruptSettingsStartWithDefaults() {
    QFETCH(QByteArray, content);
    PREPARE(u"sqlite"_s, tables);
    const QSize firstSize = Form1->size();
    QVERIFY(connectAndOpen(u"sqlite"_s, peopleTable));
    Arrangement before;
    QVERIFY(arrangeByHand(&before));
    Form1->resize(firstSize + QSize(40, 30));
    // The windows must be gone before the file is replaced, or their last save would overwrite the
    // damaged content.
    forms_.reset();

    const QString path = settingsFile();
    // Removing the file also shows that the program had written one, so it is this path that the
    // damage reaches.
    QVERIFY(QFile::remove(path));
    if (content.isEmpty()) {
        // mkpath() makes a directory under the file's own name, which can be neither read nor
        // written as a file.
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    restart();
    QCOMPARE(Form1->size(), firstSize);
    QVERIFY(connectAndOpen(u"sqlite"_s, peopleTable));
    COMPARE_ARRANGEMENT(arrangement(), before);
    // And the program goes on remembering where it can write.
    dragEdge(0, 30);
    const int widened = titles()->sectionSize(0);
    restart();
    QVERIFY(connectAndOpen(u"sqlite"_s, peopleTable));
    // Where a directory blocks the path nothing could be saved, so the fitted width returns; in
    // the other cases the widened one does.
    QCOMPARE(titles()->sectionSize(0), content.isEmpty() ? before.widths.at(0) : widened);
}

void TestLayout::settingsHoldNoPasswordNorRowValue() {
    QUORLIN_REQUIRE_MARIADB(server);
    PREPARE(u"mariadb"_s, tables);
    // Goes through the connection dialog and not connectBackend(), so the password takes the way
    // it takes when a user types it.
    Form1->MYSQL1->trigger();
    Form3->Edit1->setText(server->host);
    Form3->Edit4->setText(QString::number(server->port));
    Form3->Edit2->setText(server->database);
    Form3->Edit3->setText(server->secretUser);
    Form3->Edit5->setText(server->secretPassword);
    Form3->Button1->click();
    waitUntilIdle();
    QVERIFY(Form1->ADOConnection1.Connected());
    QVERIFY(open(peopleTable));
    QVERIFY(arrangeByHand());
    restart();

    const QByteArray all = everySettingsFile();
    // Shows that a layout was saved at all; without it the checks for missing values would pass on
    // empty settings.
    QVERIFY(all.contains(peopleTable.toUtf8()));
    QVERIFY(!all.contains(server->secretPassword.toUtf8()));
    for (const QString& value : tables->rowValues) {
        QVERIFY2(!all.contains(value.toUtf8()), qPrintable(value));
        // Nor as QSettings would escape it.
        QSettings settings(settingsFile(), QSettings::IniFormat);
        // A value with Chinese characters may be stored escaped and would not be found in the raw
        // bytes, so the values are also searched as QSettings decodes them.
        for (const QString& key : settings.allKeys())
            QVERIFY2(!settings.value(key).toString().contains(value), qPrintable(key));
    }
}

void TestLayout::settingsFileIsReplacedWhole() {
    PREPARE(u"sqlite"_s, tables);
    QVERIFY(connectAndOpen(u"sqlite"_s, peopleTable));
    QVERIFY(arrangeByHand());
    restart();
    // Held open, the file as it was keeps its inode, and what it holds shows whether anything
    // wrote into it.
    QFile old(settingsFile());
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    QVERIFY(before.contains(peopleTable.toUtf8()));

    QVERIFY(connectAndOpen(u"sqlite"_s, peopleTable));
    // Changes the layout, so that the next restart has something different to save.
    dragEdge(0, 25);
    restart();
    QFile now(settingsFile());
    QVERIFY(now.open(QIODevice::ReadOnly));
    QVERIFY(now.readAll() != before);
    // A new file took the old one's name, and the old one was never written into: a write cut
    // short leaves the file as it was.
    struct stat oldFile {};
    struct stat newFile {};
    // Taken from the open handles and not from the path, which by now leads to the new file. While
    // the old file is held open its inode number cannot be given to another, so different numbers
    // do mean different files.
    QCOMPARE(::fstat(old.handle(), &oldFile), 0);
    QCOMPARE(::fstat(now.handle(), &newFile), 0);
    QVERIFY(oldFile.st_ino != newFile.st_ino);
    QVERIFY(old.seek(0));
    QCOMPARE(old.readAll(), before);
    // Replacing the file must not leave a temporary one behind; only the settings and their lock
    // may remain.
    const QStringList left = QFileInfo(settingsFile()).dir().entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left)
        QVERIFY2(name == u"Quorlin.conf"_s || name == u"Quorlin.conf.lock"_s, qPrintable(name));
}

void TestLayout::windowPlaceComesBack() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Fits inside the screen with room on all sides, so nothing has to be adjusted. On 1920 by
    // 1080 from 0,0 it is 1860 by 1010 at 20,30, ending 40 pixels short of the right and bottom
    // edges.
    const QRect place(screen.left() + 20, screen.top() + 30, screen.width() - 60,
                      screen.height() - 70);
    Form1->setGeometry(place);
    restart();
    QCOMPARE(Form1->geometry(), place);
}

void TestLayout::windowOffEveryScreenComesBack_data() {
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("placed");
    const QRect first(0, 0, 1920, 1080);
    const QRect second(1920, 0, 1280, 1024);
    QTest::newRow("on the screen")
        << QRect(100, 100, 700, 500) << QList{first} << QRect(100, 100, 700, 500);
    // Out of sight, so it is centred at its own size: (1920 - 700) / 2 = 610 and (1080 - 500) / 2
    // = 290.
    QTest::newRow("far right") << QRect(5000, 100, 700, 500) << QList{first}
                               << QRect(610, 290, 700, 500);
    // From -490 with a height of 500, only 10 pixels reach the screen, which counts as off it.
    QTest::newRow("above the top")
        << QRect(100, -490, 700, 500) << QList{first} << QRect(610, 290, 700, 500);
    // From 1900 only 20 of the 1920 pixels' width are left for the window, again too few, so it is
    // centred.
    QTest::newRow("only its left edge shows")
        << QRect(1900, 100, 700, 500) << QList{first} << QRect(610, 290, 700, 500);
    QTest::newRow("larger than the screen")
        << QRect(0, 0, 3000, 2000) << QList{first} << QRect(0, 0, 1920, 1080);
    // Enough of it shows to keep its place across; it only moves up until the bottom fits, 1080 -
    // 500 = 580.
    QTest::newRow("bottom below the screen")
        << QRect(100, 900, 700, 500) << QList{first} << QRect(100, 580, 700, 500);
    // The second screen runs from 1920 to 3200, so the window from 2000 to 2700 lies wholly on it
    // and stays.
    QTest::newRow("on the second screen")
        << QRect(2000, 100, 700, 500) << QList{first, second} << QRect(2000, 100, 700, 500);
    QTest::newRow("the second screen is gone")
        << QRect(2000, 100, 700, 500) << QList{first} << QRect(610, 290, 700, 500);
    // Grown to the smallest size the test passes in, 200 by 150, with the corner kept.
    QTest::newRow("too small") << QRect(100, 100, 10, 10) << QList{first}
                               << QRect(100, 100, 200, 150);
}

void TestLayout::windowOffEveryScreenComesBack() {
    QFETCH(QRect, saved);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, placed);
    // The screens are passed in as plain rectangles, so layouts of several screens can be tested
    // on a machine with one.
    QCOMPARE(WindowPlacement::onScreens(saved, screens, QSize(200, 150)), placed);
}

void TestLayout::savedPlaceOffTheScreenOpensOnIt() {
    // Differs from the size the window starts with, so the last check tells a restored size from
    // the default one.
    const QSize size = Form1->size() - QSize(20, 10);
    Form1->setGeometry(QRect(QPoint(40000, 30000), size));
    restart();
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(Form1->geometry()));
    QCOMPARE(Form1->size(), size);
}

void TestLayout::maximizedWindowComesBackMaximized() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect normal(screen.left() + 10, screen.top() + 20, screen.width() / 2,
                       screen.height() / 2);
    Form1->setGeometry(normal);
    Form1->showMaximized();
    // Changes of window state may arrive later, so these checks are repeated until they hold or
    // time out.
    QTRY_VERIFY(Form1->isMaximized());
    restart();
    QTRY_VERIFY(Form1->isMaximized());
    // Back from maximized, it goes where it was before.
    Form1->showNormal();
    // Fails if the maximized geometry had been saved in place of the normal one.
    QTRY_COMPARE(Form1->geometry(), normal);
}

void TestLayout::screenshot() {
    const QString shots = qEnvironmentVariable("QUORLIN_SHOTS");
    if (shots.isEmpty())
        QSKIP("set QUORLIN_SHOTS to a directory to take screenshots");
    PREPARE(u"access"_s, tables);
    QVERIFY(connectAndOpen(u"access"_s, u"Customers"_s));
    // One column is hidden first, so that the entry for showing hidden columns is not greyed in
    // the picture.
    chooseInTitleMenu(4, u"hideColumn"_s);
    QPixmap shot;
    chooseInTitleMenu(2, QString(), &shot);
    QVERIFY(shot.save(shots + u"/i18-title-menu.png"_s));
}

int main(int argc, char** argv) {
    // Made before the test object, and so destroyed after it, because widgets need a living
    // QApplication.
    QApplication application(argc, argv);
    QApplication::setApplicationName(u"Quorlin - By  Marrowick"_s);
    TestLayout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_layout.moc"
