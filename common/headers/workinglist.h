// Working list of port copies: the physical Fibre Channel ports sorted by port WWN, with their adapter entries.
#pragma once

#include "devicelist.h"

struct AdapterEntry;

// Head of the chain of copies that cleanup frees with CloneFreeTolmDeviceList.
extern DUZDevice* g_TolmDeviceList;

SD_INT32 BuildHBADevices();
DUZDevice* SortAdapterList(DUZDeviceList* list);
SD_INT32 CreateAdapterEntryFromDUZDevice(DUZDevice* device, AdapterEntry* entry);
SD_INT32 FindLocationInList(const DUZDevice* first, const DUZDevice* second, SD_INT32 vmware);
void InitMyDeviceList();
DUZDeviceList* GetMyDeviceList();
// Frees the copies only; the targets they share stay with the device list.
SD_INT32 CloneFreeTolmDeviceList(DUZDevice* first);
SD_INT32 RemoveAllDevicesFromMyDeviceList();
SD_INT32 UpdatePhysicalPortNumbers();
DUZDevice* FindDeviceInDeviceListByDeviceNumber(SD_UINT32 instance);
DUZDevice* FindDeviceInDeviceListByDeviceWWPN(const SD_UINT8* wwpn);
DUZDevice* FindAdapterByInstanceNumber(SD_UINT32 instance);
DUZDevice* FindAdapterByWWPN(const SD_UINT8* wwpn);
DUZDevice* FindSDMAPIAdapterByAdapterNumber(SD_UINT32 instance);
DUZDevice* GetAdapterFromAdapterLocalList(const DUZDevice* device);
void CoreInitializeTargets();
DUZDevice* BuildTolmDeviceList(const DUZDevice* first);
SD_INT32 BuildAdapterEntryList(DUZDevice* first);
