#pragma once

#include "dbui/CommandPath.h"

#include <QString>
#include <functional>

class QLabel;
class QListWidget;
class TADOTable;
class TDataSource;

// The command text a table is opened with: bracketed on MS SQL and Access, bare on MySQL and
// ODBC sources. It is what the user sees; the statement itself quotes the name as the driver
// needs, so that every listed table opens whatever its name.
QString commandTextFor(const QString& tableName, const QString& kindLabel);

// Panel 2 while a table's rows arrive, and after its read was stopped.
QString readingText(const QString& commandText, int rows);
QString stoppedText(const QString& commandText, int rows);

// The status text after a search or a query: " 共找到记录：(n)".
QString foundRecordsText(int count);

// Opens table `name` in `table`, which `source` then shows; `status` counts the rows as they
// arrive. `opening` runs as the table before it closes; once the rows have all come (or the
// read was stopped) `shown` runs, then `status` says how many there are, and a warning of the
// read shows. A table that cannot be opened leaves `status` as it was, and its error goes to
// the default error handler.
CommandPath::Command tableOpen(TADOTable& table, TDataSource& source, QLabel& status,
                               const QString& name, const QString& commandText,
                               std::function<void()> opening, std::function<void()> shown);

// Reads the table list into `list` again; `table`, which shows one of them, closes. A query
// result the grid shows stays.
CommandPath::Command tableListRefresh(QListWidget& list, TADOTable& table, QLabel& status);
