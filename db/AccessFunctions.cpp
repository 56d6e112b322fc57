/*
 * Supplies a SQLite connection with the functions and operators that Access SQL uses, following
 * Access on NULL, rounding, dates and text. registerAll() installs the callbacks on a connection,
 * and engineName() maps an Access function name to the name installed; both read the table in
 * scalars(), so an entry there serves translation and registration together. Callbacks read their
 * arguments through numberOf(), textOf(), valueText() and momentOf(), and answer through the
 * result helpers. Dates travel as text in one fixed layout and are turned into day counts for
 * arithmetic. Aggregates keep their state in memory that SQLite allocates for each group.
 */
#include "db/AccessFunctions.h"

#include "db/DbError.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <cmath>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Scalar = void (*)(sqlite3_context*, int, sqlite3_value**);

// ---- values ----

bool isNull(sqlite3_value* v) {
    return sqlite3_value_type(v) == SQLITE_NULL;
}

QString textOf(sqlite3_value* v) {
    // sqlite3_value_text must run before sqlite3_value_bytes: it may convert the value to text,
    // and the length is that of the converted form. NULL gives an empty string.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return QString::fromUtf8(bytes, sqlite3_value_bytes(v));
}

void resultText(sqlite3_context* c, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text at once, which is needed because `bytes` is
    // destroyed on return.
    sqlite3_result_text(c, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// Nothing for NULL, blobs and text that is not a number from end to end: " 12 " gives 12, "12 kg"
// gives nothing. Callers choose whether that means an error, NULL or 0.
std::optional<double> numberOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return static_cast<double>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_TEXT: {
        bool ok = false;
        const double d = textOf(v).trimmed().toDouble(&ok);
        if (ok)
            return d;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// NULL and text that is no number count as false; other numbers than 0, such as Access's -1 for
// True, count as true.
bool truthy(sqlite3_value* v) {
    const std::optional<double> n = numberOf(v);
    return n && *n != 0;
}

// Access rounds half to even wherever it turns a number into an integer.
double roundHalfEven(double x) {
    // Relies on the default floating-point rounding mode: 2.5 becomes 2, 3.5 becomes 4.
    return std::nearbyint(x);
}

void resultNumber(sqlite3_context* c, double d) {
    // Whole results are returned as integers, so 3.0 shows as 3. The limit lies below 2^53 (about
    // 9.007e15), so the double still holds the integer exactly; larger, infinite and fractional
    // values stay doubles.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
        sqlite3_result_int64(c, static_cast<sqlite3_int64>(d));
    else
        sqlite3_result_double(c, d);
}

QString numberText(double d) {
    // Whole numbers below 1e15 are written without an exponent. Others get up to 15 significant
    // digits, which hides binary noise: 0.1 + 0.2 reads "0.3".
    if (d == std::trunc(d) && std::fabs(d) < 1e15)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', 15);
}

QString valueText(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_FLOAT)
        return numberText(sqlite3_value_double(v));
    return textOf(v);
}

// ---- dates: "yyyy-MM-dd hh:mm:ss", or a number of days since 1899-12-30 ----

const QDate& dayZero() {
    static const QDate zero(1899, 12, 30);
    return zero;
}

struct Moment {
    QDate date;
    QTime time;
};

// Tries year-month-day, then month/day/year, then a bare time, which is placed on day zero.
// "3/4/1995" is therefore 4 March, and "13/4/1995" gives nothing because there is no month 13.
std::optional<Moment> momentOf(const QString& text) {
    static const QRegularExpression iso(
        u"^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"_s);
    static const QRegularExpression us(
        u"^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"_s);
    static const QRegularExpression clock(u"^\\s*(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*$"_s);
    Moment m;
    QRegularExpressionMatch match = iso.match(text);
    // The first capture group holding the hour: 4 in both date patterns, 1 in the time pattern.
    // Groups that did not take part are empty and convert to 0, so a date without a time means
    // midnight.
    int hourAt = 4;
    if (match.hasMatch()) {
        m.date =
            QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    } else if (match = us.match(text); match.hasMatch()) {
        m.date =
            QDate(match.captured(3).toInt(), match.captured(1).toInt(), match.captured(2).toInt());
    } else if (match = clock.match(text); match.hasMatch()) {
        m.date = dayZero();
        hourAt = 1;
    } else {
        return std::nullopt;
    }
    m.time = QTime(match.captured(hourAt).toInt(), match.captured(hourAt + 1).toInt(),
                   match.captured(hourAt + 2).toInt());
    if (!m.date.isValid() || !m.time.isValid())
        return std::nullopt;
    return m;
}

// The whole part counts days from day zero and the fraction is the time of day: 2.25 is 1900-01-01
// 06:00:00. It is the inverse of serialOf().
Moment momentOfSerial(double serial) {
    const double days = std::floor(serial);
    const auto seconds = static_cast<int>(std::lround((serial - days) * 86400.0));
    Moment m{dayZero().addDays(static_cast<qint64>(days)), QTime(0, 0).addSecs(seconds % 86400)};
    // Rounding to whole seconds can reach a full day: 1.999999 leaves 86399.9 seconds, which
    // rounds to 86400, so the time wraps to 00:00:00 and the date must move on by one.
    if (seconds >= 86400)
        m.date = m.date.addDays(1);
    return m;
}

// Text is parsed only as a date, so the text "2" gives nothing here, while the number 2 is read as
// a day count.
std::optional<Moment> momentOf(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_TEXT)
        return momentOf(textOf(v));
    const std::optional<double> serial = numberOf(v);
    if (!serial)
        return std::nullopt;
    return momentOfSerial(*serial);
}

QString momentText(const Moment& m) {
    return m.date.toString(u"yyyy-MM-dd"_s) + u' ' + m.time.toString(u"HH:mm:ss"_s);
}

void resultMoment(sqlite3_context* c, const Moment& m) {
    // Limits years to 100–9999 and answers NULL outside them. Four-digit years keep the text at 19
    // characters, the length storedMoment() insists on.
    if (!m.date.isValid() || m.date.year() < 100 || m.date.year() > 9999) {
        sqlite3_result_null(c);
        return;
    }
    resultText(c, momentText(m));
}

// UTC has no daylight-saving changes, so adding or subtracting seconds never skips or repeats an
// hour. The time is not converted, only labelled.
QDateTime utc(const Moment& m) {
    return QDateTime(m.date, m.time, Qt::UTC);
}

Moment momentOf(const QDateTime& t) {
    return {t.date(), t.time()};
}

const QStringList& monthNames() {
    static const QStringList names{u"一月"_s, u"二月"_s, u"三月"_s,   u"四月"_s,
                                   u"五月"_s, u"六月"_s, u"七月"_s,   u"八月"_s,
                                   u"九月"_s, u"十月"_s, u"十一月"_s, u"十二月"_s};
    return names;
}

const QStringList& dayNames() {
    static const QStringList names{u"星期日"_s, u"星期一"_s, u"星期二"_s, u"星期三"_s,
                                   u"星期四"_s, u"星期五"_s, u"星期六"_s};
    return names;
}

// 1 for Sunday … 7 for Saturday, counted from `firstDay` (1 = Sunday).
int weekdayOf(const QDate& date, int firstDay) {
    // Qt numbers Monday 1 to Sunday 7; the remainder turns that into Sunday 1 to Saturday 7. A
    // Wednesday is 4, and counted from Monday (firstDay 2) it is (4 - 2 + 7) % 7 + 1 = 3.
    const int sundayBased = date.dayOfWeek() % 7 + 1;
    return (sundayBased - firstDay + 7) % 7 + 1;
}

// ---- the functions ----

void iif(sqlite3_context* c, int, sqlite3_value** v) {
    // SQLite has already evaluated both branches when this runs; the condition only selects which
    // value is returned, with its type kept.
    sqlite3_result_value(c, truthy(v[0]) ? v[1] : v[2]);
}

void nz(sqlite3_context* c, int n, sqlite3_value** v) {
    if (!isNull(v[0]))
        sqlite3_result_value(c, v[0]);
    else if (n > 1)
        sqlite3_result_value(c, v[1]);
    else
        sqlite3_result_text(c, "", 0, SQLITE_STATIC);
}

// Arguments come in pairs of condition and value, and the first true condition wins. The bound i +
// 1 < n leaves a last argument without a partner unread.
void switchOf(sqlite3_context* c, int n, sqlite3_value** v) {
    for (int i = 0; i + 1 < n; i += 2)
        if (truthy(v[i])) {
            sqlite3_result_value(c, v[i + 1]);
            return;
        }
    sqlite3_result_null(c);
}

// The index counts from 1, which matches the argument array because v[0] is the index itself.
// Choose(2.9, 'a', 'b') takes the floor 2 and returns v[2], 'b'. An index out of range, NULL or
// not a number gives NULL.
void choose(sqlite3_context* c, int n, sqlite3_value** v) {
    const std::optional<double> index = numberOf(v[0]);
    const auto i = index ? static_cast<int>(std::floor(*index)) : 0;
    if (i >= 1 && i < n)
        sqlite3_result_value(c, v[i]);
    else
        sqlite3_result_null(c);
}

void isNullOf(sqlite3_context* c, int, sqlite3_value** v) {
    sqlite3_result_int(c, isNull(v[0]) ? 1 : 0);
}

void isNumeric(sqlite3_context* c, int, sqlite3_value** v) {
    sqlite3_result_int(c, !isNull(v[0]) && numberOf(v[0]) ? 1 : 0);
}

// Only text can be a date here; a plain number is not one, although momentOf() would read it as a
// day count.
void isDate(sqlite3_context* c, int, sqlite3_value** v) {
    sqlite3_result_int(c, sqlite3_value_type(v[0]) == SQLITE_TEXT && momentOf(v[0]) ? 1 : 0);
}

// The shared frame of the one-number functions: NULL gives NULL, a value that is no number raises
// an SQL error naming the function, and otherwise `use` sets the result. `use` runs before this
// returns, so callers may capture the context.
void requireNumber(sqlite3_context* c, sqlite3_value* v, const char* function,
                   const std::function<void(double)>& use) {
    if (isNull(v)) {
        sqlite3_result_null(c);
        return;
    }
    const std::optional<double> n = numberOf(v);
    if (!n) {
        const QByteArray message =
            u"%1 的参数不是数：%2"_s.arg(QLatin1StringView(function), valueText(v)).toUtf8();
        sqlite3_result_error(c, message.constData(), static_cast<int>(message.size()));
        return;
    }
    use(*n);
}

void cbool(sqlite3_context* c, int, sqlite3_value** v) {
    requireNumber(c, v[0], "CBool", [c](double d) { sqlite3_result_int(c, d != 0 ? 1 : 0); });
}

void cinteger(sqlite3_context* c, int, sqlite3_value** v) {
    requireNumber(c, v[0], "CInt", [c](double d) { resultNumber(c, roundHalfEven(d)); });
}

void cdouble(sqlite3_context* c, int, sqlite3_value** v) {
    requireNumber(c, v[0], "CDbl", [c](double d) { sqlite3_result_double(c, d); });
}

// Currency keeps four decimals: 2.34567 is scaled to 23456.7, rounded to 23457 and returned as
// 2.3457.
void ccurrency(sqlite3_context* c, int, sqlite3_value** v) {
    requireNumber(c, v[0], "CCur", [c](double d) {
        sqlite3_result_double(c, roundHalfEven(d * 10000.0) / 10000.0);
    });
}

void cstr(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0]))
        sqlite3_result_null(c);
    else
        resultText(c, valueText(v[0]));
}

void cvar(sqlite3_context* c, int, sqlite3_value** v) {
    sqlite3_result_value(c, v[0]);
}

// NULL stays NULL, but a value that cannot be read as a date is an error, unlike in the date-part
// functions, which answer NULL for it.
void cdate(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0])) {
        sqlite3_result_null(c);
        return;
    }
    const std::optional<Moment> m = momentOf(v[0]);
    if (m)
        resultMoment(c, *m);
    else
        sqlite3_result_error(c, "CDate: not a date", -1);
}

// Reads the number at the start of the text and ignores the rest. Spaces are removed first, so "1
// 2 3 abc" gives 123; text without a leading number gives 0.
void val(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0])) {
        sqlite3_result_null(c);
        return;
    }
    QString text = valueText(v[0]);
    text.remove(u' ');
    static const QRegularExpression leading(u"^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"_s);
    const QRegularExpressionMatch m = leading.match(text);
    resultNumber(c, m.hasMatch() ? m.captured(0).toDouble() : 0.0);
}

// Numbers that are not negative get a leading space where the minus sign would stand: Str(5) is "
// 5".
void str(sqlite3_context* c, int, sqlite3_value** v) {
    requireNumber(c, v[0], "Str",
                  [c](double d) { resultText(c, (d >= 0 ? u" "_s : QString()) + numberText(d)); });
}

// Text functions count characters, as Access does, not bytes.
void left(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0]))
        return sqlite3_result_null(c);
    resultText(c, textOf(v[0]).left(sqlite3_value_int(v[1])));
}

void right(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0]))
        return sqlite3_result_null(c);
    resultText(c, textOf(v[0]).right(sqlite3_value_int(v[1])));
}

// Start counts from 1 and Qt from 0, hence start - 1: Mid('abcdef', 2, 3) is "bcd". A start beyond
// the end gives empty text, but one below 1 is an error.
void mid(sqlite3_context* c, int n, sqlite3_value** v) {
    if (isNull(v[0]))
        return sqlite3_result_null(c);
    const int start = sqlite3_value_int(v[1]);
    if (start < 1)
        return sqlite3_result_error(c, "Mid: start must be 1 or more", -1);
    const QString text = textOf(v[0]);
    resultText(c, n > 2 ? text.mid(start - 1, sqlite3_value_int(v[2])) : text.mid(start - 1));
}

void len(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0]))
        return sqlite3_result_null(c);
    sqlite3_result_int64(c, valueText(v[0]).size());
}

// With three arguments the start position comes first and shifts the two texts by one. indexOf
// answers -1 when nothing is found, so adding 1 gives both the 1-based position and 0 for no
// match: InStr(4, 'abcabc', 'A') is 4.
void instr(sqlite3_context* c, int n, sqlite3_value** v) {
    const int first = n > 2 ? 1 : 0;
    if (isNull(v[first]) || isNull(v[first + 1]))
        return sqlite3_result_null(c);
    const qsizetype start = n > 2 ? sqlite3_value_int(v[0]) : 1;
    const QString text = valueText(v[first]);
    const QString sought = valueText(v[first + 1]);
    if (start < 1)
        return sqlite3_result_error(c, "InStr: start must be 1 or more", -1);
    sqlite3_result_int64(c, text.indexOf(sought, start - 1, Qt::CaseInsensitive) + 1);
}

// Here the optional start comes last, unlike in InStr. Without it the search runs backwards from
// the end: InStrRev('a/b/c', '/') finds index 3 and returns 4.
void instrrev(sqlite3_context* c, int n, sqlite3_value** v) {
    if (isNull(v[0]) || isNull(v[1]))
        return sqlite3_result_null(c);
    const QString text = valueText(v[0]);
    const qsizetype start = n > 2 ? sqlite3_value_int(v[2]) : -1;
    const qsizetype from = start < 0 ? -1 : start - 1;
    sqlite3_result_int64(c, text.lastIndexOf(valueText(v[1]), from, Qt::CaseInsensitive) + 1);
}

// Turns a QString function into an SQL callback. The function is a template argument and not a
// captured value because SQLite takes a plain function pointer, so each change needs a callback of
// its own.
template <QString (*change)(const QString&)>
void textChange(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0]))
        return sqlite3_result_null(c);
    resultText(c, change(valueText(v[0])));
}

QString upper(const QString& s) {
    return s.toUpper();
}
QString lower(const QString& s) {
    return s.toLower();
}
QString trimmed(const QString& s) {
    return s.trimmed();
}
// Cuts only the space character; a leading tab stays.
QString leftTrimmed(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    return s.mid(i);
}
QString rightTrimmed(const QString& s) {
    qsizetype i = s.size();
    while (i > 0 && s[i - 1] == u' ')
        --i;
    return s.left(i);
}
QString reversed(const QString& s) {
    QString r;
    r.reserve(s.size());
    for (qsizetype i = s.size(); i > 0; --i)
        r += s[i - 1];
    return r;
}

void replace(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0]))
        return sqlite3_result_null(c);
    QString text = valueText(v[0]);
    // An empty search text must be skipped, because QString::replace would insert the replacement
    // around every character. The text is then returned unchanged.
    const QString find = valueText(v[1]);
    // Replace compares as binary unless told otherwise, unlike InStr.
    if (!find.isEmpty())
        text.replace(find, valueText(v[2]), Qt::CaseSensitive);
    resultText(c, text);
}

void space(sqlite3_context* c, int, sqlite3_value** v) {
    // A negative count, and NULL, which SQLite reads as 0, give empty text.
    resultText(c, QString(std::max(0, sqlite3_value_int(v[0])), u' '));
}

// The second argument is either text, of which only the first character counts, or a character
// code: String(3, 'ab') is "aaa" and String(3, 65) is "AAA". A negative count gives empty text.
void string(sqlite3_context* c, int, sqlite3_value** v) {
    const QString pattern = sqlite3_value_type(v[1]) == SQLITE_TEXT
                                ? textOf(v[1]).left(1)
                                : QString(QChar(sqlite3_value_int(v[1])));
    resultText(c, pattern.repeated(std::max(0, sqlite3_value_int(v[0]))));
}

// Returns the UTF-16 code of the first character, the counterpart of chr(). NULL reads as empty
// text and so raises the same error.
void asc(sqlite3_context* c, int, sqlite3_value** v) {
    const QString text = valueText(v[0]);
    if (text.isEmpty())
        return sqlite3_result_error(c, "Asc: empty text", -1);
    sqlite3_result_int(c, text[0].unicode());
}

void chr(sqlite3_context* c, int, sqlite3_value** v) {
    resultText(c, QString(QChar(sqlite3_value_int(v[0]))));
}

// Like textChange(), makes one callback for each part function. NULL and values that are no date
// give NULL.
template <int (*part)(const Moment&)> void datePiece(sqlite3_context* c, int, sqlite3_value** v) {
    const std::optional<Moment> m = isNull(v[0]) ? std::nullopt : momentOf(v[0]);
    if (!m)
        return sqlite3_result_null(c);
    sqlite3_result_int(c, part(*m));
}

int yearOf(const Moment& m) {
    return m.date.year();
}
int monthOf(const Moment& m) {
    return m.date.month();
}
int dayOf(const Moment& m) {
    return m.date.day();
}
int hourOf(const Moment& m) {
    return m.time.hour();
}
int minuteOf(const Moment& m) {
    return m.time.minute();
}
int secondOf(const Moment& m) {
    return m.time.second();
}

void weekday(sqlite3_context* c, int n, sqlite3_value** v) {
    const std::optional<Moment> m = isNull(v[0]) ? std::nullopt : momentOf(v[0]);
    if (!m)
        return sqlite3_result_null(c);
    // The optional second argument is the first day of the week, 1 for Sunday. 0 is raised to 1,
    // so it means Sunday too.
    sqlite3_result_int(c, weekdayOf(m->date, n > 1 ? std::max(1, sqlite3_value_int(v[1])) : 1));
}

void monthName(sqlite3_context* c, int, sqlite3_value** v) {
    const int month = sqlite3_value_int(v[0]);
    if (month < 1 || month > 12)
        return sqlite3_result_error(c, "MonthName: month must be 1 to 12", -1);
    resultText(c, monthNames()[month - 1]);
}

// The interval names of DatePart, DateAdd and DateDiff.
enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };

// The lookup ignores case. "m" is the month and "n" the minute; "y" is the day of the year, while
// the year itself is "yyyy".
std::optional<Interval> intervalOf(const QString& name) {
    static const QHash<QString, Interval> names{
        {u"yyyy"_s, Interval::Year},   {u"q"_s, Interval::Quarter}, {u"m"_s, Interval::Month},
        {u"y"_s, Interval::DayOfYear}, {u"d"_s, Interval::Day},     {u"w"_s, Interval::Weekday},
        {u"ww"_s, Interval::Week},     {u"h"_s, Interval::Hour},    {u"n"_s, Interval::Minute},
        {u"s"_s, Interval::Second}};
    const auto found = names.find(name.toLower());
    if (found == names.end())
        return std::nullopt;
    return *found;
}

void datePart(sqlite3_context* c, int, sqlite3_value** v) {
    const std::optional<Interval> interval = intervalOf(textOf(v[0]));
    if (!interval)
        return sqlite3_result_error(c, "DatePart: unknown interval", -1);
    const std::optional<Moment> m = isNull(v[1]) ? std::nullopt : momentOf(v[1]);
    if (!m)
        return sqlite3_result_null(c);
    switch (*interval) {
    case Interval::Year:
        return sqlite3_result_int(c, m->date.year());
    case Interval::Quarter:
        // Integer division groups the months in threes: November gives (11 - 1) / 3 + 1 = 4.
        return sqlite3_result_int(c, (m->date.month() - 1) / 3 + 1);
    case Interval::Month:
        return sqlite3_result_int(c, m->date.month());
    case Interval::DayOfYear:
        return sqlite3_result_int(c, m->date.dayOfYear());
    case Interval::Day:
        return sqlite3_result_int(c, m->date.day());
    case Interval::Weekday:
        return sqlite3_result_int(c, weekdayOf(m->date, 1));
    case Interval::Week: {
        // Weeks that start on Sunday, the week of 1 January being the first.
        const QDate first(m->date.year(), 1, 1);
        // The number of days of the first week that fall before 1 January. In 2024 that day is a
        // Monday, so the offset is 1: 6 January gives (5 + 1) / 7 + 1 = 1, and Sunday 7 January
        // gives (6 + 1) / 7 + 1 = 2.
        const int offset = weekdayOf(first, 1) - 1;
        return sqlite3_result_int(c, (m->date.dayOfYear() - 1 + offset) / 7 + 1);
    }
    case Interval::Hour:
        return sqlite3_result_int(c, m->time.hour());
    case Interval::Minute:
        return sqlite3_result_int(c, m->time.minute());
    case Interval::Second:
        return sqlite3_result_int(c, m->time.second());
    }
}

void dateAdd(sqlite3_context* c, int, sqlite3_value** v) {
    const std::optional<Interval> interval = intervalOf(textOf(v[0]));
    if (!interval)
        return sqlite3_result_error(c, "DateAdd: unknown interval", -1);
    const std::optional<Moment> m = isNull(v[2]) ? std::nullopt : momentOf(v[2]);
    if (!m || isNull(v[1]))
        return sqlite3_result_null(c);
    // A fractional count is cut towards zero, so 1.9 adds one unit and -1.9 takes one away. A
    // count that is no number adds nothing.
    const auto n = static_cast<int>(std::trunc(numberOf(v[1]).value_or(0)));
    const QDateTime t = utc(*m);
    switch (*interval) {
    case Interval::Year:
        return resultMoment(c, {m->date.addYears(n), m->time});
    // Qt moves a day that the target month lacks to that month's last day: 31 January plus one
    // month is 28 or 29 February. Adding a quarter or a year works the same way.
    case Interval::Quarter:
        return resultMoment(c, {m->date.addMonths(3 * n), m->time});
    case Interval::Month:
        return resultMoment(c, {m->date.addMonths(n), m->time});
    // All three names add single days when used in DateAdd; weekends are not skipped.
    case Interval::DayOfYear:
    case Interval::Day:
    case Interval::Weekday:
        return resultMoment(c, {m->date.addDays(n), m->time});
    case Interval::Week:
        return resultMoment(c, {m->date.addDays(7LL * n), m->time});
    // Units below a day go through the date-time, so the date changes when the sum passes
    // midnight.
    case Interval::Hour:
        return resultMoment(c, momentOf(t.addSecs(3600LL * n)));
    case Interval::Minute:
        return resultMoment(c, momentOf(t.addSecs(60LL * n)));
    case Interval::Second:
        return resultMoment(c, momentOf(t.addSecs(n)));
    }
}

void dateDiff(sqlite3_context* c, int, sqlite3_value** v) {
    const std::optional<Interval> interval = intervalOf(textOf(v[0]));
    if (!interval)
        return sqlite3_result_error(c, "DateDiff: unknown interval", -1);
    const std::optional<Moment> a = isNull(v[1]) ? std::nullopt : momentOf(v[1]);
    const std::optional<Moment> b = isNull(v[2]) ? std::nullopt : momentOf(v[2]);
    if (!a || !b)
        return sqlite3_result_null(c);
    const qint64 seconds = utc(*a).secsTo(utc(*b));
    // Access counts the boundaries crossed, not whole intervals elapsed.
    switch (*interval) {
    // Only the year numbers matter: from 2023-12-31 to 2024-01-01 is 1, though a single day has
    // passed.
    case Interval::Year:
        return sqlite3_result_int64(c, b->date.year() - a->date.year());
    // Turns each date into a running quarter and subtracts: from November 2023 to February 2024 is
    // 4 + 0 - 3 = 1.
    case Interval::Quarter:
        return sqlite3_result_int64(c, (b->date.year() - a->date.year()) * 4 +
                                           (b->date.month() - 1) / 3 - (a->date.month() - 1) / 3);
    case Interval::Month:
        return sqlite3_result_int64(c, (b->date.year() - a->date.year()) * 12 + b->date.month() -
                                           a->date.month());
    case Interval::DayOfYear:
    case Interval::Day:
        return sqlite3_result_int64(c, a->date.daysTo(b->date));
    // Counts whole spans of seven days, whereas "ww" below counts the Sundays crossed. From
    // Saturday 2024-01-06 to Sunday 2024-01-07 this gives 0 and "ww" gives 1.
    case Interval::Weekday:
        return sqlite3_result_int64(c, a->date.daysTo(b->date) / 7);
    case Interval::Week: {
        // Moves each date back to the Sunday that begins its week. The distance between two
        // Sundays is a multiple of 7, so the division leaves no remainder.
        const QDate sundayA = a->date.addDays(-(weekdayOf(a->date, 1) - 1));
        const QDate sundayB = b->date.addDays(-(weekdayOf(b->date, 1) - 1));
        return sqlite3_result_int64(c, sundayA.daysTo(sundayB) / 7);
    }
    case Interval::Hour:
        return sqlite3_result_int64(c, (utc(*b).toSecsSinceEpoch() / 3600) -
                                           (utc(*a).toSecsSinceEpoch() / 3600));
    case Interval::Minute:
        return sqlite3_result_int64(c, (utc(*b).toSecsSinceEpoch() / 60) -
                                           (utc(*a).toSecsSinceEpoch() / 60));
    case Interval::Second:
        return sqlite3_result_int64(c, seconds);
    }
}

void dateSerial(sqlite3_context* c, int, sqlite3_value** v) {
    // Months and days out of range carry over, as in Access: DateSerial(1995, 13, 1) is 1996.
    const QDate date = QDate(sqlite3_value_int(v[0]), 1, 1)
                           .addMonths(sqlite3_value_int(v[1]) - 1)
                           .addDays(sqlite3_value_int(v[2]) - 1);
    // Starting from 1 January, month and day are added less one. A day of 0 is thus the last day
    // of the month before: DateSerial(2024, 3, 0) goes to 1 March, then back to 29 February.
    resultMoment(c, {date, QTime(0, 0)});
}

void timeSerial(sqlite3_context* c, int, sqlite3_value** v) {
    // Summing in 64-bit seconds lets parts out of range carry over: TimeSerial(1, 90, 0) is 9000
    // seconds, or 02:30:00. Past 24 hours the result moves to the day after day zero.
    const qint64 seconds =
        3600LL * sqlite3_value_int(v[0]) + 60LL * sqlite3_value_int(v[1]) + sqlite3_value_int(v[2]);
    resultMoment(c, momentOf(utc({dayZero(), QTime(0, 0)}).addSecs(seconds)));
}

void dateValue(sqlite3_context* c, int, sqlite3_value** v) {
    const std::optional<Moment> m = isNull(v[0]) ? std::nullopt : momentOf(v[0]);
    if (!m)
        return sqlite3_result_null(c);
    resultMoment(c, {m->date, QTime(0, 0)});
}

Moment now() {
    const QDateTime local = QDateTime::currentDateTime();
    // Drops the milliseconds, so the moment equals the one read back from its text, which holds
    // whole seconds.
    return {local.date(), QTime(local.time().hour(), local.time().minute(), local.time().second())};
}

void nowOf(sqlite3_context* c, int, sqlite3_value**) {
    resultMoment(c, now());
}

void dateOf(sqlite3_context* c, int, sqlite3_value**) {
    resultMoment(c, {now().date, QTime(0, 0)});
}

void timeOf(sqlite3_context* c, int, sqlite3_value**) {
    // A time alone is kept on day zero, the same convention momentOf() uses for text that holds
    // only a time.
    resultMoment(c, {dayZero(), now().time});
}

// Wraps a mathematical function as a callback. The function reports an argument outside its domain
// by returning NaN, as logOf() and sqrtOf() do, and that becomes an SQL error here.
template <double (*f)(double)> void numeric(sqlite3_context* c, int, sqlite3_value** v) {
    requireNumber(c, v[0], "", [c](double d) {
        const double r = f(d);
        if (std::isnan(r))
            sqlite3_result_error(c, "invalid argument", -1);
        else
            resultNumber(c, r);
    });
}

double sign(double d) {
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}
double logOf(double d) {
    return d > 0 ? std::log(d) : std::nan("");
}
double sqrtOf(double d) {
    return d >= 0 ? std::sqrt(d) : std::nan("");
}
double expOf(double d) {
    return std::exp(d);
}
double absOf(double d) {
    return std::fabs(d);
}
double floorOf(double d) {
    return std::floor(d);
}
double truncOf(double d) {
    return std::trunc(d);
}
double ceilOf(double d) {
    return std::ceil(d);
}

void round(sqlite3_context* c, int n, sqlite3_value** v) {
    // Places are read before the value is checked, so the lambda can capture them. Without the
    // argument the value is rounded to a whole number.
    const int places = n > 1 ? sqlite3_value_int(v[1]) : 0;
    requireNumber(c, v[0], "Round", [c, places](double d) {
        const double scale = std::pow(10.0, places);
        // The scaled value is first cut to 15 digits, so that 2.675 (2.67499999… as a double)
        // rounds as the decimal number it was written as.
        const double scaled = QString::number(d * scale, 'g', 15).toDouble();
        // For 2.675 and two places the scaled value is cut to 267.5, rounds to the even 268 and
        // returns 2.68. With places asked for, the result stays a double even if it is whole.
        const double r = roundHalfEven(scaled) / scale;
        if (places > 0)
            sqlite3_result_double(c, r);
        else
            resultNumber(c, r);
    });
}

// NULL on either side gives NULL; text that is no number counts as 0.
void power(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0]) || isNull(v[1]))
        return sqlite3_result_null(c);
    resultNumber(c, std::pow(numberOf(v[0]).value_or(0), numberOf(v[1]).value_or(0)));
}

void integerDivision(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0]) || isNull(v[1]))
        return sqlite3_result_null(c);
    const double a = roundHalfEven(numberOf(v[0]).value_or(0));
    const double b = roundHalfEven(numberOf(v[1]).value_or(0));
    // Tested after the rounding, so a divisor such as 0.4, which rounds to 0, is caught as well.
    if (b == 0)
        return sqlite3_result_error(c, "除数为零", -1);
    resultNumber(c, std::trunc(a / b));
}

void modulo(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0]) || isNull(v[1]))
        return sqlite3_result_null(c);
    const double a = roundHalfEven(numberOf(v[0]).value_or(0));
    const double b = roundHalfEven(numberOf(v[1]).value_or(0));
    if (b == 0)
        return sqlite3_result_error(c, "除数为零", -1);
    // fmod takes the sign of the left side: -7 Mod 3 is -1. The operands are rounded as in
    // integerDivision().
    resultNumber(c, std::fmod(a, b));
}

// A date as the copies keep it: exactly "yyyy-MM-dd hh:mm:ss".
std::optional<Moment> storedMoment(sqlite3_value* v) {
    // The exact length separates stored dates from text that merely looks like one: "2024-1-5"
    // remains text for + and -, although the date functions would accept it.
    if (sqlite3_value_type(v) != SQLITE_TEXT || sqlite3_value_bytes(v) != 19)
        return std::nullopt;
    return momentOf(textOf(v));
}

// Days since day zero plus the time as a fraction of 86400 seconds: 1900-01-01 06:00:00 is 2 +
// 0.25.
double serialOf(const Moment& m) {
    return static_cast<double>(dayZero().daysTo(m.date)) +
           static_cast<double>(QTime(0, 0).secsTo(m.time)) / 86400.0;
}

void typeMismatch(sqlite3_context* c, sqlite3_value* a, sqlite3_value* b) {
    const QByteArray message = u"类型不匹配：%1 与 %2"_s.arg(valueText(a), valueText(b)).toUtf8();
    sqlite3_result_error(c, message.constData(), static_cast<int>(message.size()));
}

void addNumbers(sqlite3_context* c, sqlite3_value* a, sqlite3_value* b, bool subtract) {
    // Two integers are added as 64-bit integers, since a double would lose digits above 2^53. Only
    // when that overflows does the sum fall through to doubles.
    if (sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER) {
        sqlite3_int64 r = 0;
        const bool overflow =
            subtract ? __builtin_sub_overflow(sqlite3_value_int64(a), sqlite3_value_int64(b), &r)
                     : __builtin_add_overflow(sqlite3_value_int64(a), sqlite3_value_int64(b), &r);
        if (!overflow)
            return sqlite3_result_int64(c, r);
    }
    const std::optional<double> x = numberOf(a);
    const std::optional<double> y = numberOf(b);
    if (!x || !y)
        return typeMismatch(c, a, b);
    const double r = subtract ? *x - *y : *x + *y;
    // A float operand keeps the result a float, so 1.5 + 1.5 is 3.0. Otherwise, as with numbers
    // held as text, a whole result becomes an integer.
    if (sqlite3_value_type(a) == SQLITE_FLOAT || sqlite3_value_type(b) == SQLITE_FLOAT)
        sqlite3_result_double(c, r);
    else
        resultNumber(c, r);
}

// +: numbers add, a number of days moves a date, and two texts are joined.
void add(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0]) || isNull(v[1]))
        return sqlite3_result_null(c);
    // Dates must be tested before the joining of texts, because a stored date is itself text. The
    // order of the tests gives: a date and 2 a later date, '1' + '2' the text "12", and 1 + '2'
    // the number 3.
    const std::optional<Moment> a = storedMoment(v[0]);
    const std::optional<Moment> b = storedMoment(v[1]);
    if (a && !b && numberOf(v[1]))
        return resultMoment(c, momentOfSerial(serialOf(*a) + *numberOf(v[1])));
    if (b && !a && numberOf(v[0]))
        return resultMoment(c, momentOfSerial(serialOf(*b) + *numberOf(v[0])));
    if (sqlite3_value_type(v[0]) == SQLITE_TEXT && sqlite3_value_type(v[1]) == SQLITE_TEXT)
        return resultText(c, textOf(v[0]) + textOf(v[1]));
    addNumbers(c, v[0], v[1], false);
}

// -: numbers subtract, a date less days is a date, a date less a date the days between.
void subtract(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0]) || isNull(v[1]))
        return sqlite3_result_null(c);
    const std::optional<Moment> a = storedMoment(v[0]);
    const std::optional<Moment> b = storedMoment(v[1]);
    // The difference may be fractional: noon on 2 January less midnight on 1 January is 1.5.
    if (a && b)
        return resultNumber(c, serialOf(*a) - serialOf(*b));
    if (a && numberOf(v[1]))
        return resultMoment(c, momentOfSerial(serialOf(*a) - *numberOf(v[1])));
    // Also receives a number less a date. The date's text is no number, so that ends in the type
    // mismatch error.
    addNumbers(c, v[0], v[1], true);
}

// `&`: NULL counts as empty text, and only NULL & NULL is NULL.
void concat(sqlite3_context* c, int n, sqlite3_value** v) {
    QString text;
    // Tells an empty text among the arguments from NULLs only: '' & NULL is empty text, while NULL
    // & NULL is NULL.
    bool any = false;
    for (int i = 0; i < n; ++i) {
        if (isNull(v[i]))
            continue;
        any = true;
        text += valueText(v[i]);
    }
    if (any)
        resultText(c, text);
    else
        sqlite3_result_null(c);
}

// Access's Like: * any text, ? one character, # one digit, [a-z] [!a-z] a set; the case of
// letters does not count.
bool likeMatches(const QString& pattern, qsizetype p, const QString& text, qsizetype t) {
    // Walks pattern and text together; each turn consumes one pattern element and one character,
    // except for *, which tries the rest of the pattern at each later position. For "a*c" and
    // "abbc" the rest "c" fails at positions 1 and 2 and matches at 3.
    while (p < pattern.size()) {
        const QChar c = pattern[p];
        if (c == u'*') {
            // A run of stars means the same as one, and collapsing it spares a level of recursion
            // for each. If nothing follows, whatever text is left matches.
            while (p < pattern.size() && pattern[p] == u'*')
                ++p;
            if (p == pattern.size())
                return true;
            for (qsizetype from = t; from <= text.size(); ++from)
                if (likeMatches(pattern, p, text, from))
                    return true;
            return false;
        }
        if (t >= text.size())
            return false;
        const QChar ch = text[t];
        if (c == u'?') {
            ++p;
        } else if (c == u'#') {
            if (!ch.isDigit())
                return false;
            ++p;
        } else if (c == u'[') {
            // A set without its closing bracket matches nothing.
            const qsizetype close = pattern.indexOf(u']', p + 1);
            if (close < 0)
                return false;
            QString set = pattern.mid(p + 1, close - p - 1);
            const bool negated = set.startsWith(u'!');
            if (negated)
                set.remove(0, 1);
            bool inSet = false;
            const QChar folded = ch.toCaseFolded();
            for (qsizetype i = 0; i < set.size(); ++i) {
                // A range needs a character on both sides of the hyphen, so in "[a-]" the hyphen
                // stands for itself. All sides are case-folded, so [A-C] also accepts "b".
                if (i + 2 < set.size() && set[i + 1] == u'-') {
                    inSet = inSet || (folded >= set[i].toCaseFolded() &&
                                      folded <= set[i + 2].toCaseFolded());
                    i += 2;
                } else {
                    inSet = inSet || folded == set[i].toCaseFolded();
                }
            }
            // Covers both forms in one test: a plain set fails when the character is not in it, a
            // negated set when it is.
            if (inSet == negated)
                return false;
            p = close + 1;
        } else {
            if (c.toCaseFolded() != ch.toCaseFolded())
                return false;
            ++p;
        }
        ++t;
    }
    // The pattern is used up, and the match holds only if the text is too: "ab" does not match
    // "abc".
    return t == text.size();
}

// SQLite calls like(pattern, value) for `value LIKE pattern`.
void like(sqlite3_context* c, int, sqlite3_value** v) {
    if (isNull(v[0]) || isNull(v[1]))
        return sqlite3_result_null(c);
    sqlite3_result_int(c, likeMatches(valueText(v[0]), 0, valueText(v[1]), 0) ? 1 : 0);
}

// ---- Format ----

QString formatNumber(double d, const QString& pattern) {
    // Percent scales before the digits are made, so 0.256 with "0.00%" becomes 25.6 and then
    // "25.60%".
    const bool percent = pattern.contains(u'%');
    if (percent)
        d *= 100;
    const qsizetype point = pattern.indexOf(u'.');
    const QString fraction = point < 0 ? QString() : pattern.mid(point + 1);
    int places = 0;
    int optionalPlaces = 0;
    // After the point, 0 stands for a digit that is shown in any case and # for one shown only if
    // needed. The number is first written with both kinds, then trailing zeros are cut down to the
    // required places.
    for (QChar ch : fraction) {
        if (ch == u'0')
            ++places;
        else if (ch == u'#')
            ++optionalPlaces;
    }
    const QString whole = point < 0 ? pattern : pattern.left(point);
    const bool grouped = whole.contains(u',');
    const auto minimumDigits = static_cast<int>(whole.count(u'0'));
    QString text = QString::number(std::fabs(d), 'f', places + optionalPlaces);
    if (optionalPlaces > 0) {
        // With "0.0##", 1.5 is written "1.500" and cut to "1.5", as one place is required. With
        // "0.##", 2 becomes "2." and then loses the bare point as well.
        while (text.endsWith(u'0') && text.size() - text.indexOf(u'.') - 1 > places)
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    qsizetype dot = text.indexOf(u'.');
    QString integral = dot < 0 ? text : text.left(dot);
    const QString decimals = dot < 0 ? QString() : text.mid(dot);
    // A pattern without a 0 before the point drops a lone zero there: 0.5 with "#.##" is ".5".
    if (integral == u"0"_s && minimumDigits == 0)
        integral.clear();
    while (integral.size() < minimumDigits)
        integral.prepend(u'0');
    // Inserts from the right so the earlier positions stay valid: "1234567" becomes "1234,567" and
    // then "1,234,567".
    if (grouped)
        for (qsizetype i = integral.size() - 3; i > 0; i -= 3)
            integral.insert(i, u',');
    QString result = integral + decimals;
    // The text was made from the absolute value, so the sign is added last, and only if a digit
    // other than 0 is left: -0.001 with "0.00" gives "0.00" without a minus.
    if (d < 0 && result.contains(QRegularExpression(u"[1-9]"_s)))
        result.prepend(u'-');
    return result + (percent ? u"%"_s : QString());
}

QString formatMoment(const Moment& m, const QString& pattern) {
    QString out;
    // Decides what m means. After an hour, with only colons or spaces between, it is the minute;
    // so it is when a colon follows. In "hh:mm" the hour sets the flag and the colon keeps it, so
    // mm is minutes; in "yyyy-mm-dd" it is the month.
    bool afterHour = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == c)
            ++run;
        // The pattern is read in runs of the same letter, whatever its case, and the length of the
        // run picks the form: for 2005, "yy" gives "05" and "yyyy" gives "2005".
        if (c == u'y') {
            out += run >= 3 ? QString::number(m.date.year())
                            : QString::number(m.date.year() % 100).rightJustified(2, u'0');
        } else if (c == u'm' && (afterHour || pattern.mid(i + run).trimmed().startsWith(u':') ||
                                 pattern.mid(i + run).startsWith(u":"_s))) {
            out += run >= 2 ? m.time.toString(u"mm"_s) : QString::number(m.time.minute());
        } else if (c == u'm') {
            if (run >= 4)
                out += monthNames()[m.date.month() - 1];
            else if (run == 3)
                out += monthNames()[m.date.month() - 1];
            else
                out += run == 2 ? QString::number(m.date.month()).rightJustified(2, u'0')
                                : QString::number(m.date.month());
        } else if (c == u'd') {
            if (run >= 3)
                out += dayNames()[m.date.dayOfWeek() % 7];
            else
                out += run == 2 ? QString::number(m.date.day()).rightJustified(2, u'0')
                                : QString::number(m.date.day());
        } else if (c == u'h') {
            out += run >= 2 ? m.time.toString(u"HH"_s) : QString::number(m.time.hour());
            afterHour = true;
            i += run;
            // Skips the reset at the end of the loop, which would clear the flag just set.
            continue;
        } else if (c == u'n') {
            out += run >= 2 ? m.time.toString(u"mm"_s) : QString::number(m.time.minute());
        } else if (c == u's') {
            out += run >= 2 ? m.time.toString(u"ss"_s) : QString::number(m.time.second());
        } else if (pattern.mid(i, 5).compare(u"AM/PM"_s, Qt::CaseInsensitive) == 0) {
            out += m.time.hour() < 12 ? u"AM"_s : u"PM"_s;
            run = 5;
        } else {
            // Characters without a meaning are copied as they stand, such as the hyphens and
            // Chinese signs in the named formats.
            out += pattern.mid(i, run);
        }
        if (c != u':' && c != u' ')
            afterHour = false;
        i += run;
    }
    return out;
}

void format(sqlite3_context* c, int n, sqlite3_value** v) {
    if (isNull(v[0]))
        return sqlite3_result_null(c);
    // Without a format, the value is returned as its plain text.
    if (n < 2 || textOf(v[1]).isEmpty())
        return resultText(c, valueText(v[0]));
    const QString pattern = textOf(v[1]);
    const QString named = pattern.toLower();
    // Only text is read as a date at this point. A number becomes one only under a named date
    // format further down; with other patterns it is formatted as a number.
    const std::optional<Moment> moment =
        sqlite3_value_type(v[0]) == SQLITE_TEXT ? momentOf(v[0]) : std::nullopt;
    const std::optional<double> number = numberOf(v[0]);
    static const QHash<QString, QString> dateFormats{
        {u"short date"_s, u"yyyy-mm-dd"_s},   {u"medium date"_s, u"yy-mmm-dd"_s},
        {u"long date"_s, u"yyyy年m月d日"_s},  {u"short time"_s, u"hh:nn"_s},
        {u"medium time"_s, u"hh:nn AM/PM"_s}, {u"long time"_s, u"hh:nn:ss"_s}};
    if (named == u"general date"_s && moment)
        return resultText(c, moment->time == QTime(0, 0)
                                 ? formatMoment(*moment, u"yyyy-mm-dd"_s)
                                 : formatMoment(*moment, u"yyyy-mm-dd hh:nn:ss"_s));
    if (const auto found = dateFormats.find(named); found != dateFormats.end()) {
        const std::optional<Moment> m = moment ? moment : momentOf(v[0]);
        // A named date format applied to something that is no date returns the value's text
        // instead of an error.
        return m ? resultText(c, formatMoment(*m, *found)) : resultText(c, valueText(v[0]));
    }
    if (number && !moment) {
        static const QHash<QString, QString> numberFormats{
            {u"general number"_s, QString()}, {u"currency"_s, u"¥#,##0.00"_s},
            {u"fixed"_s, u"0.00"_s},          {u"standard"_s, u"#,##0.00"_s},
            {u"percent"_s, u"0.00%"_s},       {u"scientific"_s, QString()}};
        if (named == u"yes/no"_s)
            return resultText(c, *number != 0 ? u"Yes"_s : u"No"_s);
        if (named == u"true/false"_s)
            return resultText(c, *number != 0 ? u"True"_s : u"False"_s);
        if (named == u"on/off"_s)
            return resultText(c, *number != 0 ? u"On"_s : u"Off"_s);
        if (named == u"scientific"_s)
            return resultText(c, QString::number(*number, 'E', 2));
        if (named == u"general number"_s)
            return resultText(c, numberText(*number));
        if (const auto found = numberFormats.find(named); found != numberFormats.end()) {
            const QString& p = *found;
            // formatNumber() builds only digits, separators, sign and percent, so the currency
            // sign is taken off the pattern and put in front of its result.
            const QString prefix = p.startsWith(u'¥') ? u"¥"_s : QString();
            return resultText(c, prefix + formatNumber(*number, p.mid(prefix.size())));
        }
        return resultText(c, formatNumber(*number, pattern));
    }
    if (moment)
        return resultText(c, formatMoment(*moment, pattern));
    resultText(c, valueText(v[0]));
}

// ---- aggregates ----

struct FirstLast {
    // SQLite hands out this memory zeroed and runs no constructor, so all-zero bytes have to mean
    // "no row yet". The value is a duplicate owned by the state and released in firstLastFinal().
    sqlite3_value* value = nullptr;
};

template <bool keepFirst> void firstLastStep(sqlite3_context* c, int, sqlite3_value** v) {
    auto* state = static_cast<FirstLast*>(sqlite3_aggregate_context(c, sizeof(FirstLast)));
    if (!state)
        return sqlite3_result_error_nomem(c);
    // The pointer is set once a row was seen, even if its value was NULL, so First returns NULL
    // when the first row holds NULL.
    if (keepFirst && state->value)
        return;
    sqlite3_value_free(state->value);
    // The argument is valid only during this call, hence the duplicate. The one kept before is
    // freed first; freeing a null pointer does nothing.
    state->value = sqlite3_value_dup(v[0]);
}

void firstLastFinal(sqlite3_context* c) {
    // Size 0 asks for existing memory without allocating, so a group without rows gives a null
    // pointer and the result NULL.
    auto* state = static_cast<FirstLast*>(sqlite3_aggregate_context(c, 0));
    if (!state || !state->value)
        return sqlite3_result_null(c);
    sqlite3_result_value(c, state->value);
    // SQLite releases the state's memory but not what it points to. sqlite3_result_value has made
    // its own copy by now.
    sqlite3_value_free(state->value);
    state->value = nullptr;
}

// Welford's running mean and sum of squares: no cancellation over large values.
struct Spread {
    // Starts from zeroed memory like FirstLast, which is why the initial values must all be zero.
    sqlite3_int64 count = 0;
    double mean = 0;
    double squares = 0;
};

void spreadStep(sqlite3_context* c, int, sqlite3_value** v) {
    auto* state = static_cast<Spread*>(sqlite3_aggregate_context(c, sizeof(Spread)));
    if (!state)
        return sqlite3_result_error_nomem(c);
    const std::optional<double> x = isNull(v[0]) ? std::nullopt : numberOf(v[0]);
    if (!x)
        return;
    ++state->count;
    // The old mean gives delta and the new mean the second factor. For 2 and then 4: the mean goes
    // 2, 3 and the squares 0, then 2 * (4 - 3) = 2. NULL and text that is no number are left out
    // of the count.
    const double delta = *x - state->mean;
    state->mean += delta / static_cast<double>(state->count);
    state->squares += delta * (*x - state->mean);
}

template <bool sample, bool root> void spreadFinal(sqlite3_context* c) {
    auto* state = static_cast<Spread*>(sqlite3_aggregate_context(c, 0));
    // A sample divides by the count less one, a population by the count. For 2 and 4, squares of 2
    // give 2 / 1 = 2 or 2 / 2 = 1. A sample of one value has the divisor 0 and gives NULL.
    const sqlite3_int64 divisor = state ? state->count - (sample ? 1 : 0) : 0;
    if (!state || divisor <= 0)
        return sqlite3_result_null(c);
    const double variance = state->squares / static_cast<double>(divisor);
    sqlite3_result_double(c, root ? std::sqrt(variance) : variance);
}

struct Definition {
    const char* access; // Access's name
    const char* engine; // registered as
    // Both bounds are inclusive. registerAll() installs the function once for each count between
    // them, so SQLite itself rejects calls with another count and the callback may index its
    // arguments up to minArgs unchecked.
    int minArgs;
    int maxArgs;
    Scalar function;
};

const std::vector<Definition>& scalars() {
    // Two Access names may share an engine name, as CDate and CVDate do. They must then have the
    // same function, because the later registration replaces the earlier one.
    static const std::vector<Definition> all{
        {"IIf", "acc_iif", 3, 3, iif},
        {"Nz", "acc_nz", 1, 2, nz},
        {"Switch", "acc_switch", 2, 64, switchOf},
        {"Choose", "acc_choose", 2, 64, choose},
        {"IsNull", "acc_isnull", 1, 1, isNullOf},
        {"IsNumeric", "acc_isnumeric", 1, 1, isNumeric},
        {"IsDate", "acc_isdate", 1, 1, isDate},
        {"CBool", "acc_cbool", 1, 1, cbool},
        {"CByte", "acc_cbyte", 1, 1, cinteger},
        {"CInt", "acc_cint", 1, 1, cinteger},
        {"CLng", "acc_clng", 1, 1, cinteger},
        {"CSng", "acc_csng", 1, 1, cdouble},
        {"CDbl", "acc_cdbl", 1, 1, cdouble},
        {"CDec", "acc_cdec", 1, 1, cdouble},
        {"CCur", "acc_ccur", 1, 1, ccurrency},
        {"CStr", "acc_cstr", 1, 1, cstr},
        {"CDate", "acc_cdate", 1, 1, cdate},
        {"CVDate", "acc_cdate", 1, 1, cdate},
        {"CVar", "acc_cvar", 1, 1, cvar},
        {"Val", "acc_val", 1, 1, val},
        {"Str", "acc_str", 1, 1, str},
        {"Format", "acc_format", 1, 2, format},
        {"Left", "acc_left", 2, 2, left},
        {"Right", "acc_right", 2, 2, right},
        {"Mid", "acc_mid", 2, 3, mid},
        {"Len", "acc_len", 1, 1, len},
        {"InStr", "acc_instr", 2, 3, instr},
        {"InStrRev", "acc_instrrev", 2, 3, instrrev},
        {"UCase", "acc_ucase", 1, 1, textChange<upper>},
        {"LCase", "acc_lcase", 1, 1, textChange<lower>},
        {"Trim", "acc_trim", 1, 1, textChange<trimmed>},
        {"LTrim", "acc_ltrim", 1, 1, textChange<leftTrimmed>},
        {"RTrim", "acc_rtrim", 1, 1, textChange<rightTrimmed>},
        {"StrReverse", "acc_strreverse", 1, 1, textChange<reversed>},
        {"Replace", "acc_replace", 3, 3, replace},
        {"Space", "acc_space", 1, 1, space},
        {"String", "acc_string", 2, 2, string},
        {"Asc", "acc_asc", 1, 1, asc},
        {"AscW", "acc_asc", 1, 1, asc},
        {"Chr", "acc_chr", 1, 1, chr},
        {"ChrW", "acc_chr", 1, 1, chr},
        {"Year", "acc_year", 1, 1, datePiece<yearOf>},
        {"Month", "acc_month", 1, 1, datePiece<monthOf>},
        {"Day", "acc_day", 1, 1, datePiece<dayOf>},
        {"Hour", "acc_hour", 1, 1, datePiece<hourOf>},
        {"Minute", "acc_minute", 1, 1, datePiece<minuteOf>},
        {"Second", "acc_second", 1, 1, datePiece<secondOf>},
        {"Weekday", "acc_weekday", 1, 2, weekday},
        {"MonthName", "acc_monthname", 1, 2, monthName},
        {"DatePart", "acc_datepart", 2, 4, datePart},
        {"DateAdd", "acc_dateadd", 3, 3, dateAdd},
        {"DateDiff", "acc_datediff", 3, 5, dateDiff},
        {"DateSerial", "acc_dateserial", 3, 3, dateSerial},
        {"DateValue", "acc_datevalue", 1, 1, dateValue},
        {"TimeSerial", "acc_timeserial", 3, 3, timeSerial},
        {"Now", "acc_now", 0, 0, nowOf},
        {"Date", "acc_date", 0, 0, dateOf},
        {"Time", "acc_time", 0, 0, timeOf},
        {"Abs", "acc_abs", 1, 1, numeric<absOf>},
        {"Int", "acc_int", 1, 1, numeric<floorOf>},
        {"Fix", "acc_fix", 1, 1, numeric<truncOf>},
        {"Round", "acc_round", 1, 2, round},
        {"Sgn", "acc_sgn", 1, 1, numeric<sign>},
        {"Sqr", "acc_sqr", 1, 1, numeric<sqrtOf>},
        {"Exp", "acc_exp", 1, 1, numeric<expOf>},
        {"Log", "acc_log", 1, 1, numeric<logOf>},
    };
    return all;
}

// Functions the translation calls for Access's operators, and the engine's own aggregates.
const QHash<QString, QString>& otherNames() {
    // The keys are upper case because engineName() looks them up with an upper-cased name.
    static const QHash<QString, QString> names{
        {u"SUM"_s, u"sum"_s},       {u"AVG"_s, u"avg"_s},         {u"COUNT"_s, u"count"_s},
        {u"MIN"_s, u"min"_s},       {u"MAX"_s, u"max"_s},         {u"FIRST"_s, u"acc_first"_s},
        {u"LAST"_s, u"acc_last"_s}, {u"STDEV"_s, u"acc_stdev"_s}, {u"STDEVP"_s, u"acc_stdevp"_s},
        {u"VAR"_s, u"acc_var"_s},   {u"VARP"_s, u"acc_varp"_s}};
    return names;
}

void check(sqlite3* db, int rc, const char* name) {
    if (rc != SQLITE_OK)
        throw DbError(u"无法在内嵌数据库中注册函数 %1：%2"_s.arg(
            QLatin1StringView(name), QString::fromUtf8(sqlite3_errmsg(db))));
}

void define(sqlite3* db, const char* name, int args, Scalar function) {
    // Now, Date and Time answer differently from one call to the next.
    const bool clock = function == nowOf || function == dateOf || function == timeOf;
    // The deterministic flag lets SQLite compute a call with constant arguments once and reuse the
    // result, which a clock function must not allow.
    const int flags = SQLITE_UTF8 | (clock ? 0 : SQLITE_DETERMINISTIC);
    check(db,
          sqlite3_create_function_v2(db, name, args, flags, nullptr, function, nullptr, nullptr,
                                     nullptr),
          name);
}

void defineAggregate(sqlite3* db, const char* name, Scalar step, void (*final)(sqlite3_context*)) {
    // An aggregate passes null for the scalar callback and supplies the step and final pair
    // instead. All of them take exactly one argument.
    check(db,
          sqlite3_create_function_v2(db, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                     nullptr, step, final, nullptr),
          name);
}

} // namespace

// Ignores case and one trailing $, so "Left$" and "LEFT" both give "acc_left". The scalar table is
// searched first, then the aggregates; an unknown name gives an empty string, which callers have
// to test for.
QString AccessFunctions::engineName(const QString& accessName) {
    QString name = accessName;
    if (name.endsWith(u'$'))
        name.chop(1);
    const QString upper = name.toUpper();
    for (const Definition& d : scalars())
        if (QString::fromLatin1(d.access).toUpper() == upper)
            return QString::fromLatin1(d.engine);
    return otherNames().value(upper);
}

// Functions belong to a single connection, so this must run on each one before it executes
// translated SQL. The first failed registration throws and leaves those already made in place.
void AccessFunctions::registerAll(sqlite3* db) {
    for (const Definition& d : scalars())
        for (int args = d.minArgs; args <= d.maxArgs; ++args)
            define(db, d.engine, args, d.function);
    define(db, "acc_power", 2, power);
    define(db, "acc_intdiv", 2, integerDivision);
    define(db, "acc_mod", 2, modulo);
    // -1 accepts any number of arguments, so a chain of & can become one call.
    define(db, "acc_concat", -1, concat);
    define(db, "acc_add", 2, add);
    define(db, "acc_subtract", 2, subtract);
    define(db, "acc_ceiling", 1, numeric<ceilOf>);
    // Takes the place of SQLite's own two-argument like(), so the LIKE operator on this connection
    // follows Access's wildcards instead of % and _.
    define(db, "like", 2, like);
    defineAggregate(db, "acc_first", firstLastStep<true>, firstLastFinal);
    defineAggregate(db, "acc_last", firstLastStep<false>, firstLastFinal);
    defineAggregate(db, "acc_stdev", spreadStep, spreadFinal<true, true>);
    defineAggregate(db, "acc_stdevp", spreadStep, spreadFinal<false, true>);
    defineAggregate(db, "acc_var", spreadStep, spreadFinal<true, false>);
    defineAggregate(db, "acc_varp", spreadStep, spreadFinal<false, false>);
}
