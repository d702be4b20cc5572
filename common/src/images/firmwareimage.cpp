// RISC firmware images (big-endian words) and the multiboot version block "KMBV".
#include "firmwareimage.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "byteorder.h"

namespace {

const char kFirmwareText[] = "Firmware";
// Leaves out the terminating zero, because the text is compared inside binary data.
const size_t kFirmwareTextLen = 8;

// The index is 64 bits wide so that index * 4 cannot wrap for a length word near the 32-bit
// maximum. There is no bounds check; callers make it.
SD_UINT32 beWord(const SD_UINT8* buffer, SD_UINT64 index) { return GetBe32(buffer + index * 4); }

// The two segment lengths in words; false when the buffer ends before either length word.
bool segmentLengths(const SD_UINT8* buffer, SD_UINT64 size, SD_UINT64* first, SD_UINT64* second)
{
    // Sixteen bytes are just enough to read word 3, the first length.
    if (buffer == NULL || size < 16)
        return false;
    *first = beWord(buffer, 3);
    // The second length is word 3 of the second segment. With a first length of 100 it is word
    // 103, bytes 412 to 415, so 416 bytes are needed.
    if (size < (*first + 4) * 4)
        return false;
    *second = beWord(buffer, *first + 3);
    return true;
}

// Adds modulo 2^32, and the wrap is intended: a correct segment sums to 0, as 0xFFFFFFFF + 1 does.
SD_UINT32 sumWords(const SD_UINT8* buffer, SD_UINT64 first, SD_UINT64 count)
{
    SD_UINT32 sum = 0;
    for (SD_UINT64 i = first; i < first + count; i++)
        sum += beWord(buffer, i);
    return sum;
}

// "NXC", the chip's first two digits, "xx", one character, then "Firmware" at p + 8.
bool chipNameAt(const SD_UINT8* data, SD_UINT64 p, const char* chip)
{
    // Needs 16 readable bytes at p and five characters in chip. The byte at p + 7 is not compared,
    // and "NXC2422" and "NXC2432" both match "NXC24xx".
    return memcmp(data + p, "NXC", 3) == 0 && data[p + 3] == static_cast<SD_UINT8>(chip[3]) &&
           data[p + 4] == static_cast<SD_UINT8>(chip[4]) && data[p + 5] == 'x' && data[p + 6] == 'x' &&
           memcmp(data + p + 8, kFirmwareText, kFirmwareTextLen) == 0;
}

// Compares the whole name, ignoring case.
bool isChip(const char* name, const char* const* chips, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (strcasecmp(name, chips[i]) == 0)
            return true;
    return false;
}

}  // namespace

SD_INT32 computeFirmwareChecksum(const SD_UINT8* pBuffer, SD_UINT32 bufSize)
{
    SD_UINT64 first = 0;
    SD_UINT64 second = 0;
    if (!segmentLengths(pBuffer, bufSize, &first, &second))
        return FW_STATUS_TOO_SHORT;
    // An empty segment sums to 0 and would pass the test below, so it is refused first.
    if (first == 0 || second == 0)
        return FW_STATUS_CHECKSUM;
    // Must precede the summing, which does no bounds check. Lengths of 100 and 50 words need 600
    // bytes; bytes beyond that are ignored.
    if (bufSize < (first + second) * 4)
        return FW_STATUS_TOO_SHORT;
    if (sumWords(pBuffer, 0, first) != 0 || sumWords(pBuffer, first, second) != 0)
        return FW_STATUS_CHECKSUM;
    return FW_STATUS_VALID;
}

SD_INT32 isCorrectFirmwareImage(const SD_UINT8* m_Data, const char* hardwareType, SD_UINT32 bufSize)
{
    // Five characters are required because chipNameAt reads chip[3] and chip[4].
    if (m_Data == NULL || hardwareType == NULL || strlen(hardwareType) < 5)
        return FW_STATUS_NOT_FOR_CHIP;
    const SD_UINT64 textLen = 8 + kFirmwareTextLen;
    // Only the places of an "NXC" that leave room for the whole text are compared.
    for (SD_UINT64 p = 0; p + textLen <= bufSize; p++) {
        // The range ends where an "NXC" could still be followed by the full 16 bytes. With bufSize
        // 100 the last start is 84, and at p = 84 exactly 3 bytes are searched.
        const void* nxc = memmem(m_Data + p, bufSize - textLen + 3 - p, "NXC", 3);
        if (nxc == NULL)
            break;
        p = static_cast<SD_UINT64>(static_cast<const SD_UINT8*>(nxc) - m_Data);
        if (chipNameAt(m_Data, p, hardwareType))
            return FW_STATUS_VALID;
    }
    return FW_STATUS_NOT_FOR_CHIP;
}

SD_INT32 validateFirmware(const SD_UINT8* m_Data, const char* hardwareType, SD_UINT32 bufSize, SD_UINT32 region)
{
    static const char* const kChips[] = {"NXC2422", "NXC2432", "NXC2532", "NXC8001"};
    if (hardwareType == NULL || !isChip(hardwareType, kChips, 4) || region != 1)
        return FW_STATUS_NOT_FOR_CHIP;
    // The name search comes first, so firmware for another chip is reported as such and not as a
    // checksum error.
    SD_INT32 status = isCorrectFirmwareImage(m_Data, hardwareType, bufSize);
    return status == FW_STATUS_VALID ? computeFirmwareChecksum(m_Data, bufSize) : status;
}

SD_INT32 isKaptuFirmwareImage(const SD_UINT8* m_Data, const char* hardwareType, SD_INT32 bufSize)
{
    (void)hardwareType;
    // "Kaptu" takes up bytes 82 to 86, hence at least 87 bytes.
    if (m_Data == NULL || bufSize <= 86 || memcmp(m_Data + 82, "Kaptu", 5) != 0)
        return FW_STATUS_NOT_FOR_CHIP;
    // Tries start offsets 1 to 128, stopping earlier if the text would run past the buffer.
    for (SD_INT64 p = 1; p <= 128 && p + static_cast<SD_INT64>(kFirmwareTextLen) <= bufSize; p++)
        if (memcmp(m_Data + p, kFirmwareText, kFirmwareTextLen) == 0)
            return FW_STATUS_VALID;
    return FW_STATUS_NOT_FOR_CHIP;
}

SD_INT32 validateKaptuFirmware(const SD_UINT8* m_Data, const char* hardwareType, SD_UINT32 bufSize,
                               SD_UINT32 region)
{
    static const char* const kChips[] = {"NXC8432"};
    if (hardwareType == NULL || !isChip(hardwareType, kChips, 1) || region != 1)
        return FW_STATUS_NOT_FOR_CHIP;
    // Clamped because a size above 0x7FFFFFFF could turn negative in the signed parameter and be
    // refused as too short. The checksum still gets the full size.
    SD_INT32 bounded = bufSize > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<SD_INT32>(bufSize);
    SD_INT32 status = isKaptuFirmwareImage(m_Data, hardwareType, bounded);
    if (status != FW_STATUS_VALID)
        return status;
    status = computeFirmwareChecksum(m_Data, bufSize);
    return status == FW_STATUS_VALID ? 0 : status;
}

SD_INT32 GetKaptuFirmwareVersionFromImage(const SD_UINT8* m_Data, SD_UINT32 bufSize, char* pVersion,
                                          SD_UINT32 versionSize)
{
    if (pVersion == NULL || versionSize == 0)
        return 0;
    // Set before the data is looked at, so a short image leaves an empty string.
    pVersion[0] = '\0';
    if (m_Data == NULL || bufSize < 12)
        return 0;
    // Little-endian, unlike the words read by beWord. The parts are printed in hexadecimal and the
    // top byte is dropped: 0x00081203 gives "8.12.3".
    SD_UINT32 value = GetLe32(m_Data + 8);
    snprintf(pVersion, versionSize, "%x.%x.%x", (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    return 0;
}

SD_INT32 isCorrectFirmwareMBImage(const SD_UINT8* pBuffer, SD_UINT32 bufSize)
{
    if (pBuffer == NULL)
        return FW_STATUS_NOT_FOR_CHIP;
    // Returns 1 for a match and 0 for none, so the result should not be compared with
    // FW_STATUS_VALID.
    return bufSize >= 4 && memcmp(pBuffer, "KMBV", 4) == 0 ? 1 : 0;
}

SD_INT32 getMBImageVersionInFirmware(const SD_UINT8* pBuffer, PMultibootVersions pVersions)
{
    if (pBuffer == NULL || pVersions == NULL)
        return 0;
    // Needs seven readable bytes when the signature matches. Without the signature the three
    // version fields are set to 0, not left as they were.
    bool signed_ = memcmp(pBuffer, "KMBV", 4) == 0;
    pVersions->ExistingMultibootVersionMajor = signed_ ? pBuffer[4] : 0;
    pVersions->ExistingMultibootVersionMinor = signed_ ? pBuffer[5] : 0;
    pVersions->ExistingMultibootVersionSubMinor = signed_ ? pBuffer[6] : 0;
    return 0;
}

BOOL GetFirmwareHeader(Fw_Header_t* fw, const SD_UINT8* buffer, SD_UINT32 size)
{
    if (fw == NULL || buffer == NULL || size < FW_HEADER_SIZE)
        return FALSE;
    // The numeric words are converted from big-endian, while notice, name and padding are copied
    // as raw bytes with no terminator added.
    memset(fw, 0, sizeof(*fw));
    fw->preamble[0] = beWord(buffer, 0);
    fw->preamble[1] = beWord(buffer, 1);
    fw->start = beWord(buffer, 2);
    fw->length = beWord(buffer, 3);
    for (int i = 0; i < 3; i++)
        fw->revision[i] = beWord(buffer, 4 + i);
    fw->attribute = beWord(buffer, 7);
    fw->supported = beWord(buffer, 8);
    fw->attributeEx = beWord(buffer, 9);
    memcpy(fw->notice, buffer + 40, sizeof(fw->notice));
    memcpy(fw->name, buffer + 76, sizeof(fw->name));
    memcpy(fw->padding, buffer + 114, sizeof(fw->padding));
    // Word 29 is bytes 116 to 119, right after the padding that starts at 114.
    fw->postamble = beWord(buffer, 29);
    return TRUE;
}

// Reads the lengths without checking that both segments fit or sum to 0, so the result can exceed
// size. On FALSE, *length is left untouched.
BOOL GetFirmwareLength(const SD_UINT8* buffer, SD_UINT32 size, SD_UINT64* length)
{
    SD_UINT64 first = 0;
    SD_UINT64 second = 0;
    if (length == NULL || !segmentLengths(buffer, size, &first, &second))
        return FALSE;
    *length = (first + second) * 4;
    return TRUE;
}
