/*
 * Keeps the statements a user has run, and lets Ctrl+Up and Ctrl+Down step through them in a text
 * box. Adding a statement only queues it; a thread of its own writes the queue to the settings,
 * one statement at a time. Reading merges the stored list with the queue, so a new statement is
 * visible before it is written. One mutex guards the queue and the closing flag, and one condition
 * variable signals changes of both.
 */
#include "browse/SqlHistory.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace {

const QString historyKey = u"SqlWindow/history"_s;

// Each call makes a new object, so the writer thread and a reader never share one.
QSettings settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, u"Quorlin"_s, u"Quorlin"_s);
}

// Makes `statement` the newest of `list` within the limits.
void remember(QStringList& list, const QString& statement) {
    // A repeated statement moves to the end instead of appearing twice; the oldest stands first.
    list.removeAll(statement);
    list.append(statement);
    if (list.size() > SqlHistory::limit)
        list.erase(list.begin(), list.begin() + (list.size() - SqlHistory::limit));
    qsizetype total = 0;
    for (const QString& kept : list)
        total += kept.size();
    qsizetype dropped = 0;
    // Drops from the oldest end until the total length fits, but never the newest. With sizes 40,
    // 30 and 50 and a limit of 100, dropping the first brings 120 down to 80.
    while (total > SqlHistory::totalLimit && dropped < list.size() - 1)
        total -= list.at(dropped++).size();
    list.erase(list.begin(), list.begin() + dropped);
}

QStringList stored() {
    return settings().value(historyKey).toStringList();
}

} // namespace

SqlHistory::SqlHistory() : writer_([this] { writeInTurn(); }) {}

SqlHistory::~SqlHistory() {
    {
        // The flag is set under the mutex, so the writer cannot miss it between its check and its
        // wait. The join then lasts until the queue has been written out.
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

QStringList SqlHistory::statements() const {
    // Taken before the settings are read: a statement written meanwhile is then in both, and
    // remembering it again changes nothing.
    std::deque<QString> unwritten;
    {
        const std::lock_guard lock(mutex_);
        unwritten = unwritten_;
    }
    QStringList list = stored();
    for (const QString& statement : unwritten)
        remember(list, statement);
    return list;
}

bool SqlHistory::mayKeep(const QString& statement) {
    // As the MySQL client leaves them out of its history: CREATE USER ... IDENTIFIED BY,
    // SET PASSWORD, and the like.
    static const QRegularExpression secret(u"identified|password"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    // The words count anywhere in the statement, so a SELECT of a column named `password` is left
    // out as well.
    return statement.size() <= statementLimit && !statement.trimmed().isEmpty() &&
           !statement.contains(secret);
}

void SqlHistory::add(const QString& statement) {
    if (!mayKeep(statement))
        return;
    {
        const std::lock_guard lock(mutex_);
        unwritten_.push_back(statement);
    }
    changed_.notify_all();
}

void SqlHistory::waitUntilWritten() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return unwritten_.empty(); });
}

void SqlHistory::writeInTurn() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !unwritten_.empty(); });
        // Closing alone does not end the loop; statements still queued are written first.
        if (unwritten_.empty())
            return;
        // The statement stays at the front while it is written, so readers still find it and
        // waitUntilWritten() goes on waiting. Only this thread removes entries, so the front is
        // still the same one at pop_front(). The mutex is free meanwhile, and add() need not wait
        // for the disk.
        const QString statement = unwritten_.front();
        lock.unlock();
        {
            QSettings store = settings();
            QStringList list = store.value(historyKey).toStringList();
            remember(list, statement);
            store.setValue(historyKey, list);
        }
        lock.lock();
        unwritten_.pop_front();
        changed_.notify_all();
    }
}

SqlHistoryKeys::SqlHistoryKeys(QPlainTextEdit* box, const SqlHistory& history)
    : QObject(box), box_(box), history_(history) {
    box->installEventFilter(this);
    // Once the user changes a statement shown from the history, it is theirs to go on with.
    connect(box, &QPlainTextEdit::textChanged, this, [this] {
        if (!showing_)
            position_ = -1;
    });
}

bool SqlHistoryKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be exactly Ctrl. Returning true keeps the key from the box.
        if (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_Up) {
            older();
            return true;
        }
        if (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_Down) {
            newer();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SqlHistoryKeys::older() {
    // A position of -1 means no browsing. The first step takes a snapshot of the list and saves
    // the box's text as a draft, which stands one past the newest: with three statements, 3 is the
    // draft and the first step shows 2.
    if (position_ < 0) {
        shown_ = history_.statements();
        if (shown_.isEmpty())
            return;
        draft_ = box_->toPlainText();
        position_ = static_cast<int>(shown_.size());
    }
    if (position_ == 0)
        return;
    --position_;
    show(shown_.at(position_));
}

void SqlHistoryKeys::newer() {
    if (position_ < 0)
        return;
    if (++position_ < shown_.size()) {
        show(shown_.at(position_));
        return;
    }
    // Past the newest statement the saved draft returns and browsing ends, so the next older()
    // takes a fresh snapshot.
    show(draft_);
    position_ = -1;
}

// Replaced as an edit, so that Ctrl+Z brings back what the box held.
void SqlHistoryKeys::show(const QString& text) {
    // Tells the textChanged handler that this change is not the user's; without it, each step
    // would reset the position.
    showing_ = true;
    QTextCursor cursor(box_->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    box_->setTextCursor(cursor);
    showing_ = false;
}
