#pragma once

#include "dbui/CommandPath.h"

#include <QString>
#include <functional>

class TADOQuery;
class TDataSource;

// Shows in `query`, which `source` then shows, the rows of `table` whose `field` contains
// `keyword`; `found` runs with their count. Every failure is swallowed: the grid then shows
// nothing and the status keeps its text.
//
// The keyword never becomes statement text. Where the driver takes parameters it is bound as
// one; where it does not, the table is read and its rows are matched in memory with the same
// LIKE rules, so quotes and other characters cannot change what runs.
CommandPath::Command keywordSearch(TADOQuery& query, TDataSource& source, const QString& table,
                                   const QString& field, const QString& keyword,
                                   std::function<void(int found)> found);
