#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FcHba.h"
#include "HbaLibrary.h"
#include "hba_reset.h"
#include "VendorExtension.h"
#include "scratch.h"

namespace {

TEST(CleanupText, TrimsTrailingAndCollapsesBlanks)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Fake adapter   ", "Fake adapter"}, {"two  blanks", "two blanks"}, {"   ", " "},
        {"x~\x7f\x80\t\r\n", "x"},           {"~", "~"},                     {"", ""},
        {"a}", "a}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        char text[64];
        snprintf(text, sizeof(text), "%s", c.in);
        CleanupText(text);
        EXPECT_STREQ(text, c.out);
    }
}

TEST(FcHbaPort, StatisticsOfMinusOneKeepTheOldValue)
{
    FcHbaPort port;
    EXPECT_EQ(port.portType, 1u);
    EXPECT_EQ(port.symbolicName, "Undefined");
    HBA_PORTSTATISTICS statistics{};
    statistics.TxFrames = 5;
    statistics.RxFrames = -1;
    port.UpdateStatistics(statistics);
    EXPECT_EQ(port.counters[1], 5);
    EXPECT_EQ(port.counters[3], 0);
    statistics.TxFrames = -1;
    statistics.RxFrames = 9;
    port.UpdateStatistics(statistics);
    EXPECT_EQ(port.counters[1], 5);
    EXPECT_EQ(port.counters[3], 9);
}

TEST(FcHbaPort, DescriptionTexts)
{
    EXPECT_EQ(FormatWwn({0x10, 0, 0, 0xaa, 0xbb, 1, 2, 3}), "10:00:00:AA:BB:01:02:03");
    EXPECT_EQ(PortSpeedText(0x8004), "Not Negotiated");
    EXPECT_EQ(PortSpeedText(0x14), "10 GB");
    EXPECT_EQ(PortSpeedText(0x10), "8 GB");
    EXPECT_EQ(PortSpeedText(0), "Unknown");
    EXPECT_EQ(PortStateText(2), "Online");
    EXPECT_EQ(PortStateText(9), "Unknown");
    EXPECT_EQ(PortTypeText(21), "Point to Point");
    EXPECT_EQ(PortTypeText(4), "Unknown");
    FcHbaPort test = MakeTestPort(3);
    EXPECT_EQ(test.portIndex, 3u);
    EXPECT_EQ(test.counters[14], 15);
    EXPECT_EQ(FormatWwn(test.fabricName), "FB:FB:FB:FB:FB:FB:FB:FB");
}

class VendorAdapter : public testing::Test {
protected:
    void TearDown() override
    {
        ResetHbaLayer();
    }

    void Load(const char* library)
    {
        std::string dir = MakeScratchDir("vendor-adapter");
        WriteFile(dir + "/hba.conf", std::string("kestra ") + FAKE_LIB_DIR + "/" + library + ".so\n");
        ASSERT_EQ(LoadHbaLibraries((dir + "/hba.conf").c_str()), HBA_STATUS_OK);
        ASSERT_EQ(HBA_GetNumberOfAdapters(), 2u);
    }
};

TEST_F(VendorAdapter, RefreshReadsAttributesPortsAndPciLocation)
{
    Load("fake-vaduderi-a");
    FcHbaAdapter adapter;
    adapter.index = 1;
    EXPECT_EQ(adapter.Refresh(), 0);
    adapter.ReadVendorAttributes();
    EXPECT_EQ(adapter.name, "kestra-fake-1-1");
    EXPECT_EQ(adapter.manufacturer, "Kestra");
    EXPECT_EQ(adapter.modelDescription, "Fake adapter");
    EXPECT_EQ(adapter.firmwareVersion, "8.01.05");
    EXPECT_EQ(FormatWwn(adapter.nodeWwn), "20:00:00:0E:1E:10:01:01");
    ASSERT_EQ(adapter.ports.size(), 2u);
    EXPECT_EQ(FormatWwn(adapter.ports[0].portWwn), "21:00:00:0E:1E:01:01:00");
    EXPECT_EQ(adapter.ports[0].counters[1], 100);
    EXPECT_EQ(adapter.ports[0].counters[3], 0);
    EXPECT_EQ(adapter.subsystemWord, 0x01011DDAu);
    EXPECT_EQ(adapter.pciBus, 4);
    EXPECT_EQ(adapter.pciFunction, 1);
    EXPECT_EQ(adapter.pciDomain, 0);
}

TEST_F(VendorAdapter, OtherNodeWwnKeepsTheStandardId)
{
    Load("fake-vaduderi-otherwwn");
    FcHbaAdapter adapter;
    EXPECT_EQ(adapter.Refresh(), 0);
    adapter.ReadVendorAttributes();
    EXPECT_EQ(adapter.subsystemWord, 0xFFFFFFFFu);
    EXPECT_EQ(adapter.pciBus, 0);
}

TEST_F(VendorAdapter, IndexPastTheListFailsRefresh)
{
    Load("fake-vaduderi-a");
    FcHbaAdapter adapter;
    adapter.index = 2;
    EXPECT_EQ(adapter.Refresh(), 1);
    EXPECT_EQ(adapter.model, "Undefined");
}

TEST(VendorExtension, ExpectedLibraryFollowsTheAdapterName)
{
    const struct {
        const char* adapter;
        const char* path;
        int belongs;
    } cases[] = {
        {"kestra-0", "/usr/lib/libvaduderi.so", 1}, {"kestra-0", "/usr/lib/libossdm.so", 0},
        {"Kestra-0", "/usr/lib/libvaduderi.so", 0}, {"Kestra-0", "/usr/lib/bnrhbaapi.so", 1},
        {"Ostrel-1", "/lib/libossdm.so", 1},        {"ostrel-1", "/lib/bnrhbaapi.so", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.adapter) + " " + c.path);
        std::string message;
        bool notFound = false;
        EXPECT_EQ(PrepareVendorExtension(c.adapter, c.path, nullptr, message, notFound), c.belongs);
        EXPECT_EQ(notFound, c.belongs == 1);
        EXPECT_EQ(message, c.belongs == 1 ? "libHandle is NULL; cannot dlsym" : "");
    }
}

}  // namespace
