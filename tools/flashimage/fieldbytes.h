// Little- and big-endian field writers and readers over the builders' byte vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flashimage {

// Stores and reads numbers byte by byte, so the result does not depend on the host's byte order or
// on alignment. The vector must already reach past the field, as indexing neither grows it nor
// checks the range. putLe16 keeps the low 16 bits: 0x12345 is stored as 45 23.
inline void putLe16(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void putLe32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void putBe32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline uint32_t getLe32(const std::vector<uint8_t>& in, size_t at)
{
    // Each byte is widened before its shift, as a top byte of 0x80 or more would not fit a signed
    // int.
    return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
           static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

inline uint32_t getBe32(const std::vector<uint8_t>& in, size_t at)
{
    return static_cast<uint32_t>(in[at]) << 24 | static_cast<uint32_t>(in[at + 1]) << 16 |
           static_cast<uint32_t>(in[at + 2]) << 8 | static_cast<uint32_t>(in[at + 3]);
}

}  // namespace flashimage
