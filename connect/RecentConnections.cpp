/*
 * Keeps the recent list in memory and saves it in the background. The constructor loads the stored
 * list and starts the writer thread; remember() and clear() change entries_, then write() leaves a
 * complete text copy in unwritten_ and wakes the writer, which saves it through QSettings. The
 * mutex guards just unwritten_ and closing_, the two fields both threads touch. entries_ is used
 * without it, so calls that change or read the list belong on one thread.
 */
#include "connect/RecentConnections.h"

#include "connect/PasswordKeyring.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

const QString entriesKey = u"RecentConnections/entries"_s;

QSettings settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, u"Quorlin"_s, u"Quorlin"_s);
}

// Texts that do not parse are skipped. Of two entries with the same identity the first stays,
// which is the newer one because the list is saved newest first.
QList<RecentConnection> stored() {
    QSettings store = settings();
    if (store.status() != QSettings::NoError)
        return {};
    QList<RecentConnection> entries;
    for (const QString& text : store.value(entriesKey).toStringList()) {
        const std::optional<RecentConnection> entry = RecentConnection::fromText(text);
        if (!entry)
            continue;
        const bool seen = std::any_of(entries.cbegin(), entries.cend(),
                                      [&entry](const RecentConnection& earlier) {
                                          return earlier.identity() == entry->identity();
                                      });
        if (!seen && entries.size() < RecentConnections::limit)
            entries.append(*entry);
    }
    return entries;
}

} // namespace

// writer_ is declared last, so the mutex, the condition and both flags exist before the thread
// starts using them.
RecentConnections::RecentConnections(PasswordKeyring& keyring)
    : keyring_(keyring), entries_(stored()), writer_([this] { writeInTurn(); }) {}

RecentConnections::~RecentConnections() {
    {
        // Setting the flag under the lock keeps the writer from missing it between testing its
        // condition and going to sleep.
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void RecentConnections::remember(const RecentConnection& connection) {
    const QString identity = connection.identity();
    // Removing the old entry first means that reconnecting to a place in a full list leaves ten
    // entries and drops none; a new place makes eleven, and the oldest goes.
    entries_.removeIf(
        [&identity](const RecentConnection& entry) { return entry.identity() == identity; });
    entries_.prepend(connection);
    while (entries_.size() > limit) {
        const RecentConnection dropped = entries_.takeLast();
        if (dropped.password == PasswordUse::Kept)
            keyring_.remove(dropped.identity());
    }
    write();
}

void RecentConnections::clear() {
    for (const RecentConnection& entry : std::as_const(entries_)) {
        if (entry.password == PasswordUse::Kept)
            keyring_.remove(entry.identity());
    }
    entries_.clear();
    write();
}

void RecentConnections::write() {
    QStringList texts;
    for (const RecentConnection& entry : std::as_const(entries_))
        texts << entry.toText();
    {
        const std::lock_guard lock(mutex_);
        unwritten_ = texts;
    }
    changed_.notify_all();
}

// Only the latest list matters: one not yet written when a newer comes is never written.
void RecentConnections::writeInTurn() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || unwritten_; });
        // A list still waiting at closing is saved first; the next round finds nothing and ends
        // the thread.
        if (!unwritten_)
            return;
        const QStringList texts = *std::exchange(unwritten_, std::nullopt);
        // The disk is waited for without the lock, so write() is not held up meanwhile.
        lock.unlock();
        QSettings store = settings();
        store.setValue(entriesKey, texts);
        store.sync();
        lock.lock();
    }
}
