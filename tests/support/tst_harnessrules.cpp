// What the test support holds every test to: a message box that a test did not ask for fails it
// at once instead of waiting for an answer, and in the test command a missing fixture fails the
// test that needs it instead of skipping it. Each case runs this program again as a probe (with
// QUORLIN_HARNESS_PROBE set) whose verdict it reads.
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString boxText = u"没有人等着的消息"_s;

} // namespace

class Probe : public QObject {
    Q_OBJECT
private slots:
    void unexpectedBox() {
        QMessageBox box(QMessageBox::Warning, u"probe"_s, boxText, QMessageBox::Ok);
        box.exec();
    }
    void answeredBox() {
        const UiDriver::MessageBoxAnswerer boxes;
        QMessageBox box(QMessageBox::Warning, u"probe"_s, boxText, QMessageBox::Ok);
        QCOMPARE(box.exec(), int(QMessageBox::Ok));
        QCOMPARE(boxes.texts, QStringList{boxText});
    }
    void missingFixture() {
        QUORLIN_REQUIRE_FIXTURE(path, "no-such-fixture.mdb");
        QFAIL("a fixture that is not there was found");
    }
};

class TestHarnessRules : public QObject {
    Q_OBJECT
private slots:
    void probeVerdicts_data();
    void probeVerdicts();
};

void TestHarnessRules::probeVerdicts_data() {
    QTest::addColumn<QString>("probe");
    QTest::addColumn<bool>("testCommand"); // QUORLIN_TEST_COMMAND=1 for the probe
    QTest::addColumn<QString>("verdict");  // QtTest's word for the probe's function
    QTest::addColumn<QString>("says");

    const QString fixture = TestSupport::fixtureNotFound(u"no-such-fixture.mdb"_s);
    QTest::newRow("unexpected box") << u"unexpectedBox"_s << true << u"FAIL!"_s << boxText;
    QTest::newRow("answered box") << u"answeredBox"_s << true << u"PASS"_s << QString();
    QTest::newRow("missing fixture, test command")
        << u"missingFixture"_s << true << u"FAIL!"_s << fixture;
    QTest::newRow("missing fixture, by hand")
        << u"missingFixture"_s << false << u"SKIP"_s << fixture;
}

void TestHarnessRules::probeVerdicts() {
    QFETCH(QString, probe);
    QFETCH(bool, testCommand);
    QFETCH(QString, verdict);
    QFETCH(QString, says);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QUORLIN_HARNESS_PROBE"_s, u"1"_s);
    if (testCommand)
        environment.insert(u"QUORLIN_TEST_COMMAND"_s, u"1"_s);
    else
        environment.remove(u"QUORLIN_TEST_COMMAND"_s);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), {probe});
    // Generous: what is measured is that the probe ends, not how fast.
    const bool ended = process.waitForFinished(120000);
    if (!ended)
        process.kill();
    const QString output = QString::fromUtf8(process.readAll());
    QVERIFY2(ended, qPrintable(u"the probe did not end:\n"_s + output));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), verdict == u"FAIL!"_s ? 1 : 0);
    QVERIFY2(output.contains(u"%1 : Probe::%2()"_s.arg(verdict.leftJustified(6), probe)),
             qPrintable(output));
    QVERIFY2(output.contains(says), qPrintable(output));
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (qEnvironmentVariableIsSet("QUORLIN_HARNESS_PROBE")) {
        Probe probe;
        return QTest::qExec(&probe, argc, argv);
    }
    TestHarnessRules test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_harnessrules.moc"
