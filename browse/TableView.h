#pragma once

#include <QString>

struct BrowseTarget;

// The command text a table is opened with: bracketed on MS SQL and Access, bare on MySQL and
// ODBC sources. It is what the user sees; the statement itself quotes the name as the driver
// needs, so that every listed table opens whatever its name.
QString commandTextFor(const QString& tableName, const QString& kindLabel);

// Saves a pending edit of what the grid shows, so that switching the grid to other rows never
// loses what the user typed; throws DbError when the database refuses.
void finishShownEdit(const BrowseTarget& target);

// The status text after a search or a query: " 共找到记录：(n)".
QString foundRecordsText(int count);

// Shows the table selected in the list in the grid; does nothing when none is selected.
// Throws DbError, leaving the search disabled, when the table cannot be opened.
void openSelectedTable(const BrowseTarget& target);

// Reads the table list again; the grid keeps a query result it shows.
void refreshTableList(const BrowseTarget& target);
