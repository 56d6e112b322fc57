#pragma once

#include <QString>

// SQL's LIKE on text held in memory: '%' stands for any run of characters, '_' for exactly
// one, everything else for itself; letters compare without regard to case, as the servers'
// default collations do.
class LikePattern {
public:
    explicit LikePattern(const QString& pattern);
    bool matches(const QString& text) const;

private:
    QString pattern_; // case-folded
};
