#pragma once

#include <QString>
#include <sqltypes.h>

// How a column's values are kept in memory.
enum class FieldStorage { Integer, Real, Text, Binary };

// Whether `sqlType` is one of the character types, whose values have a length of their own.
bool isCharacterType(SQLSMALLINT sqlType);

// One column of a data set, as the driver describes it.
struct Field {
    QString name;
    SQLSMALLINT sqlType = 0; // SQL_INTEGER, SQL_WVARCHAR, ...
    SQLULEN columnSize = 0;  // characters for text, digits for numbers
    SQLSMALLINT decimalDigits = 0;
    bool nullable = true;
    bool isUnsigned = false;
    bool isLong = false; // read in pieces, never bound
    bool isKey = false;  // part of the table's primary key
    FieldStorage storage = FieldStorage::Text;

    // Exact equality in SQL is meaningful for this column's values.
    bool isComparable() const;
};
