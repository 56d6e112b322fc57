/*
 * Builds the error text from an optional lead and a list of driver diagnostics, one per line. The
 * constructors taking a message or a list first drop empty and repeated messages and put in a
 * standard text when none is left, so the accessors can read the first diagnostic without a check.
 */
#include "db/DbError.h"

using namespace Qt::StringLiterals;

namespace {

std::vector<DbDiagnostic> withoutRepeats(std::vector<DbDiagnostic> diagnostics) {
    std::vector<DbDiagnostic> kept;
    QStringList seen;
    for (DbDiagnostic& d : diagnostics) {
        if (d.message.isEmpty() || seen.contains(d.message))
            continue;
        seen << d.message;
        kept.push_back(std::move(d));
    }
    if (kept.empty())
        kept.push_back({QString(), 0, noDiagnosticText()});
    return kept;
}

QString joined(const QString& lead, const std::vector<DbDiagnostic>& diagnostics) {
    QStringList lines;
    if (!lead.isEmpty())
        lines << lead;
    for (const DbDiagnostic& d : diagnostics)
        lines << d.message;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString noDiagnosticText() {
    return u"数据库操作失败，驱动程序没有给出原因"_s;
}

// The base class is initialised before the members, so the text is joined before `lead` and
// `diagnostics` are moved from.
DbError::DbError(QString lead, std::vector<DbDiagnostic> diagnostics, int)
    : std::runtime_error(joined(lead, diagnostics).toStdString()), lead_(std::move(lead)),
      diagnostics_(std::move(diagnostics)) {}

DbError::DbError(const QString& message)
    : DbError(QString(), withoutRepeats({{QString(), 0, message}}), 0) {}

DbError::DbError(std::vector<DbDiagnostic> diagnostics)
    : DbError(QString(), withoutRepeats(std::move(diagnostics)), 0) {}

// Puts the new lead above the cause's own: `A` around a cause led by `B` reads `A`, `B`, then the
// diagnostics, whose states are kept.
DbError::DbError(const QString& lead, const DbError& cause)
    : DbError(cause.lead_.isEmpty() ? lead : lead + QLatin1Char('\n') + cause.lead_,
              cause.diagnostics_, 0) {}

QString DbError::text() const {
    return joined(lead_, diagnostics_);
}

QString DbError::state() const {
    return diagnostics_.front().state;
}

bool DbError::driverGaveNoReason() const {
    return diagnostics_.size() == 1 && diagnostics_.front().state.isEmpty() &&
           diagnostics_.front().message == noDiagnosticText();
}
