#pragma once

#include "db/Arena.h"
#include "db/ChunkedArray.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The byte strings of one column, one per physical row: the bytes back to back, each string's
// length in one byte (a longer one noted apart), and where every 64th string begins. About a
// byte and an eighth per string besides the bytes themselves; finding one adds up at most 63
// lengths.
//
// Text made only of digits and the signs of numbers, dates and times (decimals, timestamps)
// is kept two characters to the byte.
class ByteColumn {
public:
    // Appends one string exactly as given.
    void append(const char* data, std::size_t size);
    // Appends one text, packed when it allows; wider characters are narrowed, so pass them only
    // when they are ASCII.
    template <typename C> void appendText(const C* text, std::size_t size);
    // Appends every string of `other`, in order, as it is kept there.
    void appendAll(const ByteColumn& other);

    // The string at `index`, unpacked into `scratch` where it was packed.
    std::string_view at(std::size_t index, std::string& scratch) const;
    std::size_t count() const { return lengths_.size(); }
    std::size_t memoryUsage() const;
    void clear();

private:
    static constexpr std::size_t blockSize = 64;
    static constexpr std::uint8_t longMark = 0xFF;
    static constexpr std::string_view packedAlphabet = "0123456789-: .+e";
    // Every character of a result's text passes through this: a table, not a search.
    static constexpr std::array<std::int8_t, 256> packedCodes = [] {
        std::array<std::int8_t, 256> codes{};
        codes.fill(-1);
        for (std::size_t i = 0; i < packedAlphabet.size(); ++i)
            codes[static_cast<unsigned char>(packedAlphabet[i])] = static_cast<std::int8_t>(i);
        return codes;
    }();
    static int packedCode(char c) { return packedCodes[static_cast<unsigned char>(c)]; }

    void noteLength(std::size_t size, bool packed);
    std::size_t length(std::size_t index) const;
    std::size_t storedSize(std::size_t index) const;

    Arena<char> bytes_;
    ChunkedArray<std::uint8_t> lengths_; // characters
    std::vector<bool> packed_;
    std::vector<std::pair<std::size_t, std::uint64_t>> longLengths_; // by index, ascending
    std::vector<std::uint64_t> blockStarts_;
};

template <typename C> void ByteColumn::appendText(const C* text, std::size_t size) {
    // One pass that packs while it checks: most text gives up at its first character.
    if (size > 1 && size < longMark) {
        const auto code = [](C c) {
            return static_cast<std::uint32_t>(c) < 0x80 ? packedCode(static_cast<char>(c)) : -1;
        };
        char packed[longMark / 2 + 1];
        std::size_t i = 0;
        for (; i < size; i += 2) {
            const int high = code(text[i]);
            const int low = i + 1 < size ? code(text[i + 1]) : 0;
            if (high < 0 || low < 0)
                break;
            packed[i / 2] = static_cast<char>((high << 4) | low);
        }
        if (i >= size) {
            noteLength(size, true);
            bytes_.append(packed, (size + 1) / 2);
            return;
        }
    }
    noteLength(size, false);
    bytes_.append(text, size);
}
