// PCI option-ROM images the engine tests build their boot-code chains from.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bootcode.h"

// A two-unit common BIOS image for the device ID.
inline flashimage::PciImage CommonBiosImage(uint16_t deviceId)
{
    flashimage::PciImage image;
    image.deviceId = deviceId;
    image.units = 2;
    char hw[8];
    snprintf(hw, sizeof hw, "%04X", deviceId);
    image.hwType = hw;
    image.common = true;
    image.typeCode = flashimage::biosTypeCode(deviceId);
    image.ssvid = 0x1077;
    return image;
}
