// The simulated management library as an FC-HBA vendor library, over a store made here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "FcHba.h"
#include "HbaLibrary.h"
#include "scratch.h"
#include "presets.h"
#include "simstore.h"

namespace {

class StandInHba : public testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = MakeScratchDir("stand-in-hba");
        store_ = dir + "/store";
        setenv("VADUDERI_SIM_DIR", store_.c_str(), 1);
        vsim::Store store(store_);
        ASSERT_TRUE(store.create(nullptr));
        vsim::AddedAdapter added;
        ASSERT_TRUE(vsim::addAdapter(store, *vsim::findPreset("fc8g"), {}, added, nullptr));
        ports_ = added.instances;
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
    std::vector<uint32_t> ports_;
};

TEST_F(StandInHba, AdaptersAttributesAndExtension)
{
    vsim::Port first, second;
    vsim::Store store(store_);
    ASSERT_TRUE(store.loadPort(ports_.at(0), first));
    ASSERT_TRUE(store.loadPort(ports_.at(1), second));
    const vsim::PortRecords& records = first.records;

    ASSERT_EQ(HbaLibraryTable[0].status, kLibraryLoaded);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    FcHbaAdapter adapter;
    EXPECT_EQ(adapter.Refresh(), 0);
    adapter.ReadVendorAttributes();
    EXPECT_NE(adapter.name.find("kestra"), std::string::npos);
    EXPECT_EQ(adapter.model, reinterpret_cast<const char*>(records.node.Model));
    EXPECT_EQ(adapter.firmwareVersion, reinterpret_cast<const char*>(records.node.FirmwareVersion));
    Wwn node, port;
    memcpy(node.data(), records.node.WWN, node.size());
    memcpy(port.data(), second.records.port.WWN, port.size());
    EXPECT_EQ(adapter.nodeWwn, node);
    ASSERT_EQ(adapter.ports.size(), 2u);
    EXPECT_EQ(adapter.ports[1].portWwn, port);
    EXPECT_EQ(adapter.subsystemWord, static_cast<uint32_t>(records.chip.SubSystemID) << 16 | records.chip.SubVendorID);
    EXPECT_EQ(adapter.pciBus, records.chip.PciBusNumber);
    EXPECT_EQ(adapter.pciFunction, records.chip.PciSlotNumber & 7);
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
