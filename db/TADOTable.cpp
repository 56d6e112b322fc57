#include "db/TADOTable.h"

#include "db/DbError.h"
#include "db/Statement.h"

using namespace Qt::StringLiterals;

void TADOTable::Open() {
    Close();
    readWarning_.clear();
    fetchAll();
}

void TADOTable::fetchAll() {
    TADOConnection& connection = Connection();
    if (tableName_.isEmpty())
        throw DbError(u"没有指定要打开的表"_s);
    // Asked before the rows, since some drivers cannot run a second statement while a
    // result is still being read.
    const QStringList key = connection.primaryKey(tableName_);
    Statement select(connection);
    try {
        select.execute(u"SELECT * FROM "_s + connection.traits().quoteIdentifier(tableName_));
    } catch (const DbError& e) {
        if (connection.isSavedQuery(tableName_))
            throw DbError(
                u"“%1”是 Access 文件中保存的查询，Access 驱动程序无法执行它。"_s.arg(tableName_),
                e);
        throw;
    }
    auto [fields, rows] = select.readAll();
    const auto recorded = connection.recordedRowCount(tableName_);
    const auto read = static_cast<std::uint32_t>(rows.rowCount());
    openWith(std::move(fields), std::move(rows), key);
    if (recorded && read < *recorded)
        readWarning_ = u"表“%1”只读到 %2 行，而文件记录它有 %3 行：文件不完整，其余的行无法读取。"_s
                           .arg(tableName_)
                           .arg(read)
                           .arg(*recorded);
}
