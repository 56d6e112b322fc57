#include "app/Forms.h"
#include "app/Unit1.h"
#include "connect/ConnectSequence.h"
#include "connect/ConnectionKind.h"
#include "db/DbError.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "widgets/MainWindowStates.h"

#include <QtTest>
#include <QtWidgets>

using namespace Qt::StringLiterals;

namespace {

// The main window's members that the connect sequence touches, on their own.
struct SequenceWindow {
    QListWidget list;
    QComboBox fields;
    QAction sql{u"执行SQL(&S)"_s};
    QAction refresh{u"刷新(&R)"_s};
    MainWindowStates states{{&sql, &refresh, nullptr, nullptr, {}}};
    TADOConnection connection;
    QLabel panel0{u"ODBC"_s};
    QLabel panel1{u"数据源：test"_s};
    QLabel panel2{u"请选择数据表"_s};

    ConnectTarget target() { return {list, fields, states, connection, panel0, panel1, panel2}; }
};

QString copyOf(const QString& fixture, const QTemporaryDir& dir, const QString& relative) {
    const QString target = dir.filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    if (!QFile::copy(fixture, target))
        qFatal("cannot copy %s", qPrintable(target));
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The keystream byte at `offset` of the scrambled part of page 0 (it starts at 0x18).
unsigned char headerKeystream(std::size_t offset) {
    const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    unsigned char byte = 0;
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
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t at = 0x3c + i;
        const auto plain = static_cast<unsigned char>(codePage >> (8 * i));
        file[static_cast<qsizetype>(at)] = static_cast<char>(plain ^ headerKeystream(at));
    }
}

QString cell(TADOTable& table, int row, const QString& field) {
    QStringList names;
    table.GetFieldNames(names);
    return table.value(row, static_cast<int>(names.indexOf(field))).toString();
}

int rowWhere(TADOTable& table, const QString& field, const QString& value) {
    for (int row = 0; row < table.RecordCount(); ++row)
        if (cell(table, row, field) == value)
            return row;
    return -1;
}

} // namespace

class TestAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void pathsOpen_data();
    void pathsOpen();
    void notAnAccessFileIsRefused_data();
    void notAnAccessFileIsRefused();
    void cutFileIsReported();
    void cutFileWarnsThroughTheWindows();
    void savedQuerySaysWhatItIs();
    void access97TextInItsCodePage_data();
    void access97TextInItsCodePage();

private:
    QTemporaryDir dir_;
    QString nwind_;
};

void TestAccess::initTestCase() {
    nwind_ = TestSupport::fixture(u"nwind.mdb"_s);
    QVERIFY(dir_.isValid());
}

void TestAccess::pathsOpen_data() {
    QTest::addColumn<QString>("relative");
    QTest::newRow("Chinese with blanks") << u"数据 文件/北风 贸易.mdb"_s;
    QTest::newRow("accented") << u"café.mdb"_s;
    QTest::newRow("umlaut") << u"Umsätze.mdb"_s;
    QTest::newRow("semicolon and braces") << u"a;b{c}=d/x;{y}.mdb"_s;
    QTest::newRow("leading blank") << u" lead/ b.mdb"_s;
}

void TestAccess::pathsOpen() {
    QFETCH(QString, relative);
    if (nwind_.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(u"nwind.mdb"_s));
    const QString path = copyOf(nwind_, dir_, relative);
    SequenceWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(runConnectSequence(window.target(), accessConnection(path)));
    QStringList names;
    for (int i = 0; i < window.list.count(); ++i)
        names << window.list.item(i)->text();
    QVERIFY2(names.contains(u"Orders"_s), qPrintable(names.join(u',')));
    QVERIFY(names.contains(u"Umsätze"_s));
    QCOMPARE(window.panel1.text(), u"文件地址："_s + path);

    TADOTable umsaetze(window.connection);
    umsaetze.setTableName(u"Umsätze"_s);
    QVERIFY_THROWS_NO_EXCEPTION(umsaetze.Open());
    QVERIFY(umsaetze.RecordCount() > 0);
    QCOMPARE(umsaetze.readWarning(), QString());
}

void TestAccess::notAnAccessFileIsRefused_data() {
    QTest::addColumn<QByteArray>("content");
    QByteArray random(100000, '\0');
    QRandomGenerator generator(7);
    for (char& c : random)
        c = static_cast<char>(generator.bounded(256));
    QTest::newRow("zero bytes") << QByteArray();
    QTest::newRow("random bytes") << random;
    QTest::newRow("text") << QByteArray("Standard Jet DB? no, a note that someone named .mdb\n");
    QTest::newRow("jet signature, one page short")
        << (QByteArray("\x00\x01\x00\x00Standard Jet DB", 20) + QByteArray(100, 'x'));
}

void TestAccess::notAnAccessFileIsRefused() {
    QFETCH(QByteArray, content);
    const QString path =
        dir_.filePath(u"不是数据库 %1.mdb"_s.arg(QString::fromUtf8(QTest::currentDataTag())));
    writeAll(path, content);
    SequenceWindow window;
    window.list.addItem(u"left from before"_s);
    window.fields.addItem(u"left from before"_s);
    window.sql.setEnabled(true);
    window.refresh.setEnabled(true);
    const ConnectionKind kind = accessConnection(path);

    QString message;
    try {
        runConnectSequence(window.target(), kind);
    } catch (const DbError& e) {
        message = e.text();
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    QVERIFY2(message.contains(u"“%1”"_s.arg(path)), qPrintable(message));
    QVERIFY2(message.contains(u"不是 Access 数据库"_s), qPrintable(message));
    QCOMPARE(window.list.count(), 0);
    QCOMPARE(window.fields.count(), 0);
    QVERIFY(!window.sql.isEnabled());
    QVERIFY(!window.refresh.isEnabled());
    QCOMPARE(window.panel0.text(), u"ODBC"_s);
    QCOMPARE(window.panel1.text(), u"数据源：test"_s);
    QVERIFY(!window.connection.Connected());
    QCOMPARE(window.connection.ConnectionString(), kind.connectionString);
}

// The file ends after 512 of its 1466 pages: the catalog still names two tables whose definitions
// are gone, and Orders keeps 263 of its 830 rows.
void TestAccess::cutFileIsReported() {
    if (nwind_.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(u"nwind.mdb"_s));
    for (const qsizetype size : {qsizetype(1024 * 1024), qsizetype(1024 * 1024 + 100)}) {
        const QString path = dir_.filePath(u"cut %1.mdb"_s.arg(size));
        writeAll(path, readAll(nwind_).left(size));
        TADOConnection connection;
        connection.setConnectionString(accessConnection(path).connectionString);
        QStringList names;
        QVERIFY_THROWS_NO_EXCEPTION(connection.GetTableNames(names));
        const QString warning = connection.fileWarning();
        QVERIFY2(warning.contains(u"“%1”不完整"_s.arg(path)), qPrintable(warning));
        QVERIFY2(warning.contains(u"“Products”、“Shippers”"_s), qPrintable(warning));
        QCOMPARE(warning.contains(u"一页的中间"_s), size % 2048 != 0);

        TADOTable orders(connection);
        orders.setTableName(u"Orders"_s);
        QVERIFY_THROWS_NO_EXCEPTION(orders.Open());
        if (size % 2048 == 0)
            QCOMPARE(orders.RecordCount(), 263);
        QVERIFY(orders.RecordCount() < 830);
        QVERIFY2(orders.readWarning().contains(
                     u"只读到 %1 行，而文件记录它有 830 行"_s.arg(orders.RecordCount())),
                 qPrintable(orders.readWarning()));
    }

    TADOConnection whole;
    whole.setConnectionString(accessConnection(nwind_).connectionString);
    QStringList names;
    QVERIFY_THROWS_NO_EXCEPTION(whole.GetTableNames(names));
    QCOMPARE(whole.fileWarning(), QString());
    TADOTable orders(whole);
    orders.setTableName(u"Orders"_s);
    QVERIFY_THROWS_NO_EXCEPTION(orders.Open());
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
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.value(0).contains(u"“%1”不完整"_s.arg(path)),
             qPrintable(boxes.texts.value(0)));
    QVERIFY(UiDriver::listedTables().contains(u"Orders"_s));
    QVERIFY(Form1->SQLS1->isEnabled());
    QCOMPARE(UiDriver::panelText(0), u"ACCESS"_s);
    QCOMPARE(UiDriver::panelText(2), u"请选择数据表"_s);

    QVERIFY(UiDriver::doubleClickTable(u"Orders"_s));
    QTRY_COMPARE(boxes.texts.size(), 2);
    QVERIFY2(boxes.texts.value(1).contains(u"只读到 263 行，而文件记录它有 830 行"_s),
             qPrintable(boxes.texts.value(1)));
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
    connection.setConnectionString(accessConnection(nwind_).connectionString);
    QStringList names;
    QVERIFY_THROWS_NO_EXCEPTION(connection.GetTableNames(names));
    // A parameter query asks for values that a list cannot give.
    const QString query = u"Sales by Year"_s;
    QVERIFY(names.contains(query));

    TADOTable table(connection);
    table.setTableName(query);
    QString message;
    try {
        table.Open();
    } catch (const DbError& e) {
        message = e.text();
    }
    QCOMPARE(message.section(u'\n', 0, 0),
             u"“Sales by Year”是 Access 文件中保存的查询，Access 驱动程序无法执行它。"_s);
    QVERIFY2(message.contains(u"参数查询"_s), qPrintable(message));
    QVERIFY(!table.Active());

    // A table that cannot be read is not called a saved query.
    table.setTableName(u"No Such Table"_s);
    message.clear();
    try {
        table.Open();
    } catch (const DbError& e) {
        message = e.text();
    }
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
    QCOMPARE(gbk.size(), latin.size());
    QByteArray bytes = readAll(nwind_);
    setCodePage(bytes, 936);
    QVERIFY(bytes.contains(latin));
    bytes.replace(latin, gbk);
    const QString path = dir_.filePath(u"中文 97.mdb"_s);
    writeAll(path, bytes);

    if (environment.isEmpty())
        qunsetenv("MDB_JET3_CHARSET");
    else
        qputenv("MDB_JET3_CHARSET", environment);
    for (const QString& file : {path, nwind_, path, nwind_}) {
        TADOConnection connection;
        connection.setConnectionString(accessConnection(file).connectionString);
        TADOTable customers(connection);
        customers.setTableName(u"Customers"_s);
        QVERIFY_THROWS_NO_EXCEPTION(customers.Open());
        const bool isChinese = file == path;
        const QString first = cell(customers, 0, u"CompanyName"_s);
        QCOMPARE(first, isChinese ? chinese : QString::fromLatin1(latin));
        if (!isChinese)
            QVERIFY(rowWhere(customers, u"CompanyName"_s, u"Blondel père et fils"_s) >= 0);
    }
}

QUORLIN_PROGRAM_TEST_MAIN(TestAccess)
#include "tst_access.moc"
