// Chip-type classification: exact PCI device IDs mapped to chip types, speed classes and families.
#include <cstring>

#include "chiptype.h"
#include "devicelist.h"
#include "hostinfo.h"

namespace {

struct IdValue {
    SD_UINT16 id;
    SD_INT32 value;
};

// Several IDs may share a type. The order of the values matters, because callers test ranges:
// CorePreserveNXCDefaults refuses types below 12 and CorePreserveFCBrdCfgData those below 25.
const IdValue kNxcTypes[] = {
    {0x2100, 0},  {0x2200, 1},  {0x2300, 2},  {0x2310, 3},  {0x2312, 4},  {0x2322, 5},  {0x6312, 6},
    {0x6322, 7},  {0x5422, 8},  {0x5432, 9},  {0x2422, 10}, {0x2432, 11}, {0x8432, 13}, {0x8000, 14},
    {0x8001, 15}, {0x8020, 16}, {0x8021, 17}, {0x8022, 18}, {0x8023, 19}, {0x8030, 20}, {0x8031, 21},
    {0x8831, 21}, {0x8032, 22}, {0x8033, 23}, {0x2031, 24}, {0x2831, 24}, {0x2061, 25}, {0x2071, 25},
    {0x2171, 25}, {0x2261, 25}, {0x2271, 25}, {0x2371, 25}, {0x2871, 25}, {0x2971, 25}, {0x2A61, 25},
    {0x2B61, 25}, {0x8041, 26}, {0x8044, 26}, {0x2081, 27}, {0x2089, 27}, {0x2181, 27}, {0x2189, 27},
    {0x2281, 27}, {0x2289, 27}, {0x2381, 27}, {0x2389, 27}, {0x2881, 27}, {0x2981, 27}, {0x2989, 27},
};

// A separate scale for the 0x80xx parts, each value 13 below its type in kNxcTypes: 0x8031 is 21
// there and 8 here. It starts at 1 because 0 means not in this group.
const IdValue kNxc80xxTypes[] = {
    {0x8000, 1}, {0x8001, 2}, {0x8020, 3}, {0x8021, 4}, {0x8022, 5}, {0x8023, 6},
    {0x8030, 7}, {0x8031, 8}, {0x8831, 8}, {0x8032, 9}, {0x8033, 10},
};

// Not the same set as kToveIds: 0x2981 and 0x2989 are only there, so CoreIsTove gives 1 for them
// and CoreGetNXC64GbType gives 0.
const SD_UINT16 kNxc64GbIds[] = {0x2081, 0x2089, 0x2181, 0x2189, 0x2281, 0x2289, 0x2381, 0x2389, 0x2881};
// The ID lists overlap on purpose of lookup: 0x8031 is also in kTamselIds and 0x8044 in
// kTamdraIds, so one device can answer yes to several queries.
const SD_UINT16 kCnaIds[] = {0x8432, 0x8001, 0x8021, 0x8031, 0x8831, 0x8044};
const SD_UINT16 kTamselIds[] = {0x2031, 0x2831, 0x8031, 0x8831};
const SD_UINT16 kTamdraIds[] = {0x8041, 0x8044};
const SD_UINT16 kSuvantoIds[] = {0x2061, 0x2261, 0x2A61, 0x2B61};
const SD_UINT16 kCorsacIds[] = {0x2071, 0x2171, 0x2271, 0x2371, 0x2871, 0x2971};
const SD_UINT16 kToveIds[] = {0x2081, 0x2089, 0x2181, 0x2189, 0x2281, 0x2289,
                              0x2381, 0x2389, 0x2881, 0x2981, 0x2989};

const SD_UINT32 kNvramVarSubSystemVendorID1 = 127;
const SD_UINT32 kNvramVarSubSystemDeviceID1 = 128;

// The first matching entry wins, so a second entry for the same ID would have no effect.
template <size_t N>
SD_INT32 Lookup(const IdValue (&table)[N], SD_UINT16 id, SD_INT32 otherwise)
{
    for (const IdValue& entry : table) {
        if (entry.id == id)
            return entry.value;
    }
    return otherwise;
}

template <size_t N>
bool IsListed(const SD_UINT16 (&ids)[N], SD_UINT16 id)
{
    for (SD_UINT16 listed : ids) {
        if (listed == id)
            return true;
    }
    return false;
}

// Accepts a null device and answers 0, unlike DeviceId, which needs a valid pointer.
template <size_t N>
SD_INT32 IsListedDevice(const SD_UINT16 (&ids)[N], const DUZDevice* device)
{
    return device != NULL && IsListed(ids, device->DeviceChipProperty.DeviceID) ? 1 : 0;
}

SD_UINT16 DeviceId(const DUZDevice* device)
{
    return device->DeviceChipProperty.DeviceID;
}

}  // namespace

// A null device gives 0, which is also the type of 0x2100, so the result alone cannot tell them
// apart. Unlisted IDs give NXC_TYPE_DEFAULT.
CoreNxcType CoreGetNXCType(const DUZDevice* device)
{
    if (device == NULL)
        return 0;
    return Lookup(kNxcTypes, DeviceId(device), NXC_TYPE_DEFAULT);
}

// Besides yes and no this tells two groups apart: 1 for 0x2422 and 0x2432, 2 for 0x5422 and
// 0x5432.
SD_INT32 CoreGetNXC4GbType(const DUZDevice* device)
{
    if (device == NULL)
        return 0;
    switch (DeviceId(device)) {
    case 0x2422:
    case 0x2432:
        return 1;
    case 0x5422:
    case 0x5432:
        return 2;
    default:
        return 0;
    }
}

// These two IDs are not in kNxcTypes, so CoreGetNXCType reports NXC_TYPE_DEFAULT for them.
SD_INT32 CoreGetNXC8GbType(const DUZDevice* device)
{
    return device != NULL && (DeviceId(device) == 0x2532 || DeviceId(device) == 0x2533) ? 1 : 0;
}

SD_INT32 CoreGetNXC16GbType(const DUZDevice* device)
{
    return device != NULL && (DeviceId(device) == 0x2031 || DeviceId(device) == 0x2831) ? 1 : 0;
}

// Accepts just these two IDs; others from the Corsac and Suvanto lists, such as 0x2061, give 0.
SD_INT32 CoreGetNXC32GbType(const DUZDevice* device)
{
    return device != NULL && (DeviceId(device) == 0x2071 || DeviceId(device) == 0x2261) ? 1 : 0;
}

SD_INT32 CoreGetNXC64GbType(const DUZDevice* device)
{
    return IsListedDevice(kNxc64GbIds, device);
}

SD_INT32 CoreGetNXC80xxType(const DUZDevice* device)
{
    if (device == NULL)
        return 0;
    return Lookup(kNxc80xxTypes, DeviceId(device), 0);
}

SD_INT32 CoreGetCNAType(const DUZDevice* device)
{
    if (device == NULL)
        return 0;
    // The device ID does not settle it here: 0x2432 counts as a CNA only with subsystem vendor
    // 0x1137, and otherwise stays a plain 4Gb part.
    if (DeviceId(device) == 0x2432)
        return device->DeviceChipProperty.SubVendorID == 0x1137 ? 1 : 0;
    return IsListedDevice(kCnaIds, device);
}

// Narrows 0x2031 by two values from the device's current NVRAM. The ID test comes first, so other
// chips never cause an NVRAM lookup.
SD_INT32 CoreGetNXC16GbOrvieuType(DUZDevice* device)
{
    if (device == NULL || DeviceId(device) != 0x2031)
        return 0;
    if (SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, kNvramVarSubSystemDeviceID1) != 0x0240)
        return 0;
    return SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, kNvramVarSubSystemVendorID1) == 0x1077
               ? 1
               : 0;
}

// Like the other CoreIs queries on a device, this one reads it without a null test, so callers
// must pass a valid pointer.
SD_UINT32 CoreIsR7V(const DUZDevice* device)
{
    return DeviceId(device) == 0x8021 ? 1 : 0;
}

SD_UINT32 CoreIsTamsel(const DUZDevice* device)
{
    return IsListed(kTamselIds, DeviceId(device)) ? 1 : 0;
}

SD_UINT32 CoreIsTamdra(const DUZDevice* device)
{
    return IsListed(kTamdraIds, DeviceId(device)) ? 1 : 0;
}

SD_UINT32 CoreIsOndra(const DUZDevice* device)
{
    return CoreIsTamdra(device);
}

SD_UINT32 CoreIsSuvanto(const DUZDevice* device)
{
    return IsListed(kSuvantoIds, DeviceId(device)) ? 1 : 0;
}

// Includes the Suvanto IDs: 0x2061 answers 1 here and in CoreIsSuvanto. Code that treats them
// differently has to ask CoreIsSuvanto first.
SD_UINT32 CoreIsCorsac(const DUZDevice* device)
{
    return IsListed(kCorsacIds, DeviceId(device)) ? 1 : CoreIsSuvanto(device);
}

SD_UINT32 CoreIsTove(const DUZDevice* device)
{
    return IsListed(kToveIds, DeviceId(device)) ? 1 : 0;
}

SD_UINT32 CoreIsHostSystemType(const char* type)
{
    HostInformation* info = CreateNewHostInformation();
    // The host type is read only after GetHostInformation returned 0. The test is a case-sensitive
    // substring search, so an empty type would match any host.
    bool hit = info != NULL && type != NULL && GetHostInformation(info) == 0 && strstr(info->HostType, type) != NULL;
    DeleteHostInformation(info);
    return hit ? 1 : 0;
}

SD_UINT32 CoreIsHostSystemEFISupportedType()
{
    // Both spellings of IA64 are listed because the search respects case.
    static const char* const kTypes[] = {"IA64", "ia64", "Mac OS X i386"};
    for (const char* type : kTypes) {
        if (CoreIsHostSystemType(type))
            return 1;
    }
    return 0;
}
