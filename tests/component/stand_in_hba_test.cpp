// The simulated management library as an FC-HBA vendor library, over a store made here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "FcHba.h"
#include "HbaLibrary.h"
#include "scratch.h"
#include "simstore.h"

namespace {

vsim::Port MakePort(const std::string& adapterId, uint32_t instance, uint32_t index)
{
    vsim::Port port;
    port.instance = instance;
    port.adapterId = adapterId;
    port.index = index;
    vsim::PortRecords& records = port.records;
    records.chip.VendorID = 0x1d3a;
    records.chip.DeviceID = 0x0101;
    records.chip.SubVendorID = 0x1dda;
    records.chip.SubSystemID = 0x0100;
    records.chip.PciBusNumber = 0x41;
    records.chip.PciSlotNumber = index;
    const uint8_t node[8] = {0x20, 0, 0, 0x0e, 0x1e, 0xaa, 0, 1};
    memcpy(records.node.WWN, node, sizeof(node));
    const uint8_t wwn[8] = {0x21, 0, 0, 0x0e, 0x1e, 0xaa, 0, static_cast<uint8_t>(index)};
    memcpy(records.port.WWN, wwn, sizeof(wwn));
    snprintf(reinterpret_cast<char*>(records.node.Model), sizeof(records.node.Model), "KFC-2");
    snprintf(reinterpret_cast<char*>(records.node.FirmwareVersion), sizeof(records.node.FirmwareVersion),
             "8.01.05");
    return port;
}

class StandInHba : public testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = MakeScratchDir("stand-in-hba");
        store_ = dir + "/store";
        setenv("VADUDERI_SIM_DIR", store_.c_str(), 1);
        vsim::Store store(store_);
        ASSERT_TRUE(store.create(nullptr));
        vsim::Adapter adapter;
        adapter.id = store.allocateAdapterId();
        uint32_t first = 0;
        ASSERT_TRUE(store.allocateInstances(2, first));
        adapter.instances = {first, first + 1};
        ASSERT_TRUE(store.saveAdapter(adapter));
        ASSERT_TRUE(store.savePort(MakePort(adapter.id, first, 0)));
        ASSERT_TRUE(store.savePort(MakePort(adapter.id, first + 1, 1)));
        WriteFile(dir + "/hba.conf", std::string("kestra ") + KESTRA_BIN_DIR + "/libvaduderi.so\n");
        ASSERT_EQ(LoadHbaLibraries((dir + "/hba.conf").c_str()), HBA_STATUS_OK);
    }

    void TearDown() override
    {
        HBA_FreeLibrary();
        memset(HbaLibraryTable, 0, sizeof(HbaLibraryTable));
        AdapterNameCount = 0;
        unsetenv("VADUDERI_SIM_DIR");
    }

    std::string store_;
};

TEST_F(StandInHba, AdaptersAttributesAndExtension)
{
    ASSERT_EQ(HbaLibraryTable[0].status, kLibraryLoaded);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    FcHbaAdapter adapter;
    EXPECT_EQ(adapter.Refresh(), 0);
    adapter.ReadVendorAttributes();
    EXPECT_NE(adapter.name.find("kestra"), std::string::npos);
    EXPECT_EQ(adapter.model, "KFC-2");
    EXPECT_EQ(adapter.firmwareVersion, "8.01.05");
    EXPECT_EQ(FormatWwn(adapter.nodeWwn), "20:00:00:0E:1E:AA:00:01");
    ASSERT_EQ(adapter.ports.size(), 2u);
    EXPECT_EQ(FormatWwn(adapter.ports[1].portWwn), "21:00:00:0E:1E:AA:00:01");
    EXPECT_EQ(adapter.subsystemWord, 0x01001DDAu);
    EXPECT_EQ(adapter.pciBus, 0x41);
    EXPECT_EQ(adapter.pciFunction, 0);
}

TEST_F(StandInHba, HandlesStayWithinSixteenBits)
{
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    char name[256];
    ASSERT_EQ(HBA_GetAdapterName(0, name), HBA_STATUS_OK);
    HBA_HANDLE handle = HBA_OpenAdapter(name);
    EXPECT_NE(handle, HBA_HANDLE_INVALID);
    EXPECT_EQ(handle >> 16, 0u);
    HBA_PORTATTRIBUTES port{};
    EXPECT_EQ(HBA_GetAdapterPortAttributes(handle, 2, &port), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    HBA_CloseAdapter(handle);
}

}  // namespace
