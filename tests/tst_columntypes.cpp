// What the column-type table decides for the columns a driver describes, checked against what
// the SQL types mean: no database, no data source.
#include "db/ColumnType.h"
#include "db/DbError.h"
#include "db/Field.h"
#include "db/TADOConnection.h"
#include "dbui/CellText.h"

#include <QtTest>
#include <limits>
#include <sqlext.h>

using namespace Qt::StringLiterals;

namespace {

// A column as ResultReader::describe() makes it of what the driver says.
Field describedColumn(SQLSMALLINT sqlType, bool isUnsigned, bool nullable,
                      const DriverTraits& traits) {
    // Filled in order: storageOf needs the table's entry and the signedness, and fetchOf receives
    // the field itself, so whatever it reads from it, storage included, has to be set by then.
    Field f;
    f.name = u"c"_s;
    f.sqlType = sqlType;
    f.isUnsigned = isUnsigned;
    f.nullable = nullable;
    f.storage = storageOf(columnTypeOf(sqlType), isUnsigned, traits.dynamicTyping);
    f.fetch = fetchOf(f, traits);
    return f;
}

bool isMomentMeaning(ValueMeaning m) {
    return m == ValueMeaning::Date || m == ValueMeaning::Time || m == ValueMeaning::Timestamp;
}

// The value the store keeps of `value` as the driver delivers it in the column's C type.
qint64 keptOf(const Field& f, qint64 delivered) {
    // With keeps16Bits set, only the low 16 bits count and bit 15 is the sign, so 65535 is kept as
    // -1 and 32767 stays 32767. Without it the delivered number passes through unchanged.
    return f.fetch.keeps16Bits ? static_cast<qint16>(delivered) : delivered;
}

} // namespace

// Both tests are data driven: Qt Test calls the slot ending in _data first, then runs the slot of
// the same name once per row it added.
class TestColumnTypes : public QObject {
    Q_OBJECT
private slots:
    void integersKeepTheirRange_data();
    void integersKeepTheirRange();
    void decisionsAgree_data();
    void decisionsAgree();
};

// Gives the two ends of every integer type's range. The lowest end is signed and the highest
// unsigned, because no single 64-bit type holds both -9223372036854775808 and
// 18446744073709551615.
void TestColumnTypes::integersKeepTheirRange_data() {
    QTest::addColumn<int>("sqlType");
    QTest::addColumn<bool>("isUnsigned");
    QTest::addColumn<qint64>("lowest");
    QTest::addColumn<quint64>("highest");
    // Whether a driver may deliver a negative value as the unsigned number of its 16 bits.
    QTest::addColumn<bool>("sixteenBitPattern");
    const struct {
        const char* tag;
        SQLSMALLINT type;
        bool isUnsigned;
        qint64 lowest;
        quint64 highest;
        bool pattern;
    } rows[] = {
        {"BIT", SQL_BIT, false, 0, 1, false},
        {"TINYINT", SQL_TINYINT, false, -128, 127, false},
        {"TINYINT UNSIGNED", SQL_TINYINT, true, 0, 255, false},
        {"SMALLINT", SQL_SMALLINT, false, -32768, 32767, true},
        {"SMALLINT UNSIGNED", SQL_SMALLINT, true, 0, 65535, false},
        {"INTEGER", SQL_INTEGER, false, std::numeric_limits<qint32>::min(),
         std::numeric_limits<qint32>::max(), false},
        {"INTEGER UNSIGNED", SQL_INTEGER, true, 0, std::numeric_limits<quint32>::max(), false},
        {"BIGINT", SQL_BIGINT, false, std::numeric_limits<qint64>::min(),
         std::numeric_limits<qint64>::max(), false},
        {"BIGINT UNSIGNED", SQL_BIGINT, true, 0, std::numeric_limits<quint64>::max(), false},
    };
    // The type is streamed as int because a row's values must have exactly the types declared with
    // addColumn, and SQLSMALLINT is a short.
    for (const auto& r : rows)
        QTest::newRow(r.tag) << int(r.type) << r.isUnsigned << r.lowest << r.highest << r.pattern;
}

// Takes both ends of the range through the chosen C type and the store's 16-bit rule, and expects
// them back unchanged. Traits are left at their defaults.
void TestColumnTypes::integersKeepTheirRange() {
    QFETCH(int, sqlType);
    QFETCH(bool, isUnsigned);
    QFETCH(qint64, lowest);
    QFETCH(quint64, highest);
    QFETCH(bool, sixteenBitPattern);
    const Field f =
        describedColumn(static_cast<SQLSMALLINT>(sqlType), isUnsigned, true, DriverTraits{});
    // Of the rows, only BIGINT UNSIGNED passes 9223372036854775807, so it has to be stored as
    // text. Returning here also keeps the loop below from casting its highest value to qint64,
    // where it would turn into -1.
    if (highest > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
        QCOMPARE(f.storage, FieldStorage::Text);
        return;
    }
    QCOMPARE(f.storage, FieldStorage::Integer);
    QVERIFY(f.fetch.cType == SQL_C_SLONG || f.fetch.cType == SQL_C_SBIGINT);
    // An integer column is bound in the same C type it is read in; the two differ only for the
    // date and timestamp structs checked in decisionsAgree.
    QCOMPARE(f.fetch.boundCType, f.fetch.cType);
    for (const qint64 value : {lowest, static_cast<qint64>(highest)}) {
        // INTEGER UNSIGNED shows why this matters: 4294967295 is above 2147483647, so that column
        // passes only when it is read as SQL_C_SBIGINT.
        if (f.fetch.cType == SQL_C_SLONG) {
            QVERIFY2(value >= std::numeric_limits<qint32>::min() &&
                         value <= std::numeric_limits<qint32>::max(),
                     "read as 32 bits, which cannot hold the value");
        }
        // Also catches keeps16Bits set on the wrong column: for SMALLINT UNSIGNED, 65535 would
        // come back as -1.
        QCOMPARE(keptOf(f, value), value);
    }
    // The same 16 bits read as unsigned: -32768 becomes 32768, and keptOf must turn it back into
    // -32768. This passes only if the column has keeps16Bits set.
    if (sixteenBitPattern)
        QCOMPARE(keptOf(f, static_cast<quint16>(lowest)), lowest);
}

// Lists the types with their expected answers, among them codes the ODBC headers do not name, such
// as -154, and both ends of SQLSMALLINT, which must fall back to text instead of failing.
void TestColumnTypes::decisionsAgree_data() {
    QTest::addColumn<int>("sqlType");
    QTest::addColumn<bool>("dynamicTyping");
    // What a value of the type is, by the type's definition.
    QTest::addColumn<int>("meaningNumber");
    // An empty text is one of the type's values, not the absence of one.
    QTest::addColumn<bool>("emptyIsValue");
    // Fetched as a date or timestamp struct, where the driver allows and the column holds no
    // NULL.
    QTest::addColumn<bool>("fetchedAsStruct");
    const struct {
        const char* tag;
        SQLSMALLINT type;
        ValueMeaning meaning;
        bool emptyIsValue;
        bool fetchedAsStruct;
    } rows[] = {
        {"BIT", SQL_BIT, ValueMeaning::Number, false, false},
        {"TINYINT", SQL_TINYINT, ValueMeaning::Number, false, false},
        {"SMALLINT", SQL_SMALLINT, ValueMeaning::Number, false, false},
        {"INTEGER", SQL_INTEGER, ValueMeaning::Number, false, false},
        {"BIGINT", SQL_BIGINT, ValueMeaning::Number, false, false},
        {"REAL", SQL_REAL, ValueMeaning::Number, false, false},
        {"FLOAT", SQL_FLOAT, ValueMeaning::Number, false, false},
        {"DOUBLE", SQL_DOUBLE, ValueMeaning::Number, false, false},
        {"DECIMAL", SQL_DECIMAL, ValueMeaning::Number, false, false},
        {"NUMERIC", SQL_NUMERIC, ValueMeaning::Number, false, false},
        {"CHAR", SQL_CHAR, ValueMeaning::Text, true, false},
        {"VARCHAR", SQL_VARCHAR, ValueMeaning::Text, true, false},
        {"LONGVARCHAR", SQL_LONGVARCHAR, ValueMeaning::Text, true, false},
        {"WCHAR", SQL_WCHAR, ValueMeaning::Text, true, false},
        {"WVARCHAR", SQL_WVARCHAR, ValueMeaning::Text, true, false},
        {"WLONGVARCHAR", SQL_WLONGVARCHAR, ValueMeaning::Text, true, false},
        {"BINARY", SQL_BINARY, ValueMeaning::Binary, false, false},
        {"VARBINARY", SQL_VARBINARY, ValueMeaning::Binary, false, false},
        {"LONGVARBINARY", SQL_LONGVARBINARY, ValueMeaning::Binary, false, false},
        {"TYPE_DATE", SQL_TYPE_DATE, ValueMeaning::Date, false, true},
        {"TYPE_TIME", SQL_TYPE_TIME, ValueMeaning::Time, false, false},
        {"TYPE_TIMESTAMP", SQL_TYPE_TIMESTAMP, ValueMeaning::Timestamp, false, true},
        {"DATE (ODBC 2)", SQL_DATE, ValueMeaning::Date, false, false},
        {"TIME (ODBC 2)", SQL_TIME, ValueMeaning::Time, false, false},
        {"TIMESTAMP (ODBC 2)", SQL_TIMESTAMP, ValueMeaning::Timestamp, false, false},
        {"GUID", SQL_GUID, ValueMeaning::Text, false, false},
        {"INTERVAL DAY", SQL_INTERVAL_DAY, ValueMeaning::Text, false, false},
        {"SQL Server TIME", -154, ValueMeaning::Text, false, false},
        {"unknown 0", SQL_UNKNOWN_TYPE, ValueMeaning::Text, false, false},
        {"highest", std::numeric_limits<SQLSMALLINT>::max(), ValueMeaning::Text, false, false},
        {"lowest", std::numeric_limits<SQLSMALLINT>::min(), ValueMeaning::Text, false, false},
    };
    // Each type is added twice with identical expectations, so dynamic typing may change how a
    // value is stored but not what it means. The suffix keeps the row tags distinct.
    for (const bool dynamic : {false, true}) {
        for (const auto& r : rows) {
            QTest::addRow("%s%s", r.tag, dynamic ? ", dynamic typing" : "")
                << int(r.type) << dynamic << int(r.meaning) << r.emptyIsValue << r.fetchedAsStruct;
        }
    }
}

// Tries one type under the eight combinations of struct fetching, nullability and UTF-8 text, and
// checks that the separate decisions do not contradict each other. The column is signed
// throughout; unsigned ones are covered by integersKeepTheirRange. A failed check returns at once,
// leaving the row's remaining combinations untried.
void TestColumnTypes::decisionsAgree() {
    QFETCH(int, sqlType);
    QFETCH(bool, dynamicTyping);
    QFETCH(int, meaningNumber);
    QFETCH(bool, emptyIsValue);
    QFETCH(bool, fetchedAsStruct);
    const auto meaning = static_cast<ValueMeaning>(meaningNumber);
    const bool number = meaning == ValueMeaning::Number;
    for (const bool structs : {false, true}) {
        for (const bool nullable : {false, true}) {
            for (const bool utf8 : {false, true}) {
                DriverTraits traits;
                traits.dynamicTyping = dynamicTyping;
                traits.fetchesDatesAsStructs = structs;
                traits.narrowTextIsUtf8 = utf8;
                const Field f =
                    describedColumn(static_cast<SQLSMALLINT>(sqlType), false, nullable, traits);

                // Shown, aligned, sorted, filtered and exported as the same kind of value.
                QCOMPARE(meaningOf(f), meaning);
                QCOMPARE(showsAsNumber(f), number);
                QCOMPARE(f.holdsNumbers(), number);
                const SortKind sort = sortKindOf(f);
                // Numbers may sort in any of three ways, depending on how they are stored, but a
                // column that is no number must use none of them.
                QCOMPARE(sort == SortKind::Integer || sort == SortKind::Real ||
                             sort == SortKind::NumberText,
                         number);
                QCOMPARE(sort == SortKind::Bytes,
                         isMomentMeaning(meaning) || meaning == ValueMeaning::Binary);
                // isMomentType sees just the SQL type code, so it is compared with the meaning to
                // keep the two from drifting apart.
                QCOMPARE(isMomentType(f.sqlType), isMomentMeaning(meaning));

                // Fetched in a C type that delivers what the store keeps.
                switch (f.storage) {
                // Integer and Real storage are open to numbers alone, and Binary to binary columns
                // alone. Dates and times therefore pass only as Text, which sets no condition on
                // the meaning because a DECIMAL may be kept as text too.
                case FieldStorage::Integer:
                    QVERIFY(number);
                    QVERIFY(f.fetch.cType == SQL_C_SLONG || f.fetch.cType == SQL_C_SBIGINT);
                    break;
                case FieldStorage::Real:
                    QVERIFY(number);
                    // The ODBC constants are int macros, and QCOMPARE wants the same type on both
                    // sides, hence the SQLSMALLINT around them.
                    QCOMPARE(f.fetch.cType, SQLSMALLINT(SQL_C_DOUBLE));
                    break;
                case FieldStorage::Text:
                    QCOMPARE(f.fetch.cType, SQLSMALLINT(utf8 ? SQL_C_CHAR : SQL_C_WCHAR));
                    break;
                case FieldStorage::Binary:
                    QCOMPARE(meaning, ValueMeaning::Binary);
                    QCOMPARE(f.fetch.cType, SQLSMALLINT(SQL_C_BINARY));
                    break;
                }
                // All three conditions must hold. A TYPE_DATE column that may hold NULL keeps its
                // text type even when the driver allows structs, and the ODBC 2 codes such as
                // SQL_DATE are never expected as structs.
                const bool asStruct = fetchedAsStruct && structs && !nullable;
                QCOMPARE(f.fetch.boundCType != f.fetch.cType, asStruct);
                if (asStruct) {
                    // Two outcomes are enough, since the rows with fetchedAsStruct set mean either
                    // Date or Timestamp.
                    QCOMPARE(f.fetch.boundCType, meaning == ValueMeaning::Date
                                                     ? SQLSMALLINT(SQL_C_TYPE_DATE)
                                                     : SQLSMALLINT(SQL_C_TYPE_TIMESTAMP));
                }

                // An emptied cell is the type's empty value or no value.
                if (meaning == ValueMeaning::Binary) {
                    // Binary columns refuse text editing, and fromEdit throws for them even on
                    // empty input. The continue is needed because the checks below call fromEdit
                    // expecting a value.
                    QVERIFY(!CellText::isTextEditable(f));
                    QVERIFY_THROWS_EXCEPTION(DbError, CellText::fromEdit(f, QString()));
                    continue;
                }
                QVERIFY(CellText::isTextEditable(f));
                const QVariant empty = CellText::fromEdit(f, QString());
                // Judged by emptyIsValue and not by the meaning: GUID and INTERVAL DAY count as
                // Text, yet an emptied cell there has to become null, while in a VARCHAR it stays
                // an empty string.
                QCOMPARE(empty.isNull(), !emptyIsValue);
                if (emptyIsValue)
                    QCOMPARE(empty.toString(), QString());
            }
        }
    }
}

// Starts a QCoreApplication without any GUI, so the test runs with no display. The moc include
// after it is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestColumnTypes)
#include "tst_columntypes.moc"
