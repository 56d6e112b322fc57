/*
 * Queues settings changes and writes them in batches on one background thread. A mutex guards the
 * queue and both flags, and a single condition variable wakes the writer as well as those waiting
 * for it to finish.
 */
#include "widgets/SettingsWriter.h"

#include <QSettings>

using namespace Qt::StringLiterals;

std::unique_ptr<QSettings> programSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, u"Quorlin"_s,
                                       u"Quorlin"_s);
}

bool readWhole(const QSettings& settings) {
    return settings.status() == QSettings::NoError;
}

// The thread starts using the other members at once, so `writer_` has to stay the last one
// declared.
SettingsWriter::SettingsWriter() : writer_([this] { writeInTurn(); }) {}

SettingsWriter::~SettingsWriter() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, or the writer could miss the wake-up between testing its condition
        // and going to sleep.
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void SettingsWriter::write(const QString& key, const QVariant& value) {
    {
        const std::lock_guard lock(mutex_);
        queued_.push_back({key, value});
    }
    changed_.notify_all();
}

void SettingsWriter::waitUntilWritten() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, since a batch taken out of it may still be on its way to the
    // disk.
    changed_.wait(lock, [this] { return queued_.empty() && !writing_; });
}

void SettingsWriter::writeInTurn() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !queued_.empty(); });
        // Closing alone does not end the loop; changes still queued are written first.
        if (queued_.empty())
            return;
        // Whatever came meanwhile goes into the same rewrite of the file.
        std::deque<Change> changes;
        changes.swap(queued_);
        writing_ = true;
        // The file is written without the lock, so write() can go on queueing meanwhile.
        lock.unlock();
        {
            const std::unique_ptr<QSettings> settings = programSettings();
            // Never in place: a write cut short must leave the file as it was.
            settings->setAtomicSyncRequired(true);
            for (const Change& change : changes) {
                if (change.value.isNull())
                    settings->remove(change.key);
                else
                    settings->setValue(change.key, change.value);
            }
            settings->sync();
        }
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}
