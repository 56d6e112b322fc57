#include "db/Field.h"

#include <sql.h>
#include <sqlext.h>

bool Field::isComparable() const {
    if (isLong || storage == FieldStorage::Binary)
        return false;
    switch (sqlType) {
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return false;
    default:
        return true;
    }
}
