#pragma once

#include "db/DbError.h"

#include <sql.h>
#include <sqlext.h>
#include <utility>
#include <vector>

// Throws DbError with every diagnostic record of `handle` unless `rc` succeeded.
// SQL_NO_DATA counts as success here; callers that care test for it themselves.
SQLRETURN odbcCheck(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);
std::vector<DbDiagnostic> odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Owns one ODBC handle of the given type and frees it exactly once.
template <SQLSMALLINT HandleType> class OdbcHandle {
public:
    OdbcHandle() = default;
    // Allocates a handle under `parent` (SQL_NULL_HANDLE for an environment); throws DbError.
    explicit OdbcHandle(SQLHANDLE parent);
    ~OdbcHandle() { reset(); }

    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;
    OdbcHandle(OdbcHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OdbcHandle& operator=(OdbcHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    SQLHANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
    void reset() noexcept {
        if (handle_ != SQL_NULL_HANDLE)
            SQLFreeHandle(HandleType, std::exchange(handle_, nullptr));
    }

private:
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

template <SQLSMALLINT HandleType> OdbcHandle<HandleType>::OdbcHandle(SQLHANDLE parent) {
    SQLHANDLE h = SQL_NULL_HANDLE;
    const SQLRETURN rc = SQLAllocHandle(HandleType, parent, &h);
    if (!SQL_SUCCEEDED(rc)) {
        if (parent == SQL_NULL_HANDLE)
            throw DbError(QStringLiteral("无法初始化 ODBC 环境"));
        odbcCheck(rc, HandleType == SQL_HANDLE_DBC ? SQL_HANDLE_ENV : SQL_HANDLE_DBC, parent);
        throw DbError(QStringLiteral("无法分配 ODBC 句柄"));
    }
    handle_ = h;
}

using EnvHandle = OdbcHandle<SQL_HANDLE_ENV>;
using DbcHandle = OdbcHandle<SQL_HANDLE_DBC>;
using StmtHandle = OdbcHandle<SQL_HANDLE_STMT>;
