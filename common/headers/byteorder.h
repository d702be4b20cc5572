// Little- and big-endian access to flash records.
#pragma once

#include "coretypes.h"

// Builds and splits 16- and 32-bit integers one byte at a time, so the result depends neither on
// the host's byte order nor on pointer alignment. The accessors do not check their pointer, so the
// caller must know that 2 or 4 bytes are there, which RangeInside can test beforehand.
inline SD_UINT16 GetLe16(const SD_UINT8* p)
{
    return static_cast<SD_UINT16>(p[0] | p[1] << 8);
}

inline SD_UINT32 GetLe32(const SD_UINT8* p)
{
    return static_cast<SD_UINT32>(p[0]) | static_cast<SD_UINT32>(p[1]) << 8 | static_cast<SD_UINT32>(p[2]) << 16 |
           static_cast<SD_UINT32>(p[3]) << 24;
}

inline SD_UINT32 GetBe32(const SD_UINT8* p)
{
    return static_cast<SD_UINT32>(p[0]) << 24 | static_cast<SD_UINT32>(p[1]) << 16 |
           static_cast<SD_UINT32>(p[2]) << 8 | p[3];
}

inline void PutLe16(SD_UINT8* p, SD_UINT32 value)
{
    // Bits above 16 are dropped: 0x12345 is stored as 45 23.
    p[0] = static_cast<SD_UINT8>(value);
    p[1] = static_cast<SD_UINT8>(value >> 8);
}

inline void PutLe32(SD_UINT8* p, SD_UINT32 value)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<SD_UINT8>(value >> (8 * i));
}

inline SD_UINT16 GetBe16(const SD_UINT8* p) { return static_cast<SD_UINT16>(p[0] << 8 | p[1]); }

inline void PutBe16(SD_UINT8* p, SD_UINT32 value)
{
    p[0] = static_cast<SD_UINT8>(value >> 8);
    p[1] = static_cast<SD_UINT8>(value);
}

inline void PutBe32(SD_UINT8* p, SD_UINT32 value)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<SD_UINT8>(value >> (24 - 8 * i));
}

// True when [offset, offset + length) lies inside a buffer of size bytes.
inline bool RangeInside(SD_UINT64 offset, SD_UINT64 length, SD_UINT64 size)
{
    // Testing offset first keeps the subtraction from wrapping, whereas offset + length could. An
    // empty range at offset == size passes.
    return offset <= size && length <= size - offset;
}
