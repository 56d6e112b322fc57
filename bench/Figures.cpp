/*
 * Writes a set of named numbers as one line of text and reads such a line back. The line opens
 * with a fixed word that the reader looks for, so other output around it is skipped.
 */
#include "bench/Figures.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace {

constexpr char marker[] = "quorlin-bench-figures";

} // namespace

QByteArray Figures::toLine() const {
    QByteArray line(marker);
    // Seventeen significant digits let a double come back exactly.
    for (auto it = values_.cbegin(); it != values_.cend(); ++it)
        line += ' ' + it.key().toUtf8() + '=' + QByteArray::number(it.value(), 'g', 17);
    return line + '\n';
}

std::optional<Figures> Figures::fromOutput(const QByteArray& output) {
    std::optional<Figures> found;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.isEmpty() || words.front() != marker)
            continue;
        Figures figures;
        for (qsizetype i = 1; i < words.size(); ++i) {
            const qsizetype eq = words[i].indexOf('=');
            if (eq <= 0)
                continue;
            bool ok = false;
            const double v = words[i].mid(eq + 1).toDouble(&ok);
            if (ok)
                figures.set(QString::fromUtf8(words[i].left(eq)), v);
        }
        // A later figures line replaces an earlier one whole; their keys are not merged.
        found = figures;
    }
    return found;
}
