#include "app/CommandLine.h"
#include "app/Forms.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    // Before the application object, which would need a display even for --help.
    const CommandLine commandLine(argc, argv);
    if (const std::optional<int> exitCode = commandLine.answerOnTerminal())
        return *exitCode;
    QApplication application(argc, argv);
    // The name, not the display name: Qt would append a display name to every window's caption.
    QApplication::setApplicationName(u"Quorlin - By  Marrowick"_s);
    const Forms forms = createForms();
    commandLine.openDatabaseFileOnceRunning();
    return QApplication::exec();
}
