/*
 * Opens Access files, whole and deliberately damaged, and checks what the program lists, reads and
 * says about them. Damage is made by changing or cutting a fixture's bytes in memory and writing
 * the result to a temporary directory. The file is then opened at one of three levels: a bare
 * TADOConnection, the connect sequence with a small window of its own, or the program's Form1.
 * Database work runs on the connection's worker, so a test has to wait for the answer before it
 * looks at lists, panels or message boxes. The fixture paths are found once, before any data
 * function reads them.
 */
#include "app/Forms.h"
#include "app/Unit1.h"
#include "connect/AccessChooser.h"
#include "connect/ConnectSequence.h"
#include "connect/ConnectionKind.h"
#include "connect/PasswordKeyring.h"
#include "connect/RecentConnections.h"
#include "db/DbError.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "dbui/CommandPath.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "tests/support/WorkerRun.h"
#include "widgets/DefaultErrorHandler.h"
#include "widgets/MainWindowStates.h"

#include <QtTest>
#include <QtWidgets>
#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The main window's members that the connect sequence touches, on their own.
struct SequenceWindow final : ConnectingWindow {
    QListWidget list;
    QComboBox fields;
    QAction sql{u"执行SQL(&S)"_s};
    QAction refresh{u"刷新(&R)"_s};
    // The pointers beyond sql and refresh are null, so these two are the actions whose state the
    // tests can watch.
    MainWindowStates states{{&sql, &refresh, nullptr, nullptr, {}}};
    TADOConnection connection;
    // A refused connect must leave these starting texts in place; connectionOpened() is what
    // overwrites them.
    QLabel panel0{u"ODBC"_s};
    QLabel panel1{u"数据源：test"_s};
    QLabel panel2{u"请选择数据表"_s};
    PasswordKeyring keyring;
    RecentConnections recent{keyring};

    QWidget shownIn;
    // Members are built in declaration order and destroyed in reverse, so connection and shownIn
    // must stay above path, as keyring must stay above recent.
    CommandPath path{connection, shownIn};

    CommandPath& commandPath() override { return path; }
    // Empties what belonged to the old connection. A connect that fails afterwards leaves the
    // window like this: no tables, no fields, both actions off.
    void connectionClosing() override {
        list.clear();
        fields.clear();
        states.setConnected(false);
    }
    void connectionOpened(const ConnectionKind& kind, const QStringList& tables) override {
        list.addItems(tables);
        states.setConnected(true);
        panel0.setText(kind.label);
        panel1.setText(kind.detail);
        panel2.setText(u"请选择数据表"_s);
        // A kind without a recent entry is shown in the panels but not remembered.
        if (!kind.recent.kind.isEmpty())
            recent.remember(kind.recent);
    }
};

QString copyOf(const QString& fixture, const QTemporaryDir& dir, const QString& relative) {
    const QString target = dir.filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy refuses to overwrite, so a leftover of the same name has to go first.
    QFile::remove(target);
    if (!QFile::copy(fixture, target))
        qFatal("cannot copy %s", qPrintable(target));
    // The copy takes over the fixture's permissions, so a read-only fixture would otherwise give a
    // file that cannot be written.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write ends the program, since a file cut by accident would pass for one of the
    // damage cases.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The keystream byte at `offset` of the scrambled part of page 0 (it starts at 0x18).
unsigned char headerKeystream(std::size_t offset) {
    const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    // This is the RC4 key schedule: the four key bytes are used over and over to shuffle the 256
    // entries of s.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    unsigned char byte = 0;
    // An RC4 byte depends on the swaps of all rounds before it, so the stream is run from its
    // start on every call. For offset 0x3c the difference to 0x18 is 36, and the 37th round yields
    // the byte wanted. The offset must be at least 0x18; a smaller one would wrap round to a huge
    // unsigned count.
    for (std::size_t n = 0, a = 0, b = 0; n <= offset - 0x18; ++n) {
        a = (a + 1) & 0xff;
        b = (b + s[a]) & 0xff;
        std::swap(s[a], s[b]);
        byte = s[(s[a] + s[b]) & 0xff];
    }
    return byte;
}

// Writes `codePage` into the header of an Access 97 file, scrambled as the format has it.
void setCodePage(QByteArray& file, quint16 codePage) {
    // Low byte first: 936 is 0x03A8, so 0xA8 goes to 0x3c and 0x03 to 0x3d. The old scrambled
    // bytes are replaced outright, so the page the file named before does not matter.
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t at = 0x3c + i;
        const auto plain = static_cast<unsigned char>(codePage >> (8 * i));
        file[static_cast<qsizetype>(at)] = static_cast<char>(plain ^ headerKeystream(at));
    }
}

QString cell(TADOTable& table, int row, const QString& field) {
    QStringList names;
    table.GetFieldNames(names);
    // The column is found by name, so the tests do not depend on the order of fields. The field
    // must exist, as indexOf gives -1 for an unknown one.
    return table.value(row, static_cast<int>(names.indexOf(field))).toString();
}

// Compares the cells as text and gives the first matching row, or -1 if there is none or the table
// is empty.
int rowWhere(TADOTable& table, const QString& field, const QString& value) {
    for (int row = 0; row < table.RecordCount(); ++row)
        if (cell(table, row, field) == value)
            return row;
    return -1;
}

// Waits until the work started on `connection` has answered and its answer has been handled.
bool answered(TADOConnection& connection) {
    // qWaitFor keeps the event loop running meanwhile, so the answer can be handled in this
    // thread. False means that the limit passed with the worker still busy.
    return QTest::qWaitFor([&connection] { return !connection.worker().isBusy(); },
                           WorkerRun::requestLimitMs);
}

// What the connection lists of an Access file, and what it finds wrong with the file.
struct Listing {
    QStringList names;
    QString warning;
};

WorkerRun::Outcome listTables(TADOConnection& connection, Listing& listing,
                              bool systemTables = false) {
    // The Listing is shared with the lambda, so the worker still has valid memory to write to
    // should run() return before the work has ended.
    auto found = std::make_shared<Listing>();
    const WorkerRun::Outcome outcome =
        WorkerRun::run(connection, [found, systemTables](auto& lane, auto&) {
            lane.GetTableNames(found->names, systemTables);
            found->warning = lane.fileWarning();
        });
    // After a failure the caller's listing stays as it was, not half filled.
    if (outcome.succeeded())
        listing = *found;
    return outcome;
}

// A connection to the Access file at `path`, its work done on its worker.
void connectTo(TADOConnection& connection, const QString& path) {
    // Sets the string and nothing more; the first listing or opening of a table has to make the
    // connection.
    connection.setConnectionString(accessConnection(path).connectionString);
}

} // namespace

// A test with a _data partner runs once for each row that partner adds. Fixtures are read but not
// written: whatever is to be changed goes into dir_ as a new file.
class TestAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void pathsOpen_data();
    void pathsOpen();
    void unreadableFileIsRefused_data();
    void unreadableFileIsRefused();
    void specialFileIsRefusedAtOnce_data();
    void specialFileIsRefusedAtOnce();
    void damageIsSaidAtConnect_data();
    void damageIsSaidAtConnect();
    void tablesListAsTheDriverListsThem_data();
    void tablesListAsTheDriverListsThem();
    void damagedPropertiesAreNotRead_data();
    void damagedPropertiesAreNotRead();
    void cutFileIsReported();
    void cutFileWarnsThroughTheWindows();
    void savedQuerySaysWhatItIs();
    void access97TextInItsCodePage_data();
    void access97TextInItsCodePage();

private:
    // One directory serves all tests and goes away with this object. File names therefore carry
    // the data tag, the size or another distinct part, so that cases do not meet each other's
    // files.
    QTemporaryDir dir_;
    QString nwind_;
    QString dateTest_;
};

void TestAccess::initTestCase() {
    // A missing fixture is no failure yet: the path stays empty, and the tests that need it check
    // for that themselves.
    nwind_ = TestSupport::fixture(u"nwind.mdb"_s);
    dateTest_ = TestSupport::fixture(u"DateTestDatabase.mdb"_s);
    QVERIFY(dir_.isValid());
}

void TestAccess::pathsOpen_data() {
    QTest::addColumn<QString>("relative");
    QTest::newRow("Chinese with blanks") << u"数据 文件/北风 贸易.mdb"_s;
    QTest::newRow("accented") << u"café.mdb"_s;
    QTest::newRow("umlaut") << u"Umsätze.mdb"_s;
    // Semicolon, braces and equals sign have a meaning in an ODBC connection string, so an
    // unquoted path would be split or cut there. The next row's leading blanks would be lost to
    // trimming.
    QTest::newRow("semicolon and braces") << u"a;b{c}=d/x;{y}.mdb"_s;
    QTest::newRow("leading blank") << u" lead/ b.mdb"_s;
}

void TestAccess::pathsOpen() {
    QFETCH(QString, relative);
    if (nwind_.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(u"nwind.mdb"_s));
    const QString path = copyOf(nwind_, dir_, relative);
    SequenceWindow window;
    UiDriver::MessageBoxAnswerer boxes;
    QVERIFY_THROWS_NO_EXCEPTION(runConnectSequence(window, accessConnection(path)));
    // The sequence returns while the worker is still busy; the list is not filled before this wait
    // ends.
    QVERIFY(answered(window.connection));
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
    QStringList names;
    for (int i = 0; i < window.list.count(); ++i)
        names << window.list.item(i)->text();
    QVERIFY2(names.contains(u"Orders"_s), qPrintable(names.join(u',')));
    QVERIFY(names.contains(u"Umsätze"_s));
    // The panel must show the path character for character, without the quoting that the
    // connection string needs.
    QCOMPARE(window.panel1.text(), u"文件地址："_s + path);

    // Listing names is not enough: a table with a non-ASCII name must also open, on the same
    // connection, and be read without a warning.
    TADOTable umsaetze(window.connection);
    umsaetze.setTableName(u"Umsätze"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(umsaetze));
    QVERIFY(umsaetze.RecordCount() > 0);
    QCOMPARE(umsaetze.readWarning(), QString());
}

// An Access 97 file has pages of 2048 bytes, a later one of 4096; page 2 holds the definition of
// the catalog.
void TestAccess::unreadableFileIsRefused_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    if (nwind_.isEmpty() || dateTest_.isEmpty())
        QSKIP("fixtures nwind.mdb and DateTestDatabase.mdb not found in ../shared/fixtures");
    QByteArray random(100000, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char& c : random)
        c = static_cast<char>(generator.bounded(256));
    const QString notAccess = u"不是 Access 数据库"_s;
    QTest::newRow("zero bytes") << QByteArray() << notAccess;
    QTest::newRow("random bytes") << random << notAccess;
    QTest::newRow("text") << QByteArray("Standard Jet DB? no, a note that someone named .mdb\n")
                          << notAccess;
    // The length is given because the literal begins with a zero byte: 4 bytes, 15 letters and
    // blanks and the closing zero make 20. With the 100 after them the file has 120 bytes, far
    // less than one page, although its signature is right.
    QTest::newRow("jet signature, one page short")
        << (QByteArray("\x00\x01\x00\x00Standard Jet DB", 20) + QByteArray(100, 'x')) << notAccess;

    const QByteArray jet3 = readAll(nwind_);
    const QByteArray jet4 = readAll(dateTest_);
    // Takes the bytes by value, so jet3 and jet4 stay whole for the rows that follow.
    const auto withByte = [](QByteArray bytes, qsizetype at, char value) {
        bytes[at] = value;
        return bytes;
    };
    QTest::newRow("Jet 3, page 0 tagged as a data page") << withByte(jet3, 0, 0x01) << notAccess;
    QTest::newRow("Jet 4, page 0 tagged as a table definition")
        << withByte(jet4, 0, 0x02) << notAccess;

    // The count is of whole pages, numbered from 0. Cut at 5000 bytes, a Jet 3 file has 5000 /
    // 2048 = 2 of them, pages 0 and 1, and the piece of page 2 does not count. For Jet 4, 12000 /
    // 4096 gives 2 as well.
    const QString cut =
        u"不完整，可能被截断了：它只有 %1 页，第 2 页（表的目录 MSysObjects 的定义）不在文件中"_s;
    QTest::newRow("Jet 3 cut at 2048") << jet3.left(2048) << cut.arg(1);
    QTest::newRow("Jet 3 cut at 4096") << jet3.left(4096) << cut.arg(2);
    QTest::newRow("Jet 3 cut inside page 2") << jet3.left(5000) << cut.arg(2);
    QTest::newRow("Jet 4 cut at 4096") << jet4.left(4096) << cut.arg(1);
    QTest::newRow("Jet 4 cut at 8192") << jet4.left(8192) << cut.arg(2);
    QTest::newRow("Jet 4 cut inside page 2") << jet4.left(12000) << cut.arg(2);

    const QString notDefinition =
        u"已损坏：第 2 页应当是表的目录 MSysObjects 的定义，却不是表定义页"_s;
    QTest::newRow("Jet 3 catalog page tagged as a data page")
        << withByte(jet3, 2 * 2048, 0x01) << notDefinition;
    QTest::newRow("Jet 4 catalog page tagged as an index page")
        << withByte(jet4, 2 * 4096, 0x04) << notDefinition;
    // Page 2 is blanked but the pages after it are put back, so the length is unchanged and the
    // message must speak of damage, not of a cut.
    QTest::newRow("Jet 4 catalog page zeroed")
        << jet4.left(2 * 4096) + QByteArray(4096, '\0') + jet4.mid(3 * 4096) << notDefinition;
}

void TestAccess::unreadableFileIsRefused() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    const QString path =
        dir_.filePath(u"不是数据库 %1.mdb"_s.arg(QString::fromUtf8(QTest::currentDataTag())));
    writeAll(path, content);
    SequenceWindow window;
    // Leftovers and enabled actions are set up first; without them the checks below would pass
    // even if the sequence cleared nothing.
    window.list.addItem(u"left from before"_s);
    window.fields.addItem(u"left from before"_s);
    window.sql.setEnabled(true);
    window.refresh.setEnabled(true);
    const ConnectionKind kind = accessConnection(path);

    // The window says the failure the connect ends with as the error's text.
    UiDriver::MessageBoxAnswerer boxes;
    runConnectSequence(window, kind);
    QVERIFY(answered(window.connection));
    // The box may come a moment after the worker has fallen idle, hence the waiting form of the
    // comparison.
    QTRY_COMPARE(boxes.texts.size(), 1);
    const QString message = boxes.texts.first();
    QVERIFY2(message.contains(u"“%1”"_s.arg(path)), qPrintable(message));
    QVERIFY2(message.contains(expected), qPrintable(message));
    QCOMPARE(window.list.count(), 0);
    QCOMPARE(window.fields.count(), 0);
    QVERIFY(!window.sql.isEnabled());
    QVERIFY(!window.refresh.isEnabled());
    // Panels with their starting texts show that connectionOpened() was not called.
    QCOMPARE(window.panel0.text(), u"ODBC"_s);
    QCOMPARE(window.panel1.text(), u"数据源：test"_s);
    QVERIFY(!window.connection.Connected());
    // The failed string stays set on the connection even though nothing is open.
    QCOMPARE(window.connection.ConnectionString(), kind.connectionString);
}

namespace {

// Opening a named pipe for reading waits for a writer. Should a test fail with a reader still
// waiting, a writer that comes and goes lets it on, so that the next test does not wait too.
struct PipeReleaser {
    QString path;
    ~PipeReleaser() {
        // With O_NONBLOCK, opening a pipe for writing fails at once if nobody reads, so the usual
        // case costs nothing and this destructor cannot hang. If a reader does wait, its open
        // completes, and the close gives it end of file.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Chosen in the dialog or named on the command line, whatever the path is, the answer comes at
// once and the window goes on answering.
void TestAccess::specialFileIsRefusedAtOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("inTheDialog");
    QTest::addColumn<QString>("expected");
    // This row goes through the dialog; the others take the way of a path given directly.
    QTest::newRow("named pipe chosen in the dialog") << u"pipe"_s << true << u"是一个命名管道"_s;
    QTest::newRow("named pipe") << u"pipe"_s << false << u"是一个命名管道"_s;
    QTest::newRow("link to a named pipe") << u"link"_s << false << u"是一个命名管道"_s;
    QTest::newRow("directory") << u"directory"_s << false << u"是一个文件夹"_s;
    QTest::newRow("device") << u"device"_s << false << u"是一个设备"_s;
}

void TestAccess::specialFileIsRefusedAtOnce() {
    QFETCH(QString, kind);
    QFETCH(bool, inTheDialog);
    QFETCH(QString, expected);
    const QString pipe =
        dir_.filePath(u"管道 %1.mdb"_s.arg(QString::fromUtf8(QTest::currentDataTag())));
    // mkfifo fails on a name that exists, so the old pipe is removed first.
    QFile::remove(pipe);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Holds the pipe's own path also when a link is opened, since the reader would be waiting on
    // the pipe behind it.
    const PipeReleaser releaser{pipe};
    QString path = pipe;
    if (kind == u"link"_s) {
        path = pipe + u".link.mdb"_s;
        QFile::remove(path);
        QVERIFY(QFile::link(pipe, path));
    } else if (kind == u"directory"_s) {
        path = dir_.filePath(u"文件夹.mdb"_s);
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"device"_s) {
        path = u"/dev/null"_s;
    }

    Form1->show();
    // Set up before the connect, because the error box can come up during it and needs an answer
    // for the test to go on.
    UiDriver::MessageBoxAnswerer boxes;
    if (inTheDialog)
        UiDriver::connectAccess(path);
    else
        runGuarded(Form1, [&path] { openAccessDatabase(path, *Form1); });
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 10000);
    const QString text = boxes.texts.value(0);
    // The path is the one that was asked for, while the kind is that of its target: for the link,
    // the message names the link and calls it a named pipe.
    QVERIFY2(text.contains(u"“%1”%2"_s.arg(path, expected)), qPrintable(text));
    QVERIFY(UiDriver::waitUntilIdle(20000));
    QVERIFY(!Form1->SQLS1->isEnabled());
    QCOMPARE(Form1->ListBox1->count(), 0);
    // Counted again once the program is idle, to catch a second message for the same failure.
    QCOMPARE(boxes.texts.size(), 1);
}

// What the file itself tells of a damage is said once the tables are listed; the tables that
// can be read are listed all the same. Byte 0x30 of page 22 is the offset of a row of the
// catalog, and page 581 holds the definition of Shippers.
void TestAccess::damageIsSaidAtConnect_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    if (nwind_.isEmpty() || dateTest_.isEmpty())
        QSKIP("fixtures nwind.mdb and DateTestDatabase.mdb not found in ../shared/fixtures");
    const QByteArray jet3 = readAll(nwind_);
    const QByteArray jet4 = readAll(dateTest_);
    QTest::newRow("whole Jet 3 file") << jet3 << QStringList();
    QTest::newRow("whole Jet 4 file") << jet4 << QStringList();

    QByteArray rowLost = jet3;
    // Makes sure that the fixture has the expected page here before a byte is changed; in another
    // copy of the database the offset could hit something else.
    QCOMPARE(rowLost.mid(22 * 2048, 6), QByteArray("\x01\x01\x52\x00\x02\x00", 6));
    // One changed row offset, at byte 22 * 2048 + 48 = 45104, costs one catalog row: 105 of 106
    // are read.
    rowLost[22 * 2048 + 0x30] = 52;
    QTest::newRow("a catalog row unreadable")
        << rowLost
        << QStringList{u"已损坏：\n"_s,
                       u"目录 MSysObjects 记录了 106 个对象，只读到 105 个：其余的已损坏"_s};

    QByteArray definitionLost = jet3;
    QCOMPARE(definitionLost.mid(581 * 2048, 2), QByteArray("\x02\x01", 2));
    // The tag 0x02 of a table definition becomes 0x01, that of a data page. The catalog still
    // names Shippers, so the warning can say which table is lost.
    definitionLost[581 * 2048] = 0x01;
    QTest::newRow("a table definition page tagged as a data page")
        << definitionLost
        << QStringList{u"已损坏：\n"_s,
                       u"这些表的定义页已损坏（不是表定义页），无法读取：“Shippers”。"_s};

    // Three pages are 6144 bytes, so page 2 is there in full and the connect is not refused. The
    // catalog's rows lay further on, which leaves 0 of 106.
    QTest::newRow("Jet 3 cut after the catalog's definition")
        << jet3.left(3 * 2048) << QStringList{u"已损坏：\n"_s, u"记录了 106 个对象，只读到 0 个"_s};
}

void TestAccess::damageIsSaidAtConnect() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    const QString path =
        dir_.filePath(u"损坏 %1.mdb"_s.arg(QString::fromUtf8(QTest::currentDataTag())));
    writeAll(path, content);
    TADOConnection connection;
    connectTo(connection, path);
    Listing listing;
    // Damage is a warning and not a failure: the listing must succeed for every row here, even
    // where no table is left.
    QUORLIN_SUCCEEDS(listTables(connection, listing));
    const QString warning = listing.warning;
    // An empty expectation stands for a whole file, which must list something and warn of nothing.
    if (expected.isEmpty()) {
        QCOMPARE(warning, QString());
        QVERIFY(!listing.names.isEmpty());
        return;
    }
    QVERIFY2(warning.startsWith(u"文件“%1”"_s.arg(path)), qPrintable(warning));
    for (const QString& part : expected)
        QVERIFY2(warning.contains(part), qPrintable(warning + u"\n-- lacks: "_s + part));
}

namespace {

// The names SQLTables gives, of tables and saved queries, and of system tables when asked.
QStringList driversListing(TADOConnection& connection, bool systemTables) {
    auto names = std::make_shared<QStringList>();
    const WorkerRun::Outcome outcome = WorkerRun::run(connection, [names, systemTables](auto& lane,
                                                                                        auto&) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        // The exception ends the work as a failed outcome, which the return below turns into text.
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, lane.handle(), &stmt)))
            throw DbError(u"cannot allocate a statement"_s);
        // Null for catalog, schema, name and type asks for everything; the types are sorted out
        // below.
        if (SQL_SUCCEEDED(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0))) {
            while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                char name[512] = {};
                char type[64] = {};
                SQLLEN length = 0;
                // Columns 3 and 4 of the SQLTables result are the table's name and its type.
                SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &length);
                SQLGetData(stmt, 4, SQL_C_CHAR, type, sizeof type, &length);
                const QByteArray kind(type);
                if (kind == "TABLE" || kind == "VIEW" || (systemTables && kind == "SYSTEM TABLE"))
                    *names << QString::fromUtf8(name);
            }
        }
        // Reached also when SQLTables fails, so the handle does not outlive the work.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    });
    // A failure comes back as a single name in angle brackets: the comparison with the program's
    // list then fails and shows the reason.
    return outcome.succeeded() ? *names : QStringList{u"<%1>"_s.arg(outcome.failure)};
}

} // namespace

// The Access driver's SQLTables reads every object's properties, which a damaged file can make
// it read past its buffer; the program lists from the catalog instead, and that list must be
// the driver's own.
void TestAccess::tablesListAsTheDriverListsThem_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("systemTables");
    // Two settings for two files make four rows, such as "Jet 3" and "Jet 3, system tables too".
    for (const bool system : {false, true}) {
        const char* const tag = system ? ", system tables too" : "";
        QTest::addRow("Jet 3%s", tag) << u"nwind.mdb"_s << system;
        QTest::addRow("Jet 4%s", tag) << u"DateTestDatabase.mdb"_s << system;
    }
}

void TestAccess::tablesListAsTheDriverListsThem() {
    QFETCH(QString, fixture);
    QFETCH(bool, systemTables);
    const QString path = TestSupport::fixture(fixture);
    if (path.isEmpty())
        QSKIP("fixture not found in ../shared/fixtures");
    TADOConnection connection;
    connectTo(connection, path);
    Listing listing;
    QUORLIN_SUCCEEDS(listTables(connection, listing, systemTables));
    // Without this, two empty lists would count as equal.
    QVERIFY(!listing.names.isEmpty());
    // The order is compared too, not just the set of names.
    QCOMPARE(listing.names, driversListing(connection, systemTables));
}

// One changed byte in the properties of an object, kept in the file's long value pages: the
// driver's SQLTables read past a heap buffer on each (seen under AddressSanitizer). Every table
// is listed as in the whole file, and they open.
void TestAccess::damagedPropertiesAreNotRead_data() {
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<char>("value");
    // 0x13f3d2 is byte 1307602, and divided by 2048 that falls in page 638. In the same way
    // 0x12b27a, byte 1225338, falls in page 598.
    QTest::newRow("page 638") << qsizetype(0x13f3d2) << char(119);
    QTest::newRow("page 598") << qsizetype(0x12b27a) << char(96);
}

void TestAccess::damagedPropertiesAreNotRead() {
    QFETCH(qsizetype, offset);
    QFETCH(char, value);
    if (nwind_.isEmpty())
        QSKIP("fixture nwind.mdb not found in ../shared/fixtures");
    QByteArray bytes = readAll(nwind_);
    // Integer division and multiplication round the offset down to the start of its page: 1307602
    // becomes 1306624. The four letters after the page's first four bytes mark a long value page,
    // so the changed byte is sure to lie in one.
    QCOMPARE(bytes.mid(offset / 2048 * 2048 + 4, 4), QByteArray("LVAL"));
    bytes[offset] = value;
    const QString path =
        dir_.filePath(u"属性损坏 %1.mdb"_s.arg(QString::fromUtf8(QTest::currentDataTag())));
    writeAll(path, bytes);

    // The untouched fixture supplies the expected names, so no list has to be kept here.
    TADOConnection whole;
    connectTo(whole, nwind_);
    Listing expected;
    QUORLIN_SUCCEEDS(listTables(whole, expected));
    TADOConnection connection;
    connectTo(connection, path);
    Listing listing;
    QUORLIN_SUCCEEDS(listTables(connection, listing));
    QCOMPARE(listing.names, expected.names);
    // No warning is expected, because the changed bytes are not needed for listing or reading
    // tables.
    QCOMPARE(listing.warning, QString());
    for (const QString& name : {u"Orders"_s, u"Customers"_s, u"Products"_s}) {
        TADOTable table(connection);
        table.setTableName(name);
        QUORLIN_SUCCEEDS(WorkerRun::open(table));
        QVERIFY(table.RecordCount() > 0);
    }
}

// The file ends after 512 of its 1466 pages: the catalog still names two tables whose definitions
// are gone, and Orders keeps 263 of its 830 rows.
void TestAccess::cutFileIsReported() {
    if (nwind_.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(u"nwind.mdb"_s));
    // 1048576 bytes are exactly 512 pages of 2048; 100 more end the file inside the next page.
    for (const qsizetype size : {qsizetype(1024 * 1024), qsizetype(1024 * 1024 + 100)}) {
        const QString path = dir_.filePath(u"cut %1.mdb"_s.arg(size));
        writeAll(path, readAll(nwind_).left(size));
        TADOConnection connection;
        connectTo(connection, path);
        Listing listing;
        QUORLIN_SUCCEEDS(listTables(connection, listing));
        const QString warning = listing.warning;
        QVERIFY2(warning.contains(u"“%1”不完整"_s.arg(path)), qPrintable(warning));
        QVERIFY2(warning.contains(u"“Products”、“Shippers”"_s), qPrintable(warning));
        // The middle of a page is to be mentioned for the second size and not for the first.
        QCOMPARE(warning.contains(u"一页的中间"_s), size % 2048 != 0);

        TADOTable orders(connection);
        orders.setTableName(u"Orders"_s);
        QUORLIN_SUCCEEDS(WorkerRun::open(orders));
        // The exact count is checked for the clean cut alone. With a partial last page the test
        // asks just for fewer than 830 rows and for a warning that gives the same number as
        // RecordCount().
        if (size % 2048 == 0)
            QCOMPARE(orders.RecordCount(), 263);
        QVERIFY(orders.RecordCount() < 830);
        QVERIFY2(orders.readWarning().contains(
                     u"只读到 %1 行，而文件记录它有 830 行"_s.arg(orders.RecordCount())),
                 qPrintable(orders.readWarning()));
    }

    // The whole file is the counterproof: all 830 rows and no warning, so the shortfall above
    // comes from the cut.
    TADOConnection whole;
    connectTo(whole, nwind_);
    Listing listing;
    QUORLIN_SUCCEEDS(listTables(whole, listing));
    QCOMPARE(listing.warning, QString());
    TADOTable orders(whole);
    orders.setTableName(u"Orders"_s);
    QUORLIN_SUCCEEDS(WorkerRun::open(orders));
    QCOMPARE(orders.RecordCount(), 830);
    QCOMPARE(orders.readWarning(), QString());
}

// The whole program: the connect sequence completes and then warns, and opening the table shows
// the rows there are with a warning; a saved query double-clicked reaches the error handler.
void TestAccess::cutFileWarnsThroughTheWindows() {
    if (nwind_.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(u"nwind.mdb"_s));
    const QString path = dir_.filePath(u"截断 的文件.mdb"_s);
    writeAll(path, readAll(nwind_).left(1024 * 1024));
    Form1->show();
    UiDriver::MessageBoxAnswerer boxes;
    UiDriver::connectAccess(path);
    // The boxes are counted through the test, one for each step: index 0 is the connect, 1 the
    // opening of Orders, 2 the saved query.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.value(0).contains(u"“%1”不完整"_s.arg(path)),
             qPrintable(boxes.texts.value(0)));
    QVERIFY(UiDriver::listedTables().contains(u"Orders"_s));
    // Despite the warning the connect counts as made, with the SQL action on and the panels set.
    QVERIFY(Form1->SQLS1->isEnabled());
    QCOMPARE(UiDriver::panelText(0), u"ACCESS"_s);
    QCOMPARE(UiDriver::panelText(2), u"请选择数据表"_s);

    QVERIFY(UiDriver::doubleClickTable(u"Orders"_s));
    QTRY_COMPARE(boxes.texts.size(), 2);
    QVERIFY2(boxes.texts.value(1).contains(u"只读到 263 行，而文件记录它有 830 行"_s),
             qPrintable(boxes.texts.value(1)));
    // Grid and panel show the rows that could be read, not the 830 the file records.
    QCOMPARE(UiDriver::gridRows(), 263);
    QCOMPARE(UiDriver::panelText(2), u"[Orders] (263)"_s);

    QVERIFY(UiDriver::doubleClickTable(u"Sales by Year"_s));
    QTRY_COMPARE(boxes.texts.size(), 3);
    QVERIFY2(boxes.texts.value(2).startsWith(u"“Sales by Year”是 Access 文件中保存的查询"_s),
             qPrintable(boxes.texts.value(2)));
}

void TestAccess::savedQuerySaysWhatItIs() {
    if (nwind_.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(u"nwind.mdb"_s));
    TADOConnection connection;
    connectTo(connection, nwind_);
    Listing listing;
    QUORLIN_SUCCEEDS(listTables(connection, listing));
    // A parameter query asks for values that a list cannot give.
    const QString query = u"Sales by Year"_s;
    // The query is in the list, so it can be chosen like a table; that is why opening it needs an
    // explanation.
    QVERIFY(listing.names.contains(query));

    TADOTable table(connection);
    table.setTableName(query);
    QString message = WorkerRun::open(table).failure;
    // The first line alone is compared in full; what follows it is checked just for the kind of
    // query.
    QCOMPARE(message.section(u'\n', 0, 0),
             u"“Sales by Year”是 Access 文件中保存的查询，Access 驱动程序无法执行它。"_s);
    QVERIFY2(message.contains(u"参数查询"_s), qPrintable(message));
    // A failed open must leave the table closed.
    QVERIFY(!table.Active());

    // A table that cannot be read is not called a saved query.
    table.setTableName(u"No Such Table"_s);
    message = WorkerRun::open(table).failure;
    QVERIFY(!message.isEmpty());
    QVERIFY2(!message.contains(u"保存的查询"_s), qPrintable(message));
}

// A Chinese Access 97 file, as a machine with code page 936 writes it: the header names that code
// page and one company name is GBK. Whatever the environment asks of the driver, each file is
// read in its own code page, one after the other.
void TestAccess::access97TextInItsCodePage_data() {
    QTest::addColumn<QByteArray>("environment");
    QTest::newRow("nothing set") << QByteArray();
    QTest::newRow("Western set") << QByteArray("CP1252");
    QTest::newRow("Chinese set") << QByteArray("CP936");
}

void TestAccess::access97TextInItsCodePage() {
    QFETCH(QByteArray, environment);
    if (nwind_.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(u"nwind.mdb"_s));
    const QString chinese = u"北风贸易有限公司abc"_s;
    const QByteArray latin = "Alfreds Futterkiste";
    const QByteArray gbk = QByteArray::fromHex("b1b1b7e7c3b3d2d7d3d0cfdeb9abcbbe") + "abc";
    // Eight Chinese characters of two bytes each and "abc" make 19 bytes, as many as the Latin
    // name. With equal lengths nothing in the file moves, and the offsets in its pages stay right.
    QCOMPARE(gbk.size(), latin.size());
    QByteArray bytes = readAll(nwind_);
    setCodePage(bytes, 936);
    // replace() does nothing when the text is not found, so its presence is checked beforehand.
    QVERIFY(bytes.contains(latin));
    bytes.replace(latin, gbk);
    const QString path = dir_.filePath(u"中文 97.mdb"_s);
    writeAll(path, bytes);

    if (environment.isEmpty())
        qunsetenv("MDB_JET3_CHARSET");
    else
        qputenv("MDB_JET3_CHARSET", environment);
    // The two files alternate, each opened twice, so a code page that stayed behind from the file
    // before would show.
    for (const QString& file : {path, nwind_, path, nwind_}) {
        TADOConnection connection;
        connectTo(connection, file);
        TADOTable customers(connection);
        customers.setTableName(u"Customers"_s);
        QUORLIN_SUCCEEDS(WorkerRun::open(customers));
        const bool isChinese = file == path;
        const QString first = cell(customers, 0, u"CompanyName"_s);
        QCOMPARE(first, isChinese ? chinese : QString::fromLatin1(latin));
        // The accented letters of this name come out right just under the Western code page, even
        // when the environment asks for CP936.
        if (!isChinese)
            QVERIFY(rowWhere(customers, u"CompanyName"_s, u"Blondel père et fils"_s) >= 0);
    }
}

// The tests use Form1 without creating it, so this main has to have the program's windows ready
// before they run.
QUORLIN_PROGRAM_TEST_MAIN(TestAccess)
#include "tst_access.moc"
