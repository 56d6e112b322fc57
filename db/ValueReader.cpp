/*
 * Collects one column of the current row by repeated SQLGetData calls. One template does this loop
 * for both byte and UTF-16 units, readText turns its result into a QString, and readName makes its
 * own first call and enters the loop only for a long wide name. The calls share the statement's
 * read position, so a column's pieces must be taken in sequence.
 */
#include "db/ValueReader.h"

#include "db/OdbcHandle.h"

#include <algorithm>

namespace {

constexpr std::size_t pieceUnits = 8192;

// Text pieces end with a terminator, binary ones fill the whole buffer.
template <typename Unit>
bool readInPieces(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, std::vector<Unit>& piece,
                  std::basic_string<Unit>& whole) {
    whole.clear();
    if (piece.empty())
        piece.resize(pieceUnits + 1);
    // For text one unit goes to the terminator, so 8193 units carry 8192 of value; binary uses all
    // 8193.
    const std::size_t capacity = cType == SQL_C_BINARY ? piece.size() : piece.size() - 1;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN got =
            SQLGetData(stmt, column, cType, piece.data(),
                       static_cast<SQLLEN>(piece.size() * sizeof(Unit)), &indicator);
        // Nothing is left to fetch, so what has been gathered, possibly nothing, is the value.
        if (got == SQL_NO_DATA)
            return true;
        odbcCheck(got, SQL_HANDLE_STMT, stmt);
        if (indicator == SQL_NULL_DATA)
            return false;
        // The indicator counts the bytes left before this call. With 20000 narrow characters it
        // says 20000, 11808, then 3616: two full pieces are appended, then 3616 as the last.
        const bool last = indicator != SQL_NO_TOTAL &&
                          static_cast<std::size_t>(indicator) / sizeof(Unit) <= capacity;
        whole.append(piece.data(),
                     last ? static_cast<std::size_t>(indicator) / sizeof(Unit) : capacity);
        if (got == SQL_SUCCESS || last)
            return true;
    }
}

} // namespace

bool ValueReader::readBytes(SQLUSMALLINT column, SQLSMALLINT cType, std::string& whole) {
    return readInPieces(stmt_, column, cType, bytes_, whole);
}

bool ValueReader::readWide(SQLUSMALLINT column, std::u16string& whole) {
    return readInPieces(stmt_, column, SQL_C_WCHAR, wide_, whole);
}

QString ValueReader::readText(SQLUSMALLINT column, bool narrow) {
    if (narrow) {
        std::string utf8;
        if (!readBytes(column, SQL_C_CHAR, utf8))
            return QString();
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    std::u16string text;
    if (!readWide(column, text))
        return QString();
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

QString ValueReader::readName(SQLUSMALLINT column, bool narrow) {
    if (narrow)
        return readText(column, true);
    std::vector<SQLWCHAR> piece(1024, SQLWCHAR{0});
    SQLLEN indicator = 0;
    const SQLRETURN got =
        SQLGetData(stmt_, column, SQL_C_WCHAR, piece.data(),
                   static_cast<SQLLEN>(piece.size() * sizeof(SQLWCHAR)), &indicator);
    if (got == SQL_NO_DATA)
        return QString();
    odbcCheck(got, SQL_HANDLE_STMT, stmt_);
    if (indicator == SQL_NULL_DATA)
        return QString();
    // The search stops short of the final unit, so a name of up to 1023 units ends at its NUL.
    const auto end = std::find(piece.begin(), piece.end() - 1, SQLWCHAR{0});
    QString name(reinterpret_cast<const QChar*>(piece.data()), end - piece.begin());
    // No terminator among the first 1023 units and a driver warning together mean truncation; the
    // next SQLGetData continues where this one stopped.
    if (got == SQL_SUCCESS_WITH_INFO && end == piece.end() - 1) {
        // Longer than the piece: the rest follows.
        std::u16string rest;
        if (readWide(column, rest))
            name += QString(reinterpret_cast<const QChar*>(rest.data()),
                            static_cast<qsizetype>(rest.size()));
    }
    return name;
}
