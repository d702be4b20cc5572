// Targets of the port database: known devices (configured and probed), fabric and loop devices
// (unconfigured).
#include <cstddef>
#include <cstring>

#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "prefs.h"
#include "scsiprobe.h"
#include "targetdiscovery.h"

namespace {

// Entries begin at this offset inside DEVICEINFO, so QueryMode counts the room for them from here
// and not from the end of the structure.
const size_t kDeviceInfoHeader = offsetof(DEVICEINFO, EntryList);
const size_t kCountQuerySize = sizeof(DEVICEINFO);
// Upper bound for the count the driver reports, which keeps the allocation in QueryMode limited.
const SD_UINT32 kMaxDatabaseDevices = 4096;
const size_t kPrefKeySize = 256;
const SD_UINT32 kModeKnown = 7;
const SD_UINT32 kModeFabric = 8;
const SD_UINT32 kModeLoop = 16;

struct Mode {
    SD_UINT32 value;
    const char* name;
};

// The order matters: known devices are added first, so one that turns up again in the fabric or
// loop answer is found on the target list and updated instead of being added as unconfigured.
const Mode kModes[] = {{kModeKnown, "known"}, {kModeFabric, "fabric"}, {kModeLoop, "loop"}};

bool IsNvmeEntry(const DEVICEINFOENTRY& entry)
{
    return (entry.DeviceFlags & TARGET_FLAG_NVME) != 0;
}

// A listed target met again in the port database.
void UpdateKnownTarget(DUZDevice* device, DUZTarget* target, const DEVICEINFOENTRY& entry, SD_UINT32 mode)
{
    // The loop ID is refreshed in each mode. The fields below are taken only from the known mode,
    // so a fabric or loop entry does not overwrite a configured target's addressing and multipath
    // settings.
    target->DiscTargetProperty.LoopID = entry.LoopID;
    if (mode == kModeKnown) {
        target->TargetLoopID = entry.LoopID;
        target->TargetBaseLunNumber = entry.BaseLunNumber;
        target->TargetMultipathControl = entry.ControlFlags;
        target->DiscTargetProperty.TargetID = entry.TargetAddress.TargetID;
    }
    if (!IsNvmeEntry(entry)) {
        target->DiscTargetProperty.TargetType = 1;
        return;
    }
    target->TargetFlags |= TARGET_FLAG_NVME;
    target->DiscTargetProperty.TargetType = 2;
    // When the query fails, the NVMe record is filled from the serial number and revision the
    // target already holds.
    if (CoreQueryNvmeTarget(device, target) == 0) {
        target->DiscTargetProperty.PortType = 1;
        return;
    }
    target->DiscTargetProperty.PortType = 1;
    memcpy(target->NvmeTargetInfo.Serial, target->SerialNumber, sizeof(target->NvmeTargetInfo.Serial));
    memcpy(target->NvmeTargetInfo.FWRevision, target->TargetRevision, sizeof(target->TargetRevision));
}

// Builds a target from one entry without probing it. The caller owns the result until
// AddTargetToTargetList accepts it. NULL means that memory ran out.
DUZTarget* NewDatabaseTarget(DUZDevice* device, const DEVICEINFOENTRY& entry, SD_UINT32 mode)
{
    DUZTarget* target = CreateNewTarget();
    if (target == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "Unable to allocate memory for new target");
        return NULL;
    }
    DISCTARGETPROPERTY& property = target->DiscTargetProperty;
    target->TargetAgentFlags = TARGET_AGENT_CONFIGURED;
    target->TargetMultipathControl = entry.ControlFlags;
    property.BusNumber = entry.TargetAddress.BusNumber;
    property.TargetID = entry.TargetAddress.TargetID;
    property.LoopID = entry.LoopID;
    target->TargetLoopID = entry.LoopID;
    // The driver's flags are taken over except for the probed mark, which only ProbeDatabaseTarget
    // sets after the target has answered.
    target->TargetFlags = entry.DeviceFlags & ~TARGET_FLAG_PROBED;
    memcpy(property.NodeWWN, entry.NodeWWN, 8);
    memcpy(property.PortWWN, entry.PortWWN, 8);
    memcpy(property.PortID, entry.PortID, 3);
    if (IsNvmeEntry(entry)) {
        target->DiscTargetProperty.TargetType = 2;
        property.PortType = 1;
        SD_UINT32 status = CoreQueryNvmeTarget(device, target);
        // A failed NVMe query is only logged; the target is still created, with its NVMe type and
        // port type set.
        if (status != 0)
            CoreLogMessage(CORE_MSG_DEBUG, "RetrievePortSummaryForDevice: SDGetNVMeTargetInfo failed (0x%x) (%s)",
                           status, SDGetErrorString(status));
    } else {
        target->DiscTargetProperty.TargetType = 1;
    }
    target->TargetAbilityFlags |= TARGET_ABILITY_DISCOVERED;
    // Must come after the entry's values are copied, since it replaces them: a fabric or loop
    // device has no bus and target number yet, and 0xFFFF marks that.
    if (mode != kModeKnown) {
        target->TargetAgentFlags = TARGET_AGENT_UNCONFIGURED;
        target->TargetMultipathControl = TARGET_MP_UNCONFIGURED;
        target->TargetNewMultipathControl = TARGET_MP_UNCONFIGURED;
        target->TargetFlags = 1;
        property.BusNumber = 0xFFFF;
        property.TargetID = 0xFFFF;
        // A loop device keeps the entry's loop ID here. The copy in the discovered properties
        // keeps it in both modes.
        if (mode == kModeFabric)
            target->TargetLoopID = 0xFFFF;
    }
    target->TargetBaseLunNumber = entry.BaseLunNumber;
    CoreReadTargetBeacon(device, target, "RetrievePortSummaryForDevice: Unable to read persist target beacon, may not exist");
    CoreSetInquiryNotAvailable(target);
    return target;
}

// Sends a saved link speed back to the driver. The key joins the adapter's port name and the
// target's, so each path has its own value.
void RestorePathSpeed(DUZDevice* device, DUZTarget* target)
{
    char key[kPrefKeySize];
    SD_INT32 speed = 0;
    // CoreGetPlexaValue fails for a missing key, so a path without a saved value is left alone and
    // not set to 0.
    if (CoreBuildPlexaKey(key, device->DevicePortProperty.WWN, target->DiscTargetProperty.PortWWN) != 0 ||
        CoreGetPlexaValue(key, &speed) != 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "RetrievePortSummaryForDevice: Unable to get Plexa value, may not exist");
        return;
    }
    DESTINATIONADDRESS address = CoreTargetAddress(target);
    if (SDSetTargetPlexaLinkSpeed(device->DeviceHandle, 0, 1, &address, static_cast<SD_UINT32>(speed)) != 0)
        CoreLogMessage(CORE_MSG_ERROR, "RetrievePortSummaryForDevice: Unable to update Plexa value from persist value!");
}

// Probes a new configured target; the status of its last probing step.
SD_INT32 ProbeDatabaseTarget(DUZDevice* device, DUZTarget* target)
{
    SD_INT32 ready = CheckTargetReady(device, target);
    if (ready != 0) {
        CoreLogMessage(CORE_MSG_INFO,
                       "Unable to query port (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for inquiry/lun data",
                       DUZ_WWN_ARGS(target->DiscTargetProperty.PortWWN));
        return ready;
    }
    target->TargetFlags |= TARGET_FLAG_PROBED;
    // A saved speed is restored only after a successful inquiry. A failed inquiry does not stop
    // the probe, and the status returned is that of the LUN step.
    if (CoreInquireTarget(device, target) == 0)
        RestorePathSpeed(device, target);
    UpdateTargetWithOEMParameters(target);
    return RetrieveLunsForTarget(device, target);
}

// One port-database entry; result is updated with the status of a probed target.
void UseDatabaseEntry(DUZDevice* device, const DEVICEINFOENTRY& entry, SD_UINT32 mode, SD_INT32* result)
{
    static const SD_UINT8 kNoPortId[3] = {0};
    // An all-zero port ID cannot identify a device when targets are bound by port ID, so such an
    // entry is used only when binding is by port name.
    if (!CoreBindsByPortName(device) && memcmp(entry.PortID, kNoPortId, 3) == 0)
        return;
    DUZTarget* known = FindTargetByWWNNAndWWPNOrPortIdInTargetList(device, entry.NodeWWN, entry.PortWWN, entry.PortID);
    if (known != NULL) {
        UpdateKnownTarget(device, known, entry, mode);
        return;
    }
    // Checked after the lookup, so an entry with a null node name can still update a target
    // already listed but never creates one.
    if (CoreIsNullNodeWwn(entry.NodeWWN)) {
        CoreLogMessage(CORE_MSG_DEBUG,
                       "Skipping null port-summary recognized target [Node=(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)]",
                       DUZ_WWN_ARGS(entry.NodeWWN));
        return;
    }
    DUZTarget* target = NewDatabaseTarget(device, entry, mode);
    if (target == NULL)
        return;
    // Only configured targets are sent commands; the others are listed from their database entry
    // alone.
    if (target->TargetAgentFlags == TARGET_AGENT_CONFIGURED)
        *result = ProbeDatabaseTarget(device, target);
    else
        CoreLogMessage(CORE_MSG_DEBUG, "Port-summary target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) - UNCONFIGURED",
                       DUZ_WWN_ARGS(entry.PortWWN));
    CoreLogMessage(CORE_MSG_INFO,
                   "Adding port-summary recognized target [Port=(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)]",
                   DUZ_WWN_ARGS(entry.PortWWN));
    // Reached even when the probe failed, so an unreachable configured target still appears in the
    // list, without the probed flag.
    if (AddTargetToTargetList(device, target) != 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "*Not* adding duplicate target - shouldn't occur");
        // The list did not take the target, so it is still owned here and has to be freed.
        DeleteTarget(target);
    }
}

// Queries one mode of the port database and uses its entries; the run's result is updated.
void QueryMode(DUZDevice* device, const Mode& mode, SD_INT32* result)
{
    DEVICEINFO counted;
    memset(&counted, 0, sizeof(counted));
    // First of two calls: a buffer of just the basic structure is enough to learn TotalDevices.
    // SDERR_BUFFER_TOO_SMALL is an expected answer here and counts as success.
    SD_UINT32 status = SDGetPortDatabase(device->DeviceHandle, mode.value, &counted, kCountQuerySize);
    if (status != 0 && status != SDERR_BUFFER_TOO_SMALL) {
        CoreLogMessage(CORE_MSG_WARNING,
                       "RetrievePortSummaryForDevice: SDGetPortDatabase() Returned non-standard error while querying "
                       "count (0x%x) (%s)",
                       status, SDGetErrorString(status));
        *result = -1;
        return;
    }
    // A mode without devices is not an error and leaves the result as it was.
    if (counted.TotalDevices == 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "RetrievePortSummaryForDevice: Query of **%s** port-summary yields none - skipping...",
                       mode.name);
        return;
    }
    // With 5000 devices reported, room is 4096 and the buffer is sized for that many.
    SD_UINT32 room = counted.TotalDevices > kMaxDatabaseDevices ? kMaxDatabaseDevices : counted.TotalDevices;
    size_t size = kCountQuerySize + sizeof(DEVICEINFOENTRY) * room;
    DEVICEINFO* info = static_cast<DEVICEINFO*>(CoreZMalloc(size));
    if (info == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "RetrievePortSummaryForDevice: Unable to allocate memory for port database information");
        *result = -1;
        return;
    }
    SD_UINT32 answer = SDGetPortDatabase(device->DeviceHandle, mode.value, info, static_cast<SD_UINT32>(size));
    // The answer outgrew the buffer, for instance because devices appeared between the two calls
    // or the cap applied. It is logged, its entries are not used, and the result stays unchanged.
    if (answer == SDERR_BUFFER_TOO_SMALL) {
        CoreLogMessage(CORE_MSG_DEBUG,
                       "RetrievePortSummaryForDevice: SDGetPortDatabase()Count yields (%d) ret (%d) : query yields (%d) "
                       "ret (%d)",
                       counted.TotalDevices, status, info->TotalDevices, answer);
    } else if (answer != 0) {
        CoreLogMessage(CORE_MSG_INFO,
                       "RetrievePortSummaryForDevice: SDGetPortDatabase() Failed while querying information (0x%x) (%s)",
                       answer, SDGetErrorString(answer));
        *result = -1;
    } else {
        size_t held = (size - kDeviceInfoHeader) / sizeof(DEVICEINFOENTRY);
        // The returned count is held to what the buffer can contain, so the loop cannot run past
        // the allocation.
        size_t count = info->ReturnListEntryCount < held ? info->ReturnListEntryCount : held;
        const DEVICEINFOENTRY* entries = info->EntryList;
        for (size_t i = 0; i < count; ++i)
            UseDatabaseEntry(device, entries[i], mode.value, result);
    }
    CoreFree(info);
}

}  // namespace

// Runs the three modes in table order, and a failure in one does not stop the next. The result
// starts at 0 and is overwritten by each failed query and each probe, so it reports the latest of
// these and not a sum of all. A null device gives -1.
SD_INT32 RetrievePortSummaryForDevice(DUZDevice* device)
{
    if (device == NULL)
        return -1;
    SD_INT32 result = 0;
    for (const Mode& mode : kModes)
        QueryMode(device, mode, &result);
    CoreLogMessage(CORE_MSG_DEBUG, "RetrievePortSummaryForDevice: Return %d", result);
    return result;
}
