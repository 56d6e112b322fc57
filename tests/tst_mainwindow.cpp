/*
 * Tests the main window as the user meets it: what it shows at the start, its menu, its layout at
 * several sizes, and the actions that open other windows, list tables, search and close. The
 * windows are created once in initTestCase, shared through the global Form pointers and destroyed
 * in cleanupTestCase. State therefore carries over from one slot to the next, and the slots depend
 * on the order in which they are declared. Those that need data make a SQLite data source first
 * and connect through Form4 as a user would.
 */
#include "app/Forms.h"
#include "app/TStatusBar.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "browse/Unit6.h"
#include "connect/Unit2.h"
#include "connect/Unit3.h"
#include "connect/Unit4.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDBNavigator.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "widgets/KeyEdit.h"

#include <QtTest>
#include <QtWidgets>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Two widgets answer to the name Panel1, a label in the status bar and the heading frame over the
// table list. Asking for a QLabel picks the label.
QLabel* panel(int index) {
    return Form1->findChild<QLabel*>(u"Panel%1"_s.arg(index), Qt::FindChildrenRecursively);
}

QAction* menuEntry(const QString& name) {
    return Form1->findChild<QAction*>(name);
}

// Resizes the main window so that its outer size, frame included, is `outer`.
void resizeOuter(QSize outer) {
    // resize() takes the size without the frame, so the frame's share is taken off first. If the
    // frame adds 2 by 30, an outer size of 721 by 504 means resizing to 719 by 474.
    const QSize frame = Form1->frameGeometry().size() - Form1->geometry().size();
    Form1->resize(outer - frame);
    // Lets the resize and what follows from it be handled before the caller reads positions.
    QCoreApplication::processEvents();
}

// Answers the next modal message box with `button` once it is open, recording what it said.
struct BoxAnswer {
    ExpectedBoxes expected;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;

    void answerNext(QMessageBox::StandardButton button) {
        // The box runs its own event loop inside the call that opens it, so the answer has to be
        // scheduled beforehand and comes from a timer. The timer holds `this`, so the object must
        // live until the box was answered. With Form1 as context, a pending timer is dropped if
        // the window is destroyed.
        QTimer::singleShot(10, Form1, [this, button] { poll(button); });
    }

private:
    void poll(QMessageBox::StandardButton button) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No message box is open yet, so it looks again 10 ms later.
        if (!box) {
            QTimer::singleShot(10, Form1, [this, button] { poll(button); });
            return;
        }
        // Everything is copied before the click, because the click ends the box.
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(button)->click();
    }
};

} // namespace

// Qt Test runs the slots in the order declared here. startState expects a window that never
// connected, so it comes before the slots that connect.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void sixWindowsOnlyTheFirstVisible();
    void startState();
    void menu();
    void picturesAreDecodedJpegs_data();
    void picturesAreDecodedJpegs();
    void resizeFollowsOuterWidth_data();
    void resizeFollowsOuterWidth();
    void gridAndListEndAtStatusBar_data();
    void gridAndListEndAtStatusBar();
    void menuEntriesShowTheirWindows();
    void tableListSearchAndRefreshAreWired();
    // Has to stay last: it ends with Form1 closed, while other slots expect it to be visible.
    void closeQuestion();

private:
    // Owns the windows behind the global pointers from initTestCase to cleanupTestCase.
    std::unique_ptr<Forms> forms_;
};

void TestMainWindow::initTestCase() {
    QApplication::setApplicationName(u"Quorlin - By  Marrowick"_s);
    forms_.reset(new Forms(createForms()));
    // The layout slots compare real frame sizes, which a window has only once it is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void TestMainWindow::cleanupTestCase() {
    forms_.reset();
    // The global pointer must be cleared along with the window, so that nothing reaches a
    // destroyed one through it.
    QVERIFY(Form1 == nullptr);
}

void TestMainWindow::sixWindowsOnlyTheFirstVisible() {
    QVERIFY(Form1->isVisible());
    const QList<QWidget*> others{Form2, Form3, Form4, Form5, Form6};
    const QStringList names{u"Form2"_s, u"Form3"_s, u"Form4"_s, u"Form5"_s, u"Form6"_s};
    // The two lists run in step: names[i] is the object name expected of others[i]. The pointer is
    // checked before it is used.
    for (qsizetype i = 0; i < others.size(); ++i) {
        QVERIFY(others[i]);
        QCOMPARE(others[i]->objectName(), names[i]);
        QVERIFY(!others[i]->isVisible());
    }
}

void TestMainWindow::startState() {
    QCOMPARE(Form1->windowTitle(), u"Quorlin - By  Marrowick"_s);
    QVERIFY(!Form1->windowIcon().isNull());

    QCOMPARE(panel(0)->text(), u"当前没有连接"_s);
    QCOMPARE(panel(1)->text(), u"支持类型：MYSQL，MSSQL，ACCESS及ODBC数据源"_s);
    QCOMPARE(panel(2)->text(), QString());
    for (int i = 0; i < 3; ++i)
        QCOMPARE(panel(i)->alignment(), Qt::AlignCenter);

    for (const QString& name : {u"MSSQL1"_s, u"MYSQL1"_s, u"ACCESS1"_s, u"ODBC1"_s, u"A1"_s})
        QVERIFY2(menuEntry(name)->isEnabled(), qPrintable(name));
    // Running SQL and refreshing need a connection, so both entries start disabled while the
    // connecting ones are enabled.
    QVERIFY(!menuEntry(u"SQLS1"_s)->isEnabled());
    QVERIFY(!menuEntry(u"R1"_s)->isEnabled());

    auto* keyword = Form1->findChild<QLineEdit*>(u"Edit1"_s);
    QCOMPARE(keyword->text(), u"关键字"_s);
    QVERIFY(!keyword->isEnabled());
    QVERIFY(!Form1->findChild<QPushButton*>(u"Button1"_s)->isEnabled());
    QCOMPARE(Form1->findChild<QPushButton*>(u"Button1"_s)->text(), u"搜索(S)"_s);

    QCOMPARE(Form1->ListBox1->count(), 0);
    QCOMPARE(Form1->ComboBox1->count(), 0);
    QVERIFY(!Form1->ComboBox1->isEditable());
    QVERIFY(!Form1->ADOConnection1.Connected());
    QVERIFY(!Form1->ADOTable1.Active());
    // Checks the chain that brings rows to the screen: the grid reads from DataSource1, which
    // reads from ADOTable1. With the table closed, the grid has no rows.
    QCOMPARE(Form1->DataSource1.DataSet(), &Form1->ADOTable1);
    QCOMPARE(Form1->DBGrid1->DataSource(), &Form1->DataSource1);
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), 0);

    // QLabel derives from QFrame, so this search could also return the status bar's label of the
    // same name. The next check makes sure that it found the heading.
    const auto* heading = Form1->findChild<QFrame*>(u"Panel1"_s);
    QVERIFY(!qobject_cast<const QLabel*>(heading));
    QCOMPARE(heading->findChild<QLabel*>()->text(), u"数据表显示区"_s);
}

void TestMainWindow::menu() {
    const QList<QAction*> top = Form1->menuBar()->actions();
    QStringList captions;
    for (QAction* action : top) {
        // Each action becomes "name=text", with two spaces before the entries of a menu, so one
        // list comparison covers names, captions, nesting and order. The separator has neither
        // name nor text and shows up as "  =".
        captions << action->objectName() + u'=' + action->text();
        for (QAction* entry : action->menu()->actions())
            captions << u"  "_s + entry->objectName() + u'=' + entry->text();
    }
    QCOMPARE(captions,
             (QStringList{u"D1=连接(&C)"_s, u"  MSSQL1=M&sSql服务器"_s, u"  MYSQL1=M&ySql服务器"_s,
                          u"  ACCESS1=&Access数据库"_s, u"  ODBC1=ODBC数据源(&O)"_s,
                          // Below the designed entries, after a separator.
                          u"  ="_s, u"  RecentMenu=最近的连接(&R)"_s, u"T1=工具(&T)"_s,
                          u"  SQLS1=执行SQL(&S)"_s, u"  R1=刷新(&R)"_s, u"H1=帮助 (&H)"_s,
                          u"  A1=关于(&A)"_s}));
}

void TestMainWindow::picturesAreDecodedJpegs_data() {
    QTest::addColumn<QWidget*>("window");
    QTest::addColumn<QSize>("size");
    // The window pointers are already set when these rows are built, since initTestCase runs
    // before the first data function.
    QTest::newRow("MS SQL") << static_cast<QWidget*>(Form2) << QSize(101, 34);
    QTest::newRow("MySQL") << static_cast<QWidget*>(Form3) << QSize(81, 43);
    QTest::newRow("About") << static_cast<QWidget*>(Form5) << QSize(234, 208);
}

void TestMainWindow::picturesAreDecodedJpegs() {
    QFETCH(QWidget*, window);
    QFETCH(QSize, size);
    // Checked first so that a missing JPEG plugin is reported as such and not as a picture of the
    // wrong size.
    QVERIFY(QImageReader::supportedImageFormats().contains("jpeg"));
    const auto* image = window->findChild<QLabel*>(u"Image1"_s);
    QCOMPARE(image->pixmap().size(), size);
    QCOMPARE(image->size(), size);
    // Something was drawn: a decoded picture is never one flat colour.
    const QImage pixels = image->pixmap().toImage();
    // Compares the corner with the middle, which for the picture of 101 by 34 is the pixel at (50,
    // 17).
    QVERIFY(pixels.pixel(0, 0) != pixels.pixel(size.width() / 2, size.height() / 2));
}

void TestMainWindow::resizeFollowsOuterWidth_data() {
    QTest::addColumn<int>("outerWidth");
    QTest::addColumn<int>("buttonLeft");
    QTest::addColumn<int>("comboBoxLeft");
    QTest::addColumn<int>("gridWidth");
    QTest::addColumn<int>("editWidth");
    QTest::addColumn<int>("panel1Width");
    // Each value is the outer width less a fixed amount: 80 for the button, 162 for the combo box,
    // 122 for the grid, 550 for the keyword box and 290 for the panel. At 721 that gives 641, 559,
    // 599, 171 and 431.
    QTest::newRow("design width") << 721 << 641 << 559 << 599 << 171 << 431;
    QTest::newRow("wider") << 1000 << 920 << 838 << 878 << 450 << 710;
    QTest::newRow("narrower") << 600 << 520 << 438 << 478 << 50 << 310;
    // Here 540 - 550 would be -10, and the keyword box is expected to stop at width 0.
    QTest::newRow("keyword box vanishes") << 540 << 460 << 378 << 418 << 0 << 250;
}

void TestMainWindow::resizeFollowsOuterWidth() {
    QFETCH(int, outerWidth);
    QFETCH(int, buttonLeft);
    QFETCH(int, comboBoxLeft);
    QFETCH(int, gridWidth);
    QFETCH(int, editWidth);
    QFETCH(int, panel1Width);

    resizeOuter({outerWidth, 504});
    // If the window system or a minimum size had changed the width, the numbers below would be
    // compared against the wrong one.
    QCOMPARE(Form1->frameGeometry().width(), outerWidth);
    QCOMPARE(Form1->Button1->x(), buttonLeft);
    QCOMPARE(Form1->ComboBox1->x(), comboBoxLeft);
    QCOMPARE(Form1->DBGrid1->width(), gridWidth);
    QCOMPARE(Form1->Edit1->width(), editWidth);
    QCOMPARE(panel(1)->width(), panel1Width);
    QCOMPARE(panel(0)->width(), 117);

    // Nothing else moves.
    QCOMPARE(Form1->ListBox1->pos(), QPoint(1, 27));
    QCOMPARE(Form1->ListBox1->width(), 117);
    QCOMPARE(Form1->DBGrid1->pos(), QPoint(118, 27));
    QCOMPARE(Form1->DBNavigator1->geometry(), QRect(118, 3, 260, 22));
    QCOMPARE(Form1->Edit1->pos(), QPoint(383, 3));
    QCOMPARE(Form1->ComboBox1->y(), 3);
    QCOMPARE(Form1->Button1->y(), 2);
    QCOMPARE(Form1->Panel1->geometry(), QRect(2, 2, 117, 26));
    QCOMPARE(Form1->StatusBar1->x(), 0);
}

void TestMainWindow::gridAndListEndAtStatusBar_data() {
    QTest::addColumn<int>("outerHeight");
    QTest::newRow("design height") << 504;
    QTest::newRow("taller") << 700;
    QTest::newRow("shorter") << 300;
}

void TestMainWindow::gridAndListEndAtStatusBar() {
    QFETCH(int, outerHeight);
    // The width stays at the design value, so only the height differs between the rows.
    resizeOuter({721, outerHeight});
    QCOMPARE(Form1->frameGeometry().height(), outerHeight);

    // The widgets need not share a parent, so all positions are mapped into Form1's coordinates
    // before they are compared.
    const int statusBarTop = Form1->StatusBar1->mapTo(Form1, QPoint(0, 0)).y();
    const auto bottomOf = [](QWidget* w) { return w->mapTo(Form1, QPoint(0, w->height())).y(); };
    QCOMPARE(bottomOf(Form1->DBGrid1), statusBarTop);
    QCOMPARE(bottomOf(Form1->ListBox1), statusBarTop);
    QCOMPARE(Form1->StatusBar1->height(), 24);
    // The status bar is 24 high, so the point 24 below its top must be the window's lower edge.
    QCOMPARE(Form1->StatusBar1->mapTo(Form1, QPoint(0, 24)).y(), Form1->height());
    // The grid's last row and its scroll bar are not under the status bar: the status bar does
    // not overlap anything of the grid.
    QVERIFY(!Form1->StatusBar1->geometry().intersects(
        QRect(Form1->DBGrid1->mapTo(Form1, QPoint(0, 0)), Form1->DBGrid1->size())));
}

void TestMainWindow::menuEntriesShowTheirWindows() {
    const QList<std::pair<QString, QWidget*>> entries{
        {u"MSSQL1"_s, Form2}, {u"MYSQL1"_s, Form3}, {u"ODBC1"_s, Form4}, {u"A1"_s, Form5}};
    for (const auto& [name, window] : entries) {
        menuEntry(name)->trigger();
        // trigger() may return before the window is up; the checks wait until the program has
        // nothing left to do.
        UiDriver::waitUntilIdle();
        QVERIFY2(window->isVisible(), qPrintable(name));
        // A modal window would block the main window while it is open.
        QVERIFY(!window->isModal());
        // Again while visible: it stays, once.
        menuEntry(name)->trigger();
        UiDriver::waitUntilIdle();
        QVERIFY(window->isVisible());
        window->close();
        QVERIFY(!window->isVisible());
    }
    QVERIFY(Form1->isVisible());

    // Disabled until a connection was made: the entry runs nothing.
    menuEntry(u"SQLS1"_s)->trigger();
    UiDriver::waitUntilIdle();
    QVERIFY(!Form6->isVisible());
    // No connection was made up to here, so the entry is enabled by hand to show that it is wired
    // to Form6. It is disabled again at the end to leave the state that was found.
    menuEntry(u"SQLS1"_s)->setEnabled(true);
    menuEntry(u"SQLS1"_s)->trigger();
    UiDriver::waitUntilIdle();
    QVERIFY(Form6->isVisible());
    Form6->close();
    menuEntry(u"SQLS1"_s)->setEnabled(false);
}

// The handlers themselves are tested with the table view and the search; here, that the main
// window's members reach them.
void TestMainWindow::tableListSearchAndRefreshAreWired() {
    TestSupport::registerSqliteDsn(u"wired"_s, TestSupport::newSqliteFile(u"wired"_s));
    TADOConnection setup;
    setup.setConnectionString(u"dsn=wired"_s);
    QUORLIN_EXEC(setup, u"CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT)"_s);
    QUORLIN_EXEC(setup, u"INSERT INTO people VALUES (1, 'O''Brien'), (2, '李明')"_s);
    setup.Close();

    // Connects the way a user does, by typing the data source's name into Form4 and pressing its
    // button.
    Form4->Edit1->setText(u"wired"_s);
    Form4->Button1->click();
    UiDriver::waitUntilIdle();
    QCOMPARE(Form1->ListBox1->count(), 1);

    QVERIFY(UiDriver::doubleClickTable(u"people"_s));
    // The panel shows the table's name and its row count, two for the two rows inserted.
    QCOMPARE(panel(2)->text(), u"people (2)"_s);
    QVERIFY(Form1->Edit1->isEnabled());
    QCOMPARE(Form1->ComboBox1->count(), 2);

    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    // The first click empties the box of its placeholder "关键字", which would otherwise be searched
    // for along with the typed text.
    QCOMPARE(Form1->Edit1->text(), QString());
    Form1->ComboBox1->setCurrentIndex(1);
    // The keyword contains a single quote, which also ends a string in SQL. Of the two names only
    // O'Brien contains 'B, so the one hit shows that the quote was searched for as plain text.
    QTest::keyClicks(Form1->Edit1, u"'B"_s);
    QTest::keyClick(Form1->Edit1, Qt::Key_Return);
    UiDriver::waitUntilIdle();
    QCOMPARE(panel(2)->text(), u" 共找到记录：(1)"_s);
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), 1);

    Form1->R1->trigger();
    UiDriver::waitUntilIdle();
    // Refreshing drops the open table: the panel asks for a table again, while the list still
    // holds its one entry.
    QCOMPARE(panel(2)->text(), u"请选择数据表"_s);
    QCOMPARE(Form1->ListBox1->count(), 1);
}

void TestMainWindow::closeQuestion() {
    TestSupport::registerSqliteDsn(u"closing"_s, TestSupport::newSqliteFile(u"closing"_s));
    TADOConnection setup;
    setup.setConnectionString(u"dsn=closing"_s);
    QUORLIN_EXEC(setup, u"CREATE TABLE kept (id INTEGER PRIMARY KEY)"_s);
    setup.Close();
    Form4->Edit1->setText(u"closing"_s);
    Form4->Button1->click();
    UiDriver::waitUntilIdle();
    QVERIFY(Form1->ADOConnection1.Connected());
    const int listed = Form1->ListBox1->count();
    QCOMPARE(listed, 1);

    BoxAnswer no;
    // Has to be armed before close(), which does not return until the question was answered.
    no.answerNext(QMessageBox::No);
    QVERIFY(!Form1->close());
    QCOMPARE(no.text, u"确定要退出吗？"_s);
    QCOMPARE(no.icon, QMessageBox::Question);
    QCOMPARE(no.buttons, QMessageBox::Yes | QMessageBox::No);
    // After No, the window, the connection and the table list must all be as they were before.
    QVERIFY(Form1->isVisible());
    QVERIFY(Form1->ADOConnection1.Connected());
    QCOMPARE(Form1->ListBox1->count(), listed);

    BoxAnswer yes;
    yes.answerNext(QMessageBox::Yes);
    QVERIFY(Form1->close());
    QCOMPARE(yes.text, u"确定要退出吗？"_s);
    QVERIFY(!Form1->isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
