// Failover data of discovered targets: the driver's LUN data, target data and current paths.
#include <cstring>

#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "foapi.h"
#include "scsiprobe.h"
#include "targetdiscovery.h"

namespace {

// Compares exactly eight bytes, the length of a port name, so the caller must pass at least that
// many.
bool IsZeroName(const SD_UINT8* name)
{
    static const SD_UINT8 kZero[8] = {0};
    return memcmp(name, kZero, sizeof(kZero)) == 0;
}

void ApplyLunData(DUZTarget* target, const FOEXTERNALLUNDATAENTRY& entry)
{
    // Either sign is enough: the target flag or a discovered target type of 2.
    bool nvme = (target->TargetFlags & TARGET_FLAG_NVME) != 0 || target->DiscTargetProperty.TargetType == 2;
    for (DUZLun* lun = target->LunList.first; lun != NULL; lun = lun->next) {
        // LunID indexes entry.Data, so a LUN at or above FO_MAX_LUNS is passed over and keeps its
        // old data and flags.
        if (lun->LunID >= FO_MAX_LUNS)
            continue;
        lun->LunData = entry.Data[lun->LunID];
        if (nvme) {
            lun->LunFlags |= LUN_FLAG_NVME;
            memcpy(lun->NvmeLunRevision, target->NvmeTargetInfo.FWRevision, sizeof(lun->NvmeLunRevision));
        }
    }
    // Set even when the target has no LUN or all of them were passed over, so the flag means that
    // an entry was matched, not that a LUN changed.
    target->TargetAgentFlags |= TARGET_AGENT_LUN_DATA;
}

// Marks the LUNs of a target that the driver runs over this port's path to it.
void MarkCurrentPaths(DUZTarget* target, const FOPATHSINFO& paths)
{
    for (DUZLun* lun = target->LunList.first; lun != NULL; lun = lun->next) {
        if (lun->LunID >= FO_MAX_LUNS)
            continue;
        SD_UINT8 index = paths.CurrentPathIndex[lun->LunID];
        // 0xFF is not an index into PathEntry. A LUN with this value counts as current on this
        // port without any comparison.
        if (index == 0xFF) {
            lun->LunIsCurrentPath = 1;
            continue;
        }
        const FOPATHENTRY& path = paths.PathEntry[index];
        // The path must run over this adapter and end at this target's port. With
        // CurrentPathIndex[3] equal to 1, PathEntry[1] is compared; if its HbaInstance differs,
        // LUN 3 is not marked. The mark is only set here, so a LUN already marked stays so.
        if (path.HbaInstance == paths.HbaInstance &&
            memcmp(path.PortName, target->DiscTargetProperty.PortWWN, sizeof(path.PortName)) == 0)
            lun->LunIsCurrentPath = 1;
    }
}

}  // namespace

// Matches the driver's entries to discovered targets by node and port name. One entry without a
// target makes the result -1, yet the remaining entries are still applied, so -1 can also mean
// partly updated targets.
SD_INT32 RetrieveLunDataForTargets(DUZDevice* device)
{
    if (device == NULL)
        return -1;
    SD_UINT32 status = 0;
    FOLUNDATALIST* list = CoreReadFoLunData(device, 0, &status);
    // A NULL list with status 0 also returns -1, but without a log message.
    if (list == NULL) {
        if (status != 0)
            CoreLogMessage(CORE_MSG_WARNING, "RetrieveLunDataForTargets: Unable to get lun data (0x%x) (%s)", status,
                           SDGetErrorString(status));
        return -1;
    }
    SD_INT32 result = 0;
    SD_UINT16 count = list->EntryCount > FO_MAX_TARGETS ? FO_MAX_TARGETS : list->EntryCount;
    for (SD_UINT16 i = 0; i < count; ++i) {
        const FOEXTERNALLUNDATAENTRY& entry = list->DataEntry[i];
        // An entry without a port name does not count as a failure, unlike a named entry whose
        // target is not found.
        if (IsZeroName(entry.PortName)) {
            CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunDataForTargets: Skipping lun data entry (%d) without port name", i);
            continue;
        }
        DUZTarget* target = FindTargetByWWNNAndWWPNInTargetList(device, entry.NodeName, entry.PortName);
        if (target == NULL) {
            CoreLogMessage(CORE_MSG_INFO, "Unable to find target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for lun data",
                           DUZ_WWN_ARGS(entry.PortName));
            result = -1;
            continue;
        }
        ApplyLunData(target, entry);
    }
    CoreFree(list);
    return result;
}

// Takes the multipath state from the driver's summary, then refreshes four discovery fields of
// each matched target. As with the LUN data, an unmatched entry turns the result into -1 without
// stopping the loop.
SD_INT32 RetrieveTargetDataForTargets(DUZDevice* device)
{
    if (device == NULL)
        return -1;
    SD_UINT32 status = 0;
    FOPORTSUMMARYLISTBUFFER* summary = CoreReadFoTargetData(device, 0, &status);
    if (summary == NULL) {
        if (status != 0)
            CoreLogMessage(CORE_MSG_WARNING, "RetrieveTargetDataForTargets: Unable to get target data (0x%x) (%s)",
                           status, SDGetErrorString(status));
        return -1;
    }
    SD_INT32 result = 0;
    SD_UINT16 count = summary->EntryCount > FO_MAX_TARGETS ? FO_MAX_TARGETS : summary->EntryCount;
    for (SD_UINT16 i = 0; i < count; ++i) {
        const FOPORTSUMMARYENTRY& entry = summary->Entry[i];
        DUZTarget* target =
            FindTargetByWWNNAndWWPNOrPortIdInTargetList(device, entry.NodeName, entry.PortName, entry.PortId);
        if (target == NULL) {
            CoreLogMessage(CORE_MSG_DEBUG,
                           "Unable to find target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for target data",
                           DUZ_WWN_ARGS(entry.PortName));
            result = -1;
            continue;
        }
        // Drops any pending value, because the current one is being reloaded from the driver. A
        // new setting must therefore be made after this call.
        target->TargetNewMultipathControl = 0;
        target->TargetMultipathControl = entry.MultipathControl;
        // The query works on a copy, so a failed call leaves the target as it was. Only the four
        // fields below are taken over, which keeps the names and port ID that the lookups depend
        // on. A failure here does not change the result.
        DISCTARGETPROPERTY property = target->DiscTargetProperty;
        if (SDGetDiscTargetProperty(device->DeviceHandle, 0, entry.TargetId, 0, &property) == 0) {
            target->DiscTargetProperty.BusNumber = property.BusNumber;
            target->DiscTargetProperty.LoopID = property.LoopID;
            target->DiscTargetProperty.PortType = property.PortType;
            target->DiscTargetProperty.PortState = property.PortState;
        }
    }
    CoreFree(summary);
    return result;
}

// Asks the driver for the paths of each configured and probed target, reusing one heap buffer for
// all of them. A failed query gives -1 at the end, but the other targets are still processed.
SD_INT32 RetrievePathInfoForTargets(DUZDevice* device)
{
    if (device == NULL)
        return -1;
    FOPATHSINFO* paths = static_cast<FOPATHSINFO*>(CoreZMalloc(sizeof(FOPATHSINFO)));
    if (paths == NULL)
        return -1;
    SD_INT32 result = 0;
    for (DUZTarget* target = device->TargetList.first; target != NULL; target = target->next) {
        if ((target->TargetAgentFlags & TARGET_AGENT_CONFIGURED) == 0 || (target->TargetFlags & TARGET_FLAG_PROBED) == 0)
            continue;
        FOGETPATHS query;
        memset(&query, 0, sizeof(query));
        query.HbaInstance = static_cast<SD_UINT8>(device->DeviceNumber & 0xFFu);
        const DISCTARGETPROPERTY& property = target->DiscTargetProperty;
        // TargetMultipathControl is filled by RetrieveTargetDataForTargets, so that call has to
        // come first for the query to use the driver's current setting.
        bool byPortName = (target->TargetMultipathControl & TARGET_MP_BY_PORT_NAME) != 0;
        query.HbaAddr.AddressType = byPortName ? SD_ADDRESS_PORT_WWN : SD_ADDRESS_NODE_WWN;
        // The eight bytes go into the same field in both cases; AddressType tells which kind of
        // name they hold.
        memcpy(query.HbaAddr.AddressUsing.PortWWN, byPortName ? property.PortWWN : property.NodeWWN, 8);
        // Cleared for each target, so path indexes of the previous one cannot mark LUNs of this
        // one.
        memset(paths, 0, sizeof(*paths));
        SD_UINT32 status = ISDFoGetPaths(device->DeviceHandle, &query, paths, 0);
        if (status != 0) {
            CoreLogMessage(CORE_MSG_INFO,
                           "ISDFoGetPaths: Unable to query target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for path "
                           "information (0x%x) (%s)",
                           DUZ_WWN_ARGS(property.NodeWWN), status, SDGetErrorString(status));
            result = -1;
            continue;
        }
        MarkCurrentPaths(target, *paths);
    }
    CoreFree(paths);
    return result;
}
