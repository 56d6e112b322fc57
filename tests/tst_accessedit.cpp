/*
 * Drives the main window against a throwaway copy of an Access file and checks what reaches that
 * file when a user edits cells. Each test calls openCopy, which sets copy_ and opens one table
 * through Form1, then acts on the grid with keystrokes or actions. The outcome is judged from
 * outside the window: FreshRead reads the file over a connection of its own, and digestOf tells
 * whether its bytes changed. Form1 is shared by the tests, so cleanup must cancel, close and wait
 * before the next one starts.
 */
#include "app/Forms.h"
#include "app/Unit1.h"
#include "browse/Unit6.h"
#include "db/AccessFileEditor.h"
#include "db/RowFilter.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "dbui/CellText.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDBNavigator.h"
#include "dbui/TDataSource.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "widgets/KeyMemo.h"

#include <QAction>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// An unreadable file gives an empty array. That cannot equal a real digest, since SHA-256 yields
// 32 bytes even for an empty file.
QByteArray digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QString connectionStringOf(const QString& path) {
    return u"Provider=Msdatashape.1;Data Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s + path;
}

// The rows of `table` as a new connection reads them from the file now.
struct FreshRead {
    // Declared before the table, which is built on it; members are destroyed in reverse order, so
    // the table goes first.
    TADOConnection connection;
    TADOTable table{connection};

    FreshRead(const QString& path, const QString& name) {
        connection.setConnectionString(connectionStringOf(path));
        table.setTableName(name);
        bool ended = false;
        // The callback fires at the end of the request whatever its result, and the error is not
        // passed on. A failed open therefore has to show in what the caller compares.
        table.Open([&ended](RequestEnd, const std::exception_ptr&) { ended = true; });
        // Waiting this way keeps the event loop running, so the callback can be delivered. It
        // writes to a local variable by reference, so it must not fire once the constructor has
        // returned; a wait of two minutes without an end calls stopWork first.
        if (!QTest::qWaitFor([&ended] { return ended; }, 120000))
            connection.stopWork();
    }
};

int columnNamed(const QString& name) {
    return Form1->ADOTable1.fieldIndex(name);
}

QModelIndex gridCell(int row, int column) {
    return Form1->DBGrid1->model()->index(row, column);
}

// Item views place their cell editors as children of the viewport. An editor that was just closed
// can stay there, hidden, until its deferred deletion, so only a visible one counts; null means
// that no cell is being edited.
QLineEdit* gridEditor() {
    const auto editors = Form1->DBGrid1->viewport()->findChildren<QLineEdit*>();
    for (QLineEdit* e : editors) {
        if (e->isVisible())
            return e;
    }
    return nullptr;
}

// Types `text` into a cell as a user does and presses Enter, which posts the row.
bool typeAndPost(int row, int column, const QString& text) {
    // False means that F2 opened no editor. True only says that the keys were sent: the post may
    // still be running or be refused, so callers wait for the table's state or a message box.
    const QModelIndex index = gridCell(row, column);
    Form1->DBGrid1->setFocus();
    Form1->DBGrid1->setCurrentIndex(index);
    QTest::keyClick(Form1->DBGrid1, Qt::Key_F2);
    QLineEdit* editor = gridEditor();
    if (!editor)
        return false;
    // Selecting everything and deleting it makes the typed text replace the old value instead of
    // being added to it.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    return true;
}

// What the grid's shortcut `keys` does, as its own action carries it out.
void triggerShortcut(const QKeySequence& keys) {
    // Triggering the action directly does not depend on which window has the focus. A sequence
    // that matches no action does nothing, so callers have to check the effect.
    const auto actions = Form1->DBGrid1->actions();
    for (QAction* action : actions) {
        if (action->shortcut() == keys)
            action->trigger();
    }
}

} // namespace

class TestAccessEdit : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // Path of the current test's copy, set by openCopy and read by the digests and the fresh
    // reads.
    QString copy_;

    // A fresh copy of the fixture `name`, connected through the window and `table` open.
    bool openCopy(const QString& name, const QString& table) {
        const QString fixture = TestSupport::fixture(name);
        if (fixture.isEmpty())
            return false;
        // The Chinese characters and the space take such a path through the connection string and
        // the file writer as well.
        copy_ = dir_.filePath(u"副本 "_s + name);
        // QFile::copy refuses to overwrite, and data rows reuse the same fixture name, so the
        // earlier copy has to go first.
        QFile::remove(copy_);
        // The tests take the presence of a .bak file as the sign of a write; one left by an
        // earlier row would falsify both checks.
        QFile::remove(copy_ + u".bak"_s);
        if (!QFile::copy(fixture, copy_))
            return false;
        // QFile::copy carries permissions over, so a read-only fixture would otherwise give a copy
        // that cannot be edited.
        QFile::setPermissions(copy_, QFile::ReadOwner | QFile::WriteOwner);
        Form1->show();
        UiDriver::connectAccess(copy_);
        if (!UiDriver::doubleClickTable(table))
            return false;
        return Form1->ADOTable1.Active() && !Form1->ADOTable1.Reading();
    }

private slots:
    // Runs after each data row, also after a failed one. The order matters: a refused post leaves
    // the table in Edit state, so the edit is cancelled before the connection closes, and the wait
    // keeps leftover work out of the next row.
    void cleanup() {
        Form1->ADOTable1.Cancel();
        Form1->ADOConnection1.Close();
        UiDriver::waitUntilIdle();
    }

    void postedValueIsInTheFileAndShown_data();
    void postedValueIsInTheFileAndShown();
    void reasonShowsBeforeTyping_data();
    void reasonShowsBeforeTyping();
    void changeMeanwhileIsRefusedAndKept();
    void sqlWindowUpdateIsRefused();
};

void TestAccessEdit::postedValueIsInTheFileAndShown_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    // A null string here means that nothing is typed: the test sets the cell to NULL with Ctrl+0
    // and posts that.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("expected");
    // Sorted or filtered, the row shown first is not the first the file holds.
    QTest::addColumn<QString>("arranged");
    QTest::newRow("currency") << u"nwind.mdb"_s << u"Orders"_s << u"Freight"_s << u"123.45"_s
                              << QVariant(123.45) << QString();
    // The descending sort puts the largest freight in row 0. Replacing it with 0.01 would move the
    // row if the table were sorted again, but the test expects to find it still in row 0 after the
    // post.
    QTest::newRow("currency, rows sorted") << u"nwind.mdb"_s << u"Orders"_s << u"Freight"_s
                                           << u"0.01"_s << QVariant(0.01) << u"sorted"_s;
    // 7.5 is below the 100 given to the filter, yet the posted row must stay on show in row 0.
    QTest::newRow("currency, rows filtered") << u"nwind.mdb"_s << u"Orders"_s << u"Freight"_s
                                             << u"7.5"_s << QVariant(7.5) << u"filtered"_s;
    // Made NULL by the grid's own command, then posted by Enter.
    QTest::newRow("currency to NULL")
        << u"nwind.mdb"_s << u"Orders"_s << u"Freight"_s << QString() << QVariant() << QString();
    QTest::newRow("integer") << u"nwind.mdb"_s << u"Products"_s << u"UnitsInStock"_s << u"4321"_s
                             << QVariant(4321LL) << QString();
    QTest::newRow("negative integer") << u"nwind.mdb"_s << u"Products"_s << u"UnitsInStock"_s
                                      << u"-2"_s << QVariant(-2LL) << QString();
}

// A value typed into the grid and posted is what a fresh read of the file finds, and the grid
// shows the value as read back.
void TestAccessEdit::postedValueIsInTheFileAndShown() {
    QFETCH(QString, fixture);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QVariant, expected);
    QFETCH(QString, arranged);
    if (!openCopy(fixture, table))
        QUORLIN_MISSING(TestSupport::fixtureNotFound(fixture));
    TADOTable& shown = Form1->ADOTable1;
    const int c = columnNamed(column);
    QVERIFY2(c >= 0, qPrintable(column));
    if (arranged == u"sorted"_s) {
        shown.SortBy(c, Qt::DescendingOrder);
        // Sorting and filtering finish later, through the event loop; reading row 0 before that
        // could pick the wrong row.
        QTRY_VERIFY(!shown.Sorting());
    } else if (arranged == u"filtered"_s) {
        shown.FilterColumn({c, FilterOperator::Range, u"100"_s, QString()});
        QTRY_VERIFY(!shown.Filtering());
        QVERIFY(shown.Filtered());
    }
    const QString refusal = Form1->DataSource1.whyNotEditable(gridCell(0, c));
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    // Kept from before the edit for two uses: finding the row in the file, and proving at the end
    // that the other columns were left alone.
    const std::vector<QVariant> before = [&] {
        std::vector<QVariant> row;
        for (int i = 0; i < shown.FieldCount(); ++i)
            row.push_back(shown.value(0, i));
        return row;
    }();
    // Where the row came in the file's order, found by its values.
    int placeRead = -1;
    {
        // The inner block ends this connection before the edit begins.
        FreshRead fresh(copy_, table);
        for (int r = 0; r < fresh.table.RecordCount() && placeRead < 0; ++r) {
            bool same = true;
            for (int i = 0; i < fresh.table.FieldCount() && same; ++i)
                same = fresh.table.value(r, i) == before[static_cast<std::size_t>(i)];
            if (same)
                placeRead = r;
        }
    }
    QVERIFY(placeRead >= 0);
    // Guards the test itself: a plain row must be the file's first, while a sorted or filtered one
    // must come from elsewhere. Otherwise those cases would not show that the write finds the
    // right row.
    QCOMPARE(!arranged.isEmpty(), placeRead != 0);

    // Must exist before the post, so that a message box is answered and its text recorded instead
    // of blocking the test.
    UiDriver::MessageBoxAnswerer boxes;
    if (typed.isNull()) {
        Form1->DBGrid1->setFocus();
        Form1->DBGrid1->setCurrentIndex(gridCell(0, c));
        triggerShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
        // The command only starts an edit; the Enter that follows posts it.
        QCOMPARE(shown.State(), DataSetState::Edit);
        QTest::keyClick(Form1->DBGrid1, Qt::Key_Return);
    } else {
        QVERIFY(typeAndPost(0, c, typed));
    }
    // Stops on success or on a message box, so a refusal fails at once with its text instead of
    // running out the 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(shown.State() == DataSetState::Browse || !boxes.texts.isEmpty(),
                             30000);
    QCOMPARE(boxes.texts, QStringList());

    FreshRead fresh(copy_, table);
    const QVariant inFile = fresh.table.value(placeRead, c);
    // Checked apart from the number, because NULL converts to 0 and would pass for a real zero.
    QCOMPARE(inFile.isNull(), expected.isNull());
    QCOMPARE(inFile.toDouble(), expected.toDouble());
    QCOMPARE(shown.value(0, c), inFile);
    QCOMPARE(UiDriver::gridText(0, c), CellText::display(inFile));
    for (int i = 0; i < shown.FieldCount(); ++i) {
        if (i != c)
            QCOMPARE(fresh.table.value(placeRead, i), before[static_cast<std::size_t>(i)]);
    }
    // A write leaves a .bak file beside the database.
    QVERIFY(QFile::exists(copy_ + u".bak"_s));
}

void TestAccessEdit::reasonShowsBeforeTyping_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    // Names the branch the test takes; a value other than the first four it checks falls through
    // to Ctrl+Delete.
    QTest::addColumn<QString>("attempt");
    const QString jet3 = u"nwind.mdb"_s;
    QTest::newRow("index column") << jet3 << u"Orders"_s << u"OrderID"_s << u"typing"_s;
    QTest::newRow("memo column, Jet 3") << jet3 << u"Employees"_s << u"Notes"_s << u"F2"_s;
    QTest::newRow("memo column, Jet 4")
        << u"DateTestDatabase.mdb"_s << u"DateTest"_s << u"LongTextCol"_s << u"F2"_s;
    QTest::newRow("set to NULL in an index column")
        << jet3 << u"Orders"_s << u"OrderID"_s << u"ctrl+0"_s;
    // Freight can be edited, so a refusal here concerns adding or removing the row and not the
    // column.
    QTest::newRow("new row") << jet3 << u"Orders"_s << u"Freight"_s << u"insert"_s;
    QTest::newRow("delete") << jet3 << u"Orders"_s << u"Freight"_s << u"ctrl+delete"_s;
}

// What cannot be written into the file says so when the user starts, before anything is typed,
// and the file stays as it was.
void TestAccessEdit::reasonShowsBeforeTyping() {
    QFETCH(QString, fixture);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, attempt);
    if (!openCopy(fixture, table))
        QUORLIN_MISSING(TestSupport::fixtureNotFound(fixture));
    // Taken once the table is open, so a later difference comes from the attempt.
    const QByteArray before = digestOf(copy_);
    TADOTable& shown = Form1->ADOTable1;
    const int c = columnNamed(column);
    QVERIFY2(c >= 0, qPrintable(column));
    const bool rows = attempt == u"insert"_s || attempt == u"ctrl+delete"_s;
    const QString cellReason = Form1->DataSource1.whyNotEditable(gridCell(0, c));
    const TDBNavigator* navigator = Form1->DBNavigator1;
    using Button = TDBNavigator::Button;
    // Adding and removing rows is off for these tables whichever cell is tried.
    QVERIFY(!navigator->button(Button::Insert)->isEnabled());
    QVERIFY(!navigator->button(Button::Delete)->isEnabled());
    if (rows) {
        // The row's values can be edited; only adding and removing rows is refused.
        QVERIFY2(cellReason.isEmpty(), qPrintable(cellReason));
        QVERIFY(navigator->button(Button::Edit)->isEnabled());
    } else {
        QVERIFY2(cellReason.contains(u"“%1”"_s.arg(column)), qPrintable(cellReason));
        // Without this flag Qt's views open no editor, so the refusal holds for any way of
        // starting an edit through them.
        QVERIFY(!gridCell(0, c).flags().testFlag(Qt::ItemIsEditable));
    }

    Form1->DBGrid1->setFocus();
    Form1->DBGrid1->setCurrentIndex(gridCell(0, c));
    UiDriver::MessageBoxAnswerer boxes;
    if (attempt == u"typing"_s)
        QTest::keyClick(Form1->DBGrid1, Qt::Key_7);
    else if (attempt == u"F2"_s)
        QTest::keyClick(Form1->DBGrid1, Qt::Key_F2);
    else if (attempt == u"ctrl+0"_s)
        triggerShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    else if (attempt == u"insert"_s)
        QTest::keyClick(Form1->DBGrid1, Qt::Key_Insert);
    else
        triggerShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    QTRY_COMPARE(boxes.texts.size(), 1);
    if (rows) {
        QVERIFY(!boxes.texts.value(0).isEmpty());
        // The Insert button's tooltip is checked for the delete attempt too, so both refusals must
        // share this wording.
        QVERIFY(navigator->button(Button::Insert)->toolTip().contains(boxes.texts.value(0)));
    } else {
        QCOMPARE(boxes.texts.value(0), cellReason);
    }
    QVERIFY(!gridEditor());
    QCOMPARE(shown.State(), DataSetState::Browse);
    // Work still running could write later, so the digest waits for it to end.
    QVERIFY(UiDriver::waitUntilIdle());
    QCOMPARE(digestOf(copy_), before);
    QVERIFY(!QFile::exists(copy_ + u".bak"_s));
}

// Another program changes the row between the read and the post: the post is refused as on the
// servers, and what the user typed stays in the grid.
void TestAccessEdit::changeMeanwhileIsRefusedAndKept() {
    if (!openCopy(u"nwind.mdb"_s, u"Orders"_s))
        QUORLIN_MISSING(TestSupport::fixtureNotFound(u"nwind.mdb"_s));
    TADOTable& shown = Form1->ADOTable1;
    const int c = columnNamed(u"Freight"_s);
    QVERIFY(c >= 0);
    {
        // Plays the other program: it reads the row over its own connection and writes past the
        // window, whose rows are now out of date.
        FreshRead other(copy_, u"Orders"_s);
        AccessCellChange change;
        change.table = u"Orders"_s;
        // The change carries the whole row as just read, so that this write matches what the file
        // holds and goes through.
        for (int i = 0; i < other.table.FieldCount(); ++i) {
            change.columns.push_back(other.table.field(i).name);
            change.rowAsRead.push_back(other.table.value(0, i));
        }
        // The window's table is neither sorted nor filtered here, so row 0 is the same row in
        // both.
        change.readPosition = 0;
        change.column = static_cast<std::size_t>(c);
        change.value = 777.0;
        AccessFileEditor(copy_).write(change);
    }
    // The baseline already contains the 777; the refused post must leave exactly these bytes.
    const QByteArray changed = digestOf(copy_);

    UiDriver::MessageBoxAnswerer boxes;
    QVERIFY(typeAndPost(0, c, u"55.5"_s));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 30000);
    QVERIFY2(boxes.texts.value(0).contains(u"该记录已被其他用户修改或删除"_s),
             qPrintable(boxes.texts.value(0)));
    // Staying in Edit state is what keeps the typed 55.5 available to the user; cleanup discards
    // it.
    QCOMPARE(shown.State(), DataSetState::Edit);
    QCOMPARE(shown.value(0, c).toDouble(), 55.5);
    QCOMPARE(digestOf(copy_), changed);
    FreshRead fresh(copy_, u"Orders"_s);
    QCOMPARE(fresh.table.value(0, c).toDouble(), 777.0);
}

// Only the grid writes into the file: the SQL window's UPDATE is refused and changes nothing.
void TestAccessEdit::sqlWindowUpdateIsRefused() {
    if (!openCopy(u"nwind.mdb"_s, u"Orders"_s))
        QUORLIN_MISSING(TestSupport::fixtureNotFound(u"nwind.mdb"_s));
    const QByteArray before = digestOf(copy_);
    Form1->SQLS1->trigger();
    QVERIFY(UiDriver::waitUntilIdle());
    QVERIFY(Form6->isVisible());
    UiDriver::MessageBoxAnswerer boxes;
    Form6->Memo1->setPlainText(u"UPDATE Orders SET Freight = 0"_s);
    Form6->Button1->click();
    QVERIFY(UiDriver::waitUntilIdle());
    QTRY_VERIFY(!boxes.texts.isEmpty());
    // The statement's keyword may stand in the message or in its details, so both are searched.
    const QString said = (boxes.texts + boxes.details).join(u'\n');
    QVERIFY2(said.contains(u"UPDATE"_s), qPrintable(said));
    Form6->close();
    QCOMPARE(digestOf(copy_), before);
    QVERIFY(!QFile::exists(copy_ + u".bak"_s));
}

QUORLIN_PROGRAM_TEST_MAIN(TestAccessEdit)
#include "tst_accessedit.moc"
