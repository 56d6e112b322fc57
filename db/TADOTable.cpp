#include "db/TADOTable.h"

#include "db/DbError.h"
#include "db/Statement.h"

using namespace Qt::StringLiterals;

void TADOTable::Open() {
    Close();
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
    select.execute(u"SELECT * FROM "_s + connection.traits().quoteIdentifier(tableName_));
    auto [fields, rows] = select.readAll();
    openWith(std::move(fields), std::move(rows), key);
}
