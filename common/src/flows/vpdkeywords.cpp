// Version keywords written into the adapter's VPD regions after a multiboot update.
#include <cstdio>
#include <cstring>

#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "imagestatus.h"
#include "multibootflows.h"
#include "oss.h"
#include "regionio.h"
#include "sdmapi.h"
#include "tolm.h"
#include "vpd.h"

namespace {

// Updates version keywords in an adapter's VPD by reading a region into memory, changing the
// keywords there and writing the region back. The FC and NIC flows treat two regions as a pair:
// updatePair updates both through a callback and can rebuild one copy from the other. The R7V and
// Tamsel flows handle a single region, with read retries and a check of the flash after the write.
// Keyword errors are returned before the write, so a failed edit leaves the flash unchanged.
// Results are numeric codes, with 0 for success.
const SD_UINT32 kVpdReadAttempts = 18;
const SD_UINT32 kVpdReadPause = 5;
// These three results steer control flow instead of just being reported: 164 lets an update carry
// on without a keyword, while 161 and 166 decide whether updatePair rebuilds a copy.
const SD_INT32 kKeywordMissing = 164;
const SD_INT32 kBlankVpd = 166;
const SD_INT32 kCorrupted = 161;
const SD_UINT32 kNicVpdCapSmall = 512, kNicVpdCapLarge = 1024;

// Shared by the whole process with no locking. The update functions here do not store their
// results in it, so it holds what was last passed to UpdateVpdRetCode, or 0 before that.
SD_INT32 g_VpdUpdateRetCode = 0;

// Owns one heap block for its scope, so early returns need no explicit free. Copying is deleted
// because two owners would free the same block. A failed allocation shows only as null data, which
// users must test before use. A size of 0 still requests one byte.
struct Buffer {
    SD_UINT8* data;
    explicit Buffer(SD_UINT32 size) : data(static_cast<SD_UINT8*>(CoreZMalloc(size > 0 ? size : 1))) {}
    ~Buffer() { CoreFree(data); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
};

// Gates the single-region flow and CheckForValidVpdRegion. The NIC pair 0x2C and 0x2D is not in
// the list, since UpdateNicVpdRegion has its own test.
bool acceptedVpdRegion(SD_UINT32 region)
{
    static const SD_UINT32 kRegions[] = {0x81, 0x14, 0x16, 0x50, 0x52, 0xD4, 0xD6,
                                         0xD8, 0xDA, 0x10C, 0x10E, 0x110, 0x112};
    for (SD_UINT32 r : kRegions)
        if (r == region)
            return true;
    return false;
}

// Tries up to 18 times and pauses after each failure, including the last, so a region that never
// reads costs 18 pauses of 5, or 90 in OSSSleep's unit. Each failed attempt is logged as an error.
bool readWithRetries(DUZDevice* device, SD_UINT8* buffer, SD_UINT32 size, SD_UINT32 region)
{
    for (SD_UINT32 attempt = 0; attempt < kVpdReadAttempts; ++attempt) {
        SD_UINT32 status = SDGetOptionRomEx(device->DeviceHandle, 0, buffer, size, region);
        if (status == 0)
            return true;
        TolmLogMessage(CORE_MSG_ERROR, "VPD region 0x%x not read: 0x%x (%s)", region, status,
                       SDGetErrorString(status));
        OSSSleep(kVpdReadPause);
    }
    return false;
}

// One keyword: 0 written, 164 absent (only logged), anything else returned.
SD_INT32 keyword(SD_UINT8* vpd, SD_UINT32 size, const char* name, const char* text)
{
    SD_INT32 result = UpdateVpdField(vpd, size, name, text);
    if (result == kKeywordMissing)
        TolmLogMessage(CORE_MSG_DEBUG, "VPD keyword %s not present", name);
    return result;
}

// A major version above 99 widens all three parts: 9.3.1 becomes "09.03.01", but 100.3.1 becomes
// "100.003.001". The limit of 32 is fixed here, so text must point to at least that many bytes.
void firmwareText(char* text, const MultibootVersions* v)
{
    snprintf(text, 32, v->NewRiscFwVersionMajor > 99 ? "%03d.%03d.%03d" : "%02d.%02d.%02d",
             v->NewRiscFwVersionMajor, v->NewRiscFwVersionMinor, v->NewRiscFwVersionSubMinor);
}

// V1, V3, V4 and V5 from the version record: 0, or the first result other than 0 and 164.
SD_INT32 componentKeywords(SD_UINT8* vpd, SD_UINT32 size, const MultibootVersions* v)
{
    char text[32];
    for (int k = 0; k < 4; ++k) {
        // The buffer is reused for each keyword, so it is cleared to keep the tail of a longer
        // earlier text from remaining behind a shorter one.
        memset(text, 0, sizeof(text));
        const char* name = "V1";
        if (k == 0) {
            snprintf(text, sizeof(text), "%02d.%02d", v->NewEFIVersionMajor, v->NewEFIVersionMinor);
        } else if (k == 1) {
            name = "V3";
            firmwareText(text, v);
        } else if (k == 2) {
            name = "V4";
            snprintf(text, sizeof(text), "%02d.%02d", v->NewBiosVersionMajor, v->NewBiosVersionMinor);
        } else {
            name = "V5";
            snprintf(text, sizeof(text), "%02d.%02d", v->NewFCodeVersionMajor, v->NewFCodeVersionMinor);
        }
        // An absent keyword does not stop the loop, so a VPD without V3 still gets V4 and V5. Any
        // other error ends it, with the earlier keywords already changed in memory.
        SD_INT32 result = keyword(vpd, size, name, text);
        if (result != 0 && result != kKeywordMissing)
            return result;
    }
    return 0;
}

// A write that needs a reboot to take effect counts as done; otherwise updatePair would treat the
// copy as failed.
bool writeSucceeded(SD_INT32 status)
{
    return status == 0 || static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED;
}

// Lets updatePair serve both the FC and NIC flows. A callback updates one copy and, when restore
// is not null, leaves the written bytes there on success.
typedef SD_INT32 (*CopyUpdate)(void* context, SD_UINT32 region, SD_UINT32 size, SD_UINT8* restore);

struct VpdPair {
    SD_UINT32 region[2];
    SD_UINT32 size[2];  // each copy's own region size
};

// The repair of a VPD pair: copy 0 updated with a restore buffer, then copy 1; a blank copy 0 is
// rewritten from an updated copy 1. The restore buffer holds the larger size, zero-padded.
SD_INT32 updatePair(DUZDevice* device, const VpdPair& pair, SD_UINT16 reset, CopyUpdate update, void* context)
{
    // The buffer must suit either copy. With sizes 256 and 512 it holds 512 bytes, so when copy 0
    // rebuilds copy 1 the last 256 bytes written are zeros.
    SD_UINT32 larger = pair.size[0] > pair.size[1] ? pair.size[0] : pair.size[1];
    Buffer restore(larger);
    if (restore.data == NULL)
        return 115;
    SD_INT32 result = update(context, pair.region[0], pair.size[0], restore.data);
    if (result == 0) {
        // No restore buffer is passed, because restore still holds the good bytes of copy 0 that
        // may be needed to rebuild copy 1.
        SD_INT32 other = update(context, pair.region[1], pair.size[1], NULL);
        if (other == kBlankVpd) {
            TolmLogMessage(CORE_MSG_DEBUG, "VPD 0x%x blank: single-port adapter", pair.region[1]);
            return 0;
        }
        // A corrupted copy 1 is overwritten with copy 0's bytes, cut or padded to copy 1's own
        // size. If that write fails too, the result stays 161.
        if (other == kCorrupted)
            return writeSucceeded(AppUpdateOptionRomEx2(device, restore.data, pair.region[1], pair.size[1], reset))
                       ? 0
                       : kCorrupted;
        return other;
    }
    // Here the roles swap: copy 1 must update successfully before its bytes replace copy 0.
    // Clearing first keeps the zero padding whatever the failed callback left behind. If either
    // step fails, copy 0's original code is returned, not the later one.
    if (result == kCorrupted || result == kBlankVpd) {
        memset(restore.data, 0, larger);
        if (update(context, pair.region[1], pair.size[1], restore.data) == 0 &&
            writeSucceeded(AppUpdateOptionRomEx2(device, restore.data, pair.region[0], pair.size[0], reset)))
            return 0;
    }
    return result;
}

// Carries the FC arguments through the callback's void pointer. It must be paired with fcCopy,
// since the cast there is unchecked; NicContext and nicCopy are tied in the same way.
struct FcContext {
    DUZDevice* device;
    const MultibootVersions* versions;
    SD_UINT16 reset;
};

SD_INT32 fcCopy(void* context, SD_UINT32 region, SD_UINT32 size, SD_UINT8* restore)
{
    FcContext* c = static_cast<FcContext*>(context);
    return UpdateFCVpdRegion(c->device, c->versions, region, size, restore, c->reset);
}

struct NicContext {
    DUZDevice* device;
    const SD_UINT8* combined;
    SD_UINT32 combinedSize;
    SD_UINT16 reset;
};

SD_INT32 nicCopy(void* context, SD_UINT32 region, SD_UINT32 size, SD_UINT8* restore)
{
    NicContext* c = static_cast<NicContext*>(context);
    return UpdateNicVpdRegion(c->device, c->combined, c->combinedSize, region, size, restore, c->reset);
}

// The pair's region sizes from the adapter's layout (capped when cap is nonzero); false when a copy
// is missing.
bool pairSizes(DUZDevice* device, VpdPair& pair, SD_UINT32 cap)
{
    for (int i = 0; i < 2; ++i) {
        pair.size[i] = 0;
        if (GetOptionROMRegionSize(device, pair.region[i], &pair.size[i]) != 0 || pair.size[i] == 0) {
            TolmLogMessage(CORE_MSG_ERROR, "VPD region 0x%x not in the layout", pair.region[i]);
            return false;
        }
        if (cap != 0 && pair.size[i] > cap)
            pair.size[i] = cap;
    }
    return true;
}

// Reads a first-generation VPD copy of exactly its region size into a buffer of that size.
SD_INT32 readCopy(DUZDevice* device, SD_UINT32 region, SD_UINT32 size, Buffer& buffer)
{
    // Tests the allocation on behalf of the callers, which create the Buffer and pass it straight
    // in. The read is tried once, without the retries of the single-region flow.
    if (buffer.data == NULL)
        return 115;
    SD_UINT32 status = SDGetOptionRomEx(device->DeviceHandle, 0, buffer.data, size, region);
    if (status != 0) {
        TolmLogMessage(CORE_MSG_ERROR, "VPD region 0x%x not read: 0x%x (%s)", region, status,
                       SDGetErrorString(status));
        return 37;
    }
    return 0;
}

// V9 is the fallback for RM and is tried after any RM failure, not only after 164. The code
// returned is then the one from V9.
SD_INT32 multibootKeyword(SD_UINT8* vpd, SD_UINT32 size, const char* text)
{
    SD_INT32 result = UpdateVpdField(vpd, size, "RM", text);
    if (result != 0)
        result = UpdateVpdField(vpd, size, "V9", text);
    return result;
}

// Sets the multiboot keyword, writes the region and keeps a copy in restore when given.
SD_INT32 stampAndWrite(DUZDevice* device, Buffer& vpd, SD_UINT32 region, SD_UINT32 size, const char* text,
                       SD_UINT8* restore, SD_UINT16 reset)
{
    // Unlike the component keywords, a missing multiboot keyword is an error here: if neither RM
    // nor V9 is present, 164 is returned and nothing is written.
    SD_INT32 result = multibootKeyword(vpd.data, size, text);
    if (result != 0)
        return result;
    SD_INT32 status = AppUpdateOptionRomEx2(device, vpd.data, region, size, reset);
    if (!writeSucceeded(status))
        return status;
    // Filled only after a successful write, so restore never receives bytes that did not reach the
    // flash. It must hold at least size bytes.
    if (restore != NULL)
        memcpy(restore, vpd.data, size);
    return 0;
}

}  // namespace

// Component keywords and the multiboot keyword are all set in one memory copy and written once, so
// the region does not pass through a half-updated state between keywords.
SD_INT32 UpdateFCVpdRegion(DUZDevice* pDevice, const MultibootVersions* pVersions, SD_UINT32 Region,
                           SD_UINT32 VpdSize, SD_UINT8* pRestore, SD_UINT16 DisableReset)
{
    if (pDevice == NULL || pVersions == NULL)
        return 8;
    if (Region != 0x14 && Region != 0x16)
        return 36;
    Buffer vpd(VpdSize);
    SD_INT32 result = readCopy(pDevice, Region, VpdSize, vpd);
    if (result != 0)
        return result;
    result = componentKeywords(vpd.data, VpdSize, pVersions);
    if (result != 0)
        return result;
    char text[32] = {};
    // The parts are joined without separators: 14.2.5 becomes "140205".
    snprintf(text, sizeof(text), "%02d%02d%02d", pVersions->NewMultibootVersionMajor,
             pVersions->NewMultibootVersionMinor, pVersions->NewMultibootVersionSubMinor);
    return stampAndWrite(pDevice, vpd, Region, VpdSize, text, pRestore, DisableReset);
}

// A cap of 0 means the full layout sizes are used.
SD_INT32 UpdateAndRestoreFCVpds(DUZDevice* pDevice, const MultibootVersions* pVersions, SD_UINT16 DisableReset)
{
    if (pDevice == NULL)
        return 8;
    VpdPair pair = {{0x14, 0x16}, {0, 0}};
    if (!pairSizes(pDevice, pair, 0))
        return 37;
    FcContext context = {pDevice, pVersions, DisableReset};
    return updatePair(pDevice, pair, DisableReset, fcCopy, &context);
}

// Takes its version text from the combined image's header instead of a version record, and sets
// only the multiboot keyword, not V1 to V5.
SD_INT32 UpdateNicVpdRegion(DUZDevice* pDevice, const SD_UINT8* pCombined, SD_UINT32 CombinedSize,
                            SD_UINT32 Region, SD_UINT32 VpdSize, SD_UINT8* pRestore, SD_UINT16 DisableReset)
{
    if (pDevice == NULL)
        return 8;
    if (Region != 0x2C && Region != 0x2D)
        return 26;
    Buffer vpd(VpdSize);
    SD_INT32 result = readCopy(pDevice, Region, VpdSize, vpd);
    if (result != 0)
        return result;
    char text[32] = {};
    // Passing one byte less than the buffer keeps the final zero of the cleared array as
    // terminator.
    ILT_Header_GetImageVersionNoSeparator(pCombined, CombinedSize, text, sizeof(text) - 1);
    return stampAndWrite(pDevice, vpd, Region, VpdSize, text, pRestore, DisableReset);
}

SD_INT32 UpdateAndRestoreNicVpds(DUZDevice* pDevice, const SD_UINT8* pCombined, SD_UINT32 CombinedSize,
                                 SD_UINT16 DisableReset)
{
    if (pDevice == NULL)
        return 8;
    VpdPair pair = {{0x2C, 0x2D}, {0, 0}};
    // Chip types up to 15 use at most 512 bytes of each copy, later ones at most 1024.
    if (!pairSizes(pDevice, pair, CoreGetNXCType(pDevice) <= 15 ? kNicVpdCapSmall : kNicVpdCapLarge))
        return 37;
    NicContext context = {pDevice, pCombined, CombinedSize, DisableReset};
    return updatePair(pDevice, pair, DisableReset, nicCopy, &context);
}

SD_INT32 UpdateR7VVpdRegion(DUZDevice* pDevice, const MultibootVersions* pVersions, SD_UINT32 Region,
                            SD_UINT32 VpdSize, SD_UINT8* pCopy, SD_UINT16 DisableReset)
{
    if (pDevice == NULL || pVersions == NULL)
        return 8;
    CoreNxcType chipType = CoreGetNXCType(pDevice);
    if (!acceptedVpdRegion(Region))
        return 37;
    Buffer vpd(VpdSize);
    if (vpd.data == NULL)
        return 115;
    if (!readWithRetries(pDevice, vpd.data, VpdSize, Region))
        return 37;
    // Chip types above 12 skip V1, V3, V4 and V5 and get only the multiboot and VV keywords.
    if (chipType <= 12) {
        SD_INT32 result = componentKeywords(vpd.data, VpdSize, pVersions);
        if (result != 0)
            return result;
    }
    char text[32] = {};
    snprintf(text, sizeof(text), "%02d%02d%02d", pVersions->NewMultibootVersionMajor,
             pVersions->NewMultibootVersionMinor, pVersions->NewMultibootVersionSubMinor);
    // The same RM to V9 fallback as multibootKeyword, but here the absence of both is tolerated
    // and the update goes on.
    if (UpdateVpdField(vpd.data, VpdSize, "RM", text) != 0) {
        SD_INT32 result = keyword(vpd.data, VpdSize, "V9", text);
        if (result != 0 && result != kKeywordMissing)
            return result;
    }
    memset(text, 0, sizeof(text));
    // VV uses its own form of the version: 14.2.5 becomes "FFV14.02.05".
    snprintf(text, sizeof(text), "FFV%02d.%02d.%02d", pVersions->NewMultibootVersionMajor,
             pVersions->NewMultibootVersionMinor, pVersions->NewMultibootVersionSubMinor);
    // Any failure other than absence is reported as 168, so the code from UpdateVpdField is not
    // passed on.
    SD_INT32 result = keyword(vpd.data, VpdSize, "VV", text);
    if (result != 0 && result != kKeywordMissing)
        return 168;
    if (!writeSucceeded(AppUpdateOptionRomEx2(pDevice, vpd.data, Region, VpdSize, DisableReset)))
        return 39;
    // Compares the flash with the bytes just written, and a mismatch gives 161. The copy below is
    // made even then, so pCopy must have room for VpdSize bytes.
    result = CoreCheckOptionRomData(pDevice, Region, VpdSize, vpd.data, VpdSize) == 0 ? 0 : kCorrupted;
    if (pCopy != NULL)
        memcpy(pCopy, vpd.data, VpdSize);
    return result;
}

namespace {

SD_INT32 updateWithCopy(DUZDevice* device, const MultibootVersions* versions, SD_UINT32 size, SD_UINT32 region,
                        SD_UINT16 reset)
{
    Buffer copy(size);
    if (copy.data == NULL)
        return 115;
    SD_INT32 result = UpdateR7VVpdRegion(device, versions, region, size, copy.data, reset);
    const char* outcome = result == 0           ? "updated"
                          : result == kCorrupted ? "corrupted"
                          : result == kBlankVpd  ? "blank"
                                                 : "not updated";
    TolmLogMessage(CORE_MSG_DEBUG, "VPD region 0x%x %s (%d)", region, outcome, result);
    return result;
}

}  // namespace

SD_INT32 UpdateAndRestoreR7VVPD(DUZDevice* pDevice, const MultibootVersions* pVersions, SD_UINT32 VpdSize,
                                SD_UINT16 DisableReset)
{
    return updateWithCopy(pDevice, pVersions, VpdSize, 0x81, DisableReset);
}

SD_INT32 UpdateAndRestoreTamselFcVPD(DUZDevice* pDevice, const MultibootVersions* pVersions, SD_UINT32 VpdSize,
                                     SD_UINT32 Region, SD_UINT16 DisableReset)
{
    return updateWithCopy(pDevice, pVersions, VpdSize, Region, DisableReset);
}

// Changes nothing in flash. A result of 36 stands for both an unaccepted region code and a region
// that could not be read after all retries.
SD_INT32 CheckForValidVpdRegion(DUZDevice* pDevice, SD_UINT32 Region, SD_UINT32 RegionSize)
{
    if (pDevice == NULL)
        return 8;
    if (!acceptedVpdRegion(Region))
        return 36;
    SD_UINT32 actual = 0;
    SD_INT32 status = GetOptionROMRegionSize(pDevice, Region, &actual);
    if (status != 0)
        return status;
    // With a size of 0 only the region code and its presence in the layout are checked, and the
    // contents are not read.
    if (RegionSize == 0)
        return 0;
    Buffer vpd(RegionSize);
    if (vpd.data == NULL)
        return 115;
    if (!readWithRetries(pDevice, vpd.data, RegionSize, Region))
        return 36;
    // Tested before the tags, because a blank region without them would otherwise be reported as
    // corrupted (161) instead of blank (166).
    if (IsBlankVpd(vpd.data, RegionSize))
        return kBlankVpd;
    if (verifyVpdStartTag(vpd.data, RegionSize) != 0 || verifyVpdEndTag(vpd.data, RegionSize) != 0)
        return kCorrupted;
    return 0;
}

void UpdateVpdRetCode(SD_INT32 code)
{
    g_VpdUpdateRetCode = code;
}

SD_INT32 GetVpdUpdateRetCode()
{
    return g_VpdUpdateRetCode;
}
