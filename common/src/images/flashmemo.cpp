// Flash memo block: which multiboot image the flash holds and which tool wrote it.
#include "flashmemo.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "byteorder.h"
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "imagestatus.h"
#include "regionio.h"
#include "tolm.h"
#include "utils.h"

namespace {

const char kSignature[] = "FMBS";
const char kToolId[] = "ZBFL";
const SBigVersion kToolVersion = {2, 6, 0, 1};
const SD_UINT32 kMemoVersion = 3;
const SD_UINT32 kMemoVersionWithAcl = 4;
// Status reported when the region cannot be updated, in place of the device's own error code.
const SD_INT32 kFailed = 526;

// Tests the size before comparing, so a buffer under four bytes counts as unsigned. The
// terminating zero of kSignature takes no part.
bool hasSignature(const SD_UINT8* buffer, SD_UINT32 size)
{
    return buffer != NULL && size >= 4 && memcmp(buffer, kSignature, 4) == 0;
}

// The stored length field in words: its byte 0 or byte 3 gives bits 0-7, byte 1 bits 16-23.
SD_UINT32 storedWords(const SD_UINT8* block)
{
    // For small counts either byte order works: 40 00 00 00 and 00 00 00 40 both give 0x40, which
    // is 64 words or 256 bytes.
    return static_cast<SD_UINT32>(block[0] | block[3]) | static_cast<SD_UINT32>(block[1]) << 16;
}

// Starts a fresh block. The 0xFF fill covers the whole buffer, not just the block, and leaves
// upd_time.acl at 0xFF, which setVersions takes as not yet recorded.
void resetBlock(SD_UINT8* buffer, SD_UINT32 size)
{
    memset(buffer, 0xFF, size);
    SFlashMemoBlock* block = reinterpret_cast<SFlashMemoBlock*>(buffer);
    memcpy(block->signature, kSignature, 4);
    block->length = FLASH_MEMO_BLOCK_WORDS;
    block->version = kMemoVersion;
}

// Copies the image versions and build date into the block, then decides whether the activation
// level may be recorded. Block version 4 marks a block that carries that level.
void setVersions(SFlashMemoBlock* block, const MultibootVersions* v)
{
    block->mbi_ver.major = v->NewMultibootVersionMajor;
    block->mbi_ver.minor = v->NewMultibootVersionMinor;
    block->mbi_ver.sub = v->NewMultibootVersionSubMinor;
    block->ffv_ver.major = v->NewFFVersionMajor;
    block->ffv_ver.minor = v->NewFFVersionMinor;
    block->ffv_ver.sub = v->NewFFVrsionSubBuild;
    block->ffv_ver.build = v->NewFFVrsionBuild;
    char date[16];
    // The remainders keep the text at eight digits, for example 20230409 for 9 April 2023. The
    // copy below takes as many bytes as the block's field holds.
    snprintf(date, sizeof(date), "%04d%02d%02d", v->ImageBuildYear % 10000, v->ImageBuildMonth % 100,
             v->ImageBuildDay % 100);
    memcpy(block->bld_time, date, sizeof(block->bld_time));
    bool unrecorded = block->upd_time.acl == 0 || block->upd_time.acl == 0xFF;
    // A block below version 4 with no level yet gets one if the ILT table version is above 4, and
    // is then raised to version 4. With acl 0xFF and table version 4 nothing changes; with table
    // version 5 both fields do. In the other cases the level is simply overwritten.
    if (block->version < kMemoVersionWithAcl && unrecorded) {
        if (v->IltTableVersion > 4) {
            block->upd_time.acl = v->ActivationCompatibilityLevel;
            block->version = kMemoVersionWithAcl;
        }
    } else {
        block->upd_time.acl = v->ActivationCompatibilityLevel;
    }
}

// Writes the local time, and leaves the old stamp in place if the clock or the conversion fails.
// The acl member of the same structure is not touched, so the level set by setVersions survives.
void stampUpdateTime(STimeStamp* stamp)
{
    time_t now = time(NULL);
    struct tm local;
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == NULL)
        return;
    // struct tm counts years from 1900 and months from 0, hence the two offsets.
    stamp->year = static_cast<SD_UINT16>(local.tm_year + 1900);
    stamp->month = static_cast<SD_UINT8>(local.tm_mon + 1);
    stamp->day = static_cast<SD_UINT8>(local.tm_mday);
    stamp->hour = static_cast<SD_UINT8>(local.tm_hour);
    stamp->minute = static_cast<SD_UINT8>(local.tm_min);
    stamp->second = static_cast<SD_UINT8>(local.tm_sec);
}

// Reads the whole region into a new buffer; the size query's or read's status, 0 with a buffer.
SD_INT32 readRegion(DUZDevice* device, SD_UINT32 region, SD_UINT8** buffer, SD_UINT32* size, SD_INT32 readFailure)
{
    *buffer = NULL;
    SD_INT32 status = GetOptionROMRegionSize(device, region, size);
    // An empty region gives status 0 without a buffer, as does a failed allocation below, so
    // callers must test both the status and the pointer.
    if (status != 0 || *size == 0)
        return status;
    *buffer = static_cast<SD_UINT8*>(CoreZMalloc(*size));
    if (*buffer == NULL)
        return 0;
    status = getHBAOptionROMInfos(device, *buffer, region);
    if (status != 0) {
        CoreFree(*buffer);
        *buffer = NULL;
        // A negative readFailure passes the device's status through; any other value replaces it.
        // Errors from the size query above are returned unchanged either way.
        return readFailure < 0 ? status : readFailure;
    }
    return 0;
}

SD_INT32 writeMemoRegion(DUZDevice* device, SD_UINT8* buffer, SD_UINT32 region, SD_UINT32 size)
{
    vrnxDiagnosticsPrint("Updating Adapter Flash Memo Block... ");
    SD_UINT16 disableReset = 0;
    SD_INT32 status = AppUpdateOptionRomEx3(device, buffer, region, size, &disableReset);
    // A required reboot still means that the data was written, so it counts as success and is
    // returned as 0.
    bool written = status == 0 || static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED;
    vrnxPrint(written ? "Success" : "Failed");
    return written ? 0 : kFailed;
}

}  // namespace

// Adds len little-endian 32-bit words, with len counted in words and bufSize in bytes. Returns 0
// when the sum wraps to zero, 40 for a null buffer, 29 for a length that is zero or too large, and
// 25 for a bad sum. The words 1 and 0xFFFFFFFF, for instance, add up to 0 and pass.
SD_INT32 VerifyChecksum32Bit(const SD_UINT8* pBuffer, SD_UINT32 bufSize, SD_UINT32 len)
{
    if (pBuffer == NULL)
        return 40;
    // Widened because a len of 0x40000000 times 4 would be 0 in 32 bits and pass the bound.
    if (len == 0 || static_cast<SD_UINT64>(len) * 4 > bufSize)
        return 29;
    SD_UINT32 sum = 0;
    for (SD_UINT32 i = 0; i < len; i++) {
        sum += GetLe32(pBuffer + 4 * i);
    }
    return sum == 0 ? 0 : 25;
}

// Returns 1 or 0 on the signature alone; the checksum status goes to the trace and does not affect
// the answer.
SD_INT32 isCorrectFlashMemoBlockSignature(const SD_UINT8* pBuffer, SD_UINT32 bufSize)
{
    if (!hasSignature(pBuffer, bufSize))
        return 0;
    TolmLogMessage(CORE_MSG_DEBUG, "isCorrectFlashMemoBlockSignature: checksum status %d",
                   VerifyChecksum32Bit(pBuffer, bufSize, FLASH_MEMO_BLOCK_WORDS));
    return 1;
}

// Edits a private copy and copies it back at the end, so the caller's buffer is unchanged on each
// error return. A null pVersion keeps the recorded versions and refreshes the tool and time
// fields.
SD_INT32 UpdateFlashMemoBlockData(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 bufSize,
                                  const MultibootVersions* pVersion)
{
    if (pDevice == NULL)
        return -1;
    if (pBuffer == NULL || bufSize < FLASH_MEMO_BLOCK_SIZE)
        return 115;
    SD_UINT8* work = static_cast<SD_UINT8*>(CoreZMalloc(bufSize));
    if (work == NULL)
        return -1;
    memcpy(work, pBuffer, bufSize);
    // The length field sits right after the four signature bytes. It is read before the signature
    // is checked, which the minimum size test above makes possible.
    SD_UINT64 span = static_cast<SD_UINT64>(storedWords(work + 4)) * 4;
    // A block with a foreign signature, or one claiming more bytes than the buffer holds, is
    // rebuilt from scratch, and the span then becomes the standard block size.
    if (!hasSignature(work, bufSize) || span > bufSize) {
        TolmLogMessage(CORE_MSG_DEBUG, "UpdateFlashMemoBlockData: Resetting flash memo block");
        resetBlock(work, bufSize);
        span = FLASH_MEMO_BLOCK_SIZE;
    }
    SFlashMemoBlock* block = reinterpret_cast<SFlashMemoBlock*>(work);
    if (pVersion != NULL)
        setVersions(block, pVersion);
    memcpy(block->tool_id, kToolId, 4);
    block->tool_version = kToolVersion;
    stampUpdateTime(&block->upd_time);
    // Must follow the field updates, because a later change within the span would no longer match
    // the checksum.
    ComputeChecksum32(work, static_cast<SD_UINT32>(span), 12, 1);
    memcpy(pBuffer, work, bufSize);
    CoreFree(work);
    TolmLogMessage(CORE_MSG_DEBUG, "UpdateFlashMemoBlockData: return %d", 0);
    return 0;
}

// Read, modify and write cycle for the memo region. Chip type 24 keeps it in region 0x89, the
// others in 0xDF. Apart from a null device, which gives 8, failures are returned as kFailed.
SD_INT32 UpdateFlashMemoBlockRegion(DUZDevice* pDevice, const MultibootVersions* pVersion)
{
    if (pDevice == NULL)
        return 8;
    SD_UINT32 region = CoreGetNXCType(pDevice) == 24 ? 0x89 : 0xDF;
    TolmLogMessage(CORE_MSG_DEBUG, "UpdateFlashMemoBlockData: Updating HBA FMB region...");
    SD_UINT8* buffer = NULL;
    SD_UINT32 size = 0;
    SD_INT32 status = readRegion(pDevice, region, &buffer, &size, -1);
    if (status == 0 && buffer != NULL && UpdateFlashMemoBlockData(pDevice, buffer, size, pVersion) == 0) {
        status = writeMemoRegion(pDevice, buffer, region, size);
    } else {
        // writeMemoRegion prints these lines itself, so this branch prints them for failures that
        // happen before the write.
        vrnxDiagnosticsPrint("Updating Adapter Flash Memo Block... ");
        vrnxPrint("Failed");
        status = kFailed;
    }
    CoreFree(buffer);
    return status;
}

SD_INT32 UpdateToveFlashMemoBlockRegion(DUZDevice* pDevice, const FlashComponentVersion* pFlashImageComponents,
                                        const SD_ACTIVE_REGIONS* pActiveRegions)
{
    if (pDevice == NULL || pActiveRegions == NULL || CoreGetNXCType(pDevice) < 25)
        return 8;
    // The target is the alternate of region 0xDF as derived from the caller's active region data,
    // not a fixed region as in UpdateFlashMemoBlockRegion.
    SD_UINT32 region = CoreGetAlternateRegion(0xDF, pActiveRegions);
    SD_UINT8* buffer = NULL;
    SD_UINT32 size = 0;
    SD_INT32 status = readRegion(pDevice, region, &buffer, &size, -1);
    if (status != 0 || buffer == NULL)
        return status;
    MultibootVersions* versions = static_cast<MultibootVersions*>(CoreZMalloc(sizeof(MultibootVersions)));
    if (versions == NULL) {
        vrnxPrint("Flash update failed with HBA instance %d. Error (0x%x) (%s)!", pDevice->DeviceNumber, 0,
                  SDGetErrorString(0));
        CoreFree(buffer);
        return kFailed;
    }
    if (pFlashImageComponents != NULL) {
        // Converts the component record into the structure setVersions reads; these twelve fields
        // are the ones it uses.
        versions->NewMultibootVersionMajor = pFlashImageComponents->ImageMajorVersion;
        versions->NewMultibootVersionMinor = pFlashImageComponents->ImageMinorVersion;
        versions->NewMultibootVersionSubMinor = pFlashImageComponents->ImageSubMinorVersion;
        versions->NewFFVersionMajor = pFlashImageComponents->FFVMajorVersion;
        versions->NewFFVersionMinor = pFlashImageComponents->FFVMinorVersion;
        versions->NewFFVrsionSubBuild = pFlashImageComponents->FFVSubMinorVersion;
        versions->NewFFVrsionBuild = pFlashImageComponents->FFVBuildVersion;
        versions->ImageBuildDay = pFlashImageComponents->ImageBuildDay;
        versions->ImageBuildMonth = pFlashImageComponents->ImageBuildMonth;
        versions->ImageBuildYear = pFlashImageComponents->ImageBuildYear;
        versions->ActivationCompatibilityLevel = pFlashImageComponents->ActivationCompatibiltyLevel;
        versions->IltTableVersion = pFlashImageComponents->IltTableVersion;
    }
    status = UpdateFlashMemoBlockData(pDevice, buffer, size, versions);
    if (status == 0)
        status = writeMemoRegion(pDevice, buffer, region, size);
    CoreFree(versions);
    CoreFree(buffer);
    return status;
}

// Copies the adapter's memo block to the caller. Chip types below 24 give 7, a failed read gives
// 37, and a bad signature or short region gives 35. A null output pointer gives 115, but not until
// the block has been read and its signature accepted.
SD_INT32 GetAdapterFlashMemoBlock(DUZDevice* pDevice, PSFlashMemoBlock pFlashRecord)
{
    if (pDevice == NULL)
        return 8;
    SD_INT32 chipType = CoreGetNXCType(pDevice);
    if (chipType < 24)
        return 7;
    SD_UINT32 region = chipType == 24 ? 0x89 : 0xDF;
    if (chipType == 27) {
        SD_ACTIVE_REGIONS regions;
        memset(&regions, 0, sizeof(regions));
        // On chip type 27 an active global region other than 1 moves the lookup to 0x124. If the
        // query fails, 0xDF stays in use.
        if (CoreGetActiveRegions(pDevice, &regions) == 0 && regions.ActiveGlobalRegions != 1)
            region = 0x124;
    }
    SD_UINT8* buffer = NULL;
    SD_UINT32 size = 0;
    SD_INT32 status = readRegion(pDevice, region, &buffer, &size, 37);
    if (status != 0 || buffer == NULL)
        return status;
    if (!isCorrectFlashMemoBlockSignature(buffer, size))
        status = 35;
    else if (pFlashRecord == NULL)
        status = 115;
    else if (size < FLASH_MEMO_BLOCK_SIZE)
        status = 35;
    else
        memcpy(pFlashRecord, buffer, FLASH_MEMO_BLOCK_SIZE);
    CoreFree(buffer);
    return status;
}

// Months count from 1. An index outside 1 to 12 leaves an empty string, and a short buffer
// truncates the name: month 9 with size 4 gives "Sep". The return value is the caller's own
// buffer.
char* GetAbbreviationNameOfMonth(SD_INT32 IdxMonth, char* pAbbrNameOfMonth, SD_UINT32 size)
{
    static const char* const kMonths[] = {"Jan.", "Feb.", "Mar.", "Apr.",  "May",  "June",
                                          "July", "Aug.", "Sept.", "Oct.", "Nov.", "Dec."};
    if (pAbbrNameOfMonth == NULL)
        return NULL;
    if (size == 0)
        return pAbbrNameOfMonth;
    memset(pAbbrNameOfMonth, 0, size);
    if (IdxMonth >= 1 && IdxMonth <= 12)
        snprintf(pAbbrNameOfMonth, size, "%s", kMonths[IdxMonth - 1]);
    return pAbbrNameOfMonth;
}
