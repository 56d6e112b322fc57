#pragma once

#include "db/Arena.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// The byte strings of one column, one per physical row: the bytes back to back, each string's
// length in one byte (a longer one noted apart), and where every 64th string begins. About a
// byte and an eighth per string besides the bytes themselves; finding one adds up at most 63
// lengths.
class ByteColumn {
public:
    // Appends one string; wider characters are narrowed, so pass them only when they are ASCII.
    template <typename C> void append(const C* data, std::size_t size) {
        noteLength(size);
        bytes_.append(data, size);
    }
    std::string_view at(std::size_t index) const;
    std::size_t count() const { return lengths_.size(); }
    std::size_t memoryUsage() const;
    void clear();

private:
    static constexpr std::size_t blockSize = 64;
    static constexpr std::uint8_t longMark = 0xFF;
    std::size_t length(std::size_t index) const;
    void noteLength(std::size_t size);

    Arena<char> bytes_;
    std::vector<std::uint8_t> lengths_;
    std::vector<std::pair<std::size_t, std::uint64_t>> longLengths_; // by index, ascending
    std::vector<std::uint64_t> blockStarts_;
};
