/*
 * Works out the order of a store's rows by one column without moving any data. sortedRows()
 * chooses a key type and a key function by the field's SortKind, and sortByKeys() sets the NULL
 * rows aside, makes one key per remaining row, sorts slices of positions on several threads and
 * merges them. numberKey(), sortCollator() and sliceCountFor() also serve the row filters, so
 * filtering and sorting agree on what a number is and how text compares.
 */
#include "db/RowSort.h"

#include <QCollator>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <numeric>
#include <string>
#include <thread>

// Skips outer blanks and one plus sign, then reads a double. " +12.50 " gives the number 12.5; "12
// kg" is not a number and keeps its text.
NumberKey numberKey(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    if (begin < end && text[begin] == '+')
        ++begin;
    NumberKey key;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    const auto [stop, error] = std::from_chars(first, last, key.number);
    // The whole rest must be read without error: "12abc" stops early, "1e999" is out of range and
    // blank text leaves nothing, so all three count as text.
    key.isNumber = begin < end && error == std::errc() && stop == last;
    // The text is kept with its blanks, and only here, so that number keys carry no string.
    if (!key.isNumber)
        key.text.assign(text);
    return key;
}

QCollator sortCollator() {
    return QCollator(QLocale(QLocale::Chinese, QLocale::China));
}

namespace {

// Sorts the rows that are not NULL by keys made for them, several threads at once on a large
// store, then places the NULL rows first (ascending) or last. `keyMaker()` gives each thread
// its own function from a row to its key.
template <typename Key, typename KeyMaker, typename Less>
std::vector<int> sortByKeys(const RowStore& rows, int column, Qt::SortOrder order,
                            const KeyMaker& keyMaker, Less less,
                            const std::function<bool()>& stopped) {
    // Asked once per this many keys made.
    constexpr std::size_t stopCheck = 4096;
    const auto stop = [&stopped] { return stopped && stopped(); };
    const int count = rows.rowCount();
    // Both lists are filled in row order, which the stable sort and the merges then preserve for
    // equal keys.
    std::vector<int> nulls;
    std::vector<int> present;
    present.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r)
        (rows.isNull(r, column) ? nulls : present).push_back(r);

    // Counted from all rows, so with many NULLs some slices may be small or empty; empty ranges do
    // no harm below.
    const std::size_t slices = sliceCountFor(static_cast<std::size_t>(count));
    std::vector<std::vector<Key>> sliceKeys(slices);
    inSlices(present.size(), slices, [&](std::size_t slice, std::size_t begin, std::size_t end) {
        // Called inside the slice, so that the scratch buffer and the collator held by the
        // function belong to one thread.
        auto keyOf = keyMaker();
        std::vector<Key>& keys = sliceKeys[slice];
        keys.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            if ((i - begin) % stopCheck == 0 && stop())
                return;
            keys.push_back(keyOf(present[i]));
        }
    });
    // Must come before the keys are used: a slice that gave up has made too few, and positions
    // would point past the end of `keys`.
    if (stop())
        return {};
    std::vector<Key> keys;
    keys.reserve(present.size());
    // Joined in slice order, so keys[i] belongs to the row present[i].
    for (std::vector<Key>& k : sliceKeys)
        std::move(k.begin(), k.end(), std::back_inserter(keys));
    sliceKeys.clear();

    // Descending swaps the arguments instead of reversing the result, which would also reverse
    // rows with equal keys.
    const auto before = [&keys, &less, order](int a, int b) {
        const Key& ka = keys[static_cast<std::size_t>(a)];
        const Key& kb = keys[static_cast<std::size_t>(b)];
        return order == Qt::AscendingOrder ? less(ka, kb) : less(kb, ka);
    };
    std::vector<int> positions(present.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::vector<std::size_t> bounds;
    // The same division as in inSlices(), so these are the edges of the ranges sorted below: 10
    // positions in 4 slices give 0, 2, 5, 7, 10.
    for (std::size_t s = 0; s <= slices; ++s)
        bounds.push_back(positions.size() * s / slices);
    inSlices(positions.size(), slices, [&](std::size_t, std::size_t begin, std::size_t end) {
        std::stable_sort(positions.begin() + static_cast<std::ptrdiff_t>(begin),
                         positions.begin() + static_cast<std::ptrdiff_t>(end), before);
    });
    if (stop())
        return {};
    // Merging neighbours keeps equal keys in their order.
    for (std::size_t width = 1; width < slices; width *= 2) {
        // With 6 slices the first round merges 0-1, 2-3 and 4-5, the second joins the first two
        // pairs while the last one waits, and the third joins the rest. at() limits the end to the
        // last edge for such uneven counts.
        for (std::size_t s = 0; s + width < slices; s += 2 * width) {
            const auto at = [&](std::size_t b) {
                return positions.begin() + static_cast<std::ptrdiff_t>(bounds[std::min(b, slices)]);
            };
            std::inplace_merge(at(s), at(s + width), at(s + 2 * width), before);
        }
    }

    std::vector<int> result;
    result.reserve(static_cast<std::size_t>(count));
    if (order == Qt::AscendingOrder)
        result = nulls;
    // Turns each position among the present rows back into a row of the store.
    for (const int p : positions)
        result.push_back(present[static_cast<std::size_t>(p)]);
    if (order == Qt::DescendingOrder)
        result.insert(result.end(), nulls.begin(), nulls.end());
    return result;
}

} // namespace

std::size_t sliceCountFor(std::size_t rows) {
    // Below this many rows one thread is faster than several start.
    constexpr std::size_t parallelRows = 50000;
    constexpr int maxThreads = 8;
    // The lower limit of 1 matters, as callers divide by the result. 49999 rows give 1 slice;
    // 50000 on a machine with 16 threads give 8.
    return rows < parallelRows
               ? 1
               : static_cast<std::size_t>(std::clamp(QThread::idealThreadCount(), 1, maxThreads));
}

std::vector<int> sortedRows(const RowStore& rows, int column, const Field& field,
                            Qt::SortOrder order, const std::function<bool()>& stopped) {
    const auto plainLess = [](const auto& a, const auto& b) { return a < b; };
    // Makes a function that owns its scratch buffer. The bytes it returns may lie in that buffer,
    // so they have to be used or copied before its next call.
    const auto bytesOf = [&rows, column] {
        return [&rows, column, scratch = std::string()](int row) mutable {
            return rows.cell(row, column, scratch).bytes;
        };
    };
    switch (sortKindOf(field)) {
    case SortKind::Integer:
        return sortByKeys<qlonglong>(
            rows, column, order,
            [&rows, column] {
                return [&rows, column, scratch = std::string()](int row) mutable {
                    return static_cast<qlonglong>(rows.cell(row, column, scratch).integer);
                };
            },
            plainLess, stopped);
    case SortKind::Real:
        return sortByKeys<double>(
            rows, column, order,
            [&rows, column] {
                return [&rows, column, scratch = std::string()](int row) mutable {
                    return rows.cell(row, column, scratch).real;
                };
            },
            plainLess, stopped);
    case SortKind::NumberText:
        return sortByKeys<NumberKey>(
            rows, column, order,
            [&bytesOf] {
                return [bytes = bytesOf()](int row) mutable { return numberKey(bytes(row)); };
            },
            plainLess, stopped);
    case SortKind::Bytes:
        return sortByKeys<std::string>(
            rows, column, order,
            [&bytesOf] {
                // Copied into a string because the key has to outlast the reading of the next row.
                return [bytes = bytesOf()](int row) mutable { return std::string(bytes(row)); };
            },
            plainLess, stopped);
    case SortKind::Collated:
        return sortByKeys<QCollatorSortKey>(
            rows, column, order,
            [&bytesOf] {
                // The collation work is done once per row here; the many comparisons of the sort
                // then only compare finished keys.
                return [bytes = bytesOf(), collator = sortCollator()](int row) mutable {
                    const std::string_view text = bytes(row);
                    return collator.sortKey(
                        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
                };
            },
            [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; },
            stopped);
    }
    return {};
}
