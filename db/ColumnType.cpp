#include "db/ColumnType.h"

#include "db/Field.h"
#include "db/TADOConnection.h"

#include <array>
#include <cstdint>
#include <sqlext.h>

namespace {

// What every type of a family shares.
constexpr ColumnType integers{.family = TypeFamily::Integer,
                              .storage = FieldStorage::Integer,
                              .textWhereDynamic = true,
                              .textOrder = SortKind::NumberText,
                              .meaning = ValueMeaning::Number};
// Read as doubles even where typing is dynamic: the driver's text rounds them.
constexpr ColumnType reals{.family = TypeFamily::Real,
                           .storage = FieldStorage::Real,
                           .comparesExactly = false,
                           .textOrder = SortKind::NumberText,
                           .meaning = ValueMeaning::Number};
// Kept as the server's text, which holds every digit a double would lose.
constexpr ColumnType decimals{.family = TypeFamily::Decimal,
                              .textOrder = SortKind::NumberText,
                              .meaning = ValueMeaning::Number,
                              .describedSize = DescribedSize::PrecisionAndScale};
constexpr ColumnType characters{.family = TypeFamily::Character,
                                .describedSize = DescribedSize::Length};
constexpr ColumnType binaries{.family = TypeFamily::Binary,
                              .storage = FieldStorage::Binary,
                              .textOrder = SortKind::Bytes,
                              .meaning = ValueMeaning::Binary,
                              .describedSize = DescribedSize::Length};
// Dates and times arrive as ISO 8601 text, whose byte order is their chronological order.
constexpr ColumnType dates{
    .family = TypeFamily::Date, .textOrder = SortKind::Bytes, .meaning = ValueMeaning::Date};
constexpr ColumnType times{
    .family = TypeFamily::Time, .textOrder = SortKind::Bytes, .meaning = ValueMeaning::Time};
constexpr ColumnType timestamps{.family = TypeFamily::Timestamp,
                                .textOrder = SortKind::Bytes,
                                .meaning = ValueMeaning::Timestamp};
constexpr ColumnType others{};

constexpr ColumnType of(ColumnType family, SQLSMALLINT sqlType) {
    family.sqlType = sqlType;
    return family;
}
constexpr ColumnType integer(SQLSMALLINT sqlType, int bits) {
    ColumnType t = of(integers, sqlType);
    t.bits = bits;
    return t;
}
constexpr ColumnType longValues(ColumnType t) {
    t.isLong = true;
    return t;
}
constexpr ColumnType singlePrecision(ColumnType t) {
    t.singlePrecision = true;
    return t;
}
// Dates are fetched as structs only from a driver whose text for them is slower to read; the
// ODBC 2 types are never asked for so.
constexpr ColumnType fetchedAs(ColumnType t, SQLSMALLINT cStruct) {
    t.fetchStruct = cStruct;
    return t;
}

constexpr ColumnType table[] = {
    integer(SQL_BIT, 1),
    integer(SQL_TINYINT, 8),
    integer(SQL_SMALLINT, 16),
    integer(SQL_INTEGER, 32),
    integer(SQL_BIGINT, 64),
    singlePrecision(of(reals, SQL_REAL)),
    of(reals, SQL_FLOAT),
    of(reals, SQL_DOUBLE),
    of(decimals, SQL_DECIMAL),
    of(decimals, SQL_NUMERIC),
    of(characters, SQL_CHAR),
    of(characters, SQL_VARCHAR),
    longValues(of(characters, SQL_LONGVARCHAR)),
    of(characters, SQL_WCHAR),
    of(characters, SQL_WVARCHAR),
    longValues(of(characters, SQL_WLONGVARCHAR)),
    of(binaries, SQL_BINARY),
    of(binaries, SQL_VARBINARY),
    longValues(of(binaries, SQL_LONGVARBINARY)),
    fetchedAs(of(dates, SQL_TYPE_DATE), SQL_C_TYPE_DATE),
    of(dates, SQL_DATE),
    of(times, SQL_TYPE_TIME),
    of(times, SQL_TIME),
    fetchedAs(of(timestamps, SQL_TYPE_TIMESTAMP), SQL_C_TYPE_TIMESTAMP),
    of(timestamps, SQL_TIMESTAMP),
};

// Every type of the table lies between these, so a type's row is found by one index.
constexpr int lowestType = SQL_GUID;
constexpr int highestType = SQL_TYPE_TIMESTAMP;
constexpr auto rowIndex = [] {
    std::array<std::int8_t, highestType - lowestType + 1> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < std::size(table); ++i)
        index[static_cast<std::size_t>(table[i].sqlType - lowestType)] =
            static_cast<std::int8_t>(i);
    return index;
}();

} // namespace

const ColumnType& columnTypeOf(SQLSMALLINT sqlType) {
    if (sqlType < lowestType || sqlType > highestType)
        return others;
    const std::int8_t i = rowIndex[static_cast<std::size_t>(sqlType - lowestType)];
    return i < 0 ? others : table[i];
}

FieldStorage storageOf(const ColumnType& type, bool isUnsigned, bool dynamicTyping) {
    // A dynamically typed source may hold any text in an integer column.
    if (type.textWhereDynamic && dynamicTyping)
        return FieldStorage::Text;
    if (type.storage == FieldStorage::Integer && isUnsigned && type.bits >= 64)
        return FieldStorage::Text;
    return type.storage;
}

namespace {

// Integers narrower than BIGINT are read as 32-bit values, which every driver converts to;
// unsigned 32-bit ones need the 64-bit type to keep their range. The Access driver cannot
// convert its Byte columns (unsigned TINYINT) to 64 bits at all.
bool readsAsLong(const Field& field, const ColumnType& type) {
    if (field.storage != FieldStorage::Integer || type.bits >= 64)
        return false;
    return !field.isUnsigned || (type.bits > 0 && type.bits < 32);
}

// Text comes as UTF-8 where the connection guarantees that encoding for narrow text: the
// driver then hands over what the server sent instead of converting every value to UTF-16,
// and the store keeps UTF-8 anyway.
SQLSMALLINT cTypeOf(const Field& field, const ColumnType& type, const DriverTraits& traits) {
    switch (field.storage) {
    case FieldStorage::Integer:
        return readsAsLong(field, type) ? SQL_C_SLONG : SQL_C_SBIGINT;
    case FieldStorage::Real:
        return SQL_C_DOUBLE;
    case FieldStorage::Binary:
        return SQL_C_BINARY;
    case FieldStorage::Text:
        return traits.narrowTextIsUtf8 ? SQL_C_CHAR : SQL_C_WCHAR;
    }
    return SQL_C_WCHAR;
}

} // namespace

ValueFetch fetchOf(const Field& field, const DriverTraits& traits) {
    const ColumnType& type = columnTypeOf(field.sqlType);
    ValueFetch fetch;
    fetch.cType = cTypeOf(field, type, traits);
    fetch.boundCType = fetch.cType;
    // Only where the column holds no NULL: the driver answers NULL for a zero date too.
    if (traits.fetchesDatesAsStructs && field.storage == FieldStorage::Text && !field.nullable &&
        type.fetchStruct != 0)
        fetch.boundCType = type.fetchStruct;
    // The Access driver gives a negative Integer as the unsigned number of its 16 bits (-2 as
    // 65534) and cannot convert to SQL_C_SSHORT; a signed 16-bit integer holds 16 bits
    // whatever the driver, so those are what is kept.
    fetch.keeps16Bits = type.bits == 16 && !field.isUnsigned;
    // A dynamically typed source keeps doubles in such columns.
    fetch.singlePrecision = type.singlePrecision && !traits.dynamicTyping;
    return fetch;
}

SortKind sortKindOf(const Field& field) {
    switch (field.storage) {
    case FieldStorage::Integer:
        return SortKind::Integer;
    case FieldStorage::Real:
        return SortKind::Real;
    case FieldStorage::Binary:
        return SortKind::Bytes;
    case FieldStorage::Text:
        break;
    }
    const SortKind order = columnTypeOf(field.sqlType).textOrder;
    return order == SortKind::Collated && field.declaredNumeric ? SortKind::NumberText : order;
}

ValueMeaning meaningOf(const Field& field) {
    switch (field.storage) {
    case FieldStorage::Integer:
    case FieldStorage::Real:
        return ValueMeaning::Number;
    case FieldStorage::Binary:
        return ValueMeaning::Binary;
    case FieldStorage::Text:
        break;
    }
    return columnTypeOf(field.sqlType).meaning;
}

EditForm editFormOf(const Field& field) {
    switch (field.storage) {
    case FieldStorage::Integer:
        return EditForm::Integer;
    case FieldStorage::Real:
        return EditForm::Real;
    case FieldStorage::Binary:
        return EditForm::None;
    case FieldStorage::Text:
        break;
    }
    return columnTypeOf(field.sqlType).isCharacter() ? EditForm::Text : EditForm::TextBlankIsNull;
}

bool showsAsNumber(const Field& field) {
    return field.storage != FieldStorage::Binary && field.holdsNumbers();
}

DescribedSize describedSizeOf(const Field& field) {
    const DescribedSize size = columnTypeOf(field.sqlType).describedSize;
    if (size == DescribedSize::None && field.storage == FieldStorage::Binary)
        return DescribedSize::Length;
    return size;
}
