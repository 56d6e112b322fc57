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

// Every failure of the data layer. what() is the UTF-8 of text(), never empty.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message);
    // Records whose message repeats an earlier one are dropped: some drivers report the same
    // failure twice.
    explicit DbError(std::vector<DbDiagnostic> diagnostics);
    // `cause` explained by a line of our own that says what failed, shown before its records.
    DbError(const QString& lead, const DbError& cause);

    // The leading line, if any, then every record's message, one per line.
    QString text() const;
    // SQLSTATE of the first record, empty when the error is our own.
    QString state() const;
    // The driver reported the failure without a single diagnostic record.
    bool driverGaveNoReason() const;

private:
    DbError(QString lead, std::vector<DbDiagnostic> diagnostics, int);

    QString lead_;
    std::vector<DbDiagnostic> diagnostics_;
};

// What the driver said when it said nothing.
QString noDiagnosticText();
