/*
 * Tests how the flash memo block, a record of 12 words at the start of a region, is built,
 * updated, read and written back. Some tests pass a region buffer straight to
 * UpdateFlashMemoBlockData and check the fields and the checksum. The others place regions in
 * g_fake and check which one is read or written for a given chip and active set. The fake keeps
 * written bytes, so a test can look at the block after the write.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fakeflash.h"
#include "flashimage.h"
#include "flashmemo.h"

namespace {

class FlashMemo : public ::testing::Test {
protected:
    void SetUp() override { ResetFake(); }
};

// The numbers differ from one another so that a swapped field shows up. Only the ILT table version
// and the activation compatibility level vary between tests, because together they decide the
// block version.
MultibootVersions newVersions(uint16_t ilt, uint8_t acl)
{
    MultibootVersions v;
    memset(&v, 0, sizeof(v));
    v.NewMultibootVersionMajor = 3;
    v.NewMultibootVersionMinor = 10;
    v.NewMultibootVersionSubMinor = 7;
    v.NewFFVersionMajor = 9;
    v.NewFFVersionMinor = 1;
    v.NewFFVrsionSubBuild = 2;
    v.NewFFVrsionBuild = 4;
    v.ImageBuildYear = 2019;
    v.ImageBuildMonth = 3;
    v.ImageBuildDay = 7;
    v.IltTableVersion = ilt;
    v.ActivationCompatibilityLevel = acl;
    return v;
}

// An erased region has no block to keep, so one is made from scratch. Table version 4 leaves it at
// version 3 with the level at 0xFF, even though a level of 2 is passed in. Month and day are
// padded, which turns 2019, 3, 7 into "20190307".
TEST_F(FlashMemo, ErasedRegionGetsAFreshBlock)
{
    DUZDevice port = MakePort(0x2261);
    std::vector<uint8_t> region(0x1000, 0xFF);
    MultibootVersions v = newVersions(4, 2);
    ASSERT_EQ(UpdateFlashMemoBlockData(&port, region.data(), 0x1000, &v), 0);
    const SFlashMemoBlock* block = reinterpret_cast<const SFlashMemoBlock*>(region.data());
    EXPECT_EQ(memcmp(block->signature, "FMBS", 4), 0);
    EXPECT_EQ(block->length, 12u);
    EXPECT_EQ(block->version, 3u);
    EXPECT_EQ(block->mbi_ver.major, 3);
    EXPECT_EQ(block->mbi_ver.minor, 10);
    EXPECT_EQ(block->mbi_ver.sub, 7);
    EXPECT_EQ(block->ffv_ver.sub, 2);
    EXPECT_EQ(block->ffv_ver.build, 4);
    EXPECT_EQ(memcmp(block->bld_time, "20190307", 8), 0);
    EXPECT_EQ(memcmp(block->tool_id, "ZBFL", 4), 0);
    EXPECT_EQ(block->tool_version.major, 2);
    EXPECT_EQ(block->tool_version.minor, 6);
    EXPECT_EQ(block->tool_version.build, 1);
    EXPECT_EQ(block->upd_time.acl, 0xFF);
    EXPECT_EQ(VerifyChecksum32Bit(region.data(), 0x1000, 12), 0);
    // The block takes 12 words of 4 bytes, so byte 48 is the first one behind it and must stay
    // erased.
    EXPECT_EQ(region[48], 0xFF);
    EXPECT_EQ(region.back(), 0xFF);
}

// The first three fields are the stored version, the stored level and the new image's table
// version; the last two are the expected results.
struct AclCase {
    uint32_t version;
    uint8_t acl;
    uint16_t ilt;
    uint32_t newVersion;
    uint8_t newAcl;
};

// Table version 5 raises a version 3 block to 4 and stores the new level 6, whether the old level
// was 0xFF or 0. With table version 4 and a stored 0xFF, nothing changes. A level already present,
// 9 or 2, is replaced even when the table version is 0, but then the block version stays as it
// was.
TEST_F(FlashMemo, ActivationCompatibilityLevel)
{
    const AclCase cases[] = {
        {3, 0xFF, 4, 3, 0xFF}, {3, 0xFF, 5, 4, 6}, {3, 0, 5, 4, 6}, {4, 9, 0, 4, 6}, {3, 2, 0, 3, 6},
    };
    DUZDevice port = MakePort(0x2261);
    for (const AclCase& c : cases) {
        flashimage::MemoBlock old;
        old.version = c.version;
        old.acl = c.acl;
        std::vector<uint8_t> region = flashimage::memoBlockRegion(old, 256);
        MultibootVersions v = newVersions(c.ilt, 6);
        ASSERT_EQ(UpdateFlashMemoBlockData(&port, region.data(), 256, &v), 0);
        const SFlashMemoBlock* block = reinterpret_cast<const SFlashMemoBlock*>(region.data());
        EXPECT_EQ(block->version, c.newVersion) << c.version << " " << int(c.acl) << " " << c.ilt;
        EXPECT_EQ(block->upd_time.acl, c.newAcl);
        EXPECT_EQ(VerifyChecksum32Bit(region.data(), 256, 12), 0);
    }
}

// The stored length decides how many words the checksum covers, so a length beyond the 64-byte
// region cannot be followed and the block is started anew. Byte 50 lies behind the 48-byte block;
// its return to 0xFF shows that the rest of the region is erased too. Null versions are accepted
// here.
TEST_F(FlashMemo, StoredLengthBeyondTheRegionResetsTheBlock)
{
    DUZDevice port = MakePort(0x2261);
    std::vector<uint8_t> region = flashimage::memoBlockRegion(flashimage::MemoBlock(), 64);
    region[5] = 0x40;  // 4 Mi words
    region[50] = 0x12;
    ASSERT_EQ(UpdateFlashMemoBlockData(&port, region.data(), 64, NULL), 0);
    EXPECT_EQ(region[5], 0);
    EXPECT_EQ(region[50], 0xFF);
    EXPECT_EQ(VerifyChecksum32Bit(region.data(), 64, 12), 0);
    // 47 bytes is one less than the block needs.
    EXPECT_EQ(UpdateFlashMemoBlockData(&port, region.data(), 47, NULL), 115);
    EXPECT_EQ(UpdateFlashMemoBlockData(NULL, region.data(), 64, NULL), -1);
}

struct RegionCase {
    uint16_t deviceId;
    uint8_t activeSet;
    uint32_t region;
};

// Device 0x2281 has a memo block per set: region 0xDF for set 1 and 0x124 for set 2. Device 0x2261
// uses 0xDF even when set 2 is active.
TEST_F(FlashMemo, RegionReadPerChipTypeAndSet)
{
    const RegionCase cases[] = {{0x2031, 1, 0x89}, {0x2261, 2, 0xDF}, {0x2281, 1, 0xDF}, {0x2281, 2, 0x124}};
    for (const RegionCase& c : cases) {
        ResetFake();
        flashimage::MemoBlock memo;
        memo.mbi = {1, 2, 3};
        // The other candidates are present but erased, so reading the wrong region cannot yield
        // the minor version 2.
        for (uint32_t region : {0x89u, 0xDFu, 0x124u})
            g_fake.regions[region] = std::vector<uint8_t>(0x100, 0xFF);
        g_fake.regions[c.region] = flashimage::memoBlockRegion(memo, 0x100);
        g_fake.active.ActiveGlobalRegions = c.activeSet;
        DUZDevice port = MakePort(c.deviceId);
        SFlashMemoBlock block;
        EXPECT_EQ(GetAdapterFlashMemoBlock(&port, &block), 0) << std::hex << c.deviceId;
        EXPECT_EQ(block.mbi_ver.minor, 2);
    }
    DUZDevice older = MakePort(0x2532);
    SFlashMemoBlock block;
    EXPECT_EQ(GetAdapterFlashMemoBlock(&older, &block), 7);
    // This relies on the last round of the loop, which put the block into 0x124 and left 0xDF
    // erased. An erased region gives 35, while the unsupported chip above gives 7.
    DUZDevice corsac = MakePort(0x2261);
    EXPECT_EQ(GetAdapterFlashMemoBlock(&corsac, &block), 35);
}

// The first update must create the block, as the region starts out erased. A write that the
// library refuses comes back as 526.
TEST_F(FlashMemo, RegionRewrittenForTamselAndCorsac)
{
    g_fake.regions[0xDF] = std::vector<uint8_t>(0x100, 0xFF);
    DUZDevice port = MakePort(0x2261);
    MultibootVersions v = newVersions(5, 1);
    EXPECT_EQ(UpdateFlashMemoBlockRegion(&port, &v), 0);
    ASSERT_EQ(g_fake.writes, std::vector<uint32_t>{0xDF});
    EXPECT_EQ(memcmp(g_fake.regions[0xDF].data(), "FMBS", 4), 0);
    g_fake.writeStatus = SDERR_DRIVER_FAILED;
    EXPECT_EQ(UpdateFlashMemoBlockRegion(&port, &v), 526);
    DUZDevice type24 = MakePort(0x2031);
    EXPECT_EQ(UpdateFlashMemoBlockRegion(&type24, &v), 526);
}

// The block goes to the set that is not active: with set 1 active it is written to 0x124, with set
// 2 to 0xDF. An active set of 0 also leads to 0xDF.
TEST_F(FlashMemo, ToveWritesTheMemoBlockOfTheSetBeingWritten)
{
    struct Case {
        SD_UINT8 activeSet;
        uint32_t region;
    } cases[] = {{1, 0x124}, {2, 0xDF}, {0, 0xDF}};
    for (const Case& c : cases) {
        ResetFake();
        g_fake.regions[0xDF] = std::vector<uint8_t>(0x100, 0xFF);
        g_fake.regions[0x124] = std::vector<uint8_t>(0x100, 0xFF);
        FlashComponentVersion image;
        memset(&image, 0, sizeof(image));
        image.ImageMajorVersion = 2;
        image.FFVBuildVersion = 7;
        // Table version 5 is what makes the block version 4 and lets the level 3 be stored, as
        // checked below.
        image.IltTableVersion = 5;
        image.ActivationCompatibiltyLevel = 3;
        SD_ACTIVE_REGIONS active = {};
        active.ActiveGlobalRegions = c.activeSet;
        DUZDevice port = MakePort(0x2281);
        ASSERT_EQ(UpdateToveFlashMemoBlockRegion(&port, &image, &active), 0);
        ASSERT_EQ(g_fake.writes, std::vector<uint32_t>{c.region});
        const SFlashMemoBlock* block = reinterpret_cast<const SFlashMemoBlock*>(g_fake.regions[c.region].data());
        EXPECT_EQ(block->mbi_ver.major, 2);
        EXPECT_EQ(block->ffv_ver.build, 7);
        EXPECT_EQ(block->upd_time.acl, 3);
        EXPECT_EQ(block->version, 4u);
    }
    // A missing active-region record and a chip of another family are both refused with 8.
    ResetFake();
    FlashComponentVersion image{};
    DUZDevice port = MakePort(0x2281);
    EXPECT_EQ(UpdateToveFlashMemoBlockRegion(&port, &image, nullptr), 8);
    SD_ACTIVE_REGIONS active = {};
    DUZDevice older = MakePort(0x2031);
    EXPECT_EQ(UpdateToveFlashMemoBlockRegion(&older, &image, &active), 8);
}

// The longest name tested, "Sept.", takes 6 bytes with its terminator. Months 0 and 13 lie just
// outside the range and give an empty string, not null; null is returned when there is no buffer
// to write to.
TEST_F(FlashMemo, MonthNames)
{
    char text[8];
    EXPECT_STREQ(GetAbbreviationNameOfMonth(9, text, sizeof(text)), "Sept.");
    EXPECT_STREQ(GetAbbreviationNameOfMonth(5, text, sizeof(text)), "May");
    EXPECT_STREQ(GetAbbreviationNameOfMonth(0, text, sizeof(text)), "");
    EXPECT_STREQ(GetAbbreviationNameOfMonth(13, text, sizeof(text)), "");
    EXPECT_EQ(GetAbbreviationNameOfMonth(1, NULL, 8), nullptr);
}

}  // namespace
