// Virtual-lane setting of chip type 27 adapters, read from the current NVRAM image.
#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "imagestatus.h"
#include "virtuallane.h"

namespace {

// Number of the NVRAM variable that holds the setting.
const SD_UINT32 kNvramVarEnableVirtualLane = 187;

SD_UINT8 VirtualLaneByte(DUZDevice* device)
{
    // Chip types up to 26 answer 0 without touching NVRAM; 27 and above go on.
    if (CoreGetNXCType(device) <= 26)
        return 0;
    // Overwrites the device's own NVRAM buffer, which must pass the validity check before a
    // variable is extracted from it.
    SD_UINT32 status = SDGetNVRam(device->DeviceHandle, 0, SD_NVRAM_CURRENT, device->DeviceCurrentNVRAM, SD_NVRAM_SIZE);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreIsAdapterVirtualLaneEnabled: SDGetNVRam() returned 0x%x (%s)", status,
                       SDGetErrorString(status));
        return 0;
    }
    if (!CoreIsValidNvram(device, device->DeviceCurrentNVRAM, SD_NVRAM_SIZE))
        return 0;
    SD_UINT32 value = SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, kNvramVarEnableVirtualLane);
    SD_UINT8 narrowed = 0;
    CoreUnIntPtrToUnsignedChar(static_cast<SD_INT32>(value), &narrowed);
    return narrowed;
}

}  // namespace

// Returns 0 for a null device, an older chip, a failed read or an invalid image, so callers cannot
// tell these from a disabled setting.
BOOL CoreIsAdapterVirtualLaneEnabled(DUZDevice* device)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreIsAdapterVirtualLaneEnabled: Enter...");
    SD_UINT8 enabled = device != NULL ? VirtualLaneByte(device) : 0;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreIsAdapterVirtualLaneEnabled: bIsVirtualLaneEnabled=%d", enabled);
    return enabled;
}
