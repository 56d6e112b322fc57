/*
 * Checks how the program's arguments are answered, at three levels: the CommandLine object alone,
 * the built executable run as a child process, and the main form of this process opening a
 * database file. An argument list either yields a terminal answer with text and exit code, or a
 * file path that is opened later from the event loop. The last two tests share the main form and
 * its connection, so what one leaves open is the starting state of the next.
 */
#include "app/CommandLine.h"
#include "app/Forms.h"
#include "app/Unit1.h"
#include "connect/ConnectionKind.h"
#include "db/TADOConnection.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"

#include <QtTest>
#include <QtWidgets>

using namespace Qt::StringLiterals;

namespace {

// The exit code stays -1 when the program did not start, did not finish in time or crashed; no row
// expects that value.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built program without any display, so that it fails should it try to open a window.
Run runProgram(const QStringList& arguments, const QString& lang) {
    // The child starts from this process's environment, so what could interfere is removed. LC_ALL
    // and LC_MESSAGES take precedence over LANG and would otherwise override the language under
    // test.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name :
         {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"LC_ALL"_s, u"LC_MESSAGES"_s, u"LANGUAGE"_s})
        environment.remove(name);
    // The xcb platform needs an X display, and with DISPLAY removed, creating a GUI application
    // would fail. A correct answer thus shows that the program replied before getting that far.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"LANG"_s, lang);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUORLIN_EXECUTABLE), arguments);
    // False after 30 seconds or when the program could not be started; the default Run then fails
    // the comparisons in the test.
    if (!process.waitForFinished(30000))
        return {};
    // QProcess's exit code means something only after a normal exit, so a crash is reported as -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QStringList panels() {
    return {UiDriver::panelText(0), UiDriver::panelText(1), UiDriver::panelText(2)};
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void fileIsMadeAbsolute();
    void programAnswersWithoutDisplay_data();
    void programAnswersWithoutDisplay();
    void fileConnectsAsTheChooserDoes();
    void unreadableFileShowsTheConnectError();
};

// Covers both languages and both kinds of answer: version and help exit with 0, while wrong usage
// exits with 2 and is marked as an error.
void TestCommandLine::answers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QString>("firstLine");

    const QString version = u"Quorlin "_s + QStringLiteral(QUORLIN_PROJECT_VERSION);
    QTest::newRow("version") << QStringList{u"--version"_s} << false << 0 << false << version;
    QTest::newRow("version short, Chinese")
        << QStringList{u"-v"_s} << true << 0 << false << version;
    // Help wins even though a file comes first, and answers() then also expects no database file
    // to be reported.
    QTest::newRow("help before a file") << QStringList{u"a.mdb"_s, u"--help"_s} << false << 0
                                        << false << u"Usage: quorlin [options] [file]"_s;
    QTest::newRow("help, Chinese")
        << QStringList{u"-h"_s} << true << 0 << false << u"用法：quorlin [选项] [文件]"_s;
    QTest::newRow("unknown option") << QStringList{u"--platform"_s, u"a.mdb"_s} << false << 2
                                    << true << u"quorlin: unknown option '--platform'"_s;
    QTest::newRow("unknown short option, Chinese")
        << QStringList{u"-x"_s} << true << 2 << true << u"quorlin：未知选项“-x”"_s;
    QTest::newRow("two files") << QStringList{u"a.mdb"_s, u"b.mdb"_s} << false << 2 << true
                               << u"quorlin: only one file can be opened"_s;
}

void TestCommandLine::answers() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, chinese);
    QFETCH(int, exitCode);
    QFETCH(bool, isError);
    QFETCH(QString, firstLine);

    // The first element stands for the program name, as in argv, and is not taken as a file.
    const CommandLine commandLine(QStringList{u"quorlin"_s} + arguments, chinese);
    QVERIFY(commandLine.terminalAnswer().has_value());
    QCOMPARE(commandLine.terminalAnswer()->exitCode, exitCode);
    QCOMPARE(commandLine.terminalAnswer()->isError, isError);
    // Compares the text up to the first line break; the complete help text is compared in
    // programAnswersWithoutDisplay.
    QCOMPARE(commandLine.terminalAnswer()->text.section(u'\n', 0, 0), firstLine);
    QVERIFY(commandLine.databaseFile().isEmpty());
}

void TestCommandLine::fileIsMadeAbsolute() {
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const CommandLine relative({u"quorlin"_s, u"我的 数据库.mdb"_s}, true);
    const CommandLine afterDashes({u"quorlin"_s, u"--"_s, u"-x.mdb"_s}, false);
    // The directory is changed back before databaseFile() is read, so the paths below can match
    // only if they were made absolute during construction.
    QVERIFY(QDir::setCurrent(before));

    QVERIFY(!relative.terminalAnswer());
    QCOMPARE(relative.databaseFile(), QDir(dir.path()).filePath(u"我的 数据库.mdb"_s));
    QVERIFY(!afterDashes.terminalAnswer());
    // After "--" a leading dash no longer marks an option, so -x.mdb is a file here, whereas -x by
    // itself is rejected in answers().
    QCOMPARE(afterDashes.databaseFile(), QDir(dir.path()).filePath(u"-x.mdb"_s));
    QVERIFY(CommandLine({u"quorlin"_s}, false).databaseFile().isEmpty());
}

void TestCommandLine::programAnswersWithoutDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("errStart");

    QTest::newRow("version") << QStringList{u"--version"_s} << u"C.UTF-8"_s << 0
                             << u"Quorlin %1\n"_s.arg(QStringLiteral(QUORLIN_PROJECT_VERSION))
                             << QString();
    QTest::newRow("help, English")
        << QStringList{u"--help"_s} << u"en_US.UTF-8"_s << 0
        << u"Usage: quorlin [options] [file]\n"
           u"Quorlin browses Microsoft SQL Server, MySQL/MariaDB, Access database files and any "
           u"ODBC data source.\n\n"
           u"Options:\n"
           u"  -h, --help     Displays this help.\n"
           u"  -v, --version  Displays the version.\n\n"
           u"Arguments:\n"
           u"  file           Access database file (.mdb) to open.\n"_s
        << QString();
    QTest::newRow("help, Chinese")
        << QStringList{u"--help"_s} << u"zh_CN.UTF-8"_s << 0
        << u"用法：quorlin [选项] [文件]\n"
           u"Quorlin 浏览 Microsoft SQL Server、MySQL/MariaDB、Access 数据库文件和任何 ODBC "
           u"数据源。\n\n"
           u"选项：\n"
           u"  -h, --help     显示本帮助。\n"
           u"  -v, --version  显示版本。\n\n"
           u"参数：\n"
           u"  文件           要打开的 Access 数据库文件（.mdb）。\n"_s
        << QString();
    QTest::newRow("unknown option, Chinese")
        << QStringList{u"--bogus"_s} << u"zh_CN.UTF-8"_s << 2 << QString()
        << u"quorlin：未知选项“--bogus”\n请用“quorlin --help”查看用法。\n"_s;
}

// Standard output must match completely, standard error only at its start. An empty errStart
// matches whatever was written there.
void TestCommandLine::programAnswersWithoutDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, lang);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, errStart);

    const Run run = runProgram(arguments, lang);
    QCOMPARE(run.out, out);
    QVERIFY2(run.err.startsWith(errStart), qPrintable(run.err));
    QCOMPARE(run.exitCode, exitCode);
}

void TestCommandLine::fileConnectsAsTheChooserDoes() {
    QUORLIN_REQUIRE_FIXTURE(path, "nwind.mdb");
    // Connects to an SQLite source first, so that the panel reads ODBC and the later change to
    // ACCESS can be told apart from the starting state. section(u'=', 1) keeps what follows the
    // first equals sign.
    UiDriver::connectDsn(
        TestSupport::registerSqliteDsn(u"commandline"_s, TestSupport::newSqliteFile(u"cl"_s))
            .section(u'=', 1));
    QVERIFY(Form1->ADOConnection1.Connected());

    const UiDriver::MessageBoxAnswerer boxes;
    const QString directory = QFileInfo(path).absolutePath();
    const QString before = QDir::currentPath();
    // The bare file name is resolved inside the fixture's directory, and the old directory is
    // restored before opening, so the connection has to use the absolute path.
    QVERIFY(QDir::setCurrent(directory));
    const CommandLine commandLine({u"quorlin"_s, QFileInfo(path).fileName()}, false);
    QVERIFY(QDir::setCurrent(before));
    commandLine.openDatabaseFileOnceRunning();
    // Queued: nothing happens until the event loop runs.
    QCOMPARE(UiDriver::panelText(0), u"ODBC"_s);

    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Runs the event loop until the panel changes or the wait times out, which lets the queued
    // opening take place.
    QTRY_COMPARE(UiDriver::panelText(0), u"ACCESS"_s);
    // A second connection, built from the same accessConnection() string, supplies the expected
    // table list independently of the form.
    LaneConnection direct;
    direct.setConnectionString(accessConnection(absolute).connectionString);
    QStringList tablesAndViews;
    QVERIFY_THROWS_NO_EXCEPTION(direct.GetTableNames(tablesAndViews));
    QVERIFY(tablesAndViews.contains(u"Orders"_s));
    QCOMPARE(UiDriver::listedTables(), tablesAndViews);
    QCOMPARE(panels(), (QStringList{u"ACCESS"_s, u"文件地址："_s + absolute, u"请选择数据表"_s}));
    QCOMPARE(Form1->ADOConnection1.ConnectionString(), accessConnection(absolute).connectionString);
    QVERIFY(Form1->SQLS1->isEnabled());
    QVERIFY(Form1->R1->isEnabled());
    // Opening must succeed silently: a message box would have left its text here.
    QCOMPARE(boxes.texts, QStringList());
}

void TestCommandLine::unreadableFileShowsTheConnectError() {
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"not-a-database.mdb"_s);
    {
        // The inner block closes the file, so its 4096 bytes are written out before anything tries
        // to open it.
        QFile junk(file);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
    }
    const QStringList panelsBefore = panels();

    const UiDriver::MessageBoxAnswerer boxes;
    // The CommandLine is a temporary, destroyed at the end of this statement and before the queued
    // opening runs, so that opening must not depend on the object.
    CommandLine({u"quorlin"_s, file}, false).openDatabaseFileOnceRunning();
    QTRY_COMPARE(boxes.texts.size(), 1);
    // A failed opening leaves the panels as they were, whichever connection was shown before.
    QCOMPARE(panels(), panelsBefore);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

QUORLIN_PROGRAM_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
