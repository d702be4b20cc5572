// Probing of a caller's own target records and lookups of FCP and NVMe targets.
#include <cstring>
#include <vector>

#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "npivtargets.h"
#include "oss.h"
#include "prefs.h"
#include "scsiprobe.h"
#include "targetdiscovery.h"

namespace {

const SD_UINT16 kTargetTypeFcp = 1;
const SD_UINT16 kTargetTypeNvme = 2;
const SD_UINT16 kTargetAgentConfigured = 0x2;
// Two top bits that QueryNPIVTargetInformation ORs in, so ability bits set earlier stay as they
// are.
const SD_UINT32 kAbilityAll = 0xC0000000u;
// Total number of commands, the first one included. A sleep follows each retryable answer, even
// that of the last try.
const int kReportLunsTries = 3;

void TraceWwn(const char* format, const SD_UINT8* w)
{
    CoreLogMessage(CORE_MSG_DEBUG, format, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// Either sign is enough. ReadNvmeIdentity sets both on success, and the FCP branch of
// QueryNPIVTargetInformation resets both, so later steps such as the LUN walk see one consistent
// answer.
bool IsNvme(const DUZTarget* target)
{
    return (target->TargetFlags & TARGET_FLAG_NVME) != 0 || target->DiscTargetProperty.TargetType == kTargetTypeNvme;
}

void TraceNvmeInfo(const NVMETGTINFO& info)
{
    CoreLogMessage(CORE_MSG_DEBUG, "QueryNPIVTargetInformation: NVMe vendor ID 0x%04x subsystem vendor ID 0x%04x",
                   info.VendorID, info.SubsystemVendorID);
    // The precisions bound what is read from these fixed-width fields, so they need no terminating
    // zero.
    CoreLogMessage(CORE_MSG_DEBUG, "QueryNPIVTargetInformation: NVMe serial %.20s model %.40s firmware %.8s",
                   reinterpret_cast<const char*>(info.Serial), reinterpret_cast<const char*>(info.Model),
                   reinterpret_cast<const char*>(info.FWRevision));
    // Sixteen bytes become 32 hex digits and a terminator. Byte i lands at offset 2*i; for i = 15
    // that is offset 30, where the 3 bytes left hold two digits and the zero.
    char guid[33] = {0};
    for (int i = 0; i < 16; ++i)
        snprintf(guid + 2 * i, sizeof(guid) - 2 * i, "%02x", info.FruGuid[i]);
    CoreLogMessage(CORE_MSG_DEBUG, "QueryNPIVTargetInformation: NVMe FRU GUID %s IEEE OUI %02x%02x%02x controller %u",
                   guid, info.IeeeOui[0], info.IeeeOui[1], info.IeeeOui[2], info.ControllerID);
    CoreLogMessage(CORE_MSG_DEBUG, "QueryNPIVTargetInformation: NVMe NQN %.256s",
                   reinterpret_cast<const char*>(info.NQN));
}

// Queries into a local structure and touches the target only on success, so a failed query leaves
// its type, flag and earlier NVMe data unchanged. The address uses LUN 0, since the identity
// belongs to the subsystem and not to a namespace.
void ReadNvmeIdentity(DUZDevice* device, DUZTarget* target)
{
    DESTINATIONADDRESS address = CoreTargetAddress(target, 0);
    NVMETGTINFO info;
    memset(&info, 0, sizeof(info));
    if (SDGetNVMeTargetInfo(device->DeviceHandle, &address, &info) != SD_STATUS_SUCCESS)
        return;
    target->DiscTargetProperty.TargetType = kTargetTypeNvme;
    target->TargetFlags |= TARGET_FLAG_NVME;
    target->NvmeTargetInfo = info;
    TraceNvmeInfo(info);
}

// REPORT LUNS addressed to one LUN, with the busy and unit-attention retries.
SD_UINT32 ReportLunsTo(DUZDevice* device, const DUZTarget* target, SD_UINT16 lun, std::vector<SD_UINT8>& buffer)
{
    DESTINATIONADDRESS address = CoreTargetAddress(target, lun);
    SD_UINT8 sense[SCSI_SENSE_SIZE];
    SD_UINT32 status = SD_STATUS_SUCCESS;
    for (int attempt = 0; attempt < kReportLunsTries; ++attempt) {
        // Cleared before each try so that the sense key of an earlier try cannot be taken for an
        // answer to this one.
        memset(sense, 0, sizeof(sense));
        status = SDSendScsiReportLunsCmdFC(device->DeviceHandle, &address, buffer.data(),
                                           static_cast<SD_UINT32>(buffer.size()), sense, sizeof(sense));
        // Sense key 6 is UNIT ATTENTION, which a target reports once after events such as a reset,
        // so repeating the command normally gets past it.
        bool attention = status == SDERR_SCSI_CHECK_CONDITION && sense[2] == 6;
        // Anything else, success included, ends the loop at once; only a reset in progress and a
        // unit attention are worth another try.
        if (status != SDERR_MPI_RESET_IN_PROGRESS && !attention)
            return status;
        const char* why = attention ? "SCSI check [Attention]" : "SCSI status [Device Busy]";
        CoreLogMessage(CORE_MSG_DEBUG, "QueryLunsForNPIVTarget: Target returns %s: Retrying RLC (Zzz)...", why);
        OSSSleep(1);
    }
    // Reached only when every try was retryable, so the caller receives the last of those failure
    // statuses.
    return status;
}

// Picks the message by status. The sense bytes used are those of fixed-format sense data: 2 holds
// the key, 12 the additional code and 13 its qualifier. They are printed only for statuses that
// come with sense data here.
void TraceCapacityFailure(const DUZLun* lun, SD_UINT32 status, const SD_UINT8* sense)
{
    switch (status) {
    case SDERR_SCSI_CHECK_CONDITION:
        CoreLogMessage(CORE_MSG_DEBUG,
                       "QueryLunsForNPIVTarget: SCSI Check condition sense key:  0x%x, asc:  0x%x, ascq:  0x%x", sense[2],
                       sense[12], sense[13]);
        break;
    case SDERR_SCSI_RESERVATION_CONFLICT:
        CoreLogMessage(CORE_MSG_DEBUG, "QueryLunsForNPIVTarget: SCSI RESERVATION with Lun (%d)", lun->LunID);
        break;
    case SDERR_DATA_OVERRUN:
        CoreLogMessage(CORE_MSG_DEBUG, "QueryLunsForNPIVTarget: Data overun Sense key:  0x%x, asc:  0x%x, ascq:  0x%x",
                       sense[2], sense[12], sense[13]);
        break;
    case SDERR_DATA_UNDERRUN:
        CoreLogMessage(CORE_MSG_DEBUG, "QueryLunsForNPIVTarget: Data underun Sense key:  0x%x, asc:  0x%x, ascq:  0x%x",
                       sense[2], sense[12], sense[13]);
        break;
    default:
        CoreLogMessage(CORE_MSG_DEBUG, "QueryLunsForNPIVTarget: Lun (%d) - Unable to issue Inquiry Command (0x%x) (%s)",
                       lun->LunID, status, SDGetErrorString(status));
        break;
    }
}

// Walks the target list and returns the first record whose node name, port name and protocol all
// fit, or NULL. The result still belongs to the device's list, so the caller must not free it.
DUZTarget* FindByNames(DUZDevice* device, const SD_UINT8* wwnn, const SD_UINT8* wwpn, bool nvme)
{
    if (device == NULL || wwnn == NULL || wwpn == NULL)
        return NULL;
    for (DUZTarget* target = device->TargetList.first; target != NULL; target = target->next) {
        const DISCTARGETPROPERTY& p = target->DiscTargetProperty;
        // Both 8-byte names must match. A record with the right names but the wrong protocol does
        // not end the walk, so one port may be listed once per protocol.
        if (memcmp(p.NodeWWN, wwnn, 8) != 0 || memcmp(p.PortWWN, wwpn, 8) != 0)
            continue;
        // Target type or port type alone is enough. A record with TargetType 1 and PortType 1 is
        // therefore found by the FCP lookup through its type and by the NVMe lookup through its
        // port type.
        bool kind = nvme ? (p.TargetType == kTargetTypeNvme || p.PortType == 1)
                         : (p.TargetType == kTargetTypeFcp || p.PortType == 0);
        if (kind)
            return target;
    }
    return NULL;
}

}  // namespace

// Probes a record the caller owns: readiness first, then protocol, inquiry, OEM parameters, LUNs
// and beacon. It returns -1 for a null argument and the readiness status when the target does not
// answer. After that it returns 0, even if a later step fails, so 0 means reachable and not fully
// described.
SD_INT32 QueryNPIVTargetInformation(DUZDevice* device, DUZTarget* target)
{
    if (device == NULL || target == NULL)
        return -1;
    DISCTARGETPROPERTY& p = target->DiscTargetProperty;
    TraceWwn("QueryNPIVTargetInformation: WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", p.PortWWN);
    CoreLogMessage(CORE_MSG_DEBUG, "QueryNPIVTargetInformation: port ID %02x%02x%02x loop ID %u", p.PortID[0],
                   p.PortID[1], p.PortID[2], p.LoopID);
    target->TargetAgentFlags |= kTargetAgentConfigured;
    // Cleared before the readiness check, so a target that no longer answers does not keep the
    // mark of an earlier probe.
    target->TargetFlags &= ~TARGET_FLAG_PROBED;
    target->TargetAbilityFlags |= kAbilityAll;
    SD_INT32 ready = CheckTargetReady(device, target);
    if (ready != 0) {
        TraceWwn("QueryNPIVTargetInformation: Unable to query target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for "
                 "inquiry/lun data",
                 p.PortWWN);
        return ready;
    }
    target->TargetFlags |= TARGET_FLAG_PROBED;
    target->TargetLoopID = p.LoopID;
    // PortType 1 alone also leads to the NVMe query, for a record not yet marked as NVMe. This
    // choice must come before the LUN query below, which asks IsNvme about each LUN.
    if (IsNvme(target) || p.PortType == 1) {
        ReadNvmeIdentity(device, target);
    } else {
        p.TargetType = kTargetTypeFcp;
        target->TargetFlags &= ~TARGET_FLAG_NVME;
    }
    SD_UINT8 inquiry[SCSI_INQUIRY_SIZE];
    SD_UINT8 sense[SCSI_SENSE_SIZE];
    if (CoreScsiInquiry(device, target, 0, inquiry, sense) == SD_STATUS_SUCCESS) {
        // Standard inquiry layout: bytes 0-7 header, 8-15 vendor, 16-31 product and 32-35
        // revision. When the inquiry fails, the earlier values stay.
        memcpy(target->TargetInquiryHeader, inquiry, 8);
        memcpy(target->TargetVendorID, inquiry + 8, 8);
        memcpy(target->TargetProductID, inquiry + 16, 16);
        memcpy(target->TargetRevision, inquiry + 32, 4);
        // The top three bits are the peripheral qualifier and the low five the device type. 0x05
        // gives type 5, while 0x7F has a qualifier of 3 and becomes untyped.
        target->TargetType = inquiry[0] >= 0x40 ? DUZ_TARGET_TYPE_UNTYPED : inquiry[0] & 0x1Fu;
    }
    UpdateTargetWithOEMParameters(target);
    // The status is dropped on purpose of the contract above: trouble with a LUN does not make the
    // target count as unreachable.
    QueryLunsForNPIVTarget(device, target);
    char key[256];
    SD_INT32 beacon = 0;
    CoreBuildTargetBeaconKey(key, device->DeviceNumber, p.PortWWN);
    // A key missing from the settings file reads as 0 and succeeds, which sets the beacon flags to
    // 0. The message appears when the settings file itself cannot be read.
    if (CoreGetTargetBeaconState(key, &beacon) == 0)
        target->BeaconControlFlags = static_cast<SD_UINT32>(beacon);
    else
        CoreLogMessage(CORE_MSG_DEBUG, "QueryNPIVTargetInformation: Unable to read persist target beacon");
    return 0;
}

// Refreshes the LUNs already on the target's list; it neither adds nor removes any. Each LUN goes
// through REPORT LUNS, inquiry, a readiness check, identification and capacity, and one that fails
// early is skipped while the walk goes on. An empty list gives 0, and null arguments or a LUN
// limit of 0 give -1.
SD_INT32 QueryLunsForNPIVTarget(DUZDevice* device, DUZTarget* target)
{
    if (device == NULL || target == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "QueryLunsForNPIVTarget: Invalid parameters");
        return -1;
    }
    SD_UINT32 limit = device->DeviceDriverProperty.LunsPerTarget;
    if (limit == 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "QueryLunsForNPIVTarget: current driver is missing supported IOCTLS.");
        return -1;
    }
    target->lunNumberForInquiry = 0;
    if (target->LunList.first == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "QueryLunsForNPIVTarget: Target has not LUN.");
        return 0;
    }
    // Stays -1 until some LUN passes the readiness check. After that it holds the status of the
    // latest identification step, or -1 again after a failed REPORT LUNS.
    SD_INT32 result = -1;
    bool first = true;
    // Declared outside the loop and passed by pointer, so what the capacity read stores here for
    // one LUN carries over to the next.
    bool useLarge = false;
    for (DUZLun* lun = target->LunList.first; lun != NULL; lun = lun->next) {
        // An 8-byte header and 8 bytes per LUN; a limit of 256 gives 2056 bytes. Only the
        // command's status is used, not the list it returns.
        std::vector<SD_UINT8> buffer(8 + 8 * static_cast<size_t>(limit));
        SD_UINT32 status = ReportLunsTo(device, target, lun->LunID, buffer);
        if (status != SD_STATUS_SUCCESS) {
            CoreLogMessage(CORE_MSG_DEBUG,
                           "QueryLunsForNPIVTarget: Lun (%d) - Unable to issue Inquiry Command (0x%x) (%s)", lun->LunID,
                           status, SDGetErrorString(status));
            result = -1;
            continue;
        }
        SD_UINT8 inquiry[SCSI_INQUIRY_SIZE];
        SD_UINT8 sense[SCSI_SENSE_SIZE];
        // Zeroed on failure so that the copy below does not take over uninitialized stack bytes.
        if (CoreScsiInquiry(device, target, lun->LunID, inquiry, sense) != SD_STATUS_SUCCESS)
            memset(inquiry, 0, sizeof(inquiry));
        CoreCopyLunInquiry(lun, inquiry);
        if (IsNvme(target)) {
            lun->LunFlags |= LUN_FLAG_NVME;
            memcpy(lun->NvmeLunRevision, target->NvmeTargetInfo.FWRevision, sizeof(lun->NvmeLunRevision));
        }
        SD_INT32 passive = 0;
        if (CheckLunReady(device, target, lun->LunID, &passive) != 0)
            continue;
        if (passive)
            lun->LunOnPassivePath = 1;
        // Ends up as the last LUN that passed the readiness check, or 0 if none did.
        target->lunNumberForInquiry = lun->LunID;
        result = RetrieveWWULunNumberForLun(device, target, lun);
        // The target's serial number is read once, through the first ready LUN, and its status
        // then replaces that of the LUN number read above.
        if (first) {
            result = RetrieveSerialNumberForTarget(device, target, lun);
            first = false;
        }
        // Marked unknown before the read, so a failed command leaves no capacity from an earlier
        // probe behind.
        CoreSetLunCapacityUnknown(lun);
        SD_UINT64 maxLba = 0;
        SD_UINT32 bytesPerBlock = 0;
        status = CoreScsiReadCapacity(device, target, lun->LunID, &useLarge, &maxLba, &bytesPerBlock, sense,
                                      "QueryLunsForNPIVTarget");
        if (status == SD_STATUS_SUCCESS) {
            lun->LunMaxLogicalBlockAddress = maxLba;
            lun->LunBytesPerBlock = bytesPerBlock;
            CoreLogMessage(CORE_MSG_DEBUG, "QueryLunsForNPIVTarget: Lun (%d) size %u MB", lun->LunID,
                           CoreCalcLunSize(maxLba, bytesPerBlock));
        } else {
            TraceCapacityFailure(lun, status, sense);
        }
    }
    CoreLogMessage(CORE_MSG_DEBUG, "QueryLunsForNPIVTarget: return %d", result);
    return result;
}

DUZTarget* FindFCPTargetByWWNNAndWWPNInTargetList(DUZDevice* device, const SD_UINT8* wwnn, const SD_UINT8* wwpn)
{
    return FindByNames(device, wwnn, wwpn, false);
}

DUZTarget* FindNVMeTargetByWWNNAndWWPNInTargetList(DUZDevice* device, const SD_UINT8* wwnn, const SD_UINT8* wwpn)
{
    return FindByNames(device, wwnn, wwpn, true);
}

void s_strcat(char* destination, SD_UINT32 destinationSize, const char* source)
{
    if (destination == NULL || source == NULL)
        return;
    s_strncat(destination, destinationSize, source, static_cast<SD_UINT32>(strlen(source)));
}

// Appends at most size characters and always terminates what it writes. destinationSize is the
// whole buffer, not the room left: with 8 bytes holding "abcde", used is 5 and room is 2, so
// appending "xyz" gives "abcdexy".
void s_strncat(char* destination, SD_UINT32 destinationSize, const char* source, SD_UINT32 size)
{
    if (destination == NULL || source == NULL || size == 0 || destinationSize == 0)
        return;
    size_t used = strnlen(destination, destinationSize);
    // No terminator within the buffer means there is no end to append to, so the buffer is left
    // untouched.
    if (used >= destinationSize)
        return;
    size_t room = destinationSize - used - 1;
    // The bounded length lets source be a piece of text without a terminator, as long as size
    // bytes are readable.
    size_t copy = strnlen(source, size);
    if (copy > room)
        copy = room;
    memcpy(destination + used, source, copy);
    destination[used + copy] = '\0';
}
