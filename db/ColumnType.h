#pragma once

#include <sqltypes.h>

struct DriverTraits;
struct Field;

// How a column's values are kept in memory.
enum class FieldStorage { Integer, Real, Text, Binary };

// The kinds of SQL type this program tells apart. Types of one family are kept, shown, sorted
// and exported alike; what sets them apart within it (an integer's width, a text's length) is
// in their own rows.
enum class TypeFamily { Integer, Real, Decimal, Character, Binary, Date, Time, Timestamp, Other };

// How a column's values compare, for sorting and filtering alike: integers and doubles by
// value, numbers kept as text by their value (NumberKey), dates, times and binary values byte
// by byte (ISO 8601 text orders chronologically), other text by the Chinese collation.
enum class SortKind { Integer, Real, NumberText, Bytes, Collated };

// What a value is outside the program, e.g. in a spreadsheet's cell.
enum class ValueMeaning { Number, Date, Timestamp, Time, Text, Binary };

// How an edited cell's text becomes a value.
enum class EditForm {
    Integer,         // a whole number; blank is NULL
    Real,            // a finite number; blank is NULL
    Text,            // the text as typed; empty text is a value
    TextBlankIsNull, // the text as typed; empty text is NULL (a date has no empty value)
    None             // not edited as text (binary data)
};

// What a column title's tooltip adds to a type name that has no size of its own.
enum class DescribedSize { None, Length, PrecisionAndScale };

// One row of the column-type table: how the values of one SQL type are stored, fetched, bound,
// parsed from an edit, shown, sorted and exported.
struct ColumnType {
    SQLSMALLINT sqlType = 0;
    TypeFamily family = TypeFamily::Other;
    // Kept so where the source holds every column to its type.
    FieldStorage storage = FieldStorage::Text;
    // Kept as text where the source may hold any text in a column of this type.
    bool textWhereDynamic = false;
    // Read in pieces whatever the size the driver reports.
    bool isLong = false;
    // An integer's width in bits, 0 for other types. Unsigned 64-bit values exceed what an
    // integer is kept in, and are kept as text.
    int bits = 0;
    // Single precision: shown as the shortest decimal that reads back as the float, and bound
    // as a float, so that comparing with the stored value stays exact.
    bool singlePrecision = false;
    // The C struct a value can be fetched as instead of its text, where the driver allows.
    SQLSMALLINT fetchStruct = 0;
    // Compared exactly with '=' in SQL.
    bool comparesExactly = true;
    // Values kept as text compare so.
    SortKind textOrder = SortKind::Collated;
    ValueMeaning meaning = ValueMeaning::Text;
    DescribedSize describedSize = DescribedSize::None;

    bool holdsNumbers() const {
        return family == TypeFamily::Integer || family == TypeFamily::Real ||
               family == TypeFamily::Decimal;
    }
    bool isCharacter() const { return family == TypeFamily::Character; }
    bool isMoment() const {
        return family == TypeFamily::Date || family == TypeFamily::Time ||
               family == TypeFamily::Timestamp;
    }
};

// The row of `sqlType`; types the table does not know are text of TypeFamily::Other.
const ColumnType& columnTypeOf(SQLSMALLINT sqlType);

// How a column of `type` is kept on a connection whose source has `dynamicTyping`.
FieldStorage storageOf(const ColumnType& type, bool isUnsigned, bool dynamicTyping);

// How the driver delivers a column's values, decided once when the column is described so
// that reading a value asks nothing of the table.
struct ValueFetch {
    SQLSMALLINT cType = 0;      // read one by one (SQLGetData)
    SQLSMALLINT boundCType = 0; // bound to an array (SQLBindCol)
    // A signed 16-bit integer, which some drivers give as the unsigned number of its bits.
    bool keeps16Bits = false;
    bool singlePrecision = false; // as ColumnType::singlePrecision, where the source keeps it
};
ValueFetch fetchOf(const Field& field, const DriverTraits& traits);

// The decisions that combine a column's type with what its description says of it.
SortKind sortKindOf(const Field& field);
ValueMeaning meaningOf(const Field& field);
EditForm editFormOf(const Field& field);
// Shown as numbers: right-aligned, and wide enough for the longest.
bool showsAsNumber(const Field& field);
DescribedSize describedSizeOf(const Field& field);
