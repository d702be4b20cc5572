// Checked narrowing conversions, LUN size, text replacement and the core hex dump.
#include <cstring>

#include "corelog.h"
#include "corememory.h"

namespace {
// Narrows integers, works out LUN sizes, replaces text and prints hex dumps. The conversions write
// through a pointer and return 0, or return -1 and leave the target untouched; some refuse values
// out of range, others just keep the low bits. Text replacement builds its result in a local
// buffer of this size and copies it out at the end, so a failure leaves the caller's text as it
// was.
const size_t kReplaceBufferSize = 512;
}

// The limit is the largest signed 32-bit value, so an accepted value cannot turn negative:
// 0x7FFFFFFF passes and 0x80000000 gives -1.
SD_INT32 CoreUnIntPtrToLong(size_t value, SD_INT32* out)
{
    if (out == NULL || value > 0x7FFFFFFFu)
        return -1;
    *out = static_cast<SD_INT32>(value);
    return 0;
}

SD_INT32 CoreUnInt64PtrToULong(SD_UINT64 value, SD_UINT32* out)
{
    if (out == NULL || value > 0xFFFFFFFFull)
        return -1;
    *out = static_cast<SD_UINT32>(value);
    return 0;
}

SD_INT32 CoreUnShortPtrToUnsignedChar(SD_UINT16 value, SD_UINT8* out)
{
    if (out == NULL || (value & 0x8000u) != 0)
        return -1;
    *out = static_cast<SD_UINT8>(value & 0xFFu);
    return 0;
}

SD_INT32 CoreUnIntPtrToUnsignedShort(SD_INT32 value, SD_UINT16* out)
{
    if (out == NULL)
        return -1;
    *out = static_cast<SD_UINT16>(static_cast<SD_UINT32>(value) & 0xFFFFu);
    return 0;
}

// Keeps the low 16 bits and reads them as signed, so 0x1FFFF becomes -1 and 0x12345 becomes
// 0x2345.
SD_INT32 CoreIntPtrToShort(SD_INT32 value, SD_INT16* out)
{
    if (out == NULL)
        return -1;
    *out = static_cast<SD_INT16>(static_cast<SD_UINT16>(static_cast<SD_UINT32>(value) & 0xFFFFu));
    return 0;
}

SD_INT32 CoreUnIntPtrToUnsignedChar(SD_INT32 value, SD_UINT8* out)
{
    if (out == NULL)
        return -1;
    *out = static_cast<SD_UINT8>(static_cast<SD_UINT32>(value) & 0xFFu);
    return 0;
}

// The result is in mebibytes. With 512-byte blocks there are 0x100000 / 512 = 2048 blocks per
// mebibyte, so 4194304 blocks give 2048. A size that does not fit 32 bits gives 0.
SD_UINT32 CoreCalcLunSize(SD_UINT64 maxLba, SD_UINT32 bytesPerBlock)
{
    if (bytesPerBlock == 0)
        return 0;
    // Up to 0xFFFF the divisor below is at least 16, so it cannot be zero.
    if (bytesPerBlock <= 0xFFFFu) {
        SD_UINT64 size = maxLba / (0x100000u / bytesPerBlock);
        return size > 0xFFFFFFFFull ? 0 : static_cast<SD_UINT32>(size);
    }
    SD_UINT64 mebibytesPerBlock = bytesPerBlock >> 20;
    // Testing by division keeps the 64-bit product from wrapping before it is compared.
    if (mebibytesPerBlock != 0 && maxLba > 0xFFFFFFFFull / mebibytesPerBlock)
        return 0;
    return static_cast<SD_UINT32>(maxLba * mebibytesPerBlock);
}

SD_INT32 CoreReplaceString(const char* source, const char* unwanted, const char* wanted, char* out)
{
    if (source == NULL || unwanted == NULL || wanted == NULL || out == NULL)
        return -1;
    size_t sourceLength = strlen(source);
    // out is inspected before it is written, so it must already hold a terminated string shorter
    // than 512 bytes.
    if (sourceLength == 0 || sourceLength > kReplaceBufferSize || strnlen(out, kReplaceBufferSize) >= kReplaceBufferSize) {
        CoreLogMessage(CORE_MSG_DEBUG, "ReplaceString: search for string to strWanted %s\n", unwanted);
        CoreLogMessage(CORE_MSG_DEBUG, "ReplaceString: strWanted with string %s\n", wanted);
        return -1;
    }
    size_t unwantedLength = strlen(unwanted);
    // strstr finds an empty string at once, so rest would not advance.
    if (unwantedLength == 0)
        return -1;
    size_t wantedLength = strlen(wanted);

    char work[kReplaceBufferSize];
    size_t used = 0;
    const char* rest = source;
    const char* hit;
    while ((hit = strstr(rest, unwanted)) != NULL) {
        size_t before = static_cast<size_t>(hit - rest);
        if (used + before + wantedLength + 1 > kReplaceBufferSize)
            return -1;
        memcpy(work + used, rest, before);
        memcpy(work + used + before, wanted, wantedLength);
        used += before + wantedLength;
        // The search goes on in the source after the hit, so inserted text is not searched again:
        // replacing a with aa in aba gives aabaa.
        rest = hit + unwantedLength;
    }
    size_t tail = strlen(rest);
    if (used + tail + 1 > kReplaceBufferSize)
        return -1;
    memcpy(work + used, rest, tail);
    work[used + tail] = '\0';
    CoreLogMessage(CORE_MSG_DEBUG, "ReplaceString: newStr = %s\n", work);
    memcpy(out, work, used + tail + 1);
    return 0;
}

void CoreHexDump(const void* data, SD_INT32 length)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    CorePrint(CORE_MSG_PLAIN, "%s", "        \n");
    CorePrint(CORE_MSG_PLAIN, "          %02x ", 0);
    for (int column = 1; column < 15; ++column)
        CorePrint(CORE_MSG_PLAIN, "%02x ", column);
    CorePrint(CORE_MSG_PLAIN, "%02x %s\n", 15, "");
    SD_INT32 covered = 0;
    // A null pointer prints just the heading and a zero total. The closing offset grows by 16 per
    // row: 20 bytes make two rows and end with 000020.
    for (SD_INT32 offset = 0; bytes != NULL && offset < length; offset += 16) {
        SD_INT32 count = length - offset < 16 ? length - offset : 16;
        CorePrint(CORE_MSG_PLAIN, "%08x  ", static_cast<unsigned>(offset));
        for (SD_INT32 i = 0; i < count; ++i)
            CorePrint(CORE_MSG_PLAIN, "%02x ", bytes[offset + i]);
        for (SD_INT32 i = 0; i < 17 - count; ++i)
            CorePrint(CORE_MSG_PLAIN, "%s", " ");
        for (SD_INT32 i = 0; i < count; ++i) {
            unsigned char c = bytes[offset + i];
            CorePrint(CORE_MSG_PLAIN, "%c", (c >= 0x20 && c <= 0x7F) ? c : '.');
        }
        CorePrint(CORE_MSG_PLAIN, "%s", "\n");
        covered += 16;
    }
    CorePrint(CORE_MSG_PLAIN, "%06X  \n", static_cast<unsigned>(covered));
}
