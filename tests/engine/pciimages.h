// PCI option-ROM images the engine tests build their boot-code chains from, and the firmware of their
// whole images.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "bootcode.h"
#include "flashimage.h"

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

// Puts the chip's RISC firmware at 0x80000 of a whole image that has room for it.
inline void PutFirmware(flashimage::Bytes& image, uint16_t deviceId)
{
    char digits[8];
    snprintf(digits, sizeof digits, "%04X", deviceId);
    flashimage::Bytes firmware = flashimage::riscFirmware(digits, {3, 3, 27});
    const size_t at = 0x80000;
    if (image.size() >= at + firmware.size())
        std::copy(firmware.begin(), firmware.end(), image.begin() + at);
}
