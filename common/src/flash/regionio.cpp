// Flash region I/O through the management library, and the process-wide user flash request.
#include "regionio.h"

#include <cstdio>
#include <cstring>

#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "flashcalls.h"
#include "oss.h"
#include "tolm.h"
#include "utils.h"

// Reads and writes flash regions by number, and keeps two pieces of process-wide state: the user's
// request and a note that a reboot is needed. Readers first ask the library for the region layout,
// look up the region's size there, then read with retries while the chip resets; the layout is
// fetched afresh on each call and not cached. Writers skip the layout, trust the caller's size and
// go through the guarded calls with a similar retry loop. The request must be filled by
// addUserOptionROMRequest before getUserOptionROMReq returns anything but NULL.
POptionROMUserRequest g_ptrOptionROMRequest = NULL;

namespace {

// Shared by the read, write and activate loops, so the OSSSleep argument sets how long each one
// holds out: 30 busy answers add up to 30, 300 and 600 sleep units respectively.
const int kAttempts = 30;
const SD_UINT32 kReadWait = 1;
const SD_UINT32 kWriteWait = 10;
const SD_UINT32 kActivateWait = 20;
// Far more regions than any flash has; a larger count is a broken answer.
const SD_UINT64 kMaxLayoutRegions = 0x10000;

// Only these two statuses are worth another attempt; the retry loops treat any other value,
// success or failure, as final.
bool isBusy(SD_UINT32 status) { return status == SDERR_MPI_RESET_IN_PROGRESS || status == SDERR_CHIP_RESET_IN_PROGRESS; }

// Result of learning the layout: 0, 115 out of memory, or the failing status of the second call.
struct LayoutAnswer {
    // Owned by whoever receives the answer and released with CoreFree, also when status is not 0.
    // It is NULL only when outOfMemory is set.
    PDUZ_OPT_ROM_LAYOUT layout = NULL;
    // Number of entries the allocation can hold, which may differ from the count the library
    // reports.
    SD_UINT32 capacity = 0;
    bool outOfMemory = false;
    SD_UINT32 status = 0;
};

// Asks twice: a zeroed probe learns how many regions there are, then a buffer of that size
// receives them. A probe that fails for another reason than a small buffer falls back to one
// region, and the second call's status decides.
LayoutAnswer learnLayout(int handle)
{
    LayoutAnswer answer;
    DUZ_OPT_ROM_LAYOUT probe;
    memset(&probe, 0, sizeof(probe));
    SD_UINT32 status = SDGetOptionRomLayout(handle, 0, &probe);
    SD_UINT64 count = 1;
    if (status == 0 || status == SDERR_BUFFER_TOO_SMALL)
        count = probe.NoOfRegions;
    if (count > kMaxLayoutRegions) {
        answer.outOfMemory = true;
        return answer;
    }
    // The 8 bytes are the part of the layout in front of the region entries. The sum is done in 64
    // bits, and a count of 0 is raised to one whole structure so that the second call still gets a
    // complete header.
    SD_UINT64 bytes = count * sizeof(DUZ_OPT_ROM_REGION) + 8;
    if (bytes < sizeof(DUZ_OPT_ROM_LAYOUT))
        bytes = sizeof(DUZ_OPT_ROM_LAYOUT);
    answer.layout = static_cast<PDUZ_OPT_ROM_LAYOUT>(CoreZMalloc(static_cast<size_t>(bytes)));
    if (answer.layout == NULL) {
        answer.outOfMemory = true;
        return answer;
    }
    answer.capacity = static_cast<SD_UINT32>((bytes - 8) / sizeof(DUZ_OPT_ROM_REGION));
    answer.layout->NoOfRegions = static_cast<SD_UINT32>(count);
    answer.status = SDGetOptionRomLayout(handle, 0, answer.layout);
    return answer;
}

// Clamps the count, as the second call may report more regions than the first: with room for 4
// entries and a reported 6, only 4 are walked. Needs a non-NULL layout.
SD_UINT32 regionCount(const LayoutAnswer& answer)
{
    SD_UINT32 count = answer.layout->NoOfRegions;
    return count < answer.capacity ? count : answer.capacity;
}

// The size of the first entry naming the region; false when the layout lacks it.
bool findRegion(const LayoutAnswer& answer, SD_UINT32 region, SD_UINT32* size)
{
    for (SD_UINT32 i = 0; i < regionCount(answer); i++) {
        if (answer.layout->Region[i].Region == region) {
            *size = answer.layout->Region[i].Size;
            return true;
        }
    }
    return false;
}

// Returns the first status that is not busy, or the last busy one after all attempts, so a caller
// need only compare with 0. The buffer must hold size bytes.
SD_UINT32 readWithRetries(int handle, SD_UINT8* buffer, SD_UINT32 size, SD_UINT32 region)
{
    SD_UINT32 status = 0;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        status = SDGetOptionRomEx(handle, 0, buffer, size, region);
        if (!isBusy(status))
            return status;
        CoreLogMessage(CORE_MSG_DEBUG, "Waiting for NXC reset (0x%x %s)", status, SDGetErrorString(status));
        OSSSleep(kReadWait);
    }
    return status;
}

// Lets one retry loop serve both guarded region writers; a new writer must keep this order of
// handle, reset flag, buffer, size and region.
typedef SD_UINT32 (*RegionWriter)(int, SD_UINT16, SD_PUINT8, SD_UINT32, SD_UINT32);

SD_UINT32 writeWithRetries(RegionWriter writer, bool mpiText, int handle, SD_UINT16 disableReset,
                           SD_UINT8* buffer, SD_UINT32 size, SD_UINT32 region)
{
    SD_UINT32 status = 0;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        // The writer enters and leaves the guard within each attempt, so unless a caller holds an
        // outer guard, a pending SIGINT can arrive during the sleep between attempts.
        status = writer(handle, disableReset, buffer, size, region);
        if (!isBusy(status))
            break;
        bool mpi = mpiText && status == SDERR_MPI_RESET_IN_PROGRESS;
        CoreLogMessage(CORE_MSG_DEBUG, "%s (0x%x %s)", mpi ? "Waiting for mpi reset" : "Waiting for NXC reset",
                       status, SDGetErrorString(status));
        OSSSleep(kWriteWait);
    }
    // A required reboot is not logged as a failed write; the callers decide what it means.
    if (status != 0 && status != SDERR_REBOOT_REQUIRED)
        CoreLogMessage(CORE_MSG_DEBUG, "Region 0x%x write returned 0x%x (%s)", region, status,
                       SDGetErrorString(status));
    return status;
}

// Region size lookup and read shared by the two locked readers; quiet selects debug-only messages.
SD_INT32 sizeAndRead(DUZDevice* device, SD_UINT32 regionNo, SD_UINT32* regionSize, SD_UINT8* target, bool quiet)
{
    const char* name = quiet ? "GetOptionROMRegionData" : "GetOptionROMRegionSize";
    SD_INT32 errorType = quiet ? CORE_MSG_DEBUG : CORE_MSG_ERROR;
    if (device == NULL) {
        TolmLogMessage(errorType, "%s: HBA not found!", name);
        return 8;
    }
    LayoutAnswer answer = learnLayout(device->DeviceHandle);
    if (answer.outOfMemory)
        return 115;
    SD_INT32 result = 0;
    SD_UINT32 size = 0;
    if (answer.status != 0 || regionCount(answer) == 0) {
        TolmLogMessage(errorType, "%s: Unable to get Option ROM region layout 0x%x (%s)!", name, answer.status,
                       SDGetErrorString(answer.status));
        // The same number differs by mode: an empty layout gives 37 to the data reader and 38 to
        // the size reader, while a missing region gives 36 and 37.
        result = (quiet && answer.status == 0) ? 37 : 38;
    } else if (!findRegion(answer, regionNo, &size)) {
        result = quiet ? 36 : 37;
    } else {
        SD_UINT8* buffer = target;
        // The size reader has no target, so it reads the region into a scratch buffer and reports
        // success only if that read works.
        if (!quiet) {
            buffer = static_cast<SD_UINT8*>(CoreZMalloc(size));
            if (buffer == NULL) {
                TolmLogMessage(errorType, "%s: Unable to find matching region!", name);
                result = 36;
            }
        }
        // The size is stored before the read, so a caller gets it even with result 115 or 36. Only
        // the data reader can arrive here with a NULL buffer, since a failed scratch allocation
        // has already set 36.
        if (result == 0) {
            *regionSize = size;
            if (buffer == NULL)
                result = 115;
            else if (readWithRetries(device->DeviceHandle, buffer, size, regionNo) != 0)
                result = 36;
        }
        // Frees the scratch buffer only; in quiet mode the buffer is the caller's.
        if (!quiet && buffer != NULL)
            CoreFree(buffer);
    }
    CoreFree(answer.layout);
    return result;
}

bool g_rebootNoted = false;

}  // namespace

void FlowNoteReboot() { g_rebootNoted = true; }

// Clears the note as it is read, so one noted reboot is reported to one caller only.
bool FlowTakeReboot()
{
    bool noted = g_rebootNoted;
    g_rebootNoted = false;
    return noted;
}

// Returns 0, 1 for an unusable file name or file, 2 for a size that does not suit the request, 10
// when out of memory, or another nonzero status from getFileSize.
SD_INT32 addUserOptionROMRequest(const char* request, const char* inFile)
{
    if (g_ptrOptionROMRequest == NULL) {
        g_ptrOptionROMRequest = static_cast<POptionROMUserRequest>(CoreZMalloc(sizeof(OptionROMUserRequest)));
        if (g_ptrOptionROMRequest == NULL) {
            vrnxPrint("Memory allocation error!");
            return 10;
        }
    }
    int sizeStatus = 0;
    // Without a new file, the size stored by an earlier call is used, so file and region may be
    // given in separate calls.
    SD_UINT32 size = g_ptrOptionROMRequest->iFileSize;
    if (inFile != NULL) {
        // A name of exactly OPTROM_FILE_NAME_SIZE characters is refused too, because the
        // terminator needs a place.
        if (strlen(inFile) >= OPTROM_FILE_NAME_SIZE) {
            vrnxPrint("File name is too long: %s!", inFile);
            return 1;
        }
        size = 0;
        sizeStatus = getFileSize(inFile, &size);
        if (sizeStatus == 1) {
            vrnxPrint("Unable to open file %s!", inFile);
            return 1;
        }
        if (sizeStatus != 0)
            size = 0;
        g_ptrOptionROMRequest->iFileSize = size;
        snprintf(g_ptrOptionROMRequest->optROMFile, sizeof(g_ptrOptionROMRequest->optROMFile), "%s", inFile);
    }
    // File name and size are already stored at this point, so a return of 2 below leaves them in
    // place with the previous Region. A request that matches none of the words also leaves Region
    // as it was.
    if (request == NULL) {
        g_ptrOptionROMRequest->Region = 0;
    } else if (strlen(request) == 3 && striscmp(request, "all") == 0) {
        // The file size picks the region: 0x20000 bytes gives 0, while 0x30000 gives 0xFF.
        g_ptrOptionROMRequest->Region = (size == 0x10000 || size == 0x20000) ? 0 : 0xFF;
    } else if (strlen(request) == 2 && striscmp(request, "fw") == 0) {
        // The smallest size accepted for "fw" is 0x10000; a size of 0, as after a failed size
        // query, ends here with 2.
        if (size <= 0xFFFF)
            return 2;
        g_ptrOptionROMRequest->Region = 1;
    } else if (strlen(request) == 4 && striscmp(request, "boot") == 0) {
        // 0x40000 itself is still accepted.
        if (size > 0x40000)
            return 2;
        g_ptrOptionROMRequest->Region = 7;
    }
    return sizeStatus;
}

POptionROMUserRequest getUserOptionROMReq() { return g_ptrOptionROMRequest; }

void freeUserOptionROMReq()
{
    if (g_ptrOptionROMRequest != NULL)
        CoreFree(g_ptrOptionROMRequest);
    // Resetting the pointer makes a second call harmless and lets the next request allocate anew.
    // Pointers obtained earlier from getUserOptionROMReq are dead from here on.
    g_ptrOptionROMRequest = NULL;
}

SD_INT32 GetOptionROMRegionSize(DUZDevice* pDevice, SD_UINT32 regionNo, SD_UINT32* regionSize)
{
    if (regionSize == NULL)
        return 115;
    // The lock spans layout query and read. The early returns of sizeAndRead stay inside that
    // helper, so the section is left on every path.
    OSSEnterCriticalSection();
    *regionSize = 0;
    SD_INT32 result = sizeAndRead(pDevice, regionNo, regionSize, NULL, false);
    OSSLeaveCriticalSection();
    return result;
}

// The buffer's capacity is not passed in, so it must already hold the whole region;
// GetOptionROMRegionSize can supply that size beforehand.
SD_INT32 GetOptionROMRegionData(DUZDevice* pDevice, SD_UINT8* pOptionROMBuffer, SD_UINT32 regionNo,
                                SD_UINT32* regionSize)
{
    if (regionSize == NULL)
        return 115;
    OSSEnterCriticalSection();
    *regionSize = 0;
    SD_INT32 result = sizeAndRead(pDevice, regionNo, regionSize, pOptionROMBuffer, true);
    OSSLeaveCriticalSection();
    return result;
}

// Unlike the two readers above, this takes no critical section and does not report the size.
SD_INT32 getHBAOptionROMInfos(DUZDevice* pDevice, SD_UINT8* OptionROMBuffer, SD_UINT32 RegionNo)
{
    if (pDevice == NULL)
        return 8;
    LayoutAnswer answer = learnLayout(pDevice->DeviceHandle);
    if (answer.outOfMemory)
        return 115;
    // The default covers three cases alike: region not in the layout, NULL buffer and failed read.
    SD_INT32 result = 37;
    SD_UINT32 size = 0;
    if (answer.status != 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "getHBAOptionROMInfos: Unable to get OptionROM region layout (0x%x - %s)!",
                       answer.status, SDGetErrorString(answer.status));
        result = 38;
    } else if (findRegion(answer, RegionNo, &size) && OptionROMBuffer != NULL &&
               readWithRetries(pDevice->DeviceHandle, OptionROMBuffer, size, RegionNo) == 0) {
        result = 0;
    }
    CoreFree(answer.layout);
    return result;
}

SD_INT32 GetOptionRomRegionLayout(DUZDevice* pDevice, PDUZ_OPT_ROM_LAYOUT* pDUZOptRomLayout, SD_UINT32 uRegionNo,
                                  SD_UINT32* uRegionRetSize)
{
    if (pDevice == NULL)
        return static_cast<SD_INT32>(0xFFFFFFFFu);
    if (pDUZOptRomLayout == NULL)
        return 115;
    // Ownership of the layout passes to the caller, who must free it even when 36 is returned.
    LayoutAnswer answer = learnLayout(pDevice->DeviceHandle);
    *pDUZOptRomLayout = answer.layout;
    if (answer.outOfMemory)
        return 115;
    if (answer.status != 0)
        return 36;
    // The caller walks NoOfRegions entries: never more than were allocated.
    answer.layout->NoOfRegions = regionCount(answer);
    bool found = false;
    for (SD_UINT32 i = 0; i < answer.layout->NoOfRegions; i++) {
        const DUZ_OPT_ROM_REGION& entry = answer.layout->Region[i];
        CoreLogMessage(CORE_MSG_DEBUG, "GetOptionRomRegionLayout: region 0x%x size 0x%x", entry.Region, entry.Size);
        // The first matching entry wins, and the loop goes on only to log the rest. Without a
        // match the result is still 0 and the caller's size is untouched, so preset it to detect
        // that.
        if (!found && entry.Region == uRegionNo && uRegionRetSize != NULL) {
            *uRegionRetSize = entry.Size;
            found = true;
        }
    }
    return 0;
}

// Passes SDERR_REBOOT_REQUIRED through, for callers that must tell it from plain success;
// AppUpdateOptionRomEx turns it into 0.
SD_INT32 AppUpdateOptionRomExStatus(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                                    SD_UINT16 DisableReset)
{
    if (pDevice == NULL)
        return 8;
    return static_cast<SD_INT32>(writeWithRetries(GuardedUpdateOptionRomEx, false, pDevice->DeviceHandle,
                                                  DisableReset, pBuffer, RegionSize, Region));
}

SD_INT32 AppUpdateOptionRomEx(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                              SD_UINT16 DisableReset)
{
    SD_UINT32 status = static_cast<SD_UINT32>(AppUpdateOptionRomExStatus(pDevice, pBuffer, Region, RegionSize,
                                                                         DisableReset));
    if (status == SDERR_REBOOT_REQUIRED) {
        CoreLogMessage(CORE_MSG_DEBUG, "Reset disabled by API");
        return 0;
    }
    return static_cast<SD_INT32>(status);
}

SD_INT32 AppUpdateOptionRomEx2(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                               SD_UINT16 DisableReset)
{
    if (pDevice == NULL)
        return 8;
    SD_UINT32 status = writeWithRetries(GuardedUpdateOptionRomEx2, true, pDevice->DeviceHandle, DisableReset,
                                        pBuffer, RegionSize, Region);
    if (status == SDERR_REBOOT_REQUIRED) {
        CoreLogMessage(CORE_MSG_DEBUG, "Reset disabled - BFS");
        // The status is returned as it is and the note is set as well, so FlowTakeReboot can
        // report it later.
        FlowNoteReboot();
    }
    return static_cast<SD_INT32>(status);
}

// DisableReset is both input and output: once a write needs a reboot it becomes 1, so later writes
// using the same variable ask for no reset.
SD_INT32 AppUpdateOptionRomEx3(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                               SD_UINT16* DisableReset)
{
    if (pDevice == NULL || DisableReset == NULL)
        return 8;
    SD_UINT32 status = writeWithRetries(GuardedUpdateOptionRomEx2, true, pDevice->DeviceHandle, *DisableReset,
                                        pBuffer, RegionSize, Region);
    if (status == SDERR_REBOOT_REQUIRED) {
        CoreLogMessage(CORE_MSG_DEBUG, "Reset disabled by API");
        *DisableReset = 1;
        FlowNoteReboot();
    }
    return static_cast<SD_INT32>(status);
}

// Retries like the writers but returns each final status raw, without setting the reboot note.
SD_INT32 AppActivateOnlineFlashUpdate(DUZDevice* pDevice)
{
    if (pDevice == NULL)
        return 8;
    SD_UINT32 status = 0;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        status = GuardedOnlineActivateFlashUpdate(pDevice->DeviceHandle);
        if (!isBusy(status))
            break;
        CoreLogMessage(CORE_MSG_DEBUG, "Waiting for NXC reset (0x%x %s)", status, SDGetErrorString(status));
        OSSSleep(kActivateWait);
    }
    return static_cast<SD_INT32>(status);
}
