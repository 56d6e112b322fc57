/*
 * Shows an exception in a message box, preferring a DbError's own text over what().
 */
#include "connect/DefaultErrorHandler.h"

#include "db/DbError.h"

#include <QCoreApplication>
#include <QMessageBox>

void showError(QWidget* parent, const std::exception& error) {
    const auto* dbError = dynamic_cast<const DbError*>(&error);
    const QString text = dbError ? dbError->text() : QString::fromUtf8(error.what());
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

// When the caller is still waiting, the error is thrown on to it; otherwise nobody is left to
// catch it, so it is shown. `error` must hold an exception.
void reportFailure(QWidget* parent, bool answeredLater, const std::exception_ptr& error) {
    if (!answeredLater)
        std::rethrow_exception(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        showError(parent, e);
    }
}
