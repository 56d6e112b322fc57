#include "db/RowStore.h"

#include <algorithm>
#include <cassert>
#include <numeric>

using namespace Qt::StringLiterals;

RowStore::RowStore(std::vector<FieldStorage> columns) {
    columns_.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        columns_[i].storage = columns[i];
}

std::size_t RowStore::physicalCount() const {
    return columns_.empty() ? 0 : columns_.front().nulls.size();
}

QVariant RowStore::value(int row, int column) const {
    const std::size_t p = order_.at(static_cast<std::size_t>(row));
    const Column& c = columns_.at(static_cast<std::size_t>(column));
    if (c.nulls[p])
        return QVariant();
    switch (c.storage) {
    case FieldStorage::Integer:
        return QVariant::fromValue<qlonglong>(c.integers[p]);
    case FieldStorage::Real:
        return QVariant(c.reals[p]);
    case FieldStorage::Text: {
        const std::uint64_t begin = p == 0 ? 0 : c.ends[p - 1];
        const auto length = static_cast<qsizetype>(c.ends[p] - begin);
        if (length == 0)
            return QVariant(QString(u""_s));
        if (c.wide)
            return QVariant(QString(reinterpret_cast<const QChar*>(c.text.at(begin)), length));
        return QVariant(QString::fromLatin1(c.narrow.at(begin), length));
    }
    case FieldStorage::Binary: {
        const std::uint64_t begin = p == 0 ? 0 : c.ends[p - 1];
        const auto length = static_cast<qsizetype>(c.ends[p] - begin);
        return QVariant(length == 0 ? QByteArray("") : QByteArray(c.narrow.at(begin), length));
    }
    }
    return QVariant();
}

bool RowStore::isNull(int row, int column) const {
    const std::size_t p = order_.at(static_cast<std::size_t>(row));
    return columns_.at(static_cast<std::size_t>(column)).nulls[p];
}

std::vector<QVariant> RowStore::row(int row) const {
    std::vector<QVariant> values;
    values.reserve(columns_.size());
    for (int c = 0; c < columnCount(); ++c)
        values.push_back(value(row, c));
    return values;
}

// Every column gets exactly one entry per physical row, null or not, so that a row's
// position is the same index in every array.
void RowStore::appendNull(int column) {
    Column& c = columns_[static_cast<std::size_t>(column)];
    c.nulls.push_back(true);
    switch (c.storage) {
    case FieldStorage::Integer:
        c.integers.push_back(0);
        break;
    case FieldStorage::Real:
        c.reals.push_back(0.0);
        break;
    case FieldStorage::Text:
        c.ends.push_back(c.wide ? c.text.size() : c.narrow.size());
        break;
    case FieldStorage::Binary:
        c.ends.push_back(c.narrow.size());
        break;
    }
}

void RowStore::appendInteger(int column, std::int64_t v) {
    Column& c = columns_[static_cast<std::size_t>(column)];
    assert(c.storage == FieldStorage::Integer);
    c.nulls.push_back(false);
    c.integers.push_back(v);
}

void RowStore::appendReal(int column, double v) {
    Column& c = columns_[static_cast<std::size_t>(column)];
    assert(c.storage == FieldStorage::Real);
    c.nulls.push_back(false);
    c.reals.push_back(v);
}

void RowStore::appendText(int column, const char16_t* text, std::size_t units) {
    Column& c = columns_[static_cast<std::size_t>(column)];
    assert(c.storage == FieldStorage::Text);
    c.nulls.push_back(false);
    if (!c.wide) {
        const bool latin1 = std::all_of(text, text + units, [](char16_t u) { return u < 0x100; });
        if (latin1) {
            c.ends.push_back(c.narrow.append(text, units));
            return;
        }
        widen(c);
    }
    c.ends.push_back(c.text.append(text, units));
}

void RowStore::widen(Column& c) {
    c.narrow.forEachChunk([&](const char* data, std::size_t n) {
        c.text.append(reinterpret_cast<const unsigned char*>(data), n);
    });
    c.narrow.clear();
    c.wide = true;
}

void RowStore::appendBytes(int column, const char* bytes, std::size_t size) {
    Column& c = columns_[static_cast<std::size_t>(column)];
    assert(c.storage == FieldStorage::Binary);
    c.nulls.push_back(false);
    c.ends.push_back(c.narrow.append(bytes, size));
}

void RowStore::endRow() {
    order_.push_back(static_cast<std::uint32_t>(physicalCount() - 1));
}

void RowStore::appendValue(int column, const QVariant& v) {
    if (v.isNull()) {
        appendNull(column);
        return;
    }
    switch (columns_[static_cast<std::size_t>(column)].storage) {
    case FieldStorage::Integer:
        appendInteger(column, v.toLongLong());
        break;
    case FieldStorage::Real:
        appendReal(column, v.toDouble());
        break;
    case FieldStorage::Text: {
        const QString s = v.toString();
        appendText(column, reinterpret_cast<const char16_t*>(s.utf16()),
                   static_cast<std::size_t>(s.size()));
        break;
    }
    case FieldStorage::Binary: {
        const QByteArray b = v.toByteArray();
        appendBytes(column, b.constData(), static_cast<std::size_t>(b.size()));
        break;
    }
    }
}

std::uint32_t RowStore::appendPhysical(const std::vector<QVariant>& values) {
    assert(values.size() == columns_.size());
    for (int c = 0; c < columnCount(); ++c)
        appendValue(c, values[static_cast<std::size_t>(c)]);
    return static_cast<std::uint32_t>(physicalCount() - 1);
}

void RowStore::insertRow(int row, const std::vector<QVariant>& values) {
    const std::uint32_t p = appendPhysical(values);
    order_.insert(order_.begin() + row, p);
}

void RowStore::replaceRow(int row, const std::vector<QVariant>& values) {
    order_.at(static_cast<std::size_t>(row)) = appendPhysical(values);
}

void RowStore::removeRow(int row) {
    order_.erase(order_.begin() + row);
}

void RowStore::retainRows(const std::function<bool(int row)>& keep) {
    std::vector<std::uint32_t> kept;
    for (int r = 0; r < rowCount(); ++r) {
        if (keep(r))
            kept.push_back(order_[static_cast<std::size_t>(r)]);
    }
    order_ = std::move(kept);
}

void RowStore::reserve(std::size_t rows) {
    order_.reserve(rows);
    for (Column& c : columns_) {
        c.nulls.reserve(rows);
        switch (c.storage) {
        case FieldStorage::Integer:
            c.integers.reserve(rows);
            break;
        case FieldStorage::Real:
            c.reals.reserve(rows);
            break;
        case FieldStorage::Text:
        case FieldStorage::Binary:
            c.ends.reserve(rows);
            break;
        }
    }
}

void RowStore::clear() {
    columns_.clear();
    order_.clear();
}

std::size_t RowStore::memoryUsage() const {
    std::size_t bytes = order_.capacity() * sizeof(std::uint32_t);
    for (const Column& c : columns_) {
        bytes += c.nulls.capacity() / 8 + c.integers.capacity() * sizeof(std::int64_t) +
                 c.reals.capacity() * sizeof(double) + c.text.memoryUsage() +
                 c.narrow.memoryUsage() + c.ends.capacity() * sizeof(std::uint64_t);
    }
    return bytes;
}
