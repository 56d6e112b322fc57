#pragma once

#include <QProcess>
#include <QString>

namespace TestSupport {

// A desktop keyring of the test's own while it lives: a private D-Bus session bus and, on it,
// gnome-keyring-daemon's secrets component, unlocked with a test password, keeping its files
// under `directory`. This process talks to that bus (DBUS_SESSION_BUS_ADDRESS) from then on.
// Each step waits a bounded time: when a program is missing or does not answer, error() says
// which, and nothing waits longer.
class PrivateKeyring {
public:
    explicit PrivateKeyring(const QString& directory);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    bool running() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

private:
    bool startBus();
    bool startKeyring(const QString& directory);
    bool secretServiceOnBus() const;

    QProcess bus_;
    QProcess keyring_;
    QString address_;
    QString error_;
};

} // namespace TestSupport
