// Values as the program keeps, matches and reads them in from the user, in memory: no database,
// no data source, no window.
#include "db/ByteColumn.h"
#include "db/DbError.h"
#include "db/Field.h"
#include "db/LikePattern.h"
#include "db/RowStore.h"
#include "dbui/CellText.h"

#include <QtTest>
#include <limits>
#include <sql.h>

using namespace Qt::StringLiterals;

class TestValues : public QObject {
    Q_OBJECT
private slots:
    void rowStoreKeepsValuesAcrossEdits();
    void rowStoreJoinsPiecesInOrder();
    void byteColumnFindsEveryString();
    void likePatternMatches_data();
    void likePatternMatches();
    void notANumberIsRefusedAsInput_data();
    void notANumberIsRefusedAsInput();
};

void TestValues::rowStoreKeepsValuesAcrossEdits() {
    RowStore rows({FieldStorage::Integer, FieldStorage::Text, FieldStorage::Binary});
    const auto appendText = [&](const QString& text) {
        rows.appendText(1, reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<std::size_t>(text.size()));
    };
    for (int i = 0; i < 3; ++i) {
        rows.appendInteger(0, i);
        if (i == 2)
            rows.appendNull(1);
        else
            appendText(i == 0 ? u"café"_s : QString());
        rows.appendBytes(2, "\0\1", 2);
        rows.endRow();
    }
    QCOMPARE(rows.value(0, 1).toString(), u"café"_s);
    QVERIFY(!rows.isNull(1, 1));
    QCOMPARE(rows.value(1, 1).toString(), QString());
    QVERIFY(rows.isNull(2, 1));
    QCOMPARE(rows.value(0, 2).toByteArray(), QByteArray("\0\1", 2));

    // Characters beyond ASCII come back as they went in, whichever way they were appended.
    rows.replaceRow(1, {QVariant(qlonglong(10)), QVariant(u"新 😀"_s), QVariant()});
    rows.insertRow(0, {QVariant(qlonglong(-1)), QVariant(u"首"_s), QVariant(QByteArray("z"))});
    rows.removeRow(3);
    QCOMPARE(rows.rowCount(), 3);
    QCOMPARE(rows.value(0, 1).toString(), u"首"_s);
    QCOMPARE(rows.value(1, 1).toString(), u"café"_s);
    QCOMPARE(rows.value(2, 0).toLongLong(), 10);
    QCOMPARE(rows.value(2, 1).toString(), u"新 😀"_s);
    QVERIFY(rows.isNull(2, 2));

    rows.retainRows([&](int r) { return rows.value(r, 0).toLongLong() >= 0; });
    QCOMPARE(rows.rowCount(), 2);
    QCOMPARE(rows.value(0, 1).toString(), u"café"_s);

    // Integers are kept in 32 bits until one needs more; the others keep their values.
    rows.insertRow(2,
                   {QVariant(qlonglong(1) << 40), QVariant(u"2024-02-29 23:59:58"_s), QVariant()});
    QCOMPARE(rows.value(0, 0).toLongLong(), 0);
    QCOMPARE(rows.value(1, 0).toLongLong(), 10);
    QCOMPARE(rows.value(2, 0).toLongLong(), qlonglong(1) << 40);
    QCOMPARE(rows.value(2, 1).toString(), u"2024-02-29 23:59:58"_s);
}

void TestValues::rowStoreJoinsPiecesInOrder() {
    // A store with room made ahead copies the pieces it takes: every kind of value, text that
    // packs and text that does not, lengths past the one-byte limit, strings across blocks, and
    // a piece whose integers need 64 bits between two whose integers do not.
    const std::vector<FieldStorage> kinds{FieldStorage::Integer, FieldStorage::Real,
                                          FieldStorage::Text, FieldStorage::Binary};
    std::vector<std::vector<QVariant>> expected;
    const auto piece = [&](int from, int count, bool wide) {
        RowStore rows(kinds);
        for (int i = from; i < from + count; ++i) {
            const std::vector<QVariant> values{
                QVariant(wide && i % 3 == 0 ? (qlonglong(1) << 40) + i : qlonglong(i)),
                i % 5 == 0 ? QVariant() : QVariant(i / 8.0),
                i % 7 == 0   ? QVariant()
                : i % 4 == 0 ? QVariant(u"2024-02-%1 10:00:0%2"_s.arg(i % 28 + 1).arg(i % 10))
                : i % 4 == 1 ? QVariant(u"第 %1 行 😀"_s.arg(i))
                : i % 4 == 2 ? QVariant(QString(300 + i, u'x'))
                             : QVariant(QString(u""_s)),
                QVariant(QByteArray(i % 9, static_cast<char>(i)))};
            rows.insertRow(rows.rowCount(), values);
            expected.push_back(values);
        }
        return rows;
    };
    RowStore whole(kinds);
    whole.reserve(10);
    whole.appendRows(piece(0, 70, false));
    whole.appendRows(piece(70, 100, true));
    whole.appendRows(piece(170, 30, false));
    QCOMPARE(whole.rowCount(), 200);
    for (int r = 0; r < whole.rowCount(); ++r) {
        for (int c = 0; c < whole.columnCount(); ++c) {
            const QVariant& want =
                expected[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            QCOMPARE(whole.isNull(r, c), want.isNull());
            if (!want.isNull())
                QCOMPARE(whole.value(r, c), want);
        }
    }
}

void TestValues::byteColumnFindsEveryString() {
    ByteColumn column;
    std::vector<std::string> expected;
    const std::string_view numeric = "0123456789-: .+e";
    for (int i = 0; i < 300; ++i) {
        // Lengths around the one-byte limit and past several blocks, one huge value, and text
        // that packs two characters to the byte, of odd and even lengths.
        const std::size_t size =
            i == 150 ? 3 * Arena<char>::chunkSize : static_cast<std::size_t>((i * 37) % 600);
        std::string value(size, static_cast<char>('a' + i % 26));
        if (i % 3 == 0) {
            for (std::size_t k = 0; k < size; ++k)
                value[k] = numeric[(k + static_cast<std::size_t>(i)) % numeric.size()];
            column.appendText(value.data(), value.size());
        } else {
            column.append(value.data(), value.size());
        }
        expected.push_back(value);
    }
    QCOMPARE(column.count(), expected.size());
    std::string scratch;
    for (std::size_t i = 0; i < expected.size(); ++i)
        QVERIFY2(column.at(i, scratch) == expected[i], qPrintable(QString::number(i)));
}

void TestValues::likePatternMatches_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("contains") << u"%bon%"_s << u"Bon app'"_s << true;
    QTest::newRow("quote") << u"%O'Brien%"_s << u"Mr O'Brien"_s << true;
    QTest::newRow("underscore is one character") << u"%L_la%"_s << u"Lila"_s << true;
    QTest::newRow("underscore needs a character") << u"%a_c%"_s << u"ac"_s << false;
    QTest::newRow("percent inside") << u"%a%c%"_s << u"abbbc"_s << true;
    QTest::newRow("empty keyword, empty text") << u"%%"_s << QString() << true;
    QTest::newRow("no match") << u"%xyz%"_s << u"xy"_s << false;
    QTest::newRow("backtracking") << u"%aab%"_s << u"aaab"_s << true;
    QTest::newRow("chinese") << u"%中文%"_s << u"我爱中文"_s << true;
    QTest::newRow("accented, any case") << u"%MÈRE%"_s << u"Mère Paillarde"_s << true;
    QTest::newRow("backslash is itself") << u"%C:\\%"_s << u"C:\\dir"_s << true;
    QTest::newRow("backslash escapes nothing") << u"%\\%%"_s << u"a\\b"_s << true;
}

void TestValues::likePatternMatches() {
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QCOMPARE(LikePattern(pattern).matches(text), matches);
}

void TestValues::notANumberIsRefusedAsInput_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("inf") << u"inf"_s;
    QTest::newRow("-inf") << u"-inf"_s;
    QTest::newRow("nan") << u"nan"_s;
    QTest::newRow("beyond the range") << u"1e309"_s;
}

void TestValues::notANumberIsRefusedAsInput() {
    QFETCH(QString, text);
    Field f;
    f.name = u"d"_s;
    f.sqlType = SQL_DOUBLE;
    f.storage = FieldStorage::Real;
    QVERIFY_THROWS_EXCEPTION(DbError, CellText::fromEdit(f, text));
    QCOMPARE(CellText::fromEdit(f, u"1.7976931348623157e308"_s).toDouble(),
             std::numeric_limits<double>::max());
}

QTEST_APPLESS_MAIN(TestValues)
#include "tst_values.moc"
