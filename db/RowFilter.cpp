/*
 * Picks the rows of a store that a set of column filters lets through, and words those filters for
 * the user. prepare() turns the typed text of a filter into a Prepared once and throws DbError
 * where it cannot be read; matchingRows() then tests the cells in slices through matches() and
 * compareCell(), which compares by the column's SortKind. checkFilter() runs the same preparation
 * without rows, so it refuses exactly what matchingRows() would throw on. The threads share the
 * Prepared list and only read it.
 */
#include "db/RowFilter.h"

#include "db/DbError.h"
#include "db/RowSort.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Decides in momentBound() which pattern and limits apply, and in prepareBound() which form the
// error text asks for.
bool isTimeOfDay(SQLSMALLINT sqlType) {
    return columnTypeOf(sqlType).family == TypeFamily::Time;
}

// A bound typed for an integer or double column: exact where it is a whole number, so that
// integers past 2^53 still compare exactly.
struct NumberBound {
    // True where `integer` holds the bound exactly; otherwise only `real` counts.
    bool integral = false;
    std::int64_t integer = 0;
    double real = 0;
};

// Tries the whole text as a 64-bit integer first, then as a double. "12" becomes integral; "12.5"
// stops at the point and "9223372036854775808" overflows, so both end up as `real` alone.
std::optional<NumberBound> numberBound(const QString& text) {
    const std::string bytes = text.trimmed().toStdString();
    std::string_view digits = bytes;
    // std::from_chars() takes a minus sign but no plus.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    NumberBound bound;
    if (const auto [stop, error] = std::from_chars(first, last, bound.integer);
        !digits.empty() && error == std::errc() && stop == last) {
        bound.integral = true;
        // `real` is filled as well because a Real column compares with it whether or not the bound
        // is integral.
        bound.real = static_cast<double>(bound.integer);
        return bound;
    }
    // Given `bytes`, not `digits`: numberKey() drops one plus itself, and "++5" would pass as 5 if
    // both places took one off.
    const NumberKey key = numberKey(bytes);
    if (!key.isNumber)
        return std::nullopt;
    bound.real = key.number;
    return bound;
}

int compareNumbers(double a, double b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// With v = 9007199254740993 and a bound of 9007199254740992 the integers differ by one, while both
// convert to the same double and would compare equal. Only a bound that is not integral, such as
// 12.5, goes through doubles.
int compareToBound(std::int64_t v, const NumberBound& b) {
    if (!b.integral)
        return compareNumbers(static_cast<double>(v), b.real);
    return v < b.integer ? -1 : (v > b.integer ? 1 : 0);
}

// A date, a time or both as the user wrote it, in the ISO 8601 form the store keeps, to the
// precision given: "2024/5" becomes "2024-05", "2024-5-1 9:30" "2024-05-01 09:30".
std::optional<std::string> momentBound(const QString& text, SQLSMALLINT sqlType) {
    // Each part sits inside the optional group of the part before it, so a smaller part can be
    // given only after all the larger ones: "2024-05 09" does not match.
    static const QRegularExpression dateTime(
        uR"(^(\d{4})(?:[-/.](\d{1,2})(?:[-/.](\d{1,2})(?:[ T](\d{1,2})(?::(\d{1,2})(?::(\d{1,2})(\.\d+)?)?)?)?)?)?$)"_s);
    static const QRegularExpression time(uR"(^(\d{1,3})(?::(\d{1,2})(?::(\d{1,2})(\.\d+)?)?)?$)"_s);
    const bool timeOnly = isTimeOfDay(sqlType);
    const QRegularExpressionMatch m = (timeOnly ? time : dateTime).match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // Limits of each part, and what goes before it.
    struct Part {
        int limit;
        const char* lead;
    };
    // Entry i belongs to capture group i + 1. The lead goes before the part whatever separator was
    // typed, so "2024/5" and "2024.5" give the same bound.
    static const Part dateParts[] = {{9999, ""}, {12, "-"}, {31, "-"},
                                     {23, " "},  {59, ":"}, {59, ":"}};
    static const Part timeParts[] = {{838, ""}, {59, ":"}, {59, ":"}};
    const Part* parts = timeOnly ? timeParts : dateParts;
    const int count = timeOnly ? 3 : 6;
    std::string out;
    for (int i = 0; i < count; ++i) {
        const QString part = m.captured(i + 1);
        // The first part left out ends the bound. Nothing is filled in for it, as the length of
        // the bound is the precision compareMoment() works to.
        if (part.isEmpty())
            return out;
        const int n = part.toInt();
        // Month and day start at 1, so "2024-0" is refused like "2024-13"; zero is valid for the
        // year, for hours, minutes and seconds, and for every part of a time.
        if (n > parts[i].limit || (i > 0 && i < 3 && !timeOnly && n == 0))
            return std::nullopt;
        out += parts[i].lead;
        // The zeros matter because moments are compared as bytes: "2024-5" would sort after
        // "2024-10". A three-digit hour is longer than the width and stays whole.
        out += QString::number(n).rightJustified(i == 0 && !timeOnly ? 4 : 2, u'0').toStdString();
    }
    // The fraction is the group after the last part, 7 for dates and 4 for times. It keeps its
    // point and its digits as typed, and adds nothing where it is absent.
    out += m.captured(count + 1).toStdString();
    return out;
}

// One filter made ready for its column: bounds typed once, not for every row.
struct Prepared {
    FilterOperator op = FilterOperator::Equals;
    SortKind kind = SortKind::Collated;
    int column = 0;
    // `kind` decides which of the four pairs is used. A bound without a value is an open end.
    std::optional<NumberBound> lowNumber, highNumber;
    std::optional<NumberKey> lowKey, highKey;
    std::optional<std::string> lowBytes, highBytes;
    std::optional<QString> lowText, highText;
    std::string equalBytes; // the Equals value as the store would hold it
    QString needle;         // Contains, StartsWith
};

// Blank text becomes a null QString, the sign of a missing value here; other text comes back with
// its outer blanks kept.
QString blankToMissing(const QString& text) {
    return text.trimmed().isEmpty() ? QString() : text;
}

// Fills one end of a Range (or both for Equals) from `text`; nothing for an empty end.
void prepareBound(Prepared& p, const Field& field, const QString& text, bool low) {
    if (blankToMissing(text).isNull())
        return;
    switch (p.kind) {
    case SortKind::Integer:
    case SortKind::Real: {
        const auto bound = numberBound(text);
        if (!bound)
            throw DbError(u"“%1”不是数字，字段 %2 只能按数值筛选。"_s.arg(text, field.name));
        (low ? p.lowNumber : p.highNumber) = bound;
        break;
    }
    // The bound is read by the same function as the cells, so both follow the same rules on
    // blanks, signs and text that is no number.
    case SortKind::NumberText: {
        const NumberKey key = numberKey(text.toStdString());
        if (!key.isNumber)
            throw DbError(u"“%1”不是数字，字段 %2 只能按数值筛选。"_s.arg(text, field.name));
        (low ? p.lowKey : p.highKey) = key;
        break;
    }
    // prepare() has already refused fields with binary storage, so the text is read as a date or a
    // time.
    case SortKind::Bytes: {
        const auto bound = momentBound(text, field.sqlType);
        if (!bound) {
            throw DbError(
                isTimeOfDay(field.sqlType)
                    ? u"“%1”不是时间，请写成 时:分:秒，例如 09:30:00。"_s.arg(text)
                    : u"“%1”不是日期，请写成 年-月-日 时:分:秒，例如 2024-05-01 或 2024-05-01 09:30。"_s
                          .arg(text));
        }
        (low ? p.lowBytes : p.highBytes) = bound;
        break;
    }
    case SortKind::Collated:
        (low ? p.lowText : p.highText) = text;
        break;
    }
}

// Checks the operator first, then reads the values it needs. Nothing is returned for a filter that
// cannot be read: the DbError leaves from here or from prepareBound().
Prepared prepare(const ColumnFilter& filter, const Field& field, int column) {
    if (!filterApplies(filter.op, field))
        throw DbError(u"字段 %1 是二进制数据，只能筛选为空或不为空。"_s.arg(field.name));
    Prepared p;
    p.op = filter.op;
    p.kind = sortKindOf(field);
    p.column = column;
    switch (filter.op) {
    case FilterOperator::Equals:
        // Only collated text can equal a blank value; the other kinds have nothing to read from
        // it.
        if (blankToMissing(filter.value).isNull() && p.kind != SortKind::Collated)
            throw DbError(u"请输入字段 %1 要等于的值。"_s.arg(field.name));
        // Equals becomes a range with the same text at both ends. On a date column "2024-05" thus
        // accepts each moment of that month.
        prepareBound(p, field, filter.value, true);
        prepareBound(p, field, filter.value, false);
        // prepareBound() skips blank text, so both ends are set here again; this lets Equals look
        // for an empty text.
        if (p.kind == SortKind::Collated)
            p.lowText = p.highText = filter.value;
        p.equalBytes = filter.value.toStdString();
        break;
    case FilterOperator::Range:
        if (blankToMissing(filter.value).isNull() && blankToMissing(filter.upTo).isNull())
            throw DbError(u"请至少输入字段 %1 范围的一端。"_s.arg(field.name));
        prepareBound(p, field, filter.value, true);
        prepareBound(p, field, filter.upTo, false);
        break;
    case FilterOperator::Contains:
    case FilterOperator::StartsWith:
        // Kept as typed, blanks included. An empty needle for Contains is found in every cell that
        // is not NULL.
        p.needle = filter.value;
        break;
    case FilterOperator::IsNull:
    case FilterOperator::IsNotNull:
        break;
    }
    return p;
}

// The text a Contains or StartsWith looks in: numbers as written in the shortest form that
// reads back the same.
QString cellText(const CellView& cell) {
    // Long enough for both numbers: 20 characters for the lowest 64-bit integer and 24 for a
    // double such as -2.2250738585072014e-308. std::to_chars() writes no terminator, so the length
    // comes from the pointer it returns.
    char text[32];
    switch (cell.kind) {
    case CellView::Kind::Integer:
        return QString::fromLatin1(text, std::to_chars(text, text + sizeof text, cell.integer).ptr -
                                             text);
    case CellView::Kind::Real:
        return QString::fromLatin1(text,
                                   std::to_chars(text, text + sizeof text, cell.real).ptr - text);
    default:
        return QString::fromUtf8(cell.bytes.data(), static_cast<qsizetype>(cell.bytes.size()));
    }
}

// Compares a moment with a bound to the bound's precision.
int compareMoment(std::string_view value, const std::string& bound) {
    // "2024-05-17 10:00" against "2024-05" is cut to "2024-05" and answers 0, so an upper end of
    // "2024-05" takes in the whole month. A value shorter than the bound but alike so far stands
    // below it.
    return value.substr(0, bound.size()).compare(bound);
}

// Where the cell stands against one bound: below (<0), at (0) or above it.
template <typename Bounds>
int compareCell(const Prepared& p, const CellView& cell, const Bounds& bound, QCollator& collator) {
    // The bound for p.kind must be present, as it is dereferenced unchecked; matches() asks
    // present() first, and for a collated Equals prepare() has set it.
    switch (p.kind) {
    case SortKind::Integer:
        return compareToBound(cell.integer, *bound.number);
    case SortKind::Real:
        return compareNumbers(cell.real, bound.number->real);
    case SortKind::NumberText: {
        const NumberKey key = numberKey(cell.bytes);
        return key < *bound.key ? -1 : (*bound.key < key ? 1 : 0);
    }
    case SortKind::Bytes:
        return compareMoment(cell.bytes, *bound.bytes);
    case SortKind::Collated:
        return collator.compare(
            QString::fromUtf8(cell.bytes.data(), static_cast<qsizetype>(cell.bytes.size())),
            *bound.text);
    }
    return 0;
}

// One end of a Prepared seen as a unit, so that compareCell() serves both ends. It holds
// references and must not outlive the Prepared.
struct BoundRef {
    const std::optional<NumberBound>& number;
    const std::optional<NumberKey>& key;
    const std::optional<std::string>& bytes;
    const std::optional<QString>& text;
    bool present() const { return number || key || bytes || text; }
};

bool matches(const Prepared& p, const CellView& cell, QCollator& collator) {
    const bool null = cell.kind == CellView::Kind::Null;
    switch (p.op) {
    case FilterOperator::IsNull:
        return null;
    case FilterOperator::IsNotNull:
        return !null;
    case FilterOperator::Contains:
        return !null && cellText(cell).contains(p.needle, Qt::CaseInsensitive);
    case FilterOperator::StartsWith:
        return !null && cellText(cell).startsWith(p.needle, Qt::CaseInsensitive);
    case FilterOperator::Equals:
    case FilterOperator::Range:
        break;
    }
    // NULL fails Equals and Range before any value is read.
    if (null)
        return false;
    // Equal bytes settle the common case without converting to UTF-16 and collating. Other bytes
    // may still be equal in the collation, so a difference decides nothing yet.
    if (p.op == FilterOperator::Equals && p.kind == SortKind::Collated &&
        cell.bytes == p.equalBytes)
        return true;
    const BoundRef low{p.lowNumber, p.lowKey, p.lowBytes, p.lowText};
    const BoundRef high{p.highNumber, p.highKey, p.highBytes, p.highText};
    // Both ends hold the same text, so one collation does instead of two.
    if (p.op == FilterOperator::Equals && p.kind == SortKind::Collated)
        return compareCell(p, cell, low, collator) == 0;
    if (low.present() && compareCell(p, cell, low, collator) < 0)
        return false;
    // An upper end that is met still matches, as does a missing one.
    return !high.present() || compareCell(p, cell, high, collator) <= 0;
}

} // namespace

bool filterApplies(FilterOperator op, const Field& field) {
    return field.storage != FieldStorage::Binary || op == FilterOperator::IsNull ||
           op == FilterOperator::IsNotNull;
}

// The column number is irrelevant here, since no cell is read; the Prepared is dropped and only
// the exception matters.
void checkFilter(const ColumnFilter& filter, const Field& field) {
    prepare(filter, field, 0);
}

QString operatorText(FilterOperator op) {
    switch (op) {
    case FilterOperator::Equals:
        return u"等于"_s;
    case FilterOperator::Contains:
        return u"包含"_s;
    case FilterOperator::StartsWith:
        return u"开头是"_s;
    case FilterOperator::Range:
        return u"范围"_s;
    case FilterOperator::IsNull:
        return u"为空 (NULL)"_s;
    case FilterOperator::IsNotNull:
        return u"不为空"_s;
    }
    // Reached only with a value outside the enumeration.
    return {};
}

QString filterText(const ColumnFilter& filter, const Field& field) {
    const auto quoted = [](const QString& text) { return u"“"_s + text + u"”"_s; };
    switch (filter.op) {
    case FilterOperator::IsNull:
        return field.name + u" 为空"_s;
    case FilterOperator::IsNotNull:
        return field.name + u" 不为空"_s;
    case FilterOperator::Range: {
        const bool from = !blankToMissing(filter.value).isNull();
        const bool to = !blankToMissing(filter.upTo).isNull();
        // One arg() call puts all the texts in at once. In a chain of calls, a "%2" typed by the
        // user would itself be replaced by the next text.
        if (from && to)
            return u"%1 从 %2 到 %3"_s.arg(field.name, quoted(filter.value), quoted(filter.upTo));
        if (from)
            return u"%1 ≥ %2"_s.arg(field.name, quoted(filter.value));
        return u"%1 ≤ %2"_s.arg(field.name, quoted(filter.upTo));
    }
    default:
        return u"%1 %2 %3"_s.arg(field.name, operatorText(filter.op), quoted(filter.value));
    }
}

std::vector<int> matchingRows(const RowStore& rows, const std::vector<ColumnFilter>& filters,
                              const std::vector<int>& filterColumns,
                              const std::vector<Field>& fields, const std::vector<int>& candidates,
                              const std::function<bool()>& stopped) {
    // Asked once per this many rows.
    constexpr std::size_t stopCheck = 4096;
    std::vector<Prepared> prepared;
    // Done on the calling thread before the slices start, so a DbError reaches the caller. at()
    // throws if `fields` or `filterColumns` is shorter than `filters`.
    for (std::size_t i = 0; i < filters.size(); ++i)
        prepared.push_back(prepare(filters[i], fields.at(i), filterColumns.at(i)));
    const std::size_t count =
        candidates.empty() ? static_cast<std::size_t>(rows.rowCount()) : candidates.size();
    const std::size_t slices = sliceCountFor(count);
    std::vector<std::vector<int>> found(slices);
    inSlices(count, slices, [&](std::size_t slice, std::size_t begin, std::size_t end) {
        // Each slice has its own collator and its own scratch, as cell() may leave the bytes of a
        // value in the buffer until the next call.
        QCollator collator = sortCollator();
        std::string scratch;
        std::vector<int>& mine = found[slice];
        for (std::size_t i = begin; i < end; ++i) {
            // The remainder is 0 for the first row too, so each slice that has rows asks before it
            // starts.
            if ((i - begin) % stopCheck == 0 && stopped && stopped())
                return;
            const int row = candidates.empty() ? static_cast<int>(i) : candidates[i];
            // Ends at the first filter that fails. Without filters every row passes.
            const bool all = std::all_of(prepared.begin(), prepared.end(), [&](const Prepared& p) {
                return matches(p, rows.cell(row, p.column, scratch), collator);
            });
            // Keeps the position, not the row: with candidates 7, 3, 9 of which rows 3 and 9
            // match, the answer is 1, 2.
            if (all)
                mine.push_back(static_cast<int>(i));
        }
    });
    // A slice that gave up leaves its list short, and asking again is what discards it. `stopped`
    // must therefore go on answering true once it has.
    if (stopped && stopped())
        return {};
    std::vector<int> result;
    // Slices cover rising ranges, so joining them in slice order keeps the positions ascending.
    for (const std::vector<int>& part : found)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}
