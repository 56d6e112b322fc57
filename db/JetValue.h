#pragma once

#include "db/JetReader.h"

#include <QByteArray>
#include <QVariant>
#include <optional>

// The fixed-length values of a Jet row, between their bytes and the QVariants the grid holds.
namespace JetValue {

// The kinds written in place: fixed length, with Yes/No kept in the NULL mask.
bool isWritable(JetType type);

// The value of `bytes` (the column's length of them), as the driver gives it.
QVariant decode(JetType type, const char* bytes);
// The bytes of `value` for a column of `type`; throws DbError, in Chinese, when the value is
// not one that column holds. Yes/No has no bytes: see `truth`.
QByteArray encode(JetType type, const QVariant& value);
bool truth(const QVariant& value);

// `stored` (decoded from the file) is the value `shown` (as the grid read it) stands for.
bool sameValue(JetType type, const QVariant& stored, const QVariant& shown);

// A serial day (days since 30 December 1899, the fraction the time of day whatever the sign)
// and the moment it names.
QDateTime momentOfSerialDay(double day);
double serialDayOf(const QDateTime& moment);

} // namespace JetValue
