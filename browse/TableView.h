#pragma once

#include <QString>

struct BrowseTarget;
class TDataSet;

// The command text a table is opened with: bracketed on MS SQL and Access, bare on MySQL and
// ODBC sources. It is what the user sees; the statement itself quotes the name as the driver
// needs, so that every listed table opens whatever its name.
QString commandTextFor(const QString& tableName, const QString& kindLabel);

// Posts a pending edit of `dataSet` (dropping an untouched new row), so that closing or
// switching it never loses what the user typed; throws DbError when the database refuses.
void finishPendingEdit(TDataSet& dataSet);

// Shows the table selected in the list in the grid; does nothing when none is selected.
// Throws DbError, leaving the search disabled, when the table cannot be opened.
void openSelectedTable(const BrowseTarget& target);

// Reads the table list again; the grid keeps a query result it shows.
void refreshTableList(const BrowseTarget& target);
