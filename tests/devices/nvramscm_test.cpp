// NVRAM carry-over, congestion-management settings and the refresh of version fields after a flash update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "hbaquery.h"
#include "nvrampreserve.h"
#include "scmprofile.h"

namespace {

// Runs the NVRAM preserve helpers on plain byte buffers, and the congestion-management and
// version-refresh calls on a device list started from a store. The buffer tests fill the existing
// image with one value and start from a zeroed new image, so a checked offset shows which image
// its byte came from. The store tests set attributes and NVRAM variables before Startup and then
// ask by device number. The version tests change the store after Startup, so the lists hold the
// old text until the update call runs.
TEST(NvramPreserve, ByteRangesOfTheExistingImage)
{
    std::vector<SD_UINT8> existing(SD_NVRAM_SIZE, 0xAA);
    std::vector<SD_UINT8> image(SD_NVRAM_SIZE, 0x00);
    image[257] = 0x1F;
    image[259] = 0x01;
    PreserveAltWWNNVRAMData(image.data(), existing.data());
    EXPECT_EQ(image[384], 0xAA);
    EXPECT_EQ(image[399], 0xAA);
    EXPECT_EQ(image[400], 0x00);
    // Bits are combined here, not copied: 0x1F supplies bits 0, 2 and 4, which 0xAA lacks, and
    // 0xAA supplies bits 5 and 7, giving 0xBF.
    EXPECT_EQ(image[257], 0xBF);
    // Only the low bits follow the existing image: 0xAA sets bit 1 and clears bit 0, while its
    // bits 3, 5 and 7 do not come across.
    EXPECT_EQ(image[259], 0x02);
    PreserveMACAddressNVRAMData(image.data(), existing.data());
    EXPECT_EQ(image[64], 0xAA);
    EXPECT_EQ(image[69], 0xAA);
    EXPECT_EQ(image[70], 0x00);
    EXPECT_EQ(image[357], 0xAA);
    PreserveFirmwareNVRAMData(image.data(), existing.data(), 1);
    EXPECT_EQ(image[128], 0xAA);
    EXPECT_EQ(image[476], 0x00);
    EXPECT_EQ(image[488], 0xAA);
}

TEST(NvramPreserve, OptionRomStretchesOnlyWhenBothImagesHoldThem)
{
    std::vector<SD_UINT8> existing(0x100000, 0x5A);
    std::vector<SD_UINT8> image(0x80000, 0x00);
    EXPECT_EQ(PreserveOptionROMUnusedData(image.data(), static_cast<SD_UINT32>(image.size()), existing.data(),
                                          static_cast<SD_UINT32>(existing.size())),
              0);
    // The 512 KiB image ends at 0x7FFFF, so its upper half is checked at both ends and at the byte
    // just below.
    EXPECT_EQ(image[0x40000], 0x5A);
    EXPECT_EQ(image[0x7FFFF], 0x5A);
    EXPECT_EQ(image[0x3FFFF], 0x00);
}

TEST_F(DeviceStoreTest, ScmProfileRefusedBelowType25WithoutLibraryCall)
{
    Add("tamsel", 1);
    Startup();
    SCMRProfile profile{};
    EXPECT_EQ(CoreGetSCMRProfile(DeviceNumber(0), &profile), CORE_ERR_SCM_CHIP_UNSUPPORTED);
    EXPECT_FALSE(CoreIsDQRNFeatureEnabled(DeviceNumber(0)));
    EXPECT_THAT(store().unsupportedLines(), ::testing::IsEmpty());
}

TEST_F(DeviceStoreTest, ScmProfileFallsBackToNvramWhenTheDriverRefuses)
{
    Add("tove", 1);
    SetPort(0, "driver.Attributes", std::to_string((1u << 28) | (1u << 23)));
    SetNvramVariable(0, 138, 1);
    SetNvramVariable(0, 141, 2);
    Startup();
    SCMRProfile profile{};
    EXPECT_EQ(CoreGetSCMRProfile(DeviceNumber(0), &profile), 0);
    EXPECT_EQ(profile.ControlFlag, 1);
    EXPECT_EQ(profile.Profile, 2);
    EXPECT_EQ(CoreGetSCMRProfile(DeviceNumber(0), nullptr), -1);
    EXPECT_EQ(store().unsupportedLines().size(), 2u);
}

TEST_F(DeviceStoreTest, ScmNeedsProfileSupportOfTheDriver)
{
    Add("tove", 1);
    // Bit 23 without the bit 28 of the fallback test is refused, for reading and for writing
    // alike.
    SetPort(0, "driver.Attributes", std::to_string(1u << 23));
    Startup();
    SCMRProfile profile{};
    EXPECT_EQ(CoreGetSCMRProfile(DeviceNumber(0), &profile), CORE_ERR_SCM_NO_PROFILE_SUPPORT);
    EXPECT_EQ(CoreSetSCMRProfile(DeviceNumber(0), &profile), CORE_ERR_SCM_NO_PROFILE_SUPPORT);
}

TEST_F(DeviceStoreTest, DqrnFollowsTheDisableVariable)
{
    Add("corsac", 2);
    // The variable disables: the port set to 1 reports the feature off, and its neighbour without
    // the setting reports it on.
    SetNvramVariable(1, 137, 1);
    Startup();
    EXPECT_TRUE(CoreIsDQRNFeatureEnabled(DeviceNumber(0)));
    EXPECT_FALSE(CoreIsDQRNFeatureEnabled(DeviceNumber(1)));
}

TEST_F(DeviceStoreTest, FlashedVersionsReachTheOtherPortOfTheAdapter)
{
    Add("corsac", 2);
    Startup();
    SetPort(0, "node.FirmwareVersion", "9.99.01");
    EXPECT_EQ(UpdateHBADeviceNodeProperty(WorkingPort(0)), 0);
    // The flashed working-list port and the other port of its adapter in the device list take the versions.
    EXPECT_STREQ(reinterpret_cast<const char*>(WorkingPort(0)->DeviceNodeProperty.FirmwareVersion), "9.99.01");
    // The store was changed for port 0 only, so this text must have been carried over from there.
    EXPECT_STREQ(reinterpret_cast<const char*>(DeviceNumber(1)->DeviceNodeProperty.FirmwareVersion), "9.99.01");
}

TEST_F(DeviceStoreTest, SecondPortFlashedUpdatesNothing)
{
    Add("corsac", 2);
    Startup();
    SetPort(1, "node.FirmwareVersion", "9.99.01");
    // The status is 0 although nothing is updated, so only the unchanged text reveals the skip.
    EXPECT_EQ(UpdateHBADeviceNodeProperty(WorkingPort(1)), 0);
    EXPECT_STRNE(reinterpret_cast<const char*>(WorkingPort(1)->DeviceNodeProperty.FirmwareVersion), "9.99.01");
}

}  // namespace
