// Opening and closing instances, library version, status texts and event notification.
#include <cstdio>

#include "apiinst.h"
#include "calls.h"
#include "faults.h"

using namespace vsim;

namespace {

struct StatusText {
    SD_UINT32 status;
    const char *text;
};

// Searched from the top by SDGetErrorString, so the order is free; a status without a row gets the
// generic text with its number.
const StatusText kStatusTexts[] = {
    {SD_STATUS_SUCCESS, "Success"},
    {SDERR_CT_NOT_SUPPORTED, "CT command not supported"},
    {SDERR_FO_DRIVER_ERROR, "Failover driver error"},
    {SDERR_SCSI_CHECK_CONDITION, "SCSI check condition"},
    {SDERR_SCSI_RESERVATION_CONFLICT, "SCSI reservation conflict"},
    {SDERR_ACTIVATION_FAILED, "Activation failed"},
    {SDERR_NO_ADAPTER, "No adapter found"},
    {SDERR_INVALID_HANDLE, "Invalid handle"},
    {SDERR_NOT_SUPPORTED, "Not supported"},
    {SDERR_MPI_RESET_IN_PROGRESS, "MPI reset in progress"},
    {SDERR_DRIVER_FAILED, "Driver request failed"},
    {SDERR_TIMEOUT, "Request timed out"},
    {SDERR_DEVICE_BUSY, "Device busy"},
    {SDERR_DATA_OVERRUN, "Data overrun"},
    {SDERR_DATA_UNDERRUN, "Data underrun"},
    {SDERR_NO_MORE_INSTANCES, "No more adapter instances"},
    {SDERR_INVALID_DEVICE, "Invalid device"},
    {SDERR_LOOP_DOWN, "Loop down"},
    {SDERR_TARGET_NOT_READY, "Target not ready"},
    {SDERR_DRIVER_NOT_READY, "Driver not ready or adapter not supported"},
    {SDERR_BUFFER_TOO_SMALL, "Buffer too small"},
    {SDERR_INVALID_PARAMETER, "Invalid parameter"},
    {SDERR_OUT_OF_MEMORY, "Out of memory"},
    {SDERR_CHIP_RESET_IN_PROGRESS, "Chip reset in progress"},
    {SDERR_PERSIST_NO_ENTRY, "No persistent entry"},
    {SDERR_SCSI_UNIT_ATTENTION, "SCSI unit attention"},
    {SDERR_PERSIST_FAILED, "Persistent store failure"},
    {SDERR_NO_DUMP, "No firmware dump available"},
    {SDERR_WRITE_REFUSED, "Write refused by the adapter"},
    {SDERR_NO_MPI_DUMP, "No MPI firmware dump available"},
    {SDERR_FLASH_SESSION_OPEN, "Flash update session already open"},
    {SDERR_REBOOT_REQUIRED, "Written, reboot required to take effect"},
    {SDERR_DUMP_IN_FILE, "Dump delivered as a file"},
    {SDERR_FW_LOCKDOWN, "Refused by firmware lock-down"},
    {SDERR_DRIVER_UNSUPPORTED, "Command not supported by the driver"},
};

}  // namespace

extern "C" {

// An instance past the limit, a lock that is not held and a port that does not exist all answer
// SDERR_NO_MORE_INSTANCES, so a caller can count instances up from 0 until it sees that status.
// The handle stays 0 on every failure once the pointer check has passed.
SD_UINT32 SDOpenDevice(SD_UINT32 Instance, int *pHandle) {
    if (!pHandle) return SDERR_INVALID_PARAMETER;
    *pHandle = 0;
    Store store(storeDirFromEnvironment());
    if (Instance >= kMaxInstances) return SDERR_NO_MORE_INSTANCES;
    StoreLock lock(store.dir());
    if (!lock.held() || !store.portExists(Instance)) return SDERR_NO_MORE_INSTANCES;
    std::string prefix = "SDOpenDevice instance=" + std::to_string(Instance);
    // Asked before the port record is loaded, so a port set to be not ready answers that even when
    // its record is unreadable.
    if (takeNotReady(store, Instance)) {
        store.debug(prefix + " status=" + hex(SDERR_DRIVER_NOT_READY));
        return SDERR_DRIVER_NOT_READY;
    }
    Port port;
    if (!store.loadPort(Instance, port)) {
        store.debug(prefix + " unreadable port record");
        return SDERR_INVALID_DEVICE;
    }
    // The store directory goes in with the handle, and SDCloseDevice gets it back from
    // lookupHandle instead of reading the environment again.
    int handle = openHandle(store.dir(), Instance);
    registerApiInstance(port, handle);
    *pHandle = handle;
    store.debug(prefix + " handle=" + std::to_string(handle));
    return SD_STATUS_SUCCESS;
}

SD_UINT32 SDCloseDevice(int Handle) {
    std::string dir;
    uint32_t instance = 0;
    // Directory and instance must be fetched before closeHandle, since the release and the debug
    // line below still need them.
    if (!lookupHandle(Handle, dir, instance)) return SDERR_INVALID_HANDLE;
    releaseApiInstance(instance, Handle);
    closeHandle(Handle);
    StoreLock lock(dir);
    Store(dir).debug("SDCloseDevice instance=" + std::to_string(instance) + " handle=" + std::to_string(Handle));
    return SD_STATUS_SUCCESS;
}

// Needs no handle and works without a store, answering the default version then. A version longer
// than Size - 1 characters is cut, and the text is terminated in either case.
SD_UINT32 SDGetVersion(char *pVersion, SD_UINT32 Size) {
    if (!pVersion || Size == 0) return SDERR_INVALID_PARAMETER;
    Store store(storeDirFromEnvironment());
    std::string version = store.exists() ? store.libraryVersion() : kDefaultLibraryVersion;
    snprintf(pVersion, Size, "%s", version.c_str());
    return SD_STATUS_SUCCESS;
}

const char *SDGetErrorString(SD_UINT32 Status) {
    for (const StatusText &entry : kStatusTexts) {
        if (entry.status == Status) return entry.text;
    }
    // The buffer belongs to the calling thread and is overwritten by its next unknown status, so a
    // caller must copy the text to keep it. The longest text takes 26 of the 40 bytes with its
    // terminator.
    thread_local char unknown[40];
    snprintf(unknown, sizeof unknown, "Unknown status 0x%08x", Status);
    return unknown;
}

// Succeeds for any handle that Call accepts; a nonzero call.status() is returned directly, without
// going through done().
SD_UINT32 SDEnableAen(int Handle) {
    Call call(Handle, "SDEnableAen");
    return call.status() ? call.status() : call.done(SD_STATUS_SUCCESS);
}

SD_UINT32 SDDisableAen(int Handle) {
    Call call(Handle, "SDDisableAen");
    return call.status() ? call.status() : call.done(SD_STATUS_SUCCESS);
}

}  // extern "C"
