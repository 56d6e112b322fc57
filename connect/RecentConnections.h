#pragma once

#include "connect/RecentConnection.h"

#include <QList>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class PasswordKeyring;

// The connections that succeeded last, newest first, each once, kept in the user's settings
// (the group "RecentConnections", beside the SQL history). A settings file that cannot be read
// gives an empty list. The file is written whole on a thread of the list's own, since the
// write waits for the disk; the passwords of the entries that leave the list leave the keyring.
class RecentConnections {
public:
    static constexpr qsizetype limit = 10;

    explicit RecentConnections(PasswordKeyring& keyring);
    // Waits until the list is written.
    ~RecentConnections();
    RecentConnections(const RecentConnections&) = delete;
    RecentConnections& operator=(const RecentConnections&) = delete;

    const QList<RecentConnection>& entries() const { return entries_; }
    // Makes `connection` the newest.
    void remember(const RecentConnection& connection);
    void clear();

private:
    void write();
    void writeInTurn();

    PasswordKeyring& keyring_;
    QList<RecentConnection> entries_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<QStringList> unwritten_;
    bool closing_ = false;
    std::thread writer_;
};
