/*
 * Checks text cleanup, port counters, description texts and the reading of vendor PCI data. The
 * fixture tests write a one-line library list, load it through the shared HBA layer, then fill an
 * adapter with Refresh followed by ReadVendorAttributes. The vendor extension tests call their
 * functions directly, with a null library handle, a fake entry point or no library on disk. Loaded
 * libraries and the entry point are global, so the fixture resets the layer after each test and
 * the fake entry is removed by the test that installs it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "FcHba.h"
#include "HbaLibrary.h"
#include "hba_reset.h"
#include "VendorExtension.h"
#include "scratch.h"

namespace {

// The first character survives even where it would be trimmed at the end: "~" stays, while "x~"
// followed by DEL, a high byte and line ends shrinks to "x". The "a}" case fixes the upper bound,
// since '}' is the last code before '~'.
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

// A -1 leaves the stored counter alone instead of being stored or resetting it. The second round
// swaps the roles: TxFrames keeps its 5 while RxFrames moves from 0 to 9.
TEST(FcHbaPort, StatisticsOfMinusOneKeepTheOldValue)
{
    FcHbaPort port;
    EXPECT_EQ(port.PortType(), 1u);
    EXPECT_EQ(port.PortState(), 1u);
    EXPECT_EQ(port.SymbolicName(), "Undefined");
    HBA_PORTSTATISTICS statistics{};
    statistics.TxFrames = 5;
    statistics.RxFrames = -1;
    port.UpdateStatistics(statistics);
    EXPECT_EQ(port.Counters()[1], 5);
    EXPECT_EQ(port.Counters()[3], 0);
    statistics.TxFrames = -1;
    statistics.RxFrames = 9;
    port.UpdateStatistics(statistics);
    EXPECT_EQ(port.Counters()[1], 5);
    EXPECT_EQ(port.Counters()[3], 9);
}

TEST(FcHbaPort, DescriptionTexts)
{
    EXPECT_EQ(FormatWwn({0x10, 0, 0, 0xaa, 0xbb, 1, 2, 3}), "10:00:00:AA:BB:01:02:03");
    // Speeds are bit masks with a fixed precedence: 0x8004 holds both 0x8000 and 0x4, and the
    // first wins. In 0x14 the 0x4 bit wins over 0x10, which alone gives "8 GB".
    EXPECT_EQ(PortSpeedText(0x8004), "Not Negotiated");
    EXPECT_EQ(PortSpeedText(0x14), "10 GB");
    EXPECT_EQ(PortSpeedText(0x10), "8 GB");
    EXPECT_EQ(PortSpeedText(0), "Unknown");
    EXPECT_EQ(PortStateText(2), "Online");
    EXPECT_EQ(PortStateText(9), "Unknown");
    EXPECT_EQ(PortTypeText(21), "Point to Point");
    EXPECT_EQ(PortTypeText(4), "Unknown");
    FcHbaPort test;
    test.MakeTestPort(3);
    EXPECT_EQ(test.PortIndex(), 3u);
    EXPECT_EQ(test.Counters()[14], 15);
    EXPECT_EQ(test.SymbolicName(), "ACME FC Port");
    EXPECT_EQ(FormatWwn(test.PortWwn()), "FA:FA:FA:FA:FA:FA:FA:FA");
    EXPECT_EQ(test.FabricNameText(), "FB:FB:FB:FB:FB:FB:FB:FB");
}

class VendorAdapter : public testing::Test {
protected:
    void TearDown() override
    {
        ResetHbaLayer();
    }

    // Returns void because the ASSERT_ macros can only be used in void functions. The list must
    // yield two adapters, so indexes 0 and 1 are valid and 2 is the first one past the end.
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
    FcHbaAdapter adapter(1);
    EXPECT_EQ(adapter.Refresh(), 0);
    adapter.ReadVendorAttributes();
    EXPECT_EQ(adapter.Name(), "kestra-fake-1-1");
    EXPECT_EQ(adapter.Manufacturer(), "Kestra");
    EXPECT_EQ(adapter.ModelDescription(), "Fake adapter");
    EXPECT_EQ(adapter.FirmwareVersion(), "8.01.05");
    EXPECT_EQ(FormatWwn(adapter.NodeWwn()), "20:00:00:0E:1E:10:01:01");
    ASSERT_EQ(adapter.Ports().size(), 2u);
    EXPECT_EQ(FormatWwn(adapter.Ports()[0].PortWwn()), "21:00:00:0E:1E:01:01:00");
    EXPECT_EQ(adapter.Ports()[0].Counters()[1], 100);
    EXPECT_EQ(adapter.Ports()[0].Counters()[3], 0);
    EXPECT_EQ(adapter.SubsystemWord(), 0x01011DDAu);
    EXPECT_EQ(adapter.PciBus(), 4);
    EXPECT_EQ(adapter.PciFunction(), 1);
    EXPECT_EQ(adapter.PciDomain(), 0);
}

// PCI data from a record with another node WWN must not be attached to this adapter: the subsystem
// word stays 0xFFFFFFFF and the bus 0, even though Refresh succeeded.
TEST_F(VendorAdapter, OtherNodeWwnKeepsTheStandardId)
{
    Load("fake-vaduderi-otherwwn");
    FcHbaAdapter adapter;
    EXPECT_EQ(adapter.Refresh(), 0);
    adapter.ReadVendorAttributes();
    EXPECT_EQ(adapter.SubsystemWord(), 0xFFFFFFFFu);
    EXPECT_EQ(adapter.PciBus(), 0);
}

TEST_F(VendorAdapter, IndexPastTheListFailsRefresh)
{
    Load("fake-vaduderi-a");
    FcHbaAdapter adapter(2);
    EXPECT_EQ(adapter.Refresh(), 1);
    EXPECT_EQ(adapter.Model(), "Undefined");
}

// The name match is case-sensitive: "kestra" goes with libvaduderi and "Ostrel" with libossdm,
// while "Kestra" and "ostrel" go with bnrhbaapi. The null handle shows the order of checks: a
// foreign path returns 0 with no message, and only a fitting path gets as far as reporting the
// handle.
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

HBA_HANDLE g_seenHandle;
HBA_STATUS g_attributes2Status;

// Fills the record whatever status it returns, so the failing case proves that the status is
// checked before the data is used.
HBA_STATUS FakeAttributes2(HBA_HANDLE handle, VendorAdapterAttributes2* record)
{
    g_seenHandle = handle;
    record->attributes.NodeWWN.wwn[0] = 0x20;
    record->subsystemIds = 0x01021DDA;
    record->bus = 7;
    record->function = 1;
    record->domain = 2;
    return g_attributes2Status;
}

// Handle 0x20007 carries library index 2 above the low 16 bits, and the vendor function must get
// just the 7. The info changes only when the status is good and the node WWN matches: a mismatch
// returns 0 with no message, and status 3 returns -3.
TEST(VendorExtension, ReadAttributes2UsesTheVendorHandle)
{
    const struct {
        HBA_STATUS status;
        uint8_t firstWwnByte;
        int result;
        uint32_t subsystemWord;
        const char* message;
    } cases[] = {
        {HBA_STATUS_OK, 0x20, 0, 0x01021DDA, "read adapter attribs Success! handle used is 0x7"},
        {HBA_STATUS_OK, 0x50, 0, 0xFFFFFFFF, ""},
        {HBA_STATUS_ERROR_INVALID_HANDLE, 0x20, -3, 0xFFFFFFFF,
         "fail to read adapter attribs: handle used is 0x7: retStatus is 0x3"},
    };
    GetAdapterAttributes2Entry = FakeAttributes2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        g_attributes2Status = c.status;
        Wwn node{};
        node[0] = c.firstWwnByte;
        VendorPciInfo info{0xFFFFFFFF, 0, 0, 0};
        std::string message;
        EXPECT_EQ(ReadAttributes2(node, info, message, 0x20007), c.result);
        EXPECT_EQ(g_seenHandle, 7u);
        EXPECT_EQ(info.subsystemWord, c.subsystemWord);
        EXPECT_EQ(info.domain, c.subsystemWord == 0x01021DDA ? 2 : 0);
        EXPECT_EQ(message, c.message);
    }
    GetAdapterAttributes2Entry = nullptr;
}

TEST(VendorExtension, DirectLoadWithoutLibraryNamesTheVendor)
{
    const struct {
        const char* adapter;
        const char* firstPath;
        const char* message;
    } cases[] = {
        {"kestra-0", "/usr/lib/vaduderi.so", "unable to load krsdm"},
        {"Ostrel-0", "/usr/lib/libossdm.so", "unable to load ossdm"},
        {"Kestra-0", "/usr/lib/bnrhbaapi.so", "unable to load bnrhbaapi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adapter);
        // Where the library is installed the load could succeed, so that case is skipped on such a
        // machine.
        if (access(c.firstPath, F_OK) == 0)
            continue;
        VendorPciInfo info{};
        std::string message;
        EXPECT_EQ(LoadVendorLibraryDirect(Wwn{}, c.adapter, info, message), -1);
        EXPECT_EQ(message, c.message);
    }
}

}  // namespace
