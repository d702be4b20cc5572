// Common boot images: the legacy BIOS checksum, stamping of the adapter's identity into BIOS,
// EFI and FCode images, and their validation against the adapter's hardware type.
#include "bootimages.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "byteorder.h"
#include "corelog.h"
#include "pcirom.h"
#include "tolm.h"

namespace {

// Fits boot images to an adapter and checks that they belong to it. The update functions look up
// the chip name in the tables below and write the identity into the caller's buffer; the validate
// functions compare the image with a hardware type given without the NXC prefix and return 0 or a
// status. All offsets count from the image start, which lies iOffset bytes into the buffer, and
// Available bounds each access. Stamping a BIOS image leaves its checksum alone, so
// ComputeChecksum with bUpdate set has to follow.
const SD_INT32 kNoBiosCode = -1;
const SD_UINT32 kSizeByte = 2;
const SD_UINT32 kHwTypeAt = 9;
const SD_UINT32 kTypeCodeAt = 20;
const SD_UINT32 kSsvidAt = 32;
const SD_UINT32 kDeviceIdAt = 42;
const SD_UINT32 kModlAt = 64;
const SD_UINT32 kModelAt = 68;
const SD_UINT32 kModelEnd = 86;  // last byte of the zero-filled model field
const size_t kModelMax = 18;
const SD_UINT32 kSbusIdAt = 0x18038;
const SD_INT32 kFcodeMismatch = 11;

// What may be done for one chip: the update functions need biosCode, efi or fcode, while the two
// common flags only answer isCommonEFIImage and isCommonFCodeImage.
struct ChipEntry {
    const char* name;
    SD_INT32 biosCode;
    bool efi;
    bool fcode;
    // An FCode image that already carries this device ID keeps it in updateImageFCode.
    SD_UINT16 fcodeKeep;  // 0: none
    bool commonEfi;
    bool commonFcode;
};

// Each name needs NXC followed by four hexadecimal digits, because SpelledDeviceId and the
// common-image tests read those positions without checking.
const ChipEntry kChips[] = {
    {"NXC2300", 0x15, false, false, 0, false, false},   {"NXC2312", 0x1A, false, false, 0, false, false},
    {"NXC2322", 0x1D, true, true, 0, true, true},       {"NXC2322S", 0x21, true, true, 0, true, true},
    {"NXC2422", 0x22, true, true, 0, true, true},       {"NXC2432", 0x25, true, true, 0, true, true},
    {"NXC6312", 0x1F, false, false, 0, false, false},   {"NXC6322", 0x20, true, true, 0, true, true},
    {"NXC5422", 0x29, true, true, 0, true, true},       {"NXC5432", 0x28, true, true, 0, true, true},
    {"NXC2532", 0x2F, true, true, 0, true, true},       {"NXC8432", 0x31, true, true, 0, true, true},
    {"NXC8001", 0x32, true, true, 0, true, true},       {"NXC8020", kNoBiosCode, true, false, 0, false, false},
    {"NXC8021", 0x33, true, true, 0, true, true},       {"NXC8022", kNoBiosCode, true, true, 0, false, false},
    {"NXC8030", kNoBiosCode, true, false, 0, false, false}, {"NXC8031", 0x40, true, true, 0, true, true},
    {"NXC8032", kNoBiosCode, true, true, 0, false, false},  {"NXC2031", 0x40, true, true, 0x2431, false, false},
    {"NXC8040", kNoBiosCode, true, false, 0, false, false}, {"NXC8041", 0x41, true, true, 0, false, true},
    {"NXC8042", kNoBiosCode, true, true, 0, false, false},  {"NXC8044", 0x44, true, true, 0, false, true},
    {"NXC2071", 0x40, true, true, 0x2471, true, true},  {"NXC2171", 0x40, true, true, 0, true, true},
    {"NXC2271", 0x40, true, true, 0, true, true},       {"NXC2371", 0x40, true, true, 0, true, true},
    {"NXC2871", 0x40, true, false, 0, true, false},     {"NXC2971", 0x40, true, false, 0, true, false},
    {"NXC2A61", 0x40, true, false, 0, true, false},     {"NXC2261", 0x40, true, true, 0x2661, true, true},
    {"NXC2081", 0x40, true, true, 0, true, true},       {"NXC2281", 0x40, true, true, 0, true, true},
    {"NXC2089", 0x40, true, true, 0, true, true},       {"NXC2289", 0x40, true, true, 0, true, true},
    {"NXC2181", 0x40, true, true, 0, false, true},      {"NXC2189", 0x40, true, true, 0, false, true},
    {"NXC2381", 0x40, true, true, 0, false, false},     {"NXC2389", 0x40, true, true, 0, false, false},
};

struct IscsiEntry {
    const char* name;
    SD_INT32 biosCode;
};

// iSCSI images have codes of their own: NXC8022 is 0x35 here but has no BIOS code in kChips.
const IscsiEntry kIscsiChips[] = {
    {"NXC8021", 0x33}, {"NXC8022", 0x35}, {"NXC8032", 0x40}, {"NXC8042", 0x42},
};

// Type codes a common BIOS image may not carry for a hardware type; "allowOnly" turns the list
// into the only values accepted.
struct TypeRule {
    // Unused places are null and skipped by FindTypeRule. The last rule fills all 16, so another
    // pattern there needs a larger array.
    const char* patterns[16];
    bool exact;
    bool allowOnly;
    SD_UINT8 codes[16];
    // Must match the number of codes listed: unused places are zero, and counting one would put
    // code 0 on the list.
    size_t count;
};

#define BASE_84 0x1D, 0x1F, 0x20, 0x21, 0x22, 0x25, 0x28, 0x29
#define BASE_8001 BASE_84, 0x2F, 0x31
#define BASE_8021 BASE_8001, 0x32

// The first matching rule wins, so the order matters: the exact "2322S" and "2322" rules must
// stand before "23", which would otherwise match both as a substring. A rule with count 0 and
// allowOnly false, as for "2031", accepts any code.
const TypeRule kTypeRules[] = {
    {{"2322S", "2322s"}, true, true, {0x21}, 1},
    {{"2322"}, true, true, {0x1D, 0x1F}, 2},
    {{"23"}, false, false, {0x1F, 0x20}, 2},
    {{"24", "54"}, false, false, {0x1D, 0x1F, 0x20, 0x21, 0x31}, 5},
    {{"63"}, false, true, {0x1F, 0x20}, 2},
    {{"25"}, false, false, {BASE_84, 0x31}, 9},
    {{"84"}, false, false, {BASE_84}, 8},
    {{"8001"}, false, false, {BASE_8001}, 10},
    {{"8021", "8022"}, false, false, {BASE_8021}, 11},
    {{"2031", "8031", "8032"}, false, false, {0}, 0},
    {{"8041", "8044", "8042"}, false, false, {BASE_8021, 0x33, 0x40}, 13},
    {{"2071", "2171", "2271", "2371", "2871", "2971", "2261", "2A61", "2081", "2181", "2281", "2381", "2089", "2189",
      "2289", "2389"},
     false,
     false,
     {BASE_8021, 0x33},
     12},
};

// FCode device IDs accepted for a hardware type other than its own.
struct FcodeAlias {
    const char* hwType;
    const char* imageId;
};

// In each pair the image's second digit is 4 higher than the adapter's, as in 2031 and 2431, so
// the second-digit comparison at the end of validateFCode would refuse these images.
const FcodeAlias kFcodeAliases[] = {
    {"2031", "2431"}, {"2261", "2661"}, {"2071", "2471"}, {"2081", "2481"}, {"2181", "2581"}, {"2281", "2681"},
    {"2381", "2781"}, {"2089", "2489"}, {"2189", "2589"}, {"2289", "2689"}, {"2389", "2789"},
};

// Matches the full name, so "NXC2322S" and "NXC2322" are different chips with BIOS codes 0x21 and
// 0x1D.
const ChipEntry* FindChip(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const ChipEntry& chip : kChips) {
        if (strcmp(chip.name, name) == 0)
            return &chip;
    }
    return nullptr;
}

SD_INT32 FindIscsiCode(const char* name)
{
    if (name == nullptr)
        return kNoBiosCode;
    for (const IscsiEntry& chip : kIscsiChips) {
        if (strcmp(chip.name, name) == 0)
            return chip.biosCode;
    }
    return kNoBiosCode;
}

// The device ID a table name spells ("NXC2322S" spells 0x2322).
SD_UINT16 SpelledDeviceId(const char* name)
{
    char digits[5] = {0};
    // Bytes 3 to 6 are read without a length check, so callers pass only names already found in a
    // table. The fifth byte of digits stays zero and ends the string.
    memcpy(digits, name + 3, 4);
    return static_cast<SD_UINT16>(strtoul(digits, nullptr, 16));
}

// Bytes available from the image start, 0 when the offset lies outside the buffer.
SD_UINT32 Available(SD_UINT32 dataSize, SD_UINT32 iOffset)
{
    // The comparison comes first because the unsigned subtraction would wrap: size 100 with offset
    // 120 must give 0, not a huge length.
    return iOffset < dataSize ? dataSize - iOffset : 0;
}

bool HasRomSignature(const SD_UINT8* image, SD_UINT32 avail)
{
    return avail >= 2 && image[0] == 0x55 && image[1] == 0xAA;
}

// Offset of the data structure's did field from the image start, or 0 when outside the buffer.
SD_UINT32 DeviceIdField(const SD_UINT8* image, SD_UINT32 avail)
{
    Pci_Header_t header;
    if (!ReadPciHeader(image, avail, &header))
        return 0;
    SD_UINT32 at = static_cast<SD_UINT32>(GetDataOffset(&header)) + 6;
    // Both bytes of the field must lie inside the buffer, since callers read or write it without
    // another test.
    return at + 2 <= avail ? at : 0;
}

SD_INT32 StampBios(SD_UINT16 subsysVendorId, SD_UINT8* m_Data, SD_UINT32 dataSize, const char* model,
                   const char* chipName, SD_UINT32 iOffset, bool iscsi)
{
    SD_UINT32 avail = Available(dataSize, iOffset);
    // Byte 86 is the highest one written below, so at least 87 bytes must follow the image start.
    if (m_Data == nullptr || avail <= kModelEnd)
        return PCI_STATUS_UPDATE_FAILED;
    SD_UINT8* image = m_Data + iOffset;
    // Clears all 19 bytes from 68 to 86, so nothing of a longer earlier model name remains.
    memset(image + kModelAt, 0, kModelEnd - kModelAt + 1);
    // At most 18 characters are taken, which leaves room for the closing space: a full-length
    // model fills 68 to 85 and the space lands on 86.
    size_t modelLength = model != nullptr ? strnlen(model, kModelMax) : 0;
    memcpy(image + kModelAt, model, modelLength);
    image[kModelAt + modelLength] = ' ';
    const char* name = chipName != nullptr ? chipName : "";
    const char* nxc = strstr(name, "NXC");
    // Drops the prefix, so "NXC2432" puts "2432" at bytes 9 to 12, where Validate looks for it in
    // images that are not common. A suffix is cut: "NXC2322S" gives "2322".
    const char* hwType = nxc != nullptr ? nxc + 3 : name;
    memcpy(image + kHwTypeAt, hwType, strnlen(hwType, 4));
    const ChipEntry* chip = iscsi ? nullptr : FindChip(name);
    SD_INT32 code = iscsi ? FindIscsiCode(name) : (chip != nullptr ? chip->biosCode : kNoBiosCode);
    // Covers both a name missing from the table and a chip listed without a BIOS code, such as
    // NXC8020.
    if (code == kNoBiosCode) {
        TolmLogMessage(CORE_MSG_ERROR, iscsi ? "UpdateiSCSIImage: Unknown hardware type (%s)!"
                                             : "UpdateImage: Unknown hardware type (%s)!",
                       name);
        return PCI_STATUS_UPDATE_FAILED;
    }
    image[kTypeCodeAt] = static_cast<SD_UINT8>(code);
    PutLe16(image + kSsvidAt, subsysVendorId);
    PutLe16(image + kDeviceIdAt, SpelledDeviceId(name));
    return 0;
}

bool Contains(const char* text, const char* part)
{
    return strstr(text, part) != nullptr;
}

const TypeRule* FindTypeRule(const char* hwType)
{
    for (const TypeRule& rule : kTypeRules) {
        for (const char* pattern : rule.patterns) {
            if (pattern != nullptr && (rule.exact ? strcmp(hwType, pattern) == 0 : Contains(hwType, pattern)))
                return &rule;
        }
    }
    return nullptr;
}

// With allowOnly the list names the permitted codes, otherwise the forbidden ones. For "2322" code
// 0x20 is refused because it is not listed; for "2312", which falls under "23", it is refused
// because it is.
bool TypeCodeRefused(const TypeRule& rule, SD_UINT8 code)
{
    bool listed = false;
    for (size_t i = 0; i < rule.count; i++)
        listed = listed || rule.codes[i] == code;
    return rule.allowOnly ? !listed : listed;
}

bool SameHexDigit(char a, char b)
{
    return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
}

bool SameHexText(const char* a, const char* b, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        // A text shorter than count does not match, and the test for its end keeps the loop from
        // reading past the terminator.
        if (a[i] == '\0' || b[i] == '\0' || !SameHexDigit(a[i], b[i]))
            return false;
    }
    return true;
}

SD_INT32 ValidateSbusFCode(const SD_UINT8* m_Data, SD_UINT32 dataSize, const char* hw)
{
    // The ID has a fixed place counted from the buffer start, so iOffset plays no part here. Both
    // ID bytes must exist, even where only the first is compared.
    if (dataSize <= kSbusIdAt + 1 || strlen(hw) < 2)
        return kFcodeMismatch;
    // Adapters starting with "23" need only the first ID character to match; others need two.
    bool firstOnly = strncmp(hw, "23", 2) == 0;
    if (m_Data[kSbusIdAt] != static_cast<SD_UINT8>(hw[0]) ||
        (!firstOnly && m_Data[kSbusIdAt + 1] != static_cast<SD_UINT8>(hw[1])))
        return kFcodeMismatch;
    return m_Data[0] == 0xF1 ? 0 : PCI_STATUS_NO_PCIR;
}

}  // namespace

// With bUpdate set the last byte of the image is rewritten before the comparison, so TRUE then
// means that the size was usable. Without it the image is only read.
BOOL ComputeChecksum(BOOL bUpdate, SD_UINT8* m_Data, SD_UINT32 dataSize, SD_UINT32 iOffset)
{
    SD_UINT32 avail = Available(dataSize, iOffset);
    if (m_Data == nullptr || avail <= kSizeByte)
        return FALSE;
    SD_UINT8* image = m_Data + iOffset;
    SD_UINT32 size = static_cast<SD_UINT32>(image[kSizeByte]) * PCI_IMAGE_UNIT;
    // A zero size would make the end pointer fall before the image, and a size beyond the buffer
    // would read past it.
    if (size == 0 || size > avail)
        return FALSE;
    SD_UINT8 checksum = static_cast<SD_UINT8>(0u - std::accumulate(image, image + size - 2, 0u));
    if (bUpdate)
        image[size - 1] = checksum;
    return image[size - 1] == checksum ? TRUE : FALSE;
}

BOOL isCommonBIOSImage(const SD_UINT8* m_Data, SD_UINT32 dataSize, SD_UINT32 iOffset)
{
    SD_UINT32 avail = Available(dataSize, iOffset);
    // The marker occupies bytes 64 to 67, directly before the model field. StampBios does not
    // touch it, so a stamped common image is still recognised.
    return m_Data != nullptr && avail >= kModlAt + 4 && memcmp(m_Data + iOffset + kModlAt, "MODL", 4) == 0;
}

SD_INT32 UpdateImage(SD_UINT16 subsysDeviceId, SD_UINT16 subsysVendorId, SD_UINT8* m_Data, SD_UINT32 dataSize,
                     const char* HBAModel, const char* ISPString, SD_UINT32 iOffset)
{
    (void)subsysDeviceId;
    return StampBios(subsysVendorId, m_Data, dataSize, HBAModel, ISPString, iOffset, false);
}

SD_INT32 UpdateiSCSIImage(SD_UINT16 subsysDeviceId, SD_UINT16 subsysVendorId, SD_UINT8* m_Data, SD_UINT32 dataSize,
                          const char* HBAModel, const char* ISPString, SD_UINT32 iOffset)
{
    (void)subsysDeviceId;
    return StampBios(subsysVendorId, m_Data, dataSize, HBAModel, ISPString, iOffset, true);
}

SD_INT32 Validate(const SD_UINT8* m_Data, SD_UINT32 dataSize, const char* adapterhwtype, SD_UINT32 iOffset)
{
    SD_UINT32 avail = Available(dataSize, iOffset);
    const char* hw = adapterhwtype != nullptr ? adapterhwtype : "";
    if (m_Data == nullptr || avail < kHwTypeAt + 4)
        return PCI_STATUS_SSID;
    const SD_UINT8* image = m_Data + iOffset;
    // An image without the marker belongs to one hardware type, so its four characters at byte 9
    // must equal the adapter's; its checksum is not tested.
    if (!isCommonBIOSImage(m_Data, dataSize, iOffset))
        return strlen(hw) >= 4 && memcmp(image + kHwTypeAt, hw, 4) == 0 ? 0 : PCI_STATUS_SSID;
    const TypeRule* rule = FindTypeRule(hw);
    if (rule == nullptr) {
        TolmLogMessage(CORE_MSG_DEBUG, "Validate: Unknown NXC %s", hw);
        return PCI_STATUS_SSID;
    }
    // The type is judged before the checksum, so an image that fails both reports PCI_STATUS_SSID.
    if (TypeCodeRefused(*rule, image[kTypeCodeAt]))
        return PCI_STATUS_SSID;
    // The checksum test only reads the image.
    return ComputeChecksum(FALSE, const_cast<SD_UINT8*>(m_Data), dataSize, iOffset) ? 0 : PCI_STATUS_CHECKSUM;
}

BOOL isBIOSImage(const SD_UINT8* m_Data, SD_UINT32 fSize, SD_UINT32 iOffset)
{
    // The size test is on the whole buffer, exactly 131072 bytes, whatever iOffset is. A null
    // buffer is refused inside ComputeChecksum.
    return fSize == 0x20000 && ComputeChecksum(FALSE, const_cast<SD_UINT8*>(m_Data), fSize, iOffset);
}

// Answers from the chip table alone; the image is not looked at. Four characters are compared, so
// "2322S" gives the same answer as "2322".
BOOL isCommonEFIImage(const SD_UINT8* m_Data, const char* hardwareType)
{
    (void)m_Data;
    if (hardwareType == nullptr || strlen(hardwareType) < 4)
        return FALSE;
    for (const ChipEntry& chip : kChips) {
        if (chip.commonEfi && strncmp(chip.name + 3, hardwareType, 4) == 0)
            return TRUE;
    }
    return FALSE;
}

BOOL isCommonFCodeImage(const SD_UINT8* m_Data, const char* hardwareType)
{
    (void)m_Data;
    if (hardwareType == nullptr || strlen(hardwareType) < 4)
        return FALSE;
    for (const ChipEntry& chip : kChips) {
        if (chip.commonFcode && strncmp(chip.name + 3, hardwareType, 4) == 0)
            return TRUE;
    }
    return FALSE;
}

// Only the ROM signature decides. The device ID is logged, not compared, so an image with another
// chip's ID also returns 0.
SD_INT32 ValidateEFI(const SD_UINT8* m_Data, SD_UINT32 dataSize, const char* adapterhwtype, SD_UINT32 iOffset)
{
    SD_UINT32 avail = Available(dataSize, iOffset);
    if (m_Data == nullptr || !HasRomSignature(m_Data + iOffset, avail))
        return PCI_STATUS_NO_PCIR;
    SD_UINT32 didAt = DeviceIdField(m_Data + iOffset, avail);
    if (didAt != 0)
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateEFI: image device %04X, adapter %s", GetLe16(m_Data + iOffset + didAt),
                       adapterhwtype != nullptr ? adapterhwtype : "");
    return 0;
}

SD_INT32 UpdateImageEFI(SD_UINT16 subsysDeviceId, SD_UINT16 subsysVendorId, SD_UINT8* m_Data, SD_UINT32 dataSize,
                        const char* ISPString, SD_UINT32 iOffset)
{
    (void)subsysDeviceId;
    (void)subsysVendorId;
    const ChipEntry* chip = FindChip(ISPString);
    SD_UINT32 avail = Available(dataSize, iOffset);
    SD_UINT32 didAt = m_Data != nullptr ? DeviceIdField(m_Data + iOffset, avail) : 0;
    // All conditions are tested before the write, so a failed call leaves the image unchanged.
    if (chip == nullptr || !chip->efi || didAt == 0)
        return PCI_STATUS_UPDATE_FAILED;
    PutLe16(m_Data + iOffset + didAt, SpelledDeviceId(chip->name));
    return 0;
}

SD_INT32 updateImageFCode(SD_UINT16 subsysDeviceId, SD_UINT16 subsysVendorId, SD_UINT8* m_Data, SD_UINT32 dataSize,
                          const char* ISPString, SD_UINT32 iOffset)
{
    (void)subsysDeviceId;
    (void)subsysVendorId;
    const ChipEntry* chip = FindChip(ISPString);
    if (chip == nullptr || !chip->fcode) {
        TolmLogMessage(CORE_MSG_DEBUG, "updateImageFCode: Unknown hardware type (%s)!",
                       ISPString != nullptr ? ISPString : "");
        return PCI_STATUS_UPDATE_FAILED;
    }
    SD_UINT32 avail = Available(dataSize, iOffset);
    SD_UINT32 didAt = m_Data != nullptr ? DeviceIdField(m_Data + iOffset, avail) : 0;
    if (didAt == 0)
        return PCI_STATUS_UPDATE_FAILED;
    SD_UINT8* did = m_Data + iOffset + didAt;
    // For NXC2031 an image with ID 0x2431 stays as it is, and validateFCode accepts that pair
    // through kFcodeAliases; any other ID is replaced by 0x2031.
    if (chip->fcodeKeep != 0 && GetLe16(did) == chip->fcodeKeep)
        return 0;
    PutLe16(did, SpelledDeviceId(chip->name));
    return 0;
}

SD_INT32 validateFCode(const SD_UINT8* m_Data, SD_UINT32 dataSize, const char* hardwareType, SD_INT32 iType,
                       SD_UINT32 iOffset)
{
    const char* hw = hardwareType != nullptr ? hardwareType : "";
    if (m_Data == nullptr)
        return PCI_STATUS_NO_PCIR;
    // A nonzero iType selects the SBus layout, which has no PCI data structure to search.
    if (iType != 0)
        return ValidateSbusFCode(m_Data, dataSize, hw);
    SD_UINT32 avail = Available(dataSize, iOffset);
    const SD_UINT8* image = m_Data + iOffset;
    SD_UINT32 didAt = HasRomSignature(image, avail) ? DeviceIdField(image, avail) : 0;
    if (didAt == 0)
        return PCI_STATUS_NO_PCIR;
    char id[8];
    // Four lower-case hexadecimal digits with leading zeros, so the ID can be compared with the
    // hardware type digit by digit; the comparisons ignore case because types such as "2A61" use
    // capitals.
    snprintf(id, sizeof id, "%04x", GetLe16(image + didAt));
    // Hardware types whose FCode keeps another device ID; tested before the "22" rule, which
    // would otherwise refuse the images of 2261, 2281 and 2289 adapters.
    for (const FcodeAlias& alias : kFcodeAliases) {
        if (strcmp(hw, alias.hwType) == 0 && SameHexText(id, alias.imageId, 4))
            return 0;
    }
    // Aliased types whose image did not match the alias skip the strict rule and go on to the
    // second-digit test. So a 2261 adapter takes 2661 through its alias and 2261 through the last
    // line.
    bool aliased = false;
    for (const FcodeAlias& alias : kFcodeAliases)
        aliased = aliased || strcmp(hw, alias.hwType) == 0;
    // These types need all four digits to agree: a 2271 adapter refuses an image with ID 2261.
    if (!aliased && (strncmp(hw, "22", 2) == 0 || strcmp(hw, "2312") == 0 || strcmp(hw, "2300") == 0))
        return SameHexText(id, hw, 4) ? 0 : kFcodeMismatch;
    if (strcmp(hw, "2310") == 0)
        return kFcodeMismatch;
    // For the remaining types the second digit stands for the family: a 2432 adapter accepts ID
    // 2422 but refuses 2532.
    return strlen(hw) >= 2 && SameHexDigit(id[1], hw[1]) ? 0 : kFcodeMismatch;
}
