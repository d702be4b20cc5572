// A port record with only its chip property set, for the core functions that classify it.
#pragma once

#include <memory>

#include "devicelist.h"

inline std::unique_ptr<DUZDevice> MakeDevice(SD_UINT16 deviceId, SD_UINT16 subVendor = 0x1077,
                                             SD_UINT16 subSystem = 0x02E1)
{
    std::unique_ptr<DUZDevice> device(new DUZDevice());
    device->DeviceChipProperty.DeviceID = deviceId;
    device->DeviceChipProperty.SubVendorID = subVendor;
    device->DeviceChipProperty.SubSystemID = subSystem;
    return device;
}
