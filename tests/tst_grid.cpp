/*
 * Drives a TDBGrid and a TDBNavigator that share one TDataSource, through key presses, clicks and
 * direct calls. Results are compared in the data set, in the widgets and, where a change may reach
 * the database, in a second connection that sees nothing of pending edits. Tests on stored rows
 * build a small items table in a new SQLite file, open it, attach it to the source and then show
 * the window. Work on the database finishes later than the click that starts it, so checks are
 * made after a settle call or with the retrying macros. A modal box blocks its caller, so its
 * answer has to be prepared before the act that raises it.
 */
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "dbui/AnswerWaitWatch.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDBNavigator.h"
#include "dbui/TDataSource.h"
#include "tests/support/BoxWatch.h"
#include "tests/support/EventWatch.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WorkerRun.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <sqlext.h>

using namespace Qt::StringLiterals;
using Button = TDBNavigator::Button;

namespace {

// 303 characters in all: long enough to be shortened on screen, with a different ending so that a
// lost tail shows.
const QString longText = QString(300, u'长') + u"end"_s;
// Holds characters of one to four UTF-8 bytes, a right-to-left word and an emoji that takes two
// UTF-16 units, so a loss in any conversion shows up.
const QString unicodeText = u"中文 Ünïcødé עברית 😀"_s;

// Answers the next modal message box with `button` and keeps what it said. It looks for the
// box repeatedly, since the box opens inside whatever the test does next.
class BoxAnswer {
public:
    // Has to exist before the act that opens the box. The box runs an event loop of its own, and
    // the timer fires inside it every 10 ms although the test's own code is blocked there.
    explicit BoxAnswer(QMessageBox::StandardButton button) : button_(button) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

    bool seen() const { return seen_; }
    QString text() const { return text_; }
    QMessageBox::Icon icon() const { return icon_; }

private:
    // A poll that finds no modal message box leaves the timer running. The first box found ends
    // the polling, so one object answers one box and a test that expects three boxes needs three
    // objects.
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the click, as closing the box can run further events and a second poll
        // must not overwrite what was kept.
        timer_.stop();
        seen_ = true;
        // Text and icon are copied before the box is closed, because its owner may destroy it as
        // soon as it returns.
        text_ = box->text();
        icon_ = box->icon();
        // A box without the wanted button is rejected instead; left open, it would block the test
        // for good.
        if (QAbstractButton* b = box->button(button_))
            b->click();
        else
            box->reject();
    }

    ExpectedBoxes expected_;
    QMessageBox::StandardButton button_;
    QTimer timer_;
    bool seen_ = false;
    QString text_;
    QMessageBox::Icon icon_ = QMessageBox::NoIcon;
};

// A SQLite table behind its own data source name, shown in a grid with a navigator.
struct Scene {
    QString dsn;
    // The order of these members matters. Table and query are built on the connection, so it comes
    // first; on destruction the window goes first with its grid and navigator, then the source,
    // then the data sets, and the connection last.
    TADOConnection connection;
    TADOTable table{connection};
    TADOQuery query{connection};
    TDataSource source;
    QWidget window;
    // Both widgets belong to the window, which deletes them as its children.
    TDBGrid* grid = nullptr;
    TDBNavigator* navigator = nullptr;

    // Wires the widgets to the source but attaches no data set, so a bare scene shows no rows
    // until source.setDataSet is called.
    Scene() {
        auto* layout = new QVBoxLayout(&window);
        navigator = new TDBNavigator(&window);
        // The size that navigatorButtons measures the ten buttons against.
        navigator->setFixedSize(260, 22);
        grid = new TDBGrid(&window);
        layout->addWidget(navigator);
        layout->addWidget(grid);
        grid->setDataSource(&source);
        navigator->setDataSource(&source);
        window.resize(700, 400);
    }

    // Focus and key events depend on an active window, so callers verify the result before they
    // type anything.
    bool show() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // The row counts as the source shows it: while an insert is pending, the new row counts too
    // and the records after it sit one further down.
    QModelIndex cell(int row, int column) const { return source.index(row, column); }
    QToolButton* button(Button which) const { return navigator->button(which); }
    // Gives the cell editor now open, or null. Fetch it again after anything that may close it,
    // since a pointer kept from before can dangle.
    QLineEdit* editor() const {
        const auto editors = grid->viewport()->findChildren<QLineEdit*>();
        for (QLineEdit* e : editors) {
            // An editor that was closed is hidden at once but deleted only later by the event
            // loop, so a hidden one does not count as open.
            if (e->isVisible())
                return e;
        }
        return nullptr;
    }
};

// A data source name of its own for each database: the driver manager keeps what it read of
// odbc.ini for a moment, so a name given a new file at once could still reach the old one.
QString freshDsn(const QString& tag) {
    // Shared by the whole run, so equal tags still give different names: two first calls tagged
    // edit give quorlin_grid_edit_1 and quorlin_grid_edit_2.
    static int counter = 0;
    return TestSupport::registerSqliteDsn(u"quorlin_grid_%1_%2"_s.arg(tag).arg(++counter),
                                          TestSupport::newSqliteFile(tag));
}

// Columns: id, name, amount, note, data.
std::unique_ptr<Scene> itemsScene(const QString& tag) {
    // Null means that some step of the setup failed, so callers verify the pointer before they use
    // it. The scene owns its connection and table and ends with the test.
    auto scene = std::make_unique<Scene>();
    scene->dsn = freshDsn(tag);
    scene->connection.setConnectionString(scene->dsn);
    if (!WorkerRun::execOrFail(scene->connection,
                               u"CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(400), "
                               u"amount DOUBLE, note TEXT, data BLOB)"_s))
        return nullptr;
    // The record with id n sits at row n - 1. The rows pair cases that are easily confused: an
    // empty name in row 1 against NULL cells elsewhere, a binary value of three bytes against a
    // NULL one, and a long note against a short one.
    const std::vector<std::vector<QVariant>> rows{
        {1, u"alpha"_s, 1.5, QVariant(), QByteArray::fromHex("00ff10")},
        {2, u""_s, 0.1, unicodeText, QVariant()},
        {3, u"gamma"_s, QVariant(), longText, QVariant()},
    };
    // Values go in as parameters, so bytes, NULL and characters outside ASCII need no quoting in
    // the statement.
    for (const auto& row : rows) {
        const WorkerRun::Outcome inserted = WorkerRun::exec(
            scene->connection, {u"INSERT INTO items VALUES (?, ?, ?, ?, ?)"_s, row});
        if (inserted.failed()) {
            qWarning("%s", inserted.describe().constData());
            return nullptr;
        }
    }
    scene->table.setTableName(u"items"_s);
    // Opened before the source gets it, so a failed open is reported here instead of showing up as
    // an empty grid in some later check.
    if (const WorkerRun::Outcome opened = WorkerRun::open(scene->table); opened.failed()) {
        qWarning("%s", opened.describe().constData());
        return nullptr;
    }
    scene->source.setDataSet(&scene->table);
    return scene;
}

// The first column of the first row `sql` yields, read through a connection of its own.
QVariant readBack(const QString& dsn, const QString& sql) {
    // A connection of its own sees what is in the file, not what a data set still holds as a
    // pending edit.
    TADOConnection second;
    second.setConnectionString(dsn);
    TADOQuery query(second);
    query.setSQL(sql);
    // A failure comes back as text in angle brackets, as does a result without rows, so neither
    // can pass for a NULL value in the checks with isNull.
    if (const WorkerRun::Outcome opened = WorkerRun::open(query); opened.failed())
        return QVariant(u"<%1>"_s.arg(opened.failure));
    return query.IsEmpty() ? QVariant(u"<no row>"_s) : query.value(0, 0);
}

// One digit for each button in the order of the Button values, 1 for enabled, so a single
// comparison covers the whole navigator and a mismatch shows which button differs.
QString enabledButtons(const TDBNavigator& navigator) {
    QString mask;
    for (int i = 0; i < TDBNavigator::buttonCount; ++i)
        mask += navigator.button(static_cast<Button>(i))->isEnabled() ? u'1' : u'0';
    return mask;
}

// Opens the editor on a cell of the current row and types `text` over its content.
QLineEdit* typeInto(Scene& s, int column, const QString& text) {
    // The row comes from the data set's current record, so move there first. The result is null if
    // the cell opened no editor.
    const QModelIndex index = s.cell(s.source.DataSet()->RecNo(), column);
    s.grid->setCurrentIndex(index);
    s.grid->edit(index);
    QLineEdit* editor = s.editor();
    if (!editor)
        return nullptr;
    editor->setFocus();
    // Keys are sent instead of calling setText, because QLineEdit counts only user input as an
    // edit. Selecting all first lets one Backspace clear the old content.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    // One key event with all the text, so that characters outside the BMP arrive whole.
    QTest::sendKeyEvent(QTest::KeyAction::Click, editor, Qt::Key_unknown, text, Qt::NoModifier);
    return editor;
}

// Rows made in memory, for column kinds a SQLite file does not produce (it keeps every value as
// text) and for sizes that would take long to fetch.
class MemoryDataSet : public TDataSet {
public:
    using Fill = std::function<void(RowStore&)>;
    // The fields and the fill function are kept, so the same rows can be produced anew at each
    // Open.
    MemoryDataSet(TADOConnection& connection, std::vector<Field> fields, Fill fill)
        : TDataSet(connection), fields_(std::move(fields)), fill_(std::move(fill)) {}

    void Open(Finish finish = {}) { fetchAll(std::move(finish)); }

protected:
    // Stands in for a database read: it builds the whole store in one go and reports it through
    // the handlers that a real reader would call.
    void fetchAll(Finish finish) override {
        // The lambda captures copies of the fields and the fill function, so it touches no member
        // of this object when it runs, whichever thread that is on.
        read(
            [fields = fields_, fill = fill_](auto&, const TableReader::Handlers& handlers,
                                             RequestContext&) {
                // Storages are listed in field order, so column i of the store belongs to field i.
                // The fill function has to append by the same numbers.
                std::vector<FieldStorage> storages;
                for (const Field& f : fields)
                    storages.push_back(f.storage);
                RowStore rows(storages);
                fill(rows);
                // The fields are announced before the rows arrive. The row count is also read here
                // because the next call moves the store away.
                handlers.opened(fields, {}, rows.rowCount());
                handlers.arrived(std::move(rows));
                return true;
            },
            std::move(finish));
    }

private:
    std::vector<Field> fields_;
    Fill fill_;
};

// The storage has to match the append call used for the column: Integer with appendInteger, Real
// with appendReal, Text with appendUtf8. Members not set here keep what Field starts with.
Field field(const QString& name, FieldStorage storage, SQLSMALLINT sqlType) {
    Field f;
    f.name = name;
    f.storage = storage;
    f.sqlType = sqlType;
    return f;
}

} // namespace

// Qt Test runs the private slots in turn; one with a partner ending in _data runs once for each
// row that the partner adds. Each run builds its own scene, so no test relies on what another left
// behind.
class TestGrid : public QObject {
    Q_OBJECT
private slots:
    void displaysValues_data();
    void displaysValues();
    void binaryIsNotEditable();
    void rowIndicatorFollowsState();
    void currentRowFollowsBothWays();
    void editAndPost_data();
    void editAndPost();
    void navigatorButtons();
    void navigatorStates_data();
    void navigatorStates();
    void insertAndPost();
    void insertedRowAmongTheShownIsPainted();
    void emptyInsertCancelledOnLeaving();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void readOnlyRefusesEditing_data();
    void readOnlyRefusesEditing();
    void escapeCancels_data();
    void escapeCancels();
    void setNull();
    void untouchedNullStaysNull();
    void refusedTextKeepsEditor();
    void failedPostKeepsRowAndEdit_data();
    void failedPostKeepsRowAndEdit();
    void millionRowsScrollAtOnce();
    void sortRunsBesideTheWindow_data();
    void sortRunsBesideTheWindow();
};

// Rows and columns are those of itemsScene. The value column matters only where isNull is false;
// for NULL cells the test compares just the display text, the null flag and the font.
void TestGrid::displaysValues_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("integer") << 0 << 0 << u"1"_s << false << QVariant(1LL);
    QTest::newRow("text") << 0 << 1 << u"alpha"_s << false << QVariant(u"alpha"_s);
    QTest::newRow("double") << 0 << 2 << u"1.5"_s << false << QVariant(1.5);
    // 0.1 has no exact binary form; the grid has to show the shortest text that reads back as the
    // same number, not a long row of digits.
    QTest::newRow("shortest double") << 1 << 2 << u"0.1"_s << false << QVariant(0.1);
    QTest::newRow("null text") << 0 << 3 << u"(NULL)"_s << true << QVariant();
    // An empty QString equals the empty display text, and the false flag beside it is what tells
    // this cell from a NULL one.
    QTest::newRow("empty string") << 1 << 1 << QString() << false << QVariant(QString());
    QTest::newRow("null double") << 2 << 2 << u"(NULL)"_s << true << QVariant();
    QTest::newRow("unicode") << 1 << 3 << unicodeText << false << QVariant(unicodeText);
    QTest::newRow("binary") << 0 << 4 << u"(二进制 3 字节)"_s << false
                            << QVariant(QByteArray::fromHex("00ff10"));
    QTest::newRow("null binary") << 1 << 4 << u"(NULL)"_s << true << QVariant();
}

void TestGrid::displaysValues() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, display);
    QFETCH(bool, isNull);
    QFETCH(QVariant, value);
    auto s = itemsScene(u"display"_s);
    QVERIFY(s);
    const QModelIndex index = s->cell(row, column);

    QCOMPARE(index.data(Qt::DisplayRole).toString(), display);
    // ValueRole gives the value behind the display text, so a real NULL can be told from a text
    // that merely reads (NULL).
    const QVariant stored = index.data(TDataSource::ValueRole);
    QCOMPARE(stored.isNull(), isNull);
    if (!isNull) {
        // Compared as text because the driver may deliver a number as a string: 1 as text and 1 as
        // an integer both give the text 1.
        QCOMPARE(stored.toString(), value.toString());
        // Binary must arrive as a byte array, and nothing else may, since the type is what tells
        // the two apart.
        QCOMPARE(stored.typeId() == QMetaType::QByteArray, value.typeId() == QMetaType::QByteArray);
        // The bytes 00 ff 10 are not valid UTF-8, so a comparison as text could hide a difference;
        // the arrays are compared directly.
        if (value.typeId() == QMetaType::QByteArray)
            QCOMPARE(stored.toByteArray(), value.toByteArray());
    }
    // NULL looks different from an empty string, not only by its text.
    QCOMPARE(index.data(Qt::FontRole).isValid(), isNull || value.typeId() == QMetaType::QByteArray);
    QCOMPARE(s->source.headerData(column, Qt::Horizontal).toString(), s->table.field(column).name);
}

// Checks the flag, the reason given and the real key press, as the grid has to refuse in all three
// places without starting an edit.
void TestGrid::binaryIsNotEditable() {
    auto s = itemsScene(u"binary"_s);
    QVERIFY(s);
    QVERIFY(s->cell(0, 1).flags().testFlag(Qt::ItemIsEditable));
    QVERIFY(!s->cell(0, 4).flags().testFlag(Qt::ItemIsEditable));
    QVERIFY(!s->source.whyNotEditable(s->cell(0, 4)).isEmpty());

    // Long text is shortened on screen only; the editor gets all of it.
    const QModelIndex note = s->cell(2, 3);
    // 303 characters are stored, so a size under 210 with an ellipsis shows the cut. An editor
    // filled with the cut text would offer to save it over the whole note.
    QVERIFY(note.data(Qt::DisplayRole).toString().size() < 210);
    QVERIFY(note.data(Qt::DisplayRole).toString().endsWith(u'…'));
    QCOMPARE(note.data(Qt::EditRole).toString(), longText);

    // Typing over a binary cell opens no editor and says why.
    QVERIFY(s->show());
    s->grid->setCurrentIndex(s->cell(0, 4));
    // Set up before the key, since the key press itself may not return until the box is closed.
    BoxAnswer box(QMessageBox::Ok);
    QTest::keyClick(s->grid, Qt::Key_X);
    QTRY_VERIFY(box.seen());
    QVERIFY(box.text().contains(u"二进制"_s));
    QVERIFY(!s->editor());
    QCOMPARE(s->table.State(), DataSetState::Browse);
    // hex() turns the stored bytes into text, so 00FF10 proves that the value in the file is still
    // the same three bytes.
    QCOMPARE(readBack(s->dsn, u"SELECT hex(data) FROM items WHERE id = 1"_s).toString(),
             u"00FF10"_s);
}

void TestGrid::rowIndicatorFollowsState() {
    auto s = itemsScene(u"indicator"_s);
    QVERIFY(s);
    // Reads the header through the model, so the test needs no visible window.
    const auto mark = [&s](int row) { return s->source.headerData(row, Qt::Vertical).toString(); };
    QCOMPARE(mark(0), TDataSource::browseMark());
    QCOMPARE(mark(1), QString());
    s->table.MoveTo(1);
    QCOMPARE(mark(0), QString());
    QCOMPARE(mark(1), TDataSource::browseMark());
    s->table.Edit();
    QCOMPARE(mark(1), TDataSource::editMark());
    s->table.Cancel();
    // The new row takes the place of the current row 1 and pushes the others down: three rows
    // become four, and the cancel below brings them back to three.
    s->table.Insert();
    QCOMPARE(mark(1), TDataSource::insertMark());
    QCOMPARE(s->source.rowCount(), 4);
    s->table.Cancel();
    QCOMPARE(s->source.rowCount(), 3);
    QCOMPARE(mark(1), TDataSource::browseMark());
}

// The data set's record and the grid's current cell must follow each other, so the test moves one
// side and reads the other, by calls, navigator clicks and an arrow key.
void TestGrid::currentRowFollowsBothWays() {
    auto s = itemsScene(u"follow"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    QCOMPARE(s->grid->currentIndex().row(), 0);
    s->table.MoveTo(2);
    QCOMPARE(s->grid->currentIndex().row(), 2);
    s->grid->setCurrentIndex(s->cell(1, 2));
    QCOMPARE(s->table.RecNo(), 1);
    s->button(Button::Last)->click();
    // Column 2 was chosen in the step before. A move by the navigator changes the row and has to
    // keep that column.
    QCOMPARE(s->grid->currentIndex(), s->cell(2, 2));
    s->button(Button::First)->click();
    QCOMPARE(s->grid->currentIndex().row(), 0);
    QTest::keyClick(s->grid, Qt::Key_Down);
    QCOMPARE(s->table.RecNo(), 1);
}

void TestGrid::editAndPost_data() {
    // Selects the branch in editAndPost that ends the edit. The word move has no test of its own
    // there and falls to the last else, so a misspelt word would run as a move too.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("typed");
    QTest::newRow("enter") << u"enter"_s << u"edited"_s;
    QTest::newRow("navigator post") << u"navigator"_s << u"posted"_s;
    QTest::newRow("moving to another row") << u"move"_s << u"moved"_s;
    QTest::newRow("navigator next") << u"next"_s << u"nexted"_s;
    QTest::newRow("unicode by enter") << u"enter"_s << unicodeText;
}

// Each way of leaving the editor must first take the typed text into the record and then post the
// record, with the same result in memory and in the file.
void TestGrid::editAndPost() {
    QFETCH(QString, how);
    QFETCH(QString, typed);
    auto s = itemsScene(u"edit"_s);
    QVERIFY(s);
    QVERIFY(s->show());

    QLineEdit* editor = typeInto(*s, 1, typed);
    QVERIFY(editor);
    QCOMPARE(editor->text(), typed);
    // Typing starts the edit, so post and cancel are offered while the editor is still open.
    QCOMPARE(s->table.State(), DataSetState::Edit);
    QVERIFY(s->button(Button::Post)->isEnabled());

    if (how == u"enter"_s)
        QTest::keyClick(editor, Qt::Key_Return);
    else if (how == u"navigator"_s)
        s->button(Button::Post)->click();
    else if (how == u"next"_s)
        s->button(Button::Next)->click();
    else
        s->grid->setCurrentIndex(s->cell(1, 1));

    // The post is done by the worker, so the state returns to Browse some time after the key or
    // click; hence the retrying checks.
    QTRY_COMPARE(s->table.State(), DataSetState::Browse);
    QTRY_VERIFY(!s->editor());
    // Row 0 is named outright, because moving or clicking next has left another record current by
    // now.
    QCOMPARE(s->table.value(0, 1).toString(), typed);
    QCOMPARE(readBack(s->dsn, u"SELECT name FROM items WHERE id = 1"_s).toString(), typed);
    // Only that cell of that row changed.
    QCOMPARE(readBack(s->dsn, u"SELECT count(*) FROM items WHERE name = 'gamma'"_s).toInt(), 1);
    // The note of this record was NULL before. An update that wrote back the other cells as text
    // would turn it into an empty string.
    QVERIFY(readBack(s->dsn, u"SELECT note FROM items WHERE id = 1"_s).isNull());
}

void TestGrid::navigatorButtons() {
    Scene s;
    // Names and tips stand in the order of the Button values, since both are looked up by the same
    // index as the button.
    const QStringList names{u"nbFirst"_s,  u"nbPrior"_s,  u"nbNext"_s, u"nbLast"_s,
                            u"nbInsert"_s, u"nbDelete"_s, u"nbEdit"_s, u"nbPost"_s,
                            u"nbCancel"_s, u"nbRefresh"_s};
    const QStringList tips{u"第一条"_s, u"上一条"_s, u"下一条"_s, u"最后一条"_s, u"插入"_s,
                           u"删除"_s,   u"编辑"_s,   u"保存"_s,   u"取消"_s,     u"刷新"_s};
    // The window is shown first because the layout gives the buttons their final geometry only
    // then.
    QVERIFY(s.show());
    // The right edge reached so far; each button has to start there or beyond. QRect counts its
    // last pixel as part of itself, so ten buttons 26 wide would end at 259, within the limit of
    // 260.
    int right = 0;
    for (int i = 0; i < TDBNavigator::buttonCount; ++i) {
        QToolButton* b = s.button(static_cast<Button>(i));
        QCOMPARE(b->objectName(), names.at(i));
        QCOMPARE(s.navigator->findChild<QToolButton*>(names.at(i)), b);
        QCOMPARE(b->toolTip(), tips.at(i));
        QVERIFY(!b->icon().isNull());
        // All ten fit side by side in the designed 260 by 22.
        QVERIFY(b->geometry().left() >= right);
        QVERIFY(b->width() >= 20);
        // bottom() is the last pixel row inside the button, so 21 is the greatest value that fits
        // a height of 22.
        QVERIFY(b->geometry().bottom() < 22);
        right = b->geometry().right();
    }
    QVERIFY(right < 260);
}

void TestGrid::navigatorStates_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>(
        "enabled"); // first prior next last insert delete edit post cancel refresh
    // Read from the left: first and prior are off as nothing lies before, next, last, insert,
    // delete and edit are on, post and cancel are off as nothing is pending, and refresh is on.
    QTest::newRow("first row") << u"first"_s << u"0011111001"_s;
    QTest::newRow("middle row") << u"middle"_s << u"1111111001"_s;
    QTest::newRow("last row") << u"last"_s << u"1100111001"_s;
    // On the middle row all directions are open. Of the ten only edit is off, since an edit is
    // already under way.
    QTest::newRow("editing") << u"editing"_s << u"1111110111"_s;
    // The insert begins at the first row, so first and prior are off as well as edit.
    QTest::newRow("inserting") << u"inserting"_s << u"0011110111"_s;
    QTest::newRow("closed") << u"closed"_s << u"0000000000"_s;
    QTest::newRow("no data set") << u"none"_s << u"0000000000"_s;
    // A statement's result is not read again: that would run the statement again.
    QTest::newRow("read-only query") << u"query"_s << u"0011000000"_s;
    // With no record there is nothing to move to, edit or delete; inserting and reading again
    // still make sense.
    QTest::newRow("empty table") << u"empty"_s << u"0000100001"_s;
}

void TestGrid::navigatorStates() {
    QFETCH(QString, situation);
    QFETCH(QString, enabled);
    auto s = itemsScene(u"navstates"_s);
    QVERIFY(s);
    // The situation called first has no branch: a new scene already stands on its first record.
    if (situation == u"middle"_s) {
        s->table.MoveTo(1);
    } else if (situation == u"last"_s) {
        s->button(Button::Last)->click();
    } else if (situation == u"editing"_s) {
        // Moved to the middle so that the mask shows the effect of the edit alone, not that of
        // standing at an end. Setting a field value starts the edit without a cell editor.
        s->table.MoveTo(1);
        s->table.setFieldValue(1, u"x"_s);
    } else if (situation == u"inserting"_s) {
        s->button(Button::Insert)->click();
    } else if (situation == u"closed"_s) {
        s->table.Close();
    } else if (situation == u"none"_s) {
        s->source.setDataSet(nullptr);
    } else if (situation == u"query"_s) {
        s->query.setSQL(u"SELECT * FROM items"_s);
        QUORLIN_SUCCEEDS(WorkerRun::open(s->query));
        s->source.setDataSet(&s->query);
        QVERIFY(s->button(Button::Edit)->toolTip().contains(s->query.readOnlyReason()));
    } else if (situation == u"empty"_s) {
        // The rows go by a statement beside the table, which learns of it only through the refresh
        // that follows.
        QUORLIN_WORKER_EXEC(s->connection, u"DELETE FROM items"_s);
        QUORLIN_SUCCEEDS(WorkerRun::settle(s->table, [&s] { s->table.Refresh(); }));
    }
    QCOMPARE(enabledButtons(*s->navigator), enabled);
}

void TestGrid::insertAndPost() {
    auto s = itemsScene(u"insert"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    // Standing on row 1 puts the new row between records, where a wrong row number would show; at
    // the end of the table it might not.
    s->table.MoveTo(1);
    s->button(Button::Insert)->click();
    QCOMPARE(s->table.State(), DataSetState::Insert);
    QCOMPARE(s->source.rowCount(), 4);
    QCOMPARE(s->grid->currentIndex().row(), 1);
    QCOMPARE(s->source.headerData(1, Qt::Vertical).toString(), TDataSource::insertMark());

    // Only the name is typed. The id may stay empty, because SQLite picks a value itself for an
    // INTEGER PRIMARY KEY that is given none.
    QVERIFY(typeInto(*s, 1, u"inserted"_s));
    QUORLIN_SUCCEEDS(WorkerRun::settle(s->table, [&s] { s->button(Button::Post)->click(); }));
    QCOMPARE(s->table.State(), DataSetState::Browse);
    // Still four rows: the pending row became the stored one, and no second copy appeared beside
    // it.
    QCOMPARE(s->source.rowCount(), 4);
    QCOMPARE(readBack(s->dsn, u"SELECT count(*) FROM items"_s).toInt(), 4);
    QCOMPARE(readBack(s->dsn, u"SELECT count(*) FROM items WHERE name = 'inserted'"_s).toInt(), 1);
}

void TestGrid::insertedRowAmongTheShownIsPainted() {
    auto s = itemsScene(u"insertpaint"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    // Lets the paints caused by showing the window run out before the watch starts, or they would
    // be counted as painting after the insert.
    QTest::qWait(20);
    s->table.MoveTo(1);
    // Collects the area of successive paints, as the change may be painted in more than one event.
    // It is declared before the watch that writes to it and so outlives it.
    QRegion painted;
    EventWatch watch(s->grid->viewport(), QEvent::Paint, [&painted](QEvent* event) {
        painted += static_cast<QPaintEvent*>(event)->region();
    });
    s->button(Button::Insert)->click();
    // The rows after the new one moved down: every one of them is painted anew.
    const QRect moved = s->grid->visualRect(s->cell(3, 1));
    // The row has to be in view, or there would be no area for the next check to look for.
    QVERIFY(!moved.isEmpty());
    QTRY_VERIFY(painted.contains(moved));
}

// A new row in which nothing was typed must vanish when the user moves off it, without a box and
// without reaching the database.
void TestGrid::emptyInsertCancelledOnLeaving() {
    auto s = itemsScene(u"emptyinsert"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    s->table.MoveTo(1);
    s->button(Button::Insert)->click();
    QCOMPARE(s->source.rowCount(), 4);
    // Row 3 on screen is the table's third record (id 3) while the insert is pending.
    QUORLIN_SUCCEEDS(
        WorkerRun::settle(s->table, [&s] { s->grid->setCurrentIndex(s->cell(3, 1)); }));
    QCOMPARE(s->table.State(), DataSetState::Browse);
    QCOMPARE(s->source.rowCount(), 3);
    // The removal of the pending row moves id 3 from row 3 up to row 2, so the target is checked
    // by its id through RecNo and not by the row that was clicked.
    QCOMPARE(s->table.value(s->table.RecNo(), 0).toLongLong(), 3);
    QCOMPARE(s->grid->currentIndex().row(), s->table.RecNo());
    QCOMPARE(readBack(s->dsn, u"SELECT count(*) FROM items"_s).toInt(), 3);
}

void TestGrid::deleteAsksFirst_data() {
    QTest::addColumn<bool>("fromGrid");
    QTest::addColumn<bool>("yes");
    QTest::newRow("navigator, no") << false << false;
    QTest::newRow("navigator, yes") << false << true;
    QTest::newRow("grid, no") << true << false;
    QTest::newRow("grid, yes") << true << true;
}

// Both ways to delete have to ask the same question, and No has to leave the screen and the file
// as they were.
void TestGrid::deleteAsksFirst() {
    QFETCH(bool, fromGrid);
    QFETCH(bool, yes);
    auto s = itemsScene(u"delete"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    s->grid->setCurrentIndex(s->cell(1, 1));
    s->grid->setFocus();

    // The question opens within the click or key press below, so the answer must be waiting
    // already.
    BoxAnswer box(yes ? QMessageBox::Yes : QMessageBox::No);
    QUORLIN_SUCCEEDS(WorkerRun::settle(s->table, [&] {
        if (fromGrid)
            QTest::keyClick(s->grid, Qt::Key_Delete, Qt::ControlModifier);
        else
            s->button(Button::Delete)->click();
    }));
    QTRY_VERIFY(box.seen());
    QCOMPARE(box.text(), u"删除当前记录吗？"_s);

    const int expected = yes ? 2 : 3;
    QCOMPARE(s->source.rowCount(), expected);
    QCOMPARE(readBack(s->dsn, u"SELECT count(*) FROM items"_s).toInt(), expected);
    QCOMPARE(readBack(s->dsn, u"SELECT count(*) FROM items WHERE id = 2"_s).toInt(), yes ? 0 : 1);
    // A delete takes the current record away, so the grid and the data set have to agree on which
    // one is current afterwards.
    QCOMPARE(s->grid->currentIndex().row(), s->table.RecNo());
}

void TestGrid::readOnlyRefusesEditing_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("attempt");
    // Two sources times five attempts give ten rows, with names such as query, F2.
    for (const QString& source : {u"access"_s, u"query"_s}) {
        for (const QString& attempt :
             {u"double-click"_s, u"F2"_s, u"typing"_s, u"ctrl+0"_s, u"ctrl+delete"_s}) {
            const QByteArray name = (source + u", "_s + attempt).toUtf8();
            QTest::newRow(name.constData()) << source << attempt;
        }
    }
}

void TestGrid::readOnlyRefusesEditing() {
    QFETCH(QString, source);
    QFETCH(QString, attempt);
    // Declared outside the branches because shown points at a member of the scene and is used to
    // the end of the test.
    std::unique_ptr<Scene> items;
    TDataSet* shown = nullptr;
    if (source == u"access"_s) {
        QUORLIN_REQUIRE_FIXTURE(nwind, "nwind.mdb");
        items = std::make_unique<Scene>();
        items->connection.setConnectionString(
            u"Provider=Msdatashape.1;Data Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s + nwind);
        items->table.setTableName(u"Orders"_s);
        QUORLIN_SUCCEEDS(WorkerRun::open(items->table));
        // Confirms that the whole table was read, so the refusals below cannot be the result of an
        // empty data set.
        QCOMPARE(items->table.RecordCount(), 830);
        shown = &items->table;
    } else {
        items = itemsScene(u"readonly"_s);
        QVERIFY(items);
        items->query.setSQL(u"SELECT * FROM items"_s);
        QUORLIN_SUCCEEDS(WorkerRun::open(items->query));
        shown = &items->query;
    }
    // In the query case this replaces the table that itemsScene attached, which could have been
    // edited.
    items->source.setDataSet(shown);
    Scene& scene = *items;
    QVERIFY(!shown->CanModify());
    QVERIFY(scene.show());
    // One text serves both places: the tooltip has to contain it, and the box has to consist of it
    // exactly.
    const QString reason = shown->readOnlyReason();
    QVERIFY(!reason.isEmpty());
    QVERIFY(!scene.cell(0, 1).flags().testFlag(Qt::ItemIsEditable));
    QVERIFY(!scene.button(Button::Edit)->isEnabled());
    QVERIFY(!scene.button(Button::Insert)->isEnabled());
    QVERIFY(!scene.button(Button::Delete)->isEnabled());
    QVERIFY(scene.button(Button::Insert)->toolTip().contains(reason));

    scene.grid->setCurrentIndex(scene.cell(0, 1));
    scene.grid->setFocus();
    const QVariant before = shown->value(0, 1);
    BoxAnswer box(QMessageBox::Ok);
    if (attempt == u"double-click"_s) {
        // A real double-click starts with a press; QTest's double-click alone does not.
        const QPoint centre = scene.grid->visualRect(scene.cell(0, 1)).center();
        QTest::mouseClick(scene.grid->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(scene.grid->viewport(), Qt::LeftButton, {}, centre);
    } else if (attempt == u"F2"_s) {
        QTest::keyClick(scene.grid, Qt::Key_F2);
    } else if (attempt == u"typing"_s) {
        QTest::keyClick(scene.grid, Qt::Key_Z);
    } else if (attempt == u"ctrl+0"_s) {
        // On a data set that can be modified this key sets the cell to NULL, and Ctrl+Delete in
        // the next branch removes the record; here both must end in the box.
        QTest::keyClick(scene.grid, Qt::Key_0, Qt::ControlModifier);
    } else {
        QTest::keyClick(scene.grid, Qt::Key_Delete, Qt::ControlModifier);
    }
    QTRY_VERIFY(box.seen());
    QCOMPARE(box.text(), reason);
    QVERIFY(!scene.editor());
    QCOMPARE(shown->State(), DataSetState::Browse);
    QCOMPARE(shown->value(0, 1), before);
    // The row count catches an insert or delete that took effect in spite of the message.
    QCOMPARE(scene.source.rowCount(), shown->RecordCount());
}

void TestGrid::escapeCancels_data() {
    QTest::addColumn<bool>("commitFirst");
    QTest::newRow("typed, then Esc") << false;
    QTest::newRow("cell taken by Tab, then Esc") << true;
}

// Runs Esc at two depths: while the text is still in the editor, and after Tab has moved it into
// the record.
void TestGrid::escapeCancels() {
    QFETCH(bool, commitFirst);
    auto s = itemsScene(u"escape"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    QLineEdit* editor = typeInto(*s, 1, u"typo"_s);
    QVERIFY(editor);
    if (commitFirst) {
        // Tab takes the text into the record and opens an editor on the next cell, which is why
        // the pointer has to be fetched anew before Esc is sent.
        QTest::keyClick(editor, Qt::Key_Tab);
        QTRY_COMPARE(s->grid->currentIndex().column(), 2);
        QCOMPARE(s->table.value(0, 1).toString(), u"typo"_s);
        QTRY_VERIFY(s->editor());
        editor = s->editor();
    }
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!s->editor());
    // The first Esc may close just the editor and leave the record in its edit, in which case a
    // second one on the grid takes the edit back.
    if (s->table.State() != DataSetState::Browse)
        QTest::keyClick(s->grid, Qt::Key_Escape);
    QCOMPARE(s->table.State(), DataSetState::Browse);
    QCOMPARE(s->table.value(0, 1).toString(), u"alpha"_s);
    QCOMPARE(readBack(s->dsn, u"SELECT name FROM items WHERE id = 1"_s).toString(), u"alpha"_s);
}

// Setting NULL changes the record without opening an editor, and the change is pending like any
// other until it is posted.
void TestGrid::setNull() {
    auto s = itemsScene(u"setnull"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    s->grid->setCurrentIndex(s->cell(0, 1));
    s->grid->setFocus();
    QTest::keyClick(s->grid, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(s->table.State(), DataSetState::Edit);
    QVERIFY(s->table.value(0, 1).isNull());
    QCOMPARE(s->cell(0, 1).data().toString(), u"(NULL)"_s);
    // With no editor open, Return goes to the grid itself and posts the record.
    QUORLIN_SUCCEEDS(
        WorkerRun::settle(s->table, [&s] { QTest::keyClick(s->grid, Qt::Key_Return); }));
    QCOMPARE(s->table.State(), DataSetState::Browse);
    QVERIFY(readBack(s->dsn, u"SELECT name FROM items WHERE id = 1"_s).isNull());

    // The context menu offers the same.
    s->grid->setCurrentIndex(s->cell(1, 1));
    QVERIFY(s->grid->setNullAction()->text().contains(u"NULL"_s));
    s->grid->setNullAction()->trigger();
    QUORLIN_SUCCEEDS(WorkerRun::settle(s->table, [&s] { s->button(Button::Post)->click(); }));
    // The name with id 2 was an empty string before, so a NULL here proves that the action wrote
    // NULL and not merely an empty text.
    QVERIFY(readBack(s->dsn, u"SELECT name FROM items WHERE id = 2"_s).isNull());
}

// Opening a NULL cell and leaving it with Return is no edit. If the editor's empty text were taken
// as a value, the move to the next row would store it in place of the NULL.
void TestGrid::untouchedNullStaysNull() {
    auto s = itemsScene(u"untouched"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    const QModelIndex note = s->cell(0, 3);
    s->grid->setCurrentIndex(note);
    s->grid->edit(note);
    QLineEdit* editor = s->editor();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString());
    // An empty editor alone could mean an empty string; the placeholder tells the user that the
    // cell is NULL.
    QCOMPARE(editor->placeholderText(), u"(NULL)"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!s->editor());
    QUORLIN_SUCCEEDS(
        WorkerRun::settle(s->table, [&s] { s->grid->setCurrentIndex(s->cell(1, 3)); }));
    QCOMPARE(s->table.State(), DataSetState::Browse);
    QVERIFY(s->table.value(0, 3).isNull());
    QVERIFY(readBack(s->dsn, u"SELECT note FROM items WHERE id = 1"_s).isNull());
}

void TestGrid::refusedTextKeepsEditor() {
    // Uses typed columns in memory, because the columns of the SQLite scene take any text and
    // leave the refusal to the database, as failedPostKeepsRowAndEdit shows.
    Scene s;
    // Data sets change rows only over an open connection.
    s.connection.setConnectionString(freshDsn(u"memory"_s));
    QUORLIN_SUCCEEDS(WorkerRun::open(s.connection));
    MemoryDataSet numbers(s.connection,
                          {field(u"n"_s, FieldStorage::Integer, SQL_INTEGER),
                           field(u"x"_s, FieldStorage::Real, SQL_DOUBLE)},
                          [](RowStore& rows) {
                              // Gives the rows 0 and 0, 1 and 0.25, 2 and 0.5. Both columns are
                              // filled before endRow closes the row.
                              for (int i = 0; i < 3; ++i) {
                                  rows.appendInteger(0, i);
                                  rows.appendReal(1, i / 4.0);
                                  rows.endRow();
                              }
                          });
    QUORLIN_SUCCEEDS(WorkerRun::open(numbers));
    s.source.setDataSet(&numbers);
    QVERIFY(s.show());
    QLineEdit* editor = typeInto(s, 0, u"abc"_s);
    QVERIFY(editor);
    // Each of the three refusals in this test gets a new answerer, because one is used up by its
    // first box.
    BoxAnswer box(QMessageBox::Ok);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(box.seen());
    QCOMPARE(box.icon(), QMessageBox::Critical);
    QVERIFY(box.text().contains(u"abc"_s));
    // The text comes back to be corrected; the record keeps its value.
    QTRY_VERIFY(s.editor());
    QCOMPARE(s.editor()->text(), u"abc"_s);
    QCOMPARE(numbers.value(0, 0).toLongLong(), 0);

    // Nor does the navigator post past it, nor moving to another row.
    BoxAnswer again(QMessageBox::Ok);
    s.button(Button::Post)->click();
    QTRY_VERIFY(again.seen());
    QTRY_VERIFY(s.editor());
    QCOMPARE(s.editor()->text(), u"abc"_s);
    BoxAnswer moving(QMessageBox::Ok);
    // Aims at row 2, but the refused text holds the grid back: record and current cell both have
    // to end up at row 0 again.
    s.grid->setCurrentIndex(s.cell(2, 0));
    QTRY_VERIFY(moving.seen());
    QTRY_VERIFY(s.editor());
    QCOMPARE(numbers.RecNo(), 0);
    QCOMPARE(s.grid->currentIndex(), s.cell(0, 0));

    // A number typed in its place is taken as a number.
    s.editor()->selectAll();
    QTest::sendKeyEvent(QTest::KeyAction::Click, s.editor(), Qt::Key_unknown, u"42"_s,
                        Qt::NoModifier);
    // A move within the same row takes the cell into the record without posting it, so the Cancel
    // below can still bring back the 0.
    s.grid->setCurrentIndex(s.cell(0, 1));
    QTRY_VERIFY(!s.editor());
    QCOMPARE(numbers.value(0, 0), QVariant(42LL));
    s.button(Button::Cancel)->click();
    QCOMPARE(numbers.State(), DataSetState::Browse);
    QCOMPARE(numbers.value(0, 0), QVariant(0LL));
}

void TestGrid::failedPostKeepsRowAndEdit_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("changedElsewhere");
    // The table read the record before the other connection changed it, so the post has to notice
    // that its old values no longer match.
    QTest::newRow("row changed by another connection") << 1 << u"mine"_s << true;
    // The text is accepted as a pending value and fails only in the database, as SQLite refuses a
    // text that is no integer for an INTEGER PRIMARY KEY.
    QTest::newRow("value the database refuses") << 0 << u"abc"_s << false;
}

// A post that fails must lose nothing: the cursor stays on the record, the edit stays open with
// the typed text, and the file keeps what it had.
void TestGrid::failedPostKeepsRowAndEdit() {
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(bool, changedElsewhere);
    auto s = itemsScene(u"conflict"_s);
    QVERIFY(s);
    QVERIFY(s->show());
    // Has to happen after the scene has read its rows and before the edit is posted, otherwise
    // there is no conflict.
    if (changedElsewhere) {
        TADOConnection other;
        QUORLIN_SUCCEEDS(WorkerRun::connect(other, s->dsn));
        QUORLIN_WORKER_EXEC(other, u"UPDATE items SET name = 'changed elsewhere' WHERE id = 1"_s);
    }
    QVERIFY(typeInto(*s, column, typed));
    BoxAnswer box(QMessageBox::Ok);
    // Leaving the row is what starts the post; its failure must bring the grid back from row 2 to
    // row 0.
    s->grid->setCurrentIndex(s->cell(2, 1));
    QTRY_VERIFY(box.seen());
    QCOMPARE(box.icon(), QMessageBox::Critical);
    QCOMPARE(s->table.RecNo(), 0);
    QCOMPARE(s->grid->currentIndex().row(), 0);
    QCOMPARE(s->table.State(), DataSetState::Edit);
    QCOMPARE(s->table.value(0, column).toString(), typed);
    QCOMPARE(readBack(s->dsn, u"SELECT name FROM items WHERE id = 1"_s).toString(),
             changedElsewhere ? u"changed elsewhere"_s : u"alpha"_s);
    QCOMPARE(readBack(s->dsn, u"SELECT count(*) FROM items"_s).toInt(), 3);

    // Cancelling takes the edit back.
    s->button(Button::Cancel)->click();
    QCOMPARE(s->table.State(), DataSetState::Browse);
    // In the second case this cell held abc until the cancel, so the old id 1 shows that the
    // record was restored.
    QCOMPARE(s->table.value(0, 0).toLongLong(), 1);
}

void TestGrid::millionRowsScrollAtOnce() {
    constexpr int rows = 1000000;
    auto s = std::make_unique<Scene>();
    s->dsn = freshDsn(u"million"_s);
    s->connection.setConnectionString(s->dsn);
    QUORLIN_WORKER_EXEC(s->connection,
                        u"CREATE TABLE big (id INTEGER PRIMARY KEY, label TEXT, v DOUBLE)"_s);
    // The recursion adds 1 as long as the last number is below the limit, so it ends with exactly
    // 1000000 and yields that many rows from 1 on, all in one statement.
    QUORLIN_WORKER_EXEC(
        s->connection,
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        u"INSERT INTO big SELECT i, 'row ' || i, i / 7.0 FROM n"_s.arg(rows));
    s->table.setTableName(u"big"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(s->table));
    QCOMPARE(s->table.RecordCount(), rows);

    // Started after the table is read, so it measures attaching and showing the rows, not fetching
    // them.
    QElapsedTimer shown;
    shown.start();
    s->source.setDataSet(&s->table);
    QVERIFY(s->show());
    QVERIFY2(shown.elapsed() < 2000, QByteArray::number(shown.elapsed()).constData());

    QElapsedTimer scrolled;
    scrolled.start();
    s->button(Button::Last)->click();
    // Handles the events that the jump has queued, so their cost falls within the measured time.
    QApplication::processEvents();
    QVERIFY2(scrolled.elapsed() < 1000, QByteArray::number(scrolled.elapsed()).constData());
    QCOMPARE(s->grid->currentIndex().row(), rows - 1);
    QCOMPARE(s->grid->verticalScrollBar()->value(), s->grid->verticalScrollBar()->maximum());
    // The last row keeps the default height; fitting the height of so many rows to their content
    // would spoil the times measured above.
    QCOMPARE(s->grid->verticalHeader()->sectionSize(rows - 1),
             s->grid->verticalHeader()->defaultSectionSize());
    QCOMPARE(s->cell(rows - 1, 1).data().toString(), u"row %1"_s.arg(rows));
}

namespace {

// Many rows in memory on a connection with a worker, as the main window's: the id in the order
// read, a name that repeats, and a number.
class SortScene {
public:
    static constexpr int rows = 300000;

    // Members are built in the order they are declared below, so the connection exists before the
    // data set that uses it, and the grid is destroyed before the source and the data set it
    // shows.
    SortScene()
        : dataSet(connection,
                  {field(u"id"_s, FieldStorage::Integer, SQL_INTEGER),
                   field(u"name"_s, FieldStorage::Text, SQL_VARCHAR),
                   field(u"v"_s, FieldStorage::Integer, SQL_INTEGER)},
                  fill) {
        grid.setDataSource(&source);
        source.setDataSet(&dataSet);
        grid.resize(500, 300);
    }

    // Waits up to a minute for the worker to become idle. A failed read ends idle too, so the
    // active state and the row count are checked as well.
    bool open() {
        dataSet.Open();
        return QTest::qWaitFor([this] { return idle(); }, 60000) && dataSet.Active() &&
               dataSet.RecordCount() == rows;
    }
    bool idle() const { return !connection.worker().isBusy(); }
    // The id is the position at which a row was read, so a run of ids shows directly how the rows
    // now stand.
    QList<qlonglong> ids(int first, int count) const {
        QList<qlonglong> result;
        for (int r = first; r < first + count; ++r)
            result.append(dataSet.value(r, 0).toLongLong());
        return result;
    }
    // Where the rows are not in order by `column`, the first such row, else -1; equal values
    // in the order read.
    int firstOutOfOrder(int column, Qt::SortOrder order) const {
        // Names are compared by Chinese collation rules, under which the order can differ from
        // that of the character codes.
        QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
        for (int r = 1; r < rows; ++r) {
            const QVariant a = dataSet.value(r - 1, column);
            const QVariant b = dataSet.value(r, column);
            // The sign is above zero if the earlier row has the greater value: 5 before 3 gives 1
            // - 0 = 1, out of order when ascending, and turned to -1 when descending.
            int sign = column == 1 ? collator.compare(a.toString(), b.toString())
                                   : int(a.toLongLong() > b.toLongLong()) -
                                         int(a.toLongLong() < b.toLongLong());
            if (order == Qt::DescendingOrder)
                sign = -sign;
            // The sign of equal values stays 0 in both directions, so they need rising ids either
            // way: the ids 0 and 1000 share a name, and 0 has to come first even when descending.
            if (sign > 0 || (sign == 0 && dataSet.value(r - 1, 0).toLongLong() >
                                              dataSet.value(r, 0).toLongLong()))
                return r;
        }
        return -1;
    }

    TADOConnection connection;
    MemoryDataSet dataSet;
    TDataSource source;
    TDBGrid grid;

private:
    static void fill(RowStore& store) {
        // A 64-bit counter is needed: 299999 * 7919 is about 2.4 thousand million, more than a
        // signed 32-bit integer holds.
        for (qint64 i = 0; i < rows; ++i) {
            store.appendInteger(0, i);
            // 7919 and 1000 share no factor, so 1000 names occur 300 times each and in mixed
            // order: the numbers begin 0, 919, 838.
            const QByteArray name = u"名%1"_s.arg(i * 7919 % 1000).toUtf8();
            store.appendUtf8(1, name.constData(), static_cast<std::size_t>(name.size()));
            // Steps through the values up to 100002 in mixed order and starts over after 100003
            // rows, so this column has ties as well: row 1 gives 7919, and row 13 gives 102947 -
            // 100003 = 2944.
            store.appendInteger(2, i * 7919 % 100003);
            store.endRow();
        }
    }
};

} // namespace

void TestGrid::sortRunsBesideTheWindow_data() {
    QTest::addColumn<QString>("then");
    // The word nothing matches no branch in the test, so the sort runs to its end undisturbed.
    QTest::newRow("sorted") << u"nothing"_s;
    QTest::newRow("title clicked again") << u"same title"_s;
    QTest::newRow("another title") << u"other title"_s;
    QTest::newRow("read again") << u"read"_s;
    QTest::newRow("closed") << u"close"_s;
    QTest::newRow("Esc") << u"escape"_s;
}

// A click on a title of many rows: the window goes on handling its events while the order is
// found (an event posted before the click runs before the rows show their new order), the
// rows cannot be modified meanwhile, and the order shown is right. A sort overtaken by another
// click, a new read, a close or Esc leaves what that asked for.
void TestGrid::sortRunsBesideTheWindow() {
    QFETCH(QString, then);
    SortScene s;
    QVERIFY(s.open());
    // Moves off the first record so that the last checks can tell a record that was kept from a
    // cursor that simply stayed at row 0.
    s.dataSet.MoveTo(1);
    const QList<qlonglong> asRead = s.ids(0, 5);
    QCOMPARE(asRead, (QList<qlonglong>{0, 1, 2, 3, 4}));
    // -2 means that the posted call has not run. It stores -1 if no sort was in effect when it
    // ran, or the column number if the new order was already there.
    int orderWhileWaiting = -2;
    QMetaObject::invokeMethod(
        &s.grid, [&s, &orderWhileWaiting] { orderWhileWaiting = s.dataSet.SortColumn(); },
        Qt::QueuedConnection);
    // Watches the worker from before the click, so that a wait reported at the very start of the
    // sort is counted too.
    AnswerWaitWatch answerWait(s.connection.worker());
    QSignalSpy waiting(&answerWait, &AnswerWaitWatch::waitingChanged);
    s.grid.sortByColumn(1);
    // Asked right after the call returns, before the event loop has run, so the lock has to be in
    // place from the start of the sort.
    QVERIFY(!s.dataSet.CanModify());
    // Said as what it is, and the window is not locked as for an answer of the database.
    QCOMPARE(s.connection.worker().activity(), u"正在排序"_s);
    // Column and order hold what must be in effect at the end; the branches below adjust them to
    // whatever overtakes the first sort.
    int column = 1;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (then == u"same title"_s) {
        // A second click on the same title reverses the direction even though the first sort has
        // not finished.
        s.grid.sortByColumn(1);
        order = Qt::DescendingOrder;
    } else if (then == u"other title"_s) {
        s.grid.sortByColumn(2);
        column = 2;
    } else if (then == u"read"_s) {
        s.dataSet.Open();
        // A new read drops the sort, so -1 is expected, meaning the order in which the rows were
        // read.
        column = -1;
    } else if (then == u"close"_s) {
        s.dataSet.Close();
    } else if (then == u"escape"_s) {
        s.grid.setFocus();
        // Esc gives up the sort under way and leaves the rows in the order they had before the
        // click.
        QTest::keyClick(&s.grid, Qt::Key_Escape);
        column = -1;
    }
    QTRY_VERIFY_WITH_TIMEOUT(s.idle(), 60000);
    // Retried because the worker can be idle before the posted call has had its turn in the event
    // loop.
    QTRY_COMPARE(orderWhileWaiting, -1);
    QVERIFY(!s.dataSet.Sorting());
    // A new read waits for the database, as ever.
    if (then != u"read"_s)
        QCOMPARE(waiting.count(), 0);
    if (then == u"close"_s) {
        // A closed data set has no rows or order to check, so the test ends here.
        QVERIFY(!s.dataSet.Active());
        return;
    }
    QCOMPARE(s.dataSet.RecordCount(), SortScene::rows);
    QVERIFY(s.dataSet.CanModify());
    QCOMPARE(s.dataSet.SortColumn(), column);
    // The header's arrow has to agree with the data set; section -1 means that no title carries
    // one.
    QCOMPARE(s.grid.horizontalHeader()->sortIndicatorSection(), column);
    if (column < 0) {
        QCOMPARE(s.ids(0, 5), asRead);
        return;
    }
    QCOMPARE(s.dataSet.SortOrder(), order);
    QCOMPARE(s.grid.horizontalHeader()->sortIndicatorOrder(), order);
    // Goes through all 300000 rows, so a sort that was overtaken cannot have left a part of its
    // order behind.
    QCOMPARE(s.firstOutOfOrder(column, order), -1);
    // The record current before stays current.
    QCOMPARE(s.dataSet.value(s.dataSet.RecNo(), 0).toLongLong(), 1);
    QCOMPARE(s.grid.currentIndex().row(), s.dataSet.RecNo());
}

// Supplies a main function that creates the application and runs the class. The moc output is
// included after it because a class with Q_OBJECT defined in a source file needs its generated
// code in the same unit.
QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
