#pragma once

#include <QString>
#include <optional>

// Whether a remembered connection needs a password, and where it is then.
enum class PasswordUse {
    None,  // connected with an empty password
    Typed, // the user types it each time
    Kept,  // in the desktop keyring, under the connection's identity
};

// What is remembered of a connection that succeeded: everything the dialogs ask for but the
// password. `kind` is the connection's kind label; `source` the data source name or the file.
struct RecentConnection {
    QString kind;
    QString host;
    QString port;
    QString database;
    QString user;
    QString source;
    PasswordUse password = PasswordUse::None;

    bool isServer() const;
    // The same for the same place and user, whatever the password: the list keeps one entry
    // for it, and the keyring its password under it.
    QString identity() const;
    // The text of its menu entry.
    QString caption() const;

    QString toText() const;
    // Nothing when `text` does not describe a connection.
    static std::optional<RecentConnection> fromText(const QString& text);
};
