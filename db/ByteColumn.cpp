/*
 * Keeps a column's strings as one run of bytes plus what is needed to cut it up again: a length
 * and a packed flag for each string, and the byte offset at which each block begins. Appending
 * notes the length first and the bytes second; reading starts from the block's offset and adds up
 * stored sizes.
 */
#include "db/ByteColumn.h"

#include <algorithm>

void ByteColumn::append(const char* data, std::size_t size) {
    // Has to precede the bytes: a new block's start is taken from the arena's size before they go
    // in.
    noteLength(size, false);
    bytes_.append(data, size);
}

void ByteColumn::appendAll(const ByteColumn& other) {
    // Walked in order, so that each string's place follows from the one before instead of
    // being summed up from its block's start.
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < other.count(); ++i) {
        const std::size_t stored = other.storedSize(i);
        noteLength(other.length(i), other.packed_[i]);
        if (stored > 0)
            bytes_.append(other.bytes_.at(offset), stored);
        offset += stored;
    }
}

void ByteColumn::noteLength(std::size_t size, bool packed) {
    const std::size_t index = lengths_.size();
    if (index % blockSize == 0)
        blockStarts_.push_back(bytes_.size());
    packed_.push_back(packed);
    if (size < longMark) {
        lengths_.push_back(static_cast<std::uint8_t>(size));
    } else {
        // A length of exactly 255 goes here too, since that byte is the mark. Indexes only grow,
        // which keeps the list sorted for the binary search in length().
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

std::size_t ByteColumn::storedSize(std::size_t index) const {
    const std::size_t l = length(index);
    // Two characters share a byte and an odd last one takes its own: 5 packed characters occupy 3
    // bytes.
    return packed_[index] ? (l + 1) / 2 : l;
}

// The view points into the arena or into `scratch`, so a packed string lasts only until `scratch`
// changes.
std::string_view ByteColumn::at(std::size_t index, std::string& scratch) const {
    std::uint64_t offset = blockStarts_[index / blockSize];
    // For index 130 the sum starts at block 2 and adds strings 128 and 129.
    for (std::size_t i = index - index % blockSize; i < index; ++i)
        offset += storedSize(i);
    const std::size_t size = length(index);
    if (size == 0)
        return std::string_view();
    const char* stored = bytes_.at(offset);
    if (!packed_[index])
        return std::string_view(stored, size);
    scratch.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(stored[i / 2]);
        // The high half comes first: 0xA5 reads as "-5".
        scratch[i] = packedAlphabet[i % 2 == 0 ? byte >> 4 : byte & 0x0F];
    }
    return scratch;
}

std::size_t ByteColumn::memoryUsage() const {
    return bytes_.memoryUsage() + lengths_.memoryUsage() + packed_.capacity() / 8 +
           longLengths_.capacity() * sizeof(longLengths_[0]) +
           blockStarts_.capacity() * sizeof(std::uint64_t);
}

void ByteColumn::clear() {
    bytes_.clear();
    lengths_.clear();
    packed_.clear();
    longLengths_.clear();
    blockStarts_.clear();
}
