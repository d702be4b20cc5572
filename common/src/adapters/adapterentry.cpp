// Adapter entry list: sorted insertion, lookups, updates, port counting and QoS texts.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "adapterentry.h"
#include "corememory.h"
#include "devicelist.h"
#include "hbafamily.h"
#include "hbaquery.h"
#include "tolm.h"
#include "utils.h"
#include "workinglist.h"

namespace {

// Keeps a doubly linked list of adapter entries, one per physical or virtual port, and ties them
// to the devices in the program's device lists. An entry is recognised by its node and port WWN
// together, and ports of one adapter by a shared serial number. A physical entry reaches its
// virtual ports through WWPN slots, whose names are looked up again in this same list. Insertion,
// lookup and update functions all work on this one object, and no locking is done here, so callers
// must not change the list from two threads at once.
AdapterEntryList g_AdapterList = {0, NULL, NULL};

// Both names must match; two entries that share only the node name are different ports.
bool SameWwns(const AdapterEntry* a, const AdapterEntry* b)
{
    return memcmp(a->WWNN, b->WWNN, 8) == 0 && memcmp(a->WWPN, b->WWPN, 8) == 0;
}

bool EntryIsDevice(const AdapterEntry* entry, const DUZDevice* device)
{
    return memcmp(entry->WWNN, device->DeviceNodeProperty.WWN, 8) == 0 &&
           memcmp(entry->WWPN, device->DevicePortProperty.WWN, 8) == 0;
}

bool SameDeviceWwns(const DUZDevice* a, const DUZDevice* b)
{
    return memcmp(a->DeviceNodeProperty.WWN, b->DeviceNodeProperty.WWN, 8) == 0 &&
           memcmp(a->DevicePortProperty.WWN, b->DevicePortProperty.WWN, 8) == 0;
}

bool SameSubSystem(const DUZDevice* a, const DUZDevice* b)
{
    return a->DeviceChipProperty.SubVendorID == b->DeviceChipProperty.SubVendorID &&
           a->DeviceChipProperty.SubSystemID == b->DeviceChipProperty.SubSystemID;
}

bool SameSerialEntry(const AdapterEntry* a, const AdapterEntry* b)
{
    return strcmp(a->SerialNumber, b->SerialNumber) == 0 && SameWwns(a, b);
}

// The loop variable is a reference to the pointer, so setting it to NULL clears the slot in the
// entry itself and a later pass finds no stale address.
void FreeSlots(AdapterEntry* entry)
{
    for (SD_UINT8*& slot : entry->WindowsVPortArray) {
        CoreFree(slot);
        slot = NULL;
    }
}

// Copies every field but the links and the slot buffers, whose contents are copied where both exist.
void CopyEntryFields(AdapterEntry* target, const AdapterEntry* source)
{
    // The links and slot pointers belong to the target's place in the list and to its own buffers,
    // so they are saved before the whole structure is overwritten.
    AdapterEntry* next = target->next;
    AdapterEntry* prev = target->prev;
    SD_UINT8* slots[ADAPTER_VPORT_SLOTS];
    memcpy(slots, target->WindowsVPortArray, sizeof(slots));
    AdapterEntry copy = *source;
    for (int i = 0; i < ADAPTER_VPORT_SLOTS; ++i) {
        // A slot the target lacks stays NULL, and a slot the source lacks leaves the target's old
        // name in place. No memory is allocated here, so a caller that wants all names copied must
        // prepare the target's slots first.
        if (slots[i] != NULL && source->WindowsVPortArray[i] != NULL)
            memcpy(slots[i], source->WindowsVPortArray[i], 8);
    }
    *target = copy;
    // The structure assignment has just put the source's slot pointers into the target. Without
    // restoring the target's own, both entries would share buffers, which would be freed twice,
    // and the target's buffers would leak.
    memcpy(target->WindowsVPortArray, slots, sizeof(slots));
    target->next = next;
    target->prev = prev;
}

// Expects before to be a node of the list and leaves the count to the caller. When before was the
// first node, the list head moves to the new entry.
void LinkBefore(AdapterEntry* entry, AdapterEntry* before)
{
    entry->next = before;
    entry->prev = before->prev;
    if (before->prev != NULL)
        before->prev->next = entry;
    else
        g_AdapterList.firstDevice = entry;
    before->prev = entry;
}

// In an empty list the entry becomes both first and last. The count is again left to the caller.
void LinkAtTail(AdapterEntry* entry)
{
    entry->next = NULL;
    entry->prev = g_AdapterList.lastDevice;
    if (g_AdapterList.lastDevice != NULL)
        g_AdapterList.lastDevice->next = entry;
    else
        g_AdapterList.firstDevice = entry;
    g_AdapterList.lastDevice = entry;
}

// Unlike the two link functions, this one adjusts the count itself. The entry is not freed and
// keeps its old link values, so it must not be followed as a list node afterwards.
void Unlink(AdapterEntry* entry)
{
    if (entry->prev != NULL)
        entry->prev->next = entry->next;
    else
        g_AdapterList.firstDevice = entry->next;
    if (entry->next != NULL)
        entry->next->prev = entry->prev;
    else
        g_AdapterList.lastDevice = entry->prev;
    g_AdapterList.count--;
}

// Goes from a device to its entry, then through the entry's slots to the entries of its virtual
// ports. Devices that are NULL, unlisted or not of the physical interface type cause no visits,
// and neither do names without an entry of their own. The visitor must not remove entries, because
// the slots being walked belong to one of them.
template <typename Visit>
void ForEachVirtualPortEntry(const DUZDevice* device, Visit visit)
{
    AdapterEntry* entry = FindAdapterInAdapterListByDUZDevice(device);
    if (entry == NULL || entry->InterfaceType != INTERFACE_TYPE_PHYSICAL)
        return;
    for (SD_UINT8* slot : entry->WindowsVPortArray) {
        if (slot == NULL || !IsWwpnValid(slot))
            continue;
        AdapterEntry* virtualPort = FindAdapterInAdapterListByWWN(slot);
        if (virtualPort != NULL)
            visit(virtualPort);
    }
}

void SerialOf(DUZDevice* device, char* serial)
{
    GetAdapterSerialNo(device, serial);
}

// Devices in the list sharing the adapter serial number of device, virtual ports counted only when asked.
SD_INT32 CountPortsWithSerialOf(DUZDevice* device, bool withVirtualPorts)
{
    // A NULL device counts as no ports at all.
    if (device == NULL)
        return 0;
    char serial[ADAPTER_SERIAL_SIZE];
    SerialOf(device, serial);
    SD_INT32 ports = 0;
    for (DUZDevice* d = GetMyDeviceList()->first; d != NULL; d = d->next) {
        char other[ADAPTER_SERIAL_SIZE];
        SerialOf(d, other);
        // The device matches its own serial number, so a listed physical port counts itself and a
        // single-port adapter gives 1.
        if ((withVirtualPorts || !isVirtualPortHBA(d)) && striscmp(serial, other) == 0)
            ++ports;
    }
    return ports;
}

// strcmp of the "%02x" texts of two byte strings, read from the bytes without formatting them.
int CompareHex(const SD_UINT8* a, const SD_UINT8* b, size_t bytes)
{
    // The digits rise in character order, with '9' before 'a', so comparing them sorts like the
    // byte values. For 0x0a against 0x09 the high digits are equal and the low ones give 'a' - '9'
    // = 40, so the first sorts later.
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes; ++i) {
        if (a[i] == b[i])
            continue;
        int high = kDigits[a[i] >> 4] - kDigits[b[i] >> 4];
        return high != 0 ? high : kDigits[a[i] & 0xF] - kDigits[b[i] & 0xF];
    }
    return 0;
}

// The kind selects the sort key: 1 port name, 2 port ID, 3 virtual port ID, and anything else the
// instance number. A negative result puts a first.
int ComparePortInfo(const sHBAPortInfo& a, const sHBAPortInfo& b, SD_INT32 kind)
{
    switch (kind) {
    case 1:
        return CompareHex(a.PortName, b.PortName, 8);
    // Both sides are logged on each comparison, so sorting by port ID writes many more log lines
    // than there are ports.
    case 2: {
        const sHBAPortInfo* sides[] = {&a, &b};
        const char* names[] = {"p1", "p2"};
        for (int i = 0; i < 2; ++i) {
            const SD_UINT8* n = sides[i]->PortName;
            const SD_UINT8* id = sides[i]->PortId;
            TolmLogMessage(100, "ComparePortID: %s vp_id=%d %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x %02x:%02x:%02x\n",
                           names[i], sides[i]->VportId, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], id[0], id[1],
                           id[2]);
        }
        return CompareHex(a.PortId, b.PortId, 3);
    }
    case 3:
        return a.VportId - b.VportId;
    default:
        return a.InstanceNumber - b.InstanceNumber;
    }
}

// Clears the full buffer before writing, so no bytes of an earlier text remain behind the new one.
// Text that does not fit is cut to len - 1 characters, a length of 0 writes nothing, and the
// returned pointer is the caller's own buffer.
char* WriteText(char* buffer, size_t len, const char* text)
{
    if (buffer == NULL)
        return NULL;
    memset(buffer, 0, len);
    if (len > 0)
        snprintf(buffer, len, "%s", text);
    return buffer;
}

}  // namespace

// Hands out the live list, not a copy, so changes made through the pointer affect the functions
// here.
AdapterEntryList* GetAdapterList()
{
    return &g_AdapterList;
}

SD_UINT32 GetCountOfEntryInAdapterList()
{
    return g_AdapterList.count;
}

// Forgets the entries without freeing them. A list that still owns entries has to go through
// RemoveAllAdaptersFromAdapterList, which frees them and then calls this.
void InitAdapterList()
{
    TolmLogMessage(100, "InitAdapterList: Enter...");
    g_AdapterList.count = 0;
    g_AdapterList.firstDevice = NULL;
    g_AdapterList.lastDevice = NULL;
    TolmLogMessage(100, "InitAdapterList: Exit...");
}

AdapterEntry* CreateNewAdapter()
{
    return static_cast<AdapterEntry*>(CoreZMalloc(sizeof(AdapterEntry)));
}

// Allocates just the missing slots, so it can be called again on a partly filled entry. After a
// failure the slots obtained so far stay with the entry, and DeleteAdapter releases them.
bool AllocateAdapterVPortSlots(AdapterEntry* entry)
{
    for (SD_UINT8*& slot : entry->WindowsVPortArray) {
        if (slot == NULL)
            slot = static_cast<SD_UINT8*>(CoreZMalloc(8));
        if (slot == NULL)
            return false;
    }
    return true;
}

// Frees the slots before the entry that holds their pointers. It does not touch the list, so a
// listed entry must be unlinked first.
SD_INT32 DeleteAdapter(AdapterEntry* entry)
{
    if (entry == NULL)
        return 8;
    FreeSlots(entry);
    CoreFree(entry);
    return 0;
}

AdapterEntry* FindAdapterInAdapterList(AdapterEntry* entry)
{
    if (entry == NULL)
        return NULL;
    for (AdapterEntry* e = g_AdapterList.firstDevice; e != NULL; e = e->next) {
        if (SameWwns(e, entry))
            return entry;
    }
    return NULL;
}

// A positive result means that added belongs before listed. Ports normally sort by rising WWPN,
// but two non-virtual ports that are both R7V or both Tamsel sort by falling WWPN. With names
// ending in 01 (listed) and 02 (added), the result is -1 normally and 1 in the reversed case.
SD_INT32 FindLocationInAdapterEntryList(const AdapterEntry* listed, const AdapterEntry* added)
{
    bool physical = listed->InterfaceType != INTERFACE_TYPE_VIRTUAL && added->InterfaceType != INTERFACE_TYPE_VIRTUAL;
    bool reversed = physical && ((isR7VAdapter(listed) && isR7VAdapter(added)) ||
                                 (isTamselAdapter(listed) && isTamselAdapter(added)));
    SD_INT32 result = reversed ? CompareHex(added->WWPN, listed->WWPN, 8) : CompareHex(listed->WWPN, added->WWPN, 8);
    TolmLogMessage(100, "FindLocationInAdapterEntryList: returns %d", result);
    return result;
}

// Links the caller's entry itself, so on 0 the list owns it and will free it later. On -1, for
// NULL or a WWN pair already listed, ownership stays with the caller.
SD_INT32 AddAdapterToAdapterList(AdapterEntry* entry)
{
    TolmLogMessage(100, "AddAdapterToAdapterList: Enter...");
    SD_INT32 result = -1;
    if (entry != NULL && FindAdapterInAdapterList(entry) == NULL) {
        const SD_UINT8* w = entry->WWPN;
        TolmLogMessage(100,
                       "AddAdapterToAdapterList: instance=%d model=%s interface=%d "
                       "wwpn=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                       entry->Number, entry->Model, entry->InterfaceType, w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                       w[7]);
        AdapterEntry* before = g_AdapterList.firstDevice;
        // Stops at the first entry that sorts after the new one. Equal results are passed over, so
        // an entry with the same WWPN but another node name lands behind the existing one.
        while (before != NULL && FindLocationInAdapterEntryList(before, entry) <= 0)
            before = before->next;
        if (before != NULL)
            LinkBefore(entry, before);
        else
            LinkAtTail(entry);
        g_AdapterList.count++;
        result = 0;
    }
    TolmLogMessage(100, "AddAdapterToAdapterList:  exit %d", result);
    return result;
}

// Stores a copy and appends it at the end without sorting, in contrast to AddAdapterToAdapterList.
// The caller keeps its own entry in either case.
SD_INT32 AddNewAdapterToAdapterList(const AdapterEntry* entry)
{
    if (entry == NULL)
        return -1;
    for (AdapterEntry* e = g_AdapterList.firstDevice; e != NULL; e = e->next) {
        if (SameWwns(e, entry))
            return -1;
    }
    AdapterEntry* copy = CreateNewAdapter();
    if (copy == NULL)
        return -1;
    // Gives the copy a buffer for each slot the source uses, because CopyEntryFields copies names
    // only where both sides have one.
    for (int i = 0; i < ADAPTER_VPORT_SLOTS; ++i) {
        if (entry->WindowsVPortArray[i] == NULL)
            continue;
        copy->WindowsVPortArray[i] = static_cast<SD_UINT8*>(CoreZMalloc(8));
        if (copy->WindowsVPortArray[i] == NULL) {
            // The copy is not linked yet, so deleting it also releases the slots allocated in
            // earlier rounds and leaves the list unchanged.
            DeleteAdapter(copy);
            return -1;
        }
    }
    CopyEntryFields(copy, entry);
    LinkAtTail(copy);
    g_AdapterList.count++;
    return 0;
}

// The argument serves as a search key and may be a separate copy. If it is the listed node itself,
// the pointer is invalid after a result of 0.
SD_INT32 DeleteAdapterNodeFromAdapterList(const AdapterEntry* entry)
{
    if (entry == NULL)
        return -1;
    for (AdapterEntry* e = g_AdapterList.firstDevice; e != NULL; e = e->next) {
        if (SameWwns(e, entry)) {
            // Unlinking comes first because it reads the node's links to join its neighbours.
            Unlink(e);
            DeleteAdapter(e);
            return 0;
        }
    }
    return -1;
}

SD_INT32 RemoveAllAdaptersFromAdapterList()
{
    AdapterEntry* entry = g_AdapterList.firstDevice;
    while (entry != NULL) {
        // The next pointer is read before the entry is freed, as it lives inside that entry.
        AdapterEntry* next = entry->next;
        TolmLogMessage(100, "RemoveAllAdaptersFromAdapterList: Freeing HBA %d", entry->Number);
        DeleteAdapter(entry);
        entry = next;
    }
    InitAdapterList();
    return 0;
}

// A single entry with a nonzero EnableStatus is enough for 1; an empty list gives 0.
SD_INT32 DetectSupportedAdapter()
{
    for (AdapterEntry* e = g_AdapterList.firstDevice; e != NULL; e = e->next) {
        if (e->EnableStatus != 0)
            return 1;
    }
    return 0;
}

SD_INT32 UpdateAdapterEntryVportList(DUZDeviceList*)
{
    TolmLogMessage(100, "UpdateAdapterEntryVportList: Enter...");
    TolmLogMessage(100, "UpdateAdapterEntryVportList: exit\n");
    return 0;
}

AdapterEntry* FindAdapterInAdapterListByDUZDevice(const DUZDevice* device)
{
    TolmLogMessage(100, "FindAdapterInAdapterListByDUZDevice: Enter...");
    AdapterEntry* found = NULL;
    // The NULL test sits in the loop condition, so a NULL device runs no rounds and still reaches
    // the exit message.
    for (AdapterEntry* e = g_AdapterList.firstDevice; device != NULL && e != NULL; e = e->next) {
        if (EntryIsDevice(e, device)) {
            const SD_UINT8* w = e->WWPN;
            TolmLogMessage(100,
                           "FindAdapterInAdapterListByDUZDevice: Found maching wwpn "
                           "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                           w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
            found = e;
            break;
        }
    }
    TolmLogMessage(100, "FindAdapterInAdapterListByDUZDevice: Exit");
    return found;
}

// Compares the port name alone, which is all that a virtual port slot holds. A NULL name finds
// nothing.
AdapterEntry* FindAdapterInAdapterListByWWN(const SD_UINT8* wwpn)
{
    for (AdapterEntry* e = g_AdapterList.firstDevice; wwpn != NULL && e != NULL; e = e->next) {
        if (memcmp(e->WWPN, wwpn, 8) == 0) {
            TolmLogMessage(100, "FindAdapterInAdapterListByWWN: Found HBA %d %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                           e->Number, wwpn[0], wwpn[1], wwpn[2], wwpn[3], wwpn[4], wwpn[5], wwpn[6], wwpn[7]);
            return e;
        }
    }
    return NULL;
}

AdapterEntry* FindVirtualPortInAdapterListByVPortID(SD_UINT32 vPortId)
{
    for (AdapterEntry* e = g_AdapterList.firstDevice; e != NULL; e = e->next) {
        // The interface test is needed because UpdatePhysicalAdapterEntryVportArray also stores a
        // virtual port ID in physical entries. The first match in list order is returned.
        if (e->vPortId == vPortId && e->InterfaceType == INTERFACE_TYPE_VIRTUAL)
            return e;
    }
    return NULL;
}

// Finds the adapter through the shared serial number and returns the first entry that is not
// virtual, which can also be an FCoE entry.
AdapterEntry* FindPhysicalAdapterEntryByVirtualPortInAdapterList(const AdapterEntry* virtualPort)
{
    for (AdapterEntry* e = g_AdapterList.firstDevice; virtualPort != NULL && e != NULL; e = e->next) {
        if (strcmp(e->SerialNumber, virtualPort->SerialNumber) == 0 && e->InterfaceType != INTERFACE_TYPE_VIRTUAL)
            return e;
    }
    return NULL;
}

// Translates the entry into a device by its port name. NULL comes back when no physical entry
// exists, without a device search.
DUZDevice* FindPhysicalPortByVirtualPortInAdapterList(const AdapterEntry* virtualPort)
{
    AdapterEntry* physical = FindPhysicalAdapterEntryByVirtualPortInAdapterList(virtualPort);
    return physical != NULL ? FindSDMAPIAdapterByWWPN(physical->WWPN) : NULL;
}

// Searches the working list from GetMyDeviceList, whereas the lookup by instance number below uses
// the list from GetDeviceList.
DUZDevice* FindDeviceInDeviceListByAdapterEntry(const AdapterEntry* entry)
{
    for (DUZDevice* d = GetMyDeviceList()->first; entry != NULL && d != NULL; d = d->next) {
        if (EntryIsDevice(entry, d))
            return d;
    }
    return NULL;
}

DUZDevice* FindDUZDeviceInDUZDeviceList(SD_UINT32 instance)
{
    for (DUZDevice* d = GetDeviceList()->first; d != NULL; d = d->next) {
        if (d->DeviceNumber == instance)
            return d;
    }
    return NULL;
}

// Looks for a sibling port: same serial number, but a different node name, port name and instance
// number. All three must differ, which also keeps the device from finding itself. The first such
// port is returned.
DUZDevice* FindAdapterPortMultiPortHBA(DUZDevice* device)
{
    if (device == NULL)
        return NULL;
    char serial[ADAPTER_SERIAL_SIZE];
    SerialOf(device, serial);
    for (DUZDevice* d = GetDeviceList()->first; d != NULL; d = d->next) {
        char other[ADAPTER_SERIAL_SIZE];
        SerialOf(d, other);
        if (strcmp(serial, other) == 0 && memcmp(d->DeviceNodeProperty.WWN, device->DeviceNodeProperty.WWN, 8) != 0 &&
            memcmp(d->DevicePortProperty.WWN, device->DevicePortProperty.WWN, 8) != 0 &&
            d->DeviceNumber != device->DeviceNumber)
            return d;
    }
    return NULL;
}

// Carries over the QoS settings, port number and virtual port ID, and leaves links, slots and
// ConfigStatus alone. The serial number has to match along with both names.
AdapterEntry* UpdateAdapterEntryInAdapterList(const AdapterEntry* entry)
{
    for (AdapterEntry* e = g_AdapterList.firstDevice; entry != NULL && e != NULL; e = e->next) {
        if (!SameSerialEntry(e, entry))
            continue;
        e->QoSSettingEnable = entry->QoSSettingEnable;
        e->QoSSettingLock = entry->QoSSettingLock;
        e->QoSType = entry->QoSType;
        e->QoSBwType = entry->QoSBwType;
        e->QoSVal = entry->QoSVal;
        e->PortNumber = entry->PortNumber;
        e->vPortId = entry->vPortId;
        return e;
    }
    return NULL;
}

AdapterEntry* UpdatePhysicalAdapterEntryByVirtualPortInAdapterList(const AdapterEntry* virtualPort)
{
    for (AdapterEntry* e = g_AdapterList.firstDevice; virtualPort != NULL && e != NULL; e = e->next) {
        // Just the first two bytes of the port ID are compared, in Fibre Channel the domain and
        // area, since a virtual port can differ from its physical port in the last byte.
        if (strcmp(e->SerialNumber, virtualPort->SerialNumber) != 0 || e->InterfaceType != INTERFACE_TYPE_PHYSICAL ||
            memcmp(e->PortID, virtualPort->PortID, 2) != 0)
            continue;
        e->QoSType = virtualPort->QoSType;
        e->QoSBwType = virtualPort->QoSBwType;
        // The virtual port's own value is not taken over. Type 1, bandwidth, starts at 0, and
        // other types start at 1, which GetAdapterQoSValue shows as "[Low]" for priority.
        e->QoSVal = virtualPort->QoSType == 1 ? 0 : 1;
        return e;
    }
    return NULL;
}

// Replaces the listed entry's fields with those of the argument and then sets ConfigStatus. The
// result is 0 even when no entry matches, so it does not prove that something changed.
SD_INT32 UpdateAdapterEntryNodeInAdapterList(const AdapterEntry* entry, SD_UINT8 toggle, SD_UINT8 force)
{
    if (entry == NULL)
        return 8;
    // A local copy keeps the source values steady even when the caller passes the listed entry
    // that is about to be overwritten.
    AdapterEntry source = *entry;
    for (AdapterEntry* e = g_AdapterList.firstDevice; e != NULL; e = e->next) {
        if (!SameSerialEntry(e, &source))
            continue;
        CopyEntryFields(e, &source);
        // With force set, toggle is stored as given. Otherwise the flag is inverted, and the value
        // inverted is the one just copied from the argument, not the one the list held before.
        e->ConfigStatus = force != 0 ? toggle : !e->ConfigStatus;
        break;
    }
    return 0;
}

// Sets ConfigStatus to toggle on each listed virtual port of the device. The result comes from the
// last port visited, and stays 0 when there is none.
SD_INT32 UpdateAllAdapterEntryNodesInAdapterList(const DUZDevice* device, SD_UINT8 toggle)
{
    if (device == NULL)
        return 8;
    SD_INT32 result = 0;
    ForEachVirtualPortEntry(device, [&](AdapterEntry* virtualPort) {
        result = UpdateAdapterEntryNodeInAdapterList(virtualPort, toggle, 1);
    });
    return result;
}

// Gives 1 as soon as one virtual port has a ConfigStatus of exactly 1. A NULL device has no entry
// and so gives 0, not the code 8 used by its neighbours.
SD_INT32 CheckAdapterEntryConfigStatusInAdapterList(const DUZDevice* device)
{
    SD_INT32 found = 0;
    ForEachVirtualPortEntry(device, [&](AdapterEntry* virtualPort) {
        if (virtualPort->ConfigStatus == 1)
            found = 1;
    });
    return found;
}

// Gives 1 when at least one virtual port is not in the asked state. A device without listed
// virtual ports gives 0, as nothing differs.
SD_INT32 CheckvPortConfigStatusInAdapterList(const DUZDevice* device, SD_INT32 state)
{
    if (device == NULL)
        return 8;
    SD_INT32 differs = 0;
    ForEachVirtualPortEntry(device, [&](AdapterEntry* virtualPort) {
        if (virtualPort->ConfigStatus != state)
            differs = 1;
    });
    return differs;
}

SD_INT32 UpdateAdapterEntryList(DUZDevice* device)
{
    AdapterEntry* entry = FindAdapterInAdapterListByDUZDevice(device);
    if (entry == NULL)
        return 8;
    // The virtual port ID is read again from the device for virtual entries; other entries keep
    // the one they have.
    if (entry->InterfaceType == INTERFACE_TYPE_VIRTUAL)
        entry->vPortId = GetVirtualPortID(device);
    UpdateAdapterEntryInAdapterList(entry);
    return 0;
}

// Requires the serial number as well as both names to match, then refreshes the entry from the
// device and returns the listed entry itself.
AdapterEntry* FindAndUpdateAdapterInAdapterListByDUZDevice(DUZDevice* device)
{
    if (device == NULL)
        return NULL;
    char serial[ADAPTER_SERIAL_SIZE];
    SerialOf(device, serial);
    for (AdapterEntry* e = g_AdapterList.firstDevice; e != NULL; e = e->next) {
        if (strcmp(e->SerialNumber, serial) != 0 || !EntryIsDevice(e, device))
            continue;
        if (isVirtualPortHBA(device))
            e->vPortId = GetVirtualPortID(device);
        e->PortNumber = GetPortIndex(device);
        return e;
    }
    return NULL;
}

SD_INT32 UpdatePhysicalAdapterEntryVportArray(DUZDevice* device, AdapterEntry* entry)
{
    if (device == NULL || entry == NULL)
        return 8;
    // A virtual port has no slots of its own to fill, so it is turned away with its own code, 286.
    if (isVirtualPortHBA(device))
        return 286;
    // The virtual port ID doubles as the slot index. An ID without a valid port leaves its slot as
    // it was.
    for (SD_UINT16 id = 0; id < ADAPTER_VPORT_SLOTS; ++id) {
        VPORT_INFO* info = FindVPortByVPortID(device->DeviceNumber, id);
        if (info != NULL && IsWwpnValid(info->wwpn)) {
            // An existing buffer is reused, and a new one is allocated only for an empty slot. If
            // that allocation fails the port is skipped and the function still returns 0.
            if (entry->WindowsVPortArray[id] == NULL)
                entry->WindowsVPortArray[id] = static_cast<SD_UINT8*>(CoreZMalloc(8));
            if (entry->WindowsVPortArray[id] != NULL) {
                memcpy(entry->WindowsVPortArray[id], info->wwpn, 8);
                // Overwritten on each hit, so the entry ends up with the highest ID found: ports
                // at 1 and 4 leave 4.
                entry->vPortId = id;
            }
        }
        // The lookup result belongs to this loop and is released in each round, after the name has
        // been copied out.
        CoreFree(info);
    }
    return 0;
}

// Accepts the physical interface type alone, so virtual and FCoE devices get 8, the same code as
// an unlisted device.
SD_INT32 UpdateFlashAccessAdapterEntry(const DUZDevice* device, SD_UINT32 token)
{
    if (device == NULL || device->DeviceNodeProperty.InterfaceType != INTERFACE_TYPE_PHYSICAL)
        return 8;
    AdapterEntry* entry = FindAdapterInAdapterListByDUZDevice(device);
    if (entry == NULL)
        return 8;
    entry->FlashUpdateToken = token;
    return 0;
}

// Spreads version data from one port to the other ports of the same adapter in the working list.
// The result stays 8 when no other port was found.
SD_INT32 UpdateOtherPortDeviceNodeProperty(DUZDevice* device, const DEVICENODEPROPERTY* property)
{
    if (device == NULL || property == NULL)
        return 8;
    char serial[ADAPTER_SERIAL_SIZE];
    SerialOf(device, serial);
    SD_INT32 result = 8;
    for (DUZDevice* d = GetMyDeviceList()->first; d != NULL; d = d->next) {
        char other[ADAPTER_SERIAL_SIZE];
        SerialOf(d, other);
        // A sibling must share the serial number yet differ in node name, port name, instance and
        // port index; one equal value is enough to skip it.
        if (strcmp(serial, other) != 0 || memcmp(d->DeviceNodeProperty.WWN, device->DeviceNodeProperty.WWN, 8) == 0 ||
            memcmp(d->DevicePortProperty.WWN, device->DevicePortProperty.WWN, 8) == 0 ||
            d->DeviceNumber == device->DeviceNumber || GetPortIndex(d) == GetPortIndex(device))
            continue;
        CopyNodeVersionFields(&d->DeviceNodeProperty, property);
        result = 0;
    }
    return result;
}

// Removes the device from the working list and frees it, so any other pointer to that node becomes
// invalid, including the argument if it is the node itself.
SD_INT32 DeleteDUZDeviceFromDUZDeviceList(const DUZDevice* device)
{
    DUZDeviceList* list = GetMyDeviceList();
    for (DUZDevice* d = list->first; device != NULL && d != NULL; d = d->next) {
        if (!SameDeviceWwns(d, device))
            continue;
        if (d->prev != NULL)
            d->prev->next = d->next;
        else
            list->first = d->next;
        if (d->next != NULL)
            d->next->prev = d->prev;
        else
            list->last = d->prev;
        list->count--;
        CoreFree(d);
        return 0;
    }
    return -1;
}

// The port number is narrowed to one byte. A NULL device is treated as port 1, not 0.
SD_UINT8 GetPortIndex(const DUZDevice* device)
{
    if (device == NULL)
        return 1;
    SD_UINT8 index = static_cast<SD_UINT8>(device->DeviceChipProperty.PortNumber);
    TolmLogMessage(100, "GetPortIndex: PhysPortNumber=%d", index);
    return index;
}

SD_INT32 GetNumberOfPortsOnThisHBA(DUZDevice* device)
{
    return CountPortsWithSerialOf(device, false);
}

// Tells single-port from multi-port adapters, with virtual ports included in the count. One
// physical port plus one virtual port with the same serial number therefore gives 1.
SD_INT32 QueryHBAType(DUZDevice* device)
{
    return CountPortsWithSerialOf(device, true) > 1 ? 1 : 0;
}

// Numbers devices with the same subsystem IDs in pairs, by their order in the working list,
// without using serial numbers. The counter starts at -1 and is reset after reaching 1, so four
// such ports in a row get 0, 1, 0, 1.
SD_INT32 GetPortIndexOEM(const DUZDevice* device)
{
    if (device == NULL)
        return 0;
    SD_INT32 counter = -1;
    for (DUZDevice* d = GetMyDeviceList()->first; d != NULL; d = d->next) {
        if (counter == 1)
            counter = -1;
        if (SameSubSystem(d, device))
            ++counter;
        // Tested after counting, so the device's own position is included in the result.
        if (SameDeviceWwns(d, device))
            break;
    }
    return counter;
}

SD_INT32 GetNumberOfPortsOEMHBA(const DUZDevice* device)
{
    if (device == NULL)
        return 0;
    SD_INT32 count = 0;
    for (DUZDevice* d = GetMyDeviceList()->first; d != NULL; d = d->next) {
        if (!SameSubSystem(d, device))
            continue;
        // The count starts over after three matches: two matching devices give 2, three give 3,
        // and a fourth brings it back to 1.
        if (count == 3)
            count = 0;
        ++count;
    }
    return count;
}

SD_INT32 GetAdapterPciPhysicalPortNumber(const DUZDevice* device)
{
    if (device == NULL)
        return -1;
    const CHIPPROPERTY& chip = device->DeviceChipProperty;
    // PciSlotNumber packs the function into the low three bits and the device number into the five
    // above. A value of 0x1B is device 3, function 3.
    SD_UINT32 function = chip.PciSlotNumber & 0x7u;
    SD_INT32 port = chip.PortNumber;
    SD_INT32 physical = port;
    // The PCI function sets a lower limit for the port number and never lowers it. Port number 0
    // on function 3 becomes 2, while port number 3 on function 0 stays 3. Functions 4 and 5 keep
    // the chip's number unchanged.
    if (function == 0 || function == 2 || function == 6)
        physical = std::max(port, 1);
    else if (function == 1 || function == 3 || function == 7)
        physical = std::max(port, 2);
    TolmLogMessage(100,
                   "GetAdapterPciPhysicalPortNumber: HBA %d (%s) DeviceID=0x%04x ChipType=0x%x PortNumber=%d "
                   "Bus=%d Device=%d Function=%d",
                   device->DeviceNumber, reinterpret_cast<const char*>(device->DeviceNodeProperty.Model), chip.DeviceID,
                   chip.ChipType, chip.PortNumber, chip.PciBusNumber & 0xFFu, (chip.PciSlotNumber >> 3) & 0x1Fu,
                   function);
    return physical;
}

// The revision is the ChipType field of the chip properties; a NULL device gives 0.
SD_UINT16 GetAdapterChipRevision(const DUZDevice* device)
{
    return device != NULL ? device->DeviceChipProperty.ChipType : 0;
}

SD_INT32 isVirtualPortHBA(const DUZDevice* device)
{
    return device != NULL && device->DeviceNodeProperty.InterfaceType == INTERFACE_TYPE_VIRTUAL ? 1 : 0;
}

SD_INT32 isFCOeHBA(const DUZDevice* device)
{
    return device != NULL && device->DeviceNodeProperty.InterfaceType == INTERFACE_TYPE_FCOE ? 1 : 0;
}

// Sorts the caller's array in place by the key described at ComparePortInfo. Fewer than two
// elements need no work. Elements with equal keys may change places, because std::sort does not
// keep their order.
void SortVirtualPortArray(sHBAPortInfo* ports, SD_INT32 count, SD_INT32 kind)
{
    if (ports == NULL || count <= 1)
        return;
    std::sort(ports, ports + count,
              [kind](const sHBAPortInfo& a, const sHBAPortInfo& b) { return ComparePortInfo(a, b, kind) < 0; });
}

// Plain rising order, without the reversal that FindLocationInAdapterEntryList applies to some
// families.
SD_INT32 CompareAdapterEntryWWPN(const AdapterEntry* a, const AdapterEntry* b)
{
    return CompareHex(a->WWPN, b->WWPN, 8);
}

char* GetAdapterQoSType(SD_INT16 type, char* buffer, size_t len)
{
    const char* text = type == 0 ? "[Priority]" : type == 1 ? "[Bandwidth]" : "[Unspecified]";
    return WriteText(buffer, len, text);
}

// Type 0 shows a priority level and type 1 a bandwidth, as a speed when bandwidthType is 2 and as
// a percentage otherwise. Any priority value other than 1 or 3 reads as "[High]".
char* GetAdapterQoSValue(SD_INT16 type, SD_INT16 bandwidthType, SD_INT16 value, SD_UINT32 portSpeed, char* buffer,
                         size_t len)
{
    char text[64];
    if (type == 0) {
        snprintf(text, sizeof(text), "%s", value == 1 ? "[Low]" : value == 3 ? "[Medium]" : "[High]");
    } else if (type == 1 && bandwidthType == 2) {
        float speed = PercentageToSpeed(static_cast<SD_UINT32>(value), portSpeed);
        // Speeds below 1 are shown in the smaller unit, so 0.5 prints as "[500.00 Mibit/s]" and 2
        // as "[2.00 Gibit/s]". Zero stays in the larger unit.
        if (speed == 0 || speed >= 1)
            snprintf(text, sizeof(text), "[%01.02f Gibit/s]", speed);
        else
            snprintf(text, sizeof(text), "[%01.02f Mibit/s]", speed * 1000);
    } else if (type == 1) {
        snprintf(text, sizeof(text), "[%d%%]", value);
    } else {
        snprintf(text, sizeof(text), "[Unspecified]");
    }
    // The text is built locally first, so a short buffer merely cuts it and a NULL buffer returns
    // NULL.
    return WriteText(buffer, len, text);
}

// Any nonzero value counts as locked, not just 1.
char* GetAdapterLock(SD_INT16 lock, char* buffer, size_t len)
{
    return WriteText(buffer, len, lock ? "[Locked]" : "[Unlocked]");
}

char* GetAdapterEnable(SD_INT16 enable, char* buffer, size_t len)
{
    return WriteText(buffer, len, enable ? "[Enabled]" : "[Disabled]");
}
