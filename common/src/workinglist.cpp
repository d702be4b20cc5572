// Working list: copies of the physical ports of the device list, sorted by port WWN.
#include <cstring>

#include "corelog.h"
#include "corememory.h"
#include "workinglist.h"

// Head of the chain of copies made by SortAdapterList. The nodes are owned here and are released
// through CloneFreeTolmDeviceList.
DUZDevice* g_TolmDeviceList = nullptr;

namespace {

// Borrows the nodes of g_TolmDeviceList instead of holding its own, so it has to be emptied when
// those are freed.
DUZDeviceList g_MyDeviceList = {0, nullptr, nullptr};
const SD_UINT16 kPhysicalPort = 1;

bool IsZeroWwn(const SD_UINT8* wwn)
{
    static const SD_UINT8 kZero[8] = {0};
    return memcmp(wwn, kZero, sizeof(kZero)) == 0;
}

bool Qualifies(const DUZDevice* device)
{
    // A device is dropped here only when both names are zero; one non-zero name is enough to reach
    // the port test.
    if (IsZeroWwn(device->DeviceNodeProperty.WWN) && IsZeroWwn(device->DevicePortProperty.WWN))
        return false;
    return device->DeviceNodeProperty.InterfaceType == kPhysicalPort;
}

// Inserts the copy in front of the first member whose port WWN sorts after it.
DUZDevice* InsertSorted(DUZDevice* head, DUZDevice* copy)
{
    DUZDevice* after = head;
    DUZDevice* before = nullptr;
    // The <= steps past equal names, so ports with the same WWN keep the order they had in the
    // device list.
    while (after != nullptr && memcmp(after->DevicePortProperty.WWN, copy->DevicePortProperty.WWN, 8) <= 0) {
        before = after;
        after = after->next;
    }
    // Both links are overwritten because the struct copy in SortAdapterList brought along those of
    // the source list.
    copy->prev = before;
    copy->next = after;
    if (after != nullptr)
        after->prev = copy;
    if (before == nullptr)
        return copy;
    before->next = copy;
    return head;
}

}  // namespace

DUZDevice* SortAdapterList(DUZDeviceList* list)
{
    DUZDevice* head = nullptr;
    for (DUZDevice* device = list != nullptr ? list->first : nullptr; device != nullptr; device = device->next) {
        if (!Qualifies(device))
            continue;
        DUZDevice* copy = static_cast<DUZDevice*>(CoreZMalloc(sizeof(DUZDevice)));
        if (copy == nullptr) {
            CoreLogMessage(CORE_MSG_DEBUG, "SortAdapterList: Unable to allocate memory!");
            // Frees the copies linked so far, so a failed allocation gives nullptr and not a
            // partial list.
            CloneFreeTolmDeviceList(head);
            return nullptr;
        }
        *copy = *device;
        head = InsertSorted(head, copy);
    }
    return head;
}

SD_INT32 BuildHBADevices()
{
    CoreLogMessage(CORE_MSG_DEBUG, "BuildHBADevices: Enter...");
    g_TolmDeviceList = SortAdapterList(GetDeviceList());
    RemoveAllDevicesFromMyDeviceList();
    InitMyDeviceList();
    // The copies are already chained, so only the ends and the count are set; an empty chain
    // leaves both ends null.
    for (DUZDevice* copy = g_TolmDeviceList; copy != nullptr; copy = copy->next) {
        if (g_MyDeviceList.first == nullptr)
            g_MyDeviceList.first = copy;
        g_MyDeviceList.last = copy;
        g_MyDeviceList.count++;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "BuildHBADevices: Added %d HBA(s)", g_MyDeviceList.count);
    return 0;
}

void InitMyDeviceList()
{
    g_MyDeviceList.count = 0;
    g_MyDeviceList.first = nullptr;
    g_MyDeviceList.last = nullptr;
}

DUZDeviceList* GetMyDeviceList()
{
    return &g_MyDeviceList;
}

SD_INT32 CloneFreeTolmDeviceList(DUZDevice* first)
{
    // Drops the global head when it names this chain, so that it is not left pointing at freed
    // nodes.
    if (first == g_TolmDeviceList)
        g_TolmDeviceList = nullptr;
    while (first != nullptr) {
        DUZDevice* next = first->next;
        CoreFree(first);
        first = next;
    }
    InitMyDeviceList();
    CoreLogMessage(CORE_MSG_DEBUG, "Deallocating HBA list...");
    return 0;
}

// Forgets the nodes without freeing them; CloneFreeTolmDeviceList does that.
SD_INT32 RemoveAllDevicesFromMyDeviceList()
{
    InitMyDeviceList();
    return 0;
}

DUZDevice* FindDeviceInDeviceListByDeviceNumber(SD_UINT32 instance)
{
    for (DUZDevice* d = g_MyDeviceList.first; d != nullptr; d = d->next) {
        if (d->DeviceNumber == instance)
            return d;
    }
    return nullptr;
}

DUZDevice* FindDeviceInDeviceListByDeviceWWPN(const SD_UINT8* wwpn)
{
    // A null wwpn ends the loop before the first compare and gives the same nullptr as an unknown
    // port.
    for (DUZDevice* d = g_MyDeviceList.first; wwpn != nullptr && d != nullptr; d = d->next) {
        if (memcmp(d->DevicePortProperty.WWN, wwpn, 8) == 0)
            return d;
    }
    return nullptr;
}
