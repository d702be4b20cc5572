// The boot code the store tool writes for the older presets is a valid chain for their hardware type.
#include <gtest/gtest.h>

#include <cstdio>

#include "bootcode.h"
#include "bootimages.h"
#include "pcirom.h"
#include "presets.h"

namespace {

// This is both the size of the built region and the limit given to the parsers, so a walk at
// offset 0x8000 passes 0x18000 remaining bytes.
constexpr uint32_t kBootCodeSize = 0x20000;

TEST(PresetBootCode, ChainValidatesForItsHardwareType)
{
    int checked = 0;
    for (const vsim::Preset& preset : vsim::presets()) {
        // Chip types 1 and 13 are themselves still checked.
        if (preset.chipType < 1 || preset.chipType > 13)
            continue;
        SCOPED_TRACE(preset.name);
        checked++;
        flashimage::Bytes region = vsim::buildBootCode(preset, kBootCodeSize);
        // The validators take the device ID as four upper-case hex digits, so 0x101 becomes
        // "0101".
        char hwType[8];
        snprintf(hwType, sizeof hwType, "%04X", preset.deviceId);
        // This pointer bounds the walk below, so a null one ends the test at once.
        const SD_UINT8* end = GetBootCodeEnd(region.data(), kBootCodeSize);
        ASSERT_NE(nullptr, end);
        int images = 0;
        for (uint32_t at = 0; region.data() + at < end; at += ImageSectorLength(region.data() + at, kBootCodeSize - at)) {
            images++;
            if (IsThisBiosImage(region.data() + at, kBootCodeSize - at)) {
                EXPECT_EQ(0, Validate(region.data(), kBootCodeSize, hwType, at));
            } else if (IsThisEFIImage(region.data() + at, kBootCodeSize - at)) {
                EXPECT_EQ(0, ValidateEFI(region.data(), kBootCodeSize, hwType, at));
            } else {
                EXPECT_TRUE(IsThisFcodeImage(region.data() + at, kBootCodeSize - at));
                EXPECT_EQ(0, validateFCode(region.data(), kBootCodeSize, hwType, 0, at));
            }
        }
        // One image is expected in any case, and a nonzero major version adds the EFI or FCode
        // image: EFI 6 with FCode 0 gives 2.
        EXPECT_EQ(1 + (preset.efi.major ? 1 : 0) + (preset.fcode.major ? 1 : 0), images);
        EXPECT_TRUE(ValidateFCoEPciHeaders(region.data(), kBootCodeSize, preset.deviceId));
    }
    // Without this the test would pass even if the range check skipped every preset.
    EXPECT_GT(checked, 0);
}

}  // namespace
