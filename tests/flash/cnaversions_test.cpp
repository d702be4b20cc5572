/*
 * Feeds the version readers from a scripted adapter and from image files, then checks the status
 * codes and the MultibootVersions fields. The device ID given to MakePort decides where the
 * versions come from: with 0x8031 the tests supply VPD keywords, with 0x2532 flash region 0x01,
 * with 0x2261 the memo block in region 0xDF. g_fake must therefore be filled before the call under
 * test. The last test also writes image files to disk and compares their version with that of the
 * adapter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <filesystem>
#include <fstream>
#include <string>

#include "bootcode.h"
#include "cnaversions.h"
#include "fakeflash.h"
#include "flashimage.h"
#include "multiboot.h"

namespace {

// g_fake is global, so without the reset a region or VPD left by one test would reach the next.
// Zeroing the result struct lets a test read 0 in a field that was not filled.
class CnaVersions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFake();
        memset(&versions, 0, sizeof(versions));
    }
    MultibootVersions versions;
};

// The "FFV" prefix and the leading zeros drop out: "FFV02.10.05" under VV becomes 2, 10, 5. The
// third number of VA, 14, lands in the SubBuild field.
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

// A missing VV keyword gives 164, yet the firmware fields are still filled from V3. A caller can
// thus get usable partial results along with an error status.
TEST_F(CnaVersions, ElevenCharacterFirmwareAndMissingMultiboot)
{
    g_fake.vpd = flashimage::vpd("CNA", {{"V3", "123.004.005"}}, 1024);
    DUZDevice port = MakePort(0x8031);
    EXPECT_EQ(GetExistingCNAFlashImageVersions(&port, &versions), 164);
    EXPECT_EQ(versions.ExistingRiscFwVersionMajor, 123);
    EXPECT_EQ(versions.ExistingRiscFwVersionSubMinor, 5);
    EXPECT_EQ(versions.ExistingMultibootVersionMajor, 0);
}

// A region without a version block is no error: the erased region and the short one of 0x4B bytes
// both return 0. The same struct is passed again, so the second call has to clear the 9 that the
// first one stored.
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

// Here, unlike for region 0x01, erased flash is an error, 35. A null port gives 8.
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

// Creates the directory on demand and overwrites a file left by an earlier run. Binary mode keeps
// the image bytes unchanged.
std::string writeImage(const std::string& name, const flashimage::Bytes& bytes)
{
    std::filesystem::create_directories(KESTRA_TEST_TMP);
    std::string path = std::string(KESTRA_TEST_TMP) + "/cnaversions-" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The version call reports only whether both sides could be read; the pre-update call also
// compares them. Image 2.10.5 against adapter 2.09.05 gives 1, against 2.10.5 gives 0. An unusable
// image gives 450 from the first call and -2 from the second.
TEST_F(CnaVersions, ImageFileVersionsAgainstTheAdapter)
{
    flashimage::IltImage layout;
    layout.imageVersion = {2, 10, 5};
    layout.buildMonth = 3;
    flashimage::Bytes image = flashimage::multibootImage(layout);
    // Only the first byte differs from the good image, so the failure of this case is due to that
    // byte alone.
    flashimage::Bytes broken = image;
    broken[0] = 'X';
    struct Case {
        const char* name;
        flashimage::Bytes file;
        const char* multiboot;  // the adapter's "VV" keyword
        SD_INT32 versions, preUpdate;
    } cases[] = {
        {"same", image, "FFV02.10.05", 0, 0},
        {"newer", image, "FFV02.09.05", 0, 1},
        {"pldm", flashimage::pldmPackage({}, image), "FFV02.10.05", 0, 0},
        {"pldm-header-past-end", flashimage::pldmPackage({0, "1.0.0", 0xFFFF}, image), "FFV02.10.05", 450, -2},
        {"no-table", broken, "FFV02.10.05", 450, -2},
        {"short", flashimage::Bytes(10, 'K'), "FFV02.10.05", 450, -2},
    };
    for (const Case& c : cases) {
        g_fake.vpd = flashimage::vpd("CNA", {{"VV", c.multiboot}}, 1024);
        DUZDevice port = MakePort(0x8031);
        std::string path = writeImage(c.name, c.file);
        MultibootVersions v{};
        EXPECT_EQ(GetExistingAndNewFlashImageVersions(&port, path.c_str(), &v), c.versions) << c.name;
        if (c.versions == 0) {
            EXPECT_EQ(v.NewMultibootVersionMinor, 10) << c.name;
            EXPECT_EQ(v.ImageBuildMonth, 3) << c.name;
            EXPECT_EQ(v.ExistingMultibootVersionMajor, 2) << c.name;
        }
        // A second empty struct keeps the values found by the first call from helping this one.
        MultibootVersions w{};
        EXPECT_EQ(GetFlashImageVersionPreUpdateInfo(&port, path.c_str(), &w), c.preUpdate) << c.name;
    }
    // A missing file fails with 1 or -1. With a readable image a null port is accepted, and the
    // new version fields are filled from the file alone.
    MultibootVersions v{};
    std::string missing = std::string(KESTRA_TEST_TMP) + "/cnaversions-missing";
    EXPECT_EQ(GetExistingAndNewFlashImageVersions(NULL, missing.c_str(), &v), 1);
    EXPECT_EQ(GetFlashImageVersionPreUpdateInfo(NULL, missing.c_str(), &v), -1);
    std::string path = writeImage("no-port", image);
    EXPECT_EQ(GetExistingAndNewFlashImageVersions(NULL, path.c_str(), &v), 0);
    EXPECT_EQ(v.NewMultibootVersionMajor, 2);
}

}  // namespace
