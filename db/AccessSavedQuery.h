#pragma once

#include <QString>
#include <vector>

class LaneConnection;

// One row of MSysQueries, the table in which an Access file keeps its saved queries.
struct SavedQueryRow {
    int attribute = 0; // what the row says: 1 the kind, 5 a table, 6 a column, 7 a join, …
    int flag = 0;
    QString expression;
    QString name1;
    QString name2;
};

// The statement, in Access's SQL, of the select or union query whose definition is `rows`.
// Throws DbError, in Chinese and naming the kind, for queries of another kind (action,
// crosstab, parameter, pass-through and data-definition queries).
QString savedQuerySql(const QString& name, const std::vector<SavedQueryRow>& rows);

// The definition of the query saved as `name` in the open Access file, read through the
// driver. Throws DbError.
std::vector<SavedQueryRow> savedQueryRows(LaneConnection& connection, const QString& name);
