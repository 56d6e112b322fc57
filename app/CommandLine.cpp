/*
 * Sorts the program's arguments into one of three outcomes: a text for the terminal with its exit
 * code, the path of a database file, or neither. The constructor does all the parsing and stores
 * the outcome in answer_ or databaseFile_, at most one of which is set. answerOnTerminal() then
 * prints a stored answer and returns its exit code, while an empty result tells the caller to go
 * on to the windows. openDatabaseFileOnceRunning() has to come after Form1 is created, because it
 * ties the opening to that window.
 */
#include "app/CommandLine.h"

#include "app/Forms.h"
#include "app/QuorlinVersion.h"
#include "app/Unit1.h"
#include "connect/AccessChooser.h"
#include "widgets/DefaultErrorHandler.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The terminal's texts in one language.
struct Texts {
    QString usage;
    QString purpose;
    QString optionsHeading;
    QString helpOption;
    QString versionOption;
    QString argumentsHeading;
    QString fileArgument;
    QString fileDescription;
    QString unknownOption; // %1: the option as typed
    QString tooManyFiles;
    QString tryHelp;
};

Texts englishTexts() {
    return {u"Usage: quorlin [options] [file]"_s,
            u"Quorlin browses Microsoft SQL Server, MySQL/MariaDB, Access database files and any "
            u"ODBC data source."_s,
            u"Options:"_s,
            u"Displays this help."_s,
            u"Displays the version."_s,
            u"Arguments:"_s,
            u"file"_s,
            u"Access database file (.mdb) to open."_s,
            u"quorlin: unknown option '%1'"_s,
            u"quorlin: only one file can be opened"_s,
            u"Try 'quorlin --help' for more information."_s};
}

Texts chineseTexts() {
    return {u"用法：quorlin [选项] [文件]"_s,
            u"Quorlin 浏览 Microsoft SQL Server、MySQL/MariaDB、Access 数据库文件和任何 ODBC "
            u"数据源。"_s,
            u"选项："_s,
            u"显示本帮助。"_s,
            u"显示版本。"_s,
            u"参数："_s,
            u"文件"_s,
            u"要打开的 Access 数据库文件（.mdb）。"_s,
            u"quorlin：未知选项“%1”"_s,
            u"quorlin：只能打开一个文件"_s,
            u"请用“quorlin --help”查看用法。"_s};
}

// Columns a terminal gives `text`: Chinese characters and full-width forms take two.
qsizetype terminalColumns(const QString& text) {
    // The count goes by UTF-16 unit: "文件" gives 4, and so does "file".
    qsizetype columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x2E80 ? 2 : 1;
    return columns;
}

// Option and argument names in one column, their descriptions aligned after it.
QString helpText(const Texts& texts) {
    const QList<std::pair<QString, QString>> options{{u"-h, --help"_s, texts.helpOption},
                                                     {u"-v, --version"_s, texts.versionOption}};
    // Starting from the file argument makes both lists share one description column. In English
    // the widest name is "-v, --version" with 13 columns, so "file" is padded with 13 + 2 - 4 = 11
    // spaces and "-h, --help" with 5.
    qsizetype width = terminalColumns(texts.fileArgument);
    for (const auto& [names, description] : options)
        width = std::max(width, terminalColumns(names));
    const auto line = [width](const QString& names, const QString& description) {
        const QString padding(width + 2 - terminalColumns(names), u' ');
        return u"  "_s + names + padding + description + u'\n';
    };
    QString text = texts.usage + u'\n' + texts.purpose + u"\n\n"_s + texts.optionsHeading + u'\n';
    for (const auto& [names, description] : options)
        text += line(names, description);
    return text + u'\n' + texts.argumentsHeading + u'\n' +
           line(texts.fileArgument, texts.fileDescription);
}

QStringList argumentList(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

bool localeIsChinese() {
    // The first UI language is the preferred one. With an empty list value(0) gives an empty
    // string, and the texts are English.
    return QLocale::system().uiLanguages().value(0).startsWith(u"zh"_s);
}

// As typed: "-x" for a short option, "--xyz" for a long one.
QString typedOption(const QString& name) {
    return (name.size() == 1 ? u"-"_s : u"--"_s) + name;
}

} // namespace

CommandLine::CommandLine(int argc, char* argv[])
    : CommandLine(argumentList(argc, argv), localeIsChinese()) {}

CommandLine::CommandLine(const QStringList& arguments, bool chinese) {
    const Texts texts = chinese ? chineseTexts() : englishTexts();
    // The help is written here: the parser's own needs the application object for its texts.
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s});
    const QCommandLineOption version(QStringList{u"v"_s, u"version"_s});
    parser.addOption(help);
    parser.addOption(version);

    // parse() only reports a failure, where process() would print a message and end the program
    // itself. The result is looked at after help and version, so "quorlin --bogus --help" still
    // prints the help with exit code 0.
    const bool parsed = parser.parse(arguments);
    const auto error = [&](const QString& what) {
        answer_ = TerminalAnswer{what + u'\n' + texts.tryHelp + u'\n', true, 2};
    };
    if (parser.isSet(help))
        answer_ = TerminalAnswer{helpText(texts), false, 0};
    else if (parser.isSet(version))
        answer_ = TerminalAnswer{u"Quorlin "_s + QString::fromUtf8(quorlinVersion) + u'\n'};
    else if (!parsed)
        error(texts.unknownOption.arg(typedOption(parser.unknownOptionNames().value(0))));
    else if (parser.positionalArguments().size() > 1)
        error(texts.tooManyFiles);
    else if (!parser.positionalArguments().isEmpty())
        databaseFile_ = QFileInfo(parser.positionalArguments().constFirst()).absoluteFilePath();
}

std::optional<int> CommandLine::answerOnTerminal() const {
    if (!answer_)
        return std::nullopt;
    std::fputs(answer_->text.toLocal8Bit().constData(), answer_->isError ? stderr : stdout);
    return answer_->exitCode;
}

void CommandLine::openDatabaseFileOnceRunning() const {
    if (databaseFile_.isEmpty())
        return;
    // The zero timer fires only from the event loop, and having Form1 as its context drops the
    // call if that window is destroyed first. The path is copied into the lambda, so this object
    // need not live that long.
    QTimer::singleShot(0, Form1, [file = databaseFile_] {
        runGuarded(Form1, [&file] { openAccessDatabase(file, *Form1); });
    });
}
