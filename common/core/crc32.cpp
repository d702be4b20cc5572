// CRC-32 (IEEE 802.3, reflected) of a buffer.
#include "corestrings.h"

namespace {

// Computes a CRC-32 one byte at a time from a table filled during static initialization. The sum
// starts with all bits set and is inverted at the end; a null or empty buffer gives 0.
struct Crc32Table {
    SD_UINT32 entry[256];
    Crc32Table()
    {
        for (SD_UINT32 i = 0; i < 256; ++i) {
            SD_UINT32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            entry[i] = c;
        }
    }
};

const Crc32Table CRC32_table;

}  // namespace

SD_UINT32 GetCRC32Sum(const SD_UINT8* buffer, SD_UINT32 length)
{
    if (buffer == 0 || length == 0)
        return 0;
    SD_UINT32 crc = 0xFFFFFFFFu;
    for (SD_UINT32 i = 0; i < length; ++i)
        crc = (crc >> 8) ^ CRC32_table.entry[(crc ^ buffer[i]) & 0xFFu];
    return ~crc;
}
