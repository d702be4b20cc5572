/*
 * Tests the steps shared by the multi-boot flows one at a time: port refusal, image read, layout
 * read, region backup, size check and closing text. Each test builds a MultibootFlow on the
 * fixture's port, calls a step and checks the returned status and, for most outcomes, the text
 * left in flow.message. FlowReadLayout has to succeed before region sizes, backups or buffers are
 * asked for, since those rely on the layout it stores.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fakeflash.h"
#include "corememory.h"
#include "flowskeleton.h"
#include "multiboot.h"
#include "regionio.h"

namespace {

// The temporary stream closes the file within its own statement, so the returned path can be
// opened at once.
std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path = std::string(KESTRA_TEST_TMP) + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

class Skeleton : public ::testing::Test {
protected:
    // Runs before each test, so changes to the port or to g_fake do not carry over. The instance
    // number 0 and the model KX2742 in the expected texts come from this port.
    void SetUp() override
    {
        ResetFake();
        port = MakePort(0x8031);
    }
    DUZDevice port;
};

TEST_F(Skeleton, PortRefusals)
{
    MultibootFlow none(NULL, "x");
    EXPECT_EQ(FlowRefusePort(&none), 8);
    EXPECT_STREQ(none.message, "Unable to find the selected adapter!");
    port.DeviceNodeProperty.InterfaceType = 3;
    // Eight consecutive bytes from 0x20 to 0x27 make a swapped or dropped byte visible in the
    // address 20:21:...:27 of the message.
    for (int i = 0; i < 8; ++i)
        port.DevicePortProperty.WWN[i] = static_cast<SD_UINT8>(0x20 + i);
    MultibootFlow virt(&port, "x");
    EXPECT_EQ(FlowRefusePort(&virt), 286);
    EXPECT_STREQ(virt.message,
                 "Option is not available with virtual port HBA (20:21:22:23:24:25:26:27)!");
}

TEST_F(Skeleton, ImageRead)
{
    MultibootFlow missing(&port, KESTRA_TEST_TMP "/no-such-image.bin");
    EXPECT_EQ(FlowReadImage(&missing), 1);
    EXPECT_STREQ(missing.message, "Unable to open boot/multi-boot image file (" KESTRA_TEST_TMP "/no-such-image.bin)!");
    std::string path = writeFile("skeleton-image.bin", std::vector<uint8_t>(100, 7));
    MultibootFlow good(&port, path.c_str());
    EXPECT_EQ(FlowReadImage(&good), 0);
    EXPECT_EQ(good.imageSize, 100u);
    EXPECT_EQ(good.image[99], 7);
}

TEST_F(Skeleton, LayoutOutcomes)
{
    // No region has been added yet, so the layout read itself works but finds nothing, which gives
    // 37.
    MultibootFlow empty(&port, "x");
    EXPECT_EQ(FlowReadLayout(&empty), 37);
    EXPECT_STREQ(empty.message, "No valid flash update region found!");

    g_fake.regions[0x07] = std::vector<uint8_t>(0x100);
    g_fake.regions[0x01] = std::vector<uint8_t>(0x200);
    // Set after two regions exist, so 38 can only come from the failing layout call and not from
    // an empty layout.
    g_fake.layoutStatus = SDERR_DRIVER_FAILED;
    MultibootFlow failing(&port, "x");
    EXPECT_EQ(FlowReadLayout(&failing), 38);
    EXPECT_STREQ(failing.message, "Unable to retrieve flash update layout table of HBA instance 0 (Error=38)!");

    g_fake.layoutStatus = 0;
    MultibootFlow good(&port, "x");
    ASSERT_EQ(FlowReadLayout(&good), 0);
    EXPECT_EQ(FlowRegionSize(&good, 0x01, false), 0x200u);
    EXPECT_EQ(FlowRegionSize(&good, 0x07, false), 0x100u);
    // A code that the layout does not hold has size 0 rather than an error.
    EXPECT_EQ(FlowRegionSize(&good, 0x97, false), 0u);
}

TEST_F(Skeleton, BackupReadFailureIsReportedAtOnce)
{
    g_fake.regions[0x07] = std::vector<uint8_t>(0x100, 3);
    MultibootFlow flow(&port, "x");
    ASSERT_EQ(FlowReadLayout(&flow), 0);
    EXPECT_EQ(FlowBackupRegion(&flow, 0x07, 0, 0, "Unable to read boot code region of HBA %u (%s)!"), 0);
    EXPECT_EQ(flow.backupSize[0], 0x100u);
    EXPECT_EQ(flow.backup[0][0xFF], 3);
    // The layout read earlier stays valid; only the read of the region fails now, which separates
    // this status 36 from a missing region.
    g_fake.unreadable.insert(0x07);
    EXPECT_EQ(FlowBackupRegion(&flow, 0x07, 0, 0x40000, "Unable to read boot code region of HBA %u (%s)!"), 36);
}

struct FinalCase {
    SD_INT32 ports;
    bool reboot, resetDisabled, vpdFailed;
    SD_INT32 status;
    const char* text;
};

TEST_F(Skeleton, FinalTexts)
{
    // A failed version update decides the text, whatever the other flags say, but not the status
    // by itself: reboot still gives 201. resetDisabled gives 201 only while the version update
    // succeeded; together with vpdFailed the status is 0. The number of ports chooses between
    // naming this adapter and naming the whole HBA.
    const FinalCase cases[] = {
        {1, false, false, false, 0, "Flash update complete. Changes have been saved to adapter."},
        {1, true, false, false, 201,
         "Flash update complete. Changes have been saved to adapter and a reboot is required."},
        {1, false, true, false, 201,
         "Flash update complete. Changes have been saved to adapter and a reboot is required."},
        {2, true, false, false, 201,
         "Flash update complete. Changes have been saved to all ports of this HBA.\nYou must reboot in order for "
         "the changes to become effective."},
        {2, false, false, true, 0, "Flash update complete on this HBA with errors in version updates in VPD."},
        {2, false, true, true, 0, "Flash update complete on this HBA with errors in version updates in VPD."},
        {1, true, false, true, 201,
         "Flash update complete on HBA instance 0 - KX2742 with errors in version updates in VPD."},
    };
    for (const FinalCase& c : cases) {
        MultibootFlow flow(&port, "x");
        flow.ports = c.ports;
        flow.reboot = c.reboot;
        flow.resetDisabled = c.resetDisabled;
        EXPECT_EQ(FlowComplete(&flow, c.vpdFailed), c.status);
        EXPECT_STREQ(flow.message, c.text);
    }
}

// These three are the callbacks of FlowCheckRegionSizes. Accepting every entry leaves the sizes
// alone to decide, and only 0x07 is said to carry the table behind its data.
bool takesAll(const MultibootFlow*, SD_UINT32, const ILT_Region_t*) { return true; }
bool bootWithTable(SD_UINT32 code) { return code == 0x07; }
SD_UINT32 sizeFromLayout(const MultibootFlow* flow, SD_UINT32 code) { return FlowRegionSize(flow, code, false); }

struct SizeCase {
    size_t bootData;
    size_t bootRegion;
    SD_INT32 status;
};

// Boot code 0x07 is stored with the image's table after it, so its region must hold 0x100 + table
// bytes. The first row has exactly that and passes; one byte less gives 34. Region 0x01 is exactly
// 0x100 in both rows and passes because no table is added to it.
TEST_F(Skeleton, RegionSizesIncludeTheTableOfBootCodes)
{
    flashimage::IltImage spec;
    spec.lists = {{0, {{0x1077, 0x8031, 0x1077, 0x0255}}}};
    spec.entries = {{0x01, {}, 4, 0, std::vector<uint8_t>(0x100, 1)}, {0x07, {}, 4, 0, std::vector<uint8_t>(0x100, 2)}};
    size_t table = flashimage::iltTableLength(spec);
    const SizeCase cases[] = {
        {0x100, 0x100 + table, 0},
        {0x100, 0x100 + table - 1, 34},
    };
    for (const SizeCase& c : cases) {
        ResetFake();
        g_fake.regions[0x01] = std::vector<uint8_t>(0x100);
        g_fake.regions[0x07] = std::vector<uint8_t>(c.bootRegion);
        std::vector<uint8_t> image = flashimage::multibootImage(spec);
        MultibootFlow flow(&port, "x");
        flow.imageSize = static_cast<SD_UINT32>(image.size());
        ASSERT_EQ(FlowReadLayout(&flow), 0);
        // The test skips FlowReadImage, so it sets imageSize itself and puts the image into
        // combined, where the size check and the entry lookup read it.
        std::copy(image.begin(), image.end(), flow.combined);
        const SD_UINT32 order[] = {0x07, 0x01};
        EXPECT_EQ(FlowCheckRegionSizes(&flow, order, 2, takesAll, bootWithTable, sizeFromLayout), c.status);
        if (c.status != 0) {
            EXPECT_STREQ(flow.message, "Incompatible flash image (Region size mismatched)!");
        }
        ILT_Region_t boot;
        // Index 1 is the 0x07 entry, because the lookup follows the order of spec.entries and not
        // the order array above.
        ASSERT_NE(ILT_Region_GetRegionByIndex(flow.combined, flow.imageSize, 1, &boot), nullptr);
        // Returns NULL when data and table do not fit. Otherwise the buffer starts with the
        // component, here bytes of value 2, and the table follows at 0x100 with its KFIM mark.
        SD_UINT8* buffer = FlowRegionBuffer(&flow, &boot, static_cast<SD_UINT32>(c.bootRegion), true);
        EXPECT_EQ(buffer != NULL, c.status == 0);
        if (buffer != NULL) {
            EXPECT_EQ(buffer[0], 2);
            EXPECT_EQ(0, memcmp(buffer + 0x100, "KFIM", 4));
        }
        // The caller owns the buffer and frees it; in the second row the pointer is NULL.
        CoreFree(buffer);
    }
}

}  // namespace
