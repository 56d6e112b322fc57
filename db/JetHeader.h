#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The first bytes of an Access (Jet) file, which both the checks made before the driver opens a
// file and the reader of its pages take apart.
namespace JetHeader {

// From 0x18 on the header is scrambled with RC4 under a key that every file shares.
constexpr std::size_t scrambledOffset = 0x18;
constexpr std::size_t scrambledLength = 128;
constexpr std::size_t length = scrambledOffset + scrambledLength;
using Bytes = std::array<unsigned char, length>;

// The header with its scrambled part made plain again.
void unscramble(Bytes& header);

// The unsigned number in the `bytes` (at most 4) little-endian bytes at `p`.
std::uint32_t littleEndian(const unsigned char* p, std::size_t bytes);

} // namespace JetHeader
