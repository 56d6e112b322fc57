#pragma once

#include "db/OdbcHandle.h"

#include <QString>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <vector>

// Reads single values of a statement's current row with SQLGetData, whatever their length,
// in pieces into buffers it keeps between values. The length indicator, never a terminator,
// says how much of a piece is value, so characters such as NUL inside text come through.
class ValueReader {
public:
    explicit ValueReader(SQLHSTMT stmt) : stmt_(stmt) {}

    // The value of `column` as `cType` (SQL_C_CHAR or SQL_C_BINARY) delivers it, in `whole`;
    // false when it is NULL.
    bool readBytes(SQLUSMALLINT column, SQLSMALLINT cType, std::string& whole);
    // The value of `column` as UTF-16 text, in `whole`; false when it is NULL.
    bool readWide(SQLUSMALLINT column, std::u16string& whole);
    // The value of `column` as text, narrow (the driver's own UTF-8) or wide; NULL reads as
    // empty.
    QString readText(SQLUSMALLINT column, bool narrow);
    // As readText, for a name a catalog call answers, which holds no NUL: wide, it ends at its
    // terminator, since the MariaDB driver reports the length of some CJK text a character or
    // more short.
    QString readName(SQLUSMALLINT column, bool narrow);

private:
    SQLHSTMT stmt_;
    std::vector<char> bytes_;
    std::vector<char16_t> wide_;
};

// Fetches every row of the result on `stmt` (a catalog call's, as a rule), handing each to
// `row` as a ValueReader on it; a failed fetch throws DbError.
template <typename Row> void forEachResultRow(SQLHSTMT stmt, Row&& row) {
    for (;;) {
        const SQLRETURN fetched = SQLFetch(stmt);
        if (fetched == SQL_NO_DATA)
            return;
        odbcCheck(fetched, SQL_HANDLE_STMT, stmt);
        ValueReader values(stmt);
        row(values);
    }
}
