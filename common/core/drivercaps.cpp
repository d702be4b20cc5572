// Driver and adapter capability tests.
#include <cstring>

#include "corelog.h"
#include "devicelist.h"
#include "drivercaps.h"

namespace {

// Answers yes-or-no capability questions from the driver and node properties stored in a device
// record. Most tests read one bit of the record as it was last filled, while the maintenance mode
// and SFP cache tests first query the driver again and replace the stored driver properties, so
// later bit tests see the new values too. A null device gives 0 throughout.
BOOL AttributeBit(const DUZDevice* device, int bit)
{
    return device != NULL && (device->DeviceDriverProperty.Attributes >> bit) & 1u ? 1 : 0;
}

// Bits count from 0 at the low end: with ExtAttributes 0x5, bits 0 and 2 give 1 and bit 1 gives 0.
BOOL ExtAttributeBit(const DUZDevice* device, int bit)
{
    return device != NULL && (device->DeviceDriverProperty.ExtAttributes >> bit) & 1u ? 1 : 0;
}

// Refreshes the driver property record; false leaves the device untouched.
bool RefreshDriverProperty(DUZDevice* device)
{
    if (device == NULL)
        return false;
    // The query fills a local first, so a failure part way through cannot damage the stored
    // record.
    DRIVERPROPERTY property;
    memset(&property, 0, sizeof(property));
    if (SDGetHbaDeviceDriverProperty(device->DeviceHandle, &property) != 0)
        return false;
    device->DeviceDriverProperty = property;
    return true;
}

// Tests the stored BIValid without asking the adapter again. With BIValid 0x0A both masks used
// below, 0x08 and 0x02, give 1.
BOOL BootImageBit(const DUZDevice* device, const char* name, SD_UINT16 mask)
{
    CoreLogMessage(CORE_MSG_DEBUG, "%s: Enter...", name);
    BOOL present = device != NULL && (device->DeviceNodeProperty.BIValid & mask) != 0 ? 1 : 0;
    CoreLogMessage(CORE_MSG_DEBUG, "%s: bRet=%d", name, present);
    return present;
}

}  // namespace

BOOL CoreIsDriverWithSanCongMgmtSupport(const DUZDevice* device)
{
    return AttributeBit(device, 23);
}

BOOL CoreIsDriverWithLockdownSupport(const DUZDevice* device)
{
    return AttributeBit(device, 25);
}

BOOL CoreIsDriverWithSanCongMgmtV2Support(const DUZDevice* device)
{
    return AttributeBit(device, 26);
}

BOOL CoreIsDriverWithSanCongMgmtProfileSupport(const DUZDevice* device)
{
    // The log line reads the record, so it needs its own null check; AttributeBit repeats the
    // check for the result.
    if (device != NULL)
        CoreLogMessage(CORE_MSG_DEBUG, "CoreIsDriverWithSanCongMgmtProfileSupport: Driver Attributes=0x%x",
                       device->DeviceDriverProperty.Attributes);
    return AttributeBit(device, 28);
}

BOOL CoreIsDriverWithDPortV2Support(const DUZDevice* device)
{
    return AttributeBit(device, 29);
}

BOOL CoreIsDriverWithVirtualLaneSupport(const DUZDevice* device)
{
    return AttributeBit(device, 30);
}

BOOL CoreIsDriverWithIOThrottlingSupport(const DUZDevice* device)
{
    return AttributeBit(device, 31);
}

BOOL CoreIsDriverWithRemotePortInfoSupport(const DUZDevice* device)
{
    return ExtAttributeBit(device, 0);
}

BOOL CoreIsDriverWithSFPFirmwareUpdateSupport(const DUZDevice* device)
{
    return ExtAttributeBit(device, 1);
}

// Takes a non-const device because the refresh overwrites its driver properties. If the query
// fails the answer is 0, even when the stored record has the bit set.
SD_UINT8 CoreIsMaintenanceModeSupportDriver(DUZDevice* device)
{
    return RefreshDriverProperty(device) && ExtAttributeBit(device, 2) ? 1 : 0;
}

SD_UINT8 CoreIsDriverWithReadSFPCacheSupport(DUZDevice* device)
{
    return RefreshDriverProperty(device) && ExtAttributeBit(device, 3) ? 1 : 0;
}

SD_UINT8 CoreIsAdapterPortInMaintenanceMode(DUZDevice* device)
{
    // The refresh must come first: && runs it before StatusFlags is read, so the answer reflects
    // the port's present state and not the one seen when the device was listed.
    return RefreshDriverProperty(device) && (device->DeviceDriverProperty.StatusFlags & 1u) ? 1 : 0;
}

BOOL CoreIsBiosAvailableWithAdapter(const DUZDevice* device)
{
    return BootImageBit(device, "CoreIsBiosAvailableWithAdapter", 0x08);
}

BOOL CoreIsEfiAvailableWithAdapter(const DUZDevice* device)
{
    return BootImageBit(device, "CoreIsEfiAvailableWithAdapter", 0x02);
}
