/*
 * Checks that Chinese table, column and cell texts come through whole under several locale
 * settings. The parent run fills a SQLite data source, then starts this same executable again with
 * LANG set and the data source's name in an environment variable. The child finds that variable,
 * drives the program's windows and compares what they show with what was inserted. The parent
 * judges the child by its exit and its printed totals.
 */
#include "app/Forms.h"
#include "app/Unit1.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "dbui/TDBGrid.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace UiDriver;

namespace {

// Set in the copy of this test that runs under the locale being tried: it names the data source.
constexpr char childDsnVariable[] = "QUORLIN_LOCALE_TEST_DSN";

const QString table = u"客户"_s;
const QStringList columns{u"名称"_s, u"城市"_s};

QStringList gridTitles() {
    QStringList titles;
    const QAbstractItemModel* model = Form1->DBGrid1->model();
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal).toString();
    return titles;
}

} // namespace

// The program reads and shows Chinese names the same whatever locale its environment names:
// each case runs this test again as its own process under that locale.
class TestLocale : public QObject {
    Q_OBJECT
private slots:
    void chineseNamesWhateverTheLocale_data();
    void chineseNamesWhateverTheLocale();
};

void TestLocale::chineseNamesWhateverTheLocale_data() {
    QTest::addColumn<QString>("lang");
    // No such locale exists, so the C library cannot load it although its name promises UTF-8.
    QTest::newRow("UTF-8, not installed") << u"zz_ZZ.UTF-8"_s;
    QTest::newRow("GB18030") << u"zh_CN.GB18030"_s;
    QTest::newRow("C") << u"C"_s;
    QTest::newRow("POSIX") << u"POSIX"_s;
}

void TestLocale::chineseNamesWhateverTheLocale() {
    // The child returns from inside this branch, so it starts no further process.
    if (qEnvironmentVariableIsSet(childDsnVariable)) {
        const MessageBoxAnswerer boxes;
        connectDsn(qEnvironmentVariable(childDsnVariable));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u"\n"_s)));
        QVERIFY2(listedTables().contains(table), qPrintable(listedTables().join(u", "_s)));
        QVERIFY(doubleClickTable(table));
        QCOMPARE(gridTitles(), columns);
        QCOMPARE(gridRows(), 1);
        QCOMPARE(gridText(0, 0), u"东方"_s);
        QCOMPARE(gridText(0, 1), u"上海"_s);
        QCOMPARE(panelText(2), table + u" (1)"_s);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u"\n"_s)));
        return;
    }
    QFETCH(QString, lang);
    static int cases = 0;
    // The counter gives the cases locale_1, locale_2 and so on, so CREATE TABLE meets no table of
    // an earlier case.
    const QString dsn = u"locale_"_s + QString::number(++cases);
    TADOConnection admin;
    admin.setConnectionString(TestSupport::registerSqliteDsn(dsn, TestSupport::newSqliteFile(dsn)));
    QUORLIN_EXEC(admin, u"CREATE TABLE \"客户\" (\"名称\" VARCHAR(10), \"城市\" VARCHAR(10))"_s);
    QUORLIN_EXEC(admin, u"INSERT INTO \"客户\" VALUES ('东方', '上海')"_s);
    admin.Close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LC_CTYPE outrank LANG; an inherited one would hide the locale being tried.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(u"LANG"_s, lang);
    environment.insert(QString::fromLatin1(childDsnVariable), dsn);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The argument "function:tag" makes Qt Test run just this data row.
    child.start(QCoreApplication::applicationFilePath(),
                {u"chineseNamesWhateverTheLocale:"_s + QString::fromUtf8(QTest::currentDataTag())});
    const bool finished = child.waitForFinished(120000);
    if (!finished)
        child.kill();
    child.waitForFinished();
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(finished, qPrintable(output));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(output));
    // The leading space matters: "10 failed" does not contain " 0 failed".
    QVERIFY2(output.contains(u" 0 failed"_s), qPrintable(output));
}

QUORLIN_PROGRAM_TEST_MAIN(TestLocale)

#include "tst_locale.moc"
