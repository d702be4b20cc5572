// Images of the store presets and small one-entry images for the image engine tests.
#pragma once

#include <string>

#include "imagelayout.h"
#include "multiboot.h"
#include "package.h"
#include "presets.h"

namespace imagetest {

constexpr uint16_t kStoreChipRevision = 0x02;  // chip.ChipType of every store port

inline flashimage::Bytes presetImage(const std::string& preset, const std::string& variant = "")
{
    flashimage::Bytes image;
    vsim::packageImage(*vsim::findPreset(preset), variant, image);
    return image;
}

// An image naming subsystem 0x0100 of vendor 0x1077 in its one default list.
constexpr uint16_t kSubsystem = 0x0100;
inline flashimage::IltImage layoutWith(const std::vector<flashimage::IltEntry>& entries)
{
    flashimage::IltImage image;
    image.entries = entries;
    image.lists = {{0, {{flashimage::kMultibootVendor, 0x2071, flashimage::kMultibootVendor, kSubsystem}}}};
    return image;
}

inline flashimage::IltEntry entry(uint16_t code, const flashimage::Bytes& data, uint16_t chipRev = 0,
                                  flashimage::Version3 version = {1, 2, 3}, uint16_t cardType = 0)
{
    flashimage::IltEntry e;
    e.regionType = code;
    e.version = version;
    e.chipRev = chipRev;
    e.cardType = cardType;
    e.data = data;
    return e;
}

// The header validator of the preset family.
typedef SD_INT32 (*HeaderValidator)(SD_UINT32, SD_UINT32, const SD_UINT8*, SD_UINT32, SD_UINT16);

inline HeaderValidator familyValidator(int chipType)
{
    switch (chipType) {
    case 15:
    case 17:
        return ValidateILTImageHeader;
    case 21:
    case 24:
        return ValidateTamselILTImageHeader;
    case 26:
        return ValidateOndraILTImageHeader;
    case 25:
        return ValidateCorsacILTImageHeader;
    default:
        return ValidateToveILTImageHeader;
    }
}

}  // namespace imagetest
