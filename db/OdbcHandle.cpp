/*
 * Collects a handle's diagnostic records into a list, which odbcCheck throws as a DbError when a
 * call has failed.
 */
#include "db/OdbcHandle.h"

#include "db/OdbcText.h"

std::vector<DbDiagnostic> odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<DbDiagnostic> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLWCHAR> message(512);
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, i, state, &native, message.data(),
                                      static_cast<SQLSMALLINT>(message.size()), &length);
        // The message was cut. Reading a record does not consume it, so the same one is asked for
        // again: a length of 600 gets 601 units, terminator included.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, i, state, &native, message.data(),
                                static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc))
            break;
        // The reported length may exceed what was written, so never take more than fits before the
        // terminator.
        const auto units = std::min<qsizetype>(length, static_cast<qsizetype>(message.size()) - 1);
        records.push_back({fromSqlWChar(state, 5), static_cast<int>(native),
                           fromSqlWChar(message.data(), units)});
    }
    return records;
}

SQLRETURN odbcCheck(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        return rc;
    // An invalid handle has no records to ask for, so this message is fixed.
    if (rc == SQL_INVALID_HANDLE)
        throw DbError(QStringLiteral("ODBC 句柄无效"));
    throw DbError(odbcDiagnostics(handleType, handle));
}
