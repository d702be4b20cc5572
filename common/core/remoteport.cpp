// Remote-port and secure-port queries of chip type 27 ports; answers are copied into matching targets.
#include <cstring>

#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "drivercaps.h"
#include "remoteport.h"

namespace {

// Asks the driver which remote ports and secure ports an adapter port knows, and copies each
// answer into the targets with the same port WWN and port ID. Both retrieval functions work alike:
// they check the device, obtain a buffer from the matching query function, compare its entries
// with the target list and free the buffer. The remote-port query uses a buffer of fixed capacity,
// while the secure one starts with a bare header and grows as the driver reports more entries.
// Buffers pass to the caller, who has to free them.
const CoreNxcType kRemotePortChipType = 27;
// Header and entries lie in one allocation, so any index into Ports must stay below
// RPORT_INFO_CAPACITY.
const SD_UINT32 kRemotePortBufferSize = RPORT_INFO_HEADER_SIZE + RPORT_INFO_CAPACITY * sizeof(RPORTENTRY);

DESTINATIONADDRESS SourceAddress(const DUZDevice* device)
{
    DESTINATIONADDRESS address;
    // Clearing the whole structure first leaves no stray bytes beside the three of the port ID.
    memset(&address, 0, sizeof(address));
    address.AddressType = SD_ADDRESS_PORT_ID;
    memcpy(address.AddressUsing.PortID, device->DevicePortProperty.PortID, 3);
    return address;
}

// True when the chip can be read again and is not of the remote-port family.
bool IsUnsupportedChip(DUZDevice* device, const char* caller)
{
    CHIPPROPERTY chip;
    memset(&chip, 0, sizeof(chip));
    // A failed property read counts as supported, so the caller goes on and the query itself
    // reports the trouble. The data read is used only as a sign that the chip answers; the family
    // comes from CoreGetNXCType.
    if (SDGetHbaDeviceChipProperty(device->DeviceHandle, &chip) != 0 || CoreGetNXCType(device) == kRemotePortChipType)
        return false;
    CoreLogMessage(CORE_MSG_DEBUG, "%s: Unsupported chip ID 0x%x", caller, device->DeviceChipProperty.DeviceID);
    return true;
}

void TraceDevice(const DUZDevice* device, const char* caller)
{
    const SD_UINT8* w = device->DevicePortProperty.WWN;
    const SD_UINT8* id = device->DevicePortProperty.PortID;
    CoreLogMessage(CORE_MSG_DEBUG,
                   "%s: HBA %d WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x PortID %02x:%02x:%02x", caller,
                   device->DeviceNumber, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], id[0], id[1], id[2]);
}

bool SameRemotePort(const DUZTarget* target, const SD_UINT8* wwpn, const SD_UINT8* pid)
{
    // Both parts must agree, so an entry with the same WWN under another port ID does not match.
    return memcmp(target->DiscTargetProperty.PortWWN, wwpn, 8) == 0 &&
           memcmp(target->DiscTargetProperty.PortID, pid, 3) == 0;
}

const char* RoleText(const RPORTENTRY& entry)
{
    // The combined case has to come first, or a port with both modes would be reported as a target
    // only.
    if (entry.InitiatorMode && entry.TargetMode)
        return "initiator-target";
    if (entry.TargetMode)
        return "target";
    if (entry.InitiatorMode)
        return "initiator";
    return "unknown";
}

const char* AuthStateText(SD_UINT32 state)
{
    static const char* const kStates[] = {"N/A", "needed", "pending", "failed", "complete", "terminate"};
    // States 0 to 5 index the table; 6 and above would read past it and give "unknown" instead.
    return state < sizeof(kStates) / sizeof(kStates[0]) ? kStates[state] : "unknown";
}

}  // namespace

// Once the buffer is allocated it belongs to the caller, even if the driver query fails. The
// returns before that leave *info unset, so the caller should start with a NULL pointer.
SD_INT32 CoreGetRemotePortInfo(DUZDevice* device, RPORTINFO** info)
{
    if (device == NULL || info == NULL)
        return -1;
    if (CoreIsAdapterPortInMaintenanceMode(device)) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetRemotePortInfo: returned %d (Adapter port in maintenance mode)",
                       CORE_ERR_MAINTENANCE_MODE);
        return CORE_ERR_MAINTENANCE_MODE;
    }
    *info = static_cast<RPORTINFO*>(CoreZMalloc(kRemotePortBufferSize));
    if (*info == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetRemotePortInfo: Cannot allocate memory for buffer!");
        return CORE_ERR_NO_MEMORY;
    }
    DESTINATIONADDRESS source = SourceAddress(device);
    (*info)->PortCount = RPORT_INFO_CAPACITY;
    SD_UINT32 status = SDGetRemotePortInfo(device->DeviceHandle, &source, *info, kRemotePortBufferSize);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetRemotePortInfo: SDGetRemotePortInfo() returns 0x%x (%s)", status,
                   SDGetErrorString(status));
    if (status != 0)
        return -1;
    CorePrintRemotePortInfo(*info);
    return 0;
}

SD_INT32 RetrieveRemotePortInfoForTargets(DUZDevice* device)
{
    if (device == NULL)
        return -1;
    TraceDevice(device, "RetrieveRemotePortInfoForTargets");
    // Testing this ahead of the chip gives a port in maintenance its own code instead of the -1
    // for an unsupported chip, and avoids reading the chip in that mode.
    if (CoreIsAdapterPortInMaintenanceMode(device)) {
        CoreLogMessage(CORE_MSG_DEBUG,
                       "RetrieveRemotePortInfoForTargets: returned %d (Adapter port in maintenance mode)",
                       CORE_ERR_MAINTENANCE_MODE);
        return CORE_ERR_MAINTENANCE_MODE;
    }
    if (IsUnsupportedChip(device, "RetrieveRemotePortInfoForTargets"))
        return -1;
    RPORTINFO* info = NULL;
    SD_INT32 result = CoreGetRemotePortInfo(device, &info);
    if (result == 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "RetrieveRemotePortInfoForTargets: PortCount=%d PortTotal=%d Version=%d",
                       info->PortCount, info->PortTotal, info->Version);
        // The count comes from the driver and may exceed the buffer; the smaller of count and
        // capacity keeps the loop inside it.
        SD_UINT32 entries = info->PortCount < RPORT_INFO_CAPACITY ? info->PortCount : RPORT_INFO_CAPACITY;
        for (DUZTarget* target = device->TargetList.first; target != NULL; target = target->next) {
            for (SD_UINT32 i = 0; i < entries; ++i) {
                // The search does not stop at a match, so the last matching entry wins; a target
                // without a match keeps what it had.
                if (SameRemotePort(target, info->Ports[i].RemoteWWPN, info->Ports[i].RemotePID))
                    target->TargetRemotePortInfo = info->Ports[i];
            }
        }
    }
    // This runs after a failure too, because a failed driver query leaves its buffer allocated.
    CoreFree(info);
    return result;
}

// The buffer grows by asking again. If the first call, with room for no entries, reports a buffer
// too small and a PortCount of 5, the second gets the header plus five entries. As above, the
// caller frees *info, also after a failed query.
SD_INT32 CoreGetSecurePortInfo(DUZDevice* device, SECUREPORTINFO** info)
{
    if (device == NULL || info == NULL)
        return -1;
    DESTINATIONADDRESS source = SourceAddress(device);
    SD_UINT32 size = SECURE_PORT_INFO_HEADER_SIZE;
    SD_UINT8 count = 0;
    for (;;) {
        *info = static_cast<SECUREPORTINFO*>(CoreZMalloc(size));
        if (*info == NULL) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSecurePortInfo: Failed to allocate memory for pPortInfo.");
            return -1;
        }
        (*info)->PortCount = count;
        SD_UINT32 status = SDGetSecurePortInfo(device->DeviceHandle, &source, *info, size);
        // Another round needs a count above the last one; the same answer twice would otherwise
        // repeat forever.
        if (status == SDERR_BUFFER_TOO_SMALL && (*info)->PortCount > count) {
            count = (*info)->PortCount;
            // The old buffer must go before the next round overwrites the only pointer to it.
            CoreFree(*info);
            *info = NULL;
            size = SECURE_PORT_INFO_HEADER_SIZE + sizeof(SECUREPORTENTRY) * count;
            continue;
        }
        if (status != 0) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSecurePortInfo: SDGetSecurePortInfo() returns 0x%x (%s)", status,
                           SDGetErrorString(status));
            return -1;
        }
        // Capping the count at the entries allocated lets later code loop up to PortCount without
        // a check of its own.
        if ((*info)->PortCount > count)
            (*info)->PortCount = count;
        CorePrintSecurePortInfo(*info);
        return 0;
    }
}

SD_INT32 RetrieveSecureInfoForTargets(DUZDevice* device)
{
    if (device == NULL)
        return -1;
    TraceDevice(device, "RetrieveSecureInfoForTargets");
    if (IsUnsupportedChip(device, "RetrieveSecureInfoForTargets"))
        return -1;
    SECUREPORTINFO* info = NULL;
    SD_INT32 result = CoreGetSecurePortInfo(device, &info);
    if (result == 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "RetrieveSecureInfoForTargets: Number of Secure Ports %d\n", info->PortCount);
        for (DUZTarget* target = device->TargetList.first; target != NULL; target = target->next) {
            // No limit is needed here, since CoreGetSecurePortInfo has already capped PortCount.
            for (SD_UINT32 i = 0; i < info->PortCount; ++i) {
                if (SameRemotePort(target, info->Ports[i].RemoteWWPN, info->Ports[i].RemotePID))
                    target->TargetSecurePortInfo = info->Ports[i];
            }
        }
    }
    CoreFree(info);
    return result;
}

void CorePrintRemotePortInfo(const RPORTINFO* info)
{
    if (info == NULL)
        return;
    CoreLogMessage(CORE_MSG_DEBUG, "CorePrintRemotePortInfo: PortCount=%d PortTotal=%d Version=%d", info->PortCount,
                   info->PortTotal, info->Version);
    // PortCount is still the driver's own figure at this point, so the same limit applies as when
    // targets are matched.
    SD_UINT32 entries = info->PortCount < RPORT_INFO_CAPACITY ? info->PortCount : RPORT_INFO_CAPACITY;
    for (SD_UINT32 i = 0; i < entries; ++i) {
        const RPORTENTRY& e = info->Ports[i];
        const SD_UINT8* p = e.RemoteWWPN;
        const SD_UINT8* n = e.RemoteWWNN;
        CoreLogMessage(CORE_MSG_DEBUG,
                       "CorePrintRemotePortInfo: PortID %02x:%02x:%02x WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x "
                       "WWNN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                       e.RemotePID[0], e.RemotePID[1], e.RemotePID[2], p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
                       n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
        CoreLogMessage(CORE_MSG_DEBUG,
                       "CorePrintRemotePortInfo: Role %s, %s, FCP %d, NVMe %d, Secure %d, Auth %s, Fail %u, Success %u",
                       RoleText(e), e.Online ? "online" : "offline", e.TypeFcp, e.TypeNvme, e.SecureDevice,
                       AuthStateText(e.AuthState), e.AuthFailCnt, e.AuthSuccessCnt);
    }
}

void CorePrintSecurePortInfo(const SECUREPORTINFO* info)
{
    if (info == NULL)
        return;
    CoreLogMessage(CORE_MSG_DEBUG, "CorePrintSecurePortInfo: PortCount=%d Version=%d", info->PortCount, info->Version);
    // The loop trusts PortCount, so the structure must really hold that many entries, as it does
    // after the cap in CoreGetSecurePortInfo.
    for (SD_UINT32 i = 0; i < info->PortCount; ++i) {
        const SECUREPORTENTRY& e = info->Ports[i];
        const SD_UINT8* p = e.RemoteWWPN;
        CoreLogMessage(CORE_MSG_DEBUG,
                       "CorePrintSecurePortInfo: PortID %02x:%02x:%02x WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x "
                       "Type %d State %d AuthState %d Version %d",
                       e.RemotePID[0], e.RemotePID[1], e.RemotePID[2], p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
                       e.RemoteType, e.RemoteState, e.AuthState, e.Version);
    }
}
