// Write-back of a port's changed failover configuration into the persistent store and the driver.
#include <cstring>

#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "drivercaps.h"
#include "foapi.h"
#include "hostinfo.h"
#include "scsiprobe.h"
#include "targetdiscovery.h"

namespace {

// UpdateLunData takes this status and the next one as an empty persistent list rather than as an
// error.
const SD_UINT32 kStoreEmpty = 0x20000076u;
const SD_UINT32 kStoreNoPort = 0x20000078u;
// Default byte for each LUN of a target that gets a fresh entry in SaveLunData.
const SD_UINT8 kLunEnabled = 0x80;
// Used for summary entries built from discovery data, which have no driver entry to copy a loop ID
// from.
const SD_UINT16 kNewTargetLoopId = 0xFFFF;

bool Unconfigured(SD_UINT8 mp)
{
    return (mp & TARGET_MP_UNCONFIGURED) != 0;
}

bool Unbound(const DUZTarget* target)
{
    return target->TargetBindFlags == TARGET_UNBOUND;
}

// True only for the change from configured to unconfigured; a target that was already unconfigured
// does not qualify.
bool NewlyUnconfigured(const DUZTarget* target)
{
    return !Unconfigured(target->TargetMultipathControl) && Unconfigured(target->TargetNewMultipathControl);
}

// TARGET_MP_NONE as the new value means that no change was requested, so the current unconfigured
// state holds.
bool StaysUnconfigured(const DUZTarget* target)
{
    return Unconfigured(target->TargetMultipathControl) && target->TargetNewMultipathControl == TARGET_MP_NONE;
}

// Differs from the port summary rule in one case. A target that is already unconfigured, with a
// new value that carries the unconfigured bit but is not TARGET_MP_NONE, passes here and is kept
// out of the summary.
bool ExcludedFromLunData(const DUZTarget* target)
{
    return Unbound(target) || NewlyUnconfigured(target) || StaysUnconfigured(target);
}

// Tests the new value alone for the unconfigured bit, whatever the current state is.
// SaveTargetData relies on this when it copies the new value into an entry.
bool ExcludedFromPortSummary(const DUZTarget* target)
{
    return Unbound(target) || Unconfigured(target->TargetNewMultipathControl) || StaysUnconfigured(target);
}

void FreeList(void* list)
{
    if (list != NULL)
        CoreFree(list);
}

SD_UINT16 Instance(const DUZDevice* device)
{
    return static_cast<SD_UINT16>(device->DeviceNumber);
}

// Entries hold one byte for the target ID, so 0x0105 is written as 0x05.
SD_UINT8 LowTargetId(const DUZTarget* target)
{
    return static_cast<SD_UINT8>(target->DiscTargetProperty.TargetID & 0xFFu);
}

// The new LUN values of a target into its LUN bytes; zero instead when newly unconfigured and asked.
void ApplyNewLunValues(const DUZTarget* target, SD_UINT8* data, bool zeroWhenUnconfigured)
{
    // Without new LUN data the bytes stay as the caller prepared them: the driver's values or the
    // enabled default.
    if ((target->TargetAgentFlags & TARGET_AGENT_NEW_LUN_DATA) == 0)
        return;
    // Zeroing matters only to UpdateLunEntry, which keeps unconfigured targets in its list.
    // SaveLunData drops them beforehand and passes false.
    bool zero = zeroWhenUnconfigured && NewlyUnconfigured(target);
    for (const DUZLun* lun = target->LunList.first; lun != NULL; lun = lun->next) {
        if (lun->LunID < FO_MAX_LUNS)
            data[lun->LunID] = zero ? 0 : lun->LunNewData;
    }
}

// Both names must match. EntryCount needs no clamp here because the list passed in is built
// through AppendLunEntry, which stops at FO_MAX_TARGETS.
bool InLunList(const FOLUNDATALIST* list, const DUZTarget* target)
{
    for (SD_UINT16 i = 0; i < list->EntryCount; ++i) {
        if (memcmp(list->DataEntry[i].NodeName, target->DiscTargetProperty.NodeWWN, 8) == 0 &&
            memcmp(list->DataEntry[i].PortName, target->DiscTargetProperty.PortWWN, 8) == 0)
            return true;
    }
    return false;
}

// The port's binding mode decides what identifies a target: both names together, or the three-byte
// port ID alone.
bool InSummary(const FOPORTSUMMARYLISTBUFFER* summary, const DUZTarget* target, bool byPortName)
{
    const DISCTARGETPROPERTY& property = target->DiscTargetProperty;
    for (SD_UINT16 i = 0; i < summary->EntryCount; ++i) {
        const FOPORTSUMMARYENTRY& entry = summary->Entry[i];
        bool same = byPortName
                        ? memcmp(entry.NodeName, property.NodeWWN, 8) == 0 && memcmp(entry.PortName, property.PortWWN, 8) == 0
                        : memcmp(entry.PortId, property.PortID, 3) == 0;
        if (same)
            return true;
    }
    return false;
}

// The next free entry of a list, NULL when its 256 entries are used.
FOEXTERNALLUNDATAENTRY* AppendLunEntry(FOLUNDATALIST* list)
{
    // With EntryCount at 255 the last slot, DataEntry[255], is still handed out and the count
    // becomes 256; the next call logs and fails.
    if (list->EntryCount >= FO_MAX_TARGETS) {
        CoreLogMessage(CORE_MSG_ERROR, "SaveLinuxDeviceConfiguration: More than %d targets for FOLunDataList",
                       FO_MAX_TARGETS);
        return NULL;
    }
    // The slot counts as used as soon as it is returned, so the caller has to fill it completely.
    return &list->DataEntry[list->EntryCount++];
}

// Works as AppendLunEntry does: it returns a counted slot, or NULL once the summary is full, which
// makes SaveTargetData give up before writing.
FOPORTSUMMARYENTRY* AppendSummaryEntry(FOPORTSUMMARYLISTBUFFER* summary)
{
    if (summary->EntryCount >= FO_MAX_TARGETS) {
        CoreLogMessage(CORE_MSG_ERROR, "SaveLinuxDeviceConfiguration: More than %d targets for FOPortSummaryList",
                       FO_MAX_TARGETS);
        return NULL;
    }
    return &summary->Entry[summary->EntryCount++];
}

// Limits a count read through the driver interface before it bounds a loop over a fixed array; 300
// becomes 256, while 12 stays 12.
SD_UINT16 EntryCount(SD_UINT16 count)
{
    return count > FO_MAX_TARGETS ? FO_MAX_TARGETS : count;
}

// Steps 2 to 6 of the save: the store's new LUN data list.
SD_INT32 SaveLunData(DUZDevice* device, FOHBADATA* hba, FOLUNDATALIST* driver, FOLUNDATALIST* fresh)
{
    // The last argument selects the source: 0 reads the driver's active list here, while 1 in the
    // write at the end addresses the persistent store.
    SD_UINT32 status = ISDFoGetLunData(device->DeviceHandle, Instance(device), hba, driver, 0);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_ERROR, "SaveLinuxDeviceConfiguration: Unable to get lun data (0x%x) (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    SD_UINT16 count = EntryCount(driver->EntryCount);
    // The first pass carries over the driver's entries whose targets are discovered and not
    // excluded. An entry without a target is left out of the new list.
    for (SD_UINT16 i = 0; i < count; ++i) {
        const FOEXTERNALLUNDATAENTRY& entry = driver->DataEntry[i];
        DUZTarget* target = FindTargetByWWNNAndWWPNInTargetList(device, entry.NodeName, entry.PortName);
        if (target == NULL)
            continue;
        if (ExcludedFromLunData(target)) {
            CoreLogMessage(CORE_MSG_DEBUG,
                           "Not adding unconfigured/unbound target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) to "
                           "FOLunDataList [mp=%02x, nmp=%02x]",
                           DUZ_WWN_ARGS(entry.PortName), target->TargetMultipathControl,
                           target->TargetNewMultipathControl);
            continue;
        }
        // A full list ends the function before ISDFoSetLunData, so no shortened list is written.
        FOEXTERNALLUNDATAENTRY* added = AppendLunEntry(fresh);
        if (added == NULL)
            return -1;
        *added = entry;
        // Must follow the copy of the entry, since the new LUN values replace only the bytes of
        // LUNs known to the target.
        ApplyNewLunValues(target, added->Data, false);
    }
    // The second pass adds discovered targets that the driver did not report. The check against
    // the new list prevents duplicates of the first pass and of targets added earlier in this one.
    for (DUZTarget* target = device->TargetList.first; target != NULL; target = target->next) {
        if (InLunList(fresh, target) || ExcludedFromLunData(target))
            continue;
        CoreLogMessage(CORE_MSG_DEBUG,
                       "Adding newly configured target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) to FOLunDataList",
                       DUZ_WWN_ARGS(target->DiscTargetProperty.PortWWN));
        FOEXTERNALLUNDATAENTRY* added = AppendLunEntry(fresh);
        if (added == NULL)
            return -1;
        memset(added, 0, sizeof(*added));
        memcpy(added->NodeName, target->DiscTargetProperty.NodeWWN, 8);
        memcpy(added->PortName, target->DiscTargetProperty.PortWWN, 8);
        added->TargetId = LowTargetId(target);
        // All LUNs start enabled and the new values are laid over them, so the order matters. If
        // only LUN 5 is known, with new LUN data of 0, Data[5] ends as 0 and every other byte
        // stays 0x80.
        memset(added->Data, kLunEnabled, sizeof(added->Data));
        ApplyNewLunValues(target, added->Data, false);
    }
    // Reached only after both passes have completed, with the new list as the sole input; the
    // driver's list is not modified in this function.
    status = ISDFoSetLunData(device->DeviceHandle, Instance(device), hba, fresh, 1);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_ERROR, "SaveLinuxDeviceConfiguration: Unable to update lun data - (0x%x) (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    return 0;
}

// Steps 7 to 10 of the save: the store's new port summary.
SD_INT32 SaveTargetData(DUZDevice* device, FOHBADATA* hba, FOPORTSUMMARYLISTBUFFER* driver,
                        FOPORTSUMMARYLISTBUFFER* fresh)
{
    // Logged as a warning, but still ends the save with -1. The LUN data has been written to the
    // store by then.
    SD_UINT32 status = ISDFoGetTargetData(device->DeviceHandle, Instance(device), hba, driver, 0);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_WARNING, "SaveLinuxDeviceConfiguration: Unable to get target data (0x%x) (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    SD_UINT16 count = EntryCount(driver->EntryCount);
    // Same two passes as for the LUN data, but the lookup may also match by port ID, and the
    // stricter summary exclusion applies.
    for (SD_UINT16 i = 0; i < count; ++i) {
        const FOPORTSUMMARYENTRY& entry = driver->Entry[i];
        DUZTarget* target =
            FindTargetByWWNNAndWWPNOrPortIdInTargetList(device, entry.NodeName, entry.PortName, entry.PortId);
        if (target == NULL)
            continue;
        if (ExcludedFromPortSummary(target)) {
            CoreLogMessage(CORE_MSG_DEBUG,
                           "Not adding unconfigured/unbound target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) to "
                           "FOPortSummaryList [mp=%02x, nmp=%02x]",
                           DUZ_WWN_ARGS(entry.PortName), target->TargetMultipathControl,
                           target->TargetNewMultipathControl);
            continue;
        }
        FOPORTSUMMARYENTRY* added = AppendSummaryEntry(fresh);
        if (added == NULL)
            return -1;
        *added = entry;
        // The copied entry still holds the driver's old state, so the requested value replaces it.
        // The exclusion above guarantees that this value lacks the unconfigured bit.
        added->MultipathControl = target->TargetNewMultipathControl;
        added->TargetId = LowTargetId(target);
    }
    // Asked once before the loop, as the answer belongs to the port and not to a single target.
    bool byPortName = CoreBindsByPortName(device);
    for (DUZTarget* target = device->TargetList.first; target != NULL; target = target->next) {
        // When binding is by port ID, a target whose ID is already in the summary is not added
        // again, even if its names differ.
        if (InSummary(fresh, target, byPortName) || ExcludedFromPortSummary(target))
            continue;
        const DISCTARGETPROPERTY& property = target->DiscTargetProperty;
        CoreLogMessage(CORE_MSG_DEBUG,
                       "Adding newly configured target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) with target 0x%x  to "
                       "FOPortSummaryList",
                       DUZ_WWN_ARGS(property.PortWWN), property.TargetID);
        FOPORTSUMMARYENTRY* added = AppendSummaryEntry(fresh);
        if (added == NULL)
            return -1;
        // Fields not assigned below go to the store as zero.
        memset(added, 0, sizeof(*added));
        added->LoopId = kNewTargetLoopId;
        added->PathId = static_cast<SD_UINT8>(property.BusNumber & 0xFFu);
        added->TargetId = LowTargetId(target);
        added->DeviceFlags = target->TargetFlags;
        added->BaseLunNumber = target->TargetBaseLunNumber;
        added->MultipathControl = target->TargetNewMultipathControl;
        memcpy(added->NodeName, property.NodeWWN, 8);
        memcpy(added->PortName, property.PortWWN, 8);
        memcpy(added->PortId, property.PortID, 3);
    }
    status = ISDFoSetTargetData(device->DeviceHandle, Instance(device), hba, fresh, 1);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_ERROR, "SaveLinuxDeviceConfiguration: Unable to update target data - (0x%x) (%s)",
                       status, SDGetErrorString(status));
        return -1;
    }
    return 0;
}

// Only the port name is compared. A store list that was cleared because the store had no data has
// a count of 0, so the answer is false for each port.
bool InPersistentConfiguration(const FOLUNDATALIST* store, const SD_UINT8* portName)
{
    SD_UINT16 count = EntryCount(store->EntryCount);
    for (SD_UINT16 i = 0; i < count; ++i) {
        if (memcmp(store->DataEntry[i].PortName, portName, 8) == 0) {
            CoreLogMessage(CORE_MSG_DEBUG,
                           "Port (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) has previous persistent data...",
                           DUZ_WWN_ARGS(portName));
            return true;
        }
    }
    return false;
}

// A newly configured storage target of the alternate OEM failover process starts with its LUNs disabled.
void DisableLunsOfOemTarget(DUZDevice* device, DUZTarget* target, SD_UINT8* data)
{
    SD_UINT8 inquiry[SCSI_INQUIRY_SIZE];
    SD_UINT8 sense[SCSI_SENSE_SIZE];
    memset(inquiry, 0, sizeof(inquiry));
    // Standard inquiry data holds the vendor identification from byte 8 on; comparing three
    // characters ignores the padding after them. A failed inquiry counts as no match, and the LUN
    // bytes stay as they are.
    if (CoreScsiInquiry(device, target, 0, inquiry, sense) != 0 || memcmp(inquiry + 8, "DGC", 3) != 0)
        return;
    HostInformation host;
    memset(&host, 0, sizeof(host));
    // Clears the whole LUN array, including values that ApplyNewLunValues has just written. If the
    // host information cannot be read, nothing is cleared.
    if (GetHostInformation(&host) == 0 && host.bOEM_AlternateFailoverProcessDetected)
        memset(data, 0, FO_MAX_LUNS);
}

// Edits the driver's entry in place, so the entry stays in the list whatever the target's state.
// Unconfigured targets are expressed through their values, not by removal as in SaveLunData.
void UpdateLunEntry(DUZDevice* device, DUZTarget* target, const FOLUNDATALIST* store, FOEXTERNALLUNDATAENTRY* entry)
{
    // This changes the target itself, and must come before the new LUN values are applied. A
    // bound-out target that was configured until now then counts as newly unconfigured, so its
    // known LUNs are zeroed if it has new LUN data. UpdateTargetData later sees the changed value
    // too.
    if (Unbound(target)) {
        target->TargetNewMultipathControl = TARGET_MP_UNCONFIGURED;
        CoreLogMessage(CORE_MSG_DEBUG,
                       "LUN Not adding unbound target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) to FOPortSummaryList "
                       "[mp=%02x, nmp=%02x]",
                       DUZ_WWN_ARGS(entry->PortName), target->TargetMultipathControl,
                       target->TargetNewMultipathControl);
    }
    bool persistent = InPersistentConfiguration(store, entry->PortName);
    entry->TargetId = LowTargetId(target);
    ApplyNewLunValues(target, entry->Data, true);
    // All three must hold: the agent flag, an unconfigured current state and a new value without
    // the unconfigured bit. A target that was already configured is therefore never treated as
    // new.
    bool newlyConfigured = (target->TargetAgentFlags & TARGET_AGENT_UNCONFIGURED) != 0 &&
                           Unconfigured(target->TargetMultipathControl) &&
                           !Unconfigured(target->TargetNewMultipathControl);
    // A port with an earlier persistent entry keeps its LUN values. The call comes last because
    // ApplyNewLunValues would otherwise write over the cleared bytes.
    if (newlyConfigured && !persistent)
        DisableLunsOfOemTarget(device, target, entry->Data);
}

// Reads both lists but writes back only the driver's, after editing. The store's list serves just
// to tell whether a port had persistent data before.
SD_INT32 UpdateLunData(DUZDevice* device, FOHBADATA* hba, FOLUNDATALIST* driver, FOLUNDATALIST* store,
                       SD_UINT16 persistent)
{
    SD_UINT32 status = ISDFoGetLunData(device->DeviceHandle, Instance(device), hba, driver, 0);
    // Both reads share one status, so the store is read only after the driver's list has arrived.
    if (status == 0)
        status = ISDFoGetLunData(device->DeviceHandle, Instance(device), hba, store, 1);
    if (status == kStoreEmpty || status == kStoreNoPort) {
        // Resets EntryCount to 0, so InPersistentConfiguration finds no port and newly configured
        // targets count as having no earlier data.
        memset(store, 0, sizeof(*store));
    } else if (status != 0) {
        CoreLogMessage(CORE_MSG_ERROR, "UpdateDeviceConfiguration: Unable to get lun data (0x%x) (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    SD_UINT16 count = EntryCount(driver->EntryCount);
    for (SD_UINT16 i = 0; i < count; ++i) {
        FOEXTERNALLUNDATAENTRY* entry = &driver->DataEntry[i];
        DUZTarget* target = FindTargetByWWNNAndWWPNInTargetList(device, entry->NodeName, entry->PortName);
        // Entries without a discovered target go back unchanged, since the list is written as a
        // whole.
        if (target != NULL)
            UpdateLunEntry(device, target, store, entry);
    }
    // The entry count is the one the driver reported. Targets that the driver does not list are
    // not added here, unlike in SaveLunData.
    status = ISDFoSetLunData(device->DeviceHandle, Instance(device), hba, driver, persistent);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_ERROR, "UpdateDeviceConfiguration: Unable to update lun data - (0x%x) (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    return 0;
}

// Relies on UpdateLunData having run first, because that step may set the new multipath value of
// unbound targets.
SD_INT32 UpdateTargetData(DUZDevice* device, FOHBADATA* hba, FOPORTSUMMARYLISTBUFFER* driver, SD_UINT16 persistent)
{
    SD_UINT32 status = ISDFoGetTargetData(device->DeviceHandle, Instance(device), hba, driver, 0);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_WARNING, "UpdateDeviceConfiguration: Unable to get target data (0x%x) (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    SD_UINT16 count = EntryCount(driver->EntryCount);
    for (SD_UINT16 i = 0; i < count; ++i) {
        FOPORTSUMMARYENTRY& entry = driver->Entry[i];
        DUZTarget* target =
            FindTargetByWWNNAndWWPNOrPortIdInTargetList(device, entry.NodeName, entry.PortName, entry.PortId);
        // Not an error: the entry remains in the list with its old values and the result is
        // unaffected.
        if (target == NULL) {
            CoreLogMessage(CORE_MSG_DEBUG,
                           "Target Not found from FO data WWPN (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x), PID "
                           "(%02x:%02x:%02x)",
                           DUZ_WWN_ARGS(entry.PortName), entry.PortId[0], entry.PortId[1], entry.PortId[2]);
            continue;
        }
        // An unbound target is written as unconfigured whatever its new value says. Only the entry
        // is changed here, not the target.
        if (Unbound(target)) {
            entry.MultipathControl = TARGET_MP_UNCONFIGURED;
            CoreLogMessage(CORE_MSG_DEBUG,
                           "Target Not adding unbound target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) to "
                           "FOPortSummaryList [mp=%02x, nmp=%02x]",
                           DUZ_WWN_ARGS(entry.PortName), target->TargetMultipathControl,
                           target->TargetNewMultipathControl);
        } else {
            entry.MultipathControl = target->TargetNewMultipathControl;
        }
        // Applies to bound and unbound targets alike, so the entry follows the target ID currently
        // held in the discovery data.
        entry.TargetId = LowTargetId(target);
    }
    status = ISDFoSetTargetData(device->DeviceHandle, Instance(device), hba, driver, persistent);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_ERROR, "UpdateDeviceConfiguration: Unable to update target data - (0x%x) (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    return 0;
}

}  // namespace

SD_INT32 SaveDeviceConfiguration(DUZDevice* device)
{
    return SaveLinuxDeviceConfiguration(device);
}

// Saves in two stages, LUN data first and the port summary only if that succeeded. There is no
// rollback: when the second stage fails, -1 is returned while the new LUN data is already in the
// store.
SD_INT32 SaveLinuxDeviceConfiguration(DUZDevice* device)
{
    if (device == NULL)
        return -1;
    // Tested before anything is allocated, so this return has nothing to release, and it gives
    // callers a code distinct from the general -1.
    if (CoreIsAdapterPortInMaintenanceMode(device)) {
        CoreLogMessage(CORE_MSG_DEBUG,
                       "SaveLinuxDeviceConfiguration: Command not supported. Current HBA instance %d (%s) is in "
                       "mainternance mode!",
                       device->DeviceNumber, reinterpret_cast<const char*>(device->DeviceNodeProperty.Model));
        return CORE_ERR_MAINTENANCE_MODE;
    }
    FOHBADATA hba;
    CoreFillFoHbaData(device, &hba);
    FOLUNDATALIST* driver = static_cast<FOLUNDATALIST*>(CoreZMalloc(sizeof(FOLUNDATALIST)));
    FOLUNDATALIST* fresh = static_cast<FOLUNDATALIST*>(CoreZMalloc(sizeof(FOLUNDATALIST)));
    // Stays -1 when either allocation fails, which also skips the second stage.
    SD_INT32 result = -1;
    if (driver == NULL || fresh == NULL)
        CoreLogMessage(CORE_MSG_ERROR, "SaveLinuxDeviceConfiguration: Unable to allocate memory for Lun data");
    else
        result = SaveLunData(device, &hba, driver, fresh);
    // FreeList accepts NULL, so one cleanup path serves both full and partial allocation. The LUN
    // lists are released before the summary buffers are requested, which keeps the two pairs from
    // being held together.
    FreeList(driver);
    FreeList(fresh);
    if (result != 0)
        return result;
    FOPORTSUMMARYLISTBUFFER* targets =
        static_cast<FOPORTSUMMARYLISTBUFFER*>(CoreZMalloc(sizeof(FOPORTSUMMARYLISTBUFFER)));
    FOPORTSUMMARYLISTBUFFER* summary =
        static_cast<FOPORTSUMMARYLISTBUFFER*>(CoreZMalloc(sizeof(FOPORTSUMMARYLISTBUFFER)));
    result = targets == NULL || summary == NULL ? -1 : SaveTargetData(device, &hba, targets, summary);
    FreeList(targets);
    FreeList(summary);
    return result;
}

// Changes the existing driver entries and writes them to the destination chosen by option, in
// contrast to the save, which builds new lists. A failure in the LUN stage skips the target stage.
SD_INT32 UpdateDeviceConfiguration(DUZDevice* device, SD_INT32 option)
{
    if (device == NULL)
        return -1;
    // Without discovered targets no entry could be matched, so this counts as success and the
    // driver is not called.
    if (device->TargetList.first == NULL)
        return 0;
    // Passed on as the last argument of both set calls, the place where the save functions pass 1
    // for the persistent store.
    SD_UINT16 persistent = static_cast<SD_UINT16>(option);
    FOHBADATA hba;
    CoreFillFoHbaData(device, &hba);
    FOLUNDATALIST* driver = static_cast<FOLUNDATALIST*>(CoreZMalloc(sizeof(FOLUNDATALIST)));
    FOLUNDATALIST* store = static_cast<FOLUNDATALIST*>(CoreZMalloc(sizeof(FOLUNDATALIST)));
    SD_INT32 result = -1;
    if (driver == NULL || store == NULL)
        CoreLogMessage(CORE_MSG_ERROR, "UpdateDeviceConfiguration: Unable to allocate memory for Lun data");
    else
        result = UpdateLunData(device, &hba, driver, store, persistent);
    FreeList(driver);
    FreeList(store);
    if (result != 0)
        return result;
    FOPORTSUMMARYLISTBUFFER* targets =
        static_cast<FOPORTSUMMARYLISTBUFFER*>(CoreZMalloc(sizeof(FOPORTSUMMARYLISTBUFFER)));
    // One buffer is enough here, because the summary is edited in place and no store copy is
    // consulted. A failed allocation returns -1 without a log message.
    result = targets == NULL ? -1 : UpdateTargetData(device, &hba, targets, persistent);
    FreeList(targets);
    return result;
}
