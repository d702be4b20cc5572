// Flash layout table and its locator: read and traced, never written.
#include "flashlayouttable.h"

#include <strings.h>

#include "byteorder.h"
#include "cardtypes.h"
#include "corelog.h"
#include "corememory.h"
#include "tolm.h"

namespace {

// Decodes the first eight bytes as three little-endian 16-bit fields followed by two single bytes.
// On a null or short buffer it returns false and leaves the output unset, so callers must not read
// the header after a false result.
bool readHeader(const SD_UINT8* buffer, SD_UINT32 size, FlashLayoutTableHeader* header)
{
    if (buffer == NULL || size < FLT_HEADER_SIZE)
        return false;
    header->fltVersion = GetLe16(buffer);
    header->fltLength = GetLe16(buffer + 2);
    header->checksum = GetLe16(buffer + 4);
    header->layoutVersion = buffer[6];
    header->reserved = buffer[7];
    return true;
}

// Converts the table length plus 24 bytes into a count of 16-bit words. A fltLength of 256 gives
// (256 + 24) / 2 = 140, and an odd total rounds down.
SD_UINT32 checksumWords(const FlashLayoutTableHeader& header) { return (header.fltLength + 24u) / 2u; }

// Common body of both locator checks. The name and the two texts affect just the traces; the
// verdict rests on size and signature, while the checksum is logged without being tested.
BOOL locatorTest(const char* name, const char* okText, const char* failText, const SD_UINT8* p, SD_UINT32 size)
{
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Enter..", name);
    if (p == NULL || size < FLT_LOCATOR_SIZE)
        return FALSE;
    // The comparison ignores case and stops after four bytes, so the locator needs no terminating
    // zero.
    if (strncasecmp(reinterpret_cast<const char*>(p), FLT_LOCATOR_SIGNATURE, 4) != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: %s", name, failText);
        return FALSE;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: %s", name, okText);
    TolmLogMessage(CORE_MSG_DEBUG, "%s: checksum=%d", name, CalculateChksum(p, FLT_LOCATOR_SIZE, 8));
    return TRUE;
}

}  // namespace

// Returns the version field, or 0 when the header cannot be read. The stored and calculated
// checksums are traced side by side and do not change the result.
SD_UINT16 GetFlashLayoutVersion(const SD_UINT8* buffer, SD_UINT32 size)
{
    FlashLayoutTableHeader header;
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashLayoutVersion: Enter...");
    if (!readHeader(buffer, size, &header))
        return 0;
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashLayoutVersion: header %u, entry %u, checksum words %u", FLT_HEADER_SIZE,
                   FLT_ENTRY_SIZE, checksumWords(header));
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashLayoutVersion: Flash Layout Table Version  : 0x%X", header.fltVersion);
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashLayoutVersion: Flash Layout Table Length   : 0x%X", header.fltLength);
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashLayoutVersion: Flash Layout Table Checksum : 0x%X", header.checksum);
    TolmLogMessage(CORE_MSG_DEBUG, "GetFlashLayoutVersion: Calculated Checksum : 0x%X",
                   CalculateChksum(buffer, size, checksumWords(header)));
    return header.fltVersion;
}

BOOL ValidateFLTLocator(const SD_UINT8* p, SD_UINT32 size)
{
    return locatorTest("ValidateFLTLocator", "FLTDS OK!", "Signature Match Failed!", p, size);
}

BOOL ValidateR7VFLTLocator(const SD_UINT8* p, SD_UINT32 size)
{
    return locatorTest("ValidateR7VFLTLocator", "FLTDS signature OK!", "FLTDS Signature Failed!", p, size);
}

// The result is a status, not a BOOL: 1 means the header could not be read, 0 means it could.
SD_INT16 ValidateFlashLayout(const SD_UINT8* buffer, SD_UINT32 size)
{
    FlashLayoutTableHeader header;
    if (!readHeader(buffer, size, &header)) {
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateFlashLayout: Invalid buffer");
        return 1;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "ValidateFlashLayout: Flash Layout Table Version  : %X, length %X, checksum %X",
                   header.fltVersion, header.fltLength, header.checksum);
    CalculateChksum(buffer, size, checksumWords(header));
    return 0;
}

BOOL ValidateFlashLayout2(const SD_UINT8* buffer, SD_UINT32 size)
{
    FlashLayoutTableHeader header;
    if (!readHeader(buffer, size, &header))
        return TRUE;
    // A result of zero is the passing case. The header's stored checksum field is not compared
    // separately here.
    if (CalculateChksum(buffer, size, checksumWords(header)) != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "GetFlashLayoutVersion: FLT Checksum Failed!");
        return FALSE;
    }
    return TRUE;
}

// Linear search in table order; the first entry with the region code wins. The caller's entry is
// filled and returned on a match, and stays untouched when the result is NULL.
FlashLayoutTableEntry* GetFlashLayoutEntryByRegionCode(const SD_UINT8* flashLayout, SD_UINT32 size,
                                                       SD_UINT8 regionCode, FlashLayoutTableEntry* entry)
{
    FlashLayoutTableHeader header;
    if (entry == NULL || !readHeader(flashLayout, size, &header))
        return NULL;
    // The division drops a trailing partial entry. The count comes from the table itself, so each
    // entry is still checked against the real buffer size below.
    SD_UINT32 entries = header.fltLength / FLT_ENTRY_SIZE;
    for (SD_UINT32 i = 0; i < entries; i++) {
        // The offset is computed in 64 bits so that a large index cannot wrap it back into the
        // buffer.
        SD_UINT64 at = FLT_HEADER_SIZE + static_cast<SD_UINT64>(FLT_ENTRY_SIZE) * i;
        // Entries lie at rising offsets, so once one falls outside the buffer all later ones do
        // too.
        if (!RangeInside(at, FLT_ENTRY_SIZE, size))
            break;
        const SD_UINT8* p = flashLayout + at;
        TolmLogMessage(CORE_MSG_DEBUG, "GetFlashLayoutEntryByRegionCode: [%u] code %x attribute %x length %x offset %x",
                       i, p[0], p[2], GetLe32(p + 4), GetLe32(p + 8));
        if (p[0] != regionCode)
            continue;
        entry->region_code = p[0];
        entry->reserved_1 = p[1];
        entry->attribute = p[2];
        entry->reserved_2 = p[3];
        entry->size = GetLe32(p + 4);
        entry->begin_address = GetLe32(p + 8);
        entry->end_address = GetLe32(p + 12);
        TolmLogMessage(CORE_MSG_DEBUG, "GetFlashLayoutEntryByRegionCode: Region Code (%x) match at [%u] ", regionCode,
                       i);
        return entry;
    }
    return NULL;
}

// Takes the address of the caller's pointer so that it can be cleared after the release, which
// makes a second call do nothing.
void DestroyFlashLayout(SD_UINT8** flashLayout)
{
    if (flashLayout == NULL || *flashLayout == NULL)
        return;
    CoreFree(*flashLayout);
    *flashLayout = NULL;
}
