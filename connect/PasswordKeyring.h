#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The passwords the user asked to keep, in the desktop keyring (the Secret Service) and
// nowhere else. Every call returns at once; the keyring answers later on the window thread.
// Whether a keyring answers at all is asked once, when this is made.
class PasswordKeyring : public QObject {
    Q_OBJECT
public:
    enum class State { Checking, Available, Unavailable };

    explicit PasswordKeyring(QObject* parent = nullptr);

    State state() const { return state_; }
    // Why no keyring can be used, in Chinese, once the state is Unavailable.
    const QString& unavailableReason() const { return reason_; }

    void store(const QString& key, const QString& password);
    void remove(const QString& key);
    // `done` gets the password, or nothing when none is kept or the keyring cannot tell; it is
    // not called once `context` is gone.
    void read(const QString& key, QObject* context,
              std::function<void(std::optional<QString>)> done);

signals:
    void stateChanged();

private:
    void check();

    State state_ = State::Checking;
    QString reason_;
};
