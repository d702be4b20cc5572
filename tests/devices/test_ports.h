// Port records built in memory for the table tests.
#pragma once

#include <cstring>

#include "devicelist.h"

inline DUZDevice MakePort(SD_UINT16 deviceId, SD_UINT16 ssvid = 0x1077, SD_UINT16 ssdid = 0)
{
    DUZDevice device;
    memset(&device, 0, sizeof(device));
    device.DeviceChipProperty.DeviceID = deviceId;
    device.DeviceChipProperty.SubVendorID = ssvid;
    device.DeviceChipProperty.SubSystemID = ssdid;
    device.DeviceNodeProperty.InterfaceType = 1;
    return device;
}
