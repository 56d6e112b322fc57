#pragma once

#include <QString>
#include <exception>
#include <functional>

struct BrowseTarget;

// The command text a table is opened with: bracketed on MS SQL and Access, bare on MySQL and
// ODBC sources. It is what the user sees; the statement itself quotes the name as the driver
// needs, so that every listed table opens whatever its name.
QString commandTextFor(const QString& tableName, const QString& kindLabel);

// Saves a pending edit of what the grid shows, so that switching the grid to other rows never
// loses what the user typed, then runs `next`. A refusal known at once throws DbError; one that
// comes with the database's answer is shown by the grid. Either way `next` does not run.
void finishShownEditThen(const BrowseTarget& target, std::function<void()> next);

// Panel 2 while a table's rows arrive, and after its read was stopped.
QString readingText(const QString& commandText, int rows);
QString stoppedText(const QString& commandText, int rows);

// The status text after a search or a query: " 共找到记录：(n)".
QString foundRecordsText(int count);

// Shows the table selected in the list in the grid; does nothing when none is selected. The
// rows show as they arrive; the steps after the open run once they all have (or the read was
// stopped). When the table cannot be opened the error goes to the default error handler and
// the search stays disabled.
void openSelectedTable(const BrowseTarget& target);

// Reads the table list again; the grid keeps a query result it shows. `then` runs once the
// list is read, whatever became of it, except where the reading failed and `failed` is given:
// then `failed` alone has the error, instead of the default error handler.
void refreshTableList(const BrowseTarget& target, std::function<void()> then = {},
                      std::function<void(const std::exception_ptr&)> failed = {});
