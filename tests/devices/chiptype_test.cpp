// Chip-type classification: one table of PCI device IDs against every classifier.
#include <gtest/gtest.h>

#include <cstring>

#include "chiptype.h"
#include "devicelist.h"

namespace {

// Checks every chip classifier against one table, where a row holds a PCI device ID and the value
// each classifier must return for it. Port turns an ID into a zeroed device, and the ChipTypeTable
// test passes that device to all classifiers, so a changed ID set shows up in exactly the rows it
// touches. Two plain tests add what the table can't express: a null device, and an ID whose answer
// also depends on the subsystem vendor.
struct ChipCase {
    SD_UINT16 id;
    // The value 12 is also what an unlisted ID gets: 0x1234 and 0x2101 share it with 0x2532, so 12
    // alone doesn't prove a known chip.
    SD_INT32 nxc;
    // Not all of these are flags. The 4 Gb column is 1 for 0x2422 and 0x2432 but 2 for 0x5422 and
    // 0x5432, and the 80xx column runs from 1 to 10. The others are 0 or 1.
    SD_INT32 gb4, gb8, gb16, gb32, gb64, c80xx, cna;
    // Families overlap and don't follow the speed columns: each suvanto row is also a corsac row,
    // and 0x2981 is tove without being in the 64 Gb class.
    SD_UINT32 r7v, tamsel, ondra, suvanto, corsac, tove;
};

// Every listed ID, and IDs one bit off a listed one.
const ChipCase kChips[] = {
    // id      nxc 4G 8G 16 32 64 80xx cna r7v tam ond suv cor tov
    {0x2100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2200, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2300, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2310, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2312, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2322, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x6312, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x6322, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x5422, 8, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x5432, 9, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2422, 10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2432, 11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2532, 12, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2533, 12, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x1234, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x8432, 13, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {0x8000, 14, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {0x8001, 15, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0},
    {0x8020, 16, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0},
    {0x8021, 17, 0, 0, 0, 0, 0, 4, 1, 1, 0, 0, 0, 0, 0},
    {0x8022, 18, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0},
    {0x8023, 19, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0},
    {0x8030, 20, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0},
    {0x8031, 21, 0, 0, 0, 0, 0, 8, 1, 0, 1, 0, 0, 0, 0},
    {0x8831, 21, 0, 0, 0, 0, 0, 8, 1, 0, 1, 0, 0, 0, 0},
    {0x8032, 22, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0},
    {0x8033, 23, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0},
    {0x2031, 24, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
    {0x2831, 24, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
    {0x2061, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
    {0x2071, 25, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {0x2171, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {0x2261, 25, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0},
    {0x2271, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {0x2371, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {0x2871, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {0x2971, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {0x2A61, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
    {0x2B61, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
    {0x8041, 26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {0x8044, 26, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
    {0x2081, 27, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x2089, 27, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x2181, 27, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x2189, 27, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x2281, 27, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x2289, 27, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x2381, 27, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x2389, 27, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x2881, 27, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x2981, 27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x2989, 27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    // One bit off a listed ID: never a member.
    {0x2101, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2433, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2073, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2080, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2983, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x8045, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x8821, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2A60, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// The default subsystem vendor is not the one that makes 0x2432 converged, so the table rows
// depend on the device ID alone.
DUZDevice Port(SD_UINT16 id, SD_UINT16 subVendor = 0x1077)
{
    DUZDevice device;
    // Has to come before the two assignments. A local struct starts with indeterminate bytes, and
    // a classifier that reads another field must find 0 there.
    memset(&device, 0, sizeof(device));
    device.DeviceChipProperty.DeviceID = id;
    device.DeviceChipProperty.SubVendorID = subVendor;
    return device;
}

class ChipTypeTable : public ::testing::TestWithParam<ChipCase> {};

// Uses EXPECT throughout, so one run of a wrong row reports each classifier that disagrees and
// doesn't stop at the first.
TEST_P(ChipTypeTable, EveryClassifier)
{
    const ChipCase& c = GetParam();
    DUZDevice d = Port(c.id);
    EXPECT_EQ(CoreGetNXCType(&d), c.nxc);
    EXPECT_EQ(CoreGetNXC4GbType(&d), c.gb4);
    EXPECT_EQ(CoreGetNXC8GbType(&d), c.gb8);
    EXPECT_EQ(CoreGetNXC16GbType(&d), c.gb16);
    EXPECT_EQ(CoreGetNXC32GbType(&d), c.gb32);
    EXPECT_EQ(CoreGetNXC64GbType(&d), c.gb64);
    EXPECT_EQ(CoreGetNXC80xxType(&d), c.c80xx);
    EXPECT_EQ(CoreGetCNAType(&d), c.cna);
    EXPECT_EQ(CoreIsR7V(&d), c.r7v);
    EXPECT_EQ(CoreIsTamsel(&d), c.tamsel);
    EXPECT_EQ(CoreIsOndra(&d), c.ondra);
    // Shares the ondra column, because both functions must give the same answer for every row.
    EXPECT_EQ(CoreIsTamdra(&d), c.ondra);
    EXPECT_EQ(CoreIsSuvanto(&d), c.suvanto);
    EXPECT_EQ(CoreIsCorsac(&d), c.corsac);
    EXPECT_EQ(CoreIsTove(&d), c.tove);
}

// Each row becomes a test of its own, named after its ID: 0x2A61 runs as id2A61. GoogleTest
// demands unique names, so an ID may appear only once in the table.
INSTANTIATE_TEST_SUITE_P(DeviceIds, ChipTypeTable, ::testing::ValuesIn(kChips),
                         [](const ::testing::TestParamInfo<ChipCase>& info) {
                             // The prefix, four hex digits and the terminator take 7 of these 16
                             // bytes.
                             char name[16];
                             snprintf(name, sizeof(name), "id%04X", info.param.id);
                             return std::string(name);
                         });

TEST(ChipType, NullDeviceIsTypeZeroAndNoClass)
{
    // The answer for null equals that of the listed ID 0x2100, so a caller can't tell the two
    // apart by a type of 0.
    EXPECT_EQ(CoreGetNXCType(nullptr), 0);
    EXPECT_EQ(CoreGetNXC4GbType(nullptr), 0);
    EXPECT_EQ(CoreGetNXC64GbType(nullptr), 0);
    EXPECT_EQ(CoreGetNXC80xxType(nullptr), 0);
    EXPECT_EQ(CoreGetCNAType(nullptr), 0);
}

// The same device ID is asked twice with only the subsystem vendor changed, which pins the
// difference on that field.
TEST(ChipType, The2432IsConvergedOnlyWithItsSubsystemVendor)
{
    DUZDevice plain = Port(0x2432, 0x1077);
    DUZDevice converged = Port(0x2432, 0x1137);
    EXPECT_EQ(CoreGetCNAType(&plain), 0);
    EXPECT_EQ(CoreGetCNAType(&converged), 1);
}

}  // namespace
