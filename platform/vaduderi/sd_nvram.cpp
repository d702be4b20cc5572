// NVRAM images of a port and the variables inside an image.
#include <algorithm>
#include <cstring>

#include "calls.h"
#include "faults.h"
#include "nvram.h"

using namespace vsim;

extern "C" {

// Reads and replaces the NVRAM image of a port, and gets or sets single variables inside an image
// the caller holds. An edit is a read with SDGetNVRam, changes with SDSetVariableValue on that
// buffer, then SDUpdateNVRam, the only function here that writes an image to the store. The two
// variable functions just look the handle up; the others run as a Call and report their status
// through it.
SD_UINT32 SDGetNVRam(int Handle, SD_UINT16, SD_UINT32 Region, SD_PUINT8 pBuffer, SD_UINT32 Size) {
    Call call(Handle, "SDGetNVRam");
    if (call.status()) return call.status();
    if (!pBuffer || Size == 0 || (Region != SD_NVRAM_CURRENT && Region != SD_NVRAM_INITIAL)) {
        return call.done(SDERR_INVALID_PARAMETER);
    }
    Bytes image;
    if (!call.store().readNvram(call.instance(), Region, image)) return call.done(SDERR_DRIVER_FAILED);
    // Copies the shorter of the two sizes, so a buffer larger than the image keeps its old bytes
    // past the image's end.
    memcpy(pBuffer, image.data(), std::min<size_t>(Size, image.size()));
    return call.done(SD_STATUS_SUCCESS);
}

// Stores a new current image; an image that fails the NVRAM checks is refused unwritten.
SD_UINT32 SDUpdateNVRam(int Handle, SD_UINT16 Option, SD_UINT32 Region, SD_PUINT8 pBuffer, SD_UINT32 Size) {
    Call call(Handle, "SDUpdateNVRam");
    if (call.status()) return call.status();
    if (!pBuffer || Size != kNvramSize) return call.done(SDERR_INVALID_PARAMETER);
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    std::string arguments = "option=" + hex(Option) + " region=" + hex(Region) + " size=" + hex(Size);
    // A fault set for this call ends it before anything is written, yet it is journalled with the
    // image like a real attempt.
    if (SD_UINT32 failed = call.takeFaults().failStatus) {
        return call.journal(arguments, failed, pBuffer, Size);
    }
    SD_UINT32 status = SD_STATUS_SUCCESS;
    // The lockdown is tested before the image, so a locked adapter answers SDERR_FW_LOCKDOWN even
    // for an invalid one.
    if (lockdownBits(call.store(), call.port().adapterId) & kLockdownConfig) {
        status = SDERR_FW_LOCKDOWN;
    } else if (!isValidNvram(pBuffer, Size)) {
        status = SDERR_INVALID_PARAMETER;
    } else if (!call.store().writeNvram(call.instance(), SD_NVRAM_CURRENT, Bytes(pBuffer, pBuffer + Size))) {
        status = SDERR_DRIVER_FAILED;
    }
    return call.journal(arguments, status, pBuffer, Size);
}

SD_UINT32 SDReloadNvramAndInitFw(int Handle, SD_UINT16) {
    Call call(Handle, "SDReloadNvramAndInitFw");
    if (call.status()) return call.status();
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    if (SD_UINT32 failed = call.takeFaults().failStatus) return call.journal("", failed);
    // No image is touched here; whether the adapter needs a reboot decides between the two final
    // statuses.
    bool deferred = rebootRequired(call.store(), call.port().adapterId);
    return call.journal("", deferred ? SDERR_REBOOT_REQUIRED : SD_STATUS_SUCCESS);
}

SD_UINT32 SDGetVariableValue(int Handle, SD_PUINT8 pNvram, SD_UINT32 Variable) {
    std::string dir;
    uint32_t instance = 0;
    // An unknown handle gives 0, which a caller cannot tell from a variable whose value is 0.
    if (!lookupHandle(Handle, dir, instance)) return 0;
    return getNvramVariable(pNvram, Variable);
}

SD_UINT32 SDSetVariableValue(int Handle, SD_PUINT8 pNvram, SD_UINT32 Variable, SD_UINT32 Value) {
    std::string dir;
    uint32_t instance = 0;
    if (!lookupHandle(Handle, dir, instance)) return SDERR_INVALID_HANDLE;
    return setNvramVariable(pNvram, Variable, Value) ? SD_STATUS_SUCCESS : SDERR_INVALID_PARAMETER;
}

}  // extern "C"
