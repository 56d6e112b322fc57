#include "db/Statement.h"

#include "db/OdbcText.h"
#include "db/ResultReader.h"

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

Statement::Statement(TADOConnection& connection)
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
        } else if ((v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) &&
                   !connection_.traits().dynamicTyping) {
            b->real = v.toDouble();
            cType = SQL_C_DOUBLE;
            if (!p.column)
                sqlType = SQL_DOUBLE;
            data = &b->real;
            b->indicator = sizeof(double);
            if (p.column && p.column->sqlType == SQL_REAL) {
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
        } else {
            // The SQLite driver rounds double parameters; as text with every digit they stay
            // exact, and the column's affinity makes numbers of them again. (Doubles reach this
            // branch only on such a source.)
            const bool isDouble = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
            b->text = isDouble ? QString::number(v.toDouble(), 'g', 17) : v.toString();
            const auto units = static_cast<SQLULEN>(b->text.size());
            // Declared as text, too: the driver's own conversion to a double would round again.
            if (!p.column || isDouble)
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

std::pair<std::vector<Field>, RowStore> Statement::readAll(bool mayRunAgain) {
    std::function<void(SQLHSTMT)> again;
    if (mayRunAgain)
        again = [this](SQLHSTMT) { run(); };
    ResultReader reader(stmt_.get(), connection_.traits(), std::move(again));
    std::vector<Field> fields = reader.describe();
    RowStore rows = reader.readAll(fields);
    SQLFreeStmt(stmt_.get(), SQL_CLOSE);
    return {std::move(fields), std::move(rows)};
}
