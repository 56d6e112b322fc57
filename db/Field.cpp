/*
 * Answers questions about an SQL type from its entry in columnTypeOf, which keeps the rules for
 * each type in one place.
 */
#include "db/Field.h"

bool isMomentType(SQLSMALLINT sqlType) {
    return columnTypeOf(sqlType).isMoment();
}

bool isCharacterType(SQLSMALLINT sqlType) {
    return columnTypeOf(sqlType).isCharacter();
}

bool isNumberType(SQLSMALLINT sqlType) {
    return columnTypeOf(sqlType).holdsNumbers();
}

bool Field::isComparable() const {
    // Long and binary values are refused whatever their type's entry says.
    if (isLong || storage == FieldStorage::Binary)
        return false;
    return columnTypeOf(sqlType).comparesExactly;
}
