#include "db/DbError.h"

namespace {

QString joinMessages(const std::vector<DbDiagnostic>& diagnostics) {
    QStringList lines;
    for (const DbDiagnostic& d : diagnostics)
        lines << d.message;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

DbError::DbError(const QString& message)
    : std::runtime_error(message.toStdString()), diagnostics_{{QString(), 0, message}} {}

DbError::DbError(std::vector<DbDiagnostic> diagnostics)
    : std::runtime_error(joinMessages(diagnostics).toStdString()),
      diagnostics_(std::move(diagnostics)) {
    if (diagnostics_.empty())
        diagnostics_.push_back(
            {QString(), 0, QStringLiteral("数据库操作失败，驱动程序没有给出原因")});
}

QString DbError::text() const {
    return joinMessages(diagnostics_);
}

QString DbError::state() const {
    return diagnostics_.front().state;
}

int DbError::native() const {
    return diagnostics_.front().native;
}
