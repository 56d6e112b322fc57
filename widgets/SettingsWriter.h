#pragma once

#include <QString>
#include <QVariant>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class QSettings;

// The program's settings file (~/.config/Quorlin/Quorlin.conf).
std::unique_ptr<QSettings> programSettings();
// Whether what `settings` read may be believed: false where the file could not be read or is
// not a settings file, which then counts as holding nothing.
bool readWhole(const QSettings& settings);

// Writes values into the program's settings on a thread of its own, in the order given, so
// that the window never waits for the disk. Each write replaces the file whole or leaves it as
// it was: Qt writes a new file beside it and renames it over the old one.
class SettingsWriter {
public:
    SettingsWriter();
    // Writes what is still queued first.
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // `key` as "Group/name"; a null value removes it.
    void write(const QString& key, const QVariant& value);
    // Returns once everything given before is in the file.
    void waitUntilWritten();

private:
    struct Change {
        QString key;
        QVariant value;
    };
    void writeInTurn();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Change> queued_;
    bool writing_ = false;
    bool closing_ = false;
    std::thread writer_;
};
