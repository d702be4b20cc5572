// Target discovery of one port: the discovered-target summary, the persistent bindings of the
// failover store, the binding mode and target lookup, and the OEM fix-up of a probed target.
#include <cstddef>
#include <cstring>

#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "foapi.h"
#include "prefs.h"
#include "scsiprobe.h"
#include "targetdiscovery.h"

namespace {

// Feature code that isBindByPortName looks for; the Current value of that entry is the binding
// mode.
const SD_UINT32 kFeatureBinding = 4;
// Upper limit on the entry count taken from the driver, so a huge reported count cannot drive the
// allocation.
const SD_UINT32 kMaxFeatureEntries = 256;
const size_t kPrefKeySize = 256;

template <typename List>
List* ReadFoList(DUZDevice* device, SD_UINT32 (*read)(int, SD_UINT16, FOHBADATA*, List*, SD_UINT16),
                 SD_UINT16 persistent, SD_UINT32* status)
{
    *status = 0;
    // Status is still 0 if this allocation fails. Callers rely on that: NULL with status 0 means
    // out of memory, NULL with another status means the read itself failed.
    List* list = static_cast<List*>(CoreZMalloc(sizeof(List)));
    if (list == NULL)
        return NULL;
    FOHBADATA hba;
    // The store read identifies the port by its names and model, passed next to the handle and
    // device number.
    CoreFillFoHbaData(device, &hba);
    *status = read(device->DeviceHandle, static_cast<SD_UINT16>(device->DeviceNumber), &hba, list, persistent);
    if (*status != 0) {
        CoreFree(list);
        return NULL;
    }
    // Ownership passes to the caller, who releases the list with CoreFree.
    return list;
}

// The feature list of the port with room for count entries; NULL when out of memory.
FEATURE_GET_LIST* NewFeatureList(SD_UINT32 count)
{
    // FEATURE_GET_LIST already contains one entry, so only count - 1 more are added: a count of 3
    // gives the structure plus two entries. A count of 0 would wrap the unsigned subtraction, so
    // callers must pass at least 1.
    size_t size = sizeof(FEATURE_GET_LIST) + sizeof(FEATURE_GET_ENTRY) * (count - 1);
    FEATURE_GET_LIST* list = static_cast<FEATURE_GET_LIST*>(CoreZMalloc(size));
    if (list != NULL)
        list->NoOfEntries = count;
    return list;
}

bool IsZeroName(const SD_UINT8* name)
{
    static const SD_UINT8 kZero[8] = {0};
    return memcmp(name, kZero, sizeof(kZero)) == 0;
}

// A target named by a persistent entry of the failover store.
DUZTarget* NewPersistTarget(const DUZDevice* device, const FOPORTSUMMARYENTRY& entry)
{
    // Builds the target from stored data alone, without contacting it. That is why it is marked
    // discovered but not probed and its inquiry texts read "N/A". Returns NULL when no target can
    // be created; otherwise the caller owns the result until a list accepts it.
    DUZTarget* target = CreateNewTarget();
    if (target == NULL)
        return NULL;
    DISCTARGETPROPERTY& property = target->DiscTargetProperty;
    memset(&property, 0, sizeof(property));
    memcpy(property.NodeWWN, entry.NodeName, 8);
    memcpy(property.PortWWN, entry.PortName, 8);
    memcpy(property.PortID, entry.PortId, 3);
    property.TargetID = entry.TargetId;
    // Has to follow the copy of PortWWN above, because the beacon key is built from that name.
    CoreReadTargetBeacon(device, target, "RetrieveTargetPersistForDevice: Unable to read persist target beacon");
    target->TargetFlags &= ~TARGET_FLAG_PROBED;
    target->TargetAbilityFlags |= TARGET_ABILITY_DISCOVERED | TARGET_ABILITY_WWULN;
    CoreSetInquiryNotAvailable(target);
    target->TargetMultipathControl = entry.MultipathControl;
    target->TargetAgentFlags = TARGET_AGENT_CONFIGURED;
    return target;
}

}  // namespace

// The caller frees the list with CoreFree; on NULL, status tells a failed read (not 0) from lack
// of memory (0).
FOLUNDATALIST* CoreReadFoLunData(DUZDevice* device, SD_UINT16 persistent, SD_UINT32* status)
{
    return ReadFoList(device, ISDFoGetLunData, persistent, status);
}

FOPORTSUMMARYLISTBUFFER* CoreReadFoTargetData(DUZDevice* device, SD_UINT16 persistent, SD_UINT32* status)
{
    return ReadFoList(device, ISDFoGetTargetData, persistent, status);
}

void CoreFillFoHbaData(const DUZDevice* device, FOHBADATA* hba)
{
    memset(hba, 0, sizeof(*hba));
    memcpy(hba->NodeName, device->DeviceNodeProperty.WWN, 8);
    memcpy(hba->PortName, device->DevicePortProperty.WWN, 8);
    // The length is that of the destination field, so the device's Model must be at least as
    // large.
    memcpy(hba->Model, device->DeviceNodeProperty.Model, sizeof(hba->Model));
}

bool CoreIsNullNodeWwn(const SD_UINT8* wwnn)
{
    return wwnn[0] == 0 && wwnn[4] == 0;
}

// Decides how targets are matched. A failed feature query counts as binding by port name, so the
// lookup then uses the stricter comparison of both names instead of the port ID. The local starts
// at 0 because isBindByPortName leaves it untouched when the driver does not report the feature.
bool CoreBindsByPortName(DUZDevice* device)
{
    SD_UINT32 byPortName = 0;
    return isBindByPortName(device, &byPortName) != 0 || byPortName != 0;
}

DESTINATIONADDRESS CoreTargetAddress(const DUZTarget* target)
{
    DESTINATIONADDRESS address;
    // Clears the whole structure first, so the bytes the port name does not fill reach the driver
    // as zero.
    memset(&address, 0, sizeof(address));
    address.AddressType = SD_ADDRESS_PORT_WWN;
    memcpy(address.AddressUsing.PortWWN, target->DiscTargetProperty.PortWWN, 8);
    return address;
}

void CoreSetInquiryNotAvailable(DUZTarget* target)
{
    // Four bytes cover the three characters and the terminator. These texts remain in place when
    // no inquiry succeeds later.
    memcpy(target->TargetVendorID, "N/A", 4);
    memcpy(target->TargetProductID, "N/A", 4);
    memcpy(target->TargetRevision, "N/A", 4);
}

SD_UINT32 CoreInquireTarget(DUZDevice* device, DUZTarget* target)
{
    SD_UINT8 data[SCSI_INQUIRY_SIZE];
    SD_UINT8 sense[SCSI_SENSE_SIZE];
    // Zeroed so that a short answer leaves zero bytes, not stack contents, in the fields copied
    // below.
    memset(data, 0, sizeof(data));
    SD_UINT32 status = CoreScsiInquiry(device, target, 0, data, sense);
    if (status == 0) {
        // Standard inquiry layout: vendor in bytes 8 to 15, product in 16 to 31, revision in 32 to
        // 35. The copies are fixed-width and append no terminator. On failure nothing is copied
        // and the previous texts stay.
        memcpy(target->TargetInquiryHeader, data, 8);
        memcpy(target->TargetVendorID, data + 8, 8);
        memcpy(target->TargetProductID, data + 16, 16);
        memcpy(target->TargetRevision, data + 32, 4);
    }
    return status;
}

SD_UINT32 CoreQueryNvmeTarget(DUZDevice* device, DUZTarget* target)
{
    DESTINATIONADDRESS address = CoreTargetAddress(target);
    // The answer goes into a local first, so a failed query leaves the target's NvmeTargetInfo as
    // it was.
    NVMETGTINFO info;
    memset(&info, 0, sizeof(info));
    SD_UINT32 status = SDGetNVMeTargetInfo(device->DeviceHandle, &address, &info);
    if (status == 0)
        target->NvmeTargetInfo = info;
    return status;
}

void CoreReadTargetBeacon(const DUZDevice* device, DUZTarget* target, const char* failure)
{
    char key[kPrefKeySize];
    SD_INT32 state = 0;
    // Both steps must succeed before the flags change. Otherwise BeaconControlFlags keeps its
    // value, the caller's message is logged as a warning, and the caller is not told, since a
    // missing beacon state does not stop discovery.
    if (CoreBuildTargetBeaconKey(key, device->DeviceNumber, target->DiscTargetProperty.PortWWN) == 0 &&
        CoreGetTargetBeaconState(key, &state) == 0) {
        target->BeaconControlFlags = static_cast<SD_UINT32>(state);
        return;
    }
    CoreLogMessage(CORE_MSG_WARNING, "%s", failure);
}

// Asks for the feature list in up to two calls: first with room for one entry, then, if the driver
// says that is too small, with the count it reported. Writes byPortName only when the binding
// feature is found, so the caller must initialise it; a return of 0 alone does not prove it was
// set.
SD_UINT32 isBindByPortName(DUZDevice* device, SD_UINT32* byPortName)
{
    if (device == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "GetFeatures: Adapter not found.\n");
        return SDERR_NO_ADAPTER;
    }
    FEATURE_GET_LIST one;
    memset(&one, 0, sizeof(one));
    one.NoOfEntries = 1;
    SD_UINT32 status = SDGetHbaSupportedFeatureList(device->DeviceHandle, &one);
    if (status == 0) {
        // One entry was enough, so the answer is complete and no second call is needed.
        if (one.Entry[0].Feature == kFeatureBinding)
            *byPortName = one.Entry[0].Current;
        return 0;
    }
    if (status != SDERR_BUFFER_TOO_SMALL) {
        CoreLogMessage(CORE_MSG_ERROR, "GetFeatures: SDGetHbaSupportedFeatureList failed with error:  %d.\n", status);
        return status;
    }
    // After the "too small" status, NoOfEntries is taken as the number of entries needed. It is
    // held between 1 and kMaxFeatureEntries: 0 becomes 1, which NewFeatureList requires, and 1000
    // becomes 256.
    SD_UINT32 count = one.NoOfEntries;
    if (count == 0)
        count = 1;
    if (count > kMaxFeatureEntries)
        count = kMaxFeatureEntries;
    FEATURE_GET_LIST* list = NewFeatureList(count);
    if (list == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "GetFeatures: Unable to allocate memory for SDGetHbaSupportedFeatureList call.\n");
        return SDERR_OUT_OF_MEMORY;
    }
    status = SDGetHbaSupportedFeatureList(device->DeviceHandle, list);
    if (status == 0) {
        // The driver may overwrite NoOfEntries with more than was allocated; taking the smaller
        // number keeps the loop inside the buffer.
        SD_UINT32 answered = list->NoOfEntries < count ? list->NoOfEntries : count;
        for (SD_UINT32 i = 0; i < answered; ++i) {
            if (list->Entry[i].Feature == kFeatureBinding) {
                *byPortName = list->Entry[i].Current;
                break;
            }
        }
    } else {
        CoreLogMessage(CORE_MSG_ERROR, "GetFeatures: Second call to SDGetHbaSupportedFeatureList failed with error:  %d.\n",
                       status);
    }
    CoreFree(list);
    return status;
}

DUZTarget* FindTargetByWWNNAndWWPNOrPortIdInTargetList(DUZDevice* device, const SD_UINT8* wwnn, const SD_UINT8* wwpn,
                                                       const SD_UINT8* portId)
{
    if (device == NULL)
        return NULL;
    // Queries the driver on each lookup, once before the walk, so one search uses a single mode
    // throughout. By port name, node and port name must both match; otherwise the three port ID
    // bytes decide alone and the names are ignored.
    bool byPortName = CoreBindsByPortName(device);
    for (DUZTarget* target = device->TargetList.first; target != NULL; target = target->next) {
        const DISCTARGETPROPERTY& property = target->DiscTargetProperty;
        if (byPortName ? memcmp(property.NodeWWN, wwnn, 8) == 0 && memcmp(property.PortWWN, wwpn, 8) == 0
                       : memcmp(property.PortID, portId, 3) == 0)
            return target;
    }
    return NULL;
}

// Fills the target list from the driver's discovered targets. A target that cannot be read, has a
// null node name or is a duplicate is dropped without failing the run. Returns -1 only for a null
// device or when no target can be created; in the latter case the targets added so far stay on the
// list.
SD_INT32 RetrieveTargetSummaryForDevice(DUZDevice* device)
{
    if (device == NULL)
        return -1;
    InitTargetList(device);
    SD_UINT16 count = device->DevicePortProperty.DiscTargetCount;
    for (SD_UINT16 index = 0; index < count; ++index) {
        DUZTarget* target = CreateNewTarget();
        if (target == NULL)
            return -1;
        // Refers into the target itself, so the driver call fills the target directly and property
        // must not be used after DeleteTarget.
        DISCTARGETPROPERTY& property = target->DiscTargetProperty;
        SD_UINT32 status = SDGetDiscTargetProperty(device->DeviceHandle, 0, index, 0, &property);
        if (status != 0) {
            DeleteTarget(target);
            CoreLogMessage(CORE_MSG_DEBUG, "Unable to query target (%d) - (0x%x) (%s)", index, status,
                           SDGetErrorString(status));
            continue;
        }
        if (CoreIsNullNodeWwn(property.NodeWWN)) {
            // Logged before the delete because the message still reads the name through property.
            CoreLogMessage(CORE_MSG_DEBUG,
                           "RetrieveTargetSummaryForDevice: Skipping null Target (%d) "
                           "[NodeWWN=(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)]",
                           index, DUZ_WWN_ARGS(property.NodeWWN));
            DeleteTarget(target);
            continue;
        }
        target->TargetFlags &= ~TARGET_FLAG_PROBED;
        target->TargetAbilityFlags |= TARGET_ABILITY_DISCOVERED | TARGET_ABILITY_WWULN;
        target->TargetAgentFlags = TARGET_AGENT_CONFIGURED;
        CoreSetInquiryNotAvailable(target);
        // A target that is not ready is still listed, but without the probed flag and with "N/A"
        // inquiry texts.
        if (CheckTargetReady(device, target) != 0) {
            CoreLogMessage(CORE_MSG_DEBUG,
                           "RetrieveTargetSummaryForDevice: Unable to query target "
                           "(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for inquiry/lun data",
                           DUZ_WWN_ARGS(property.PortWWN));
        } else {
            target->TargetFlags |= TARGET_FLAG_PROBED;
            // The NVMe query goes out only for these type values, and the flag is set only if it
            // succeeds, so the flag implies that NvmeTargetInfo was filled.
            if ((property.TargetType == 2 || property.PortType == 1) && CoreQueryNvmeTarget(device, target) == 0)
                target->TargetFlags |= TARGET_FLAG_NVME;
            // Must precede the OEM fix-up, which compares the vendor and product texts. If the
            // inquiry fails they still read "N/A", and no OEM rule matches.
            CoreInquireTarget(device, target);
            UpdateTargetWithOEMParameters(target);
            RetrieveLunsForTarget(device, target);
            CoreReadTargetBeacon(device, target, "RetrieveTargetSummaryForDevice: Unable to read persist target beacon");
        }
        CoreLogMessage(CORE_MSG_DEBUG,
                       "RetrieveTargetSummaryForDevice: Adding Target (%d) WWN=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x "
                       "PortID=%02x:%02x:%02x LoopID=0x%02x",
                       index, DUZ_WWN_ARGS(property.PortWWN), property.PortID[0], property.PortID[1],
                       property.PortID[2], property.LoopID);
        // The list owns the target once this returns 0; a refused one still belongs to this
        // function and has to be deleted.
        if (AddTargetToTargetList(device, target) != 0) {
            CoreLogMessage(CORE_MSG_DEBUG, "RetrieveTargetSummaryForDevice: *Not* adding duplicate target (%d)", index);
            DeleteTarget(target);
        }
    }
    return 0;
}

// Adds stored targets to the existing list without resetting it. Entries that match a listed
// target are skipped, so running it after RetrieveTargetSummaryForDevice lets discovered targets
// take precedence over stored ones.
SD_INT32 RetrieveTargetPersistForDevice(DUZDevice* device)
{
    if (device == NULL)
        return -1;
    SD_UINT32 status = 0;
    FOPORTSUMMARYLISTBUFFER* summary = CoreReadFoTargetData(device, 1, &status);
    // Status 0 here means the list could not be allocated, the one case reported as an error.
    if (summary == NULL)
        return status == 0 ? -1 : 0;  // a store without target data is no error
    SD_INT32 result = 0;
    // Limits the count from the store to FO_MAX_TARGETS before it is used as an index bound.
    SD_UINT16 count = summary->EntryCount > FO_MAX_TARGETS ? FO_MAX_TARGETS : summary->EntryCount;
    for (SD_UINT16 i = 0; i < count; ++i) {
        const FOPORTSUMMARYENTRY& entry = summary->Entry[i];
        if (IsZeroName(entry.NodeName) || IsZeroName(entry.PortName) ||
            FindTargetByWWNNAndWWPNOrPortIdInTargetList(device, entry.NodeName, entry.PortName, entry.PortId) !=
                NULL)
            continue;
        DUZTarget* target = NewPersistTarget(device, entry);
        if (target == NULL) {
            result = -1;
            // Leaves the loop instead of returning, so that summary is still freed below.
            break;
        }
        CoreLogMessage(CORE_MSG_INFO, "Adding Target (%d) [Node=(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)]",
                       entry.TargetId, DUZ_WWN_ARGS(entry.NodeName));
        CoreLogMessage(CORE_MSG_INFO, "Adding Target (%d) [Port=(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)]",
                       entry.TargetId, DUZ_WWN_ARGS(entry.PortName));
        CoreLogMessage(CORE_MSG_INFO, "Adding Target (%d) [Port ID=(%02x:%02x:%02x)]", entry.TargetId,
                       entry.PortId[0], entry.PortId[1], entry.PortId[2]);
        if (AddTargetToTargetList(device, target) != 0) {
            CoreLogMessage(CORE_MSG_DEBUG, "*Not* adding duplicate target (%d)", entry.TargetId);
            DeleteTarget(target);
        }
    }
    CoreFree(summary);
    return result;
}

SD_INT32 UpdateTargetWithOEMParameters(DUZTarget* target)
{
    if (target == NULL)
        return 0;
    target->TargetWWULNOffset = 8;
    // Set for every target first, then taken back for one product family. The comparison covers
    // prefixes only: vendor "NEXO" with product "WM448-2" loses the flag, while "WM450" keeps it.
    target->TargetAbilityFlags |= TARGET_ABILITY_WWULN;
    if (memcmp(target->TargetVendorID, "NEXO", 4) == 0 && memcmp(target->TargetProductID, "WM448", 5) == 0)
        target->TargetAbilityFlags &= ~TARGET_ABILITY_WWULN;
    return 0;
}
