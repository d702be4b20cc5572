#include <gtest/gtest.h>

#include <vector>

#include "fakeflash.h"
#include "flashcapabilities.h"
#include "flashimage.h"
#include "imagestatus.h"

namespace {

const uint16_t kCorsac = 0x2261;  // chip type 25
const uint16_t kTove = 0x2281;    // chip type 27
const uint16_t kType26 = 0x8041;

using flashimage::ImageStatus;

// A record as stored: valid with a mask and generation, or absent (erased flash).
struct Record {
    bool present;
    bool active;
    uint16_t generation;
};

std::vector<uint8_t> region(const Record& r, uint32_t signature, uint8_t bitmap = 0)
{
    if (!r.present)
        return std::vector<uint8_t>(0x10000, 0xFF);
    ImageStatus status;
    status.active = r.active;
    status.generation = r.generation;
    status.signature = signature;
    status.bitmap = bitmap;
    return flashimage::imageStatusRegion(status);
}

class ImageStatusTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFake(); }
    void TearDown() override { EXPECT_EQ(g_fake.unguardedCalls, 0); }
    void globals(uint16_t deviceId, const Record& primary, const Record& secondary)
    {
        uint32_t signature = deviceId == kTove ? flashimage::kSignatureTove : flashimage::kSignatureCorsac;
        g_fake.regions[0x95] = region(primary, signature);
        g_fake.regions[0x96] = region(secondary, signature);
    }
};

struct SetCase {
    Record primary;
    Record secondary;
    int set;
    int generation;
};

TEST_F(ImageStatusTest, ActiveSetFromTheGlobalRecords)
{
    const SetCase cases[] = {
        {{true, true, 7}, {true, true, 7}, 1, 7},    {{true, true, 7}, {true, true, 9}, 2, 9},
        {{true, true, 2}, {true, false, 9}, 1, 2},   {{true, false, 9}, {true, true, 2}, 2, 2},
        {{true, false, 5}, {true, false, 3}, 1, 5},  {{true, false, 3}, {true, false, 5}, 2, 5},
        {{true, false, 9}, {false, false, 0}, 1, 9}, {{true, true, 1}, {false, false, 0}, 1, 1},
        {{false, false, 0}, {true, true, 4}, 2, 4},
    };
    for (const SetCase& c : cases) {
        globals(kCorsac, c.primary, c.secondary);
        DUZDevice port = MakePort(kCorsac);
        ACTIVE_REGIONS active{};
        ASSERT_EQ(CoreGetAdapterFlashActiveRegions(&port, &active), 0);
        EXPECT_EQ(active.ActiveGlobalRegions, c.set) << c.primary.generation << "/" << c.secondary.generation;
        EXPECT_EQ(active.ActiveGenerationNumber, c.generation);
    }
}

TEST_F(ImageStatusTest, ChipType26HasNoValidRecords)
{
    globals(kCorsac, {true, false, 1}, {true, true, 9});
    DUZDevice port = MakePort(kType26);
    ACTIVE_REGIONS active{};
    active.ActiveBoardConfig = 0x77;
    ASSERT_EQ(CoreGetAdapterFlashActiveRegions(&port, &active), 0);
    EXPECT_EQ(active.ActiveGlobalRegions, 1);
    EXPECT_EQ(active.ActiveGenerationNumber, 0);
    EXPECT_EQ(active.ActiveBoardConfig, 0x77);
    DUZDevice old = MakePort(0x2031);
    EXPECT_EQ(CoreGetAdapterFlashActiveRegions(&old, &active), -1);
    EXPECT_EQ(CoreGetAdapterFlashActiveRegions(NULL, &active), -53);
}

TEST_F(ImageStatusTest, ToveGroupsFromTheAuxiliaryRecords)
{
    globals(kTove, {true, true, 3}, {true, false, 2});
    g_fake.regions[0x125] = region({true, true, 5}, flashimage::kSignatureAux, 0x02);
    g_fake.regions[0x126] = region({false, false, 0}, flashimage::kSignatureAux);
    DUZDevice port = MakePort(kTove);
    ACTIVE_REGIONS active{};
    ASSERT_EQ(CoreGetAdapterFlashActiveRegions(&port, &active), 0);
    EXPECT_EQ(active.ActiveGlobalRegions, 1);
    EXPECT_EQ(active.ActiveBoardConfig, 1);
    EXPECT_EQ(active.ActiveVpdNvram, 2);
    EXPECT_EQ(active.ActiveNVMeParameters, 1);
}

TEST_F(ImageStatusTest, LibraryBusyEightTimesThenTheRecordsDecide)
{
    globals(kCorsac, {true, false, 1}, {true, true, 2});
    g_fake.activeBusy = 100;
    DUZDevice port = MakePort(kCorsac);
    SD_ACTIVE_REGIONS regions{};
    EXPECT_EQ(CoreGetActiveRegions(&port, &regions), 0);
    EXPECT_EQ(g_fake.activeQueries, 8);
    EXPECT_EQ(g_fake.sleptSeconds, 64u);
    EXPECT_EQ(regions.ActiveGlobalRegions, 2);
}

TEST_F(ImageStatusTest, LibraryAnswerIsUsedAsItStands)
{
    g_fake.active.ActiveGlobalRegions = 2;
    g_fake.active.ActiveVpdNvram = 1;
    DUZDevice port = MakePort(kTove);
    SD_ACTIVE_REGIONS regions{};
    EXPECT_EQ(CoreGetActiveRegions(&port, &regions), 0);
    EXPECT_EQ(regions.ActiveGlobalRegions, 2);
    EXPECT_EQ(g_fake.activeQueries, 1);
}

TEST_F(ImageStatusTest, UnknownActiveSetIsAFailure)
{
    DUZDevice port = MakePort(kCorsac);
    SD_ACTIVE_REGIONS regions{};
    EXPECT_EQ(CoreGetActiveRegions(&port, &regions), -1);
    EXPECT_EQ(regions.ActiveGlobalRegions, 0);
    std::vector<uint8_t> buffer(16, 0);
    EXPECT_EQ(CoreUpdateImageStatus(&port, &regions, 1), -1);
    EXPECT_TRUE(g_fake.writes.empty());
}

struct MappingCase {
    uint16_t deviceId;
    uint8_t global;
    uint8_t vpd;
    uint32_t region;
    uint32_t expected;
};

TEST_F(ImageStatusTest, RegionOfTheActiveCopy)
{
    const MappingCase cases[] = {
        {kTove, 1, 1, 0x01, 0x01},    {kTove, 2, 1, 0x01, 0x02},    {kTove, 1, 1, 0x02, 0x01},
        {kTove, 2, 1, 0xDF, 0x124},   {kCorsac, 2, 1, 0xDF, 0xDF},  {kCorsac, 2, 1, 0x124, 0xDF},
        {kCorsac, 2, 1, 0xD3, 0xD3},  {kCorsac, 1, 1, 0xF0, 0xD3},  {kTove, 2, 1, 0xD3, 0xF0},
        {kTove, 2, 1, 0xCF, 0x106},   {kTove, 1, 1, 0x106, 0x106},  {kCorsac, 1, 2, 0x14, 0x14},
        {kCorsac, 1, 1, 0x10C, 0x14}, {kCorsac, 1, 2, 0x10C, 0x10C}, {kTove, 1, 2, 0x14, 0x10C},
        {kTove, 1, 2, 0x15, 0x10D},   {kTove, 2, 2, 0x1C, 0x1C},    {0x2031, 2, 2, 0x01, 0x01},
    };
    for (const MappingCase& c : cases) {
        ResetFake();
        g_fake.active.ActiveGlobalRegions = c.global;
        g_fake.active.ActiveVpdNvram = c.vpd;
        g_fake.active.ActiveBoardConfig = 1;
        DUZDevice port = MakePort(c.deviceId);
        EXPECT_EQ(CoreGetActiveRegion(&port, c.region), c.expected) << std::hex << c.deviceId << " " << c.region;
    }
    EXPECT_EQ(CoreGetActiveRegion(NULL, 0x01), 0u);
}

TEST_F(ImageStatusTest, RegionOfTheInactiveCopy)
{
    SD_ACTIVE_REGIONS first{};
    first.ActiveGlobalRegions = 1;
    first.ActiveBoardConfig = 1;
    first.ActiveNVMeParameters = 1;
    SD_ACTIVE_REGIONS second{};
    second.ActiveGlobalRegions = 2;
    second.ActiveNVMeParameters = 2;
    EXPECT_EQ(CoreGetAlternateRegion(0x11, &first), 0x0Au);
    EXPECT_EQ(CoreGetAlternateRegion(0xDF, &first), 0x124u);
    EXPECT_EQ(CoreGetAlternateRegion(0xDF, &second), 0xDFu);
    EXPECT_EQ(CoreGetAlternateRegion(0xBA, &first), 0x10Bu);
    EXPECT_EQ(CoreGetAlternateRegion(0x14E, &first), 0x179u);
    EXPECT_EQ(CoreGetAlternateRegion(0x179, &second), 0x14Eu);
    EXPECT_EQ(CoreGetAlternateRegion(0x02, &first), 0x02u);
}

TEST_F(ImageStatusTest, SwitchWritesTheNextGenerationAndWrapsBefore0xFFFF)
{
    globals(kCorsac, {true, true, 0xFFFE}, {true, false, 3});
    DUZDevice port = MakePort(kCorsac);
    SD_ACTIVE_REGIONS regions{};
    regions.ActiveGlobalRegions = 1;
    ASSERT_EQ(CoreUpdateImageStatus(&port, &regions, 0), 0);
    ASSERT_EQ(g_fake.writes, (std::vector<uint32_t>{0x96, 0x95}));
    const std::vector<uint8_t>& secondary = g_fake.regions[0x96];
    const std::vector<uint8_t>& primary = g_fake.regions[0x95];
    EXPECT_TRUE(CoreIsImageStatusRegionValid(secondary.data(), flashimage::kSignatureCorsac));
    EXPECT_TRUE(CoreIsImageStatusRegionValid(primary.data(), flashimage::kSignatureCorsac));
    EXPECT_EQ(CoreGetImageStatusGenerationNumber(secondary.data()), 1);
    EXPECT_EQ(CoreGetImageStatusMask(secondary.data()), 1);
    EXPECT_EQ(CoreGetImageStatusMask(primary.data()), 0);
    EXPECT_EQ(secondary[0x20], 0xFF);
}

TEST_F(ImageStatusTest, SwitchWhoseSecondWriteFails)
{
    globals(kTove, {true, false, 4}, {true, true, 5});
    g_fake.failWriteNumber = 2;
    DUZDevice port = MakePort(kTove);
    SD_ACTIVE_REGIONS regions{};
    regions.ActiveGlobalRegions = 2;
    EXPECT_EQ(CoreUpdateImageStatus(&port, &regions, 0), -1);
    ASSERT_EQ(g_fake.writes, (std::vector<uint32_t>{0x95, 0x96}));
    EXPECT_EQ(CoreGetImageStatusGenerationNumber(g_fake.regions[0x95].data()), 6);
    EXPECT_EQ(CoreGetImageStatusMask(g_fake.regions[0x96].data()), 1);
}

TEST_F(ImageStatusTest, AuxSwitchFlipsTheLowestRequestedGroup)
{
    struct Case {
        uint8_t request;
        uint8_t bitmap;
    } cases[] = {{0x06, 0x02}, {0x00, 0x01}, {0x10, 0x10}};
    for (const Case& c : cases) {
        ResetFake();
        g_fake.regions[0x125] = region({true, true, 2}, flashimage::kSignatureAux);
        g_fake.regions[0x126] = region({true, false, 1}, flashimage::kSignatureAux);
        DUZDevice port = MakePort(kTove);
        SD_ACTIVE_REGIONS regions{};
        ASSERT_EQ(CoreUpdateAuxImageStatus(&port, &regions, 0, c.request), 0);
        ASSERT_EQ(g_fake.writes, (std::vector<uint32_t>{0x126, 0x125}));
        EXPECT_EQ(CoreGetImageStatusComponentsBitMap(g_fake.regions[0x126].data()), c.bitmap);
        EXPECT_EQ(CoreGetImageStatusGenerationNumber(g_fake.regions[0x126].data()), 3);
    }
    DUZDevice corsac = MakePort(kCorsac);
    SD_ACTIVE_REGIONS regions{};
    EXPECT_EQ(CoreUpdateAuxImageStatus(&corsac, &regions, 0, 1), -52);
}

TEST_F(ImageStatusTest, ReadBackCheck)
{
    g_fake.regions[0x07] = std::vector<uint8_t>(32, 9);
    DUZDevice port = MakePort(kCorsac);
    std::vector<uint8_t> same(32, 9), other(32, 8);
    EXPECT_EQ(CoreCheckOptionRomData(&port, 0x07, 32, same.data(), 32), 0);
    EXPECT_EQ(CoreCheckOptionRomData(&port, 0x07, 32, other.data(), 32), -21);
    EXPECT_EQ(CoreCheckOptionRomData(&port, 0x07, 32, same.data(), 16), -18);
    EXPECT_EQ(CoreCheckOptionRomData(&port, 0x09, 32, same.data(), 32), -18);
}

TEST_F(ImageStatusTest, OnlineUpdateCapability)
{
    struct Case {
        uint64_t capabilities;
        uint32_t status;
        SD_INT32 result;
    } cases[] = {{2, 0, 0}, {4, 0, 0}, {8, 0, 0}, {6, 0, 1203}, {0, 0, 1203}, {8, SDERR_NOT_SUPPORTED, 1203}};
    DUZDevice port = MakePort(kTove);
    for (const Case& c : cases) {
        g_fake.capabilities = c.capabilities;
        g_fake.capabilityStatus = c.status;
        SD_UINT64 mask = 99;
        EXPECT_EQ(CheckFlashUpdateCapabilities(&port, &mask), c.result) << c.capabilities;
        EXPECT_EQ(mask, c.capabilities);
    }
    EXPECT_EQ(CheckFlashUpdateCapabilities(NULL, NULL), 8);
    g_fake.capabilityStatus = SDERR_NOT_SUPPORTED;
    std::vector<uint8_t> data(16, 0);
    SD_UINT16 flag = 0;
    EXPECT_EQ(CoreUpdateOptionRomEx(&port, data.data(), 0x07, 16, &flag), -1);
    EXPECT_TRUE(g_fake.writes.empty());
}

TEST_F(ImageStatusTest, ChecksumOfARecord)
{
    uint8_t record[16] = {1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0xBB, 0xCC, 0xDD, 0xDE, 0xFA, 0xCE, 0xFA};
    CoreCalculateChecksum32(record, 16, 8);
    EXPECT_EQ(CoreValidateChecksum32(record, 16), 0);
    EXPECT_TRUE(CoreIsImageStatusRegionValid(record, 0xFACEFADE));
    record[3] ^= 1;
    EXPECT_FALSE(CoreIsImageStatusRegionValid(record, 0xFACEFADE));
}

}  // namespace
