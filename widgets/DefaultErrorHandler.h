#pragma once

#include <exception>
#include <utility>

class QWidget;

// The program's default error handler: a message box with the error's own text, after which
// the program goes on.
void showError(QWidget* parent, const std::exception& error);

// A failure that came with the database's answer: shown where that answer came later, thrown
// where the work was done at once, so that a direct caller gets it as from any other call.
void reportFailure(QWidget* parent, bool answeredLater, const std::exception_ptr& error);

// Runs a handler's steps. A failure ends them where it happens and goes to showError(), so no
// exception ever travels through Qt's event dispatch. Answers whether the steps all ran.
template <typename Steps> bool runGuarded(QWidget* parent, Steps&& steps) {
    try {
        std::forward<Steps>(steps)();
        return true;
    } catch (const std::exception& error) {
        showError(parent, error);
        return false;
    }
}
