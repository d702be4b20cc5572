// Start-up of the device list: probing every adapter instance and building one device per opened port.
#include <cstring>

#include "corealarm.h"
#include "corelog.h"
#include "devicelist.h"
#include "drivercaps.h"
#include "foapi.h"
#include "oss.h"
#include "remoteport.h"
#include "targetdiscovery.h"

namespace {

// Builds the device list by opening adapter instances from 0 upwards until the driver reports no
// more or this limit is reached. CreateNewDUZDevice takes over an opened handle, reads the port's
// properties, discovers its targets and adds it to the list; a second pass then fetches
// remote-port or secure information. Applying a configuration and replacing a target end in
// CoreReinitializeDevices, which discards the list, probes again and carries selected status bits
// over.
const SD_UINT32 kMaxInstances = 4096;
// Six waits of five seconds give a driver that is not ready up to 30 seconds before the counter
// runs out.
const int kMaxProbeRetries = 6;
const SD_UINT32 kProbeRetrySeconds = 5;
// CarryOverStatus keeps these two bits, 0x1000 and 0x0001, across a rebuild.
const SD_INT32 kPersistentStatusBits = 0x1001;

// Besides returning a text for the trace, it sets the matching ability bit on the device. It does
// not clear bits, so the caller does that first, and DeviceHandle must be set.
const char* FailoverCapabilityText(DUZDevice* device)
{
    SD_UINT32 capability = 0;
    SD_UINT32 status = ISDFoGetFoCapability(device->DeviceHandle, &capability);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_INFO, "ISDFoGetFoCapability failed (0x%x) (%s)", status, SDGetErrorString(status));
        return "**Unknown**";
    }
    switch (capability) {
    case FO_CAPABILITY_TARGET:
        device->DeviceAbilityFlags |= DUZ_ABILITY_TARGET_FAILOVER;
        return "Target-Level";
    case FO_CAPABILITY_LUN:
        device->DeviceAbilityFlags |= DUZ_ABILITY_LUN_FAILOVER;
        return "Lun-Level";
    case FO_CAPABILITY_NONE:
        return "**No**";
    default:
        return "**Unknown**";
    }
}

// Callers make the driver call as the status argument, so it has run before anything is logged. A
// failure is just reported and the caller carries on.
void TraceCall(const char* name, SD_UINT32 status, SD_INT32 failureType)
{
    CoreLogMessage(CORE_MSG_DEBUG, "%s() returned (0x%x) (%s)", name, status, SDGetErrorString(status));
    if (status != 0)
        CoreLogMessage(failureType, "%s failed (0x%x) (%s)", name, status, SDGetErrorString(status));
}

// Reads the properties and NVRAM copies; returns whether the port is in maintenance mode.
bool ReadDeviceProperties(DUZDevice* device)
{
    int handle = device->DeviceHandle;
    TraceCall("SDGetHbaDeviceDriverProperty", SDGetHbaDeviceDriverProperty(handle, &device->DeviceDriverProperty),
              CORE_MSG_DEBUG);
    CoreLogMessage(CORE_MSG_DEBUG, "Driver ExtAttributes=0x%x", device->DeviceDriverProperty.ExtAttributes);
    bool maintenance = false;
    // StatusFlags counts only when bit 0x4 of ExtAttributes is set; then a nonzero value means
    // maintenance mode. Without the bit the port is treated as normal.
    if (device->DeviceDriverProperty.ExtAttributes & 0x4u) {
        CoreLogMessage(CORE_MSG_DEBUG, "Driver Status Flags=0x%x", device->DeviceDriverProperty.StatusFlags);
        maintenance = device->DeviceDriverProperty.StatusFlags != 0;
    }
    TraceCall("SDGetHbaDeviceChipProperty", SDGetHbaDeviceChipProperty(handle, &device->DeviceChipProperty),
              CORE_MSG_INFO);
    TraceCall("SDGetHbaDeviceNodeProperty", SDGetHbaDeviceNodeProperty(handle, &device->DeviceNodeProperty),
              CORE_MSG_INFO);
    TraceCall("SDGetHbaDevicePortProperty", SDGetHbaDevicePortProperty(handle, 0, &device->DevicePortProperty),
              CORE_MSG_INFO);
    const SD_UINT8* w = device->DevicePortProperty.WWN;
    const SD_UINT8* id = device->DevicePortProperty.PortID;
    CoreLogMessage(CORE_MSG_DEBUG,
                   "CreateNewDUZDevice WWPN: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x PortID: %02x:%02x:%02x", w[0],
                   w[1], w[2], w[3], w[4], w[5], w[6], w[7], id[0], id[1], id[2]);
    // A port in maintenance mode skips the beacon, statistics and NVMe queries, but its NVRAM is
    // still read below.
    if (!maintenance) {
        SD_UINT32 status = SDGetBeaconControl(handle, &device->BeaconControlFlags);
        // The beacon state has been queried whatever the model is; the model merely decides
        // whether the result is traced.
        if (strstr(reinterpret_cast<const char*>(device->DeviceNodeProperty.Model), "23") != NULL)
            TraceCall("SDGetBeaconControl", status, CORE_MSG_INFO);
        TraceCall("SDGetStatistics", SDGetStatistics(handle, 0, &device->DeviceStatistics), CORE_MSG_INFO);
        // The answer goes to a local structure first, so a failed query cannot leave half-filled
        // data in the device.
        NVMEHOSTINFO hostInfo;
        memset(&hostInfo, 0, sizeof(hostInfo));
        status = SDGetNVMeHostInfo(handle, 0, &hostInfo);
        TraceCall("SDGetNVMeHostInfo", status, CORE_MSG_INFO);
        if (status == 0)
            device->NVMeHostInfo = hostInfo;
    }
    device->DeviceFlashSequenceNumber = 0;
    device->DeviceNVRAMSequenceNumber = 0;
    TraceCall("SDGetNVRam", SDGetNVRam(handle, 0, SD_NVRAM_INITIAL, device->DeviceInitialNVRAM, SD_NVRAM_SIZE),
              CORE_MSG_INFO);
    TraceCall("SDGetNVRam", SDGetNVRam(handle, 0, SD_NVRAM_CURRENT, device->DeviceCurrentNVRAM, SD_NVRAM_SIZE),
              CORE_MSG_INFO);
    return maintenance;
}

// Needs the ability bits from FailoverCapabilityText, since path information is fetched only for
// LUN failover.
void DiscoverTargets(DUZDevice* device)
{
    RetrieveTargetSummaryForDevice(device);
    RetrievePortSummaryForDevice(device);
    SD_UINT32 byPortName = 0;
    // Persistent targets are fetched only when the query succeeds and binding is not by port name.
    if (isBindByPortName(device, &byPortName) == 0 && byPortName == 0)
        RetrieveTargetPersistForDevice(device);
    RetrieveLunDataForTargets(device);
    RetrieveTargetDataForTargets(device);
    if (device->DeviceAbilityFlags & DUZ_ABILITY_LUN_FAILOVER)
        RetrievePathInfoForTargets(device);
}

void EnableEvents(DUZDevice* device)
{
    SD_UINT32 status = SDEnableAen(device->DeviceHandle);
    if (status == 0) {
        device->DeviceAbilityFlags |= DUZ_ABILITY_AEN_ENABLED;
        return;
    }
    device->DeviceAbilityFlags &= ~DUZ_ABILITY_AEN_ENABLED;
    CoreLogMessage(CORE_MSG_INFO, "SDEnableAen failed (0x%x) (%s)", status, SDGetErrorString(status));
}

// Gives each new device the persistent status bits of its copy from before the rebuild.
void CarryOverStatus(const DUZDevice* copies)
{
    for (const DUZDevice* copy = copies; copy != NULL; copy = copy->next) {
        DUZDevice* device = FindDeviceInDeviceList(copy);
        if (device == NULL) {
            CoreLogMessage(CORE_MSG_DEBUG, "DeviceStatePersist: Cannot find HBA - instance (%d) to maintain",
                           copy->DeviceNumber);
            continue;
        }
        SD_INT32 kept = copy->DeviceStatus & kPersistentStatusBits;
        // The old copy decides these bits both ways: 0x1003 before and 0x0010 now give 0x1011, and
        // a bit clear in the copy is cleared in the new device.
        device->DeviceStatus = (device->DeviceStatus & ~kPersistentStatusBits) | kept;
    }
}

void FillDeviceInfoEntry(const DUZTarget* target, DEVICEINFOENTRY* entry)
{
    // Zeroing first gives anything not filled below a defined value before the entry goes to the
    // driver.
    memset(entry, 0, sizeof(*entry));
    memcpy(entry->NodeWWN, target->DiscTargetProperty.NodeWWN, 8);
    memcpy(entry->PortWWN, target->DiscTargetProperty.PortWWN, 8);
    memcpy(entry->PortID, target->DiscTargetProperty.PortID, 3);
    entry->ControlFlags = target->TargetMultipathControl;
    entry->TargetAddress.BusNumber = target->DiscTargetProperty.BusNumber;
    entry->TargetAddress.TargetID = target->DiscTargetProperty.TargetID;
    entry->DeviceFlags = target->TargetFlags;
    entry->LoopID = target->TargetLoopID;
    entry->BaseLunNumber = target->TargetBaseLunNumber;
}

}  // namespace

void CreateNewDUZDevice(int handle, SD_UINT32 instance)
{
    DUZDevice* device = CreateNewDevice();
    if (device == NULL) {
        // With no device object to hold it, the handle has to be closed here.
        SDCloseDevice(handle);
        return;
    }
    device->DeviceAbilityFlags &= ~(DUZ_ABILITY_TARGET_FAILOVER | DUZ_ABILITY_LUN_FAILOVER);
    device->DeviceHandle = handle;
    device->DeviceNumber = instance;
    device->ImageSetUpdatingInProgress = 'U';
    // This call must stay even if the trace goes: evaluating its argument sets the failover bits,
    // and DiscoverTargets needs them.
    CoreLogMessage(CORE_MSG_DEBUG, "HBA has %s failover capabilities...", FailoverCapabilityText(device));
    bool maintenance = ReadDeviceProperties(device);
    if (!maintenance && CoreGetTargestLUNDiscoveryOption())
        DiscoverTargets(device);
    // The device is filled before it enters the list and events are enabled afterwards, so a
    // rejected duplicate is deleted without having events switched on.
    if (AddDeviceToDeviceList(device) != 0) {
        CoreLogMessage(CORE_MSG_WARNING, "Duplicate device found: Instance = (%d)", instance);
        DeleteDevice(device);
        return;
    }
    if (!maintenance)
        EnableEvents(device);
}

SD_INT32 CoreInitializeDevices()
{
    int retries = 0;
    SD_UINT32 instance = 0;
    while (instance < kMaxInstances) {
        OSSInterruptPoint();
        int handle = 0;
        SD_UINT32 status = SDOpenDevice(instance, &handle);
        if (status == SDERR_NO_MORE_INSTANCES)
            break;
        // Retrying leaves instance unchanged, so the same adapter is probed again. The counter
        // returns to 0 only after a successful open; once it is used up, further instances that
        // are not ready are reported at once until one opens.
        if (status == SDERR_DRIVER_NOT_READY && retries < kMaxProbeRetries) {
            ++retries;
            CoreLogMessage(CORE_MSG_DEBUG, "SDOpenDevice(%d, xx) failed (0x%x) (%s), Retrying after a sleep...",
                           instance, status, SDGetErrorString(status));
            OSSSleep(kProbeRetrySeconds);
            continue;
        }
        if (status == 0) {
            CoreLogMessage(CORE_MSG_DEBUG, "Found Kestra HBA - instance (%d)", instance);
            CreateNewDUZDevice(handle, instance);
            retries = 0;
        } else if (status == SDERR_DRIVER_NOT_READY) {
            CoreLogMessage(CORE_MSG_INFO,
                           "Found *UNSUPPORTED* Kestra HBA - instance (%d) -- Please check the README file for "
                           "supported adapters and driver versions.",
                           instance);
        } else {
            CoreLogMessage(CORE_MSG_ERROR, "SDOpenDevice(%d, xx) failed (0x%x) (%s) skipping", instance, status,
                           SDGetErrorString(status));
        }
        ++instance;
    }
    // This pass waits until probing is over, so it sees the complete list.
    for (DUZDevice* device = GetDeviceList()->first; device != NULL; device = device->next) {
        OSSInterruptPoint();
        if (CoreIsDriverWithRemotePortInfoSupport(device))
            RetrieveRemotePortInfoForTargets(device);
        else
            RetrieveSecureInfoForTargets(device);
    }
    if (CoreGetTargestLUNDiscoveryOption())
        CoreUpdateLunOSDeviceName();
    return 0;
}

// Rebuilds the list from scratch, ignoring its argument. The copies must be taken before the
// removal and used after the probing, because they are matched against the new devices. Device
// pointers taken from the list before the call must not be used afterwards.
SD_INT32 CoreReinitializeDevices(SD_INT32)
{
    DUZDevice* copies = CloneCopyDUZDeviceList(GetDeviceList());
    RemoveAllDevicesFromDeviceList();
    CoreInitializeDevices();
    OSSUpdateCoreDevices();
    CarryOverStatus(copies);
    CloneFreeDUZDeviceList(copies);
    if (GetDeviceList()->count > 0)
        CoreGenerateHostNotificationAlarm(0, 0, 0, NULL);
    return 0;
}

// Saves and updates device by device and stops at the first failure, whose status is returned; an
// empty list gives -1.
SD_INT32 ApplyDeviceConfiguration()
{
    DUZDevice* device = GetDeviceList()->first;
    if (device == NULL)
        return -1;
    SD_INT32 status = 0;
    for (; device != NULL && status == 0; device = device->next) {
        status = SaveDeviceConfiguration(device);
        if (status == 0)
            status = UpdateDeviceConfiguration(device, 0);
    }
    // The rebuild runs after a failure too, as earlier devices may already have been updated.
    CoreReinitializeDevices(0);
    return status;
}

// Both targets must be found before the driver is asked to swap them, so a missing one gives -1
// with nothing swapped.
SD_INT32 CoreTargetDeviceReplacement(DUZDevice* device, const SD_UINT8* oldWwnn, const SD_UINT8* oldWwpn,
                                     const SD_UINT8* oldPortId, const SD_UINT8* newWwnn, const SD_UINT8* newWwpn,
                                     const SD_UINT8* newPortId)
{
    DUZTarget* oldTarget = FindTargetByWWNNAndWWPNOrPortIdInTargetList(device, oldWwnn, oldWwpn, oldPortId);
    if (oldTarget == NULL) {
        CoreLogMessage(CORE_MSG_WARNING, "CoreTargetDeviceReplacement: Unable to find old device");
        return -1;
    }
    DUZTarget* newTarget = FindTargetByWWNNAndWWPNOrPortIdInTargetList(device, newWwnn, newWwpn, newPortId);
    if (newTarget == NULL) {
        CoreLogMessage(CORE_MSG_WARNING, "CoreTargetDeviceReplacement: Unable to find new device");
        return -1;
    }
    DEVICEINFOENTRY oldEntry;
    DEVICEINFOENTRY newEntry;
    FillDeviceInfoEntry(oldTarget, &oldEntry);
    FillDeviceInfoEntry(newTarget, &newEntry);
    SD_UINT32 status = SDSwapTargetDevice(device->DeviceHandle, &oldEntry, &newEntry);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_ERROR, "CoreTargetDeviceReplacement: Failed to perform device replacement (0x%x) (%s)",
                       status, SDGetErrorString(status));
        return -1;
    }
    // The rebuild replaces the list, so device and the two targets must not be used after this
    // call.
    CoreReinitializeDevices(0);
    return 0;
}
