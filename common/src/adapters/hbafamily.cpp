// Adapter family predicates: closed lists of PCI device IDs and subsystem ID pairs.
#include <cstdio>
#include <cstring>

#include "adapterentry.h"
#include "chiptype.h"
#include "devicelist.h"
#include "hbafamily.h"
#include "tolm.h"
#include "utils.h"
#include "workinglist.h"

namespace {

// A board by subsystem vendor and device ID; kAnyVendor accepts every vendor.
struct Board {
    SD_UINT16 ssvid;
    SD_UINT16 ssdid;
    // Result handed back by BoardValue for a match. Tables searched through BoardValue need a
    // nonzero value here, because 0 means no board matched; kMezz is searched separately and uses
    // it as an index, so 0 is valid there.
    SD_INT32 value;
};

// Only BoardValue honours this wildcard. The loop in isMezzHBA compares the vendor exactly, so an
// entry with this value in kMezz would match only a device whose subsystem vendor really is 0.
const SD_UINT16 kAnyVendor = 0;

const SD_UINT16 kBrannikIds[] = {0x8000, 0x8001};
// Shared by isR7VHBA and isR7VAdapter, so a change here affects lookups on both DUZDevice and
// AdapterEntry.
const SD_UINT16 kR7VIds[] = {0x8020, 0x8021, 0x8022, 0x8023};
const SD_UINT16 kTamselIds[] = {0x2031, 0x2831, 0x8030, 0x8031, 0x8032, 0x8033, 0x8831};
// The kTamselIds entries without 0x2031 and 0x2831: those two are Tamsel devices for isTamselHBA
// but not for isTamselCNA.
const SD_UINT16 kTamselCnaIds[] = {0x8030, 0x8031, 0x8032, 0x8033, 0x8831};
const SD_UINT16 kOndraIds[] = {0x8041, 0x8044};
const SD_UINT16 kFcoeCnaIds[] = {0x8000, 0x8001, 0x8021, 0x8031, 0x8041, 0x8044};
// Each list stands alone and membership is not derived from the others. For example 0x8000 is in
// kFcoeCnaIds but not here, so a new device ID has to be added to every list it belongs in.
const SD_UINT16 kPciExpressIds[] = {0x2031, 0x2061, 0x2071, 0x2081, 0x2089, 0x2171, 0x2181, 0x2189,
                                    0x2261, 0x2271, 0x2281, 0x2289, 0x2371, 0x2381, 0x2431, 0x2432,
                                    0x2532, 0x2533, 0x2871, 0x2881, 0x2971, 0x2981, 0x2989, 0x2A61,
                                    0x2B61, 0x5432, 0x8001, 0x8021, 0x8031, 0x8041, 0x8044, 0x8432};
// These are type codes as returned by CoreGetNXCType, not PCI device IDs. The element type must
// equal that function's return type, since Contains deduces a single T from both arguments.
const CoreNxcType kLROptionTypes[] = {12, 15, 21, 24, 25, 26, 27};

const Board kKem4G[] = {{0x1077, 0x0139, 1}};
// The value separates two groups: isMOAHBA picks its log text by 1 or 2 and also returns that
// number, so a new entry has to carry one of these two to be logged.
const Board kMoa[] = {{0x1077, 0x0106, 1}, {0x1077, 0x0107, 1}, {0x1077, 0x0108, 1}, {0x1077, 0x010A, 1},
                      {0x1077, 0x010B, 1}, {0x1077, 0x011C, 1}, {0x1077, 0x0132, 1}, {0x1077, 0x0140, 1},
                      {0x1077, 0x0141, 1}, {0x1077, 0x0143, 1}, {0x1077, 0x0149, 1}, {0x1077, 0x014B, 1},
                      {0x1077, 0x014E, 1}, {0x1077, 0x0170, 2}, {0x1077, 0x0171, 2}, {0x1077, 0x0181, 2},
                      {0x1077, 0x0182, 2}, {0x1077, 0x0183, 2}, {0x1077, 0x0184, 2}, {0x1077, 0x0189, 2},
                      {0x1077, 0x018A, 2}, {0x1077, 0x018B, 2}, {0x1077, 0x018C, 2}};
// Each board has its own number, which isKVT8GMezzHBA returns unchanged. Subsystem ID 0x0165 gives
// 1 under any vendor, while 0x03AF gives 6 only under vendor 0x1014.
const Board kKvt8GMezz[] = {{kAnyVendor, 0x0165, 1}, {0x1077, 0x0166, 2}, {0x1077, 0x0168, 3},
                            {0x1077, 0x0176, 4},     {0x1077, 0x017F, 5}, {0x1014, 0x03AF, 6},
                            {0x1077, 0x0175, 7}};
const Board kNimbra[] = {{0x103C, 0x8002, 1}};
const Board k16GN4FCOnly[] = {{0x1077, 0x0255, 1}, {0x103C, 0x1939, 1}};
const Board kMezz16G[] = {{0x1077, 0x02B8, 1}};
const Board kMezz32G[] = {{0x1077, 0x02B9, 1}};
const Board kVitesseEdc[] = {{0x1077, 0x0176, 1}};
// Contains both k16GN4FCOnly pairs plus three more, so a device accepted by is16GN4FCOnlyHBA is
// accepted by isBrenmarFeatureUnSupportedAdapters as well.
const Board kBrenmarUnsupported[] = {{0x1077, 0x0240, 1}, {0x1077, 0x0255, 1}, {0x1077, 0x0261, 1},
                                     {0x1077, 0x0297, 1}, {0x103C, 0x1939, 1}};
const Board kKvt32Gb[] = {{0x1077, 0x02ED, 1}};
const Board kTargetModeYrv[] = {{0x1077, 0x02F9, 1}, {0x1077, 0x02FA, 1}, {0x1077, 0x0300, 1}, {0x1077, 0x0301, 1},
                                {0x1077, 0x030D, 1}, {0x1077, 0x030E, 1}, {0x1077, 0x030F, 1}};
const Board kPavot[] = {{0x1077, 0x0175, 1}};
const Board kHalvenne[] = {{0x103C, 0x1939, 1}};
const Board kNexoVelasquin[] = {{0x1028, 0x0170, 1}};
// Board tables overlap, so the predicates do not exclude one another. The pair 0x103C/0x1939 is
// also in k16GN4FCOnly, kBrenmarUnsupported, kHalvenne and kMezz.
const Board kVelmiraMezz[] = {{0x1077, 0x0255, 1}, {0x103C, 0x1939, 1}};
const Board kNexoBladeServer[] = {{0x1028, 0x0170, 1}, {0x1028, 0x018A, 1}, {0x1077, 0x011A, 1}, {0x1077, 0x011B, 1},
                                  {0x1077, 0x011C, 1}, {0x1077, 0x0139, 1}, {0x1077, 0x015B, 1}};
const Board kNFrameRackHarbor[] = {{0x1077, 0x0135, 1}, {0x1077, 0x0136, 1}, {0x1077, 0x014C, 1},
                                   {0x1077, 0x014D, 1}, {0x1077, 0x0176, 1}, {0x1077, 0x017F, 1},
                                   {0x1077, 0x027D, 1}, {0x1077, 0x02FB, 1}};
const Board kAurelle[] = {{0x0E11, 0x0103, 1}, {0x0E11, 0x0104, 1}, {0x0E11, 0x0105, 1}};

// isMezzHBA: the value selects the Debug text.
const char* const kMezzTexts[] = {
    "16G Mezzanine CNA/HBA detected (SSVID/SSDID = 0x%04x/0x%04x)",
    "16G FC Mezzanine HBA detected (SSVID/SSDID = 0x%04x/0x%04x)",
    "8G Mezzanine CNA/HBA detected (SSVID/SSDID = 0x%04x/0x%04x)",
    "Nexo 8G Mezzanine CNA/HBA detected (SSVID/SSDID = 0x%04x/0x%04x)",
    "Mezzanine HBA/Gorvindal detected (SSVID/SSDID = 0x%04x/0x%04x)",
    "Nexo Amberlinden platform motherboard 2G (SSVID/SSDID = 0x%04x/0x%04x)",
};
// Here the value is an index into kMezzTexts and must stay between 0 and 5. For example
// 0x193D/0x100D has 1 and selects the second text. Inserting or reordering texts means renumbering
// these entries.
const Board kMezz[] = {
    {0x1077, 0x0234, 0}, {0x1077, 0x0240, 0}, {0x1077, 0x0255, 0}, {0x1077, 0x0261, 0}, {0x1077, 0x028B, 0},
    {0x1077, 0x0297, 0}, {0x1077, 0x02B4, 0}, {0x1077, 0x02B7, 0}, {0x1077, 0x02B8, 0}, {0x1077, 0x02B9, 0},
    {0x1077, 0x02BE, 0}, {0x103C, 0x1939, 0}, {0x1590, 0x022D, 0}, {0x1590, 0x02BC, 0}, {0x19E5, 0xDF23, 0},
    {0x193D, 0x100D, 1},
    {0x1077, 0x0165, 2}, {0x1077, 0x0166, 2}, {0x1077, 0x0167, 2}, {0x1077, 0x0168, 2}, {0x1077, 0x0175, 2},
    {0x1077, 0x0176, 2}, {0x1077, 0x017F, 2}, {0x1077, 0x0191, 2}, {0x1077, 0x0211, 2}, {0x1077, 0x0216, 2},
    {0x1077, 0x0259, 2}, {0x1077, 0x025D, 2}, {0x103C, 0x3261, 2}, {0x103C, 0x336F, 2}, {0x103C, 0x3377, 2},
    {0x103C, 0x337D, 2}, {0x103C, 0x337E, 2}, {0x103C, 0x338E, 2}, {0x1137, 0x0069, 2}, {0x1137, 0x0075, 2},
    {0x1028, 0x1F64, 2},
    {0x1028, 0x0170, 3}, {0x1028, 0x018A, 3}, {0x1028, 0x045F, 3},
    {0x1077, 0x0135, 4}, {0x1077, 0x0136, 4}, {0x1077, 0x0139, 4}, {0x1077, 0x0144, 4}, {0x1077, 0x014C, 4},
    {0x1077, 0x014D, 4}, {0x1077, 0x0152, 4}, {0x1077, 0x0153, 4}, {0x1077, 0x015B, 4}, {0x0E11, 0x0102, 4},
    {0x0E11, 0x0105, 4}, {0x0E11, 0x0109, 4}, {0x103C, 0x1329, 4}, {0x103C, 0x1705, 4},
    {0x1077, 0x011A, 5}, {0x1077, 0x011B, 5}, {0x1077, 0x011C, 5},
};

const SD_UINT16 kCorsac16GIds[] = {0x2071, 0x2171, 0x2271, 0x2371, 0x2971};
// Bare subsystem IDs: isCorsac16GHBA looks here only after it has checked for vendor 0x1077. They
// count for every device ID in kCorsac16GIds.
const SD_UINT16 kCorsac16GSsdids[] = {0x0292, 0x0294, 0x0295, 0x0297, 0x02A2, 0x02A3, 0x02A4, 0x02A5, 0x02A7,
                                      0x02A8, 0x02C3, 0x02C6, 0x02C8, 0x02D2, 0x02DC, 0x02E5, 0x0993, 0x0995};
// Extra subsystem IDs that count as 16G only on device 0x2971. On the other Corsac device IDs the
// same numbers do not match, which is why they are kept apart from kCorsac16GSsdids.
const SD_UINT16 kCorsac16G2971Ssdids[] = {0x0296, 0x0298, 0x029D, 0x029F, 0x02A9, 0x02AA, 0x02D5, 0x02D6};
// The 16G device IDs plus 0x2871. Because the two lists share five IDs, the device ID alone cannot
// tell 16G from 32G.
const SD_UINT16 kCorsac32GIds[] = {0x2071, 0x2171, 0x2271, 0x2371, 0x2871, 0x2971};
// Consulted only for device ID 0x2261. A pair such as 0x1077/0x029B on device 0x2061 is not a 16G
// board, because isSuvanto16GHBA tests that device against a single pair of its own.
const Board kSuvanto16G2261[] = {
    {0x1077, 0x029B, 1}, {0x1077, 0x029C, 1}, {0x1077, 0x02A7, 1}, {0x1077, 0x02A8, 1}, {0x1077, 0x02AE, 1},
    {0x1077, 0x02AF, 1}, {0x1077, 0x02B0, 1}, {0x1077, 0x02B1, 1}, {0x1077, 0x02B4, 1}, {0x1077, 0x02B5, 1},
    {0x1077, 0x02B7, 1}, {0x1077, 0x02B8, 1}, {0x1077, 0x02C4, 1}, {0x1077, 0x02C5, 1}, {0x1077, 0x02C7, 1},
    {0x1077, 0x02CA, 1}, {0x1077, 0x02CB, 1}, {0x1077, 0x02DE, 1}, {0x1077, 0x02DF, 1}, {0x1077, 0x02E7, 1},
    {0x1077, 0x02F9, 1}, {0x1077, 0x02FA, 1}, {0x1077, 0x0302, 1}, {0x1077, 0x0303, 1}, {0x1077, 0x0307, 1},
    {0x1077, 0x0308, 1}, {0x1590, 0x00F9, 1}, {0x1590, 0x00FA, 1}, {0x1590, 0x02BC, 1}, {0x193D, 0x100D, 1},
    {0x19E5, 0xDF23, 1}};
const SD_UINT16 kSuvanto32GIds[] = {0x2061, 0x2261, 0x2A61};

// hasSingleBIOSChip returns these values directly and uses 8 for a null device, so a new group
// must avoid both 0 and 8.
const Board kSingleBiosChip[] = {
    {0x1014, 0x027D, 1}, {0x1014, 0x02FB, 1}, {0x1749, 0x0102, 1}, {0x8086, 0x34A0, 1}, {0x8086, 0x34BA, 1},
    {0x1028, 0x0170, 2}, {0x8086, 0x34BC, 2},
    {0x1077, 0x0134, 3}, {0x1077, 0x0135, 3}, {0x1077, 0x0136, 3}, {0x1077, 0x0138, 3}, {0x1077, 0x0139, 3},
    {0x1077, 0x013B, 3}, {0x1077, 0x013C, 3}, {0x1077, 0x013D, 3}, {0x1077, 0x0140, 3}, {0x1077, 0x0141, 3},
    {0x1077, 0x0142, 3}, {0x1077, 0x0143, 3}, {0x1077, 0x0144, 3}, {0x1077, 0x0145, 3}, {0x1077, 0x0146, 3},
    {0x1077, 0x0147, 3}, {0x1077, 0x0148, 3}, {0x0E11, 0x0109, 3}, {0x103C, 0x12D7, 3}, {0x103C, 0x1705, 3},
    {0x103C, 0x7041, 3}};
const Board kSingleBiosChipOem[] = {{0x1014, 0x027D, 12}, {0x1014, 0x02FB, 12}, {0x1028, 0x0170, 12},
                                    {0x1028, 0x018A, 12}, {0x1734, 0x1051, 12}, {0x1749, 0x0102, 12},
                                    {0x8086, 0x34BA, 12}};
// Matched without the vendor, unlike the pairs in kSingleBiosChipOem where the same four subsystem
// IDs also appear.
const SD_UINT16 kSingleBiosModelSsdids[] = {0x027D, 0x02FB, 0x34BA, 0x1051};
// Searched as substrings, so a longer model string containing one of these also matches. Which one
// matches first makes no difference, since they all lead to the same suffix.
const char* const kBladeServerModels[] = {"KVT", "KVT VX40", "WVNQ", "FCI/O-CARD2Gb/s"};

struct ModelName {
    SD_UINT16 id;
    const char* text;
};

// IDs not listed here get the generic text built in GetNXCModelName. Keep each ID unique: the
// lookup does not stop at a match, so a later duplicate would replace the earlier text.
const ModelName kModelNames[] = {
    {0x2031, "NXC2031 16Gb Fibre Channel PCI Express Adapter"},
    {0x2071, "NXC2071 32Gb Fibre Channel PCI Express Adapter"},
    {0x2081, "NXC2081 64Gb Fibre Channel PCI Express Adapter"},
    {0x2089, "NXC2089 64Gb Fibre Channel PCI Express Adapter"},
    {0x2100, "NXC2100 1Gb Fibre Channel PCI Adapter"},
    {0x2200, "NXC2200 1Gb Fibre Channel PCI Adapter"},
    {0x2261, "NXC2261 32Gb Fibre Channel PCI Express Adapter"},
    {0x2281, "NXC2281 64Gb Fibre Channel PCI Express Adapter"},
    {0x2289, "NXC2289 64Gb Fibre Channel PCI Express Adapter"},
    {0x2300, "NXC2300 2Gb Fibre Channel PCI-X Adapter"},
    {0x2312, "NXC2312 2Gb Fibre Channel PCI-X Adapter"},
    {0x2322, "NXC2322 2Gb Fibre Channel PCI-X Adapter"},
    {0x2422, "NXC2422 4Gb Fibre Channel PCI-X Adapter"},
    {0x2432, "NXC2432 4Gb Fibre Channel PCI Express Adapter"},
    {0x2532, "NXC2532 8Gb Fibre Channel PCI Express Adapter"},
    {0x2881, "NXC2881 64Gb Fibre Channel PCI Express Adapter"},
    {0x2971, "NXC2971 32Gb Fibre Channel PCI Express Adapter"},
    {0x2981, "NXC2981 64Gb Fibre Channel PCI Express Adapter"},
    {0x2989, "NXC2989 64Gb Fibre Channel PCI Express Adapter"},
    {0x6312, "NXC6312 2Gb Fibre Channel PCI-X Adapter"},
    {0x6322, "NXC6322 2Gb Fibre Channel PCI-X Adapter"},
    {0x8001, "NXC8001 10Gb Converged Network PCI Express Adapter"},
    {0x8021, "NXC8021 10Gb Converged Network PCI Express Adapter"},
    {0x8031, "NXC8031 10Gb Converged Network PCI Express Adapter"},
    {0x8431, "NXC8431 10Gb Converged Network PCI Express Adapter"},
};

// Takes the array by reference so its length N is deduced and the loop bound follows the table. T
// is deduced from both arguments, so the value must have exactly the element type of the table.
template <typename T, size_t N>
bool Contains(const T (&values)[N], T value)
{
    for (const T& listed : values) {
        if (listed == value)
            return true;
    }
    return false;
}

// This and the two subsystem ID accessors below dereference without a null test, so callers must
// have ruled out a null device first.
SD_UINT16 DeviceId(const DUZDevice* device)
{
    return device->DeviceChipProperty.DeviceID;
}

SD_UINT16 Ssvid(const DUZDevice* device)
{
    return device->DeviceChipProperty.SubVendorID;
}

SD_UINT16 Ssdid(const DUZDevice* device)
{
    return device->DeviceChipProperty.SubSystemID;
}

template <size_t N>
SD_INT32 HasDeviceId(const DUZDevice* device, const SD_UINT16 (&ids)[N])
{
    // The null test has to come first: the short circuit keeps DeviceId from reading through a
    // null pointer, and a null device counts as not in the list.
    return device != NULL && Contains(ids, DeviceId(device)) ? 1 : 0;
}

// The matching board's value, 0 when none matches.
template <size_t N>
SD_INT32 BoardValue(const DUZDevice* device, const Board (&boards)[N])
{
    // Handled here so that the predicates can pass their argument straight through; for them a
    // null device looks the same as an unknown board.
    if (device == NULL)
        return 0;
    // The first match wins, so order matters if a wildcard entry and an exact entry share a
    // subsystem ID. With kKvt8GMezz, 0x1077/0x0176 skips three entries and returns 4.
    for (const Board& board : boards) {
        if ((board.ssvid == kAnyVendor || board.ssvid == Ssvid(device)) && board.ssdid == Ssdid(device))
            return board.value;
    }
    return 0;
}

// The text is used as the format string, so it needs exactly two integer conversions, subsystem
// vendor first and device second.
template <size_t N>
SD_INT32 LoggedBoard(const DUZDevice* device, const Board (&boards)[N], const char* text)
{
    SD_INT32 value = BoardValue(device, boards);
    // A nonzero value also proves that device is not null, because BoardValue returns 0 for null;
    // the accessors in the log call rely on that.
    if (value != 0)
        TolmLogMessage(100, text, Ssvid(device), Ssdid(device));
    return value;
}

// Only changes the pointer type. Callers print the result with %s, so the Model field must hold a
// terminated string.
const char* ModelText(const DUZDevice* device)
{
    return reinterpret_cast<const char*>(device->DeviceNodeProperty.Model);
}

}  // namespace

SD_INT32 isBrannikHBA(const DUZDevice* device)
{
    return HasDeviceId(device, kBrannikIds);
}

SD_INT32 isR7VHBA(const DUZDevice* device)
{
    return HasDeviceId(device, kR7VIds);
}

// Works from the device ID in an AdapterEntry. Unlike the DUZDevice predicates it does not test
// for null, so entry must be valid; the same holds for isTamselAdapter.
SD_INT32 isR7VAdapter(const AdapterEntry* entry)
{
    return Contains(kR7VIds, entry->DeviceID) ? 1 : 0;
}

SD_INT32 isTamselHBA(const DUZDevice* device)
{
    return HasDeviceId(device, kTamselIds);
}

SD_INT32 isTamselAdapter(const AdapterEntry* entry)
{
    return Contains(kTamselIds, entry->DeviceID) ? 1 : 0;
}

SD_INT32 isTamselCNA(const DUZDevice* device)
{
    return HasDeviceId(device, kTamselCnaIds);
}

SD_INT32 isOndraHBA(const DUZDevice* device)
{
    return HasDeviceId(device, kOndraIds);
}

// Answers 0 for every input, null included, without looking at the device.
SD_INT32 isToveHBA(const DUZDevice*)
{
    return 0;
}

SD_INT32 isFCoECNA(const DUZDevice* device)
{
    return HasDeviceId(device, kFcoeCnaIds);
}

SD_INT32 isPCIExpressHBA(const DUZDevice* device)
{
    return HasDeviceId(device, kPciExpressIds);
}

SD_INT32 isNXC2431(const DUZDevice* device)
{
    if (device == NULL || DeviceId(device) != 0x2431)
        return 0;
    TolmLogMessage(100, "isNXC2431: HBA=%d (%s) nxc=0x%x ssdid=0x%x ssvid=0x%x", device->DeviceNumber,
                   ModelText(device), DeviceId(device), Ssdid(device), Ssvid(device));
    return 1;
}

SD_INT32 isOpenPowerPCSuvanto(const DUZDevice* device)
{
    return device != NULL && DeviceId(device) == 0x2061 ? 1 : 0;
}

// Returns 1 or 2 for the two recognised groups, 0 for other devices and 8 for a null device.
// Callers should compare with the exact number, since a plain truth test would also accept the
// null result.
SD_INT32 isTessalineAdapter(const DUZDevice* device)
{
    if (device == NULL)
        return 8;
    switch (DeviceId(device)) {
    case 0x6312:
    case 0x6322:
        TolmLogMessage(100, "Adapter is a KRA200/KRA210");
        return 1;
    case 0x5422:
    case 0x5432:
        TolmLogMessage(100, "Adapter is a KRE210/KRE220");
        return 2;
    default:
        return 0;
    }
}

SD_INT32 isCNAWithLROptionEnable(const DUZDevice* device)
{
    if (device == NULL)
        return 0;
    // Matches a fixed set of types, not a range: 24 and 25 match but 22 and 23 do not. The result
    // is logged either way.
    SD_INT32 result = Contains(kLROptionTypes, CoreGetNXCType(device)) ? 1 : 0;
    TolmLogMessage(100, "isCNAWithLROptionEnable:  Extended BB credit option = %d (SSVID/SSDID = 0x%04x/0x%04x)",
                   result, Ssvid(device), Ssdid(device));
    return result;
}

SD_INT32 isAdapterLRType(const DUZDevice* device)
{
    if (device == NULL)
        return 0;
    // A threshold, unlike the list used by isCNAWithLROptionEnable: type 24 gives 0 here but 1
    // there, while type 25 gives 1 in both.
    SD_INT32 result = CoreGetNXCType(device) > 24 ? 1 : 0;
    if (result)
        TolmLogMessage(100, "isAdapterLRType: SSVID/SSDID=0x%04x/0x%04x", Ssvid(device), Ssdid(device));
    TolmLogMessage(100, "isAdapterLRType: LR Type=%d", result);
    return result;
}

// All three IDs must agree. The board pair alone is not enough: 0x1077/0x010E on a device other
// than 0x8432 returns 0.
SD_INT32 isBelmaroHBA(const DUZDevice* device)
{
    return device != NULL && DeviceId(device) == 0x8432 && Ssvid(device) == 0x1077 && Ssdid(device) == 0x010E ? 1
                                                                                                              : 0;
}

SD_INT32 isKEM4GAdapter(const DUZDevice* device)
{
    return LoggedBoard(device, kKem4G, "NEXO KEM HBA detected (SSVID/SSDID = 0x%04x/0x%04x)");
}

SD_INT32 isMOAHBA(const DUZDevice* device)
{
    // LoggedBoard does not fit here because the log text depends on the value. Both logging
    // branches imply a device that is not null, as a null one yields 0.
    SD_INT32 value = BoardValue(device, kMoa);
    if (value == 1)
        TolmLogMessage(100, "MOA 2G/4G adapter detected (SSVID/SSDID = 0x%04x/0x%04x)", Ssvid(device), Ssdid(device));
    else if (value == 2)
        TolmLogMessage(100, "MOA 8G adapter (HBA/CNA) detected (SSVID/SSDID = 0x%04x/0x%04x)", Ssvid(device),
                       Ssdid(device));
    return value;
}

SD_INT32 isKVT8GMezzHBA(const DUZDevice* device)
{
    return BoardValue(device, kKvt8GMezz);
}

SD_INT32 isNimbraHBA(const DUZDevice* device)
{
    return LoggedBoard(device, kNimbra, "KHM2682 16Gb 2P FC HBA detected (SSVID/SSDID = 0x%04x/0x%04x)");
}

SD_INT32 is16GN4FCOnlyHBA(const DUZDevice* device)
{
    return LoggedBoard(device, k16GN4FCOnly, "is16GN4FCOnlyHBA detected (SSVID/SSDID = 0x%04x/0x%04x)");
}

SD_INT32 isMezz16GHBA(const DUZDevice* device)
{
    return LoggedBoard(device, kMezz16G, "isMezz16GHBA: Detected SSVID/SSDID=0x%04x/0x%04x)");
}

SD_INT32 isMezz32GHBA(const DUZDevice* device)
{
    return LoggedBoard(device, kMezz32G, "isMezz32GHBA: Detected SSVID/SSDID=0x%04x/0x%04x)");
}

SD_INT32 isVitesseEDCUpdateSupported(const DUZDevice* device)
{
    return BoardValue(device, kVitesseEdc);
}

SD_INT32 isBrenmarFeatureUnSupportedAdapters(const DUZDevice* device)
{
    return LoggedBoard(device, kBrenmarUnsupported,
                       "isBrenmarFeatureUnSupportedAdapters detected (SSVID/SSDID = 0x%04x/0x%04x)");
}

SD_INT32 isKVT32GbHBA(const DUZDevice* device)
{
    return LoggedBoard(device, kKvt32Gb, "isKVT32GbHBA: KVT 32Gb detected (SSVID/SSDID = 0x%04x/0x%04x)");
}

SD_INT32 isTargetModeYRV(const DUZDevice* device)
{
    return LoggedBoard(device, kTargetModeYrv, "Target mode YRV (SSVID=0x%04x SSDID=0x%04x)");
}

SD_INT32 isPavotHBA(const DUZDevice* device)
{
    return LoggedBoard(device, kPavot,
                       "KMI2592 Kestra Dual Port FC 8G Blade adapter detected (SSVID/SSDID = 0x%04x/0x%04x)");
}

SD_INT32 isHalvenneHBA(const DUZDevice* device)
{
    return LoggedBoard(device, kHalvenne, "KHM2672 16Gb 2P FC HBA detected (SSVID/SSDID = 0x%04x/0x%04x)");
}

SD_INT32 isNexoVelasquinHBA(const DUZDevice* device)
{
    return LoggedBoard(device, kNexoVelasquin,
                       "Nexo Velasquin FC Riser Card adapter detected (SSVID/SSDID = 0x%04x/0x%04x)");
}

SD_INT32 isVelmiraMezzHBA(const DUZDevice* device)
{
    return LoggedBoard(device, kVelmiraMezz, "KME2662 FC 16G Mezz adapter detected (SSVID/SSDID = 0x%04x/0x%04x)");
}

SD_INT32 isNexoBladeServerHBA(const DUZDevice* device)
{
    return LoggedBoard(device, kNexoBladeServer, "Nexo Blade Server / Mez HBA detected (SSVID/SSDID = 0x%04x/0x%04x)");
}

SD_INT32 isNFrameRackHarborHBA(const DUZDevice* device)
{
    return LoggedBoard(device, kNFrameRackHarbor, "KVT RackHarbor HBA detected (SSVID/SSDID = 0x%04x/0x%04x)");
}

SD_INT32 isAurelleAdapter(const DUZDevice* device)
{
    return LoggedBoard(device, kAurelle, "Aurelle HBA detected (SSVID/SSDID = 0x%04x/0x%04x)");
}

SD_INT32 isMezzHBA(const DUZDevice* device)
{
    if (device == NULL)
        return 0;
    for (const Board& board : kMezz) {
        if (board.ssvid == Ssvid(device) && board.ssdid == Ssdid(device)) {
            // Index taken from the table entry; the texts share the same two conversions, so one
            // argument list serves them all.
            TolmLogMessage(100, kMezzTexts[board.value], Ssvid(device), Ssdid(device));
            // Returns a plain 1 and not board.value, because the first group has value 0 and would
            // otherwise look like no match.
            return 1;
        }
    }
    return 0;
}

// Decides in stages: device ID, then vendor, then the common subsystem IDs, then those reserved
// for 0x2971. For example 0x2971 with 0x1077/0x0296 misses the common list, passes the 0x2971 test
// and returns 1; the same board pair on 0x2071 returns 0.
SD_INT32 isCorsac16GHBA(const DUZDevice* device)
{
    if (device == NULL || !Contains(kCorsac16GIds, DeviceId(device)))
        return 0;
    // Logged before the vendor and subsystem checks, so this line shows that the device ID fits,
    // not that the board was accepted as 16G.
    TolmLogMessage(100, "isCorsac16GHBA: HBA=%d (%s) nxc=0x%x ssdid=0x%x ssvid=0x%x", device->DeviceNumber,
                   ModelText(device), DeviceId(device), Ssdid(device), Ssvid(device));
    if (Ssvid(device) != 0x1077)
        return 0;
    if (Contains(kCorsac16GSsdids, Ssdid(device)))
        return 1;
    if (DeviceId(device) != 0x2971)
        return 0;
    TolmLogMessage(100, "isCorsac16GHBA: HBA=%d (%s) nxc=0x%x ssdid=0x%x ssvid=0x%x", device->DeviceNumber,
                   ModelText(device), DeviceId(device), Ssdid(device), Ssvid(device));
    return Contains(kCorsac16G2971Ssdids, Ssdid(device)) ? 1 : 0;
}

SD_INT32 isCorsac32GHBA(const DUZDevice* device)
{
    // Type 25 and the device ID are necessary but not sufficient, as 16G boards can share both;
    // they are excluded last. With that order isCorsac16GHBA and its logging run only for devices
    // that passed the cheaper tests.
    return device != NULL && CoreGetNXCType(device) == 25 && Contains(kCorsac32GIds, DeviceId(device)) &&
                   !isCorsac16GHBA(device)
               ? 1
               : 0;
}

// Returns 1 for 16G, 2 for 32G and 0 for neither. A 32G device passes through isCorsac16GHBA
// twice, once here and once inside isCorsac32GHBA, so its log line appears twice.
SD_INT32 isCorsacHBA(const DUZDevice* device)
{
    if (isCorsac16GHBA(device))
        return 1;
    return isCorsac32GHBA(device) ? 2 : 0;
}

SD_INT32 isSuvanto16GHBA(const DUZDevice* device)
{
    if (device == NULL)
        return 0;
    // Each device ID has its own rule: one board pair for 0x2061, another for 0x2B61 and a table
    // for 0x2261. So 0x1077/0x02BF is 16G on 0x2061 only.
    switch (DeviceId(device)) {
    case 0x2061:
        return Ssvid(device) == 0x1077 && Ssdid(device) == 0x02BF ? 1 : 0;
    case 0x2B61:
        return Ssvid(device) == 0x1077 && Ssdid(device) == 0x02D7 ? 1 : 0;
    case 0x2261:
        return BoardValue(device, kSuvanto16G2261);
    default:
        return 0;
    }
}

SD_INT32 isSuvanto32GHBA(const DUZDevice* device)
{
    // The 16G boards are carved out of the shared device IDs 0x2061 and 0x2261. 0x2B61 is not in
    // the 32G list, so a 0x2B61 board other than 0x1077/0x02D7 is neither and isSuvantoHBA returns
    // 0 for it.
    return device != NULL && CoreGetNXCType(device) == 25 && Contains(kSuvanto32GIds, DeviceId(device)) &&
                   !isSuvanto16GHBA(device)
               ? 1
               : 0;
}

SD_INT32 isSuvantoHBA(const DUZDevice* device)
{
    if (isSuvanto16GHBA(device))
        return 1;
    return isSuvanto32GHBA(device) ? 2 : 0;
}

SD_INT32 hasSingleBIOSChip(const DUZDevice* device)
{
    // The null case is answered here with 8, since BoardValue would turn it into 0 and make it
    // look like a board that is not listed.
    return device != NULL ? BoardValue(device, kSingleBiosChip) : 8;
}

SD_INT32 isSingleBIOSChipOEM(const DUZDevice* device)
{
    return device != NULL ? BoardValue(device, kSingleBiosChipOem) : 8;
}

// The return value says that the subsystem ID is in the list, not that the model changed. ID
// 0x027D rewrites Model and returns 1; 0x02FB, 0x34BA and 0x1051 return 1 with Model untouched.
SD_INT32 updateModelStrForSingleBIOSHBA(DUZDevice* device)
{
    if (device == NULL)
        return 0;
    if (Ssdid(device) == 0x027D)
        snprintf(reinterpret_cast<char*>(device->DeviceNodeProperty.Model), sizeof(device->DeviceNodeProperty.Model),
                 "%s", "WVNQ-2312");
    return Contains(kSingleBiosModelSsdids, Ssdid(device)) ? 1 : 0;
}

// Edits model in place and returns 0 in every case, so the caller learns of a change only from the
// string. model must be terminated, because strstr searches without a limit.
SD_INT32 UpdateModelStringForBladeServer(char* model, size_t size)
{
    // Skipping a string that already contains the suffix keeps repeated calls from appending it
    // again.
    if (model == NULL || strstr(model, "-2312") != NULL)
        return 0;
    for (const char* name : kBladeServerModels) {
        if (strstr(model, name) != NULL) {
            size_t length = strnlen(model, size);
            // A length equal to size means no terminator was found within the buffer, and nothing
            // is appended. Otherwise the suffix is cut to the space left: "WVNQ" with size 8 has 4
            // bytes remaining and becomes "WVNQ-23".
            if (length < size)
                snprintf(model + length, size - length, "%s", "-2312");
            break;
        }
    }
    return 0;
}

// Copies version data from PCI function 1 to function 0 of the same card. It applies only to board
// 0x1028/0x0170 and returns 0 whether or not a matching function 1 is found; 8 means a null
// device.
SD_INT32 UpdateHBAVersionForOEM(DUZDevice* device)
{
    if (device == NULL)
        return 8;
    const CHIPPROPERTY& chip = device->DeviceChipProperty;
    SD_UINT32 bus = chip.PciBusNumber;
    // PciSlotNumber packs the slot in the upper five bits and the function in the lower three. For
    // example 0x11 is slot 2, function 1.
    SD_UINT32 slot = (chip.PciSlotNumber >> 3) & 0x1Fu;
    // Continues only for function 0, the one to be updated. Function 1 is the source and returns
    // here without change.
    if (Ssvid(device) != 0x1028 || Ssdid(device) != 0x0170 || (chip.PciSlotNumber & 0x7u) != 0)
        return 0;
    TolmLogMessage(100, "HBA port %d: bus=%d, pci slot=%d, funct=%d", device->DeviceNumber, bus, slot, 0);
    // The source is looked up in the global device list, so that list must already be filled,
    // including the version fields of function 1, when this is called.
    for (DUZDevice* d = GetMyDeviceList()->first; d != NULL; d = d->next) {
        const CHIPPROPERTY& other = d->DeviceChipProperty;
        SD_UINT32 otherSlot = (other.PciSlotNumber >> 3) & 0x1Fu;
        SD_UINT32 otherFunction = other.PciSlotNumber & 0x7u;
        TolmLogMessage(100, "HBA iter port %d: bus=%d, pci slot=%d, funct=%d", d->DeviceNumber, other.PciBusNumber,
                       otherSlot, otherFunction);
        // Same bus and slot means same card. Requiring function 1 also skips the device being
        // updated, which may itself be in the list.
        if (other.PciBusNumber != bus || otherSlot != slot || otherFunction != 1)
            continue;
        const SD_UINT8* w = d->DevicePortProperty.WWN;
        TolmLogMessage(100, "Updating BIOS version on HBA (port %d %s wwpn %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x...",
                       d->DeviceNumber, ModelText(d), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        // One byte longer than the field, so a version that fills OptionRomVersion completely
        // still has room for its terminator.
        char version[sizeof(d->DeviceNodeProperty.OptionRomVersion) + 1];
        char cleaned[sizeof(version)];
        // The precision stops reading at the end of the field, which may have no terminating zero.
        snprintf(version, sizeof(version), "%.*s", static_cast<int>(sizeof(d->DeviceNodeProperty.OptionRomVersion)),
                 reinterpret_cast<const char*>(d->DeviceNodeProperty.OptionRomVersion));
        CleanStr(version, cleaned);
        SD_UINT8* target = device->DeviceNodeProperty.OptionRomVersion;
        // Leaves at least one byte of the target unused, so that after the clearing below the
        // stored version ends in a zero.
        size_t keep = strnlen(cleaned, sizeof(device->DeviceNodeProperty.OptionRomVersion) - 1);
        // Clears the whole field first; otherwise a shorter new version would leave the tail of
        // the old one behind it.
        memset(target, 0, sizeof(device->DeviceNodeProperty.OptionRomVersion));
        memcpy(target, cleaned, keep);
        // Copied as three raw bytes and not as a string, so zero bytes inside are carried over
        // too.
        memcpy(device->DeviceNodeProperty.BIFwVersion, d->DeviceNodeProperty.BIFwVersion, 3);
        // Stops at the first match, so later list entries with the same bus, slot and function are
        // ignored.
        break;
    }
    return 0;
}

SD_INT32 GetNXCModelName(SD_UINT16 deviceId, char* buffer, SD_INT32 length)
{
    char text[256];
    // Fallback for IDs that are not in kModelNames, written first and overwritten on a match. For
    // example 0x2A61 gives "NXC2a61 PCI Express Adapter", with lower case hex digits.
    snprintf(text, sizeof(text), "NXC%04x PCI Express Adapter", deviceId);
    for (const ModelName& name : kModelNames) {
        if (name.id == deviceId)
            snprintf(text, sizeof(text), "%s", name.text);
    }
    // With no usable buffer the copy is skipped but the name is still logged and 0 returned. The
    // sign test must precede the cast, which would turn a negative length into a huge size.
    if (buffer != NULL && length > 0)
        strncpy(buffer, text, static_cast<size_t>(length));
    TolmLogMessage(100, "GetNXCModelName: NXC Model=%s.", text);
    return 0;
}

// Writes the device ID as at least four hex digits, so five bytes are needed to hold 0x2532 as
// "2532"; a shorter buffer gets a cut but terminated string. Returns 9 for unusable arguments and
// 0 otherwise.
SD_INT32 GetHardwareType(const DUZDevice* device, char* buffer, SD_INT16 length)
{
    if (device == NULL || buffer == NULL || length <= 0)
        return 9;
    snprintf(buffer, static_cast<size_t>(length), "%04x", DeviceId(device));
    TolmLogMessage(100, "GetHardWareType: acNXCType%s", buffer);
    return 0;
}

// Returns the number of characters stored, not a status code; 0 means unusable arguments or a
// buffer with room only for the terminator.
SD_INT32 GetAdapterType(const DUZDevice* device, char* buffer, size_t size)
{
    if (device == NULL || buffer == NULL || size == 0)
        return 0;
    // This board pair is reported by a fixed name whatever its device ID; all others get the
    // device ID in hex without padding.
    if (Ssvid(device) == 0x1028 && Ssdid(device) == 0x0170)
        snprintf(buffer, size, "%s", "2322S");
    else
        snprintf(buffer, size, "%x", DeviceId(device));
    // Measured on the buffer after any truncation. For example 0x2532 with size 4 stores "253" and
    // returns 3.
    SD_INT32 length = static_cast<SD_INT32>(strlen(buffer));
    TolmLogMessage(100, "GetAdapterType: HBA HW=%s len=%d", buffer, length);
    return length;
}
