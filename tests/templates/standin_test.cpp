// The four all-ports template updates in process over the stand-in management library and a store
// of preset adapters carrying older configuration regions, with the presets' templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_fixture.h"
#include "fcboardcfg.h"
#include "flashdesc.h"
#include "preloadupdate.h"
#include "tamselboardcfg.h"
#include "templateregions.h"
#include "vdxboardcfg.h"

namespace {

class StandInTemplates : public DeviceStoreTest {
protected:
    // The region of every region write in the journal, in order.
    std::vector<std::string> Writes()
    {
        std::vector<std::string> regions;
        for (const std::string& line : store().journalLines()) {
            if (line.rfind("SDUpdateOptionRomEx2 ", 0) != 0)
                continue;
            size_t at = line.find("region=");
            regions.push_back(line.substr(at + 7, line.find(' ', at) - at - 7) + " adapter=" +
                              line.substr(line.find("adapter=") + 8, line.find(' ', line.find("adapter=")) -
                                                                         line.find("adapter=") - 8));
        }
        return regions;
    }

    // VDX, converged, preload, FC board configuration: the default update's order.
    std::vector<SD_INT32> RunTemplates()
    {
        return {UpdateVDXBoardConfigFromFileToAllHBAs("VDX27BC.dat", 7),
                UpdateCNABoardConfigFromFileToAllHBAs("BC26xx.DAT", 3),
                UpdateFWPreloadTableToAllHBAs("FWA83xxB.DAT", 3),
                UpdateFCBoardConfigFromFileToAllHBAs("K27FBC.dat", 8)};
    }
};

TEST_F(StandInTemplates, EachRegionIsWrittenOnceInOrder)
{
    Add("fc8g", 1);
    Add("tamsel-cna", 1);
    Add("corsac", 2);
    WriteConfigFile("adapters.properties",
                    "0x015D,0x1077,2532,KLE2562,TRUE\n0x0252,0x1077,8031,KLE8362,TRUE\n"
                    "0x02E1,0x1077,2071,KLE2742,TRUE\n");
    std::string error;
    ASSERT_TRUE(vsim::writePresetTemplates(configDir(), &error)) << error;
    Startup();
    ASSERT_EQ(GetMyDeviceList()->count, 4u);

    // The second Corsac port is not the one that writes its adapter's FC board configuration: 360.
    EXPECT_EQ(RunTemplates(), (std::vector<SD_INT32>{0, 0, 0, 360}));
    EXPECT_EQ(Writes(), (std::vector<std::string>{"0xcf adapter=2", "0x71 adapter=1", "0x13 adapter=0",
                                                  "0x13 adapter=1", "0x13 adapter=2", "0xba adapter=2"}));
    char version[64];
    DUZDevice* corsac = WorkingPort(2);
    ASSERT_NE(corsac, nullptr);
    ASSERT_EQ(RetrieveVDXBrdCfgVersionFromAdapter(corsac, version, sizeof version), 0);
    EXPECT_STREQ(version, "1.1.0.0");

    size_t first = Writes().size();
    EXPECT_EQ(RunTemplates(), (std::vector<SD_INT32>{0, 0, 0, 360}));
    EXPECT_EQ(Writes().size(), first);
}

}  // namespace
