// Flash descriptor table fix, VDX board-configuration version, firmware attributes and region stamping.
#include "flashdesc.h"

#include <cstdio>
#include <cstring>

#include "adapterentry.h"
#include "byteorder.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "oss.h"
#include "regionio.h"
#include "tolm.h"
#include "vdxboardcfg.h"

namespace {

// Repairs or stamps tables held in memory buffers and reads versions and attributes out of them.
// The descriptor fix reads a region, changes an erase code and a checksum, and writes the region
// back. The VDX functions read a version from the adapter and compare it with a file's. The
// stamping functions put vendor and device IDs into headers in one fixed order: validate, write
// the IDs, reseal the checksum. They change just the caller's buffer; in this code only the
// descriptor fix writes to flash.
const SD_UINT8 kWinbondPart[4] = {0xEF, 0x00, 0x18, 0x40};
const SD_UINT8 kEraseCode[2] = {0xD8, 0x20};
// Fixed bytes, not computed from the table, so a change to kEraseCode also needs a new value here.
const SD_UINT8 kPatchedChecksum[2] = {0x95, 0xF6};

const SD_UINT32 kSignaturePreload = 0x544F564A;
const SD_UINT32 kSignatureFcBoardConfig = 0x28464243;
const SD_UINT32 kSignatureSerdes = 0x28534C55;
const SD_UINT32 kSignatureVdxTove = 0x544F5649;
const SD_UINT32 kSignatureVdxBoardConfig = 0x5F4C545F;
const SD_UINT32 kSerdesOffset = 0x1200;
const SD_UINT32 kHeaderSize = 20;
const SD_UINT32 kVdxHeaderSize = 268;

const SD_UINT8 kStamped = 0;
const SD_UINT8 kNoIdentity = 9;
const SD_UINT8 kInvalid = 22;

const char* modelOf(const DUZDevice* device) { return reinterpret_cast<const char*>(device->DeviceNodeProperty.Model); }

// A header at base that carries the signature and whose checksum span lies inside the buffer.
bool validHeader(const SD_UINT8* buffer, SD_UINT32 size, SD_UINT32 base, SD_UINT32 signature, SD_UINT32 minimum)
{
    // The sum is made in 64 bits so that a large base cannot wrap. The size test comes first, so
    // the signature and the word count are read only inside the buffer.
    if (static_cast<SD_UINT64>(base) + minimum > size || GetLe32(buffer + base) != signature)
        return false;
    // The word count at +12 is turned into bytes in 64 bits, because 0x40000000 words would wrap
    // to 0 in 32. A span under 12 would miss the checksum word at +8, so 3 words are the least
    // accepted.
    SD_UINT64 span = static_cast<SD_UINT64>(GetLe32(buffer + base + 12)) * 4;
    return span >= 12 && base + span <= size;
}

void stampIds(SD_UINT8* header, const sHbaIdentifiers* ids)
{
    PutLe16(header + 16, ids->vendorId);
    PutLe16(header + 18, ids->deviceId);
}

// Makes the words of the span add up to zero in 32 bits. The old checksum is cleared first so that
// it does not count; if the rest adds up to 0x10, 0xFFFFFFF0 is stored. It trusts the header's
// word count, so validHeader must have passed.
void resealHeader(SD_UINT8* header)
{
    PutLe32(header + 8, 0);
    SD_UINT32 words = GetLe32(header + 12);
    SD_UINT32 sum = 0;
    for (SD_UINT32 i = 0; i < words; i++)
        sum += GetLe32(header + 4 * i);
    PutLe32(header + 8, 0u - sum);
}

// The IDs go in before the reseal because they lie at 16 to 19, inside the summed words once the
// count is 5 or more. A failed check leaves the buffer unchanged.
SD_UINT8 stampHeader(SD_UINT8* buffer, SD_UINT32 size, SD_UINT32 base, SD_UINT32 signature,
                     const sHbaIdentifiers* ids)
{
    if (!validHeader(buffer, size, base, signature, kHeaderSize))
        return kInvalid;
    stampIds(buffer + base, ids);
    resealHeader(buffer + base);
    return kStamped;
}

// Reads region 0x1A into a new buffer; without a buffer the status tells why (0 for an empty region).
SD_INT32 readDescriptorRegion(DUZDevice* device, SD_UINT8** buffer, SD_UINT32* size)
{
    *buffer = NULL;
    SD_INT32 status = GetOptionROMRegionSize(device, FDT_REGION, size);
    if (status != 0 || *size == 0) {
        vrnxPrint("Unable to get flash descriptor table region size of HBA instance %d %s", device->DeviceNumber,
                  modelOf(device));
        return status;
    }
    OSSInterruptPoint();
    *buffer = static_cast<SD_UINT8*>(CoreZMalloc(*size));
    if (*buffer == NULL) {
        vrnxPrint("Memory allocation error!");
        return 115;
    }
    status = getHBAOptionROMInfos(device, *buffer, FDT_REGION);
    if (status != 0) {
        vrnxPrint("Unable to read flash descriptor table region of HBA instance %d %s", device->DeviceNumber,
                  modelOf(device));
        // Frees and clears the pointer, so a caller can test the buffer alone and owns it only
        // when it is not NULL.
        CoreFree(*buffer);
        *buffer = NULL;
    }
    return status;
}

// Writes at fixed offsets without a size check, so the caller must have compared size with
// FDT_MIN_REGION_SIZE. The whole region is written back, not just the changed bytes.
SD_INT32 patchDescriptorTable(DUZDevice* device, SD_UINT8* buffer, SD_UINT32 size)
{
    vrnxPrint("HBA %d (%s):  Updating FDT erase code and patching checksum...", device->DeviceNumber,
              modelOf(device));
    memcpy(buffer + FDT_ERASE_CODE_OFFSET, kEraseCode, sizeof(kEraseCode));
    memcpy(buffer + FDT_CHECKSUM_OFFSET, kPatchedChecksum, sizeof(kPatchedChecksum));
    SD_UINT16 disableReset = 1;
    SD_INT32 status = AppUpdateOptionRomEx3(device, buffer, FDT_REGION, size, &disableReset);
    if (status == 0) {
        vrnxPrint("Success.");
        return 0;
    }
    // This code means the write succeeded but needs a restart, so it becomes 201 and not the
    // failure code 34.
    if (static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED) {
        vrnxPrint("Success (Reboot required).");
        return 201;
    }
    vrnxPrint("HBA %d (%s): Unable to update flash descriptor table!", device->DeviceNumber, modelOf(device));
    return 34;
}

}  // namespace

// NULL gives 0; otherwise the buffer must hold the four part bytes at the fixed offset, as no size
// is passed.
SD_INT32 IsWinBondFlashPart(const SD_UINT8* pBuffer)
{
    return pBuffer != NULL && memcmp(pBuffer + FDT_FLASH_PART_OFFSET, kWinbondPart, sizeof(kWinbondPart)) == 0;
}

SD_INT32 IsCorrectEraseCode(const SD_UINT8* pBuffer)
{
    return pBuffer != NULL && memcmp(pBuffer + FDT_ERASE_CODE_OFFSET, kEraseCode, sizeof(kEraseCode)) == 0;
}

// Returns 0 when the table was fixed or nothing applied, 201 when a reboot is still needed, 430
// when the erase code was already right, 34 when the write failed, or the status of a failed
// region read.
SD_INT32 ModifyFlashDescriptorTableAdapter(DUZDevice* pDevice)
{
    if (pDevice == NULL || CoreGetNXCType(pDevice) != 24)
        return 0;
    SD_UINT8* buffer = NULL;
    SD_UINT32 size = 0;
    SD_INT32 status = readDescriptorRegion(pDevice, &buffer, &size);
    if (buffer == NULL)
        return status;
    // This test has to come before the content tests and the patch, which use fixed offsets.
    if (size < FDT_MIN_REGION_SIZE) {
        TolmLogMessage(CORE_MSG_DEBUG, "ModifyFlashDescriptorTableAdapter: region too small (0x%x)", size);
        status = 0;
    } else if (!IsWinBondFlashPart(buffer)) {
        status = 0;
    } else if (IsCorrectEraseCode(buffer)) {
        vrnxPrint("HBA %d (%s): FDT Erase code OK", pDevice->DeviceNumber, modelOf(pDevice));
        status = 430;
    } else {
        OSSInterruptPoint();
        status = patchDescriptorTable(pDevice, buffer, size);
    }
    CoreFree(buffer);
    TolmLogMessage(CORE_MSG_DEBUG, "ModifyFlashDescriptorTableAdapter: return %d", status);
    return status;
}

// Returns 286 for a virtual port, 22 for a wrong signature and 8 for the other failures. pVersions
// may be NULL when only the status is wanted.
SD_INT32 getVDXBrdCfgVersionFromAdapter(DUZDevice* pDevice, VdxBoardCfgVersion* pVersions)
{
    if (pDevice == NULL || CoreGetNXCType(pDevice) != 25)
        return 8;
    if (isVirtualPortHBA(pDevice))
        return 286;
    SD_UINT32 size = 0;
    // Eight bytes are the least that hold the signature at 0 and the version at 4 to 7.
    if (GetOptionROMRegionSize(pDevice, 0xCF, &size) != 0 || size < 8)
        return 8;
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (buffer == NULL)
        return 8;
    SD_INT32 status = 8;
    if (getHBAOptionROMInfos(pDevice, buffer, 0xCF) == 0) {
        status = 22;
        if (GetLe32(buffer) == kSignatureVdxBoardConfig) {
            status = 0;
            if (pVersions != NULL) {
                // The version is stored with its last part first: 04 03 02 01 at offsets 4 to 7
                // reads as 1.2.3.4.
                pVersions->ExistingVersionMajor = buffer[7];
                pVersions->ExistingVersionMinor = buffer[6];
                pVersions->ExistingVersionSubMinor = buffer[5];
                pVersions->ExistingVersionTest = buffer[4];
            }
        }
    }
    CoreFree(buffer);
    return status;
}

SD_INT32 RetrieveVDXBrdCfgVersionFromAdapter(DUZDevice* pDevice, char* pVersion, SD_INT32 length)
{
    if (pDevice == NULL)
        return 0;
    if (length <= 0 || pVersion == NULL)
        return -1;
    // Cleared before the read, so a failed read leaves an empty string. snprintf cuts a version
    // that does not fit in length and still terminates it.
    memset(pVersion, 0, static_cast<size_t>(length));
    VdxBoardCfgVersion version;
    memset(&version, 0, sizeof(version));
    SD_INT32 status = getVDXBrdCfgVersionFromAdapter(pDevice, &version);
    if (status == 0)
        snprintf(pVersion, static_cast<size_t>(length), "%d.%d.%d.%d", version.ExistingVersionMajor,
                 version.ExistingVersionMinor, version.ExistingVersionSubMinor, version.ExistingVersionTest);
    return status;
}

// Returns 0x8002 for a newer file, 0x8001 for equal versions, and 0x8000 for a newer adapter or a
// version that could not be read.
SD_INT32 CompareVDXBoardConfigVersion(DUZDevice* pDevice, const char* pFileName)
{
    SD_INT32 result = 0x8000;
    VdxBoardCfgVersion version;
    memset(&version, 0, sizeof(version));
    // One structure carries both versions, the adapter's in the Existing fields and the file's in
    // the New ones. The file is not read when the adapter's version could not be had.
    if (pDevice != NULL && pFileName != NULL && getVDXBrdCfgVersionFromAdapter(pDevice, &version) == 0 &&
        ReadVDXBoardConfigBufferFromFile(pDevice, pFileName, &version, 7) == 0) {
        const SD_UINT8 adapter[4] = {version.ExistingVersionMajor, version.ExistingVersionMinor,
                                     version.ExistingVersionSubMinor, version.ExistingVersionTest};
        const SD_UINT8 file[4] = {version.NewVersionMajor, version.NewVersionMinor, version.NewVersionSubMinor,
                                  version.NewVersionTest};
        result = 0x8001;
        for (int i = 0; i < 4 && result == 0x8001; i++) {
            if (file[i] != adapter[i])
                result = file[i] > adapter[i] ? 0x8002 : 0x8000;
        }
    }
    TolmLogMessage(CORE_MSG_DEBUG, "CompareVDXBoardConfigVersion: return 0x%x", result);
    return result;
}

SD_INT32 DisplayVDXBrdCfgVersionFromAdapter(DUZDevice* pDevice)
{
    if (pDevice == NULL || CoreGetNXCType(pDevice) != 25)
        return 0;
    char version[64];
    SD_INT32 status = RetrieveVDXBrdCfgVersionFromAdapter(pDevice, version, sizeof(version));
    if (status == 0)
        vrnxPrint("HBA %d (%s): VDX board cfg version=%s", pDevice->DeviceNumber, modelOf(pDevice), version);
    else
        vrnxPrint("Unable to read VDX board cfg version of HBA instance %d %s", pDevice->DeviceNumber,
                  modelOf(pDevice));
    return status;
}

// pBuffer must hold at least 40 bytes, as no size is passed. A different fwCode still returns 0
// and leaves *ufwAttributes as it was, so the caller has to preset it.
SD_INT32 GetFirmwareAttribute(const SD_UINT8* pBuffer, SD_UINT32 fwCode, SD_UINT64* ufwAttributes)
{
    if (pBuffer == NULL)
        return 520;
    SD_UINT32 attribute = GetBe32(pBuffer + 28);
    SD_UINT32 supported = GetBe32(pBuffer + 32);
    SD_UINT32 attributeEx = GetBe32(pBuffer + 36);
    TolmLogMessage(CORE_MSG_DEBUG, "GetFirmwareAttribute: supported=0x%x attribute=0x%x attributeEx=0x%x", supported,
                   attribute, attributeEx);
    // attributeEx forms the upper half: attribute 0x1 with attributeEx 0x2 gives 0x200000001.
    if (supported == fwCode && ufwAttributes != NULL)
        *ufwAttributes = attribute | static_cast<SD_UINT64>(attributeEx) << 32;
    return 0;
}

// Missing IDs are tested first and give 9 even without a buffer; a NULL buffer with IDs gives 0.
SD_UINT8 UpdateFWAPreloadBuffer(SD_UINT8* pBuffer, SD_UINT32 uBufferSize, const sHbaIdentifiers* pSubSystemInfo)
{
    if (pSubSystemInfo == NULL)
        return kNoIdentity;
    if (pBuffer == NULL)
        return kStamped;
    return stampHeader(pBuffer, uBufferSize, 0, kSignaturePreload, pSubSystemInfo);
}

// Stamps two headers, at 0 and at 0x1200, each with its own checksum. If the second is refused the
// first has already been changed, so after a non-zero result the buffer may be half stamped.
SD_UINT8 UpdateFBCBuffer(SD_UINT8* pBuffer, SD_UINT32 uBufferSize, const sHbaIdentifiers* pSubSystemInfo)
{
    if (pSubSystemInfo == NULL)
        return kNoIdentity;
    if (pBuffer == NULL)
        return kStamped;
    SD_UINT8 status = stampHeader(pBuffer, uBufferSize, 0, kSignatureFcBoardConfig, pSubSystemInfo);
    if (status != kStamped)
        return status;
    return stampHeader(pBuffer, uBufferSize, kSerdesOffset, kSignatureSerdes, pSubSystemInfo);
}

// Here the header is checked before the IDs are looked at, so a call without IDs only validates
// the buffer and gives 0 or 22.
SD_UINT8 UpdateVDXBrdCfgBuffer(SD_UINT8* pBuffer, SD_UINT32 uBufferSize, const sHbaIdentifiers* pSubSystemInfo)
{
    if (pBuffer == NULL)
        return kStamped;
    if (!validHeader(pBuffer, uBufferSize, 0, kSignatureVdxTove, kVdxHeaderSize))
        return kInvalid;
    if (pSubSystemInfo == NULL)
        return kStamped;
    stampIds(pBuffer, pSubSystemInfo);
    // A second copy of the IDs closes the 268-byte header, device first and vendor second, the
    // reverse of the order at 16 and 18. Both copies go in before the reseal, so the checksum is
    // computed from the new values.
    PutLe16(pBuffer + 264, pSubSystemInfo->deviceId);
    PutLe16(pBuffer + 266, pSubSystemInfo->vendorId);
    resealHeader(pBuffer);
    return kStamped;
}
