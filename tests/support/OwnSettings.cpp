// Each test program keeps its settings in a directory of its own, made anew when it starts, so
// that what one program remembers (a window's place, a table's columns) never reaches another
// that the test command runs after it.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace {

void useOwnSettings() {
    static QTemporaryDir own(QDir::tempPath() + QStringLiteral("/quorlin-settings-XXXXXX"));
    if (own.isValid())
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(own.path()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(useOwnSettings)
