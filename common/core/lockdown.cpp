// Firmware lock-down state of chip type 25 and newer adapters.
#include <cstddef>

#include "corelog.h"
#include "devicelist.h"
#include "drivercaps.h"
#include "lockdown.h"

namespace {

// Logs the result on its way out, so a return through it leaves the final code in the trace.
SD_INT32 Return(SD_INT32 result)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterLockDownState: returns %d", result);
    return result;
}

void TraceSupportBit(SD_UINT32 support, SD_UINT32 bit, const char* on, const char* off)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterLockDownState: %s", (support & bit) ? on : off);
}

}  // namespace

SD_INT32 CoreGetAdapterLockDownState(DUZDevice* device, SYSTEM_LOCKDOWN_INFO* info)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterLockDownState: Enter..");
    if (info == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterLockDownState: Invalid parameter");
        return -1;
    }
    if (device == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterLockDownState: Adapter not found (Invalid handle)!");
        return Return(-1);
    }
    // The driver is checked first, so a driver without the feature and firmware without it give
    // different error codes.
    if (!CoreIsDriverWithLockdownSupport(device)) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterLockDownState: Driver not support lockdown feature!");
        return Return(CORE_ERR_NO_DRIVER_LOCKDOWN);
    }
    SD_UINT32 status = SDGetAdapterLockdownState(device->DeviceHandle, 0, info);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterLockDownState: SDGetAdapterLockdownState() return 0x%x (%s)", status,
                   SDGetErrorString(status));
    // SDERR_FW_LOCKDOWN counts as an answer: the lock-down fields are then read as after status 0.
    // Other failures are reported as firmware without the feature.
    if (status != 0 && status != SDERR_FW_LOCKDOWN) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterLockDownState: Firmware not support lockdown feature!");
        return Return(CORE_ERR_NO_FW_LOCKDOWN);
    }
    // Byte 0 is the lowest: bytes 0x41 0x42 0x43 0x44 print as 0x44434241. The cast on the last
    // byte keeps the shift by 24 out of the sign bit of an int.
    const SD_UINT8* s = info->Signature;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterLockDownState: Signature=0x%X",
                   static_cast<unsigned>(s[0] | s[1] << 8 | s[2] << 16 | static_cast<SD_UINT32>(s[3]) << 24));
    // A query that was accepted can still carry 0 here, which gives the same code as a failed one.
    if (info->NXCFwLockdown == 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterLockDownState: Risc/Mpi Fw not support lockdown feature!");
        return CORE_ERR_NO_FW_LOCKDOWN;
    }
    // The support bits are only traced. They do not change the result, so a caller who needs them
    // reads them from info.
    SD_UINT32 support = info->MPIFwLockdown.LockdownSupport;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterLockDownState: LockdownSupport=0x%x", support);
    TraceSupportBit(support, LOCKDOWN_SUPPORT_CONFIG, "LockdownSupport - Config disable on",
                    "LockdownSupport - Config disable off");
    TraceSupportBit(support, LOCKDOWN_SUPPORT_FW_UPDATE, "LockdownSupport - Fw Update disable on",
                    "LockdownSupport - Fw update disabled off");
    TraceSupportBit(support, LOCKDOWN_SUPPORT_MPI, "LockdownSupport - Mpi disable on",
                    "LockdownSupport - Mpi disable off");
    return Return(0);
}
