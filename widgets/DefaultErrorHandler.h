#pragma once

#include <QString>
#include <exception>
#include <utility>

class QWidget;

// The text a failure shows the user: its what(), read as UTF-8, which is how every exception
// of the program carries its text.
QString errorText(const std::exception& error);
// The same for a failure passed on as `error`; one that is no std::exception goes on as it is.
QString errorText(const std::exception_ptr& error);

// Runs `steps`. A failure ends them where it happens and its text goes to `failed`, so no
// exception ever travels on through Qt's event dispatch. Answers whether the steps all ran.
template <typename Steps, typename Failed> bool guarded(Steps&& steps, Failed&& failed) {
    try {
        std::forward<Steps>(steps)();
        return true;
    } catch (const std::exception& error) {
        std::forward<Failed>(failed)(errorText(error));
        return false;
    }
}

// The program's default error handler: a message box with the error's own text, after which
// the program goes on.
void showError(QWidget* parent, const QString& text);

// A failure that came with the database's answer, which always comes after the call that asked.
void reportFailure(QWidget* parent, const std::exception_ptr& error);

// A handler's steps, guarded, with a failure going to the default error handler.
template <typename Steps> bool runGuarded(QWidget* parent, Steps&& steps) {
    return guarded(std::forward<Steps>(steps),
                   [parent](const QString& text) { showError(parent, text); });
}
