/*
 * Walks text and pattern together, both case-folded, and on a mismatch goes back to the latest '%'
 * instead of recursing.
 */
#include "db/LikePattern.h"

LikePattern::LikePattern(const QString& pattern) : pattern_(pattern.toCaseFolded()) {}

bool LikePattern::matches(const QString& text) const {
    const QString folded = text.toCaseFolded();
    const QChar* s = folded.constData();
    const QChar* const sEnd = s + folded.size();
    const QChar* p = pattern_.constData();
    const QChar* const pEnd = p + pattern_.size();
    // Greedy matching with one backtrack point: the last '%' seen.
    const QChar* starP = nullptr;
    const QChar* starS = nullptr;
    while (s != sEnd) {
        if (p != pEnd && *p == u'%') {
            starP = ++p;
            starS = s;
        } else if (p != pEnd && (*p == u'_' || *p == *s)) {
            ++p;
            ++s;
        } else if (starP) {
            // Let that '%' take one more character and retry: for "ab" against "%b", 'a' fails,
            // then 'b' matches.
            p = starP;
            s = ++starS;
        } else {
            return false;
        }
    }
    // The text is used up, so only '%' may remain, matching nothing.
    while (p != pEnd && *p == u'%')
        ++p;
    return p == pEnd;
}
