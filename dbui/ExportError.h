#pragma once

#include <QString>
#include <stdexcept>

// An export that could not be written; text() says why, in words for the user.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};
