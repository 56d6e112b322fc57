#pragma once

#include "db/Field.h"
#include "db/RowStore.h"

#include <Qt>
#include <functional>
#include <vector>

// The order of a store's rows by one column's values, as RowStore::reorder() takes it: numbers
// by value, dates and times chronologically, binary values byte by byte, other text as Chinese
// readers order it (pinyin). NULL is the smallest value: first ascending, last descending.
// Rows with equal values keep their order. Where `stopped` answers true (asked now and then,
// from several threads), the sort gives up and answers nothing.
std::vector<int> sortedRows(const RowStore& rows, int column, const Field& field,
                            Qt::SortOrder order, const std::function<bool()>& stopped = {});
