#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "corememory.h"
#include "fakeflash.h"
#include "regionio.h"

namespace {

class RegionIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFake();
        port = MakePort(0x2532);
    }
    void TearDown() override
    {
        EXPECT_EQ(g_fake.unguardedCalls, 0);
        freeUserOptionROMReq();
    }
    DUZDevice port;
};

std::string fileOfSize(size_t size)
{
    std::string path = std::string(KESTRA_TEST_TMP) + "/request-" +
                       testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(size) +
                       ".bin";
    std::ofstream(path, std::ios::binary) << std::string(size, '\x5a');
    return path;
}

struct RequestCase {
    const char* keyword;
    size_t size;
    SD_INT32 status;
    SD_UINT32 region;
};

TEST_F(RegionIo, RequestKeywordsAndSizeBoundaries)
{
    const RequestCase cases[] = {
        {"all", 0x20000, 0, 0},   {"ALL", 0x10000, 0, 0}, {"all", 0x20001, 0, 0xFF},
        {"fw", 0xFFFF, 2, 0x55},  {"fw", 0x10000, 0, 1},  {"boot", 0x40000, 0, 7},
        {"boot", 0x40001, 2, 0x55}, {"other", 0x100, 0, 0x55},
    };
    for (const RequestCase& c : cases) {
        ASSERT_EQ(addUserOptionROMRequest(NULL, fileOfSize(c.size).c_str()), 0);
        getUserOptionROMReq()->Region = 0x55;
        EXPECT_EQ(addUserOptionROMRequest(c.keyword, fileOfSize(c.size).c_str()), c.status) << c.keyword << c.size;
        EXPECT_EQ(getUserOptionROMReq()->Region, c.region) << c.keyword << " " << c.size;
        EXPECT_EQ(getUserOptionROMReq()->iFileSize, c.size);
    }
}

TEST_F(RegionIo, RequestWithUnopenableFileKeepsThePreviousOne)
{
    std::string good = fileOfSize(0x20000);
    ASSERT_EQ(addUserOptionROMRequest("all", good.c_str()), 0);
    EXPECT_EQ(addUserOptionROMRequest("fw", KESTRA_TEST_TMP "/no-such-file"), 1);
    EXPECT_STREQ(getUserOptionROMReq()->optROMFile, good.c_str());
    EXPECT_EQ(getUserOptionROMReq()->iFileSize, 0x20000u);
    EXPECT_EQ(getUserOptionROMReq()->Region, 0u);
    EXPECT_EQ(addUserOptionROMRequest("all", std::string(300, 'x').c_str()), 1);
}

TEST_F(RegionIo, RegionSizeOfMissingAndUnreadableRegions)
{
    g_fake.regions[0x07] = std::vector<uint8_t>(0x100, 1);
    SD_UINT32 size = 99;
    EXPECT_EQ(GetOptionROMRegionSize(&port, 0x01, &size), 37);
    EXPECT_EQ(size, 0u);
    g_fake.unreadable.insert(0x07);
    EXPECT_EQ(GetOptionROMRegionSize(&port, 0x07, &size), 36);
    EXPECT_EQ(size, 0x100u);
    EXPECT_EQ(GetOptionROMRegionSize(NULL, 0x07, &size), 8);
}

TEST_F(RegionIo, EmptyOrFailingLayout)
{
    SD_UINT32 size = 0;
    EXPECT_EQ(GetOptionROMRegionSize(&port, 0x07, &size), 38);
    std::vector<uint8_t> buffer(16);
    EXPECT_EQ(GetOptionROMRegionData(&port, buffer.data(), 0x07, &size), 37);
    g_fake.regions[0x07] = std::vector<uint8_t>(16, 1);
    g_fake.layoutStatus = SDERR_DRIVER_FAILED;
    EXPECT_EQ(GetOptionROMRegionSize(&port, 0x07, &size), 38);
    EXPECT_EQ(getHBAOptionROMInfos(&port, buffer.data(), 0x07), 38);
    PDUZ_OPT_ROM_LAYOUT layout = NULL;
    EXPECT_EQ(GetOptionRomRegionLayout(&port, &layout, 0x07, &size), 36);
    CoreFree(layout);
}

struct ReadCase {
    int busy;
    SD_INT32 status;
    int sleeps;
};

TEST_F(RegionIo, ReadsWaitOutChipResetsOneSecondApart)
{
    const ReadCase cases[] = {{0, 0, 0}, {3, 0, 3}, {29, 0, 29}, {30, 36, 30}, {100, 36, 30}};
    for (const ReadCase& c : cases) {
        ResetFake();
        g_fake.regions[0x07] = std::vector<uint8_t>(64, 0xAB);
        g_fake.readBusy = c.busy;
        std::vector<uint8_t> buffer(64, 0);
        SD_UINT32 size = 0;
        EXPECT_EQ(GetOptionROMRegionData(&port, buffer.data(), 0x07, &size), c.status) << c.busy;
        EXPECT_EQ(size, 64u);
        EXPECT_EQ(g_fake.sleeps, c.sleeps) << c.busy;
        EXPECT_EQ(g_fake.sleptSeconds, static_cast<unsigned>(c.sleeps));
        if (c.status == 0) {
            EXPECT_EQ(buffer[63], 0xAB);
        }
    }
}

TEST_F(RegionIo, ReadIntoCallersBuffer)
{
    g_fake.regions[0x01] = std::vector<uint8_t>(32, 0x11);
    g_fake.regions[0x07] = std::vector<uint8_t>(48, 0x22);
    std::vector<uint8_t> buffer(48, 0);
    EXPECT_EQ(getHBAOptionROMInfos(&port, buffer.data(), 0x07), 0);
    EXPECT_EQ(buffer[47], 0x22);
    EXPECT_EQ(getHBAOptionROMInfos(&port, buffer.data(), 0x13), 37);
    g_fake.unreadable.insert(0x07);
    EXPECT_EQ(getHBAOptionROMInfos(&port, buffer.data(), 0x07), 37);
    PDUZ_OPT_ROM_LAYOUT layout = NULL;
    SD_UINT32 size = 0;
    EXPECT_EQ(GetOptionRomRegionLayout(&port, &layout, 0x07, &size), 0);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->NoOfRegions, 2u);
    EXPECT_EQ(size, 48u);
    CoreFree(layout);
}

TEST_F(RegionIo, RebootNoticeThroughEachWriter)
{
    std::vector<uint8_t> data(16, 3);
    g_fake.writeStatus = SDERR_REBOOT_REQUIRED;
    EXPECT_EQ(AppUpdateOptionRomEx(&port, data.data(), 0x07, 16, 0), 0);
    EXPECT_EQ(static_cast<SD_UINT32>(AppUpdateOptionRomEx2(&port, data.data(), 0x07, 16, 0)), SDERR_REBOOT_REQUIRED);
    SD_UINT16 flag = 0;
    EXPECT_EQ(static_cast<SD_UINT32>(AppUpdateOptionRomEx3(&port, data.data(), 0x07, 16, &flag)),
              SDERR_REBOOT_REQUIRED);
    EXPECT_EQ(flag, 1);
    g_fake.writeStatus = SDERR_FW_LOCKDOWN;
    EXPECT_EQ(static_cast<SD_UINT32>(AppUpdateOptionRomEx(&port, data.data(), 0x07, 16, 0)), SDERR_FW_LOCKDOWN);
    EXPECT_EQ(g_fake.sleeps, 0);
}

TEST_F(RegionIo, WritesWaitTenSecondsAndActivationTwenty)
{
    std::vector<uint8_t> data(16, 3);
    g_fake.writeBusy = 2;
    EXPECT_EQ(AppUpdateOptionRomEx2(&port, data.data(), 0x07, 16, 1), 0);
    EXPECT_EQ(g_fake.sleptSeconds, 20u);
    EXPECT_EQ(g_fake.writeResetFlags.back(), 1);
    ResetFake();
    g_fake.writeBusy = 1000;
    SD_UINT16 flag = 0;
    EXPECT_EQ(static_cast<SD_UINT32>(AppUpdateOptionRomEx3(&port, data.data(), 0x07, 16, &flag)),
              SDERR_CHIP_RESET_IN_PROGRESS);
    EXPECT_EQ(g_fake.sleeps, 30);
    EXPECT_EQ(g_fake.sleptSeconds, 300u);
    ResetFake();
    g_fake.activateBusy = 1000;
    EXPECT_EQ(static_cast<SD_UINT32>(AppActivateOnlineFlashUpdate(&port)), SDERR_MPI_RESET_IN_PROGRESS);
    EXPECT_EQ(g_fake.sleptSeconds, 600u);
    ResetFake();
    g_fake.activateBusy = 1;
    EXPECT_EQ(AppActivateOnlineFlashUpdate(&port), 0);
    EXPECT_EQ(g_fake.sleptSeconds, 20u);
}

}  // namespace
