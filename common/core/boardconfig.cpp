// FC board-configuration merge for the two-set families and PLDM firmware package detection.
#include "boardconfig.h"

#include <cstdio>
#include <strings.h>

#include "byteorder.h"
#include "chiptype.h"
#include "corelog.h"
#include "devicelist.h"
#include "imagestatus.h"

namespace {

// Types are compared by order: CorePreserveFCBrdCfgData refuses every chip type below this one.
const CoreNxcType kFirstTwoSetChipType = 25;
const SD_UINT32 kChecksumAt = 8;
const SD_UINT32 kLengthAt = 12;
const SD_UINT32 kSubVendorAt = 16;
const SD_UINT32 kSubDeviceAt = 18;
const SD_UINT32 kSfpPollTime = 0x1C0;
const SD_UINT32 kSfpPollEnable = 0x1C1;
// Port blocks lie 0x3C0 apart, so the BBCR bytes are at 0x332, 0x6F2, 0xAB2 and 0xE72, each with
// its FEC byte 4 further on. The last byte the merge touches is 0xE76.
const SD_UINT32 kPortBase = 0x332;
const SD_UINT32 kPortStride = 0x3C0;
const SD_UINT32 kPorts = 4;
const SD_UINT32 kFecOffset = 4;
const SD_UINT8 kFecBit = 0x02;
const SD_UINT8 kBbcrFecMirror = 0x80;

const SD_UINT32 kPldmIdSize = 16;
const SD_UINT32 kPldmHeaderSizeAt = 17;
const SD_UINT32 kPldmFixedSize = 36;
const char* const kPldmIds[] = {"F018878CCB7D49439800A02F059ACA02", "1244D2648D7D4718A030FC8A56587D5A"};

// The fixed minimum is needed besides span because the merge writes at fixed offsets, whatever the
// length word in the region says.
bool RegionFits(const SD_UINT8* region, SD_UINT32 size, SD_UINT64 span)
{
    return region != nullptr && size >= FC_BRDCFG_MERGE_SPAN && span <= size;
}

// Turns the first 16 bytes into 32 hex digits and compares them with the known identifiers,
// ignoring case. A null or shorter buffer is simply no match.
bool IsPldmId(const SD_UINT8* buffer, SD_UINT32 size)
{
    if (buffer == nullptr || size < kPldmIdSize)
        return false;
    char text[2 * kPldmIdSize + 1];
    for (SD_UINT32 i = 0; i < kPldmIdSize; i++)
        snprintf(text + 2 * i, 3, "%02X", buffer[i]);
    for (const char* id : kPldmIds) {
        if (strcasecmp(text, id) == 0)
            return true;
    }
    return false;
}

}  // namespace

// Carries the adapter's settings into the new image in pFileBuffer; the adapter's copy is only
// read. Every check comes before the first write, so an early -1 leaves the image untouched, while
// a -1 from the final checksum test leaves it already merged.
SD_INT32 CorePreserveFCBrdCfgData(DUZDevice* pDevice, const SD_UINT8* pHBaBuffer, SD_UINT32 uHbaSize,
                                  SD_UINT8* pFileBuffer, SD_UINT32 uFileSize)
{
    if (pDevice == nullptr || CoreGetNXCType(pDevice) < kFirstTwoSetChipType || pHBaBuffer == nullptr ||
        pFileBuffer == nullptr)
        return -1;
    if (uHbaSize < kLengthAt + 4 || uFileSize < kLengthAt + 4 || GetLe32(pHBaBuffer) != FC_BRDCFG_SIGNATURE ||
        GetLe32(pFileBuffer) != FC_BRDCFG_SIGNATURE) {
        CoreLogMessage(CORE_MSG_DEBUG, "CorePreserveFCBrdCfgData: board configuration signature mismatch");
        return -1;
    }
    // The length word counts 32-bit words. The product is 64 bits wide so that a huge count cannot
    // wrap: 0x40000001 gives 0x100000004, which RegionFits refuses, and not 4.
    SD_UINT64 span = static_cast<SD_UINT64>(GetLe32(pFileBuffer + kLengthAt)) * 4;
    if (!RegionFits(pHBaBuffer, uHbaSize, span) || !RegionFits(pFileBuffer, uFileSize, span)) {
        CoreLogMessage(CORE_MSG_DEBUG, "CorePreserveFCBrdCfgData: region shorter than its length %llu",
                       static_cast<unsigned long long>(span));
        return -1;
    }
    pFileBuffer[kSfpPollTime] = pHBaBuffer[kSfpPollTime];
    // Only bit 0 comes from the adapter: 0xA4 in the file and 0x03 on the adapter give 0xA5.
    pFileBuffer[kSfpPollEnable] = static_cast<SD_UINT8>((pFileBuffer[kSfpPollEnable] & ~1u) |
                                                        (pHBaBuffer[kSfpPollEnable] & 1u));
    for (SD_UINT32 port = 0; port < kPorts; port++) {
        SD_UINT32 bbcr = kPortBase + port * kPortStride;
        SD_UINT32 fec = bbcr + kFecOffset;
        // The whole byte is copied first because the branches below then force its top bit to
        // follow the FEC bit. Adapter BBCR 0x05 and FEC 0x02 with file FEC 0x10 end as BBCR 0x85
        // and FEC 0x12.
        pFileBuffer[bbcr] = pHBaBuffer[bbcr];
        if (pHBaBuffer[fec] & kFecBit) {
            pFileBuffer[fec] |= kFecBit;
            pFileBuffer[bbcr] |= kBbcrFecMirror;
        } else {
            pFileBuffer[fec] = static_cast<SD_UINT8>(pFileBuffer[fec] & ~kFecBit);
            pFileBuffer[bbcr] = static_cast<SD_UINT8>(pFileBuffer[bbcr] & ~kBbcrFecMirror);
        }
        CoreLogMessage(CORE_MSG_DEBUG, "CorePreserveFCBrdCfgData: port %u BBCR 0x%02x FEC 0x%02x", port + 1,
                       pFileBuffer[bbcr], pFileBuffer[fec]);
    }
    // The checksum is computed last, since the merged bytes and the subsystem IDs have to be final
    // by then.
    PutLe32(pFileBuffer + kChecksumAt, 0);
    PutLe16(pFileBuffer + kSubVendorAt, pDevice->DeviceChipProperty.SubVendorID);
    PutLe16(pFileBuffer + kSubDeviceAt, pDevice->DeviceChipProperty.SubSystemID);
    // The cast loses nothing: RegionFits has kept span within a 32-bit size.
    SD_UINT32 covered = static_cast<SD_UINT32>(span);
    CoreCalculateChecksum32(pFileBuffer, covered, kChecksumAt);
    SD_INT32 status = CoreValidateChecksum32(pFileBuffer, covered) == 0 ? 0 : -1;
    CoreLogMessage(CORE_MSG_DEBUG, "CorePreserveFCBrdCfgData: checksum 0x%08x status %d",
                   GetLe32(pFileBuffer + kChecksumAt), status);
    return status;
}

// Returns 0 for anything without a known identifier, for fewer than 19 bytes, and for a header
// size larger than the buffer.
SD_UINT32 CoreGetPLDMFwImageHeaderSize(const SD_UINT8* pBuffer, SD_UINT32 uSize)
{
    if (!IsPldmId(pBuffer, uSize) || uSize < kPldmHeaderSizeAt + 2)
        return 0;
    SD_UINT32 headerSize = GetLe16(pBuffer + kPldmHeaderSizeAt);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetPLDMFwImageHeaderSize: PackageHeaderSize %u", headerSize);
    return headerSize <= uSize ? headerSize : 0;
}

BOOL CoreIsPLDMFwImage(const SD_UINT8* pBuffer, SD_UINT32 uSize)
{
    if (!IsPldmId(pBuffer, uSize))
        return FALSE;
    // A buffer of 16 to 35 bytes still counts as a PLDM image; it just goes without the log line,
    // whose fields need 36.
    if (uSize >= kPldmFixedSize) {
        SD_UINT32 textLength = pBuffer[35];
        // The version text is not terminated, so its length byte limits the print. If it claims
        // more than the buffer holds, such as 5 with 4 bytes left, nothing of it is shown.
        int shown = textLength <= uSize - kPldmFixedSize ? static_cast<int>(textLength) : 0;
        CoreLogMessage(CORE_MSG_DEBUG,
                       "CoreIsPLDMFwImage: format revision %u, header size %u, bitmap length %u, version %.*s",
                       pBuffer[16], GetLe16(pBuffer + kPldmHeaderSizeAt), GetLe16(pBuffer + 32), shown,
                       reinterpret_cast<const char*>(pBuffer + kPldmFixedSize));
    }
    return TRUE;
}
