#include "db/Statement.h"

#include "db/DbError.h"
#include "db/OdbcText.h"
#include "db/ResultReader.h"
#include "db/StatementWatch.h"

#include <algorithm>

struct Statement::Bound {
    QString text;
    QByteArray bytes;
    SQLBIGINT integer = 0;
    double real = 0;
    float single = 0;
    SQLLEN indicator = 0;
};

namespace {

constexpr SQLULEN longParameter = 4000;

} // namespace

Statement::Statement(LaneConnection& connection)
    : connection_(connection), stmt_(connection.handle()) {}

Statement::~Statement() = default;

void Statement::execute(const QString& sql, std::vector<Parameter> parameters) {
    sql_ = sql;
    parameters_ = std::move(parameters);
    SQLFreeStmt(stmt_.get(), SQL_CLOSE);
    SQLFreeStmt(stmt_.get(), SQL_RESET_PARAMS);
    bind();
    run();
}

void Statement::run() {
    SqlWText text(sql_);
    const StatementWatch::Executing executing(connection_.statementWatch(), stmt_.get());
    const SQLRETURN rc = SQLExecDirectW(stmt_.get(), text.data(), text.length());
    // SQL_NO_DATA: a searched UPDATE or DELETE that matched no row.
    odbcCheck(rc, SQL_HANDLE_STMT, stmt_.get());
}

void Statement::bind() {
    bound_.clear();
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        const Parameter& p = parameters_[i];
        auto b = std::make_unique<Bound>();
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLSMALLINT cType = SQL_C_WCHAR;
        SQLSMALLINT sqlType = p.column ? p.column->sqlType : SQL_WVARCHAR;
        SQLULEN columnSize = p.column ? p.column->columnSize : 0;
        SQLSMALLINT digits = p.column ? p.column->decimalDigits : 0;
        SQLPOINTER data = nullptr;
        SQLLEN bufferLength = 0;
        const QVariant& v = p.value;
        if (v.isNull()) {
            b->indicator = SQL_NULL_DATA;
            if (!p.column)
                sqlType = SQL_WVARCHAR;
            columnSize = std::max<SQLULEN>(columnSize, 1);
            data = &b->integer;
            cType = SQL_C_CHAR;
        } else if (v.typeId() == QMetaType::QByteArray) {
            b->bytes = v.toByteArray();
            cType = SQL_C_BINARY;
            if (!p.column)
                sqlType = b->bytes.size() > static_cast<qsizetype>(longParameter)
                              ? SQL_LONGVARBINARY
                              : SQL_VARBINARY;
            columnSize = std::max<SQLULEN>(static_cast<SQLULEN>(b->bytes.size()), 1);
            data = b->bytes.data();
            bufferLength = b->bytes.size();
            b->indicator = b->bytes.size();
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            b->real = v.toDouble();
            cType = SQL_C_DOUBLE;
            if (!p.column)
                sqlType = SQL_DOUBLE;
            data = &b->real;
            b->indicator = sizeof(double);
            // A dynamically typed source keeps every real as a double, whatever its column says.
            if (p.column && columnTypeOf(p.column->sqlType).singlePrecision &&
                !connection_.traits().dynamicTyping) {
                b->single = static_cast<float>(b->real);
                cType = SQL_C_FLOAT;
                data = &b->single;
                b->indicator = sizeof(float);
            }
        } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int ||
                   v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::Bool) {
            b->integer = v.toLongLong();
            cType = SQL_C_SBIGINT;
            if (!p.column)
                sqlType = SQL_BIGINT;
            data = &b->integer;
            b->indicator = sizeof(SQLBIGINT);
        } else if (connection_.traits().narrowTextIsUtf8) {
            // The MariaDB driver's conversion of wide parameters appends a NUL to some texts
            // ("李四" is stored as its six bytes and a zero); its UTF-8 path keeps every byte.
            b->bytes = v.toString().toUtf8();
            const auto bytes = static_cast<SQLULEN>(b->bytes.size());
            cType = SQL_C_CHAR;
            // A date or time goes as its text too, which the server reads by the column's own
            // rules: the driver's conversion through the ODBC structs loses what they cannot
            // hold (a TIME's fraction or sign, hours past 23) and refused plain DATEs.
            if (!p.column || isCharacterType(sqlType) || isMomentType(sqlType))
                sqlType = bytes > longParameter ? SQL_LONGVARCHAR : SQL_VARCHAR;
            columnSize = isCharacterType(sqlType) ? std::max<SQLULEN>(bytes, 1)
                                                  : std::max<SQLULEN>({columnSize, bytes, 1});
            data = b->bytes.data();
            bufferLength = static_cast<SQLLEN>(bytes + 1);
            b->indicator = static_cast<SQLLEN>(bytes);
        } else {
            b->text = v.toString();
            const auto units = static_cast<SQLULEN>(b->text.size());
            if (!p.column || isMomentType(sqlType)) // a date or time as its text, as above
                sqlType = units > longParameter ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            // Character columns take the value's own length, so nothing is cut to fit.
            columnSize = isCharacterType(sqlType) ? std::max<SQLULEN>(units, 1)
                                                  : std::max<SQLULEN>({columnSize, units, 1});
            data = const_cast<ushort*>(b->text.utf16());
            bufferLength = static_cast<SQLLEN>((units + 1) * sizeof(SQLWCHAR));
            b->indicator = static_cast<SQLLEN>(units * sizeof(SQLWCHAR));
        }
        odbcCheck(SQLBindParameter(stmt_.get(), number, SQL_PARAM_INPUT, cType, sqlType, columnSize,
                                   digits, data, bufferLength, &b->indicator),
                  SQL_HANDLE_STMT, stmt_.get());
        bound_.push_back(std::move(b));
    }
}

bool Statement::hasResultSet() const {
    SQLSMALLINT columns = 0;
    odbcCheck(SQLNumResultCols(stmt_.get(), &columns), SQL_HANDLE_STMT, stmt_.get());
    return columns > 0;
}

long long Statement::rowCount() const {
    SQLLEN count = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(stmt_.get(), &count)))
        return -1;
    return count;
}

std::pair<std::vector<Field>, RowStore> Statement::readAll() {
    ResultReader reader(stmt_.get(), connection_.traits());
    std::vector<Field> fields = reader.describe();
    RowStore rows = reader.readAll(fields);
    return {std::move(fields), std::move(rows)};
}

void Statement::makeScrollable() {
    odbcCheck(SQLSetStmtAttr(stmt_.get(), SQL_ATTR_CURSOR_TYPE,
                             reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
              SQL_HANDLE_STMT, stmt_.get());
}

RowStore Statement::readLastRow(long long rows, const std::vector<Field>& fields) {
    // Standing on the row before the last, the rest of the result is that one row; the 0th row
    // is the place before the first, where an ordinary read starts.
    const auto seek = [this](long long row) {
        odbcCheck(SQLFetchScroll(stmt_.get(), SQL_FETCH_ABSOLUTE, static_cast<SQLLEN>(row)),
                  SQL_HANDLE_STMT, stmt_.get());
    };
    seek(std::max(rows - 1, 0LL));
    RowStore last = ResultReader(stmt_.get(), connection_.traits()).readFewRows(fields);
    seek(0);
    return last;
}

bool Statement::readInPieces(int firstRows, const std::function<void(std::vector<Field>)>& opened,
                             const std::function<bool(RowStore)>& piece) {
    ResultReader reader(stmt_.get(), connection_.traits());
    std::vector<Field> fields = reader.describe();
    opened(fields);
    reader.setPieces(firstRows, [&piece](RowStore&& rows) { return piece(std::move(rows)); });
    RowStore rest = reader.readAll(fields);
    if (reader.stopped())
        return false;
    piece(std::move(rest));
    return true;
}

void Statement::finishResults() {
    for (;;) {
        const SQLRETURN rc = SQLMoreResults(stmt_.get());
        if (rc == SQL_NO_DATA)
            return;
        // A driver without further results may not know the call at all.
        if (!SQL_SUCCEEDED(rc)) {
            const auto records = odbcDiagnostics(SQL_HANDLE_STMT, stmt_.get());
            if (!records.empty() && records.front().state == QLatin1String("IM001"))
                return;
            throw DbError(records);
        }
    }
}
