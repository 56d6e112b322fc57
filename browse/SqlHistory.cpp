#include "browse/SqlHistory.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace {

const QString historyKey = u"SqlWindow/history"_s;

QSettings settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, u"Quorlin"_s, u"Quorlin"_s);
}

} // namespace

QStringList SqlHistory::statements() {
    return settings().value(historyKey).toStringList();
}

bool SqlHistory::mayKeep(const QString& statement) {
    // As the MySQL client leaves them out of its history: CREATE USER ... IDENTIFIED BY,
    // SET PASSWORD, and the like.
    static const QRegularExpression secret(u"identified|password"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    return !statement.trimmed().isEmpty() && !statement.contains(secret);
}

void SqlHistory::add(const QString& statement) {
    if (!mayKeep(statement))
        return;
    QSettings store = settings();
    QStringList list = store.value(historyKey).toStringList();
    list.removeAll(statement);
    list.append(statement);
    if (list.size() > limit)
        list.erase(list.begin(), list.begin() + (list.size() - limit));
    store.setValue(historyKey, list);
}

SqlHistoryKeys::SqlHistoryKeys(QPlainTextEdit* box) : QObject(box), box_(box) {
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
    if (position_ < 0) {
        shown_ = SqlHistory::statements();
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
    show(draft_);
    position_ = -1;
}

// Replaced as an edit, so that Ctrl+Z brings back what the box held.
void SqlHistoryKeys::show(const QString& text) {
    showing_ = true;
    QTextCursor cursor(box_->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    box_->setTextCursor(cursor);
    showing_ = false;
}
