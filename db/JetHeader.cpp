/*
 * Undoes the RC4 scrambling of an Access file's header in place, and reads little-endian numbers.
 */
#include "db/JetHeader.h"

#include <utility>

namespace JetHeader {

namespace {

constexpr std::array<unsigned char, 4> sharedKey{0xc7, 0xda, 0x39, 0x6b};

// The key stream is rebuilt from the key on each call and XORed over the data, so a second call
// with the same key restores the first one's input.
void rc4(const std::array<unsigned char, 4>& key, unsigned char* data, std::size_t size) {
    std::array<unsigned char, 256> s{};
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<unsigned char>(i);
    std::size_t j = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        j = (j + s[i] + key[i % key.size()]) & 0xff;
        std::swap(s[i], s[j]);
    }
    std::size_t a = 0;
    std::size_t b = 0;
    for (std::size_t n = 0; n < size; ++n) {
        a = (a + 1) & 0xff;
        b = (b + s[a]) & 0xff;
        std::swap(s[a], s[b]);
        data[n] ^= s[(s[a] + s[b]) & 0xff];
    }
}

} // namespace

void unscramble(Bytes& header) {
    rc4(sharedKey, header.data() + scrambledOffset, scrambledLength);
}

// Goes from the last byte down to the first: the bytes 34 12 give 0x1234.
std::uint32_t littleEndian(const unsigned char* p, std::size_t bytes) {
    std::uint32_t v = 0;
    for (std::size_t i = bytes; i > 0; --i)
        v = (v << 8) | p[i - 1];
    return v;
}

} // namespace JetHeader
