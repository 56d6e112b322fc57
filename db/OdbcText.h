#pragma once

#include <QString>
#include <sqltypes.h>

// unixODBC's SQLWCHAR is UTF-16, the same code units as QChar.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));

inline QString fromSqlWChar(const SQLWCHAR* text, qsizetype units) {
    return QString(reinterpret_cast<const QChar*>(text), units);
}

// A NUL-terminated copy of `s` that ODBC may read for the duration of a call.
class SqlWText {
public:
    explicit SqlWText(const QString& s) : text_(s) {}
    SQLWCHAR* data() { return reinterpret_cast<SQLWCHAR*>(const_cast<ushort*>(text_.utf16())); }
    SQLINTEGER length() const { return static_cast<SQLINTEGER>(text_.size()); }

private:
    QString text_;
};
