// Image specs shared by the chain tests, built by the independent writer.
#pragma once

#include <cstdio>
#include <string>

#include "bootcode.h"

namespace chaintest {

using flashimage::Bytes;
using flashimage::PciImage;

// Builds the image specs that the chain tests start from; a test may change fields of the returned
// copy before the writer turns it into bytes. Bios also fills the stamped fields, while Efi, Fcode
// and Pxe go through Coded. The type text is four uppercase hex digits, so 0x2A61 gives 2A61.
inline std::string HwType(uint16_t deviceId)
{
    char text[8];
    snprintf(text, sizeof text, "%04X", deviceId);
    return text;
}

inline PciImage Bios(uint16_t deviceId, uint16_t units = 2)
{
    PciImage image;
    image.codeType = flashimage::kCodeBios;
    image.deviceId = deviceId;
    image.units = units;
    image.hwType = HwType(deviceId);
    image.common = true;
    image.typeCode = flashimage::biosTypeCode(deviceId);
    image.ssvid = 0x1077;
    image.model = "KXSHIPPED";
    return image;
}

// One unit is 512 bytes, half a default Bios image.
inline PciImage Coded(uint8_t codeType, uint16_t deviceId, uint16_t units = 1)
{
    PciImage image;
    image.codeType = codeType;
    image.deviceId = deviceId;
    image.units = units;
    return image;
}

inline PciImage Efi(uint16_t deviceId) { return Coded(flashimage::kCodeEfi, deviceId); }
inline PciImage Fcode(uint16_t deviceId) { return Coded(flashimage::kCodeFCode, deviceId); }
inline PciImage Pxe(uint16_t deviceId) { return Coded(flashimage::kCodePxe, deviceId); }

}  // namespace chaintest
