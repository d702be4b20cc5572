// Image-status records, active regions, region writes with read-back, and NVRAM checks.
#include "imagestatus.h"

#include <cstring>

#include "byteorder.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "flashcalls.h"
#include "oss.h"

namespace {

// Statuses that isBusy treats as passing, so writes and read-backs are tried again; other failures
// end the attempts at once.
const SD_UINT32 kBusyMpiReset = 0x20000067u;
const SD_UINT32 kBusyChipReset = 0x20000075u;
const int kWriteAttempts = 30;
const int kReadAttempts = 30;
const int kActiveRegionAttempts = 8;
const SD_UINT16 kGenerationLimit = 0xFFFF;

// Bits of the component bitmap in an auxiliary record. A set bit means the second copy of that
// group is active, a clear bit the first. The bit positions are also those of a component request,
// so 0x02 asks for the VPD and NVRAM group.
const SD_UINT8 kGroupBoardConfig = 0x01;
const SD_UINT8 kGroupVpdNvram = 0x02;
const SD_UINT8 kGroupNpiv01 = 0x04;
const SD_UINT8 kGroupNpiv23 = 0x08;
const SD_UINT8 kGroupNvme = 0x10;

const SD_UINT8* bytes(const void* p) { return static_cast<const SD_UINT8*>(p); }

bool isBusy(SD_UINT32 status) { return status == kBusyMpiReset || status == kBusyChipReset; }

SD_UINT32 globalSignature(SD_INT32 chipType)
{
    if (chipType == 25)
        return IMAGE_STATUS_SIGNATURE_CORSAC;
    if (chipType == 27)
        return IMAGE_STATUS_SIGNATURE_TOVE;
    return 0;
}

// One image-status record as a decision sees it: invalid records count as all zero.
struct StatusRecord {
    // Owned by the record and freed through releaseRecord, as there is no destructor. A copy of
    // the struct would share the pointer.
    SD_UINT8* buffer = nullptr;
    bool valid = false;
    SD_UINT8 mask = 0;
    SD_UINT16 generation = 0;
    SD_UINT8 bitmap = 0;
    SD_UINT8 tool = 0;
};

void releaseRecord(StatusRecord& record)
{
    if (record.buffer != nullptr)
        CoreFree(record.buffer);
    record.buffer = nullptr;
}

// Reads one image-status region; readFailure is the status of a failed read.
SD_INT32 readRecord(DUZDevice* device, SD_UINT32 region, SD_UINT32 signature, SD_INT32 readFailure,
                    StatusRecord& record)
{
    // The buffer stays with the record on failure as well, so the caller must release it whatever
    // status comes back.
    record.buffer = static_cast<SD_UINT8*>(CoreZMalloc(IMAGE_STATUS_REGION_SIZE));
    if (record.buffer == nullptr)
        return -17;
    SD_UINT32 status =
        SDGetOptionRomEx(device->DeviceHandle, 0, record.buffer, IMAGE_STATUS_REGION_SIZE, region);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "Unable to read image status region 0x%x (0x%x %s)", region, status,
                       SDGetErrorString(status));
        return readFailure;
    }
    // globalSignature gives 0 for chip types other than 25 and 27. That must be stopped here: an
    // all-zero buffer would match it and also sum to 0, and so pass as a valid record.
    record.valid = signature != 0 && CoreIsImageStatusRegionValid(record.buffer, signature);
    if (record.valid) {
        record.mask = CoreGetImageStatusMask(record.buffer);
        record.generation = CoreGetImageStatusGenerationNumber(record.buffer);
        record.bitmap = CoreGetImageStatusComponentsBitMap(record.buffer);
        record.tool = CoreGetImageStatusToolId(record.buffer);
    } else {
        // A switch writes a fresh record in its place: one kept as read would stay invalid.
        memset(record.buffer, 0, IMAGE_STATUS_RECORD_SIZE);
        PutLe32(record.buffer + 12, signature);
    }
    CoreLogMessage(CORE_MSG_DEBUG, "Image status region 0x%x: valid=%d mask=%u generation=%u", region,
                   record.valid ? 1 : 0, record.mask, record.generation);
    return 0;
}

// For callers that need just the decoded fields: mask, generation, bitmap and tool outlive the
// buffer. A failed flash read gives -20 here, where the update functions ask for -1.
SD_INT32 readAndRelease(DUZDevice* device, SD_UINT32 region, SD_UINT32 signature, StatusRecord& record)
{
    SD_INT32 status = readRecord(device, region, signature, -20, record);
    releaseRecord(record);
    return status;
}

SD_UINT8 groupCopy(SD_UINT8 bitmap, SD_UINT8 bit) { return (bitmap & bit) != 0 ? 2 : 1; }

void fillGroups(PACTIVE_REGIONS out, SD_UINT8 bitmap)
{
    out->ActiveBoardConfig = groupCopy(bitmap, kGroupBoardConfig);
    out->ActiveVpdNvram = groupCopy(bitmap, kGroupVpdNvram);
    out->ActiveNpivConfig01 = groupCopy(bitmap, kGroupNpiv01);
    out->ActiveNpivConfig23 = groupCopy(bitmap, kGroupNpiv23);
    out->ActiveNVMeParameters = groupCopy(bitmap, kGroupNvme);
}

void chooseGlobalSet(const StatusRecord& primary, const StatusRecord& secondary, PACTIVE_REGIONS out)
{
    bool second;
    // A single active record wins whatever the generations say. If both or neither are active, the
    // higher generation wins: 5 against 6 picks the second. Equal numbers pick the first, which is
    // also the result when both records are invalid.
    if (primary.mask == 1 && secondary.mask == 0)
        second = false;
    else if (primary.mask == 0 && secondary.mask == 1)
        second = true;
    else
        second = secondary.generation > primary.generation;
    out->ActiveGlobalRegions = second ? 2 : 1;
    out->ActiveGenerationNumber = second ? secondary.generation : primary.generation;
}

void chooseGroups(const StatusRecord& primary, const StatusRecord& secondary, const StatusRecord& auxPrimary,
                  const StatusRecord& auxSecondary, PACTIVE_REGIONS out)
{
    // A single active auxiliary record supplies the groups through its bitmap: 0x02 puts the VPD
    // and NVRAM group on copy 2 and the other four on copy 1.
    if (auxPrimary.mask == 1 && auxSecondary.mask == 0) {
        fillGroups(out, auxPrimary.bitmap);
        out->ToolID = auxPrimary.tool;
    } else if (auxPrimary.mask == 0 && auxSecondary.mask == 1) {
        fillGroups(out, auxSecondary.bitmap);
        out->ToolID = auxSecondary.tool;
    } else if (primary.mask == secondary.mask && secondary.generation > primary.generation) {
        // With no single active auxiliary record the main pair decides for all five groups at
        // once: 0x1F sets the five group bits, so all go to copy 2, and the 0 below sends them to
        // copy 1.
        fillGroups(out, 0x1F);
        out->ToolID = auxSecondary.tool;
    } else {
        fillGroups(out, 0);
        out->ToolID = auxPrimary.tool;
    }
}

SD_UINT16 nextGeneration(const StatusRecord& primary, const StatusRecord& secondary)
{
    // Counts on from the higher generation of the two records; an invalid one counts as 0. 7 and 8
    // give 9, and 0xFFFE wraps to 1.
    SD_UINT32 base = primary.generation;
    if (secondary.valid && secondary.generation > base)
        base = secondary.generation;
    SD_UINT32 next = base + 1;
    if (next >= kGenerationLimit)
        next = 1;
    return static_cast<SD_UINT16>(next);
}

// Sets or clears the active bit and reseals the record; -1 when the checksum does not hold.
SD_INT32 sealRecord(SD_UINT8* record, bool active)
{
    if (active)
        record[0] |= 0x01;
    else
        record[0] &= static_cast<SD_UINT8>(~0x01);
    // The checksum comes last because it covers the active bit and the generation; a later change
    // to either would make the record invalid. It is stored at offset 8.
    CoreCalculateChecksum32(record, IMAGE_STATUS_RECORD_SIZE, 8);
    return CoreValidateChecksum32(record, IMAGE_STATUS_RECORD_SIZE) == 0 ? 0 : -1;
}

void setGeneration(SD_UINT8* record, SD_UINT16 generation)
{
    record[1] = static_cast<SD_UINT8>(generation);
    record[2] = static_cast<SD_UINT8>(generation >> 8);
}

SD_INT32 writeRecord(DUZDevice* device, SD_UINT8* buffer, SD_UINT32 region, SD_UINT16* disableReset, bool verify)
{
    // The whole region is written back, so bytes after the record keep what was read from flash.
    // The read-back covers the same length.
    SD_INT32 status = CoreUpdateOptionRomEx(device, buffer, region, IMAGE_STATUS_REGION_SIZE, disableReset);
    if (status == 0 && verify)
        status = CoreCheckOptionRomData(device, region, IMAGE_STATUS_REGION_SIZE, buffer, IMAGE_STATUS_REGION_SIZE);
    return status;
}

// The active regions a switch decides on: read from the adapter, or the caller's record.
SD_INT32 takeActiveRegions(DUZDevice* device, PSD_ACTIVE_REGIONS callers, SD_UINT8 readFromFlash,
                           SD_ACTIVE_REGIONS& regions)
{
    memset(&regions, 0, sizeof(regions));
    // With 0 the caller's record is required and used as it stands. Otherwise it is optional, and
    // is overwritten only after a successful read.
    if (readFromFlash == 0) {
        if (callers == nullptr)
            return -1;
        regions = *callers;
        return 0;
    }
    SD_INT32 status = CoreGetActiveRegions(device, &regions);
    if (status == 0 && callers != nullptr)
        *callers = regions;
    return status;
}

SD_UINT8 lowestRequestedBit(SD_UINT8 request)
{
    // One component is taken per call: 0x06 gives bit 1, and bit 2 is ignored. A request of 0 also
    // gives bit 0.
    for (SD_UINT8 bit = 0; bit < 8; bit++)
        if ((request >> bit) & 1)
            return bit;
    return 0;
}

// A pair of region codes: the first and the second copy of one region.
struct RegionPair {
    SD_UINT32 first;
    SD_UINT32 second;
};

enum Group { GLOBAL, BOARD_CONFIG, VPD_NVRAM, NPIV01, NPIV23, NVME };

// How chip type 25 treats a pair: both codes map, only the second-copy code maps, or both map to the first.
enum Corsac { PAIRED, FIRST_STAYS, FIRST_ONLY };

struct RegionMapping {
    RegionPair pair;
    Group group;
    Corsac corsac;
};

// A code may appear in one row only, since mapRegion stops at the first match. The group names the
// active-region byte that chooses between the two codes.
const RegionMapping kRegionMappings[] = {
    {{0x01, 0x02}, GLOBAL, PAIRED},       {{0x07, 0x09}, GLOBAL, PAIRED},
    {{0x95, 0x96}, GLOBAL, PAIRED},       {{0xD1, 0xF1}, GLOBAL, PAIRED},
    {{0x101, 0x108}, GLOBAL, PAIRED},     {{0x102, 0x109}, GLOBAL, PAIRED},
    {{0x103, 0x10A}, GLOBAL, PAIRED},     {{0x125, 0x126}, GLOBAL, PAIRED},
    {{0x13, 0x107}, GLOBAL, FIRST_ONLY},  {{0xD2, 0x105}, GLOBAL, FIRST_ONLY},
    {{0xDF, 0x124}, GLOBAL, FIRST_ONLY},  {{0xD3, 0xF0}, GLOBAL, FIRST_STAYS},
    {{0xBA, 0x10B}, BOARD_CONFIG, FIRST_STAYS},
    {{0x15, 0x10D}, VPD_NVRAM, PAIRED},   {{0x17, 0x10F}, VPD_NVRAM, PAIRED},
    {{0xD5, 0x111}, VPD_NVRAM, PAIRED},   {{0xD7, 0x113}, VPD_NVRAM, PAIRED},
    {{0x14, 0x10C}, VPD_NVRAM, FIRST_STAYS}, {{0x16, 0x10E}, VPD_NVRAM, FIRST_STAYS},
    {{0xD4, 0x110}, VPD_NVRAM, FIRST_STAYS}, {{0xD6, 0x112}, VPD_NVRAM, FIRST_STAYS},
    {{0x29, 0x11E}, NPIV01, PAIRED},      {{0x2A, 0x11F}, NPIV01, PAIRED},
    {{0x50, 0x115}, NPIV01, PAIRED},      {{0x51, 0x116}, NPIV01, PAIRED},
    {{0x52, 0x117}, NPIV01, PAIRED},      {{0x53, 0x118}, NPIV01, PAIRED},
    {{0xD8, 0x119}, NPIV01, PAIRED},      {{0xD9, 0x11A}, NPIV01, PAIRED},
    {{0xDA, 0x11B}, NPIV01, PAIRED},      {{0xDB, 0x11C}, NPIV01, PAIRED},
    {{0x5E, 0x120}, NPIV23, PAIRED},      {{0x5F, 0x121}, NPIV23, PAIRED},
    {{0x14E, 0x179}, NVME, PAIRED},
};

SD_UINT8 groupByte(const SD_ACTIVE_REGIONS& regions, Group group)
{
    switch (group) {
    case BOARD_CONFIG:
        return regions.ActiveBoardConfig;
    case VPD_NVRAM:
        return regions.ActiveVpdNvram;
    case NPIV01:
        return regions.ActiveNpivConfig01;
    case NPIV23:
        return regions.ActiveNpivConfig23;
    case NVME:
        return regions.ActiveNVMeParameters;
    case GLOBAL:
        break;
    }
    return regions.ActiveGlobalRegions;
}

SD_UINT32 mapRegion(SD_UINT32 region, const SD_ACTIVE_REGIONS& regions, bool corsac)
{
    SD_UINT8 global = regions.ActiveGlobalRegions;
    // 0xCF stands outside the table because it maps one way: 0x106 passed in comes back unchanged.
    if (region == 0xCF)
        return global != 1 ? 0x106 : region;
    if (region == 0x0A || region == 0x11)
        return global == 1 ? 0x07 : 0x09;
    for (const RegionMapping& m : kRegionMappings) {
        if (region != m.pair.first && region != m.pair.second)
            continue;
        // Chip type 25 exceptions come before the group byte is consulted. With the second set
        // active, 0x13 stays 0x13 and 0xD3 stays 0xD3, while other chip types get 0x107 and 0xF0.
        if (corsac && m.corsac == FIRST_ONLY)
            return m.pair.first;
        if (corsac && m.corsac == FIRST_STAYS && region == m.pair.first)
            return region;
        // A byte of 1 selects the first copy; 2 and any other value, including 0, select the
        // second. So 0x109 with a global byte of 1 becomes 0x102.
        bool firstActive = groupByte(regions, m.group) == 1;
        return firstActive ? m.pair.first : m.pair.second;
    }
    return region;
}

// Pairs that follow the global byte alone. Board configuration and NVMe codes are handled apart in
// CoreGetAlternateRegion, because their own group bytes decide.
const RegionPair kAlternatePairs[] = {
    {0x01, 0x02},   {0x07, 0x09},   {0x11, 0x0A},   {0x13, 0x107},  {0x95, 0x96},
    {0x9E, 0x9F},   {0xCF, 0x106},  {0xD1, 0xF1},   {0xD2, 0x105},  {0xD3, 0xF0},
    {0xDF, 0x124},  {0x101, 0x108}, {0x102, 0x109}, {0x103, 0x10A}, {0x125, 0x126},
};

}  // namespace

// Record layout used by these accessors: byte 0 holds the active bit, 1-2 the generation, 3-4 the
// version, 5 the component bitmap, 7 the tool id, 8-11 the checksum and 12-15 the signature, with
// multi-byte values low byte first. A null buffer reads as 0.
SD_UINT32 CoreGetImageStatusSignature(const void* pBuffer)
{
    return pBuffer == nullptr ? 0 : GetLe32(bytes(pBuffer) + 12);
}

SD_UINT8 CoreGetImageStatusMask(const void* pBuffer)
{
    return pBuffer == nullptr ? 0 : static_cast<SD_UINT8>(bytes(pBuffer)[0] & 0x01);
}

SD_UINT8 CoreGetImageStatusComponentsBitMap(const void* pBuffer)
{
    return pBuffer == nullptr ? 0 : bytes(pBuffer)[5];
}

SD_UINT8 CoreGetAuxImageStatusComponentsBitMap(const void* pBuffer, SD_UINT8 uComponentBitNumber)
{
    if (pBuffer == nullptr || uComponentBitNumber > 7)
        return 0;
    return static_cast<SD_UINT8>((bytes(pBuffer)[5] >> uComponentBitNumber) & 0x01);
}

SD_UINT16 CoreGetImageStatusVersion(const void* pBuffer)
{
    if (pBuffer == nullptr)
        return 0;
    return static_cast<SD_UINT16>(bytes(pBuffer)[4] << 8 | bytes(pBuffer)[3]);
}

SD_UINT16 CoreGetImageStatusGenerationNumber(const void* pBuffer)
{
    if (pBuffer == nullptr)
        return 0;
    return static_cast<SD_UINT16>(bytes(pBuffer)[2] << 8 | bytes(pBuffer)[1]);
}

SD_UINT32 CoreGetImageStatusCheckSum(const void* pBuffer)
{
    return pBuffer == nullptr ? 0 : GetLe32(bytes(pBuffer) + 8);
}

SD_UINT8 CoreGetImageStatusToolId(const void* pBuffer)
{
    return pBuffer == nullptr ? 0 : bytes(pBuffer)[7];
}

SD_UINT32 CoreCalculateChecksum32(void* pBuffer, SD_UINT32 uBufferSize, SD_INT32 iChkSumInitOffset)
{
    SD_UINT8* data = static_cast<SD_UINT8*>(pBuffer);
    // The 64-bit sum keeps offset + 4 from wrapping. The offset must also be a multiple of 4, or
    // the field would straddle two summed words and the total need not come to 0.
    if (data == nullptr || iChkSumInitOffset < 0 ||
        static_cast<SD_UINT64>(iChkSumInitOffset) + 4 > uBufferSize)
        return 0;
    // The field is zeroed first so that the old checksum stays out of the sum.
    PutLe32(data + iChkSumInitOffset, 0);
    SD_UINT32 sum = 0;
    for (SD_UINT32 i = 0; i + 4 <= uBufferSize; i += 4)
        sum += GetLe32(data + i);
    // The two's complement makes all words add up to 0 modulo 2^32: a sum of 0x30 gives
    // 0xFFFFFFD0, and the two add to 0.
    SD_UINT32 checksum = 0u - sum;
    PutLe32(data + iChkSumInitOffset, checksum);
    return checksum;
}

SD_INT32 CoreValidateChecksum32(const void* pBuffer, SD_UINT32 uBufferSize)
{
    if (pBuffer == nullptr)
        return -1;
    SD_UINT32 sum = 0;
    // Bytes left after the last full word are not summed, so a buffer of 10 bytes is checked over
    // its first 8.
    for (SD_UINT32 i = 0; i + 4 <= uBufferSize; i += 4)
        sum += GetLe32(bytes(pBuffer) + i);
    return sum == 0 ? 0 : -1;
}

BOOL CoreIsImageStatusRegionValid(const void* pBuffer, SD_UINT32 uSignature)
{
    // The signature is needed as well as the checksum, because a buffer of zeros also sums to 0.
    if (pBuffer == nullptr || CoreGetImageStatusSignature(pBuffer) != uSignature)
        return FALSE;
    return CoreValidateChecksum32(pBuffer, IMAGE_STATUS_RECORD_SIZE) == 0;
}

SD_INT32 CoreGetAdapterFlashActiveRegions(DUZDevice* pDevice, PACTIVE_REGIONS pActiveRegions)
{
    if (pDevice == nullptr)
        return -53;
    SD_INT32 chipType = CoreGetNXCType(pDevice);
    if (chipType < 25 || pActiveRegions == nullptr)
        return -1;
    SD_UINT32 signature = globalSignature(chipType);
    StatusRecord primary, secondary;
    SD_INT32 status = readAndRelease(pDevice, 0x95, signature, primary);
    if (status == 0)
        status = readAndRelease(pDevice, 0x96, signature, secondary);
    if (status != 0)
        return status;
    chooseGlobalSet(primary, secondary, pActiveRegions);
    // Only chip type 27 goes on to the auxiliary records; for other types the group fields keep
    // what the caller put there.
    if (chipType != 27)
        return 0;
    StatusRecord auxPrimary, auxSecondary;
    status = readAndRelease(pDevice, 0x125, IMAGE_STATUS_SIGNATURE_AUX, auxPrimary);
    if (status == 0)
        status = readAndRelease(pDevice, 0x126, IMAGE_STATUS_SIGNATURE_AUX, auxSecondary);
    if (status != 0)
        return status;
    chooseGroups(primary, secondary, auxPrimary, auxSecondary, pActiveRegions);
    return 0;
}

SD_INT32 CoreGetActiveRegions(DUZDevice* pDevice, PSD_ACTIVE_REGIONS pActiveRegions)
{
    if (pDevice == nullptr || CoreGetNXCType(pDevice) < 25)
        return -1;
    SD_ACTIVE_REGIONS record;
    memset(&record, 0, sizeof(record));
    bool libraryAnswered = false;
    for (int attempt = 0; attempt < kActiveRegionAttempts; attempt++) {
        SD_UINT32 status = SDGetActiveRegions(pDevice->DeviceHandle, 0, &record);
        // Success with a global byte of 0 is not taken as an answer. It ends the loop, as an
        // unsupported call does, and leaves the choice to the flash records; after other errors
        // the call is repeated, up to 8 tries in all.
        if (status == 0 && record.ActiveGlobalRegions != 0) {
            libraryAnswered = true;
            break;
        }
        if (status == 0 || status == SDERR_NOT_SUPPORTED || status == SDERR_DRIVER_UNSUPPORTED)
            break;
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetActiveRegions: SDGetActiveRegions busy (0x%x %s)", status,
                       SDGetErrorString(status));
        OSSSleep(8);
    }
    SD_INT32 fallback = -1;
    if (!libraryAnswered) {
        ACTIVE_REGIONS fromRecords;
        memset(&fromRecords, 0, sizeof(fromRecords));
        fallback = CoreGetAdapterFlashActiveRegions(pDevice, &fromRecords);
        if (fallback == 0) {
            record.ActiveGlobalRegions = fromRecords.ActiveGlobalRegions;
            record.ActiveBoardConfig = fromRecords.ActiveBoardConfig;
            record.ActiveVpdNvram = fromRecords.ActiveVpdNvram;
            record.ActiveNpivConfig01 = fromRecords.ActiveNpivConfig01;
            record.ActiveNpivConfig23 = fromRecords.ActiveNpivConfig23;
            record.ActiveNVMeParameters = fromRecords.ActiveNVMeParameters;
        }
    }
    if (pActiveRegions == nullptr)
        return fallback;
    // Exactly 6 bytes are copied and the rest of the caller's record is left alone. The copy is
    // made before the check below, so the record is overwritten even when the active set is
    // unknown.
    memcpy(pActiveRegions, &record, 6);
    if (record.ActiveGlobalRegions == 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetActiveRegions: active image set unknown");
        return -1;
    }
    return 0;
}

SD_UINT32 CoreGetActiveRegion(DUZDevice* pDevice, SD_UINT32 uCurRegion)
{
    if (pDevice == nullptr)
        return 0;
    SD_INT32 chipType = CoreGetNXCType(pDevice);
    if (chipType < 25)
        return uCurRegion;
    SD_ACTIVE_REGIONS regions;
    memset(&regions, 0, sizeof(regions));
    CoreGetActiveRegions(pDevice, &regions);
    return mapRegion(uCurRegion, regions, chipType == 25);
}

SD_UINT32 CoreGetAlternateRegion(SD_UINT32 uRegion, const void* pInActiveRegions)
{
    if (pInActiveRegions == nullptr)
        return uRegion;
    const SD_ACTIVE_REGIONS* regions = static_cast<const SD_ACTIVE_REGIONS*>(pInActiveRegions);
    bool firstActive = regions->ActiveGlobalRegions == 1;
    for (const RegionPair& pair : kAlternatePairs) {
        // The first code leads to the copy not in use: 0x01 gives 0x02 when the first set is
        // active and stays 0x01 when the second is.
        if (uRegion == pair.first)
            return firstActive ? pair.second : uRegion;
        if (uRegion == pair.second && (uRegion == 0x96 || uRegion == 0x124 || uRegion == 0x126))
            return firstActive ? pair.first : uRegion;
    }
    if (uRegion == 0xBA && regions->ActiveBoardConfig == 1)
        return 0x10B;
    if (uRegion == 0x14E && regions->ActiveNVMeParameters == 1)
        return 0x179;
    if (uRegion == 0x179 && regions->ActiveNVMeParameters == 2)
        return 0x14E;
    return uRegion;
}

SD_INT32 CoreUpdateOptionRomEx(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 uRegion, SD_UINT32 uRegionSize,
                               SD_UINT16* uDisableReset)
{
    if (pDevice == nullptr || uDisableReset == nullptr)
        return -1;
    SD_UINT64 capabilities = 0;
    if (SDGetFlashUpdateCapabilities(pDevice->DeviceHandle, 0, &capabilities) != 0)
        return -1;
    for (int attempt = 0; attempt < kWriteAttempts; attempt++) {
        SD_UINT32 status = GuardedUpdateOptionRomEx2(pDevice->DeviceHandle, *uDisableReset, pBuffer, uRegionSize,
                                                     uRegion);
        if (status == 0)
            return 0;
        // This counts as success. The flag is handed to the next write made with the same
        // variable, so a caller writing two records must pass the same one to both.
        if (status == SDERR_REBOOT_REQUIRED) {
            *uDisableReset = 1;
            return 0;
        }
        // Just the two busy statuses lead to another try, up to 30 in all; another error, or an
        // adapter still busy at the last try, gives -1.
        if (!isBusy(status)) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreUpdateOptionRomEx: region 0x%x write failed (0x%x %s)", uRegion,
                           status, SDGetErrorString(status));
            return -1;
        }
        OSSSleep(10);
    }
    return -1;
}

SD_INT32 CoreCheckOptionRomData(DUZDevice* pDevice, SD_UINT32 uRegionNo, SD_UINT32 uRegionSize,
                                const SD_UINT8* pBuffer, SD_UINT32 uBufSize)
{
    if (pDevice == nullptr)
        return -1;
    SD_UINT8* copy = static_cast<SD_UINT8*>(CoreZMalloc(uRegionSize));
    if (copy == nullptr)
        return -17;
    SD_UINT32 status = 0;
    for (int attempt = 0; attempt < kReadAttempts; attempt++) {
        status = SDGetOptionRomEx(pDevice->DeviceHandle, 0, copy, uRegionSize, uRegionNo);
        if (!isBusy(status))
            break;
        OSSSleep(1);
    }
    SD_INT32 result;
    // -18 means no comparison was made: the read failed or stayed busy, the sizes differ, or there
    // is no buffer. -21 means the flash holds other data, and both sides are dumped.
    if (status != 0 || uRegionSize != uBufSize || pBuffer == nullptr)
        result = -18;
    else if (memcmp(copy, pBuffer, uRegionSize) == 0)
        result = 0;
    else {
        CoreHexDump(pBuffer, static_cast<SD_INT32>(uBufSize));
        CoreHexDump(copy, static_cast<SD_INT32>(uRegionSize));
        result = -21;
    }
    CoreFree(copy);
    return result;
}

SD_INT32 CoreUpdateImageStatus(DUZDevice* pDevice, PSD_ACTIVE_REGIONS pInActiveRegions, SD_UINT8 uReadFromFlash)
{
    if (pDevice == nullptr)
        return -53;
    SD_INT32 chipType = CoreGetNXCType(pDevice);
    if (chipType < 25)
        return -52;
    SD_ACTIVE_REGIONS regions;
    SD_INT32 status = takeActiveRegions(pDevice, pInActiveRegions, uReadFromFlash, regions);
    if (status != 0)
        return status;
    // The switch goes to the set not active now: a global byte of 1 activates the second, other
    // values the first.
    bool activateSecond = regions.ActiveGlobalRegions == 1;
    SD_UINT32 signature = globalSignature(chipType);
    StatusRecord primary, secondary;
    status = readRecord(pDevice, 0x95, signature, -1, primary);
    if (status == 0)
        status = readRecord(pDevice, 0x96, signature, -1, secondary);
    if (status == 0) {
        StatusRecord& target = activateSecond ? secondary : primary;
        StatusRecord& other = activateSecond ? primary : secondary;
        // With 7 active and 6 idle, the idle record becomes 8 and the other keeps 7, so 8 wins
        // while both are marked active.
        setGeneration(target.buffer, nextGeneration(primary, secondary));
        status = sealRecord(target.buffer, true);
        if (status == 0)
            status = sealRecord(other.buffer, false);
        SD_UINT16 disableReset = 0;
        SD_UINT32 targetRegion = activateSecond ? 0x96 : 0x95;
        SD_UINT32 otherRegion = activateSecond ? 0x95 : 0x96;
        // The new active record goes first and is verified before the old one is marked inactive.
        // If this write fails, the old record has not yet been touched in flash.
        if (status == 0)
            status = writeRecord(pDevice, target.buffer, targetRegion, &disableReset, true);
        if (status == 0)
            status = writeRecord(pDevice, other.buffer, otherRegion, &disableReset, true);
    }
    releaseRecord(primary);
    releaseRecord(secondary);
    return status;
}

SD_INT32 CoreUpdateAuxImageStatus(DUZDevice* pDevice, PSD_ACTIVE_REGIONS pInActiveRegions, SD_UINT8 uReadFlash,
                                  SD_UINT8 UComponentRequest)
{
    if (pDevice == nullptr)
        return -53;
    if (CoreGetNXCType(pDevice) < 27)
        return -52;
    // The regions read here serve as a check and to refresh the caller's record; the choice below
    // rests on the two auxiliary records.
    if (uReadFlash != 0) {
        SD_ACTIVE_REGIONS regions;
        SD_INT32 status = takeActiveRegions(pDevice, pInActiveRegions, uReadFlash, regions);
        if (status != 0)
            return status;
    }
    SD_UINT8 bit = lowestRequestedBit(UComponentRequest);
    StatusRecord primary, secondary;
    SD_INT32 status = readRecord(pDevice, 0x125, IMAGE_STATUS_SIGNATURE_AUX, -1, primary);
    if (status == 0)
        status = readRecord(pDevice, 0x126, IMAGE_STATUS_SIGNATURE_AUX, -1, secondary);
    if (status == 0) {
        bool rewriteFirst;
        // The record not in use is the one rewritten. An invalid second record is taken first;
        // otherwise the inactive one, and with equal masks the one with the lower generation.
        // Equal generations take the second.
        if (!secondary.valid)
            rewriteFirst = false;
        else if (primary.mask == 0 && secondary.mask == 1)
            rewriteFirst = true;
        else if (primary.mask == 1 && secondary.mask == 0)
            rewriteFirst = false;
        else
            rewriteFirst = secondary.generation > primary.generation;
        StatusRecord& target = rewriteFirst ? primary : secondary;
        StatusRecord& other = rewriteFirst ? secondary : primary;
        setGeneration(target.buffer, nextGeneration(primary, secondary));
        target.buffer[7] = CoreGetToolId();
        // The bitmap starts from the record in use and flips one bit, so other groups keep their
        // copies: 0x04 with bit 1 becomes 0x06, and a second switch takes it back to 0x04.
        target.buffer[5] = static_cast<SD_UINT8>(other.buffer[5] ^ (1u << bit));
        status = sealRecord(target.buffer, true);
        if (status == 0)
            status = sealRecord(other.buffer, false);
        SD_UINT16 disableReset = 0;
        if (status == 0 && !rewriteFirst) {
            status = writeRecord(pDevice, secondary.buffer, 0x126, &disableReset, true);
            if (status == 0)
                status = writeRecord(pDevice, primary.buffer, 0x125, &disableReset, true);
        } else if (status == 0) {
            status = writeRecord(pDevice, primary.buffer, 0x125, &disableReset, false);
            if (status == 0)
                status = writeRecord(pDevice, secondary.buffer, 0x126, &disableReset, false);
        }
    }
    releaseRecord(primary);
    releaseRecord(secondary);
    return status;
}

BOOL CoreIsValidNvramSignature(DUZDevice* pDevice, const SD_UINT8* pBuffer, SD_UINT32 bufSize)
{
    if (pDevice == nullptr || pBuffer == nullptr || bufSize < 4)
        return FALSE;
    return memcmp(pBuffer, "NXC ", 4) == 0;
}

BOOL CoreIsValidNvram(DUZDevice* pDevice, const SD_UINT8* pBuffer, SD_UINT32 bufSize)
{
    return CoreIsValidNvramSignature(pDevice, pBuffer, bufSize) && CoreValidateChecksum32(pBuffer, bufSize) == 0;
}

SD_INT32 CoreUpdateNVRam(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 bufSize, SD_UINT32 uActivate)
{
    if (pDevice == nullptr)
        return -53;
    if (!CoreIsValidNvramSignature(pDevice, pBuffer, bufSize))
        return -1;
    bool tove = CoreGetNXCType(pDevice) >= 27;
    SD_ACTIVE_REGIONS regions;
    memset(&regions, 0, sizeof(regions));
    // The active regions are read before NVRAM is written, so an adapter whose state cannot be
    // determined is left unchanged.
    if (tove) {
        SD_INT32 status = CoreGetActiveRegions(pDevice, &regions);
        if (status != 0)
            return status;
    }
    if (GuardedUpdateNVRam(pDevice->DeviceHandle, 1, 3, pBuffer, bufSize) != 0)
        return -1;
    if (!CoreIsValidNvram(pDevice, pBuffer, bufSize))
        return -1;
    // Component request 2 is bit 1, the VPD and NVRAM group. The switch comes after the write has
    // succeeded and the buffer has passed validation, so a failure before this point leaves the
    // active copy as it was.
    if (tove && CoreUpdateAuxImageStatus(pDevice, &regions, 1, 2) != 0)
        return -1;
    // 50 means the data is written but not yet loaded, because activation was not asked for or the
    // reload wants a reboot; 51 means the reload succeeded.
    if (uActivate == 0)
        return 50;
    SD_UINT32 status = SDReloadNvramAndInitFw(pDevice->DeviceHandle, 0);
    if (status == 0)
        return 51;
    return status == SDERR_REBOOT_REQUIRED ? 50 : -1;
}
