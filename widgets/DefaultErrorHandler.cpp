/*
 * Turns an exception, caught or carried in an exception_ptr, into text and shows it in a modal
 * message box.
 */
#include "widgets/DefaultErrorHandler.h"

#include <QCoreApplication>
#include <QMessageBox>

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr& error) {
    try {
        // `error` must not be null, as rethrowing a null pointer is undefined.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    }
}

void showError(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok, parent);
    // Blocks the caller, but events of the program are still handled while the box is open.
    box.exec();
}

void reportFailure(QWidget* parent, const std::exception_ptr& error) {
    showError(parent, errorText(error));
}
