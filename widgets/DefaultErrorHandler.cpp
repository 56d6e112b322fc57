#include "widgets/DefaultErrorHandler.h"

#include <QCoreApplication>
#include <QMessageBox>

void showError(QWidget* parent, const std::exception& error) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromUtf8(error.what()), QMessageBox::Ok, parent);
    box.exec();
}

void reportFailure(QWidget* parent, bool answeredLater, const std::exception_ptr& error) {
    if (!answeredLater)
        std::rethrow_exception(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        showError(parent, e);
    }
}
