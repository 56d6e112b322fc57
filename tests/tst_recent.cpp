/*
 * Drives the program's real windows to check which connections are remembered, in what order, and
 * where their passwords go. Settings and home are first redirected to temporary directories and a
 * private keyring is started; only then are windows made. Before a case runs, init() deletes the
 * settings file and builds new windows, while the SQLite file, its DSNs and the keyring's contents
 * carry over from case to case. A restart is imitated by destroying the windows and making them
 * again, so what is seen afterwards has come from the settings file or the keyring. The
 * keyring-less situation needs a second process, which the program starts from itself.
 */
#include "app/Forms.h"
#include "app/Unit1.h"
#include "connect/PasswordKeyring.h"
#include "connect/RecentConnections.h"
#include "connect/RecentMenu.h"
#include "connect/Unit2.h"
#include "connect/Unit3.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"
#include "widgets/KeyEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

// Set in the copy of this program that runs without a keyring.
const char* const withoutKeyringVariable = "QUORLIN_TEST_WITHOUT_KEYRING";

// Only the variable's presence counts, so an empty value would select this mode too.
bool withoutKeyring() {
    return qEnvironmentVariableIsSet(withoutKeyringVariable);
}

// QSettings itself is asked for the path, so the result follows the XDG_CONFIG_HOME that
// initTestCase() sets. init() deletes this file, so the redirection has to come first or the
// user's own settings would be hit.
QString settingsFile() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, u"Quorlin"_s, u"Quorlin"_s)
        .fileName();
}

// What the keyring holds under `key`, read through the keyring library itself; nothing when it
// holds nothing there.
// The job deletes itself once answered, whenever that is.
std::optional<QString> keptPassword(const QString& key) {
    auto* job = new QKeychain::ReadPasswordJob(u"Quorlin"_s);
    job->setKey(key);
    // Two layers of optional: the outer one is empty while the keyring has not answered, the inner
    // one is empty when it answered with an error or no entry. The lambda shares ownership because
    // the job may finish after a timed-out wait has already returned from this function.
    auto answer = std::make_shared<std::optional<std::optional<QString>>>();
    QObject::connect(job, &QKeychain::Job::finished, [answer](QKeychain::Job* finished) {
        if (finished->error() == QKeychain::NoError)
            *answer = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
        else
            *answer = std::optional<QString>();
    });
    job->start();
    // A timeout gives the same nullopt as a missing entry; callers that expect a change therefore
    // poll this function again.
    if (!QTest::qWaitFor([&answer] { return answer->has_value(); }, 30'000))
        return std::nullopt;
    // The first star goes through the shared pointer, the second through the outer optional, which
    // the successful wait has shown to be filled.
    return **answer;
}

// The menu is refilled first so that its actions match the current list. Separators are left out,
// so ten connections give eleven texts, the last being the entry that clears the list.
QStringList menuTexts() {
    Form1->RecentMenu1->refill();
    QStringList texts;
    for (QAction* action : Form1->RecentMenu1->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    return texts;
}

// Entries are found by object name: Recent0 is the newest connection, RecentNone the placeholder
// of an empty list, RecentClear the clearing entry. The result is null when no action has that
// name.
QAction* menuEntry(const QString& name) {
    Form1->RecentMenu1->refill();
    return Form1->RecentMenu1->findChild<QAction*>(name);
}

// Every file under `directory` that holds `text`.
QStringList filesHolding(const QString& directory, const QString& text) {
    // Compares raw bytes with the UTF-8 form of the text, so a value stored escaped or in another
    // encoding would not be found. Files that cannot be opened are passed over. Hidden files are
    // included because settings are often kept in dot files.
    QStringList holding;
    QDirIterator files(directory, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            holding << file.fileName();
    }
    return holding;
}

} // namespace

// The member order matters at destruction, which runs backwards: the windows go before the
// keyring, and the keyring before the directory it was given.
class TestRecent : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // A remembered connection connects again once the windows are made anew, as at the next
    // start; with a password typed and not kept, its dialog opens filled in instead.
    void reconnectsAfterRestart_data();
    void reconnectsAfterRestart();
    // A kept password is in the keyring and in no file of the settings; unticking removes it.
    void passwordOnlyInKeyring();
    void keepsTenNewestFirstOnce();
    void clearingEmptiesListAndKeyring();
    // A settings file that cannot be read, or holds no list, starts with an empty one.
    void corruptSettingsStartEmpty_data();
    void corruptSettingsStartEmpty();
    // Run in a copy of this program with no bus: the box is disabled and says why, and
    // connecting still works.
    void withoutKeyringBoxDisabled();
    void withoutKeyringInThisProcess();

private:
    void restartWindows();
    void connectSecretUser(bool keep);
    QString sqliteDsn(const QString& name);

    // Kept apart from keyringHome_ so that passwordOnlyInKeyring() can search this whole tree for
    // the password without meeting the keyring's own storage.
    QTemporaryDir settingsHome_;
    QTemporaryDir keyringHome_;
    // Stays null in the copy that runs without a keyring.
    std::unique_ptr<TestSupport::PrivateKeyring> keyring_;
    // Owns the windows that the tests reach through Form1, Form2 and Form3; those are touched only
    // while this holds a value.
    std::unique_ptr<Forms> forms_;
    QString sqliteFile_;
    QStringList dsns_;
};

void TestRecent::initTestCase() {
    QVERIFY(settingsHome_.isValid() && keyringHome_.isValid());
    // Before the first settings are read: they are looked for here from then on.
    qputenv("XDG_CONFIG_HOME", settingsHome_.filePath(u"config"_s).toUtf8());
    qputenv("HOME", settingsHome_.filePath(u"home"_s).toUtf8());
    QApplication::setApplicationName(u"Quorlin - By  Marrowick"_s);
    if (withoutKeyring()) {
        // Points the session bus at a socket path that does not exist in the new directory, so
        // connecting fails at once. With the variable merely unset, a client could still find a
        // bus by other means.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                (u"unix:path="_s + keyringHome_.filePath(u"no-bus"_s)).toUtf8());
    } else {
        keyring_ = std::make_unique<TestSupport::PrivateKeyring>(keyringHome_.path());
        QVERIFY2(keyring_->running(), qPrintable(keyring_->error()));
    }
    sqliteFile_ = TestSupport::newSqliteFile(u"recent"_s);
    // The DSN must be registered before the connection below can find it by name. The table
    // created there also gives reconnectsAfterRestart() the non-empty table list it insists on.
    sqliteDsn(u"recent"_s);
    TADOConnection setup;
    setup.setConnectionString(u"dsn=recent"_s);
    QUORLIN_EXEC(setup, u"CREATE TABLE things (id INTEGER PRIMARY KEY, name TEXT)"_s);
    // A table for the server's table list to show.
    if (TestSupport::mariaDb()) {
        TADOConnection server;
        server.setConnectionString(TestSupport::mariaDbConnectionString());
        QUORLIN_EXEC(server, u"CREATE TABLE IF NOT EXISTS recent_things (id INT PRIMARY KEY)"_s);
    }
}

// Registers a name once and hands it back for use in place. The DSNs share one database file, so
// the twelve connections of keepsTenNewestFirstOnce() differ in name alone.
QString TestRecent::sqliteDsn(const QString& name) {
    if (!dsns_.contains(name)) {
        TestSupport::registerSqliteDsn(name, sqliteFile_);
        dsns_ << name;
    }
    return name;
}

// Each case starts with no settings, as on a first start.
void TestRecent::init() {
    // The old windows go first: they write their list by the time they are gone, which would bring
    // the file back if it were deleted before them.
    forms_.reset();
    QFile::remove(settingsFile());
    forms_.reset(new Forms(createForms()));
}

void TestRecent::cleanupTestCase() {
    // The windows are closed while the keyring they may still be talking to is running.
    forms_.reset();
    keyring_.reset();
}

void TestRecent::restartWindows() {
    // reset() with a new object builds that object before it destroys the old one. Emptying the
    // pointer first makes sure the old windows have written their list before the new ones read
    // it.
    forms_.reset();
    forms_.reset(new Forms(createForms()));
}

// Connects through the server dialog as the user whose password the tests look for. A failed check
// in here returns from this helper alone, so callers go on to compare the outcome themselves.
void TestRecent::connectSecretUser(bool keep) {
    const auto server = TestSupport::mariaDb();
    QVERIFY(server);
    // The dialog's box for keeping the password depends on the keyring, so its state must be
    // settled first. Unavailable counts as settled, which lets the keyring-less copy use this
    // helper too.
    QTRY_VERIFY_WITH_TIMEOUT(Form1->Keyring.state() != PasswordKeyring::State::Checking, 30'000);
    Form1->MYSQL1->trigger();
    Form3->Edit1->setText(server->host);
    Form3->Edit4->setText(QString::number(server->port));
    Form3->Edit2->setText(server->database);
    Form3->Edit3->setText(server->secretUser);
    Form3->Edit5->setText(server->secretPassword);
    Form3->CheckBox1->setChecked(keep);
    Form3->Button1->click();
    QVERIFY(UiDriver::waitUntilIdle());
    QCOMPARE(UiDriver::panelText(0), u"MY SQL"_s);
}

// The label is the text expected in the first status panel. Only the MariaDB rows make use of
// `keep`; of the four rows, only the one with a typed password has to ask again.
void TestRecent::reconnectsAfterRestart_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("label");
    QTest::newRow("MariaDB, password kept") << u"mariadb"_s << true << u"MY SQL"_s;
    QTest::newRow("MariaDB, password typed") << u"mariadb"_s << false << u"MY SQL"_s;
    QTest::newRow("SQLite DSN") << u"sqlite"_s << false << u"ODBC"_s;
    QTest::newRow("nwind.mdb") << u"access"_s << false << u"ACCESS"_s;
}

void TestRecent::reconnectsAfterRestart() {
    QFETCH(QString, backend);
    QFETCH(bool, keep);
    QFETCH(QString, label);
    if (backend == u"mariadb"_s) {
        QUORLIN_REQUIRE_MARIADB(server);
        connectSecretUser(keep);
        // Storing the password goes on after the connection is up. Restarting before it has
        // arrived would leave the new windows nothing to read.
        if (keep)
            QTRY_VERIFY_WITH_TIMEOUT(
                keptPassword(Form1->Recent.entries().value(0).identity()).has_value(), 30'000);
    } else if (backend == u"access"_s) {
        QUORLIN_REQUIRE_FIXTURE(nwind, "nwind.mdb");
        UiDriver::connectAccess(nwind);
    } else {
        UiDriver::connectDsn(u"recent"_s);
    }
    QCOMPARE(UiDriver::panelText(0), label);
    // Taken before the restart, these are the values that the reconnected windows must show again.
    const QString detail = UiDriver::panelText(1);
    const QStringList tables = UiDriver::listedTables();
    QVERIFY(!tables.isEmpty());

    restartWindows();
    // New windows do not connect by themselves; it takes the menu entry below.
    QCOMPARE(UiDriver::panelText(0), u"当前没有连接"_s);
    QAction* newest = menuEntry(u"Recent0"_s);
    QVERIFY(newest);
    QVERIFY(newest->text().contains(label));
    QTRY_VERIFY_WITH_TIMEOUT(Form1->Keyring.state() != PasswordKeyring::State::Checking, 30'000);
    newest->trigger();
    const bool asks = backend == u"mariadb"_s && !keep;
    if (asks) {
        QTRY_VERIFY(Form3->isVisible());
        const auto server = TestSupport::mariaDb();
        QCOMPARE(Form3->Edit1->text(), server->host);
        QCOMPARE(Form3->Edit4->text(), QString::number(server->port));
        QCOMPARE(Form3->Edit2->text(), server->database);
        QCOMPARE(Form3->Edit3->text(), server->secretUser);
        // The password comes back empty and the box unticked, as it was left, while the other four
        // fields are restored.
        QCOMPARE(Form3->Edit5->text(), QString());
        QVERIFY(!Form3->CheckBox1->isChecked());
        QCOMPARE(UiDriver::panelText(0), u"当前没有连接"_s);
        Form3->Edit5->setText(server->secretPassword);
        Form3->Button1->click();
    }
    // Both paths meet here, with the dialog answered or not needed. The panel is polled because
    // connecting finishes later than the click that starts it.
    QTRY_COMPARE_WITH_TIMEOUT(UiDriver::panelText(0), label, 30'000);
    QVERIFY(UiDriver::waitUntilIdle());
    QCOMPARE(UiDriver::panelText(1), detail);
    QCOMPARE(UiDriver::listedTables(), tables);
    QVERIFY(!Form3->isVisible());
}

void TestRecent::passwordOnlyInKeyring() {
    QUORLIN_REQUIRE_MARIADB(server);
    connectSecretUser(true);
    QCOMPARE(Form1->Recent.entries().size(), 1);
    // A copy, not a reference: it is still used after the windows and their list have been
    // destroyed below.
    const RecentConnection entry = Form1->Recent.entries().constFirst();
    QCOMPARE(entry.password, PasswordUse::Kept);
    QTRY_COMPARE_WITH_TIMEOUT(keptPassword(entry.identity()), server->secretPassword, 30'000);
    // The list is written by the time the windows are gone.
    forms_.reset();
    QVERIFY(QFile::exists(settingsFile()));
    QCOMPARE(filesHolding(settingsHome_.path(), server->secretPassword), QStringList());
    // The user name serves as a control: finding it in the settings file proves that the search
    // would have found the password there as well.
    QVERIFY(filesHolding(settingsHome_.path(), server->secretUser).contains(settingsFile()));

    forms_.reset(new Forms(createForms()));
    QTRY_VERIFY_WITH_TIMEOUT(Form3->CheckBox1->isEnabled(), 30'000);
    // Filling the dialog from a kept entry ticks the box. Unticking it is enough to remove the
    // password from the keyring; no connection is made here.
    Form3->fillFrom(entry);
    QVERIFY(Form3->CheckBox1->isChecked());
    Form3->CheckBox1->setChecked(false);
    QTRY_VERIFY_WITH_TIMEOUT(!keptPassword(entry.identity()).has_value(), 30'000);
}

void TestRecent::keepsTenNewestFirstOnce() {
    QStringList names;
    for (int i = 0; i < 12; ++i) {
        names << sqliteDsn(u"recent%1"_s.arg(i));
        UiDriver::connectDsn(names.last());
        QCOMPARE(UiDriver::panelText(1), u"数据源："_s + names.last());
    }
    UiDriver::connectDsn(names.at(5));
    QStringList expected{names.at(5)};
    // Connection 5, used again, moves to the front without a second entry. With a limit of ten the
    // expected order is 5, 11, 10, 9, 8, 7, 6, 4, 3, 2, so 0 and 1 have dropped out.
    for (int i = 11; expected.size() < RecentConnections::limit; --i) {
        if (i != 5)
            expected << names.at(i);
    }
    restartWindows();
    QStringList shown;
    for (const RecentConnection& entry : Form1->Recent.entries())
        shown << entry.source;
    QCOMPARE(shown, expected);
    const QStringList texts = menuTexts();
    // The extra text is the clearing entry at the end; menuTexts() has already left out the
    // separators.
    QCOMPARE(texts.size(), RecentConnections::limit + 1);
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(texts.at(i).endsWith(u' ' + expected.at(i)), qPrintable(texts.at(i)));
    QCOMPARE(texts.last(), u"清除列表(&C)"_s);
}

void TestRecent::clearingEmptiesListAndKeyring() {
    QUORLIN_REQUIRE_MARIADB(server);
    QCOMPARE(menuTexts(), QStringList({u"（没有最近的连接）"_s, u"清除列表(&C)"_s}));
    QVERIFY(!menuEntry(u"RecentClear"_s)->isEnabled());
    connectSecretUser(true);
    UiDriver::connectDsn(u"recent"_s);
    // The DSN was connected last and sits at 0, so the server's entry is at 1.
    const QString key = Form1->Recent.entries().value(1).identity();
    // The password has to be in the keyring before the list is cleared, or its absence afterwards
    // would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(keptPassword(key).has_value(), 30'000);
    QAction* clear = menuEntry(u"RecentClear"_s);
    QVERIFY(clear->isEnabled());
    clear->trigger();
    QVERIFY(Form1->Recent.entries().isEmpty());
    QVERIFY(!menuEntry(u"RecentNone"_s)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!keptPassword(key).has_value(), 30'000);
    // A restart shows that the empty list was written out and not just dropped from memory.
    restartWindows();
    QVERIFY(Form1->Recent.entries().isEmpty());
}

void TestRecent::corruptSettingsStartEmpty_data() {
    QTest::addColumn<QByteArray>("content");
    // The length is given because the data holds zero bytes; without it the array would end at the
    // first one.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[\x01\x02\n\x00=\x7f", 11);
    QTest::newRow("list of garbage")
        << QByteArray("[RecentConnections]\nentries=@Variant(\\0\\0\\0\\x7f\\0\\0, {\"kind\":\n");
    // This one can be read as a list, but neither of its two items describes a connection.
    QTest::newRow("entries not connections")
        << QByteArray("[RecentConnections]\nentries=\"{\\\"kind\\\":\\\"X\\\"}\", 42\n");
}

void TestRecent::corruptSettingsStartEmpty() {
    QFETCH(QByteArray, content);
    // The windows are closed before the file is written, so that their own saving cannot replace
    // the damaged content.
    forms_.reset();
    // No settings may have been written yet, in which case the directory does not exist and
    // opening the file would fail.
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    file.close();
    forms_.reset(new Forms(createForms()));
    QVERIFY(Form1->Recent.entries().isEmpty());
    QCOMPARE(menuTexts(), QStringList({u"（没有最近的连接）"_s, u"清除列表(&C)"_s}));
    // The list must also work after a bad start: one connection gives exactly one entry.
    UiDriver::connectDsn(u"recent"_s);
    QCOMPARE(UiDriver::panelText(0), u"ODBC"_s);
    QCOMPARE(Form1->Recent.entries().size(), 1);
}

void TestRecent::withoutKeyringBoxDisabled() {
    if (withoutKeyring())
        QSKIP("this is the copy without a keyring");
    QProcess copy;
    // The copy inherits this environment but sets up its own temporary directories in its
    // initTestCase(), so the two processes do not share settings.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(withoutKeyringVariable), u"1"_s);
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    // Naming one test function limits the copy to it; initTestCase() and init() still run there.
    copy.start(QCoreApplication::applicationFilePath(), {u"withoutKeyringInThisProcess"_s});
    QVERIFY2(copy.waitForFinished(300'000), "the copy without a keyring did not end in 5 minutes");
    const QByteArray output = copy.readAll();
    QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, output.constData());
    // A skipped test also ends with exit code 0, so the PASS line is what proves that the test
    // really ran.
    QVERIFY2(output.contains("PASS   : TestRecent::withoutKeyringInThisProcess()"),
             output.constData());
}

void TestRecent::withoutKeyringInThisProcess() {
    if (!withoutKeyring())
        QSKIP("run by withoutKeyringBoxDisabled in a copy of this program without a keyring");
    QTRY_COMPARE_WITH_TIMEOUT(Form1->Keyring.state(), PasswordKeyring::State::Unavailable, 60'000);
    // The casts give both dialogs the one element type that the braced list needs.
    for (ServerDialog* dialog :
         {static_cast<ServerDialog*>(Form2), static_cast<ServerDialog*>(Form3)}) {
        QVERIFY(!dialog->CheckBox1->isEnabled());
        QVERIFY(!dialog->CheckBox1->isChecked());
        QVERIFY2(dialog->CheckBox1->toolTip().contains(u"没有可用的桌面密钥环"_s),
                 qPrintable(dialog->CheckBox1->toolTip()));
    }
    UiDriver::connectDsn(u"recent"_s);
    QCOMPARE(UiDriver::panelText(0), u"ODBC"_s);
    QCOMPARE(Form1->Recent.entries().value(0).source, u"recent"_s);
    if (TestSupport::mariaDb()) {
        // setChecked() works on a disabled box too, so this asks for the password to be kept
        // regardless. The entry must still be recorded as typed.
        connectSecretUser(true);
        QCOMPARE(Form1->Recent.entries().value(0).password, PasswordUse::Typed);
    }
}

// The test class is declared in a .cpp file, so its moc output has to be included below for the
// slots to be built.
QTEST_MAIN(TestRecent)
#include "tst_recent.moc"
