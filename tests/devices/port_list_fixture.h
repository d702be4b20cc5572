// Ports of in-memory tests: the working list link and the adapter entry of a port.
#pragma once

#include <cstdio>
#include <cstring>

#include "adapterentry.h"
#include "devicelist.h"
#include "workinglist.h"

// Appends the port to the working list.
inline void LinkPort(DUZDevice* d)
{
    DUZDeviceList* list = GetMyDeviceList();
    d->prev = list->last;
    if (list->last != nullptr)
        list->last->next = d;
    else
        list->first = d;
    list->last = d;
    list->count++;
}

// A new adapter entry with the port's names, IDs and interface; the caller adds it to the list.
inline AdapterEntry* NewAdapterEntry(const DUZDevice& d, const char* serial, SD_UINT32 enableStatus)
{
    AdapterEntry* entry = CreateNewAdapter();
    if (entry == nullptr)
        return nullptr;
    memcpy(entry->WWNN, d.DeviceNodeProperty.WWN, 8);
    memcpy(entry->WWPN, d.DevicePortProperty.WWN, 8);
    snprintf(entry->SerialNumber, sizeof(entry->SerialNumber), "%s", serial);
    entry->EnableStatus = enableStatus;
    entry->DeviceID = d.DeviceChipProperty.DeviceID;
    entry->InterfaceType = d.DeviceNodeProperty.InterfaceType;
    return entry;
}
