// Working list of port copies, sorted by port WWN.
#pragma once

#include "devicelist.h"

extern DUZDevice* g_TolmDeviceList;

SD_INT32 BuildHBADevices();
DUZDevice* SortAdapterList(DUZDeviceList* list);
void InitMyDeviceList();
DUZDeviceList* GetMyDeviceList();
SD_INT32 CloneFreeTolmDeviceList(DUZDevice* first);
SD_INT32 RemoveAllDevicesFromMyDeviceList();
DUZDevice* FindDeviceInDeviceListByDeviceNumber(SD_UINT32 instance);
DUZDevice* FindDeviceInDeviceListByDeviceWWPN(const SD_UINT8* wwpn);
