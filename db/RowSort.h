#pragma once

#include "db/Field.h"
#include "db/RowStore.h"

#include <QCollator>
#include <Qt>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A number kept as text (DECIMAL, or any column of a driver that types each value on its own):
// text that is no number sorts after every number, byte by byte.
struct NumberKey {
    bool isNumber = false;
    double number = 0.0;
    std::string text;

    friend bool operator<(const NumberKey& a, const NumberKey& b) {
        if (a.isNumber != b.isNumber)
            return a.isNumber;
        return a.isNumber ? a.number < b.number : a.text < b.text;
    }
};
NumberKey numberKey(std::string_view text);

// The collation of SortKind::Collated; one for each thread that compares.
QCollator sortCollator();

// The order of a store's rows by one column's values, as RowStore::reorder() takes it: numbers
// by value, dates and times chronologically, binary values byte by byte, other text as Chinese
// readers order it (pinyin). NULL is the smallest value: first ascending, last descending.
// Rows with equal values keep their order. Where `stopped` answers true (asked now and then,
// from several threads), the sort gives up and answers nothing.
std::vector<int> sortedRows(const RowStore& rows, int column, const Field& field,
                            Qt::SortOrder order, const std::function<bool()>& stopped = {});

// How many slices of work `rows` rows are worth, one thread each.
std::size_t sliceCountFor(std::size_t rows);

// Runs `work(slice, begin, end)` over [0, count) in `slices` slices at once.
template <typename Work> void inSlices(std::size_t count, std::size_t slices, const Work& work) {
    std::vector<std::thread> threads;
    for (std::size_t s = 1; s < slices; ++s)
        threads.emplace_back(
            [&work, s, count, slices] { work(s, count * s / slices, count * (s + 1) / slices); });
    work(0, 0, count / slices);
    for (std::thread& t : threads)
        t.join();
}
