#pragma once

#include <QObject>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class QPlainTextEdit;

// The statements run in the SQL window, oldest first, kept in the user's settings so that
// they outlive the program: the most recent ones only, each once. Only statement texts are
// kept, and not those that carry a password (a user being created or given one), nor those
// too long to be worth walking back to (scripts, generated inserts), which would make the
// settings file large. The file is rewritten whole and flushed to the disk at each statement,
// which a busy disk can make slow: that happens on a thread of the history's own.
class SqlHistory {
public:
    static constexpr int limit = 200;
    // In characters: a longer statement runs but is not remembered.
    static constexpr qsizetype statementLimit = 20'000;
    // The characters of all statements kept; beyond it the oldest go.
    static constexpr qsizetype totalLimit = 200'000;

    SqlHistory();
    // Waits until the statements added are written.
    ~SqlHistory();
    SqlHistory(const SqlHistory&) = delete;
    SqlHistory& operator=(const SqlHistory&) = delete;

    // Read from the settings every time, so that windows of two programs do not drop each
    // other's statements; those added and not yet written are among them.
    QStringList statements() const;
    // Makes `statement` the newest, unless it may not be kept; it is written later.
    void add(const QString& statement);
    // Returns once every statement added so far is written.
    void waitUntilWritten();
    static bool mayKeep(const QString& statement);

private:
    void writeInTurn();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QString> unwritten_; // the front one is being written
    bool closing_ = false;
    std::thread writer_;
};

// Walks a statement box through the history: Ctrl+Up shows the statement before, Ctrl+Down
// the one after, and past the newest comes back what the user was typing.
class SqlHistoryKeys : public QObject {
    Q_OBJECT
public:
    SqlHistoryKeys(QPlainTextEdit* box, const SqlHistory& history);

    void older();
    void newer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(const QString& text);

    QPlainTextEdit* box_;
    const SqlHistory& history_;
    QStringList shown_; // the history as it was when the walk began
    int position_ = -1; // in shown_; -1 while the box holds the user's own text
    QString draft_;
    bool showing_ = false;
};
