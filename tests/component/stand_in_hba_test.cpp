// The simulated management library as an FC-HBA vendor library, over a store made here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "FcHba.h"
#include "HbaLibrary.h"
#include "hba_reset.h"
#include "scratch.h"
#include "presets.h"
#include "simstore.h"

namespace {

// Builds a store with one two-port adapter on disk, then loads the simulated library over it.
// Tests read the same store directly through vsim and compare that with what the FC-HBA calls
// return.
class StandInHba : public testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = MakeScratchDir("stand-in-hba");
        store_ = dir + "/store";
        // Tells the library which store to use, so it is set before the library is loaded.
        setenv("VADUDERI_SIM_DIR", store_.c_str(), 1);
        vsim::Store store(store_);
        ASSERT_TRUE(store.create(nullptr));
        vsim::AddedAdapter added;
        ASSERT_TRUE(vsim::addAdapter(store, *vsim::findPreset("fc8g"), {}, added, nullptr));
        ports_ = added.instances;
        // One line of the configuration: the library's name, white space, then its path.
        WriteFile(dir + "/hba.conf", std::string("kestra ") + KESTRA_BIN_DIR + "/libvaduderi.so\n");
        ASSERT_EQ(LoadHbaLibraries((dir + "/hba.conf").c_str()), HBA_STATUS_OK);
    }

    void TearDown() override
    {
        // The library table is global, so without this the next test would start with this one's
        // library still loaded.
        ResetHbaLayer();
        unsetenv("VADUDERI_SIM_DIR");
    }

    std::string store_;
    std::vector<uint32_t> ports_;
};

TEST_F(StandInHba, AdaptersAttributesAndExtension)
{
    vsim::Port first, second;
    vsim::Store store(store_);
    ASSERT_TRUE(store.loadPort(ports_.at(0), first));
    ASSERT_TRUE(store.loadPort(ports_.at(1), second));
    // The adapter-wide values below, chip data included, are expected to be those of the first
    // port.
    const vsim::PortRecords& records = first.records;

    ASSERT_EQ(HbaLibraryTable[0].status, kLibraryLoaded);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    FcHbaAdapter adapter;
    EXPECT_EQ(adapter.Refresh(), 0);
    adapter.ReadVendorAttributes();
    EXPECT_NE(adapter.Name().find("kestra"), std::string::npos);
    EXPECT_EQ(adapter.Model(), reinterpret_cast<const char*>(records.node.Model));
    EXPECT_EQ(adapter.FirmwareVersion(), reinterpret_cast<const char*>(records.node.FirmwareVersion));
    Wwn node, port;
    memcpy(node.data(), records.node.WWN, node.size());
    // Port index 1 must be the second instance of the store, so the order of the ports is checked
    // too.
    memcpy(port.data(), second.records.port.WWN, port.size());
    EXPECT_EQ(adapter.NodeWwn(), node);
    ASSERT_EQ(adapter.Ports().size(), 2u);
    EXPECT_EQ(adapter.Ports()[1].PortWwn(), port);
    // Subsystem device in the upper half, vendor in the lower: 0x0100 and 0x1dda would give
    // 0x01001dda. The cast keeps the shift unsigned.
    EXPECT_EQ(adapter.SubsystemWord(),
              static_cast<uint32_t>(records.chip.SubSystemID) << 16 | records.chip.SubVendorID);
    EXPECT_EQ(adapter.PciBus(), records.chip.PciBusNumber);
    // The low three bits of the slot number hold the PCI function, the bits above them the device.
    EXPECT_EQ(adapter.PciFunction(), records.chip.PciSlotNumber & 7);
}

TEST_F(StandInHba, HandlesStayWithinSixteenBits)
{
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    char name[256];
    ASSERT_EQ(HBA_GetAdapterName(0, name), HBA_STATUS_OK);
    HBA_HANDLE handle = HBA_OpenAdapter(name);
    EXPECT_NE(handle, HBA_HANDLE_INVALID);
    // Any bit above the lower sixteen fails here: 0xFFFF shifts to 0, but 0x10000 shifts to 1.
    EXPECT_EQ(handle >> 16, 0u);
    HBA_PORTATTRIBUTES port{};
    // The adapter has ports 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(HBA_GetAdapterPortAttributes(handle, 2, &port), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    HBA_CloseAdapter(handle);
}

}  // namespace

namespace {

TEST(StoreTool, HbaEnvironmentOfAStore)
{
    std::string dir = MakeScratchDir("hba-env");
    std::string tool = std::string(KESTRA_BIN_DIR) + "/vaduderi-sim --store " + dir + "/store";
    // The shell runs add only if create succeeded, so one exit code covers both steps.
    ASSERT_EQ(system((tool + " create && " + tool + " add fc4g >/dev/null").c_str()), 0);
    ASSERT_EQ(system((tool + " hba-env " + dir + "/env /opt/k_1/libvaduderi.so").c_str()), 0);
    EXPECT_EQ(ReadFile(dir + "/env/hba.conf"), "# FC-HBA libraries\nkestra\t/opt/k_1/libvaduderi.so\n");
    vsim::Store store(dir + "/store");
    vsim::Adapter adapter;
    ASSERT_TRUE(store.loadAdapter(store.adapterIds().at(0), adapter));
    ASSERT_EQ(adapter.instances.size(), 2u);
    for (uint32_t instance : adapter.instances) {
        vsim::Port port;
        ASSERT_TRUE(store.loadPort(instance, port));
        const CHIPPROPERTY& chip = port.records.chip;
        char function[32], ids[64];
        // A slot number of 0x09 on bus 5 gives 0000:05:01.1, since 0x09 >> 3 is 1 and 0x09 & 7 is
        // 1.
        snprintf(function, sizeof(function), "0000:%02x:%02x.%x", chip.PciBusNumber,
                 (chip.PciSlotNumber >> 3) & 0x1F, chip.PciSlotNumber & 7);
        snprintf(ids, sizeof(ids), "0x%04x\n0x%04x\n0x%04x\n0x%04x\n", chip.VendorID, chip.DeviceID,
                 chip.SubVendorID, chip.SubSystemID);
        std::string base = dir + "/env/sys/devices/pci0000:00/" + function;
        // The four files are joined in the order of ids, so one comparison covers their values and
        // line ends.
        EXPECT_EQ(ReadFile(base + "/vendor") + ReadFile(base + "/device") + ReadFile(base + "/subsystem_vendor") +
                      ReadFile(base + "/subsystem_device"),
                  ids);
    }
    // The quotes keep the shell from splitting the path; the tool itself has to refuse the blank
    // in it.
    EXPECT_NE(system((tool + " hba-env " + dir + "/bad '/opt/my lib/libvaduderi.so' 2>/dev/null").c_str()), 0);
    // The suffix lands on the store path that ends the command prefix, not on the program name, so
    // this asks for a store that does not exist.
    EXPECT_NE(system((tool + "-missing hba-env " + dir + "/none 2>/dev/null").c_str()), 0);
}

}  // namespace
