// Region images built from templates against the bytes of the independent table writer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fwareatable.h"
#include "template_fixture.h"
#include "vdxboardcfg.h"

namespace {

using flashimage::Bytes;
using flashimage::TemplateField;
using flashimage::numberField;

class Tables : public TemplateTest {};

TEST_F(Tables, VdxBoardConfigGetsTheAdapterIdsAndChecksum)
{
    DUZDevice* port = AddPort(0x2261);
    std::string path = WriteTemplate("VDX27BC.dat", vdxFields(0x5F4C545F, 0, 0xFFFF));
    Bytes buffer(0x20000, 0xA5);
    ASSERT_EQ(updateVDXBoardConfigBuffer(port, path.c_str(), buffer.data(), 0x20000, 0xCF), 0);
    Bytes expected = flashimage::tableBytes(vdxFields(0x5F4C545F, 0x1077, 0x02E1), Bytes(0x20000, 0xA5));
    flashimage::sealTable(expected, 8, 0, 64);
    EXPECT_EQ(buffer, expected);
}

TEST_F(Tables, VdxBoardConfigRefusals)
{
    DUZDevice* port = AddPort(0x2261);
    struct Refusal {
        std::vector<TemplateField> fields;
        SD_INT32 status;
    };
    const Refusal cases[] = {
        {vdxFields(0x5F4C5460, 0, 0), 35},
        {vdxFields(0x5F4C545F, 0xFFFF, 0), 11},
        {vdxFields(0x5F4C545F, 0x1077, 0x02E2), 11},
        {vdxFields(0x5F4C545F, 0x1077, 0x02E1, false), 15},
    };
    for (const Refusal& c : cases) {
        std::string path = WriteTemplate("VDX27BC.dat", c.fields);
        Bytes buffer(0x20000, 0);
        EXPECT_EQ(updateVDXBoardConfigBuffer(port, path.c_str(), buffer.data(), 0x20000, 0xCF), c.status);
    }
}

struct PreloadCase {
    const char* name;
    uint16_t deviceId;
    uint16_t chipRevision;
    uint32_t signature;
    size_t versionAt;  // major at versionAt + 2
    SD_INT32 status;
};

const PreloadCase kPreloads[] = {
    {"Fc8", 0x2532, 2, 0xCABA3821, 24, 0},      {"FCoE", 0x8001, 2, 0xCABA4821, 48, 0},
    {"Tamsel", 0x8031, 2, 0xCABA8030, 5, 0},    {"TamselFc", 0x2031, 2, 0xCABA8030, 5, 0},
    {"Corsac", 0x2261, 2, 0x4E495256, 5, 0},    {"Tove", 0x2081, 2, 0x544F564A, 5, 0},
    {"R7VHasNoTable", 0x8021, 2, 0xCABA3821, 24, 35}, {"WrongFamily", 0x2261, 2, 0xCABA3821, 5, 35},
    {"FCoERevision1Major4", 0x8001, 1, 0xCABA4821, 48, 354},
};

std::vector<TemplateField> preloadFields(uint32_t signature, size_t versionAt, uint16_t ssvid, uint16_t ssdid,
                                         uint8_t major, bool checksum = true)
{
    std::map<size_t, TemplateField> at = {
        {0, numberField("Signature", 32, signature)},
        {12, numberField("Length (dwords)", 32, 16)},
        {16, numberField("Subsystem Vendor ID", 16, ssvid)},
        {18, numberField("Subsystem Device ID", 16, ssdid)},
        {versionAt, numberField("File Version Subminor", 8, 3)},
        {versionAt + 1, numberField("File Version Minor", 8, 2)},
        {versionAt + 2, numberField("File Version Major", 8, major)},
    };
    if (checksum)
        at[8] = numberField("Checksum", 32, 0);
    return layout(at, 64);
}

class Preload : public TemplateTest, public ::testing::WithParamInterface<PreloadCase> {};

TEST_P(Preload, BuildsOverTheAdapterTable)
{
    const PreloadCase& c = GetParam();
    DUZDevice* port = AddPort(c.deviceId);
    port->DeviceChipProperty.ChipType = c.chipRevision;
    std::string path = WriteTemplate("table.dat", preloadFields(c.signature, c.versionAt, 0xFFFF, 0, 4));
    Bytes buffer(0x10000, 0x5A);
    ASSERT_EQ(updateFwAreaBuffer(port, path.c_str(), buffer.data(), 0x10000, 0x13), c.status);
    if (c.status != 0)
        return;
    Bytes expected =
        flashimage::tableBytes(preloadFields(c.signature, c.versionAt, 0x1077, 0x02E1, 4), Bytes(0x10000, 0x5A));
    flashimage::sealTable(expected, 8, 0, 64);
    EXPECT_EQ(buffer, expected);
}

INSTANTIATE_TEST_SUITE_P(Families, Preload, ::testing::ValuesIn(kPreloads),
                         [](const ::testing::TestParamInfo<PreloadCase>& info) { return std::string(info.param.name); });

TEST_F(Tables, PreloadSignatureRules)
{
    DUZDevice* fc = AddPort(0x2532);
    DUZDevice* corsac = AddPort(0x2261, "KX-TPL-2");
    auto twoSignatures = [](uint32_t first) {
        std::vector<TemplateField> fields = preloadFields(first, 24, 0x1077, 0x02E1, 4);
        fields.push_back(numberField("Second signature", 32, 0xDEADBEEF));
        return fields;
    };
    Bytes buffer(0x10000, 0);
    std::string path = WriteTemplate("t.dat", twoSignatures(0xCABA3821));
    EXPECT_EQ(updateFwAreaBuffer(fc, path.c_str(), buffer.data(), 0x10000, 0x13), 35);
    path = WriteTemplate("t.dat", twoSignatures(0x4E495256));
    EXPECT_EQ(updateFwAreaBuffer(corsac, path.c_str(), buffer.data(), 0x10000, 0x13), 0);

    std::vector<TemplateField> bytewise = preloadFields(0, 24, 0x1077, 0x02E1, 4);
    const uint8_t nirv[4] = {0x56, 0x52, 0x49, 0x4E};
    bytewise.erase(bytewise.begin());
    for (size_t i = 4; i > 0; --i)
        bytewise.insert(bytewise.begin(), numberField("Table byte", 8, nirv[i - 1]));
    path = WriteTemplate("t.dat", bytewise);
    EXPECT_EQ(updateFwAreaBuffer(corsac, path.c_str(), buffer.data(), 0x10000, 0x13), 0);

    path = WriteTemplate("t.dat", preloadFields(0x4E495256, 5, 0x1077, 0x02E1, 4, false));
    EXPECT_EQ(updateFwAreaBuffer(corsac, path.c_str(), buffer.data(), 0x10000, 0x13), 15);
    path = WriteTemplate("t.dat", preloadFields(0x4E495256, 5, 0x1077, 0x02E2, 4));
    EXPECT_EQ(updateFwAreaBuffer(corsac, path.c_str(), buffer.data(), 0x10000, 0x13), 11);
}

TEST(Checksum, TwosComplementOfTheWordSum)
{
    const uint8_t bytes[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(Compute32BitsChecksum(bytes, 8), 0xFFFFFFFDu);
    EXPECT_EQ(Compute32BitsChecksum(nullptr, 8), 0u);
    uint8_t table[200] = {0};
    uint8_t adapter[200];
    for (size_t i = 0; i < sizeof adapter; ++i)
        adapter[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(PreserveFirmwarePreloadData(table, adapter), 0);
    EXPECT_EQ(table[147], 0);
    EXPECT_EQ(table[148], 148);
    EXPECT_EQ(table[163], 163);
    EXPECT_EQ(table[164], 0);
    EXPECT_EQ(PreserveFirmwarePreloadData(table, nullptr), -1);
}

}  // namespace
