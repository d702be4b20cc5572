// Little-endian word checksums over buffers.
#include "utils.h"

namespace {

// Byte i is shifted left by 8 * i, so the bytes 34 12 with width 2 give 0x1234 whatever the host's
// byte order or the buffer's alignment.
SD_UINT32 ReadLe(const SD_UINT8* p, SD_UINT32 width)
{
    SD_UINT32 value = 0;
    for (SD_UINT32 i = 0; i < width; ++i)
        value |= static_cast<SD_UINT32>(p[i]) << (8 * i);
    return value;
}

void WriteLe(SD_UINT8* p, SD_UINT32 value, SD_UINT32 width)
{
    for (SD_UINT32 i = 0; i < width; ++i)
        p[i] = static_cast<SD_UINT8>(value >> (8 * i));
}

SD_UINT32 SumWords(const SD_UINT8* buf, SD_UINT32 size, SD_UINT32 width)
{
    SD_UINT32 sum = 0;
    // Trailing bytes that do not fill a word are left out of the sum, which wraps at 32 bits.
    for (SD_UINT32 offset = 0; offset + width <= size; offset += width)
        sum += ReadLe(buf + offset, width);
    return sum;
}

// Zeroes the checksum field, sums the words and returns the two's complement (width bytes).
SD_UINT32 ComputeChecksum(SD_UINT8* buf, SD_UINT32 size, SD_UINT32 index, int update, SD_UINT32 width)
{
    // index is compared with size first, so that the subtraction cannot wrap below zero.
    if (buf == 0 || index > size || size - index < width)
        return 0;
    WriteLe(buf + index, 0, width);
    SD_UINT32 mask = width == 4 ? 0xFFFFFFFFu : 0xFFFFu;
    // Makes all words add up to zero when index is a multiple of width: a 16-bit sum of 0x1235
    // gives 0xEDCB, and together they wrap to 0.
    SD_UINT32 checksum = (0u - SumWords(buf, size, width)) & mask;
    if (update)
        WriteLe(buf + index, checksum, width);
    return checksum;
}

}  // namespace

SD_UINT16 ComputeChecksum16(SD_UINT8* buf, SD_UINT32 size, SD_UINT32 index, int update)
{
    return static_cast<SD_UINT16>(ComputeChecksum(buf, size, index, update, 2));
}

SD_UINT32 ComputeChecksum32(SD_UINT8* buf, SD_UINT32 size, SD_UINT32 index, int update)
{
    return ComputeChecksum(buf, size, index, update, 4);
}

SD_UINT32 VerifyChecksum32(const SD_UINT8* buf, SD_UINT32 size, SD_UINT32 index)
{
    (void)index;
    if (buf == 0 || size == 0)
        return 0;
    // The stored checksum is summed with the data, so its position is not needed. A buffer
    // completed by ComputeChecksum32 at an aligned index gives 0.
    return SumWords(buf, size, 4);
}
