/*
 * Turns the raw bytes of a Jet column value into a QVariant and back, and tells whether a value
 * read from the file equals the one on display. Decoding and encoding each switch on the column
 * type; encoding and comparing share the same parsers for numbers and moments, so both accept the
 * same spellings. Input that cannot be encoded ends in a thrown DbError. Yes/No values pass
 * through neither byte conversion, only through the truth test. Nothing is kept between calls.
 */
#include "db/JetValue.h"

#include "db/DbError.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr double millisecondsPerDay = 86400000.0;
// An amount of 1.5 is therefore stored as the whole number 15000.
constexpr double currencyScale = 10000.0;

QDate serialEpoch() {
    return QDate(1899, 12, 30);
}

// Copies instead of casting the pointer, since a value may start at any offset in a row. The
// caller guarantees sizeof(T) readable bytes, taken in the machine's own byte order.
template <typename T> T load(const char* bytes) {
    T v{};
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

// This QByteArray constructor makes a deep copy, so the result does not point at the parameter,
// which is gone after the return.
template <typename T> QByteArray store(T v) {
    return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}

QString typeName(JetType type) {
    switch (type) {
    case JetType::YesNo:
        return u"是/否"_s;
    case JetType::Byte:
        return u"字节"_s;
    case JetType::Integer:
        return u"整型"_s;
    case JetType::Long:
        return u"长整型"_s;
    case JetType::Currency:
        return u"货币"_s;
    case JetType::Single:
        return u"单精度型"_s;
    case JetType::Double:
        return u"双精度型"_s;
    case JetType::DateTime:
        return u"日期/时间"_s;
    default:
        return u"这种类型"_s;
    }
}

// Being noreturn lets callers dereference an optional right after their check, and lets `encode`
// end without a return value.
[[noreturn]] void notAValue(JetType type, const QVariant& value) {
    throw DbError(u"“%1”不是%2列可以存放的值，没有写入。"_s.arg(value.toString(), typeName(type)));
}

// Plain notation is tried before the default locale: "1.234" is 1.234 even where the dot groups
// thousands, and only text that fails that way gets the locale's reading.
std::optional<double> numberOf(const QVariant& value) {
    bool ok = false;
    double v = 0;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        v = text.toDouble(&ok);
        if (!ok)
            v = QLocale().toDouble(text, &ok);
    } else if (value.typeId() == QMetaType::Bool) {
        // Access counts True as -1, so True fits an Integer column but is refused for a Byte,
        // whose range starts at 0.
        return value.toBool() ? -1.0 : 0.0;
    } else {
        v = value.toDouble(&ok);
    }
    // Text such as "inf" or "nan" parses successfully, so the finite check is needed as well.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Refuses instead of rounding or wrapping: for a Byte, 2.0 gives 2, while 2.5 and 300 both throw.
template <typename T> QByteArray wholeNumber(JetType type, const QVariant& value) {
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
        const qlonglong v = value.toLongLong();
        // The range is checked at 64 bits, before the cast below could cut the value down.
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            notAValue(type, value);
        return store(static_cast<T>(v));
    }
    const auto v = numberOf(value);
    if (!v || *v != std::trunc(*v) || *v < static_cast<double>(std::numeric_limits<T>::min()) ||
        *v > static_cast<double>(std::numeric_limits<T>::max()))
        notAValue(type, value);
    return store(static_cast<T>(*v));
}

// Callers use only the date and clock time of the result. Parsed text keeps its clock reading and
// is merely labelled UTC, not converted from local time.
std::optional<QDateTime> momentOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QDate)
        return QDateTime(value.toDate(), QTime(0, 0), Qt::UTC);
    const QString text = value.toString().trimmed();
    // The whole text must match a format, and the first match wins.
    for (const QString& format :
         {u"yyyy-MM-dd HH:mm:ss.zzz"_s, u"yyyy-MM-dd HH:mm:ss"_s, u"yyyy-MM-ddTHH:mm:ss.zzz"_s,
          u"yyyy-MM-ddTHH:mm:ss"_s, u"yyyy-MM-dd HH:mm"_s, u"yyyy-MM-dd"_s, u"yyyy/M/d H:mm:ss"_s,
          u"yyyy/M/d H:mm"_s, u"yyyy/M/d"_s, u"yyyy-M-d"_s}) {
        QDateTime moment = QDateTime::fromString(text, format);
        if (moment.isValid())
            return QDateTime(moment.date(), moment.time(), Qt::UTC);
    }
    return std::nullopt;
}

} // namespace

namespace JetValue {

bool isWritable(JetType type) {
    switch (type) {
    case JetType::YesNo:
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long:
    case JetType::Currency:
    case JetType::Single:
    case JetType::Double:
    case JetType::DateTime:
        return true;
    default:
        return false;
    }
}

QDateTime momentOfSerialDay(double day) {
    const double whole = std::trunc(day);
    const double fraction = std::fabs(day - whole);
    // Rounding to the nearest millisecond can yield 86400000, a full day, which QTime does not
    // accept as a time of day.
    auto ms = static_cast<qint64>(std::llround(fraction * millisecondsPerDay));
    qint64 days = static_cast<qint64>(whole);
    if (ms >= static_cast<qint64>(millisecondsPerDay)) {
        ms -= static_cast<qint64>(millisecondsPerDay);
        days += day < 0 ? -1 : 1;
    }
    return QDateTime(serialEpoch().addDays(days),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::UTC);
}

// The fraction moves away from zero on negative days: 29 December 1899 06:00 is day -1 plus a
// quarter, giving -1.25, while 30 December 06:00 gives 0.25.
double serialDayOf(const QDateTime& moment) {
    const double days = static_cast<double>(serialEpoch().daysTo(moment.date()));
    const double fraction = moment.time().msecsSinceStartOfDay() / millisecondsPerDay;
    return days < 0 ? days - fraction : days + fraction;
}

// Reads as many bytes as the type needs without checking a length. Types not listed, Yes/No among
// them, give an invalid QVariant.
QVariant decode(JetType type, const char* bytes) {
    switch (type) {
    case JetType::Byte:
        // Through unsigned char, so that a stored 200 does not come out as -56.
        return QVariant::fromValue<qlonglong>(static_cast<unsigned char>(bytes[0]));
    case JetType::Integer:
        return QVariant::fromValue<qlonglong>(load<std::int16_t>(bytes));
    case JetType::Long:
        return QVariant::fromValue<qlonglong>(load<std::int32_t>(bytes));
    case JetType::Currency:
        return QVariant(static_cast<double>(load<std::int64_t>(bytes)) / currencyScale);
    case JetType::Single:
        return QVariant(static_cast<double>(load<float>(bytes)));
    case JetType::Double:
        return QVariant(load<double>(bytes));
    case JetType::DateTime:
        return QVariant(momentOfSerialDay(load<double>(bytes)));
    default:
        return QVariant();
    }
}

bool truth(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(u"true"_s, Qt::CaseInsensitive) == 0 || text == u"是"_s)
            return true;
        if (text.compare(u"false"_s, Qt::CaseInsensitive) == 0 || text == u"否"_s)
            return false;
        // Other text counts as a number, nonzero being true; empty text is no number and throws.
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok)
            notAValue(JetType::YesNo, value);
        return v != 0;
    }
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok)
        notAValue(JetType::YesNo, value);
    return v != 0;
}

QByteArray encode(JetType type, const QVariant& value) {
    switch (type) {
    case JetType::Byte:
        return wholeNumber<std::uint8_t>(type, value);
    case JetType::Integer:
        return wholeNumber<std::int16_t>(type, value);
    case JetType::Long:
        return wholeNumber<std::int32_t>(type, value);
    case JetType::Currency: {
        // The bound keeps the scaled amount within 64 bits, whose largest value is about 9.22e18.
        const auto v = numberOf(value);
        // Currency keeps four decimals in a 64-bit whole number.
        if (!v || std::fabs(*v) >= 922337203685477.0)
            notAValue(type, value);
        // Extra decimals are rounded, not refused: 1.23456 becomes 12346, which reads back as
        // 1.2346.
        return store(static_cast<std::int64_t>(std::llround(*v * currencyScale)));
    }
    case JetType::Single: {
        const auto v = numberOf(value);
        if (!v || std::fabs(*v) > static_cast<double>(std::numeric_limits<float>::max()))
            notAValue(type, value);
        return store(static_cast<float>(*v));
    }
    case JetType::Double: {
        const auto v = numberOf(value);
        if (!v)
            notAValue(type, value);
        return store(*v);
    }
    case JetType::DateTime: {
        // An invalid date has year 0, so the lower bound refuses it too.
        const auto moment = momentOf(value);
        // Access takes the years 100 to 9999.
        if (!moment || moment->date().year() < 100 || moment->date().year() > 9999)
            notAValue(type, value);
        return store(serialDayOf(*moment));
    }
    default:
        notAValue(type, value);
    }
}

bool sameValue(JetType type, const QVariant& stored, const QVariant& shown) {
    // NULL equals only NULL; a zero or an empty text does not match it.
    if (stored.isNull() || shown.isNull())
        return stored.isNull() == shown.isNull();
    switch (type) {
    case JetType::YesNo:
        // Unlike the other types, an unreadable shown value throws here instead of comparing as
        // different.
        return stored.toBool() == truth(shown);
    case JetType::Integer: {
        // The Access driver gives a negative Integer as the unsigned number of its bits.
        const auto v = numberOf(shown);
        const qlonglong s = stored.toLongLong();
        return v && *v == static_cast<double>(s);
    }
    case JetType::Byte:
    case JetType::Long: {
        const auto v = numberOf(shown);
        return v && *v == static_cast<double>(stored.toLongLong());
    }
    case JetType::Currency: {
        const auto v = numberOf(shown);
        // Compared in ten-thousandths, so binary noise in the doubles does not matter: 1.23 is
        // 12300 on both sides.
        return v &&
               std::llround(*v * currencyScale) == std::llround(stored.toDouble() * currencyScale);
    }
    case JetType::Single: {
        const double s = stored.toDouble();
        // The Access driver fills only the first four bytes of a double it is given for a
        // Single: the grid then holds the float's bits in the low half of a double.
        if (shown.typeId() == QMetaType::Double) {
            const double held = shown.toDouble();
            std::uint64_t bits = 0;
            std::memcpy(&bits, &held, sizeof bits);
            const auto low = static_cast<std::uint32_t>(bits);
            float asStored = 0;
            std::memcpy(&asStored, &low, sizeof asStored);
            // A Single of 1.0 has the bits 0x3F800000; with the high half zero, they make a tiny
            // double that no tolerance would match to 1.
            if ((bits >> 32) == 0 && static_cast<double>(asStored) == s)
                return true;
        }
        const auto v = numberOf(shown);
        // The tolerance is relative because 0.1 kept as a float widens to about 0.1000000015. For
        // a stored 0 it shrinks to nothing, and only 0 matches.
        return v && (*v == s || std::fabs(*v - s) <= std::fabs(s) * 1e-6);
    }
    case JetType::Double: {
        const auto v = numberOf(shown);
        const double s = stored.toDouble();
        return v && (*v == s || std::fabs(*v - s) <= std::fabs(s) * 1e-12);
    }
    case JetType::DateTime: {
        // The driver shows this for a date it cannot convert: outside its years.
        if (shown.toString() == u"1900-01-00 00:00:00"_s)
            return true;
        const auto moment = momentOf(shown);
        if (!moment)
            return false;
        // The driver gives whole seconds.
        const QDateTime s = stored.toDateTime();
        // Labelled UTC like the decoded value, so that no zone offset enters the difference.
        const QDateTime m(moment->date(), moment->time(), Qt::UTC);
        return std::llabs(s.msecsTo(m)) < 1000;
    }
    case JetType::Text:
        return stored.toString() == shown.toString();
    // The remaining types are not compared, so true says nothing about their contents.
    default:
        return true;
    }
}

} // namespace JetValue
