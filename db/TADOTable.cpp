#include "db/TADOTable.h"

#include "db/DbError.h"
#include "db/RowWriter.h"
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
    auto [fields, rows] = select.readAll(true);
    for (Field& f : fields)
        f.isKey = key.contains(f.name, Qt::CaseInsensitive);
    openWith(std::move(fields), std::move(rows));
}

std::vector<QVariant> TADOTable::writeUpdate(const std::vector<QVariant>& original,
                                             const std::vector<QVariant>& values,
                                             const std::vector<bool>& changed) {
    return RowWriter(Connection(), tableName_, fieldsForWriting())
        .update(original, values, changed);
}

std::vector<QVariant> TADOTable::writeInsert(const std::vector<QVariant>& values,
                                             const std::vector<bool>& given) {
    return RowWriter(Connection(), tableName_, fieldsForWriting()).insert(values, given);
}

void TADOTable::writeDelete(const std::vector<QVariant>& original) {
    RowWriter(Connection(), tableName_, fieldsForWriting()).remove(original);
}
