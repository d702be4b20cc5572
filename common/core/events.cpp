// Polling loop and the handlers of adapter events, port states and LUN current paths.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "corelog.h"
#include "fabric.h"
#include "devicelist.h"
#include "events.h"
#include "foapi.h"
#include "oss.h"
#include "prefs.h"

namespace {

// Runs the adapter polling loop and turns what a pass finds into status bits, alarms and rebuild
// requests. A regular pass drains adapter events, then reads port states, then LUN paths, all
// inside the critical section. The event and port handlers share DeviceStatus, so a link down
// recorded from an event is recognised when the port state is read. They return
// CORE_REBUILD_DEVICES instead of rebuilding, and the loop acts on it only after the walks over
// the device list have ended. Devices must be initialised before the first pass.
const SD_UINT32 kLinkStateBits = 0x20 | 0x40 | 0x80 | 0x100;
const SD_UINT16 kPortUp = 1;
// A path index with this value selects no entry in PathEntry, so FollowPaths must test for it
// before indexing.
const SD_UINT8 kUnknownPath = 255;
const SD_UINT8 kPathsByPortWwn = 0x10;
const SD_UINT16 kTargetConfigured = 0x2;
const SD_UINT32 kTargetProbed = 0x1;
const SD_UINT32 kStatisticsOn = 2;
const SD_UINT32 kStatisticsOff = 0;
const time_t kBeaconSeconds = 5;

// True until one loop iteration has finished. Nothing in the loop sets it back, so a second call
// of CorePollingLoop in the same process has no first pass.
bool g_firstPass = true;

// What one event code does to the status collected from a batch: the clear bits are removed first,
// then the set bits are added. A rule with rebuild set makes the whole batch ask for a new device
// list.
struct EventRule {
    SD_UINT32 code;
    const char* text;
    SD_INT32 clear;
    SD_INT32 set;
    bool rebuild;
};

const EventRule kEventRules[] = {
    {1, "Lip Occurred", 0, DEVICE_STATUS_LIP, false},
    {2, "Link Up", DEVICE_STATUS_LINK_DOWN, DEVICE_STATUS_LINK_UP, false},
    {3, "Link Down", 0, DEVICE_STATUS_LINK_DOWN, true},
    {4, "Lip Reset Occurred", 0, 0, false},
    {5, "SCR Update", 0, DEVICE_STATUS_FABRIC_UPDATE, true},
    {6, "Device Update", 0, DEVICE_STATUS_FABRIC_UPDATE, true},
    {8, "Dport Diagnosis", 0, DEVICE_STATUS_DPORT, false},
    {9, "FEC Active", 0, DEVICE_STATUS_FEC, false},
};

// Stands in for codes without a rule, such as 7. It changes no bits and asks for no rebuild, so an
// unexpected event is only logged.
const EventRule kUnknownEvent = {0, "**Unknown**", 0, 0, false};

// Returns a reference to a constant with static lifetime, so callers may keep it. The linear
// search takes the first match, and codes must therefore stay unique in the table.
const EventRule& RuleOf(SD_UINT32 code)
{
    for (const EventRule& rule : kEventRules) {
        if (rule.code == code)
            return rule;
    }
    return kUnknownEvent;
}

// The status bit of a LinkState2 value, 0 for other values.
SD_INT32 LinkStateBit(SD_UINT32 linkState2)
{
    switch (linkState2) {
    case 1: return 0x20;
    case 4: return 0x40;
    case 5: return 0x80;
    case 6: return 0x100;
    default: return 0;
    }
}

// Ends a handler that may have asked for a rebuild of the device list.
SD_INT32 RebuildResult(bool rebuild, const char* trace)
{
    if (!rebuild)
        return 0;
    // In single user mode the request is only recorded as a configuration change. The caller gets
    // 0 and leaves the device list alone.
    if (CoreInSingleUserMode()) {
        CoreSetConfigChange(1);
        return 0;
    }
    CoreLogMessage(CORE_MSG_INFO, "%s", trace);
    return CORE_REBUILD_DEVICES;
}

// Tells whether a port state change may lead to a rebuild. With AEN handling switched off, the
// status bits and alarms are still updated, but the device list stays as it is.
bool AskRebuild()
{
    if (!CoreGetSkipAen())
        return true;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreHandlePortStateChange: Skipping Rebuild due to disabled AEN");
    return false;
}

void NotifyStatus(DUZDevice* device)
{
    CoreGenerateHostNotificationAlarm(device->DeviceNumber, ALARM_STATUS, device->DeviceStatus, NULL);
}

// Fetches one device's pending events and folds them into a single new status, so a batch causes
// at most one alarm. Returns true when a rule in the batch wants a rebuild, even if the status did
// not change. An unsupported device, a failed query or an empty batch returns false and leaves
// DeviceStatus untouched.
bool HandleDeviceEvents(DUZDevice* device)
{
    if (!(device->DeviceAbilityFlags & DUZ_ABILITY_AEN_ENABLED)) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreHandleAEN: Skipping Device [%u] (AEN Unsupported)", device->DeviceNumber);
        return false;
    }
    ASYNCEVENT events[AEN_MAX_EVENTS];
    memset(events, 0, sizeof(events));
    SD_UINT32 count = 0;
    SD_UINT32 status = SDGetAen(device->DeviceHandle, events, sizeof(events), &count);
    if (status != SD_STATUS_SUCCESS) {
        CoreLogMessage(CORE_MSG_INFO, "SDGetAen: Unable to complete query on device[%u]: (0x%x) (%s)",
                       device->DeviceNumber, status, SDGetErrorString(status));
        return false;
    }
    // The reported count can exceed what the array holds, so it is cut to the array size before it
    // bounds the loop.
    if (count > AEN_MAX_EVENTS) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreHandleAEN: Device [%u] ajusted count to 64", device->DeviceNumber);
        count = AEN_MAX_EVENTS;
    }
    if (count == 0)
        return false;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreHandleAEN: Device [%u] has (%u) events", device->DeviceNumber, count);
    // Starts from zero and not from DeviceStatus, so a rule's clear bits act only on bits set
    // earlier in the same batch. Link Down followed by Link Up ends as just DEVICE_STATUS_LINK_UP.
    SD_INT32 next = 0;
    bool rebuild = false;
    for (SD_UINT32 i = 0; i < count; ++i) {
        const EventRule& rule = RuleOf(events[i].EventCode);
        CoreLogMessage(CORE_MSG_INFO, "CoreHandleAEN: Device[%u].Event[%u]: (%s)", device->DeviceNumber, i, rule.text);
        next = (next & ~rule.clear) | rule.set;
        rebuild = rebuild || rule.rebuild;
    }
    // The batch replaces the old status instead of merging with it. A batch that sets no bits,
    // such as a lone Lip Reset, keeps the old status. A second Link Up batch gives the value
    // already stored and sends no alarm.
    if (next != 0 && next != device->DeviceStatus) {
        bool down = (next & DEVICE_STATUS_LINK_DOWN) != 0;
        // DOWN_NOTIFIED stays in the status so that PortDown does not ask for another rebuild for
        // the same outage. PENDING is present only while the alarm is sent and is removed right
        // after it, so that the next comparison sees the plain event bits.
        device->DeviceStatus = next | (down ? DEVICE_STATUS_DOWN_NOTIFIED : DEVICE_STATUS_PENDING);
        CoreLogMessage(CORE_MSG_DEBUG, "CoreHandleAEN: Notification status Device[%u] = [%04x]", device->DeviceNumber,
                       static_cast<unsigned>(device->DeviceStatus));
        NotifyStatus(device);
        if (!(device->DeviceStatus & DEVICE_STATUS_LINK_DOWN))
            device->DeviceStatus &= ~DEVICE_STATUS_PENDING;
    }
    return rebuild;
}

// Brings the status in line with a port that is up. Only a device marked as down asks for a
// rebuild, so repeated polls of a healthy port stay quiet.
bool PortUp(DUZDevice* device, const DEVICEPORTPROPERTY& port)
{
    bool rebuild = false;
    SD_INT32& status = device->DeviceStatus;
    if (status & DEVICE_STATUS_LINK_DOWN) {
        // An alarm announces the recovery only if the outage was marked as notified. Both bits go
        // before the alarm, because the alarm carries DeviceStatus as it is at that moment.
        if (status & DEVICE_STATUS_DOWN_NOTIFIED) {
            status &= ~(DEVICE_STATUS_LINK_DOWN | DEVICE_STATUS_DOWN_NOTIFIED);
            CoreLogMessage(CORE_MSG_DEBUG, "CoreHandlePortStateChange: Device (%u) - Notification status [%04x]",
                           device->DeviceNumber, static_cast<unsigned>(status));
            NotifyStatus(device);
        } else {
            status &= ~DEVICE_STATUS_LINK_DOWN;
        }
        rebuild = AskRebuild();
    }
    // Keeps at most the bit that matches the current LinkState2 and adds none. With LinkState2
    // equal to 4, an existing 0x40 survives while 0x20, 0x80 and 0x100 are cleared.
    status &= ~(kLinkStateBits & ~LinkStateBit(port.LinkState2));
    if (port.LinkState1 != 2)
        status &= ~DEVICE_STATUS_DPORT;
    // FEC counts as active only when LinkState1 is 3 and bit 0x8000 of LinkState3 is set. The
    // alarm below goes out only when this differs from the stored bit, in either direction.
    SD_INT32 fec = port.LinkState1 == 3 && (port.LinkState3 & 0x8000) ? DEVICE_STATUS_FEC : 0;
    if ((status & DEVICE_STATUS_FEC) != fec) {
        status = (status & ~DEVICE_STATUS_FEC) | fec;
        NotifyStatus(device);
    }
    return rebuild;
}

// Records that the port is down. The rebuild is asked for once per outage, guarded by
// DOWN_NOTIFIED, but the status alarm is sent on each call.
bool PortDown(DUZDevice* device, const DEVICEPORTPROPERTY& port)
{
    bool rebuild = false;
    SD_INT32& status = device->DeviceStatus;
    status |= DEVICE_STATUS_LINK_DOWN;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreHandlePortStateChange: Device (%u) - Notification status [%04x]",
                   device->DeviceNumber, static_cast<unsigned>(status));
    if (!(status & DEVICE_STATUS_DOWN_NOTIFIED)) {
        // Set before AskRebuild, so an outage whose rebuild was refused is not asked about again
        // on the next poll.
        status |= DEVICE_STATUS_DOWN_NOTIFIED;
        rebuild = AskRebuild();
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreHandlePortStateChange: Device (%u) - Link State [%04x]", device->DeviceNumber,
                   port.LinkState2);
    // Unlike PortUp, this replaces the link state bits: a LinkState2 of 5 leaves exactly 0x80 of
    // the four, and a value without a bit leaves none.
    status = (status & ~kLinkStateBits) | LinkStateBit(port.LinkState2);
    status = port.LinkState1 == 2 ? status | DEVICE_STATUS_DPORT : status & ~DEVICE_STATUS_DPORT;
    NotifyStatus(device);
    return rebuild;
}

// Compares the current path reported for each LUN with this target and adapter, and updates
// LunIsCurrentPath. Only a LUN that becomes current through a known path raises an alarm; losing
// the path just clears the flag.
void FollowPaths(DUZDevice* device, DUZTarget* target, const FOPATHSINFO& paths)
{
    const DISCTARGETPROPERTY& p = target->DiscTargetProperty;
    bool byPortWwn = (target->TargetMultipathControl & kPathsByPortWwn) != 0;
    for (DUZLun* lun = target->LunList.first; lun != NULL; lun = lun->next) {
        // LunID indexes CurrentPathIndex directly, so larger numbers are skipped and keep their
        // old flag.
        if (lun->LunID >= FO_MAX_LUNS) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreHandleLunPathChange: LUN %u out of range", lun->LunID);
            continue;
        }
        SD_UINT8 index = paths.CurrentPathIndex[lun->LunID];
        // Without a reported path the LUN is treated as current, and clients are not told.
        if (index == kUnknownPath) {
            lun->LunIsCurrentPath = 1;
            continue;
        }
        const FOPATHENTRY& entry = paths.PathEntry[index];
        bool samePort = memcmp(entry.PortName, p.PortWWN, 8) == 0;
        // The current path runs through another adapter. When paths are addressed by port name,
        // the flag is cleared only if the entry names this very target port; otherwise it is
        // cleared regardless of the port.
        if (entry.HbaInstance != paths.HbaInstance) {
            if (!byPortWwn || samePort)
                lun->LunIsCurrentPath = 0;
        } else if (!samePort) {
            // Same adapter, but another target port carries the LUN. In port name mode such an
            // entry leaves the flag unchanged.
            if (!byPortWwn)
                lun->LunIsCurrentPath = 0;
        } else if (lun->LunIsCurrentPath != 1) {
            const SD_UINT8* n = p.NodeWWN;
            const SD_UINT8* w = p.PortWWN;
            char text[256];
            // The text is node name, port name, LUN and a closing 1, separated by commas. Each
            // name takes 23 characters, so the whole fits easily in 256 bytes.
            snprintf(text, sizeof(text),
                     "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x,%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x,%d,1", n[0], n[1],
                     n[2], n[3], n[4], n[5], n[6], n[7], w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], lun->LunID);
            CoreLogMessage(CORE_MSG_DEBUG, "CoreHandleLunPathChange: Updating path %s to clients...", text);
            CoreGenerateHostNotificationAlarm(device->DeviceNumber, ALARM_PATH, 0, text);
            lun->LunIsCurrentPath = 1;
        }
    }
}

}  // namespace

SD_INT32 CoreGenerateHostNotificationAlarm(SD_UINT32 deviceNumber, SD_INT32 alarmType, SD_INT32 result,
                                           const char* text)
{
    return OSSGenerateHostNotificationAlarm(deviceNumber, alarmType, result, text);
}

SD_INT32 CoreHandleAEN()
{
    bool rebuild = false;
    // The handler stands on the left of the || so that it runs for each device. With the operands
    // swapped, the first rebuild request would stop later devices from having their events read.
    for (DUZDevice* device = GetDeviceList()->first; device != NULL; device = device->next)
        rebuild = HandleDeviceEvents(device) || rebuild;
    return RebuildResult(rebuild, "CoreHandleAEN: Flagging rebuilding of CoreDB...");
}

// Reads each port afresh and passes it to PortUp or PortDown. A device whose query fails keeps its
// last status, and a port state other than 1, 2 or 3 changes no status bits.
SD_INT32 CoreHandlePortStateChange()
{
    bool rebuild = false;
    for (DUZDevice* device = GetDeviceList()->first; device != NULL; device = device->next) {
        DEVICEPORTPROPERTY port;
        memset(&port, 0, sizeof(port));
        if (SDGetHbaDevicePortProperty(device->DeviceHandle, 0, &port) != SD_STATUS_SUCCESS) {
            CoreLogMessage(CORE_MSG_ERROR, "CoreHandlePortStateChange: Cannot retrieve port status for device (%u)",
                           device->DeviceNumber);
            continue;
        }
        // Stored before the state is examined; the fabric queries later take the port ID from this
        // copy.
        device->DevicePortProperty = port;
        if (port.PortState == kPortUp)
            rebuild = PortUp(device, port) || rebuild;
        else if (port.PortState == 2 || port.PortState == 3)
            rebuild = PortDown(device, port) || rebuild;
    }
    return RebuildResult(rebuild, "CoreHandlePortStateChange: Rebuilding CoreDB...");
}

// Queries failover paths for each target that is both configured and probed, on devices with LUN
// failover. A failed query skips that target only, and the result is 0 in each case.
SD_INT32 CoreHandleLunPathChange()
{
    // One heap buffer serves all targets, which keeps the structure off the stack.
    std::vector<FOPATHSINFO> paths(1);
    for (DUZDevice* device = GetDeviceList()->first; device != NULL; device = device->next) {
        if (!(device->DeviceAbilityFlags & DUZ_ABILITY_LUN_FAILOVER))
            continue;
        for (DUZTarget* target = device->TargetList.first; target != NULL; target = target->next) {
            if (!(target->TargetAgentFlags & kTargetConfigured) || !(target->TargetFlags & kTargetProbed))
                continue;
            const DISCTARGETPROPERTY& p = target->DiscTargetProperty;
            FOGETPATHS query;
            memset(&query, 0, sizeof(query));
            query.HbaInstance = static_cast<SD_UINT8>(device->DeviceNumber);
            bool byPortWwn = (target->TargetMultipathControl & kPathsByPortWwn) != 0;
            // The same eight address bytes carry either the port name or the node name, so
            // AddressType must agree with the name copied below.
            query.HbaAddr.AddressType = byPortWwn ? SD_ADDRESS_PORT_WWN : SD_ADDRESS_NODE_WWN;
            memcpy(query.HbaAddr.AddressUsing.PortWWN, byPortWwn ? p.PortWWN : p.NodeWWN, 8);
            // Reset before each query so that path indexes of the previous target do not carry
            // over.
            paths[0] = FOPATHSINFO();
            SD_UINT32 status = ISDFoGetPaths(device->DeviceHandle, &query, paths.data(), 0);
            if (status != SD_STATUS_SUCCESS) {
                const SD_UINT8* n = p.NodeWWN;
                CoreLogMessage(CORE_MSG_INFO,
                               "Unable to query target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for path information "
                               "(0x%x) (%s)",
                               n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], status, SDGetErrorString(status));
                continue;
            }
            FollowPaths(device, target, paths[0]);
        }
    }
    return 0;
}

// Switches failover statistics through the first device in the list only. The flag is inverted: 1
// turns them off, any other value turns them on. Returns -1 if there is no such device, it lacks
// failover support, or a call fails.
SD_INT32 CoreFOSetParameters(SD_INT32 statisticsFlag)
{
    DUZDevice* device = GetDeviceList()->first;
    if (device == NULL || !(device->DeviceAbilityFlags & (DUZ_ABILITY_LUN_FAILOVER | DUZ_ABILITY_TARGET_FAILOVER)))
        return -1;
    FOPARAMS params;
    memset(&params, 0, sizeof(params));
    SD_UINT32 status = ISDFoGetSysParams(device->DeviceHandle, &params, 0);
    if (status != SD_STATUS_SUCCESS) {
        CoreLogMessage(CORE_MSG_INFO, "ISDFoGetSysParams: Unable to query system paramters (0x%x) (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    SD_UINT32 wanted = statisticsFlag == 1 ? kStatisticsOff : kStatisticsOn;
    // Avoids a write when nothing would change, which matters because the polling loop asks for
    // this on each regular pass.
    if (params.Flags == wanted)
        return 0;
    params.Flags = wanted;
    status = ISDFoSetSysParams(device->DeviceHandle, &params, 0);
    if (status != SD_STATUS_SUCCESS) {
        CoreLogMessage(CORE_MSG_ERROR, "ISDFoSetSysParams: Unable to update system paramters (0x%x) (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    return 0;
}

SD_INT32 CoreFOStartStatistics() { return CoreFOSetParameters(0); }

SD_INT32 CoreFOStopStatistics() { return CoreFOSetParameters(1); }

// Initialises the devices, then repeats until OSSContinueCorePollingLoop returns false. Each
// iteration does either a forced refresh or, once the polling interval has run out, a regular
// pass. A forced refresh does not read events, ports or paths.
void CorePollingLoop()
{
    CoreLogMessage(CORE_MSG_DEBUG, "CorePollingLoop() starting...");
    OSSEnterCriticalSection();
    OSSPreInitializeDevices();
    CoreInitializeDevices();
    OSSPostInitializeDevices();
    OSSUpdateCoreDevices();
    OSSLeaveCriticalSection();
    OSSPreCorePollingLoop();
    // Zero makes the interval look long expired, so the first iteration normally does a regular
    // pass at once.
    time_t lastPass = 0;
    while (OSSContinueCorePollingLoop()) {
        time_t now = time(NULL);
        bool refresh = CoreDoSingleRefresh() != 0 || (!g_firstPass && CoreRequiresSingleRefresh() != 0);
        // The beacon check does not move lastPass. With a polling interval of 30 seconds, it
        // therefore runs on each iteration from the sixth second until the next pass resets the
        // time.
        if (g_firstPass || now - lastPass > kBeaconSeconds) {
            OSSEnterCriticalSection();
            CoreHandleTargetBeacon();
            OSSLeaveCriticalSection();
        }
        if (refresh) {
            OSSEnterCriticalSection();
            OSSInnerCorePollingLoop();
            // A refresh also restarts the polling interval, so a regular pass does not follow
            // straight after it.
            lastPass = now;
            if (CoreInSingleUserMode()) {
                CoreSetConfigChange(1);
            } else {
                CoreLogMessage(CORE_MSG_INFO, "CorePollingLoop: Forcing rebuild of CoreDB - Notifying clients of change");
                CoreReinitializeDevices(1);
            }
            OSSLeaveCriticalSection();
            CoreClearSingleRefresh();
        } else if (now - lastPass > CoreGetPollingInterval()) {
            OSSEnterCriticalSection();
            OSSInnerCorePollingLoop();
            lastPass = now;
            SD_INT32 events = 0;
            if (CoreGetSkipAen())
                CoreLogMessage(CORE_MSG_DEBUG, "CorePollingLoop: Skipping AEN");
            else
                events = CoreHandleAEN();
            SD_INT32 ports = CoreHandlePortStateChange();
            CoreHandleLunPathChange();
            CoreFOStopStatistics();
            OSSOuterCorePollingLoop();
            // The devices were initialised just before the first pass, so rebuild requests from
            // that pass are dropped. One rebuild covers requests from both handlers.
            if (!g_firstPass && (events == CORE_REBUILD_DEVICES || ports == CORE_REBUILD_DEVICES)) {
                CoreLogMessage(CORE_MSG_INFO, "CorePollingLoop:  Rebuilding CoreDB - Notifying clients of change");
                CoreReinitializeDevices(1);
            }
            OSSLeaveCriticalSection();
            CoreClearSingleRefresh();
        }
        OSSSleep(1);
        g_firstPass = false;
    }
    OSSPostCorePollingLoop();
    CoreLogMessage(CORE_MSG_DEBUG, "CorePollingLoop() ending...");
}
