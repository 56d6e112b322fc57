#pragma once

#include <QObject>
#include <QStringList>

class QPlainTextEdit;

// The statements run in the SQL window, oldest first, kept in the user's settings so that
// they outlive the program: the most recent ones only, each once. Only statement texts are
// kept, and not those that carry a password (a user being created or given one).
class SqlHistory {
public:
    static constexpr int limit = 200;

    // Read from the settings every time, so that windows of two programs do not drop each
    // other's statements.
    static QStringList statements();
    // Makes `statement` the newest, unless it may not be kept.
    static void add(const QString& statement);
    static bool mayKeep(const QString& statement);
};

// Walks a statement box through the history: Ctrl+Up shows the statement before, Ctrl+Down
// the one after, and past the newest comes back what the user was typing.
class SqlHistoryKeys : public QObject {
    Q_OBJECT
public:
    explicit SqlHistoryKeys(QPlainTextEdit* box);

    void older();
    void newer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(const QString& text);

    QPlainTextEdit* box_;
    QStringList shown_; // the history as it was when the walk began
    int position_ = -1; // in shown_; -1 while the box holds the user's own text
    QString draft_;
    bool showing_ = false;
};
