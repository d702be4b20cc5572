// Device list: the process-wide list of opened ports, their targets and their LUNs.
#include <cstdio>
#include <cstring>

#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"

namespace {

DUZDeviceList g_DeviceList = {0, NULL, NULL};
SD_INT32 g_TargetLunDiscovery = 1;

bool SameDevice(const DUZDevice* a, const DUZDevice* b)
{
    return memcmp(a->DeviceNodeProperty.WWN, b->DeviceNodeProperty.WWN, 8) == 0 &&
           memcmp(a->DevicePortProperty.WWN, b->DevicePortProperty.WWN, 8) == 0 &&
           memcmp(a->DevicePortProperty.PortID, b->DevicePortProperty.PortID, 3) == 0;
}

bool SameTarget(const DUZTarget* a, const DUZTarget* b)
{
    return memcmp(a->DiscTargetProperty.NodeWWN, b->DiscTargetProperty.NodeWWN, 8) == 0 &&
           memcmp(a->DiscTargetProperty.PortWWN, b->DiscTargetProperty.PortWWN, 8) == 0 &&
           memcmp(a->DiscTargetProperty.PortID, b->DiscTargetProperty.PortID, 3) == 0;
}

template <typename List>
void EmptyList(List* list)
{
    list->count = 0;
    list->first = NULL;
    list->last = NULL;
}

template <typename List, typename Node>
void AppendNode(List* list, Node* node)
{
    node->next = NULL;
    node->prev = list->last;
    if (list->last != NULL)
        list->last->next = node;
    else
        list->first = node;
    list->last = node;
    list->count++;
}

template <typename List, typename Delete>
void DeleteAll(List* list, Delete deleteNode)
{
    auto node = list->first;
    while (node != NULL) {
        auto next = node->next;
        deleteNode(node);
        node = next;
    }
    EmptyList(list);
}

}  // namespace

DUZDeviceList* GetDeviceList()
{
    return &g_DeviceList;
}

void InitDeviceList()
{
    EmptyList(&g_DeviceList);
}

void InitTargetList(DUZDevice* device)
{
    if (device != NULL)
        EmptyList(&device->TargetList);
}

void InitLunList(DUZTarget* target)
{
    if (target != NULL)
        EmptyList(&target->LunList);
}

DUZDevice* CreateNewDevice()
{
    return static_cast<DUZDevice*>(CoreZMalloc(sizeof(DUZDevice)));
}

DUZTarget* CreateNewTarget()
{
    DUZTarget* target = static_cast<DUZTarget*>(CoreZMalloc(sizeof(DUZTarget)));
    if (target != NULL)
        target->TargetType = DUZ_TARGET_TYPE_UNTYPED;
    return target;
}

DUZLun* CreateNewLun()
{
    return static_cast<DUZLun*>(CoreZMalloc(sizeof(DUZLun)));
}

SD_INT32 AddDeviceToDeviceList(DUZDevice* device)
{
    if (device == NULL || FindDeviceInDeviceList(device) != NULL)
        return -1;
    AppendNode(&g_DeviceList, device);
    return 0;
}

SD_INT32 AddTargetToTargetList(DUZDevice* device, DUZTarget* target)
{
    if (device == NULL || target == NULL || FindTargetInTargetList(device, target) != NULL)
        return -1;
    AppendNode(&device->TargetList, target);
    return 0;
}

SD_INT32 AddLunToLunList(DUZTarget* target, DUZLun* lun)
{
    if (target == NULL || lun == NULL || FindLunInLunList(target, lun) != NULL)
        return -1;
    AppendNode(&target->LunList, lun);
    return 0;
}

DUZDevice* FindDeviceInDeviceList(const DUZDevice* device)
{
    for (DUZDevice* d = g_DeviceList.first; device != NULL && d != NULL; d = d->next) {
        if (SameDevice(d, device))
            return d;
    }
    return NULL;
}

DUZDevice* FindSDMAPIAdapterByWWPN(const SD_UINT8* wwpn)
{
    for (DUZDevice* d = g_DeviceList.first; wwpn != NULL && d != NULL; d = d->next) {
        const SD_UINT8* w = d->DevicePortProperty.WWN;
        CoreLogMessage(CORE_MSG_DEBUG,
                       "FindSDMAPIAdapterByWWPN: HBA %d %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x vs "
                       "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                       d->DeviceNumber, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], wwpn[0], wwpn[1], wwpn[2],
                       wwpn[3], wwpn[4], wwpn[5], wwpn[6], wwpn[7]);
        if (memcmp(w, wwpn, 8) == 0)
            return d;
    }
    return NULL;
}

DUZTarget* FindTargetInTargetList(DUZDevice* device, const DUZTarget* target)
{
    for (DUZTarget* t = device != NULL ? device->TargetList.first : NULL; target != NULL && t != NULL; t = t->next) {
        if (SameTarget(t, target))
            return t;
    }
    return NULL;
}

DUZTarget* FindTargetByWWNNInTargetList(DUZDevice* device, const SD_UINT8* wwnn)
{
    for (DUZTarget* t = device != NULL ? device->TargetList.first : NULL; wwnn != NULL && t != NULL; t = t->next) {
        if (memcmp(t->DiscTargetProperty.NodeWWN, wwnn, 8) == 0)
            return t;
    }
    return NULL;
}

DUZTarget* FindTargetByWWNNAndWWPNInTargetList(DUZDevice* device, const SD_UINT8* wwnn, const SD_UINT8* wwpn)
{
    for (DUZTarget* t = device != NULL ? device->TargetList.first : NULL; wwnn != NULL && wwpn != NULL && t != NULL;
         t = t->next) {
        if (memcmp(t->DiscTargetProperty.NodeWWN, wwnn, 8) == 0 && memcmp(t->DiscTargetProperty.PortWWN, wwpn, 8) == 0)
            return t;
    }
    return NULL;
}

DUZTarget* FindTargetInTargetListPrim(const SD_UINT8* wwnn, const SD_UINT8* wwpn, DUZDevice** device)
{
    for (DUZDevice* d = g_DeviceList.first; wwpn != NULL && d != NULL; d = d->next) {
        for (DUZTarget* t = d->TargetList.first; t != NULL; t = t->next) {
            if (memcmp(t->DiscTargetProperty.PortWWN, wwpn, 8) != 0 ||
                (wwnn != NULL && memcmp(t->DiscTargetProperty.NodeWWN, wwnn, 8) != 0))
                continue;
            if (device != NULL)
                *device = d;
            return t;
        }
    }
    return NULL;
}

DUZLun* FindLunInLunList(DUZTarget* target, const DUZLun* lun)
{
    for (DUZLun* l = target != NULL ? target->LunList.first : NULL; lun != NULL && l != NULL; l = l->next) {
        if (l->LunID == lun->LunID)
            return l;
    }
    return NULL;
}

SD_INT32 DeleteDevice(DUZDevice* device)
{
    if (device == NULL)
        return -1;
    RemoveAllTargetsFromTargetList(device);
    if (device->DeviceAbilityFlags & DUZ_ABILITY_AEN_ENABLED)
        SDDisableAen(device->DeviceHandle);
    SDCloseDevice(device->DeviceHandle);
    CoreFree(device);
    return 0;
}

SD_INT32 DeleteTarget(DUZTarget* target)
{
    if (target == NULL)
        return -1;
    RemoveAllLunsFromLunList(target);
    CoreFree(target);
    return 0;
}

SD_INT32 DeleteLun(DUZLun* lun)
{
    if (lun == NULL)
        return -1;
    CoreFree(lun);
    return 0;
}

SD_INT32 RemoveAllDevicesFromDeviceList()
{
    DeleteAll(&g_DeviceList, DeleteDevice);
    return 0;
}

SD_INT32 RemoveAllTargetsFromTargetList(DUZDevice* device)
{
    if (device != NULL)
        DeleteAll(&device->TargetList, DeleteTarget);
    return 0;
}

SD_INT32 RemoveAllLunsFromLunList(DUZTarget* target)
{
    if (target != NULL)
        DeleteAll(&target->LunList, DeleteLun);
    return 0;
}

DUZDevice* CloneCopyDUZDeviceList(const DUZDeviceList* list)
{
    DUZDevice* first = NULL;
    DUZDevice* last = NULL;
    for (const DUZDevice* d = list != NULL ? list->first : NULL; d != NULL; d = d->next) {
        DUZDevice* copy = CreateNewDevice();
        if (copy == NULL) {
            CloneFreeDUZDeviceList(first);
            return NULL;
        }
        *copy = *d;
        copy->next = NULL;
        copy->prev = last;
        if (last != NULL)
            last->next = copy;
        else
            first = copy;
        last = copy;
    }
    return first;
}

SD_INT32 CloneFreeDUZDeviceList(DUZDevice* first)
{
    while (first != NULL) {
        DUZDevice* next = first->next;
        CoreFree(first);
        first = next;
    }
    return 0;
}

SD_INT32 CheckAndAddNewTargets()
{
    return 0;
}

int CoreCompareIEPortName(const SD_UINT8* a, const SD_UINT8* b)
{
    char ta[17];
    char tb[17];
    snprintf(ta, sizeof(ta), "%02x%02x%02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    snprintf(tb, sizeof(tb), "%02x%02x%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    return strcmp(ta, tb);
}

void CoreSetTargestLUNDiscoveryOption(SD_INT32 value)
{
    if (value == 0 || value == 1)
        g_TargetLunDiscovery = value;
}

SD_INT32 CoreGetTargestLUNDiscoveryOption()
{
    return g_TargetLunDiscovery;
}
