#pragma once

#include "db/ColumnType.h"

#include <QString>
#include <sqltypes.h>

// Whether `sqlType` is one of the character types, whose values have a length of their own.
bool isCharacterType(SQLSMALLINT sqlType);
// Whether `sqlType` is a date, a time or a timestamp.
bool isMomentType(SQLSMALLINT sqlType);
// Whether `sqlType` holds numbers, exact or approximate, whichever way they are kept.
bool isNumberType(SQLSMALLINT sqlType);

// One column of a data set, as the driver describes it.
struct Field {
    QString name;
    SQLSMALLINT sqlType = 0; // SQL_INTEGER, SQL_WVARCHAR, ...
    QString typeName;        // the driver's own name of the type, e.g. "varchar"
    SQLULEN columnSize = 0;  // characters for text, digits for numbers
    SQLSMALLINT decimalDigits = 0;
    bool nullable = true;
    bool isUnsigned = false;
    bool isLong = false;          // read in pieces, never bound
    bool isKey = false;           // part of the table's primary key
    bool declaredNumeric = false; // numbers by its declared type where the driver types each value
    FieldStorage storage = FieldStorage::Text;
    ValueFetch fetch; // set where the column's values are read from a result

    // Exact equality in SQL is meaningful for this column's values.
    bool isComparable() const;
    // Numbers, kept as such or as text (DECIMAL).
    bool holdsNumbers() const { return declaredNumeric || isNumberType(sqlType); }
};
