// Vital product data: keyword lookup, keyword rewrite with checksum, checks and display.
#include "vpd.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapterlistings.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "oss.h"
#include "tolm.h"
#include "utils.h"
#include "adapterentry.h"
#include "workinglist.h"

namespace {

// Steps through the tagged items of an adapter's VPD to look up, rewrite, verify and print them.
// The item walks all advance through nextItem, which keeps them inside the buffer. Lookup and
// display pass over a zero byte as filler, while checksum, update and parseVPD read it as a
// keyword header. Functions that take a device and read its VPD do so through readVpd and free the
// buffer themselves; the others work on the caller's buffer. UpdateVpdField and parseVPD modify
// that buffer, and nothing here writes it back to the adapter.
enum FillerRule { FILLER_SKIPS, FILLER_IS_KEYWORD };
// END_TAG and RAN_OFF both end a walk. UpdateVpdField tells them apart when it found no keyword,
// to separate a missing keyword from a broken structure.
enum WalkStep { ITEM, END_TAG, RAN_OFF };

// Locates an item by offset, not pointer; its value starts 3 bytes after the offset, behind the
// header.
struct VpdItem {
    SD_UINT32 offset = 0;
    SD_UINT32 size = 0;  // whole item, header included
    // Zero for the items that are stepped over by header alone.
    SD_UINT32 valueLen = 0;
    SD_UINT8 tag = 0;
    bool keyword = false;
};

// Reads the item at pos; every length is checked against the buffer.
WalkStep nextItem(const SD_UINT8* vpd, SD_UINT32 vpdSize, SD_UINT64 pos, FillerRule rule, VpdItem& item)
{
    // The position is 64 bits wide, so adding a header or a value length cannot wrap around even
    // for the largest 32-bit buffer size.
    if (pos >= vpdSize)
        return RAN_OFF;
    item.offset = static_cast<SD_UINT32>(pos);
    item.tag = vpd[pos];
    // The end tag is a single byte and is tested before the header check, so it may be the last
    // byte of the buffer. Offset and tag are already set, which walkItems relies on to show it.
    if (item.tag == VPD_TAG_END)
        return END_TAG;
    if (pos + 3 > vpdSize)
        return RAN_OFF;
    item.keyword = false;
    item.valueLen = 0;
    // For the two section tags only the 3 header bytes are consumed, so the next step lands on the
    // first keyword inside the section. A zero byte moves 3 bytes as well when filler is skipped;
    // under the other rule it is read as a keyword with a length.
    if (item.tag == VPD_TAG_READ_ONLY || item.tag == VPD_TAG_READ_WRITE || (item.tag == 0 && rule == FILLER_SKIPS)) {
        item.size = 3;
        return ITEM;
    }
    // The identifier has a two-byte length, low byte first: bytes 0x10 0x01 mean 0x0110, or 272.
    if (item.tag == VPD_TAG_ID_STRING)
        item.valueLen = static_cast<SD_UINT32>(vpd[pos + 1] | vpd[pos + 2] << 8);
    else {
        // A keyword is two name bytes, one length byte and then the value, so a value has at most
        // 255 bytes.
        item.valueLen = vpd[pos + 2];
        item.keyword = true;
    }
    // A value must end inside the buffer: at position 250 of 256 bytes, a length of 3 just fits
    // and a length of 4 is rejected.
    if (pos + 3 + item.valueLen > vpdSize)
        return RAN_OFF;
    item.size = 3 + item.valueLen;
    return ITEM;
}

// Needs a name of at least two characters; further ones are ignored. Section tags, the identifier
// and skipped filler never match, whatever their bytes.
bool isKeyword(const SD_UINT8* vpd, const VpdItem& item, const char* name)
{
    return item.keyword && vpd[item.offset] == static_cast<SD_UINT8>(name[0]) &&
           vpd[item.offset + 1] == static_cast<SD_UINT8>(name[1]);
}

// Finds the first keyword of that name; 164 at the end tag or when the walk runs off the buffer.
SD_INT32 findKeyword(const SD_UINT8* vpd, SD_UINT32 vpdSize, const char* name, VpdItem& found)
{
    // The found item is written only on success, so it must not be used after 164.
    SD_UINT64 pos = 0;
    VpdItem item;
    while (nextItem(vpd, vpdSize, pos, FILLER_SKIPS, item) == ITEM) {
        if (isKeyword(vpd, item, name)) {
            found = item;
            return 0;
        }
        pos += item.size;
    }
    return 164;
}

// The 8-bit sum up to and including the first RV value byte; false without such a byte.
bool checksumPosition(const SD_UINT8* vpd, SD_UINT32 vpdSize, SD_UINT8& sumBefore, SD_UINT32& rvByte)
{
    SD_UINT64 pos = 0;
    SD_UINT8 sum = 0;
    VpdItem item;
    while (nextItem(vpd, vpdSize, pos, FILLER_IS_KEYWORD, item) == ITEM) {
        if (isKeyword(vpd, item, "RV")) {
            // An RV keyword without a value has no room for a checksum byte.
            if (item.valueLen == 0)
                return false;
            // Adds name and length of RV but not the byte at rvByte. Verification adds that byte
            // afterwards; the update computes it from this sum.
            sumBefore = static_cast<SD_UINT8>(sum + 'R' + 'V' + vpd[item.offset + 2]);
            rvByte = item.offset + 3;
            return true;
        }
        // Headers count as well as values, and the sum wraps at 256.
        for (SD_UINT32 i = 0; i < item.size; i++)
            sum = static_cast<SD_UINT8>(sum + vpd[item.offset + i]);
        pos += item.size;
    }
    return false;
}

// Copies the value into the keyword, never reading past the text's end: a short text is padded with zeros.
void rewriteValue(SD_UINT8* vpd, const VpdItem& item, const char* data)
{
    // The item's length byte is left alone, so the layout stays the same. With a length of 6,
    // "ABC" becomes those letters and three zeros, and "ABCDEFGH" is cut to "ABCDEF".
    SD_UINT8* value = vpd + item.offset + 3;
    size_t copy = strnlen(data, item.valueLen);
    memcpy(value, data, copy);
    memset(value + copy, 0, item.valueLen - copy);
}

// Also decides which keywords getVpdTagField can return: one that is neither here nor RV or RW
// leaves its output untouched.
bool isTrimmedKeyword(const char* opcode)
{
    static const char* const kTrimmed[] = {"PN", "EC", "SN", "V0", "V2", "MN", "V1", "V3", "V4",
                                           "V5", "V9", "YA", "FC", "FN", "VV", "RM", "VA"};
    for (const char* name : kTrimmed)
        if (strncmp(opcode, name, 2) == 0)
            return true;
    return false;
}

SD_UINT32 vpdReadSize(DUZDevice* device) { return CoreGetCNAType(device) == 1 ? VPD_SIZE_CNA : VPD_SIZE; }

// Reads the adapter's VPD into a new buffer; 0, 115 or 164 (the message of a failed read goes to type).
SD_INT32 readVpd(DUZDevice* device, SD_UINT32 bufferSize, SD_UINT8** vpd, SD_UINT32* vpdSize,
                 SD_INT32 type = CORE_MSG_DEBUG)
{
    *vpd = static_cast<SD_UINT8*>(CoreZMalloc(bufferSize));
    // On a result of 0 the caller owns the buffer and must free it; on any other result the
    // pointer is NULL and there is nothing to free.
    if (*vpd == NULL)
        return 115;
    // Goes in as the capacity and comes back as the reported size, which is then limited to the
    // capacity so that no walk can leave the allocation.
    SD_UINT32 size = bufferSize;
    SD_UINT32 status = SDGetVpd(device->DeviceHandle, 0, *vpd, &size);
    if (status != 0) {
        TolmLogMessage(type, "Error: Unable to read VPD data of HBA instance %d (0x%x %s)!", device->DeviceNumber,
                       status, SDGetErrorString(status));
        CoreFree(*vpd);
        *vpd = NULL;
        return 164;
    }
    *vpdSize = size < bufferSize ? size : bufferSize;
    return 0;
}

const char* modelOf(const DUZDevice* device) { return reinterpret_cast<const char*>(device->DeviceNodeProperty.Model); }

// Ties a keyword to its display line. The label is a format string and must hold exactly one
// "%.*s", which takes the length and the text.
struct VpdLabel {
    const char* keyword;
    const char* label;
    bool version;  // left out of the display of the newer families
    // Sends the line to the debug log instead of the normal output.
    bool debugOnly;
};

// The first matching row is used, and a keyword without a row prints nothing. VV, RV and RW have
// no row because printItem handles them before it searches here.
const VpdLabel kLabels[] = {
    {"PN", "Part Number                    : %.*s", false, false},
    {"EC", "Engineering Date Code          : %.*s", false, false},
    {"CC", "Custom Card Identification     : %.*s", false, true},
    {"SN", "Serial Number                  : %.*s", false, false},
    {"V0", "Misc. Information              : %.*s", false, false},
    {"V2", "Manufacturing Date Code        : %.*s", true, false},
    {"MN", "Manufacturing Id               : %.*s", false, false},
    {"V1", "EFI Driver Version             : %.*s", true, false},
    {"V3", "Firmware Version               : %.*s", true, false},
    {"V4", "BIOS Version                   : %.*s", true, false},
    {"V5", "FCode Version                  : %.*s", true, false},
    {"V9", "Flash Image Version            : %.*s", true, false},
    {"RM", "Flash Image Version            : %.*s", true, false},
    {"FC", "FC Code                        : %.*s", false, false},
    {"FN", "Fru Number                     : %.*s", false, false},
    {"YA", "Asset Tag                      : %.*s", false, true},
};

void printLabelled(const VpdLabel& label, const char* text)
{
    if (label.debugOnly)
        TolmLogMessage(CORE_MSG_DEBUG, label.label, static_cast<int>(strlen(text)), text);
    else
        vrnxPrint(label.label, static_cast<int>(strlen(text)), text);
}

// The value as text, trimmed for the version keywords.
void valueText(const SD_UINT8* item, SD_UINT32 valueLen, bool trim, char* text, size_t textSize)
{
    // Output ends at the first zero byte even if the value is longer, so zero padding from
    // rewriteValue does not show.
    snprintf(text, textSize, "%.*s", static_cast<int>(valueLen), reinterpret_cast<const char*>(item + 3));
    if (trim)
        Trim(text);
}

// Works in place, which is possible because the write position never passes the read position. The
// limit counts characters read, not digits kept: "v01.02" gives "0102", but with a limit of 3 only
// "01".
void keepDigits(char* text, size_t limit)
{
    size_t out = 0;
    for (size_t in = 0; text[in] != '\0' && in < limit; in++)
        if (isdigit(static_cast<unsigned char>(text[in])))
            text[out++] = text[in];
    text[out] = '\0';
}

// Prints one item, with the two parameters covering the differences between the display variants.
// The version flag suppresses VV and the rows marked as version.
void printItem(const SD_UINT8* item, SD_UINT32 itemSize, bool skipVersions, size_t nexoLimit)
{
    if (item == NULL || itemSize < 1)
        return;
    // Holds the longest keyword value, 255 bytes, plus the terminator.
    char text[260];
    // Tags are settled on the first byte alone, because the end tag arrives with a size of 1 and
    // has nothing behind it.
    switch (item[0]) {
    case VPD_TAG_ID_STRING:
        if (itemSize >= 3) {
            int len = static_cast<int>(itemSize - 3);
            vrnxPrint("Product Identifier             : %.*s", len, reinterpret_cast<const char*>(item + 3));
        }
        return;
    case VPD_TAG_READ_ONLY:
        TolmLogMessage(CORE_MSG_DEBUG, "VPD-R Tag                      : ");
        return;
    case VPD_TAG_READ_WRITE:
        TolmLogMessage(CORE_MSG_DEBUG, "VPD-W Tag                      : ");
        return;
    case VPD_TAG_END:
        TolmLogMessage(CORE_MSG_DEBUG, "End Tag                        : ");
        return;
    default:
        break;
    }
    // The comparisons below read two name bytes and the value starts at the fourth, so a complete
    // header is required.
    if (itemSize < 3)
        return;
    SD_UINT32 valueLen = itemSize - 3;
    // Only the first value byte is shown, in hex; for RV that is the checksum byte. An empty value
    // prints nothing.
    if (memcmp(item, "RV", 2) == 0 || memcmp(item, "RW", 2) == 0) {
        if (valueLen > 0)
            TolmLogMessage(CORE_MSG_DEBUG, memcmp(item, "RV", 2) == 0 ? "Checksum & Reserved            : %02X"
                                                                      : "Remaining RW Data              : %02X",
                           item[3]);
        return;
    }
    if (memcmp(item, "VV", 2) == 0) {
        if (skipVersions)
            return;
        valueText(item, valueLen, true, text, sizeof(text));
        keepDigits(text, nexoLimit);
        vrnxPrint("Flash Image Version (Nexo)     : %.*s", static_cast<int>(strlen(text)), text);
        return;
    }
    for (const VpdLabel& label : kLabels) {
        if (memcmp(item, label.keyword, 2) != 0)
            continue;
        if (label.version && skipVersions)
            return;
        // Only version rows are trimmed; the others keep their blanks.
        valueText(item, valueLen, label.version, text, sizeof(text));
        printLabelled(label, text);
        return;
    }
}

// Calls show for every item of a walk where fillers step 3 bytes, up to and including the end tag.
template <typename Show>
void walkItems(const SD_UINT8* vpd, SD_UINT32 vpdSize, Show show)
{
    SD_UINT64 pos = 0;
    VpdItem item;
    for (;;) {
        WalkStep step = nextItem(vpd, vpdSize, pos, FILLER_SKIPS, item);
        // The end tag is shown with a size of 1, so callbacks must not read past its first byte.
        if (step == END_TAG)
            show(vpd + item.offset, 1u);
        if (step != ITEM)
            return;
        // Filler moves the walk on but is not shown.
        if (vpd[item.offset] != 0)
            show(vpd + item.offset, item.size);
        pos += item.size;
    }
}

// Reads a two-digit decimal part at value offset off; -1 when it is no number of two digits.
int twoDigits(const SD_UINT8* value, SD_UINT32 valueLen, SD_UINT32 off)
{
    // The range is tested first, so neither digit is read beyond the value.
    if (off + 2 > valueLen || !isdigit(value[off]) || !isdigit(value[off + 1]))
        return -1;
    return (value[off] - '0') * 10 + (value[off + 1] - '0');
}

// Rewrites a version keyword as "%02d.%02d" or "%02d.%02d.%02d"; parts that are no two-digit number become 00.
void normaliseVersion(SD_UINT8* item, SD_UINT32 valueLen, int parts, const char* trace)
{
    // Parts are read at the fixed value offsets 0, 3 and 6, so two digits and one separator are
    // expected each time. "02.15" stays as it is, while "2.15" becomes "00.00": its first pair is
    // "2." and the second would start too close to the end.
    int v[3] = {0, 0, 0};
    for (int i = 0; i < parts; i++) {
        int part = twoDigits(item + 3, valueLen, static_cast<SD_UINT32>(3 * i));
        v[i] = part < 0 ? 0 : part;
    }
    char text[16];
    if (parts == 2)
        snprintf(text, sizeof(text), "%02d.%02d", v[0], v[1]);
    else
        snprintf(text, sizeof(text), "%02d.%02d.%02d", v[0], v[1], v[2]);
    TolmLogMessage(CORE_MSG_DEBUG, trace, v[0], v[1], v[2]);
    // Writes no more than the value can hold and adds no terminator. Bytes behind the new text
    // keep their old content.
    size_t copy = strlen(text) < valueLen ? strlen(text) : valueLen;
    memcpy(item + 3, text, copy);
}

}  // namespace

// Blank means that every byte is 0xFF or every byte is 0x00. A missing or empty buffer is not
// reported as blank.
BOOL IsBlankVpd(const SD_UINT8* pVpdBuffer, SD_UINT32 iVpdSize)
{
    if (pVpdBuffer == NULL || iVpdSize == 0)
        return FALSE;
    SD_UINT8 fill = pVpdBuffer[0];
    if (fill != 0xFF && fill != 0x00)
        return FALSE;
    for (SD_UINT32 i = 1; i < iVpdSize; i++)
        if (pVpdBuffer[i] != fill)
            return FALSE;
    return TRUE;
}

// Finds the tag byte anywhere in the buffer, not just at the start, so 0 proves its presence but
// not a well-formed structure. Missing or empty data gives 1, like a missing tag.
SD_INT32 verifyVpdStartTag(const SD_UINT8* pVpdBuffer, SD_UINT32 vpdSize)
{
    if (pVpdBuffer == NULL || vpdSize == 0)
        return 1;
    return memchr(pVpdBuffer, VPD_TAG_ID_STRING, vpdSize) != NULL ? 0 : 1;
}

// Uses the same kind of search, with 2 as the failure value; retrieveSpecificVpdField passes on
// these two values, so its callers can tell which tag was missing.
SD_INT32 verifyVpdEndTag(const SD_UINT8* pVpdBuffer, SD_UINT32 vpdSize)
{
    if (pVpdBuffer == NULL || vpdSize == 0)
        return 2;
    return memchr(pVpdBuffer, VPD_TAG_END, vpdSize) != NULL ? 0 : 2;
}

SD_INT32 verifyVpdChecksum(const SD_UINT8* pVpdBuffer, SD_UINT32 vpdSize)
{
    if (pVpdBuffer == NULL)
        return 162;
    SD_UINT8 sum = 0;
    SD_UINT32 rvByte = 0;
    if (!checksumPosition(pVpdBuffer, vpdSize, sum, rvByte))
        return 162;
    // With the RV byte included the total must be 0 modulo 256: a preceding sum of 0xF0 needs the
    // byte 0x10.
    sum = static_cast<SD_UINT8>(sum + pVpdBuffer[rvByte]);
    TolmLogMessage(CORE_MSG_DEBUG, "verifyVpdChecksum: chksum=0x%x", sum);
    return sum == 0 ? 0 : 162;
}

// Expects the start of the value, not of the whole VPD, and its length as found by the walk. The
// output is cut to iStrSize including the terminator, and an opcode that no branch handles leaves
// it unchanged.
char* getVpdTagField(const char* opcode, const SD_UINT8* vpdBuffer, SD_UINT32 len_value, char* retString,
                     SD_INT32 iStrSize)
{
    if (opcode == NULL || vpdBuffer == NULL || retString == NULL || iStrSize <= 0)
        return retString;
    int len = static_cast<int>(len_value);
    const char* value = reinterpret_cast<const char*>(vpdBuffer);
    if (static_cast<SD_UINT8>(opcode[0]) == VPD_TAG_ID_STRING) {
        snprintf(retString, static_cast<size_t>(iStrSize), "%.*s", len, value);
    } else if (strncmp(opcode, "RV", 2) == 0 || strncmp(opcode, "RW", 2) == 0) {
        snprintf(retString, static_cast<size_t>(iStrSize), "%.*s", len < 2 ? len : 2, value);
    } else if (isTrimmedKeyword(opcode)) {
        snprintf(retString, static_cast<size_t>(iStrSize), "%.*s", len, value);
        Trim(retString);
    }
    return retString;
}

// Returns 0 with the text in pRetData, 165 for families below 8, 1 or 2 for a missing start or end
// tag, 115 without memory, and 164 for bad arguments, a failed read or an unknown keyword.
SD_INT32 retrieveSpecificVpdField(DUZDevice* pDevice, const char* pVpdTag, char* pRetData, SD_INT32 strSize)
{
    if (strSize <= 0 || pVpdTag == NULL || pRetData == NULL || pDevice == NULL || strlen(pVpdTag) < 2)
        return 164;
    if (CoreGetNXCType(pDevice) < 8) {
        TolmLogMessage(CORE_MSG_DEBUG, "Current command is not supported with HBA instance %d - %s!",
                       pDevice->DeviceNumber, modelOf(pDevice));
        return 165;
    }
    SD_UINT8* vpd = NULL;
    SD_UINT32 size = 0;
    SD_INT32 result = readVpd(pDevice, vpdReadSize(pDevice), &vpd, &size);
    if (result == 0) {
        VpdItem item;
        if (verifyVpdStartTag(vpd, size) != 0) {
            TolmLogMessage(CORE_MSG_DEBUG, "RetrieveSpecificVPDField: No start tag found");
            result = 1;
        } else if (verifyVpdEndTag(vpd, size) != 0) {
            TolmLogMessage(CORE_MSG_DEBUG, "RetrieveSpecificVPDField: No end tag found");
            result = 2;
        } else if ((result = findKeyword(vpd, size, pVpdTag, item)) == 0) {
            // The value is built in a temporary buffer, so pRetData is written only when the whole
            // lookup has succeeded.
            char* text = static_cast<char*>(CoreZMalloc(static_cast<size_t>(strSize)));
            if (text == NULL) {
                result = 115;
            } else {
                getVpdTagField(pVpdTag, vpd + item.offset + 3, item.valueLen, text, strSize);
                snprintf(pRetData, static_cast<size_t>(strSize), "%s", text);
                TolmLogMessage(CORE_MSG_DEBUG, "RetrieveSpecificVPDField: %s = %s", pVpdTag, pRetData);
                CoreFree(text);
            }
        }
        CoreFree(vpd);
    }
    TolmLogMessage(CORE_MSG_DEBUG, "RetrieveSpecificVPDField: exit %d", result);
    return result;
}

// Rewrites every keyword of that name in the caller's buffer and then renews the checksum. Returns
// 166 for blank data, 160 for bad arguments or structure, 164 if the keyword is absent and 162 if
// the checksum does not verify; in that last case the new value is already in the buffer.
SD_INT32 UpdateVpdField(SD_UINT8* pVpdBuffer, SD_UINT32 iVpdSize, const char* pVpdTag, const char* pFieldData)
{
    TolmLogMessage(CORE_MSG_DEBUG, "UpdateVpdField: Enter opcode=%s, Field data=%s", pVpdTag ? pVpdTag : "",
                   pFieldData ? pFieldData : "");
    if (pVpdBuffer == NULL || pVpdTag == NULL || pFieldData == NULL || strlen(pVpdTag) < 2 || iVpdSize == 0)
        return 160;
    // Tested before the tags so that a blank buffer gets its own result.
    if (IsBlankVpd(pVpdBuffer, iVpdSize)) {
        TolmLogMessage(CORE_MSG_DEBUG, "UpdateVpdField: Detected a blank VPD!");
        return 166;
    }
    if (verifyVpdStartTag(pVpdBuffer, iVpdSize) != 0 || verifyVpdEndTag(pVpdBuffer, iVpdSize) != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "UpdateVpdField: VPD start or end tag missing!");
        return 160;
    }
    int rewritten = 0;
    SD_UINT64 pos = 0;
    VpdItem item;
    WalkStep step;
    // Must use the same filler rule as checksumPosition, so that both walks see the same items.
    while ((step = nextItem(pVpdBuffer, iVpdSize, pos, FILLER_IS_KEYWORD, item)) == ITEM) {
        if (isKeyword(pVpdBuffer, item, pVpdTag)) {
            rewriteValue(pVpdBuffer, item, pFieldData);
            rewritten++;
            TolmLogMessage(CORE_MSG_DEBUG, "UpdateVpdField: VPD \"%c%c\" updated!", pVpdTag[0], pVpdTag[1]);
        }
        pos += item.size;
    }
    // Nothing rewritten means 164 if the walk reached the end tag, and 160 if it ran off the
    // buffer.
    if (rewritten == 0)
        return step == END_TAG ? 164 : 160;
    SD_UINT8 sum = 0;
    SD_UINT32 rvByte = 0;
    // Stores the complement that brings the sum to 0: a sum of 0xF0 gives 0x10. It has to follow
    // the rewriting, because changed bytes ahead of RV alter the sum.
    if (checksumPosition(pVpdBuffer, iVpdSize, sum, rvByte))
        pVpdBuffer[rvByte] = static_cast<SD_UINT8>(0u - sum);
    // Without an RV byte nothing was stored above, and this test then ends in 162.
    if (verifyVpdChecksum(pVpdBuffer, iVpdSize) != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "UpdateVpdField: Detected bad checksum!");
        return 162;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "UpdateVpdField: New checksum has been verified successfully!");
    return 0;
}

// Gives 160 for a missing buffer, 163 for an unusable output and 161 for missing tags. A VPD
// without SN also returns 0 and leaves pSerialNo as it was, so the caller should set it to a known
// value first.
SD_INT32 getSerialNoFromVPD(const SD_UINT8* pVpdBuffer, SD_UINT32 vpdSize, char* pSerialNo, SD_INT32 strSize)
{
    if (pVpdBuffer == NULL)
        return 160;
    if (pSerialNo == NULL || strSize <= 0)
        return 163;
    if (verifyVpdStartTag(pVpdBuffer, vpdSize) != 0 || verifyVpdEndTag(pVpdBuffer, vpdSize) != 0)
        return 161;
    VpdItem item;
    if (findKeyword(pVpdBuffer, vpdSize, "SN", item) == 0)
        getVpdTagField("SN", pVpdBuffer + item.offset + 3, item.valueLen, pSerialNo, strSize);
    return 0;
}

// Passes on 115 or 164 from the read; otherwise 0 or 162 from the verification. The buffer size
// follows the chip family here, not the CNA type as in the other reads.
SD_INT32 checkVpdCheckSum(DUZDevice* pDevice)
{
    if (pDevice == NULL)
        return 160;
    SD_UINT32 bufferSize = CoreGetNXCType(pDevice) < 16 ? VPD_SIZE : VPD_SIZE_CNA;
    SD_UINT8* vpd = NULL;
    SD_UINT32 size = 0;
    SD_INT32 result = readVpd(pDevice, bufferSize, &vpd, &size);
    if (result != 0)
        return result;
    result = verifyVpdChecksum(vpd, size);
    CoreFree(vpd);
    return result;
}

// Prints the identifier and brings the version keywords in the caller's buffer into two-digit
// form. It does not renew the checksum, so verify that beforehand.
SD_INT32 parseVPD(SD_UINT8* vpdBuf, SD_UINT32 vpdBufSize)
{
    if (vpdBuf == NULL)
        return 160;
    static const char* const kSkipped[] = {"EC", "PN", "CC", "SN", "MN", "YA", "RV", "V0", "V2"};
    SD_UINT64 pos = 0;
    VpdItem item;
    while (nextItem(vpdBuf, vpdBufSize, pos, FILLER_IS_KEYWORD, item) == ITEM) {
        SD_UINT8* at = vpdBuf + item.offset;
        // Advanced before any continue, otherwise a skipped item would be visited forever.
        pos += item.size;
        if (item.tag == VPD_TAG_ID_STRING) {
            printVpdField(at, item.size);
            continue;
        }
        // Section tags carry no value of their own. A zero byte does count as a keyword under this
        // filler rule and ends in the final 160.
        if (!item.keyword)
            continue;
        bool skipped = false;
        for (const char* name : kSkipped)
            skipped = skipped || isKeyword(vpdBuf, item, name);
        if (skipped)
            continue;
        // V1, V4 and V5 have two parts, the remaining versions three. Any other keyword stops with
        // 160, with earlier ones already rewritten.
        if (isKeyword(vpdBuf, item, "V1"))
            normaliseVersion(at, item.valueLen, 2, "EFI Version: %02d.%02d\n");
        else if (isKeyword(vpdBuf, item, "V4"))
            normaliseVersion(at, item.valueLen, 2, "BIOS Version: %02d.%02d\n");
        else if (isKeyword(vpdBuf, item, "V5"))
            normaliseVersion(at, item.valueLen, 2, "Fcode Version: %02d.%02d\n");
        else if (isKeyword(vpdBuf, item, "V3"))
            normaliseVersion(at, item.valueLen, 3, "Firmware Version: %02d.%02d.%02d\n");
        else if (isKeyword(vpdBuf, item, "V9") || isKeyword(vpdBuf, item, "RM"))
            normaliseVersion(at, item.valueLen, 3, "Flash Image Version: %02d.%02d.%02d\n");
        else if (isKeyword(vpdBuf, item, "VA"))
            normaliseVersion(at, item.valueLen, 3, "Family Firmware Version: %02d.%02d.%02d\n");
        else
            return 160;
    }
    return 0;
}

// Differs from printVpdField in that versions can be suppressed and up to 128 characters of VV are
// read instead of 16.
void printVpdFieldData(const SD_UINT8* item, SD_UINT32 itemSize, BOOL skipVersions)
{
    printItem(item, itemSize, skipVersions != FALSE, 128);
}

void printVpdField(const SD_UINT8* item, SD_UINT32 itemSize) { printItem(item, itemSize, false, 16); }

void DisplayVpdInfo(DUZDevice* pDevice, const SD_UINT8* vpd, SD_UINT32 vpdSize)
{
    if (vpd == NULL)
        return;
    // Without a device, or for families above 12, the version lines are left out.
    BOOL skipVersions = pDevice == NULL || CoreGetNXCType(pDevice) > 12;
    walkItems(vpd, vpdSize, [skipVersions](const SD_UINT8* item, SD_UINT32 size) {
        printVpdFieldData(item, size, skipVersions);
    });
}

// Takes no device and shows the version keywords for every family, unlike DisplayVpdInfo.
void printVdp(const SD_UINT8* vpd, SD_UINT32 vpdSize)
{
    if (vpd != NULL)
        walkItems(vpd, vpdSize, printVpdField);
}

// A raw view without labels. Keywords missing from the label table appear here as well, and RV and
// RW show their first byte in hex.
void printField(const SD_UINT8* item, SD_UINT32 itemSize)
{
    if (item == NULL || itemSize == 0)
        return;
    if (item[0] == VPD_TAG_ID_STRING && itemSize >= 3)
        vrnxPrint(" 0x%02x  \"%.*s\"\n", item[0], static_cast<int>(itemSize - 3),
                  reinterpret_cast<const char*>(item + 3));
    else if (item[0] == VPD_TAG_READ_ONLY || item[0] == VPD_TAG_READ_WRITE || item[0] == VPD_TAG_END)
        vrnxPrint(" 0x%02x\n", item[0]);
    else if (itemSize >= 4 && (memcmp(item, "RV", 2) == 0 || memcmp(item, "RW", 2) == 0))
        vrnxPrint(" \"%2.2s\"  %02x\n", reinterpret_cast<const char*>(item), item[3]);
    else if (itemSize >= 3)
        vrnxPrint(" \"%2.2s\"  \"%.*s\"\n", reinterpret_cast<const char*>(item), static_cast<int>(itemSize - 3),
                  reinterpret_cast<const char*>(item + 3));
}

void printVdp2(const SD_UINT8* vpd, SD_UINT32 vpdSize)
{
    if (vpd != NULL)
        walkItems(vpd, vpdSize, printField);
}

// Lists tags with their two-byte length, low byte first, so 0x2A 0x00 prints as 002A. The end tag
// has no length, and keywords print nothing.
void printTags(const SD_UINT8* vpd, SD_UINT32 vpdSize)
{
    if (vpd == NULL)
        return;
    walkItems(vpd, vpdSize, [](const SD_UINT8* item, SD_UINT32 size) {
        if (item[0] == VPD_TAG_END || size < 3)
            vrnxPrint(" 0x%02x\n", item[0]);
        else if (item[0] == VPD_TAG_ID_STRING || item[0] == VPD_TAG_READ_ONLY || item[0] == VPD_TAG_READ_WRITE)
            vrnxPrint(" 0x%02x  %04X\n", item[0], item[1] | item[2] << 8);
    });
}

void DumpVpd(const SD_UINT8* vpd, SD_UINT32 vpdSize)
{
    if (vpd == NULL)
        return;
    // Sixteen bytes make a row: 40 bytes give two full rows and one of 8, which the test after the
    // loop closes with a line break.
    for (SD_UINT32 i = 0; i < vpdSize; i++)
        vrnxPrint("%02X%s", vpd[i], (i + 1) % 16 == 0 ? "\n" : " ");
    if (vpdSize % 16 != 0)
        vrnxPrint("\n");
}

// Reports its own errors, so callers need only the status: 8 without a device, 165 for families
// below 8, 115 or 164 from the read and 161 when a tag is missing.
SD_INT32 GetHBAVPDData(DUZDevice* pDevice)
{
    if (pDevice == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return 8;
    }
    if (CoreGetNXCType(pDevice) < 8) {
        vrnxPrint("Current command is not supported with HBA instance %d - %s!", pDevice->DeviceNumber,
                  modelOf(pDevice));
        return 165;
    }
    SD_UINT8* vpd = NULL;
    SD_UINT32 size = 0;
    // Sends the message of a failed read to plain output; the other callers leave it in the debug
    // log.
    SD_INT32 result = readVpd(pDevice, vpdReadSize(pDevice), &vpd, &size, CORE_MSG_PLAIN);
    // A failed allocation produces no message in readVpd, so it is printed here.
    if (result == 115)
        vrnxPrint("Memory allocation error!");
    if (result != 0)
        return result;
    if (verifyVpdStartTag(vpd, size) != 0 || verifyVpdEndTag(vpd, size) != 0) {
        vrnxPrint("VPD data of current adapter is corrupted (HBA instance %d)!", pDevice->DeviceNumber);
        result = 161;
    } else {
        PrintHBAHeader(pDevice);
        DisplayVpdInfo(pDevice, vpd, size);
    }
    CoreFree(vpd);
    return result;
}

// A failing port does not stop the walk; the status of the last failure is returned, or 0 if there
// was none. FCoE functions are passed over without output or pause, and an empty list gives 8.
SD_INT32 GetAllHBAsVPDData()
{
    DUZDeviceList* list = GetMyDeviceList();
    if (list == NULL || list->count == 0) {
        vrnxPrint("Kestra HBA not found!");
        return 8;
    }
    SD_INT32 last = 0;
    for (DUZDevice* port = list->first; port != NULL; port = port->next) {
        if (isFCOeHBA(port))
            continue;
        SD_INT32 status = GetHBAVPDData(port);
        // Status 14 is not counted as a failure.
        if (status != 0 && status != 14)
            last = status;
        OSSSleep(1);
    }
    return last;
}
