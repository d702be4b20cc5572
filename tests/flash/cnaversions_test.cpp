#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cnaversions.h"
#include "fakeflash.h"
#include "flashimage.h"

namespace {

class CnaVersions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFake();
        memset(&versions, 0, sizeof(versions));
    }
    MultibootVersions versions;
};

TEST_F(CnaVersions, VpdKeywordsOfTheOlderConvergedFamilies)
{
    g_fake.vpd = flashimage::vpd("CNA", {{"V1", "04.02"}, {"V3", "8.01.03"}, {"V4", "03.28"},
                                         {"RM", "01.01.01"}, {"VV", "FFV02.10.05"}, {"VA", "FFV07.02.14"}},
                                 1024);
    DUZDevice port = MakePort(0x8031);
    ASSERT_EQ(GetExistingCNAFlashImageVersions(&port, &versions), 0);
    EXPECT_EQ(versions.ExistingMultibootVersionMajor, 2);
    EXPECT_EQ(versions.ExistingMultibootVersionMinor, 10);
    EXPECT_EQ(versions.ExistingMultibootVersionSubMinor, 5);
    EXPECT_EQ(versions.ExistingRiscFwVersionMajor, 8);
    EXPECT_EQ(versions.ExistingRiscFwVersionMinor, 1);
    EXPECT_EQ(versions.ExistingRiscFwVersionSubMinor, 3);
    EXPECT_EQ(versions.ExistingEFIVersionMajor, 4);
    EXPECT_EQ(versions.ExistingBiosVersionMinor, 28);
    EXPECT_EQ(versions.ExistingFFVersionMajor, 7);
    EXPECT_EQ(versions.ExistingFFVersionMinor, 2);
    EXPECT_EQ(versions.ExistingFFVersionSubBuild, 14);
}

TEST_F(CnaVersions, ElevenCharacterFirmwareAndMissingMultiboot)
{
    g_fake.vpd = flashimage::vpd("CNA", {{"V3", "123.004.005"}}, 1024);
    DUZDevice port = MakePort(0x8031);
    EXPECT_EQ(GetExistingCNAFlashImageVersions(&port, &versions), 164);
    EXPECT_EQ(versions.ExistingRiscFwVersionMajor, 123);
    EXPECT_EQ(versions.ExistingRiscFwVersionSubMinor, 5);
    EXPECT_EQ(versions.ExistingMultibootVersionMajor, 0);
}

TEST_F(CnaVersions, VersionBlockInTheFirmwareRegion)
{
    DUZDevice port = MakePort(0x2532);
    g_fake.regions[0x01] = flashimage::firmwareRegionWithVersionBlock(0x80000, {9, 2, 5});
    ASSERT_EQ(GetExistingCNAFlashImageVersions(&port, &versions), 0);
    EXPECT_EQ(versions.ExistingMultibootVersionMajor, 9);
    EXPECT_EQ(versions.ExistingMultibootVersionSubMinor, 5);
    g_fake.regions[0x01] = std::vector<uint8_t>(0x80000, 0xFF);
    ASSERT_EQ(GetExistingCNAFlashImageVersions(&port, &versions), 0);
    EXPECT_EQ(versions.ExistingMultibootVersionMajor, 0);
    g_fake.regions[0x01] = std::vector<uint8_t>(0x1000, 0x4B);
    EXPECT_EQ(GetExistingCNAFlashImageVersions(&port, &versions), 0);
    EXPECT_EQ(versions.ExistingMultibootVersionMajor, 0);
}

TEST_F(CnaVersions, MemoBlockOfTheNewestFamilies)
{
    DUZDevice port = MakePort(0x2261);
    g_fake.regions[0xDF] = std::vector<uint8_t>(0x100, 0xFF);
    EXPECT_EQ(GetExistingCNAFlashImageVersions(&port, &versions), 35);
    flashimage::MemoBlock memo;
    memo.mbi = {4, 5, 6};
    g_fake.regions[0xDF] = flashimage::memoBlockRegion(memo, 0x100);
    ASSERT_EQ(GetExistingCNAFlashImageVersions(&port, &versions), 0);
    EXPECT_EQ(versions.ExistingMultibootVersionMinor, 5);
    EXPECT_EQ(GetExistingCNAFlashImageVersions(NULL, &versions), 8);
}

}  // namespace
