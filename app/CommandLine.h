#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the program is asked on its command line: its help, its version, or an Access database
// file to open (as a file manager asks). Read before the application object exists, so that the
// help and the version need no display.
class CommandLine {
public:
    // The process's own arguments, answered in the language of the user's locale.
    CommandLine(int argc, char* argv[]);
    // `arguments` starts with the program's name, as argv does.
    CommandLine(const QStringList& arguments, bool chinese);

    // Help, version or a wrong command line: what goes to the terminal instead of the windows.
    struct TerminalAnswer {
        QString text;
        bool isError = false; // for standard error, else standard output
        int exitCode = 0;
    };
    const std::optional<TerminalAnswer>& terminalAnswer() const { return answer_; }
    // Prints terminalAnswer() and gives its exit code; nothing when the windows are to start.
    std::optional<int> answerOnTerminal() const;

    // The absolute path of the database file named, or empty.
    const QString& databaseFile() const { return databaseFile_; }
    // Once the event loop runs, connects the main window to databaseFile() as choosing that
    // file in the Access chooser does. Needs the windows.
    void openDatabaseFileOnceRunning() const;

private:
    std::optional<TerminalAnswer> answer_;
    QString databaseFile_;
};
