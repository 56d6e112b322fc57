/*
 * Starts two child processes in a fixed order, a session bus and then a keyring daemon that is
 * told the bus's address, and points this process at that bus only once both are up. The steps
 * share address_, which the bus prints and the later steps use, and error_, which the first
 * failing step fills and which makes running() false. All waiting blocks on the processes
 * themselves, so no event loop has to run.
 */
#include "tests/support/PrivateKeyring.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace TestSupport {

namespace {

// Bounds each wait by itself, not their sum: a start with several slow steps can take a multiple
// of this.
constexpr int startLimitMs = 30'000;

// A process that was never started is NotRunning too, so this also serves after a start that
// failed halfway. The kill comes only when the polite request has gone unanswered for 10 s.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished(10'000);
    }
}

// A test that crashes leaves neither program behind.
void endWithThisProcess(QProcess& process) {
    // Runs in the child before the program is loaded, so it must be set before start(). Linux ties
    // this signal to the thread that started the child, not to the whole process.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace

PrivateKeyring::PrivateKeyring(const QString& directory) {
    // The order matters: startKeyring() needs the address_ that startBus() reads. When either
    // fails, this process keeps the bus address it had.
    if (startBus() && startKeyring(directory))
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

PrivateKeyring::~PrivateKeyring() {
    // The keyring goes first, while the bus it is connected to still runs.
    stop(keyring_);
    stop(bus_);
}

bool PrivateKeyring::startBus() {
    const QString program = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (program.isEmpty()) {
        error_ = u"dbus-daemon is not installed (Debian package dbus-daemon)"_s;
        return false;
    }
    endWithThisProcess(bus_);
    bus_.setProgram(program);
    // With --nofork the daemon stays the direct child, so that state() and terminate() reach it;
    // the address goes to descriptor 1, the standard output read below.
    bus_.setArguments({u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s});
    bus_.start();
    const QDeadlineTimer deadline(startLimitMs);
    // One wait may bring only part of the line, hence the loop until a whole one is there. A
    // daemon that exits early ends it before the deadline.
    while (!bus_.canReadLine() && !deadline.hasExpired() && bus_.state() != QProcess::NotRunning)
        bus_.waitForReadyRead(int(deadline.remainingTime()));
    if (!bus_.canReadLine()) {
        error_ = u"dbus-daemon gave no bus address: "_s +
                 QString::fromLocal8Bit(bus_.readAllStandardError());
        return false;
    }
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    return true;
}

bool PrivateKeyring::startKeyring(const QString& directory) {
    const QString program = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
    if (program.isEmpty()) {
        error_ = u"gnome-keyring-daemon is not installed (Debian package gnome-keyring)"_s;
        return false;
    }
    const QDir root(directory);
    root.mkpath(u"data"_s);
    root.mkpath(u"runtime"_s);
    QFile::setPermissions(root.filePath(u"runtime"_s),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Handed over explicitly, because this process's own variable is changed only after the
    // keyring has started.
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address_);
    environment.insert(u"HOME"_s, directory);
    environment.insert(u"XDG_DATA_HOME"_s, root.filePath(u"data"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, root.filePath(u"runtime"_s));
    keyring_.setProcessEnvironment(environment);
    endWithThisProcess(keyring_);
    keyring_.setProgram(program);
    // The password on standard input unlocks the login keyring, made anew on the first start.
    keyring_.setArguments({u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
    keyring_.start();
    if (!keyring_.waitForStarted(startLimitMs)) {
        error_ = u"gnome-keyring-daemon did not start: "_s + keyring_.errorString();
        return false;
    }
    // Written now: the loop below runs no events that would write it later.
    keyring_.write("quorlin-test-keyring");
    keyring_.waitForBytesWritten(startLimitMs);
    // The end of input tells the daemon that the password is complete.
    keyring_.closeWriteChannel();
    const QDeadlineTimer deadline(startLimitMs);
    // A started process does not serve requests yet, so the bus is asked every 50 ms until the
    // service's name has an owner.
    while (!secretServiceOnBus()) {
        if (deadline.hasExpired() || keyring_.state() == QProcess::NotRunning) {
            error_ = u"gnome-keyring-daemon did not offer the Secret Service on the bus: "_s +
                     QString::fromLocal8Bit(keyring_.readAllStandardError());
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

// Asks through a separate program, so this process opens no bus connection of its own here. An
// answer that does not come counts as no.
bool PrivateKeyring::secretServiceOnBus() const {
    QProcess ask;
    ask.start(u"dbus-send"_s,
              {u"--bus="_s + address_, u"--print-reply"_s, u"--dest=org.freedesktop.DBus"_s, u"/"_s,
               u"org.freedesktop.DBus.NameHasOwner"_s, u"string:org.freedesktop.secrets"_s});
    if (!ask.waitForFinished(startLimitMs))
        return false;
    return ask.readAllStandardOutput().contains("boolean true");
}

} // namespace TestSupport
