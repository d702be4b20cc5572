// Converged and FC board configurations and preload tables written over the scripted flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cmdline.h"
#include "fakeflash.h"
#include "fcboardcfg.h"
#include "preloadupdate.h"
#include "preloadversions.h"
#include "tamselboardcfg.h"
#include "template_fixture.h"
#include "templatelang.h"
#include "workinglist.h"

namespace {

using flashimage::Bytes;
using flashimage::TemplateField;
using flashimage::numberField;

uint32_t wordAt(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}

void putWord(Bytes& b, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t sumWords(const Bytes& b, size_t from, size_t to)
{
    uint32_t sum = 0;
    for (size_t at = from; at < to; at += 4)
        sum += wordAt(b, at);
    return sum;
}

class Regions : public TemplateTest {
protected:
    void TearDown() override
    {
        g_ForceUpdate = 0;
        FreeFwPreloadVersion();
        FreeSerdesVersion();
        TemplateTest::TearDown();
    }
};

// ---- converged board configuration (region 0x71) ----

const uint32_t kFunctionId = 0x02521077;

Bytes convergedRegion()
{
    Bytes region(0x10000, 0x00);
    for (size_t i = 0; i < 128; ++i)
        region[1024 + i] = static_cast<uint8_t>(0xA0 + i);
    for (size_t f = 0; f < 16; ++f)
        putWord(region, 6144 + 4 * f, kFunctionId + static_cast<uint32_t>(f));
    return region;
}

std::vector<TemplateField> convergedFields(uint32_t function3, bool withIds = true, uint8_t version = 2)
{
    std::map<size_t, TemplateField> at = {
        {0, numberField("Signature", 32, 0x42434647)},
        {4, numberField("Version", 8, version)},
        {28, numberField("Checksum", 32, 0)},
    };
    for (size_t i = 0; i < 32; ++i)
        at[1024 + 4 * i] = numberField("MAC word", 32, 0x11111111);
    if (withIds) {
        for (size_t f = 0; f < 8; ++f)
            at[6144 + 4 * f] = numberField("SSID_fun", 32, f == 3 ? function3 : kFunctionId + static_cast<uint32_t>(f));
    } else {
        for (size_t f = 0; f < 8; ++f)
            at[6144 + 4 * f] = numberField("SSID_fun", 32, 0);
    }
    return layout(at, 6176);
}

TEST_F(Regions, ConvergedKeepsMacsAndFunctionIds)
{
    struct Case {
        const char* name;
        std::vector<TemplateField> fields;
        SD_INT32 result;
        bool written;
    };
    const Case cases[] = {
        {"Matching", convergedFields(kFunctionId + 3), 0, true},
        {"Function3Differs", convergedFields(0x12345678), 211, false},
        {"Wildcard", convergedFields(0, false), 0, true},
        {"ShortOfTheIds", layout({{0, numberField("Signature", 32, 0x42434647)}, {4, numberField("Version", 8, 3)}}, 64),
         0, true},
    };
    for (const Case& c : cases) {
        ResetFake();
        ClearPorts();
        AddPort(0x8031);
        g_fake.regions[0x71] = convergedRegion();
        WriteTemplate("BC26xx.DAT", c.fields, 0x1077, 0x02E1);
        EXPECT_EQ(UpdateCNABoardConfigFromFileToAllHBAs("BC26xx.DAT", 3), c.result) << c.name;
        ASSERT_EQ(g_fake.writes.size(), c.written ? 1u : 0u) << c.name;
        if (!c.written) {
            std::string path = dir_ + "/x1077x02E1/BC26xx.DAT";
            EXPECT_EQ(UpdateTamselAdapterBrdCfgFromDatFile(GetMyDeviceList()->first, path.c_str()), 5);
            EXPECT_TRUE(g_fake.writes.empty());
            continue;
        }
        const Bytes& region = g_fake.regions[0x71];
        Bytes adapter = convergedRegion();
        EXPECT_EQ(sumWords(region, 0, 20480), 0u) << c.name;
        EXPECT_TRUE(std::equal(adapter.begin() + 1024, adapter.begin() + 1152, region.begin() + 1024)) << c.name;
        EXPECT_TRUE(std::equal(adapter.begin() + 6144, adapter.begin() + 6208, region.begin() + 6144)) << c.name;
        EXPECT_EQ(wordAt(region, 0), 0x42434647u) << c.name;
        Bytes expected = flashimage::tableBytes(c.fields, adapter);
        std::copy(adapter.begin() + 1024, adapter.begin() + 1152, expected.begin() + 1024);
        std::copy(adapter.begin() + 6144, adapter.begin() + 6208, expected.begin() + 6144);
        flashimage::sealTable(expected, 28, 0, 20480);
        EXPECT_EQ(region, expected) << c.name;
    }
}

TEST_F(Regions, ConvergedSecondRunWritesNothingAndRebootCounts)
{
    AddPort(0x2031);
    g_fake.regions[0x71] = convergedRegion();
    WriteTemplate("BC26xx.DAT", convergedFields(kFunctionId + 3));
    g_fake.writeStatus = SDERR_REBOOT_REQUIRED;
    EXPECT_EQ(UpdateCNABoardConfigFromFileToAllHBAs("BC26xx.DAT", 3), 0);
    EXPECT_EQ(g_fake.writes.size(), 1u);
    EXPECT_EQ(UpdateCNABoardConfigFromFileToAllHBAs("BC26xx.DAT", 3), 0);
    EXPECT_EQ(g_fake.writes.size(), 1u);
    g_fake.regions[0x71] = convergedRegion();
    g_fake.dropWrites = true;
    g_fake.writeStatus = 0;
    EXPECT_EQ(UpdateCNABoardConfigFromFileToAllHBAs("BC26xx.DAT", 3), 211);
    WriteTemplate("BC26xx.DAT", "Version word [0-FFh] =\n");
    EXPECT_EQ(UpdateCNABoardConfigFromFileToAllHBAs("BC26xx.DAT", 3), 211);
    EXPECT_EQ(g_fake.writes.size(), 2u);
}

// ---- FC board configuration with serdes (region 0xBA) ----

Bytes fcRegion(uint8_t major, uint8_t minor, uint8_t subMinor)
{
    Bytes region(0x10000, 0xFF);
    putWord(region, 0, 0x28464243);
    region[5] = subMinor;
    region[6] = minor;
    region[7] = major;
    putWord(region, 4608, 0x27534C55);
    region[4630] = 4;
    region[4631] = 0;
    return region;
}

std::vector<TemplateField> fcFields(uint16_t ssvid, uint16_t ssdid, uint8_t subMinor, bool serdesWord = true)
{
    std::map<size_t, TemplateField> at = {
        {0, numberField("Board signature", 32, 0x28464243)},
        {4, numberField("Test byte", 8, 0)},
        {5, numberField("File Version Subminor", 8, subMinor)},
        {6, numberField("File Version Minor", 8, 2)},
        {7, numberField("File Version Major", 8, 1)},
        {8, numberField("Checksum", 32, 0)},
        {12, numberField("Length (dwords)", 32, 1152)},
        {16, numberField("Subsystem Vendor ID", 16, ssvid)},
        {18, numberField("Subsystem Device ID", 16, ssdid)},
        {4616, numberField("Serdes checksum", 32, 0)},
        {4620, numberField("Serdes length", 32, 8)},
        {4630, numberField("No of Serdes Entries", 16, 2)},
    };
    if (serdesWord) {
        at[4608] = numberField("Serdes signature", 32, 0x27534C55);
    } else {
        const uint8_t bytes[4] = {0x55, 0x4C, 0x53, 0x27};
        for (size_t i = 0; i < 4; ++i)
            at[4608 + i] = numberField("Serdes byte", 8, bytes[i]);
    }
    return layout(at, 4640);
}

Bytes fcExpected(const Bytes& adapter, bool serdesWord = true)
{
    Bytes expected = flashimage::tableBytes(fcFields(0x1077, 0x02E1, 4, serdesWord), adapter);
    flashimage::sealTable(expected, 8, 0, 4608);
    flashimage::sealTable(expected, 4616, 4608, 4640);
    return expected;
}

struct FcCase {
    const char* name;
    Bytes adapter;
    bool force;
    bool serdesWord;
    SD_INT32 result;
    bool written;
};

TEST_F(Regions, FcBoardConfig)
{
    const FcCase cases[] = {
        {"Older", fcRegion(1, 2, 3), false, true, 0, true},
        {"Same", fcRegion(1, 2, 4), false, true, 0, false},
        {"Newer", fcRegion(1, 3, 0), false, true, 360, false},
        {"NewerForced", fcRegion(1, 3, 0), true, true, 0, true},
        {"BytewiseSignatureForced", fcRegion(1, 2, 3), true, false, 0, true},
    };
    for (const FcCase& c : cases) {
        ResetFake();
        ClearPorts();
        AddPort(0x2261);
        g_fake.regions[0xBA] = c.adapter;
        g_ForceUpdate = c.force ? 1 : 0;
        WriteTemplate("K27FBC.dat", fcFields(0, 0xFFFF, 4, c.serdesWord));
        EXPECT_EQ(UpdateFCBoardConfigFromFileToAllHBAs("K27FBC.dat", 8), c.result) << c.name;
        ASSERT_EQ(g_fake.writes.size(), c.written ? 1u : 0u) << c.name;
        if (!c.written)
            continue;
        EXPECT_EQ(g_fake.writeResetFlags[0], 1) << c.name;
        const Bytes& region = g_fake.regions[0xBA];
        EXPECT_EQ(region, fcExpected(c.adapter, c.serdesWord)) << c.name;
        EXPECT_EQ(sumWords(region, 0, 4608), 0u);
        EXPECT_EQ(sumWords(region, 4608, 4640), 0u);
    }
}

TEST_F(Regions, FcBoardConfigRefusals)
{
    AddPort(0x2261);
    AddPort(0x2261, "KX-TPL-1", 2);
    g_fake.regions[0xBA] = fcRegion(1, 2, 3);
    g_ForceUpdate = 1;
    std::vector<TemplateField> wrongSerdes = fcFields(0, 0, 4);
    wrongSerdes[fieldIndexAt(wrongSerdes, 4608)].value = 0x28534C55;
    const std::pair<std::vector<TemplateField>, SD_INT32> cases[] = {
        {fcFields(0x1234, 0, 4), 360},
        {wrongSerdes, 360},
        {layout({{0, numberField("Checksum", 32, 0)}, {4608, numberField("Serdes signature", 32, 0x27534C55)}}, 4612),
         360},
    };
    for (const auto& c : cases) {
        WriteTemplate("K27FBC.dat", c.first);
        EXPECT_EQ(UpdateFCBoardConfigFromFileToAllHBAs("K27FBC.dat", 8), c.second);
        EXPECT_TRUE(g_fake.writes.empty());
    }
    DUZDevice* port = GetMyDeviceList()->first;
    WriteTemplate("K27FBC.dat", fcFields(0x1234, 0, 4));
    EXPECT_EQ(UpdateAdapterFCBoardConfigFromFile(port, (dir_ + "/x1077x02E1/K27FBC.dat").c_str(), 0, 8), 11);
    EXPECT_EQ(UpdateAdapterFCBoardConfigFromFile(port->next, (dir_ + "/x1077x02E1/K27FBC.dat").c_str(), 0, 8), 8);
}

// ---- firmware preload tables (region 0x13 / 0x107) ----

std::vector<TemplateField> preloadTemplate(uint32_t signature, size_t versionAt, uint8_t major, uint8_t minor,
                                           uint8_t subMinor, bool rightChecksum = true)
{
    std::map<size_t, TemplateField> at = {
        {0, numberField("Signature", 32, signature)},
        {8, numberField("Checksum", 32, 0)},
        {12, numberField("Length (dwords)", 32, 64)},
        {16, numberField("Subsystem Vendor ID", 16, 0xFFFF)},
        {18, numberField("Subsystem Device ID", 16, 0)},
        {versionAt, numberField("File Version Subminor", 8, subMinor)},
        {versionAt + 1, numberField("File Version Minor", 8, minor)},
        {versionAt + 2, numberField("File Version Major", 8, major)},
        {200, numberField("Tail word", 32, 0x0BADCAFE)},
    };
    std::vector<TemplateField> fields = layout(at, 256);
    if (rightChecksum)
        setFileChecksum(fields, fieldIndexAt(fields, 8));
    return fields;
}

Bytes preloadRegion(uint32_t signature, size_t versionAt, uint8_t major, uint8_t minor, uint8_t subMinor)
{
    Bytes region(0x10000, 0x3C);
    putWord(region, 0, signature);
    region[versionAt] = subMinor;
    region[versionAt + 1] = minor;
    region[versionAt + 2] = major;
    return region;
}

struct PreloadUpdateCase {
    const char* name;
    uint8_t adapter[3];
    uint8_t file[3];
    bool force;
    SD_INT32 result;
    bool written;
};

const PreloadUpdateCase kPreloadUpdates[] = {
    {"FileNewer", {3, 2, 1}, {3, 2, 2}, false, 0, true},
    {"Same", {3, 2, 1}, {3, 2, 1}, false, 0, false},
    {"AdapterNewer", {3, 2, 2}, {3, 2, 1}, false, 0, false},
    {"NumericSubMinor", {1, 2, 9}, {1, 2, 10}, false, 0, true},
    {"NumericThird", {12, 34, 56}, {12, 34, 59}, false, 0, true},
    {"TenAgainstNine", {10, 0, 0}, {9, 0, 0}, false, 0, false},
    {"Forced", {10, 0, 0}, {9, 0, 0}, true, 0, true},
};

class PreloadUpdate : public Regions, public ::testing::WithParamInterface<PreloadUpdateCase> {};

TEST_P(PreloadUpdate, CorsacTable)
{
    const PreloadUpdateCase& c = GetParam();
    AddPort(0x2261);
    g_fake.regions[0x13] = preloadRegion(0x4E495256, 5, c.adapter[0], c.adapter[1], c.adapter[2]);
    std::vector<TemplateField> fields = preloadTemplate(0x4E495256, 5, c.file[0], c.file[1], c.file[2]);
    WriteTemplate("K27FWA.dat", fields);
    g_ForceUpdate = c.force ? 1 : 0;
    EXPECT_EQ(UpdateFWPreloadTableToAllHBAs("FWA83xxB.DAT", 3), c.result);
    ASSERT_EQ(g_fake.writes.size(), c.written ? 1u : 0u);
    if (!c.written)
        return;
    EXPECT_EQ(g_fake.writes[0], 0x13u);
    fields[fieldIndexAt(fields, 16)].value = 0x1077;
    fields[fieldIndexAt(fields, 18)].value = 0x02E1;
    Bytes expected = flashimage::tableBytes(fields, preloadRegion(0x4E495256, 5, c.adapter[0], c.adapter[1], c.adapter[2]));
    flashimage::sealTable(expected, 8, 0, 256);
    EXPECT_EQ(g_fake.regions[0x13], expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, PreloadUpdate, ::testing::ValuesIn(kPreloadUpdates),
                         [](const ::testing::TestParamInfo<PreloadUpdateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Regions, PreloadFileRefusalsAndMissingTemplate)
{
    AddPort(0x2261);
    g_fake.regions[0x13] = preloadRegion(0x4E495256, 5, 1, 0, 0);
    g_ForceUpdate = 1;
    std::vector<TemplateField> zero = preloadTemplate(0x4E495256, 5, 2, 0, 0, false);
    std::vector<TemplateField> mismatch = preloadTemplate(0x4E495256, 5, 2, 0, 0);
    mismatch[fieldIndexAt(mismatch, 8)].value ^= 1;
    std::string path = WriteTemplate("K27FWA.dat", zero);
    EXPECT_EQ(UpdateAdapterFirmwareTableFromFile(GetMyDeviceList()->first, path.c_str()), 14);
    WriteTemplate("K27FWA.dat", mismatch);
    EXPECT_EQ(UpdateAdapterFirmwareTableFromFile(GetMyDeviceList()->first, path.c_str()), 12);
    EXPECT_EQ(UpdateFWPreloadTableToAllHBAs(nullptr, 0), 350);
    std::filesystem::remove(path);
    EXPECT_EQ(UpdateFWPreloadTableToAllHBAs(nullptr, 0), 350);
    EXPECT_TRUE(g_fake.writes.empty());
    g_fake.dropWrites = true;
    WriteTemplate("K27FWA.dat", preloadTemplate(0x4E495256, 5, 2, 0, 0));
    EXPECT_EQ(UpdateFWPreloadTableToAllHBAs(nullptr, 0), 350);
    EXPECT_EQ(g_fake.writes.size(), 1u);
}

TEST_F(Regions, TovePreloadGoesToTheActiveSet)
{
    struct Case {
        uint8_t active;
        std::vector<uint32_t> writes;
    };
    const Case cases[] = {{1, {0x13}}, {2, {0x107}}, {0, {}}};
    for (const Case& c : cases) {
        ResetFake();
        ClearPorts();
        AddPort(0x2081);
        g_fake.regions[0x13] = preloadRegion(0x544F564A, 5, 1, 0, 0);
        g_fake.regions[0x107] = preloadRegion(0x544F564A, 5, 1, 0, 0);
        g_fake.active.ActiveGlobalRegions = c.active;
        g_ForceUpdate = 1;
        WriteTemplate("K28FWA.dat", preloadTemplate(0x544F564A, 5, 2, 0, 0));
        EXPECT_EQ(UpdateFWPreloadTableToAllHBAs(nullptr, 0), c.writes.empty() ? 350 : 0);
        EXPECT_EQ(g_fake.writes, c.writes);
    }
    g_ForceUpdate = 0;
    EXPECT_EQ(UpdateFWPreloadTableToAllHBAs(nullptr, 0), 350);
}

TEST_F(Regions, FCoEKeepsItsOwnPreloadBytes)
{
    DUZDevice* port = AddPort(0x8001);
    port->DeviceChipProperty.ChipType = 2;
    Bytes adapter = preloadRegion(0xCABA4821, 48, 1, 0, 0);
    for (size_t i = 148; i < 164; ++i)
        adapter[i] = static_cast<uint8_t>(i);
    g_fake.regions[0x13] = adapter;
    WriteTemplate("fwarea80.dat", preloadTemplate(0xCABA4821, 48, 4, 0, 0));
    EXPECT_EQ(UpdateFWPreloadTableToAllHBAs(nullptr, 0), 0);
    ASSERT_EQ(g_fake.writes.size(), 1u);
    const Bytes& region = g_fake.regions[0x13];
    EXPECT_TRUE(std::equal(adapter.begin() + 148, adapter.begin() + 164, region.begin() + 148));
    EXPECT_EQ(sumWords(region, 0, 256), 0u);
}

TEST(PreloadRecords, ChipOffsetsAndShortTables)
{
    DUZDevice fc = MakePort(0x2532);
    Bytes table(64, 0);
    table[24] = 7;
    table[25] = 8;
    table[26] = 9;
    ASSERT_EQ(ClearFwPreloadVersion(), 0);
    EXPECT_EQ(RetrieveFwPreloadVersion(&fc, table.data(), 64, 0), 0);
    EXPECT_EQ(GetFwPreloadVersion()->ExistingVersionMajor, 9);
    EXPECT_EQ(GetFwPreloadVersion()->ExistingVersionSubMinor, 7);
    ASSERT_EQ(ClearFwPreloadVersion(), 0);
    EXPECT_EQ(RetrieveFwPreloadVersion(&fc, table.data(), 20, 0), 0);
    EXPECT_EQ(GetFwPreloadVersion()->ExistingRecorded, 0);
    DUZDevice tove = MakePort(0x2081);
    EXPECT_EQ(RetrieveFwPreloadVersion(&tove, table.data(), 64, 0), 0);
    EXPECT_EQ(GetFwPreloadVersion()->ExistingRecorded, 0);
    DUZDevice r7v = MakePort(0x8021);
    EXPECT_EQ(GetFwPreloadVersionFromAdapter(&r7v), 121);
    EXPECT_EQ(GetSerdesVersionFromFile(&fc, nullptr), 121);

    Bytes serdes(16, 0);
    serdes[4] = 7;
    serdes[5] = 2;
    serdes[8] = 0x10;
    EXPECT_EQ(RetrieveSerdesVersion(&fc, serdes.data(), 16, 0), 0);
    EXPECT_EQ(GetSerdesVersion()->ExistingVersionMajor, 2);
    EXPECT_EQ(GetSerdesVersion()->ExistingVersionMinor, 7);
    EXPECT_EQ(GetSerdesVersion()->ExistingVersionSubMinor, 7);
    EXPECT_EQ(GetSerdesVersion()->NumberOfEntries, 16);
    EXPECT_EQ(RetrieveSerdesVersion(&tove, serdes.data(), 16, 0), 7);
    serdes[5] = 3;
    EXPECT_EQ(RetrieveSerdesVersion(&fc, serdes.data(), 16, 1), 0);
    EXPECT_GT(CompareSerdesTableVersion(), 0);
    FreeSerdesVersion();
    FreeFwPreloadVersion();
}

}  // namespace
