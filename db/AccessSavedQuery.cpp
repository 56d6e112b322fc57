/*
 * Rebuilds the Access SQL of a saved query from its definition rows. savedQueryRows finds the
 * query's id by name and collects the rows that carry it. savedQuerySql first gathers the kind and
 * options from those rows, then glues the stored parts of a union together or builds a SELECT
 * clause by clause. Each clause picks its rows by attribute and keeps their order, so the order of
 * the rows shows in the statement.
 */
#include "db/AccessSavedQuery.h"

#include "db/DbError.h"
#include "db/LaneConnection.h"
#include "db/Statement.h"

#include <QSet>
#include <QStringList>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// MSysQueries' attributes, and the bits of the flag of its options row.
enum Attribute : int {
    // The row's flag holds a QueryKind.
    Kind = 1,
    ParameterRow = 2, // a parameter the query asks for
    // The flag holds OptionBits, and name1 the count for TOP.
    Options = 3,
    // name1 is the table and name2 its alias, if it has one; in a union, the expression holds one
    // whole member SELECT instead.
    InputTable = 5,
    Column = 6,
    // name1 and name2 are the left and right tables, the expression is the condition, and the flag
    // tells the direction.
    Join = 7,
    Where = 8,
    GroupBy = 9,
    Having = 10,
    OrderBy = 11
};
// The bits combine: 0x32 is DISTINCT with TOP n PERCENT. In a union the Distinct bit chooses
// between UNION and UNION ALL.
enum OptionBits {
    AllColumns = 0x01,
    Distinct = 0x02,
    DistinctRow = 0x08,
    Top = 0x10,
    TopPercent = 0x20
};
enum QueryKind { Select = 1, Union = 9 };

// Names the kind for the error message. Select and Union do not get here; a definition without a
// Kind row arrives as 0 and takes the default.
QString kindName(int kind) {
    switch (kind) {
    case 2:
        return u"生成表查询"_s;
    case 3:
        return u"追加查询"_s;
    case 4:
        return u"更新查询"_s;
    case 5:
        return u"删除查询"_s;
    case 6:
        return u"交叉表查询"_s;
    case 7:
        return u"数据定义查询"_s;
    case 8:
        return u"传递查询"_s;
    default:
        return u"第 %1 类查询"_s.arg(kind);
    }
}

QString bracketed(const QString& name) {
    return u'[' + name + u']';
}

// Tables joined so far: one entry of the FROM clause.
struct JoinedTables {
    QStringList names; // the tables' names or aliases, as joins name them
    QString text;
};

// Starts with one group per table and lets each join row merge two groups into a parenthesized
// one. Groups left over are listed with commas: tables A, B and C with one join of A and B give
// "([A] INNER JOIN [B] ON …), [C]".
QString fromClause(const std::vector<SavedQueryRow>& rows) {
    std::vector<JoinedTables> groups;
    for (const SavedQueryRow& r : rows) {
        if (r.attribute != InputTable || r.name1.isEmpty())
            continue;
        // Once a table has an alias, joins find it by that alone.
        const QString alias = r.name2.isEmpty() ? r.name1 : r.name2;
        const QString text =
            bracketed(r.name1) + (r.name2.isEmpty() ? QString() : u" AS "_s + bracketed(r.name2));
        groups.push_back({{alias}, text});
    }
    // The index holds only until the groups change, so it is looked up afresh for each join row.
    const auto groupOf = [&groups](const QString& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i].names.contains(name, Qt::CaseInsensitive))
                return i;
        return std::nullopt;
    };
    // Conditions of joins between tables already joined are added to that join.
    std::vector<std::pair<QString, QStringList>> joins; // group text without ON, conditions
    for (const SavedQueryRow& r : rows) {
        if (r.attribute != Join)
            continue;
        const std::optional<std::size_t> left = groupOf(r.name1);
        const std::optional<std::size_t> right = groupOf(r.name2);
        if (!left || !right)
            throw DbError(u"保存的查询中的联接引用了不存在的表：%1"_s.arg(r.expression));
        const QString kind = r.flag == 2   ? u"LEFT JOIN"_s
                             : r.flag == 3 ? u"RIGHT JOIN"_s
                                           : u"INNER JOIN"_s;
        if (*left == *right) {
            // Another column of a join already made: its ON holds both.
            QString& text = groups[*left].text;
            // A joined group's text ends in the parenthesis of its outermost join, so the
            // condition goes in just before that last character.
            text.insert(text.size() - 1, u" AND "_s + r.expression);
            continue;
        }
        JoinedTables joined;
        joined.names = groups[*left].names + groups[*right].names;
        // Left and right stay as the join row gives them, whichever group came first, because LEFT
        // and RIGHT JOIN depend on the side.
        joined.text = u'(' + groups[*left].text + u' ' + kind + u' ' + groups[*right].text +
                      u" ON "_s + r.expression + u')';
        // The later group is erased and the earlier one overwritten; erasing the later one leaves
        // the earlier index valid.
        const std::size_t first = std::min(*left, *right);
        const std::size_t second = std::max(*left, *right);
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(second));
        groups[first] = std::move(joined);
    }
    QStringList parts;
    for (const JoinedTables& g : groups)
        parts << g.text;
    return parts.join(u", "_s);
}

// Rows with an empty expression are left out, so an empty list tells the caller to omit the
// clause.
QStringList expressions(const std::vector<SavedQueryRow>& rows, int attribute) {
    QStringList list;
    for (const SavedQueryRow& r : rows)
        if (r.attribute == attribute && !r.expression.isEmpty())
            list << r.expression;
    return list;
}

// DISTINCTROW drops rows that repeat whole rows of the tables whose columns are shown. That
// matters only where those are some of the tables joined, not all: then the shown columns are
// made distinct, which is the same wherever they hold a key of those tables. Columns whose table
// cannot be told (not written table.column) leave it as it is.
bool distinctRowMatters(const std::vector<SavedQueryRow>& rows) {
    QStringList tables;
    for (const SavedQueryRow& r : rows)
        if (r.attribute == InputTable && !r.name1.isEmpty())
            tables << (r.name2.isEmpty() ? r.name1 : r.name2);
    // With a single table there is no join to repeat its rows.
    if (tables.size() < 2 || !expressions(rows, GroupBy).isEmpty())
        return false;
    QSet<QString> shown;
    for (const QString& column : expressions(rows, Column)) {
        bool known = false;
        // The search goes on after a match, since one expression may use columns of several
        // tables.
        for (const QString& table : std::as_const(tables))
            if (column.contains(table + u'.', Qt::CaseInsensitive) ||
                column.contains(bracketed(table) + u'.', Qt::CaseInsensitive)) {
                shown.insert(table.toCaseFolded());
                known = true;
            }
        if (!known)
            return false;
    }
    // Customers joined with Orders, showing only Customers.Name, gives 1 < 2 and so DISTINCT;
    // showing Orders.Total as well gives 2 < 2 and leaves the query as it is.
    return shown.size() < tables.size();
}

// The text begins with a blank so that it can be appended directly, and is empty without sort
// keys. A name1 of "D" marks a descending key.
QString orderBy(const std::vector<SavedQueryRow>& rows) {
    QStringList keys;
    for (const SavedQueryRow& r : rows)
        if (r.attribute == OrderBy && !r.expression.isEmpty())
            keys << r.expression + (r.name1.compare(u"D"_s, Qt::CaseInsensitive) == 0 ? u" DESC"_s
                                                                                      : QString());
    return keys.isEmpty() ? QString() : u" ORDER BY "_s + keys.join(u", "_s);
}

} // namespace

QString savedQuerySql(const QString& name, const std::vector<SavedQueryRow>& rows) {
    int kind = 0;
    int options = 0;
    QString top;
    // All rows are read before anything is built, so the kind and options may stand anywhere among
    // them. A parameter row ends the work at once, whatever the kind.
    for (const SavedQueryRow& r : rows) {
        if (r.attribute == Kind)
            kind = r.flag;
        if (r.attribute == Options) {
            options = r.flag;
            top = r.name1;
        }
        if (r.attribute == ParameterRow)
            throw DbError(
                u"“%1”是参数查询，运行它需要输入参数“%2”，这里不能打开。"_s.arg(name, r.name1));
    }
    if (kind == Union) {
        QStringList parts;
        for (const SavedQueryRow& r : rows)
            if (r.attribute == InputTable && !r.expression.isEmpty())
                parts << r.expression.trimmed();
        if (parts.isEmpty())
            throw DbError(u"联合查询“%1”没有可执行的部分。"_s.arg(name));
        // One flag serves the whole union, so the same word stands between all its parts; the
        // ORDER BY after the last part sorts the combined result.
        const QString glue = (options & Distinct) ? u" UNION "_s : u" UNION ALL "_s;
        return parts.join(glue) + orderBy(rows);
    }
    if (kind != Select)
        throw DbError(u"“%1”是%2，这里只能打开选择查询和联合查询。"_s.arg(name, kindName(kind)));

    QString sql = u"SELECT "_s;
    // DISTINCTROW itself is not written out: it becomes DISTINCT where it matters and is dropped
    // otherwise.
    if ((options & Distinct) || ((options & DistinctRow) && distinctRowMatters(rows)))
        sql += u"DISTINCT "_s;
    if ((options & Top) && !top.isEmpty())
        sql += u"TOP "_s + top + ((options & TopPercent) ? u" PERCENT "_s : u" "_s);
    QStringList columns;
    if (options & AllColumns)
        columns << u"*"_s;
    for (const SavedQueryRow& r : rows)
        if (r.attribute == Column && !r.expression.isEmpty())
            columns << r.expression +
                           (r.name1.isEmpty() ? QString() : u" AS "_s + bracketed(r.name1));
    if (columns.isEmpty())
        throw DbError(u"保存的查询“%1”没有输出列。"_s.arg(name));
    sql += columns.join(u", "_s);
    // A query without tables, such as one that only computes a value, gets no FROM.
    const QString from = fromClause(rows);
    if (!from.isEmpty())
        sql += u" FROM "_s + from;
    if (const QStringList where = expressions(rows, Where); !where.isEmpty())
        sql += u" WHERE "_s + where.join(u" AND "_s);
    if (const QStringList group = expressions(rows, GroupBy); !group.isEmpty())
        sql += u" GROUP BY "_s + group.join(u", "_s);
    if (const QStringList having = expressions(rows, Having); !having.isEmpty())
        sql += u" HAVING "_s + having.join(u" AND "_s);
    return sql + orderBy(rows);
}

// Both system tables are read whole and filtered here. The name must match exactly, including
// case.
std::vector<SavedQueryRow> savedQueryRows(LaneConnection& connection, const QString& name) {
    const SqlDialect dialect = connection.dialect();
    Statement objects(connection);
    objects.execute(dialect.savedQueriesQuery());
    const auto [objectFields, objectRows] = objects.readAll();
    std::optional<qlonglong> id;
    for (int r = 0; r < objectRows.rowCount(); ++r)
        if (objectRows.value(r, 1).toString() == name)
            id = objectRows.value(r, 0).toLongLong();
    if (!id)
        throw DbError(u"文件中没有名为“%1”的查询。"_s.arg(name));

    Statement definitions(connection);
    definitions.execute(dialect.savedQueryPartsQuery());
    const auto [fields, store] = definitions.readAll();
    std::vector<SavedQueryRow> rows;
    for (int r = 0; r < store.rowCount(); ++r) {
        if (store.value(r, 0).toLongLong() != *id)
            continue;
        // The values follow the order of SavedQueryRow's members, so the struct and the columns of
        // savedQueryPartsQuery() must change together.
        rows.push_back({store.value(r, 1).toInt(), store.value(r, 2).toInt(),
                        store.value(r, 3).toString(), store.value(r, 4).toString(),
                        store.value(r, 5).toString()});
    }
    return rows;
}
