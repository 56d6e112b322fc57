#pragma once

#include "db/Field.h"
#include "db/RowStore.h"

#include <QString>
#include <functional>
#include <vector>

enum class FilterOperator { Equals, Contains, StartsWith, Range, IsNull, IsNotNull };

// What one column's rows must be to show. Values are as the user typed them; they are read by
// the column's type: numbers by value, dates and times to the precision given ("2024-05"
// matches the whole month), other text in the sort's collation for Equals and Range, and
// without regard to case for Contains and StartsWith. A Range includes both ends, and an empty
// end is open. NULL matches only IsNull.
struct ColumnFilter {
    int column = -1;
    FilterOperator op = FilterOperator::Equals;
    QString value; // Equals, Contains, StartsWith; the lower end of a Range
    QString upTo;  // the upper end of a Range

    friend bool operator==(const ColumnFilter&, const ColumnFilter&) = default;
};

// Whether the operator applies to the field's values at all (binary values take only the NULL
// tests).
bool filterApplies(FilterOperator op, const Field& field);

// Throws DbError (in Chinese) where `filter` cannot be read for `field`: a number or a date
// that is none, a Range with neither end, an operator the field does not take.
void checkFilter(const ColumnFilter& filter, const Field& field);

// A short text of the filter for the user, as the filter bar shows it: 名称 包含 "张".
QString filterText(const ColumnFilter& filter, const Field& field);
QString operatorText(FilterOperator op);

// The rows of `rows` that every filter lets through: `filters[i]` reads column
// `filterColumns[i]` of `rows` and is typed by `fields[i]`. Goes through the rows in the order
// `candidates` gives (all rows in order where it is empty) and answers the positions in it
// that match, in order. Checked filters only. Several threads share a large store; where
// `stopped` answers true (asked now and then, from several threads), it gives up and answers
// nothing.
std::vector<int> matchingRows(const RowStore& rows, const std::vector<ColumnFilter>& filters,
                              const std::vector<int>& filterColumns,
                              const std::vector<Field>& fields, const std::vector<int>& candidates,
                              const std::function<bool()>& stopped = {});
