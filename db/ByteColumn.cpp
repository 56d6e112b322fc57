#include "db/ByteColumn.h"

#include <algorithm>

void ByteColumn::noteLength(std::size_t size) {
    const std::size_t index = lengths_.size();
    if (index % blockSize == 0)
        blockStarts_.push_back(bytes_.size());
    if (size < longMark) {
        lengths_.push_back(static_cast<std::uint8_t>(size));
    } else {
        lengths_.push_back(longMark);
        longLengths_.emplace_back(index, size);
    }
}

std::size_t ByteColumn::length(std::size_t index) const {
    const std::uint8_t l = lengths_[index];
    if (l != longMark)
        return l;
    const auto found = std::lower_bound(
        longLengths_.begin(), longLengths_.end(), index,
        [](const std::pair<std::size_t, std::uint64_t>& e, std::size_t i) { return e.first < i; });
    return static_cast<std::size_t>(found->second);
}

std::string_view ByteColumn::at(std::size_t index) const {
    std::uint64_t offset = blockStarts_[index / blockSize];
    for (std::size_t i = index - index % blockSize; i < index; ++i)
        offset += length(i);
    const std::size_t size = length(index);
    return size == 0 ? std::string_view() : std::string_view(bytes_.at(offset), size);
}

std::size_t ByteColumn::memoryUsage() const {
    return bytes_.memoryUsage() + lengths_.capacity() +
           longLengths_.capacity() * sizeof(longLengths_[0]) +
           blockStarts_.capacity() * sizeof(std::uint64_t);
}

void ByteColumn::clear() {
    bytes_.clear();
    lengths_.clear();
    longLengths_.clear();
    blockStarts_.clear();
}
