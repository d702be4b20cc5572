// Working list: copies of the physical Fibre Channel ports sorted by port WWN, and their adapter entries,
// enabled by the adapter property file.
#include <cstdio>
#include <cstring>

#include "adapterentry.h"
#include "chiptype.h"
#include "cipherkeys.h"
#include "corelog.h"
#include "corememory.h"
#include "hbafamily.h"
#include "hbaquery.h"
#include "oss.h"
#include "subsystemlist.h"
#include "tolm.h"
#include "utils.h"
#include "versiontests.h"
#include "workinglist.h"

// Turns a discovered device list into private copies of its physical ports and registers adapter
// entries for them and their virtual ports. BuildHBADevices drives this: SortAdapterList filters,
// copies and orders the devices, ListPhysicalEntry makes the entries, and the resulting chain is
// threaded into g_MyDeviceList, which the Find functions search. g_TolmDeviceList heads the same
// nodes that g_MyDeviceList links, so freeing the chain must also empty that list.
// BuildTolmDeviceList and BuildAdapterEntryList work on a chain supplied by the caller: one copies
// it in serial-number order, the other fills entries from it.
DUZDevice* g_TolmDeviceList = NULL;

namespace {

// Owns no memory of its own: first, last and the links between run through the nodes headed by
// g_TolmDeviceList. The count must change together with the links.
DUZDeviceList g_MyDeviceList = {0, NULL, NULL};

const size_t kSortPathSize = 256;
const size_t kInstallPathSize = 260;
const char kSupportedMark[] = "TRUE";
const char kTargetProductPrefix[] = "TRX5";
const SD_UINT32 kTargetTypeTrx5 = 12;
const SD_UINT16 kMaxQoSVPortId = 14;
const CoreNxcType kVPortSlotChipType = 9;

bool IsZeroWwn(const SD_UINT8* wwn)
{
    static const SD_UINT8 kZero[8] = {0};
    return memcmp(wwn, kZero, sizeof(kZero)) == 0;
}

void TraceWwns(const char* format, const DUZDevice* d)
{
    const SD_UINT8* n = d->DeviceNodeProperty.WWN;
    const SD_UINT8* p = d->DevicePortProperty.WWN;
    CoreLogMessage(CORE_MSG_DEBUG, format, d->DeviceNumber, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], p[0], p[1],
                   p[2], p[3], p[4], p[5], p[6], p[7]);
}

// The source may fill its array without a terminating NUL, so strnlen bounds the read and the
// precision passes that bound on. The result is terminated and cut to size - 1 characters: eight
// source characters into a field of 5 leave four.
void CopyText(char* field, size_t size, const SD_UINT8* text, size_t textSize)
{
    size_t keep = strnlen(reinterpret_cast<const char*>(text), textSize);
    snprintf(field, size, "%.*s", static_cast<int>(keep), reinterpret_cast<const char*>(text));
}

// Reads the adapter property file: enciphered first, plain text when that yields no list.
SubSystemIDList* ReadAdapterProperties(const char* path)
{
    // The caller owns the returned list and releases it with DeleteSubSystemIDList. It can still
    // be NULL after both attempts, which ApplyPropertyRow accepts.
    SubSystemIDList* list = NULL;
    char key[ADAPTER_PROPERTIES_KEY_LENGTH + 2];
    SD_INT32 keyLength = CoreGetAdapterPropertiesKey(key, sizeof(key));
    // A key of another length is not tried at all. Both that case and a failed enciphered read
    // leave list NULL and so lead to the plain-text read below.
    if (keyLength == ADAPTER_PROPERTIES_KEY_LENGTH)
        list = BuildSubSystemListFromEncryptedFile(path, key, ADAPTER_PROPERTIES_KEY_LENGTH);
    else
        CoreLogMessage(CORE_MSG_DEBUG, "SortAdapterList: no %d-character adapter properties key, reading plain text",
                       ADAPTER_PROPERTIES_KEY_LENGTH);
    // The key is needed only for the call above, so the buffer is cleared before the function goes
    // on.
    memset(key, 0, sizeof(key));
    if (list == NULL)
        list = BuildSubSystemListFromFile(path);
    PrintSubSystemIDList(list);
    return list;
}

// Changes the target nodes in place. SortAdapterList calls it before CopyDevice, whose copy takes
// over the pointer to these same nodes, so source and copy both show the marks.
void MarkTrx5Targets(DUZDevice* device)
{
    for (DUZTarget* t = device->TargetList.first; t != NULL; t = t->next) {
        // Four bytes are compared, without the prefix's NUL, so a product ID that merely begins
        // with TRX5 matches too.
        if (memcmp(t->TargetProductID, kTargetProductPrefix, 4) != 0)
            continue;
        t->TargetType = kTargetTypeTrx5;
        for (DUZLun* lun = t->LunList.first; lun != NULL; lun = lun->next)
            lun->LunInquiryHeader[0] = 0;
    }
}

// Fields shared by physical and virtual ports.
void FillCommonEntry(DUZDevice* device, AdapterEntry* entry)
{
    const CHIPPROPERTY& chip = device->DeviceChipProperty;
    entry->Number = device->DeviceNumber;
    entry->Handle = device->DeviceHandle;
    entry->ConfigStatus = 0;
    entry->PciBusNumber = static_cast<SD_UINT8>(chip.PciBusNumber & 0xFFu);
    // The slot number packs device and function: bits 3 to 7 hold the device, bits 0 to 2 the
    // function. For example 0x1A gives device 3 (0x1A >> 3) and function 2 (0x1A & 7).
    entry->PciDeviceNumber = static_cast<SD_UINT8>((chip.PciSlotNumber >> 3) & 0x1Fu);
    entry->PciFuncNumber = static_cast<SD_UINT8>(chip.PciSlotNumber & 0x7u);
    entry->BeaconStatus = device->BeaconControlFlags;
    entry->NVRAMType = CoreGetNXCType(device) < 8 ? 1 : 2;
    entry->SubVendorID = chip.SubVendorID;
    entry->SubSystemID = chip.SubSystemID;
    entry->DeviceID = chip.DeviceID;
    entry->ChipType = chip.ChipType;
    // Both WWNs must be in the entry before GetStringWWN runs further down, since the printable
    // names are made from the entry's copies and not from the device.
    memcpy(entry->WWNN, device->DeviceNodeProperty.WWN, 8);
    memcpy(entry->WWPN, device->DevicePortProperty.WWN, 8);
    if (isFCoECNA(device))
        GetDeviceMacAddress(device, entry->MacAddress);
    CopyText(entry->Model, sizeof(entry->Model), device->DeviceNodeProperty.Model,
             sizeof(device->DeviceNodeProperty.Model));
    GetSerialNo(device, entry->SerialNumber);
    GetStringWWN(entry->WWPN, entry->cPortName, sizeof(entry->cPortName));
    GetStringWWN(entry->WWNN, entry->cNodeName, sizeof(entry->cNodeName));
    memcpy(entry->PortID, device->DevicePortProperty.PortID, 3);
    entry->InterfaceType = device->DeviceNodeProperty.InterfaceType;
    entry->vSANBound = -1;
    GetAdapterStatus(device, entry->cAdapterState, sizeof(entry->cAdapterState));
}

// The virtual ports the management library reports for the port, by virtual-port ID: the first index
// answering an ID wins, as FindVPortByVPortID would find it.
struct VirtualPorts {
    // Tells a slot that was answered from one that is merely zeroed; ID 0 is a valid index, so
    // info[].id alone could not show the difference.
    bool known[ADAPTER_VPORT_SLOTS];
    VPORT_INFO info[ADAPTER_VPORT_SLOTS];
};

void QueryVirtualPorts(const DUZDevice* device, VirtualPorts* ports)
{
    memset(ports, 0, sizeof(*ports));
    for (SD_UINT32 index = 0; index < ADAPTER_VPORT_SLOTS; ++index) {
        VPORT_INFO info;
        memset(&info, 0, sizeof(info));
        // The library is asked by index but the result is stored by ID, so the ID must be
        // range-checked before it indexes the arrays. If index 3 answers ID 5 it fills slot 5, and
        // a later index 7 that also answers ID 5 is skipped.
        if (SDVportGetinfo(device->DeviceHandle, index, &info) != 0 || info.id >= ADAPTER_VPORT_SLOTS ||
            ports->known[info.id])
            continue;
        ports->known[info.id] = true;
        ports->info[info.id] = info;
    }
}

// Fills the 126 virtual-port slots; with trackVPortId the VMware slot number becomes the entry's vPortId.
void FillVPortSlots(DUZDevice* device, AdapterEntry* entry, bool vmware, bool trackVPortId)
{
    // On VMware the virtual ports are devices of their own, found by serial number and slot;
    // otherwise the management library is queried. The entry's slots must have been allocated
    // before, because both branches copy eight bytes through the slot pointers.
    if (vmware) {
        char serial[ADAPTER_SERIAL_SIZE];
        snprintf(serial, sizeof(serial), "%s", entry->SerialNumber);
        for (SD_UINT16 n = 0; n < ADAPTER_VPORT_SLOTS; ++n) {
            DUZDevice* virtualPort = FindVMwareVirtualPort(device, serial, n);
            if (virtualPort == NULL || !IsWwpnValid(virtualPort->DevicePortProperty.WWN))
                continue;
            memcpy(entry->WindowsVPortArray[n], virtualPort->DevicePortProperty.WWN, 8);
            // Slots are visited in ascending order, so the highest filled slot is the one left in
            // vPortId. Without the flag the value set earlier by the caller stays.
            if (trackVPortId)
                entry->vPortId = n;
        }
        return;
    }
    // The table holds a VPORT_INFO for each slot and is taken from the heap instead of the stack.
    // If that fails, the slots and vPortId stay as they were.
    VirtualPorts* ports = static_cast<VirtualPorts*>(CoreZMalloc(sizeof(VirtualPorts)));
    if (ports == NULL)
        return;
    QueryVirtualPorts(device, ports);
    for (SD_UINT16 n = 0; n < ADAPTER_VPORT_SLOTS; ++n) {
        if (!ports->known[n] || !IsWwpnValid(ports->info[n].wwpn))
            continue;
        memcpy(entry->WindowsVPortArray[n], ports->info[n].wwpn, 8);
        // This branch does not look at trackVPortId: the ID of the last valid port replaces
        // whatever vPortId held before.
        entry->vPortId = static_cast<SD_UINT16>(ports->info[n].id);
    }
    CoreFree(ports);
}

void AddOrDelete(AdapterEntry* entry)
{
    // On success the entry stays with the adapter list and must not be deleted here; any nonzero
    // result leaves it with this function, which frees it.
    if (AddAdapterToAdapterList(entry) != 0)
        DeleteAdapter(entry);
}

// Adds the entries of the virtual ports whose names fill the physical entry's slots.
void AddVirtualPortEntries(const AdapterEntry* physical)
{
    // Slot pointers can be NULL, because ListPhysicalEntry goes on when AllocateAdapterVPortSlots
    // fails. An unfilled slot is dropped by the WWPN check.
    for (SD_UINT8* slot : physical->WindowsVPortArray) {
        if (slot == NULL || !IsWwpnValid(slot))
            continue;
        DUZDevice* virtualPort = FindSDMAPIAdapterByWWPN(slot);
        AdapterEntry* entry = virtualPort != NULL ? CreateNewAdapter() : NULL;
        if (entry == NULL)
            continue;
        // A virtual port gets no property row of its own, so it takes over the physical port's
        // description. CreateAdapterEntryFromDUZDevice does not write this field, so setting it
        // first is enough.
        snprintf(entry->Description, sizeof(entry->Description), "%s", physical->Description);
        if (CreateAdapterEntryFromDUZDevice(virtualPort, entry) != 0) {
            DeleteAdapter(entry);
            continue;
        }
        TolmLogMessage(100, "SortAdapterList:: Adding vPort %d %s vid=%d...\n", entry->Number, entry->cPortName,
                       entry->vPortId);
        AddOrDelete(entry);
    }
}

// Looks the adapter up by the given subsystem IDs and sets support and description.
void ApplyPropertyRow(SubSystemIDList* list, SD_INT32 ssdid, SD_INT32 ssvid, AdapterEntry* entry)
{
    SubSystemIDList* row = list != NULL ? FindSubSystemInSubSystemList(list, ssdid, ssvid) : NULL;
    // With no list or no matching row, EnableStatus and Description keep the values they had.
    if (row == NULL)
        return;
    TolmLogMessage(100,
                   "SortAdapterList: subsysDeviceId: %s subsysVendorId: %s\nDebug: Desc: %s NXC: %s, Supported: %s",
                   row->AdapterID, row->VendorID, row->Desc, row->NXC, row->Supported);
    // The mark may stand anywhere in the text but is case-sensitive: "TRUE" with blanks around it
    // enables the adapter, "true" does not.
    entry->EnableStatus = strstr(row->Supported, kSupportedMark) != NULL ? 1 : 0;
    snprintf(entry->Description, sizeof(entry->Description), "%s", row->Desc);
}

// Builds and lists the entry of a physical port and of its virtual ports; false drops the port.
bool ListPhysicalEntry(DUZDevice* copy, SubSystemIDList* list, SD_INT32 ssdid, SD_INT32 ssvid, bool vmware)
{
    AdapterEntry* entry = CreateNewAdapter();
    // Lack of memory for the entry does not drop a physical port: it still reaches the sorted
    // device list, only without an adapter entry.
    if (entry == NULL)
        return copy->DeviceNodeProperty.InterfaceType == INTERFACE_TYPE_PHYSICAL;
    FillCommonEntry(copy, entry);
    entry->PortNumber = static_cast<SD_UINT32>(copy->DeviceFlashSequenceNumber);
    ApplyPropertyRow(list, ssdid, ssvid, entry);
    // Other interface types get neither an entry nor a place in the device list: false makes
    // SortAdapterList free the copy.
    if (copy->DeviceNodeProperty.InterfaceType != INTERFACE_TYPE_PHYSICAL) {
        DeleteAdapter(entry);
        return false;
    }
    if (AllocateAdapterVPortSlots(entry))
        FillVPortSlots(copy, entry, vmware, true);
    TolmLogMessage(100, "SortAdapterList:Adding HBA %d %s (interface=%d) to adapter entry list...", entry->Number,
                   entry->cPortName, entry->InterfaceType);
    // A refused entry is deleted, yet true is returned so that the device copy is kept. Its
    // virtual ports are then not listed either, since they are read from the entry's slots.
    if (AddAdapterToAdapterList(entry) != 0) {
        DeleteAdapter(entry);
        return true;
    }
    // The entry is still read here after it was added, so this must stay behind the failure check
    // that deletes it.
    AddVirtualPortEntries(entry);
    return true;
}

// Links copy in front of the first node that goesAfter accepts (or at the end) and returns the head.
template <typename GoesAfter>
DUZDevice* InsertBefore(DUZDevice* head, DUZDevice* copy, GoesAfter goesAfter)
{
    DUZDevice* before = NULL;
    DUZDevice* after = head;
    // With a test of "greater than copy", equal nodes are passed over, so ties keep their input
    // order. Inserting 2 into 1, 2, 3 stops at 3 and places the new node behind the old 2.
    while (after != NULL && !goesAfter(after)) {
        before = after;
        after = after->next;
    }
    copy->prev = before;
    copy->next = after;
    if (after != NULL)
        after->prev = copy;
    // No predecessor means the copy is the new head, which also covers an empty list. Callers must
    // therefore store the returned pointer.
    if (before == NULL)
        return copy;
    before->next = copy;
    return head;
}

DUZDevice* CopyDevice(const DUZDevice* device)
{
    DUZDevice* copy = static_cast<DUZDevice*>(CoreZMalloc(sizeof(DUZDevice)));
    if (copy != NULL) {
        *copy = *device;
        // The assignment brought over the source's links, which must be cleared so that the copy
        // does not point into the source list. The TargetList pointers are kept, so the target
        // nodes are shared with the source and not duplicated.
        copy->next = NULL;
        copy->prev = NULL;
    }
    return copy;
}

void AppendToMyDeviceList(DUZDevice* copy)
{
    // Leaves copy->next alone, because BuildHBADevices reads it right afterwards to advance. As
    // ports are appended in chain order, the link written from the old last node equals the one it
    // already had.
    copy->prev = g_MyDeviceList.last;
    if (g_MyDeviceList.last != NULL)
        g_MyDeviceList.last->next = copy;
    else
        g_MyDeviceList.first = copy;
    g_MyDeviceList.last = copy;
    g_MyDeviceList.count++;
}

bool SameNodePortAndId(const DUZDevice* a, const DUZDevice* b)
{
    return memcmp(a->DeviceNodeProperty.WWN, b->DeviceNodeProperty.WWN, 8) == 0 &&
           memcmp(a->DevicePortProperty.WWN, b->DevicePortProperty.WWN, 8) == 0 &&
           memcmp(a->DevicePortProperty.PortID, b->DevicePortProperty.PortID, 3) == 0;
}

SD_INT32 NvramId(DUZDevice* device, SD_UINT32 variable)
{
    // Keeps the low 16 bits of the variable, the width of a PCI subsystem ID: 0x1234ABCD becomes
    // 0xABCD.
    return static_cast<SD_INT32>(SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, variable) &
                                 0xFFFFu);
}

}  // namespace

DUZDevice* SortAdapterList(DUZDeviceList* list)
{
    TolmLogMessage(100, "SortAdapterList: Enter...");
    char path[kSortPathSize];
    snprintf(path, sizeof(path), "%s/%s", OSSGetDirPath(), ADAPTER_PROPERTIES_FILE_NAME);
    SD_INT32 vmware = DetectLinuxVmWareDriver();
    SubSystemIDList* properties = ReadAdapterProperties(path);
    DUZDevice* head = NULL;
    for (DUZDevice* device = list != NULL ? list->first : NULL; device != NULL; device = device->next) {
        OSSInterruptPoint();
        // Both names must be zero to skip a device; one with only its node or only its port name
        // set goes on.
        if (IsZeroWwn(device->DeviceNodeProperty.WWN) && IsZeroWwn(device->DevicePortProperty.WWN)) {
            TraceWwns("SortAdapterList: Skipping HBA=%d WWNN=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x "
                      "WWPN=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                      device);
            continue;
        }
        // Virtual ports get no node here; their entries come from AddVirtualPortEntries when the
        // physical port is listed.
        if (isVirtualPortHBA(device))
            continue;
        MarkTrx5Targets(device);
        SD_INT32 ssdid = NvramId(device, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID);
        SD_INT32 ssvid = NvramId(device, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID);
        TolmLogMessage(100, "SortAdapterList: ssvid=0x%x ssdid=0x%x", ssvid, ssdid);
        DUZDevice* copy = CopyDevice(device);
        // An allocation failure gives up the whole list, releasing the copies linked so far and
        // the properties. The NULL result is the same as for a list without usable ports.
        if (copy == NULL) {
            TolmLogMessage(100, "SortAdapterList: Unable to allocate memory!");
            DeleteSubSystemIDList(&properties);
            CloneFreeDUZDeviceList(head);
            return NULL;
        }
        // Must precede ListPhysicalEntry, which takes the entry's PortNumber from this field. Only
        // the copy is changed; the source device keeps its value.
        copy->DeviceFlashSequenceNumber = GetAdapterPciPhysicalPortNumber(device);
        if (!ListPhysicalEntry(copy, properties, ssdid, ssvid, vmware != 0)) {
            // The copy is not linked yet and its target nodes are shared with the source, so only
            // the device block itself is freed.
            CoreFree(copy);
            continue;
        }
        head = InsertBefore(head, copy, [&](DUZDevice* d) { return FindLocationInList(d, copy, vmware) > 0; });
    }
    DeleteSubSystemIDList(&properties);
    return head;
}

SD_INT32 CreateAdapterEntryFromDUZDevice(DUZDevice* device, AdapterEntry* entry)
{
    TolmLogMessage(100, "CreateAdapterEntryFromDUZDevice:  Enter...");
    // 8 is returned only for a missing device. A device with a NULL entry gives 0 and fills
    // nothing.
    SD_INT32 result = 8;
    if (device != NULL) {
        result = 0;
        if (entry != NULL) {
            FillCommonEntry(device, entry);
            // Taken from the chip properties, whereas ListPhysicalEntry uses the physical port
            // number stored in DeviceFlashSequenceNumber.
            entry->PortNumber = device->DeviceChipProperty.PortNumber;
            entry->vPortId = GetVirtualPortID(device);
            entry->QoSType = static_cast<SD_INT16>(device->QoSType);
            // Depends on vPortId set two lines above: IDs 0 to 14 carry the device's QoS value, 15
            // and up get 0. It is worked out before FillVPortSlots, which can still change
            // vPortId.
            entry->QoSVal = entry->vPortId <= kMaxQoSVPortId ? static_cast<SD_INT16>(device->QoS) : 0;
            entry->PortSpeed = ConvertPortSpeedToDecimal(device->DevicePortProperty.PortSpeed);
            bool vmware = isCurrDriverType(device, "-vm") || isCurrDriverType(device, "vmw");
            // The comparison is strict, so chip type 9 gets no slots and 10 does. Virtual ports
            // are excluded, as slots describe the ports below a physical one.
            if (CoreGetNXCType(device) > kVPortSlotChipType && !isVirtualPortHBA(device) &&
                AllocateAdapterVPortSlots(entry))
                FillVPortSlots(device, entry, vmware, false);
        }
    }
    TolmLogMessage(100, "CreateAdapterEntryFromDUZDevice: return %d", result);
    return result;
}

SD_INT32 FindLocationInList(const DUZDevice* first, const DUZDevice* second, SD_INT32 vmware)
{
    // Only the sign of the result matters: positive means first belongs behind second. A missing
    // device counts as equal, so it never asks for a move.
    if (first == NULL || second == NULL)
        return 0;
    // Fixed-width hexadecimal texts sort as their bytes do: the bytes are compared.
    if (vmware && (isVirtualPortHBA(first) || isVirtualPortHBA(second)))
        return memcmp(first->DevicePortProperty.PortID, second->DevicePortProperty.PortID, 3);
    return memcmp(first->DevicePortProperty.WWN, second->DevicePortProperty.WWN, 8);
}

SD_INT32 BuildHBADevices()
{
    CoreLogMessage(CORE_MSG_DEBUG, "BuildHBADevices: Enter...");
    UpdatePhysicalPortNumbers();
    // The new chain is built while g_MyDeviceList still holds the previous ports; that list is
    // reset only afterwards and then refilled from the new chain. When sorting yields NULL, it
    // ends up empty with a count of 0.
    g_TolmDeviceList = SortAdapterList(GetDeviceList());
    RemoveAllDevicesFromMyDeviceList();
    InitMyDeviceList();
    for (DUZDevice* copy = g_TolmDeviceList; copy != NULL; copy = copy->next) {
        updateModelStrForSingleBIOSHBA(copy);
        const SD_UINT8* w = copy->DevicePortProperty.WWN;
        TolmLogMessage(100, "BuildHBADevices: Adding (HBA %d %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x %s) to HBA list.",
                       copy->DeviceNumber, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                       reinterpret_cast<const char*>(copy->DeviceNodeProperty.Model));
        AppendToMyDeviceList(copy);
    }
    TolmLogMessage(100, "BuildHBADevices: Added %d HBA(s)", g_MyDeviceList.count);
    // A second pass, so that the list is complete before any version is updated and a lookup made
    // from there can find each port.
    for (DUZDevice* port = g_MyDeviceList.first; port != NULL; port = port->next) {
        OSSInterruptPoint();
        if (isSingleBIOSChipOEM(port) == 12) {
            TolmLogMessage(100, "BuildHBADevices: Found OEM HBA with single BIOS chip.");
            UpdateHBAVersionForOEM(port);
        }
    }
    return 0;
}

void InitMyDeviceList()
{
    g_MyDeviceList.count = 0;
    g_MyDeviceList.first = NULL;
    g_MyDeviceList.last = NULL;
}

DUZDeviceList* GetMyDeviceList()
{
    // Hands out the live list, not a snapshot: a later rebuild or CloneFreeTolmDeviceList changes
    // it under the caller, who must not free its nodes.
    return &g_MyDeviceList;
}

SD_INT32 CloneFreeTolmDeviceList(DUZDevice* first)
{
    // Compared before the chain is freed, so that the global does not keep pointing at released
    // nodes. A chain with another head leaves it unchanged.
    if (first == g_TolmDeviceList)
        g_TolmDeviceList = NULL;
    CloneFreeDUZDeviceList(first);
    // Without this the list would still link the freed nodes, and the next
    // RemoveAllDevicesFromMyDeviceList would walk them.
    InitMyDeviceList();
    CoreLogMessage(CORE_MSG_DEBUG, "Deallocating HBA list...");
    return 0;
}

SD_INT32 RemoveAllDevicesFromMyDeviceList()
{
    // The device nodes are not freed here, only their target lists are reset and the list
    // unlinked; releasing the nodes is left to CloneFreeTolmDeviceList.
    for (DUZDevice* port = g_MyDeviceList.first; port != NULL; port = port->next)
        InitTargetList(port);
    InitMyDeviceList();
    return 0;
}

SD_INT32 UpdatePhysicalPortNumbers()
{
    return 0;
}

DUZDevice* FindDeviceInDeviceListByDeviceNumber(SD_UINT32 instance)
{
    for (DUZDevice* d = g_MyDeviceList.first; d != NULL; d = d->next) {
        if (d->DeviceNumber == instance)
            return d;
    }
    return NULL;
}

DUZDevice* FindDeviceInDeviceListByDeviceWWPN(const SD_UINT8* wwpn)
{
    // A NULL name ends the loop before the first comparison and gives NULL, the same result as no
    // match.
    for (DUZDevice* d = g_MyDeviceList.first; wwpn != NULL && d != NULL; d = d->next) {
        if (memcmp(d->DevicePortProperty.WWN, wwpn, 8) == 0)
            return d;
    }
    return NULL;
}

DUZDevice* FindAdapterByInstanceNumber(SD_UINT32 instance)
{
    return FindDeviceInDeviceListByDeviceNumber(instance);
}

DUZDevice* FindAdapterByWWPN(const SD_UINT8* wwpn)
{
    return FindDeviceInDeviceListByDeviceWWPN(wwpn);
}

DUZDevice* FindSDMAPIAdapterByAdapterNumber(SD_UINT32 instance)
{
    return FindDeviceInDeviceListByDeviceNumber(instance);
}

DUZDevice* GetAdapterFromAdapterLocalList(const DUZDevice* device)
{
    // Maps a device from another list to its working copy by content, not by address. Node WWN,
    // port WWN and port ID must all agree, so a port whose ID has changed since the copy was made
    // is not found.
    for (DUZDevice* d = g_MyDeviceList.first; device != NULL && d != NULL; d = d->next) {
        if (SameNodePortAndId(d, device))
            return d;
    }
    return NULL;
}

void CoreInitializeTargets()
{
    for (DUZDevice* d = g_MyDeviceList.first; d != NULL; d = d->next) {
        for (DUZTarget* t = d->TargetList.first; t != NULL; t = t->next) {
            // Makes the current data the starting value of the new data for each LUN of the listed
            // ports.
            for (DUZLun* lun = t->LunList.first; lun != NULL; lun = lun->next)
                lun->LunNewData = lun->LunData;
        }
    }
}

// The caller owns the returned chain of copies; the input chain is not relinked. NULL means either
// an empty input or a failed allocation, in which case the copies made so far are released.
DUZDevice* BuildTolmDeviceList(const DUZDevice* first)
{
    DUZDevice* head = NULL;
    SD_UINT32 total = 0;
    for (const DUZDevice* d = first; d != NULL; d = d->next) {
        DUZDevice* copy = CopyDevice(d);
        if (copy == NULL) {
            TolmLogMessage(100, "BuildTolmDeviceList: Unable to allocate memory!");
            CloneFreeDUZDeviceList(head);
            return NULL;
        }
        char serial[ADAPTER_SERIAL_SIZE];
        GetAdapterSerialNo(copy, serial);
        const SD_UINT8* w = copy->DevicePortProperty.WWN;
        TolmLogMessage(100, "BuildTolmDeviceList: HBA %d (%s) SN %s Port %d %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                       copy->DeviceNumber, reinterpret_cast<const char*>(copy->DeviceNodeProperty.Model), serial,
                       GetPortIndex(copy), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        // Orders by serial number as text, so "10" comes before "9". Ports of one adapter share a
        // serial number and keep their input order, as equal texts do not stop the search.
        head = InsertBefore(head, copy, [&](DUZDevice* d) {
            char other[ADAPTER_SERIAL_SIZE];
            GetAdapterSerialNo(d, other);
            return strcmp(other, serial) > 0;
        });
        ++total;
    }
    for (DUZDevice* d = head; d != NULL; d = d->next)
        TolmLogMessage(100, "BuildTolmDeviceList: HBA %d (%s)", d->DeviceNumber,
                       reinterpret_cast<const char*>(d->DeviceNodeProperty.Model));
    TolmLogMessage(100, "BuildTolmDeviceList: Total number of HBAs=%d", total);
    return head;
}

SD_INT32 BuildAdapterEntryList(DUZDevice* first)
{
    char path[kInstallPathSize];
    // Reads the file from the installation directory, which getConfigPath sets when it finds the
    // file, while SortAdapterList uses OSSGetDirPath.
    snprintf(path, sizeof(path), "%s/%s", TolmGetInstallationDir(), ADAPTER_PROPERTIES_FILE_NAME);
    SubSystemIDList* properties = ReadAdapterProperties(path);
    for (DUZDevice* d = first; d != NULL; d = d->next) {
        AdapterEntry* entry = CreateNewAdapter();
        if (entry == NULL)
            continue;
        if (CreateAdapterEntryFromDUZDevice(d, entry) == 0) {
            // Looks the row up by the chip's subsystem IDs, unlike SortAdapterList, which reads
            // them from NVRAM. Device ID goes first, vendor ID second.
            ApplyPropertyRow(properties, d->DeviceChipProperty.SubSystemID, d->DeviceChipProperty.SubVendorID, entry);
            AddNewAdapterToAdapterList(entry);
        }
        // The entry is deleted on success as well as on failure, in contrast to AddOrDelete, where
        // a listed entry is kept.
        DeleteAdapter(entry);
    }
    DeleteSubSystemIDList(&properties);
    return 0;
}
