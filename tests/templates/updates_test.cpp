// The all-ports template updates over the scripted flash: what each writes and what it returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline.h"
#include "fakeflash.h"
#include "flashdesc.h"
#include "template_fixture.h"
#include "templatelang.h"
#include "vdxboardcfg.h"

namespace {

using flashimage::Bytes;

Bytes vdxRegion(uint8_t major, uint8_t minor, uint8_t subMinor, uint8_t test)
{
    Bytes region(0x20000, 0xFF);
    const uint8_t head[8] = {0x5F, 0x54, 0x4C, 0x5F, test, subMinor, minor, major};
    std::copy(head, head + 8, region.begin());
    return region;
}

// The adapter bytes are the region before the update. The write count includes attempts that fail
// or are dropped, which is why WriteFails and ReadBackDiffers expect 1 along with result 211.
struct VdxCase {
    const char* name;
    Bytes adapter;
    bool force;
    uint32_t writeStatus;
    bool dropWrites;
    bool withTemplate;
    int ports;
    SD_INT32 result;
    size_t writes;
};

const VdxCase kVdx[] = {
    {"Older", vdxRegion(1, 2, 3, 3), false, 0, false, true, 1, 0, 1},
    {"OlderMinor", vdxRegion(1, 2, 2, 9), false, 0, false, true, 1, 0, 1},
    {"Same", vdxRegion(1, 2, 3, 4), false, 0, false, true, 1, 0, 0},
    {"Newer", vdxRegion(1, 2, 3, 5), false, 0, false, true, 1, 211, 0},
    {"NewerForced", vdxRegion(1, 2, 3, 5), true, 0, false, true, 1, 0, 1},
    {"RebootNeeded", vdxRegion(1, 0, 0, 0), false, SDERR_REBOOT_REQUIRED, false, true, 1, 0, 1},
    {"WriteFails", vdxRegion(1, 0, 0, 0), false, SDERR_DRIVER_FAILED, false, true, 1, 211, 1},
    {"ReadBackDiffers", vdxRegion(1, 0, 0, 0), false, 0, true, true, 1, 211, 1},
    {"NoTemplate", vdxRegion(1, 0, 0, 0), false, 0, false, false, 1, 211, 0},
    {"SecondPortSkipped", vdxRegion(1, 0, 0, 0), false, 0, false, true, 2, 0, 1},
};

class VdxUpdate : public TemplateTest, public ::testing::WithParamInterface<VdxCase> {
protected:
    void TearDown() override
    {
        // The flag is global; left set, it would force the updates of later tests in the same
        // process.
        g_ForceUpdate = 0;
        TemplateTest::TearDown();
    }
};

TEST_P(VdxUpdate, AllPorts)
{
    const VdxCase& c = GetParam();
    DUZDevice* first = AddPort(0x2261, "KX-VDX", 1);
    // The equal serial number makes these ports one adapter, so a second port must not lead to a
    // second write.
    for (int i = 2; i <= c.ports; ++i)
        AddPort(0x2261, "KX-VDX", static_cast<uint8_t>(i));
    g_fake.regions[0xCF] = c.adapter;
    g_fake.writeStatus = c.writeStatus;
    g_fake.dropWrites = c.dropWrites;
    g_ForceUpdate = c.force ? 1 : 0;
    if (c.withTemplate)
        WriteTemplate("VDX27BC.dat", vdxFields(0x5F4C545F, 0, 0));
    EXPECT_EQ(UpdateVDXBoardConfigFromFileToAllHBAs("VDX27BC.dat", 7), c.result);
    EXPECT_EQ(g_fake.writes.size(), c.writes);
    EXPECT_EQ(g_fake.unguardedCalls, 0);
    // Contents are compared just where a write took effect; a failed or dropped one is counted too
    // but leaves the old bytes.
    if (c.writes == 1 && !c.dropWrites && c.writeStatus != SDERR_DRIVER_FAILED) {
        EXPECT_EQ(g_fake.writes[0], 0xCFu);
        EXPECT_EQ(g_fake.writeResetFlags[0], 0);
        // The template's IDs are 0 and its checksum field holds 0x12345678. The region must show
        // the adapter's IDs and a checksum computed over the 64 bytes after they were filled in.
        Bytes expected = flashimage::tableBytes(vdxFields(0x5F4C545F, 0x1077, 0x02E1), c.adapter);
        flashimage::sealTable(expected, 8, 0, 64);
        EXPECT_EQ(g_fake.regions[0xCF], expected);
        char version[64];
        ASSERT_EQ(RetrieveVDXBrdCfgVersionFromAdapter(first, version, sizeof version), 0);
        EXPECT_STREQ(version, "1.2.3.4");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VdxUpdate, ::testing::ValuesIn(kVdx),
                         [](const ::testing::TestParamInfo<VdxCase>& info) { return std::string(info.param.name); });

TEST_F(TemplateTest, VdxTemplatesPassOverToveAndEmptyLists)
{
    EXPECT_EQ(UpdateVDXBoardConfigFromFileToAllHBAs("VDX27BC.dat", 7), 215);
    AddPort(0x2081);
    g_fake.regions[0xCF] = vdxRegion(1, 0, 0, 0);
    WriteTemplate("VDX27BC.dat", vdxFields(0x5F4C545F, 0, 0));
    EXPECT_EQ(UpdateVDXBoardConfigFromFileToAllHBAs("VDX27BC.dat", 7), 0);
    EXPECT_TRUE(g_fake.writes.empty());
}

}  // namespace
