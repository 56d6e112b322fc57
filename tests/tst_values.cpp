// Values as the program keeps, matches and reads them in from the user, in memory: no database,
// no data source, no window.
#include "db/ByteColumn.h"
#include "db/DbError.h"
#include "db/Field.h"
#include "db/LikePattern.h"
#include "db/RowSort.h"
#include "db/RowStore.h"
#include "dbui/CellText.h"

#include <QCollator>
#include <QtTest>
#include <limits>
#include <numeric>
#include <random>
#include <sqlext.h>

using namespace Qt::StringLiterals;

// Checks the row store, the byte column, the sort, the pattern matching and the reading of typed
// numbers against plainer models built in the tests, such as a vector of QVariants or a strict
// comparison of neighbouring rows. Where a slot has a partner ending in _data, QtTest calls the
// partner first and then runs the test once for each row added there. The class has no fields, so
// each test builds its own objects and depends on no order among the slots. Stores are mostly
// filled through appendAsRead, value by value and row by row, then edited, joined or reordered and
// read back. Shuffles start from fixed seeds, so that a failure can be repeated.
class TestValues : public QObject {
    Q_OBJECT
private slots:
    void rowStoreKeepsValuesAcrossEdits();
    void rowStoreJoinsPiecesInOrder_data();
    void rowStoreJoinsPiecesInOrder();
    void byteColumnFindsEveryString();
    void rowStoreTakesAnOrderFoundOnACopy_data();
    void rowStoreTakesAnOrderFoundOnACopy();
    void sortKeepsEqualValuesInTheirOrder_data();
    void sortKeepsEqualValuesInTheirOrder();
    void likePatternMatches_data();
    void likePatternMatches();
    void notANumberIsRefusedAsInput_data();
    void notANumberIsRefusedAsInput();
};

void TestValues::rowStoreKeepsValuesAcrossEdits() {
    RowStore rows({FieldStorage::Integer, FieldStorage::Text, FieldStorage::Binary});
    // QString hands out its UTF-16 units as ushort, of the same width as char16_t, hence the cast.
    // The size counts units, not characters. A null QString arrives as text of length 0, which the
    // store must tell from the NULL that appendNull writes.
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
        // The length is passed because the first byte is zero: counted as a C string, the value
        // would be empty.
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
    // The integers now read -1, 0, 10, 2 from the top, so this takes out the row with 2, whose
    // text was NULL. The row with 10 stays at position 2.
    rows.removeRow(3);
    QCOMPARE(rows.rowCount(), 3);
    QCOMPARE(rows.value(0, 1).toString(), u"首"_s);
    QCOMPARE(rows.value(1, 1).toString(), u"café"_s);
    QCOMPARE(rows.value(2, 0).toLongLong(), 10);
    QCOMPARE(rows.value(2, 1).toString(), u"新 😀"_s);
    QVERIFY(rows.isNull(2, 2));

    // The predicate reads the store while retainRows is at work, so the row numbers it is given
    // must go on meaning the rows as they stood before any was dropped. Only the row with -1 goes.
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

namespace {

// One row appended value by value, as a read appends it.
void appendAsRead(RowStore& rows, const std::vector<QVariant>& values) {
    for (int c = 0; c < rows.columnCount(); ++c) {
        const QVariant& v = values[static_cast<std::size_t>(c)];
        // Only a QVariant without a value counts as NULL here. One that holds an empty string or
        // an empty byte array goes on to the switch and is stored as an empty value.
        if (v.isNull()) {
            rows.appendNull(c);
            continue;
        }
        switch (rows.storages()[static_cast<std::size_t>(c)]) {
        case FieldStorage::Integer:
            rows.appendInteger(c, v.toLongLong());
            break;
        case FieldStorage::Real:
            rows.appendReal(c, v.toDouble());
            break;
        case FieldStorage::Text: {
            // Kept in a named variable so that the bytes outlive the call that reads them. The
            // size is in bytes: three for a character such as 行.
            const QByteArray utf8 = v.toString().toUtf8();
            rows.appendUtf8(c, utf8.constData(), static_cast<std::size_t>(utf8.size()));
            break;
        }
        case FieldStorage::Binary: {
            const QByteArray bytes = v.toByteArray();
            rows.appendBytes(c, bytes.constData(), static_cast<std::size_t>(bytes.size()));
            break;
        }
        }
    }
    rows.endRow();
}

} // namespace

void TestValues::rowStoreJoinsPiecesInOrder_data() {
    QTest::addColumn<QList<int>>("sizes");
    // Pieces as a read delivers them, or pieces that were edited (a first row removed and the
    // next one replaced, so that their shown rows are not their physical ones).
    QTest::addColumn<bool>("edited");
    // The store is made without columns, and takes them from the first piece.
    QTest::addColumn<bool>("bare");
    QTest::newRow("as read") << QList<int>{70, 100, 30} << false << false;
    QTest::newRow("edited") << QList<int>{70, 100, 30} << true << false;
    QTest::newRow("across the arrays' blocks") << QList<int>{70, 70000, 30} << false << false;
    QTest::newRow("edited, across the blocks") << QList<int>{70000, 30, 70000} << true << false;
    QTest::newRow("into a store without columns") << QList<int>{70, 100, 30} << true << true;
}

// Builds each piece as its own store, moves it to the end of the whole, and compares every cell
// with a plain table of the values that went in. Row numbers run on across the pieces, so a piece
// joined in the wrong place shows up as wrong values.
void TestValues::rowStoreJoinsPiecesInOrder() {
    // Every kind of value, text that packs and text that does not, lengths past the one-byte
    // limit, strings across blocks, and a piece whose integers need 64 bits (the second)
    // between pieces whose integers do not.
    QFETCH(QList<int>, sizes);
    QFETCH(bool, edited);
    QFETCH(bool, bare);
    const std::vector<FieldStorage> kinds{FieldStorage::Integer, FieldStorage::Real,
                                          FieldStorage::Text, FieldStorage::Binary};
    const auto valuesOf = [](int i, bool wide) {
        // The first rule that fits decides the text, so a multiple of 7 is NULL whatever its
        // remainder by 4. Row 6 of a wide piece is 2^40 + 6, 0.75, 256 times x, and six bytes of
        // value 6. Row 5 has a NULL real and the text with the emoji. Eighths are exact in binary,
        // so reals compare without rounding. A multiple of 9 gives empty bytes, not NULL.
        return std::vector<QVariant>{
            QVariant(wide && i % 3 == 0 ? (qlonglong(1) << 40) + i : qlonglong(i)),
            i % 5 == 0 ? QVariant() : QVariant(i / 8.0),
            i % 7 == 0   ? QVariant()
            : i % 4 == 0 ? QVariant(u"2024-02-%1 10:00:0%2"_s.arg(i % 28 + 1).arg(i % 10))
            : i % 4 == 1 ? QVariant(u"第 %1 行 😀"_s.arg(i))
            : i % 4 == 2 ? QVariant(QString(250 + i % 60, u'x'))
                         : QVariant(QString(u""_s)),
            QVariant(QByteArray(i % 9, static_cast<char>(i)))};
    };
    std::vector<std::vector<QVariant>> expected;
    RowStore whole = bare ? RowStore() : RowStore(kinds);
    int from = 0;
    for (qsizetype p = 0; p < sizes.size(); ++p) {
        RowStore piece(kinds);
        if (edited)
            appendAsRead(piece, valuesOf(-1, false));
        // The values depend on the row number in the whole, not in the piece. With sizes 70, 100,
        // 30 the second piece holds rows 70 to 169, and its first 64-bit integer is in row 72.
        for (int i = from; i < from + sizes[p]; ++i) {
            expected.push_back(valuesOf(i, p == 1));
            appendAsRead(piece, expected.back());
        }
        if (edited) {
            // Takes out the extra row with -1 that was appended first, so the piece again holds
            // just the expected rows. The replacement then writes the values that row already had,
            // which leaves the expected table valid. It needs a piece of at least two rows.
            piece.removeRow(0);
            piece.replaceRow(1, valuesOf(from + 1, p == 1));
        }
        // The piece is given up here and not read again; the next round makes a new one.
        whole.appendRows(std::move(piece));
        from += sizes[p];
    }
    QCOMPARE(whole.rowCount(), from);
    for (int r = 0; r < whole.rowCount(); ++r) {
        for (int c = 0; c < whole.columnCount(); ++c) {
            const QVariant& want =
                expected[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            // NULL is compared by itself first, so that a NULL and an empty value cannot pass for
            // each other.
            QCOMPARE(whole.isNull(r, c), want.isNull());
            if (!want.isNull())
                QCOMPARE(whole.value(r, c), want);
        }
    }
    // The order read still leads back to the rows as they came.
    const std::vector<int> readOrder = whole.readOrder();
    // This holds for the edited pieces as well: the row removed from the front of each must leave
    // no gap, and each piece must count on from the one before.
    for (std::size_t r = 0; r < readOrder.size(); ++r)
        QCOMPARE(readOrder[r], static_cast<int>(r));
}

// An order found on a copy, as a sort beside the window finds it, shows the same rows as
// reordering the store itself; where the store changed after the copy, it is refused and the
// store stays as it was.
void TestValues::rowStoreTakesAnOrderFoundOnACopy_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    for (const QString& before :
         {u"none"_s, u"replace"_s, u"insert"_s, u"remove"_s, u"reorder"_s}) {
        for (const QString& after :
             {u"none"_s, u"replace"_s, u"insert"_s, u"remove"_s, u"append"_s}) {
            QTest::newRow(qPrintable(u"%1, then %2"_s.arg(before, after))) << before << after;
        }
    }
}

// Walks through one sort beside the window: change the store, copy it, find an order on the copy,
// perhaps change the store again, then offer it the order. Of the 25 combinations, the five with
// no later change must be taken and the other twenty refused.
void TestValues::rowStoreTakesAnOrderFoundOnACopy() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    const std::vector<FieldStorage> kinds{FieldStorage::Integer, FieldStorage::Text};
    const auto rowOf = [](int i) {
        return std::vector<QVariant>{QVariant(qlonglong(i)), QVariant(u"行 %1"_s.arg(i))};
    };
    RowStore store(kinds);
    for (int i = 0; i < 40; ++i)
        appendAsRead(store, rowOf(i));
    // The word "none" fits no branch and changes nothing. The fixed row numbers are there in every
    // combination, as the store starts with 40 rows and never falls below 38.
    const auto change = [&](const QString& how) {
        if (how == u"replace"_s)
            store.replaceRow(3, rowOf(100));
        else if (how == u"insert"_s)
            store.insertRow(5, rowOf(101));
        else if (how == u"remove"_s)
            store.removeRow(7);
        else if (how == u"append"_s)
            appendAsRead(store, rowOf(102));
        else if (how == u"reorder"_s) {
            std::vector<int> reversed(static_cast<std::size_t>(store.rowCount()));
            // Filled from the back, so 40 rows give 39, 38, down to 0.
            std::iota(reversed.rbegin(), reversed.rend(), 0);
            store.reorder(reversed);
        }
    };
    change(before);
    // Made after the first change because the order must cover every row, and an insert or a
    // remove has made them 41 or 39.
    std::vector<int> oldRows(static_cast<std::size_t>(store.rowCount()));
    std::iota(oldRows.begin(), oldRows.end(), 0);
    std::shuffle(oldRows.begin(), oldRows.end(), std::mt19937(11));
    // The copy has to be taken between the two changes: its generation is then that of the store
    // before the later change, which is how setIndex can tell that the order is stale. After a
    // replace the number of rows is still the same, so a check of the index's size would not do.
    const RowStore copy = store.sortingCopy(0);
    std::vector<std::uint32_t> index = copy.reorderedIndex(oldRows);

    // The model for the accepted case, reordered directly. It is compared only where no later
    // change was made, so it need not follow one.
    RowStore reordered = store;
    reordered.reorder(oldRows);
    change(after);
    // Recorded after the later change, since a refused order must leave that change in place too.
    std::vector<std::vector<QVariant>> unchanged;
    for (int r = 0; r < store.rowCount(); ++r)
        unchanged.push_back(store.row(r));

    const bool taken = store.setIndex(std::move(index), copy.generation());
    QCOMPARE(taken, after == u"none"_s);
    if (!taken) {
        QCOMPARE(store.rowCount(), static_cast<int>(unchanged.size()));
        for (int r = 0; r < store.rowCount(); ++r)
            QCOMPARE(store.row(r), unchanged[static_cast<std::size_t>(r)]);
        return;
    }
    QCOMPARE(store.rowCount(), reordered.rowCount());
    for (int r = 0; r < store.rowCount(); ++r) {
        // Equal values are not enough: the position at which a row was read must move with it, or
        // going back to the order read would mix the rows up.
        QCOMPARE(store.row(r), reordered.row(r));
        QCOMPARE(store.readPosition(r), reordered.readPosition(r));
    }
}

void TestValues::byteColumnFindsEveryString() {
    ByteColumn column;
    std::vector<std::string> expected;
    // Sixteen characters, as many as four bits can tell apart, which is what lets two of them
    // share a byte.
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
    // One buffer serves all the calls, so each result is compared before the next call can write
    // over it. Reading starts only when all is appended, so earlier strings must have survived the
    // later blocks.
    std::string scratch;
    for (std::size_t i = 0; i < expected.size(); ++i)
        QVERIFY2(column.at(i, scratch) == expected[i], qPrintable(QString::number(i)));
}

namespace {

// A column of few distinct values (NULL among them), as the sort cases fill it.
struct SortCase {
    FieldStorage storage = FieldStorage::Text;
    // Storage alone does not settle the order. Decimals and dates are both kept as text, yet a
    // decimal has to sort as a number.
    SQLSMALLINT sqlType = SQL_VARCHAR;
    std::function<QVariant(int row)> value;
};

} // namespace

// Stands outside the unnamed namespace because the macro specialises a Qt template, which cannot
// be done from inside another namespace.
Q_DECLARE_METATYPE(SortCase)

void TestValues::sortKeepsEqualValuesInTheirOrder_data() {
    QTest::addColumn<SortCase>("column");
    QTest::addColumn<int>("rows");
    // Makes every row whose number divides by the first argument NULL: with 11, rows 0, 11, 22 and
    // so on. Both arguments are captured by copy, as the function is called from the test, long
    // after this one has returned.
    const auto withNulls = [](int every, std::function<QVariant(int)> value) {
        return [every, value](int row) { return row % every == 0 ? QVariant() : value(row); };
    };
    const QStringList names{u"张三"_s, u"李四"_s, u"阿"_s, u"王五"_s, u"abc"_s, u"Zed"_s};
    // The values repeat in short cycles, so 3000 rows hold hundreds of equal ones and a sort that
    // disturbs them is caught. The decimals are -2.50, -1.50, 0.50 and 1.50; compared as strings,
    // -1.50 would come before -2.50. The 64-bit integers run from -7 to 2^42 - 7. In the last case
    // all rows are equal, so no row may move.
    const std::vector<std::pair<const char*, SortCase>> cases{
        {"integers",
         {FieldStorage::Integer, SQL_INTEGER,
          withNulls(11, [](int row) { return QVariant(qlonglong(row % 7 - 3)); })}},
        {"64-bit integers",
         {FieldStorage::Integer, SQL_BIGINT,
          withNulls(13, [](int row) { return QVariant((qlonglong(row % 5) << 40) - 7); })}},
        {"doubles",
         {FieldStorage::Real, SQL_DOUBLE,
          withNulls(9, [](int row) { return QVariant((row % 6) * 0.25 - 0.5); })}},
        {"decimals as text",
         {FieldStorage::Text, SQL_DECIMAL,
          withNulls(10, [](int row) { return QVariant(u"%1.50"_s.arg(row % 4 - 2)); })}},
        {"chinese text",
         {FieldStorage::Text, SQL_VARCHAR,
          withNulls(8, [names](int row) { return QVariant(names[row % names.size()]); })}},
        {"dates",
         {FieldStorage::Text, SQL_TYPE_DATE,
          withNulls(12,
                    [](int row) {
                        // Six dates, from 2010-01-15 to 2012-02-15. Row 1 gives 2011-02-15. The
                        // parts have fixed widths, largest unit first, so the order of the strings
                        // is that of the dates.
                        return QVariant(u"20%1-0%2-15"_s.arg(10 + row % 3).arg(1 + row % 2));
                    })}},
        {"only NULL", {FieldStorage::Integer, SQL_INTEGER, [](int) { return QVariant(); }}},
    };
    for (const auto& [name, column] : cases) {
        QTest::newRow(qPrintable(u"%1, one thread"_s.arg(QLatin1StringView(name))))
            << column << 3000;
        // Just past the size (50,000) from which several threads sort slices and merge them:
        // the checks read every row as a QVariant, which the sanitizers' build makes slow.
        QTest::newRow(qPrintable(u"%1, several threads"_s.arg(QLatin1StringView(name))))
            << column << 50001;
    }
}

// Sorted either way, every neighbouring pair of rows is in order, NULL the smallest value, and
// rows with equal values keep the order they had before, which was not the order read.
void TestValues::sortKeepsEqualValuesInTheirOrder() {
    QFETCH(SortCase, column);
    QFETCH(int, rows);
    // The second column holds the number each row was appended with. It travels with the row and
    // tells equal values apart later.
    RowStore store({column.storage, FieldStorage::Integer});
    for (int r = 0; r < rows; ++r)
        appendAsRead(store, {column.value(r), QVariant(qlonglong(r))});
    std::vector<int> shuffled(static_cast<std::size_t>(rows));
    std::iota(shuffled.begin(), shuffled.end(), 0);
    std::mt19937 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    store.reorder(shuffled);
    // The shuffle turned round: indexed by the number a row was appended with, it gives the
    // position the row had just before the sort.
    std::vector<int> positionBefore(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        positionBefore[static_cast<std::size_t>(store.value(r, 1).toInt())] = r;

    Field field;
    field.name = u"v"_s;
    field.storage = column.storage;
    field.sqlType = column.sqlType;
    // Must order text as sortedRows does; with another locale here, correct results would be
    // reported as wrong.
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    // Below zero where a sorts before b, zero where they are equal.
    const auto compare = [&](const QVariant& a, const QVariant& b) -> int {
        // Two NULLs are equal, so they too must keep their earlier order.
        if (a.isNull() || b.isNull())
            return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
        switch (column.storage) {
        case FieldStorage::Integer:
            return a.toLongLong() < b.toLongLong() ? -1 : int(a.toLongLong() > b.toLongLong());
        case FieldStorage::Real:
            return a.toDouble() < b.toDouble() ? -1 : int(a.toDouble() > b.toDouble());
        default:
            if (column.sqlType == SQL_DECIMAL)
                return a.toDouble() < b.toDouble() ? -1 : int(a.toDouble() > b.toDouble());
            if (column.sqlType == SQL_TYPE_DATE)
                return a.toString().compare(b.toString());
            return collator.compare(a.toString(), b.toString());
        }
    };
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        // Returns an order and must leave the store alone: the values are read through it below,
        // and the second direction is checked against the same earlier positions.
        const std::vector<int> oldRows = sortedRows(store, 0, field, order);
        QCOMPARE(oldRows.size(), static_cast<std::size_t>(rows));
        const auto shown = [&](int r, int c) {
            return store.value(oldRows[static_cast<std::size_t>(r)], c);
        };
        for (int r = 1; r < rows; ++r) {
            const int sign = compare(shown(r - 1, 0), shown(r, 0));
            // Descending turns round the comparison of values but not that of positions. A
            // descending order made by reading the ascending one backwards would fail here, as
            // equal rows would come out reversed. NULL then comes last.
            const int inOrder = order == Qt::AscendingOrder ? sign : -sign;
            const int before = positionBefore[static_cast<std::size_t>(shown(r - 1, 1).toInt())];
            const int after = positionBefore[static_cast<std::size_t>(shown(r, 1).toInt())];
            // The test is strict, so no row can stand in the order twice. Together with the size
            // checked above, this means that every row is there exactly once.
            QVERIFY2(inOrder < 0 || (inOrder == 0 && before < after),
                     qPrintable(u"rows %1 and %2: %3 (was row %4), %5 (was row %6)"_s.arg(r - 1)
                                    .arg(r)
                                    .arg(shown(r - 1, 0).toString())
                                    .arg(before)
                                    .arg(shown(r, 0).toString())
                                    .arg(after)));
        }
    }
}

void TestValues::likePatternMatches_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("contains") << u"%bon%"_s << u"Bon app'"_s << true;
    QTest::newRow("quote") << u"%O'Brien%"_s << u"Mr O'Brien"_s << true;
    QTest::newRow("underscore is one character") << u"%L_la%"_s << u"Lila"_s << true;
    // The a and the c are adjacent, so nothing is left for the underscore, which must take exactly
    // one character, unlike the percent sign.
    QTest::newRow("underscore needs a character") << u"%a_c%"_s << u"ac"_s << false;
    QTest::newRow("percent inside") << u"%a%c%"_s << u"abbbc"_s << true;
    QTest::newRow("empty keyword, empty text") << u"%%"_s << QString() << true;
    QTest::newRow("no match") << u"%xyz%"_s << u"xy"_s << false;
    // Tried from the first a, the pattern fails at its b against the third a. The match is found
    // only by going back and starting from the second a.
    QTest::newRow("backtracking") << u"%aab%"_s << u"aaab"_s << true;
    QTest::newRow("chinese") << u"%中文%"_s << u"我爱中文"_s << true;
    QTest::newRow("accented, any case") << u"%MÈRE%"_s << u"Mère Paillarde"_s << true;
    QTest::newRow("backslash is itself") << u"%C:\\%"_s << u"C:\\dir"_s << true;
    // Without the C++ escape the pattern is a percent sign, a backslash and two percent signs. If
    // the backslash made the next sign literal, the text would need a percent sign and would not
    // match.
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
    // The greatest finite double must still be accepted, and exactly, so the refusal of 1e309
    // cannot come from a limit set too low.
    QCOMPARE(CellText::fromEdit(f, u"1.7976931348623157e308"_s).toDouble(),
             std::numeric_limits<double>::max());
}

// Runs the slots without an application object, so no test here can rely on an event loop. The
// include after it brings in the generated meta-object code, which a Q_OBJECT class declared in a
// source file needs.
QTEST_APPLESS_MAIN(TestValues)
#include "tst_values.moc"
