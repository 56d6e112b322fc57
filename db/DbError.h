#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

// One diagnostic record of a failed ODBC call.
struct DbDiagnostic {
    QString state;  // five-character SQLSTATE
    int native = 0; // the driver's own error number
    QString message;
};

// Every failure of the data layer. what() is the UTF-8 of text().
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message);
    explicit DbError(std::vector<DbDiagnostic> diagnostics);

    // Every record's message, one per line, as the driver wrote it.
    QString text() const;
    // SQLSTATE of the first record, empty when the error is our own.
    QString state() const;
    int native() const;
    const std::vector<DbDiagnostic>& diagnostics() const { return diagnostics_; }

private:
    std::vector<DbDiagnostic> diagnostics_;
};
