#include "db/TADOQuery.h"

#include "db/DbError.h"
#include "db/RowWriter.h"
#include "db/Statement.h"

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
    filter_ = nullptr;
    updateTable_.clear();
    repeatable_ = false;
}

void TADOQuery::Open() {
    Close();
    fetchAll();
}

void TADOQuery::fetchAll() {
    TADOConnection& connection = Connection();
    const QStringList key =
        updateTable_.isEmpty() ? QStringList() : connection.primaryKey(updateTable_);
    Statement statement(connection);
    statement.execute(sql_, unbound(parameters_));
    if (!statement.hasResultSet())
        throw DbError(u"语句没有返回记录集"_s);
    auto [fields, rows] = statement.readAll(repeatable_);
    for (Field& f : fields)
        f.isKey = key.contains(f.name, Qt::CaseInsensitive);
    if (filter_)
        rows.retainRows([&](int row) { return filter_(fields, rows, row); });
    openWith(std::move(fields), std::move(rows));
}

long long TADOQuery::ExecSQL() {
    Close();
    Statement statement(Connection());
    statement.execute(sql_, unbound(parameters_));
    return statement.rowCount();
}

bool TADOQuery::Execute() {
    Close();
    TADOConnection& connection = Connection();
    Statement statement(connection);
    statement.execute(sql_, unbound(parameters_));
    if (!statement.hasResultSet())
        return false;
    auto [fields, rows] = statement.readAll(repeatable_);
    openWith(std::move(fields), std::move(rows));
    return true;
}

QString TADOQuery::readOnlyReason() const {
    const QString reason = TDataSet::readOnlyReason();
    if (!reason.isEmpty())
        return reason;
    if (updateTable_.isEmpty())
        return u"SQL 语句的结果是只读的。要修改数据，请双击左侧的表名打开该表。"_s;
    return QString();
}

std::vector<QVariant> TADOQuery::writeUpdate(const std::vector<QVariant>& original,
                                             const std::vector<QVariant>& values,
                                             const std::vector<bool>& changed) {
    return RowWriter(Connection(), updateTable_, fieldsForWriting())
        .update(original, values, changed);
}

std::vector<QVariant> TADOQuery::writeInsert(const std::vector<QVariant>& values,
                                             const std::vector<bool>& given) {
    return RowWriter(Connection(), updateTable_, fieldsForWriting()).insert(values, given);
}

void TADOQuery::writeDelete(const std::vector<QVariant>& original) {
    RowWriter(Connection(), updateTable_, fieldsForWriting()).remove(original);
}
