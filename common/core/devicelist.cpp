// Device list: opening every adapter port the management library offers.
#include <cstring>

#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "foapi.h"
#include "oss.h"

namespace {

// Probes adapter instances through the management library and keeps the opened ones in a shared
// doubly linked list. CoreInitializeDevices walks the instance numbers and hands an opened handle
// to CreateNewDUZDevice, which fills a record, appends it unless the same port is already listed,
// and then enables AEN unless the port is in maintenance mode. A listed record owns its handle,
// and DeleteDevice closes the handle before freeing the record. The list is static state with no
// locking here, so callers have to serialise access to it.
DUZDeviceList g_DeviceList = {0, NULL, NULL};
SD_INT32 g_TargetLunDiscovery = 1;

const SD_UINT32 kMaxInstances = 4096;
const int kMaxProbeRetries = 6;
const SD_UINT32 kProbeRetrySeconds = 5;

// Identity is the node WWN, the port WWN and the 3-byte port ID together, so these fields must be
// read before a record is looked up or added. The same port seen with a different port ID counts
// as another device.
bool SameDevice(const DUZDevice* a, const DUZDevice* b)
{
    return memcmp(a->DeviceNodeProperty.WWN, b->DeviceNodeProperty.WWN, 8) == 0 &&
           memcmp(a->DevicePortProperty.WWN, b->DevicePortProperty.WWN, 8) == 0 &&
           memcmp(a->DevicePortProperty.PortID, b->DevicePortProperty.PortID, 3) == 0;
}

// Besides choosing the log text, this sets the matching failover bit in DeviceAbilityFlags. It
// never clears one, so the caller clears both bits first. The returned strings are literals and
// must not be freed.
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

// Callers pass the library call itself as the status argument, so the call has finished before
// anything is logged. A nonzero status is logged twice, once as a debug trace and once at the
// level in failureType.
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
    SD_UINT32 status = SDGetHbaDeviceDriverProperty(handle, &device->DeviceDriverProperty);
    TraceCall("SDGetHbaDeviceDriverProperty", status, CORE_MSG_DEBUG);
    CoreLogMessage(CORE_MSG_DEBUG, "Driver ExtAttributes=0x%x", device->DeviceDriverProperty.ExtAttributes);
    bool maintenance = false;
    // StatusFlags is consulted only when bit 2 of ExtAttributes is set. Without that bit the port
    // is treated as not being in maintenance mode, whatever StatusFlags holds.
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
    CoreLogMessage(CORE_MSG_DEBUG, "CreateNewDUZDevice WWPN: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x PortID: %02x:%02x:%02x",
                   w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], id[0], id[1], id[2]);
    // A port in maintenance mode skips the beacon, statistics and NVMe queries, and those fields
    // keep what the new record held.
    if (!maintenance) {
        status = SDGetBeaconControl(handle, &device->BeaconControlFlags);
        // The beacon query is made for each model, but its status is traced only when the model
        // text contains "23".
        if (strstr(reinterpret_cast<const char*>(device->DeviceNodeProperty.Model), "23") != NULL)
            TraceCall("SDGetBeaconControl", status, CORE_MSG_INFO);
        TraceCall("SDGetStatistics", SDGetStatistics(handle, 0, &device->DeviceStatistics), CORE_MSG_INFO);
        // The host info is read into a local and copied on success only, so a failed query cannot
        // leave a half-filled structure in the record.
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

}  // namespace

DUZDeviceList* GetDeviceList()
{
    return &g_DeviceList;
}

void InitDeviceList()
{
    g_DeviceList.count = 0;
    g_DeviceList.first = NULL;
    g_DeviceList.last = NULL;
}

DUZDevice* CreateNewDevice()
{
    return static_cast<DUZDevice*>(CoreZMalloc(sizeof(DUZDevice)));
}

DUZDevice* FindDeviceInDeviceList(const DUZDevice* device)
{
    for (DUZDevice* d = g_DeviceList.first; device != NULL && d != NULL; d = d->next) {
        if (SameDevice(d, device))
            return d;
    }
    return NULL;
}

// Appends at the tail, which keeps the list in discovery order. On 0 the list owns the record; on
// -1 nothing was linked and the caller still has to dispose of it.
SD_INT32 AddDeviceToDeviceList(DUZDevice* device)
{
    if (device == NULL || FindDeviceInDeviceList(device) != NULL)
        return -1;
    device->next = NULL;
    device->prev = g_DeviceList.last;
    if (g_DeviceList.last != NULL)
        g_DeviceList.last->next = device;
    else
        g_DeviceList.first = device;
    g_DeviceList.last = device;
    g_DeviceList.count++;
    return 0;
}

// Does not unlink the record or lower the count, so it suits records that were never added or a
// list that is being torn down as a whole. AEN is disabled first because that call needs the
// handle still open.
SD_INT32 DeleteDevice(DUZDevice* device)
{
    if (device == NULL)
        return -1;
    if (device->DeviceAbilityFlags & DUZ_ABILITY_AEN_ENABLED)
        SDDisableAen(device->DeviceHandle);
    SDCloseDevice(device->DeviceHandle);
    CoreFree(device);
    return 0;
}

SD_INT32 RemoveAllDevicesFromDeviceList()
{
    DUZDevice* device = g_DeviceList.first;
    while (device != NULL) {
        // The next pointer is saved first because DeleteDevice frees the record that holds it.
        DUZDevice* next = device->next;
        DeleteDevice(device);
        device = next;
    }
    // The head still points at freed records until this reset.
    InitDeviceList();
    return 0;
}

void CoreSetTargestLUNDiscoveryOption(SD_INT32 value)
{
    // Values other than 0 and 1 are ignored and the earlier setting stays; passing 2 while the
    // option is 1 leaves it at 1.
    if (value == 0 || value == 1)
        g_TargetLunDiscovery = value;
}

SD_INT32 CoreGetTargestLUNDiscoveryOption()
{
    return g_TargetLunDiscovery;
}

void CreateNewDUZDevice(int handle, SD_UINT32 instance)
{
    DUZDevice* device = CreateNewDevice();
    if (device == NULL)
        return;
    device->DeviceAbilityFlags &= ~(DUZ_ABILITY_TARGET_FAILOVER | DUZ_ABILITY_LUN_FAILOVER);
    // The handle must be stored before the next steps, because both the failover query and the
    // property reads take it from the record.
    device->DeviceHandle = handle;
    device->DeviceNumber = instance;
    device->ImageSetUpdatingInProgress = 'U';
    // The call in the argument list also sets the failover ability bits, so dropping this log line
    // would lose them.
    CoreLogMessage(CORE_MSG_DEBUG, "HBA has %s failover capabilities...", FailoverCapabilityText(device));
    bool maintenance = ReadDeviceProperties(device);
    if (AddDeviceToDeviceList(device) != 0) {
        CoreLogMessage(CORE_MSG_WARNING, "Duplicate device found: Instance = (%d)", instance);
        // The duplicate was never linked, so deleting it closes only the handle just opened and
        // leaves the listed record alone.
        DeleteDevice(device);
        return;
    }
    // A port in maintenance mode stays in the list but without AEN, so DeleteDevice will not try
    // to disable it.
    if (maintenance)
        return;
    SD_UINT32 status = SDEnableAen(handle);
    if (status == 0) {
        device->DeviceAbilityFlags |= DUZ_ABILITY_AEN_ENABLED;
    } else {
        device->DeviceAbilityFlags &= ~DUZ_ABILITY_AEN_ENABLED;
        CoreLogMessage(CORE_MSG_INFO, "SDEnableAen failed (0x%x) (%s)", status, SDGetErrorString(status));
    }
}

SD_INT32 CoreInitializeDevices()
{
    int retries = 0;
    SD_UINT32 instance = 0;
    while (instance < kMaxInstances) {
        int handle = 0;
        SD_UINT32 status = SDOpenDevice(instance, &handle);
        if (status == SDERR_NO_MORE_INSTANCES)
            break;
        // A driver that is not ready gets the same instance probed again, up to six times, because
        // continue skips the increment. The seventh such answer falls through to the unsupported
        // message and moves on.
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
            // Only a successful open restores the retry budget. If instance 0 uses up all six
            // retries, a not-ready instance 1 is skipped at once.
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
    return 0;
}
