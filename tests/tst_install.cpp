#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <map>
#include <optional>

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

namespace {

// The value of `name` in a CMakeCache.txt, if it is set there.
std::optional<QString> cacheValue(const QByteArray& cache, const QString& name) {
    for (const QByteArray& line : cache.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(name + u':')) {
            const qsizetype equals = text.indexOf(u'=');
            if (equals > 0)
                return text.mid(equals + 1);
        }
    }
    return std::nullopt;
}

// The compile commands of the program's own targets in the compile database of `buildDir`, by
// object file. Paths into `programBuildDir` (where the program's part of the build lies) read
// as "<build>", and object files are named relative to it, so that the program's commands can
// be compared between a build of its own and its build inside a parent.
std::map<QString, QString> programCompileCommands(const QString& buildDir,
                                                  const QString& programBuildDir) {
    std::map<QString, QString> commands;
    QFile file(QDir(buildDir).filePath(u"compile_commands.json"_s));
    if (!file.open(QIODevice::ReadOnly))
        return commands;
    const QString relativePrefix = QDir(buildDir).relativeFilePath(programBuildDir) + u'/';
    const auto normalised = [&](QString token) {
        token.replace(programBuildDir + u'/', u"<build>/"_s);
        if (relativePrefix != u"./"_s && token.startsWith(relativePrefix))
            token.remove(0, relativePrefix.size());
        return token;
    };
    for (const QJsonValue entry : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject object = entry.toObject();
        QStringList tokens = QProcess::splitCommand(object.value(u"command"_s).toString());
        for (QString& token : tokens)
            token = normalised(token);
        const qsizetype output = tokens.indexOf(u"-o"_s);
        if (output < 0 || output + 1 >= tokens.size())
            continue;
        const QString objectFile = tokens[output + 1];
        if (objectFile.startsWith(u"CMakeFiles/quorlin.dir/"_s) ||
            objectFile.startsWith(u"CMakeFiles/quorlin_"_s))
            commands[objectFile] = tokens.join(u'\n');
    }
    return commands;
}

} // namespace

// Another project takes the program in with add_subdirectory and builds it as its own build
// does. The parent lives elsewhere than the program's sources, so a path taken from the
// top-level source or build directory instead of the program's own would break it. Building the
// program a second time costs as much as its own build, so the parent is configured with that
// build's settings, its commands for every one of the program's files must be the ones this
// build compiled, and it compiles only the files that read what the parent's configuration
// generated.
void TestInstall::parentProjectBuildsTheProgram() {
    const QTemporaryDir parent;
    QVERIFY(parent.isValid());
    QFile listFile(parent.filePath(u"CMakeLists.txt"_s));
    QVERIFY(listFile.open(QIODevice::WriteOnly));
    listFile.write(u"cmake_minimum_required(VERSION 3.22)\n"
                   u"project(QuorlinHost LANGUAGES CXX)\n"
                   u"add_subdirectory(\"%1\" quorlin)\n"_s.arg(QStringLiteral(QUORLIN_SOURCE_DIR))
                       .toUtf8());
    listFile.close();

    const QDir ownBuild(QStringLiteral(QUORLIN_BINARY_DIR));
    QFile ownCacheFile(ownBuild.filePath(u"CMakeCache.txt"_s));
    QVERIFY(ownCacheFile.open(QIODevice::ReadOnly));
    const QByteArray ownCache = ownCacheFile.readAll();
    QStringList arguments{u"-S"_s,
                          parent.path(),
                          u"-B"_s,
                          parent.filePath(u"build"_s),
                          u"-G"_s,
                          QStringLiteral(QUORLIN_CMAKE_GENERATOR),
                          u"-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"_s};
    for (const QString& setting :
         {u"CMAKE_BUILD_TYPE"_s, u"CMAKE_CXX_COMPILER"_s, u"CMAKE_CXX_FLAGS"_s, u"QUORLIN_WERROR"_s,
          u"QUORLIN_SANITIZE"_s, u"QUORLIN_TSAN"_s}) {
        if (const auto value = cacheValue(ownCache, setting))
            arguments << u"-D%1=%2"_s.arg(setting, *value);
    }
    const QString cmake = QStringLiteral(QUORLIN_CMAKE_COMMAND);
    QUORLIN_VERIFY_RUN(run(cmake, arguments, 240000));

    const QDir build(parent.filePath(u"build"_s));
    QFile cacheFile(build.filePath(u"CMakeCache.txt"_s));
    QVERIFY(cacheFile.open(QIODevice::ReadOnly));
    const QByteArray settings = cacheFile.readAll();
    QCOMPARE(cacheValue(settings, u"QUORLIN_TESTS"_s), u"OFF"_s);
    QVERIFY(!QFileInfo::exists(build.filePath(u"CPackConfig.cmake"_s)));

    const auto own = programCompileCommands(ownBuild.path(), ownBuild.path());
    const auto inParent = programCompileCommands(build.path(), build.filePath(u"quorlin"_s));
    QVERIFY(own.size() > 10);
    QStringList ownFiles;
    QStringList parentFiles;
    for (const auto& entry : own)
        ownFiles << entry.first;
    for (const auto& entry : inParent)
        parentFiles << entry.first;
    QCOMPARE(parentFiles, ownFiles);
    for (const auto& [objectFile, command] : own)
        QCOMPARE(inParent.at(objectFile), command);

    // What the parent's configuration wrote (the version header) is where its commands look.
    for (const QString& objectFile : {u"CMakeFiles/quorlin.dir/app/main.cpp.o"_s,
                                      u"CMakeFiles/quorlin_app.dir/app/CommandLine.cpp.o"_s}) {
        QVERIFY2(inParent.count(objectFile), qPrintable(objectFile));
        QStringList tokens = inParent.at(objectFile).split(u'\n');
        tokens.replaceInStrings(u"<build>/"_s, build.filePath(u"quorlin/"_s));
        const QString object = parent.filePath(QFileInfo(objectFile).fileName());
        tokens[tokens.indexOf(u"-o"_s) + 1] = object;
        const QString compiler = tokens.takeFirst();
        QUORLIN_VERIFY_RUN(run(compiler, tokens, 240000));
        QVERIFY(QFileInfo(object).size() > 0);
    }
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
