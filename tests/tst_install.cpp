#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

struct Run {
    bool finished = false;
    int exitCode = -1;
    QString output; // standard output and error together
};

Run run(const QString& program, const QStringList& arguments, int timeoutMs = 120000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished)
        process.kill();
    return {finished && process.exitStatus() == QProcess::NormalExit, process.exitCode(),
            QString::fromUtf8(process.readAll())};
}

#define QUORLIN_VERIFY_RUN(result)                                                                 \
    do {                                                                                           \
        const Run& r_ = (result);                                                                  \
        QVERIFY2(r_.finished&& r_.exitCode == 0, qPrintable(r_.output));                           \
    } while (false)

const QString appId = u"example.marrowick.Quorlin"_s;

} // namespace

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installedFilesValidate();
    void installedProgramAnswers();
    void parentProjectBuildsTheProgram();

private:
    QTemporaryDir prefix_;
};

void TestInstall::initTestCase() {
    QVERIFY(prefix_.isValid());
    QUORLIN_VERIFY_RUN(
        run(QStringLiteral(QUORLIN_CMAKE_COMMAND),
            {u"--install"_s, QStringLiteral(QUORLIN_BINARY_DIR), u"--prefix"_s, prefix_.path()}));
}

void TestInstall::installedFilesValidate() {
    const QDir share(prefix_.filePath(u"share"_s));
    const QString desktopEntry = share.filePath(u"applications/%1.desktop"_s.arg(appId));
    const QString metainfo = share.filePath(u"metainfo/%1.metainfo.xml"_s.arg(appId));
    if (QStandardPaths::findExecutable(u"desktop-file-validate"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"appstreamcli"_s).isEmpty())
        QSKIP("desktop-file-validate or appstreamcli missing (scripts/install-deps.sh)");
    QUORLIN_VERIFY_RUN(run(u"desktop-file-validate"_s, {desktopEntry}));
    QUORLIN_VERIFY_RUN(run(u"appstreamcli"_s, {u"validate"_s, u"--no-net"_s, metainfo}));

    QFile metainfoFile(metainfo);
    QVERIFY(metainfoFile.open(QIODevice::ReadOnly));
    const QString releases = QString::fromUtf8(metainfoFile.readAll());
    QVERIFY2(releases.contains(
                 u"<release version=\"%1\""_s.arg(QStringLiteral(QUORLIN_PROJECT_VERSION))),
             qPrintable(releases));

    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(share.filePath(u"icons/hicolor/%1x%1/apps/quorlin.png"_s.arg(size)));
        QCOMPARE(icon.size(), QSize(size, size));
    }
    QVERIFY(QFileInfo::exists(share.filePath(u"icons/hicolor/scalable/apps/quorlin.svg"_s)));
    QVERIFY(QFileInfo::exists(share.filePath(u"doc/quorlin/copyright"_s)));
    QVERIFY(QFileInfo::exists(share.filePath(u"doc/quorlin/changelog.gz"_s)));
    QVERIFY(QFileInfo::exists(share.filePath(u"man/man1/quorlin.1.gz"_s)));
}

void TestInstall::installedProgramAnswers() {
    const Run version = run(prefix_.filePath(u"bin/quorlin"_s), {u"--version"_s});
    QUORLIN_VERIFY_RUN(version);
    QCOMPARE(version.output, u"Quorlin %1\n"_s.arg(QStringLiteral(QUORLIN_PROJECT_VERSION)));
}

// The parent lives elsewhere than the program's sources, so a path taken from the top-level
// source or build directory instead of the program's own would break its build.
void TestInstall::parentProjectBuildsTheProgram() {
#ifdef QUORLIN_SANITIZED_BUILD
    QSKIP("the parent builds without sanitizers: the plain build's run of this test covers it");
#endif
    const QTemporaryDir parent;
    QVERIFY(parent.isValid());
    QFile listFile(parent.filePath(u"CMakeLists.txt"_s));
    QVERIFY(listFile.open(QIODevice::WriteOnly));
    listFile.write(u"cmake_minimum_required(VERSION 3.22)\n"
                   u"project(QuorlinHost LANGUAGES CXX)\n"
                   u"add_subdirectory(\"%1\" quorlin)\n"_s.arg(QStringLiteral(QUORLIN_SOURCE_DIR))
                       .toUtf8());
    listFile.close();

    const QString build = parent.filePath(u"build"_s);
    const QString cmake = QStringLiteral(QUORLIN_CMAKE_COMMAND);
    QUORLIN_VERIFY_RUN(
        run(cmake, {u"-S"_s, parent.path(), u"-B"_s, build, u"-G"_s,
                    QStringLiteral(QUORLIN_CMAKE_GENERATOR), u"-DCMAKE_BUILD_TYPE="_s}));
    const QString cache = QDir(build).filePath(u"CMakeCache.txt"_s);
    QFile cacheFile(cache);
    QVERIFY(cacheFile.open(QIODevice::ReadOnly));
    const QByteArray settings = cacheFile.readAll();
    QVERIFY(settings.contains("QUORLIN_TESTS:BOOL=OFF"));
    QVERIFY(!QFileInfo::exists(QDir(build).filePath(u"CPackConfig.cmake"_s)));

    QUORLIN_VERIFY_RUN(run(cmake,
                           {u"--build"_s, build, u"--target"_s, u"quorlin"_s, u"--parallel"_s,
                            QString::number(QThread::idealThreadCount())},
                           600000));
    const Run version = run(QDir(build).filePath(u"quorlin/quorlin"_s), {u"--version"_s});
    QUORLIN_VERIFY_RUN(version);
    QCOMPARE(version.output, u"Quorlin %1\n"_s.arg(QStringLiteral(QUORLIN_PROJECT_VERSION)));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
