#include "db/TADOQuery.h"

#include "db/DbError.h"
#include "db/Statement.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

std::vector<Parameter> unbound(const std::vector<QVariant>& values) {
    std::vector<Parameter> parameters;
    for (const QVariant& v : values)
        parameters.push_back({v, nullptr});
    return parameters;
}

} // namespace

void TADOQuery::clearStatement() {
    sql_.clear();
    parameters_.clear();
    filterColumn_.clear();
    filter_ = nullptr;
    updateTable_.clear();
    repeatable_ = false;
}

void TADOQuery::Open() {
    Close();
    fetchAll();
}

void TADOQuery::setRowFilter(const QString& column, ValueFilter keep) {
    filterColumn_ = column;
    filter_ = std::move(keep);
}

bool TADOQuery::run() {
    TADOConnection& connection = Connection();
    const QStringList key =
        updateTable_.isEmpty() ? QStringList() : connection.primaryKey(updateTable_);
    Statement statement(connection);
    statement.execute(sql_, unbound(parameters_));
    if (!statement.hasResultSet()) {
        statement.finishResults();
        return false;
    }
    auto [fields, rows] = statement.readAll();
    statement.finishResults();
    if (filter_) {
        const auto named = [&](const Field& f) { return f.name == filterColumn_; };
        const auto found = std::find_if(fields.begin(), fields.end(), named);
        const int column = found == fields.end() ? -1 : static_cast<int>(found - fields.begin());
        rows.retainRows([&](int row) { return column >= 0 && filter_(rows.value(row, column)); });
    }
    openWith(std::move(fields), std::move(rows), key);
    return true;
}

void TADOQuery::fetchAll() {
    if (!run())
        throw DbError(u"语句没有返回记录集"_s);
}

long long TADOQuery::ExecSQL() {
    Close();
    Statement statement(Connection());
    statement.execute(sql_, unbound(parameters_));
    const long long affected = statement.rowCount();
    statement.finishResults();
    return affected;
}

bool TADOQuery::Execute() {
    Close();
    return run();
}

QString TADOQuery::readOnlyReason() const {
    const QString reason = TDataSet::readOnlyReason();
    if (!reason.isEmpty())
        return reason;
    if (updateTable_.isEmpty())
        return u"SQL 语句的结果是只读的。要修改数据，请双击左侧的表名打开该表。"_s;
    return QString();
}
