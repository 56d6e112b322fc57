#pragma once

#include <QString>
#include <sqltypes.h>

// unixODBC's SQLWCHAR is UTF-16, the same code units as QChar.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));

inline QString fromSqlWChar(const SQLWCHAR* text, qsizetype units) {
    return QString(reinterpret_cast<const QChar*>(text), units);
}

// A NUL-terminated copy of `s` that ODBC may read for the duration of a call. As many zero units
// again follow it: the MariaDB driver reads wide text one unit further for each of some CJK
// characters ("这" among them), past the length it is given and past the terminator.
class SqlWText {
public:
    explicit SqlWText(const QString& s)
        : length_(s.size()), text_(s + QString(s.size(), QChar())) {}
    SQLWCHAR* data() { return reinterpret_cast<SQLWCHAR*>(const_cast<ushort*>(text_.utf16())); }
    SQLINTEGER length() const { return static_cast<SQLINTEGER>(length_); }

private:
    qsizetype length_;
    QString text_;
};
