// Start-up discovery of the core against the stand-in management library, over a store whose SAN
// was set up with the store tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../san/san_store_fixture.h"
#include "devicelist.h"
#include "scsiprobe.h"
#include "targetdiscovery.h"

namespace fs = std::filesystem;

namespace {

// Fixture for tests that fill the store through the tool, run discovery and then read the
// in-memory device list or the store's text. Settings have to be in the store before
// CoreInitializeDevices runs, because the tests check the list as that call left it.
class DiscoveryStandIn : public SanStore {
protected:
    DiscoveryStandIn() : SanStore("discovery-") {}

    void SetUp() override
    {
        SanStore::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be checked here before the device list is touched.
        if (HasFatalFailure())
            return;
        InitDeviceList();
        CoreSetTargestLUNDiscoveryOption(1);
    }
    void TearDown() override { RemoveAllDevicesFromDeviceList(); }

    void San(const std::string& key, const std::string& value)
    {
        // A fatal failure here ends San alone and not the calling test; the key in the message
        // tells which setting was refused.
        ASSERT_EQ(Tool("san 0 set " + key + " '" + value + "'"), 0) << key;
    }
    std::string SanText() { return StoreText("san/0.txt"); }
};

TEST_F(DiscoveryStandIn, StartUpBuildsTargetsAndLuns)
{
    San("target.0.node", "20:00:00:24:ff:10:00:01");
    San("target.0.port", "21:00:00:24:ff:10:00:01");
    San("target.0.portid", "0x010203");
    San("target.0.control", "0x10");
    // LUN 0 gives neither a block size nor a failover byte, so the checks below cover the
    // defaults: 512 bytes per block and a LunData of 0x80.
    San("target.0.lun.0.blocks", "0x200000");
    San("target.0.lun.0.serial", "SIM-SERIAL-7");
    San("target.0.lun.0.wwuln", "600a0b80001122334455667788990011");
    San("target.0.lun.0.os", "/dev/sdc");
    // This block count does not fit in 32 bits. The highest address is the count less one, so
    // 0x300000000 blocks must give 0x2FFFFFFFF.
    San("target.0.lun.5.blocks", "0x300000000");
    San("target.0.lun.5.block_size", "4096");
    // An explicit zero must stay distinct from a missing value, which reads as 0x80 on LUN 0.
    San("target.0.lun.5.fo", "0x00");
    San("target.0.lun.5.os", "/dev/sdd");
    San("target.1.node", "20:00:00:24:ff:10:00:02");
    San("target.1.port", "21:00:00:24:ff:10:00:02");
    San("target.1.portid", "0x010204");
    San("target.1.type", "nvme");
    San("target.1.lun.1.blocks", "4096");
    ASSERT_EQ(Tool("set 0 failover.Features 1"), 0);
    CoreInitializeDevices();
    DUZDevice* device = GetDeviceList()->first;
    ASSERT_NE(device, nullptr);
    // The counts are asserted fatally because the code below follows first and next without null
    // checks.
    ASSERT_EQ(device->TargetList.count, 2u);

    const DUZTarget* fcp = device->TargetList.first;
    EXPECT_EQ(fcp->DiscTargetProperty.TargetType, 1);
    EXPECT_EQ(fcp->TargetType, 0u);
    // Comparing with the mask itself requires all its bits to be set, while the check against zero
    // on the next line accepts any one of them.
    EXPECT_EQ(fcp->TargetAgentFlags & TARGET_AGENT_CONFIGURED, TARGET_AGENT_CONFIGURED);
    EXPECT_NE(fcp->TargetAgentFlags & TARGET_AGENT_LUN_DATA, 0);
    EXPECT_EQ(fcp->TargetFlags & TARGET_FLAG_PROBED, TARGET_FLAG_PROBED);
    EXPECT_EQ(fcp->TargetMultipathControl, 0x10);
    // The vendor field is compared over 8 bytes, including the two padding spaces, so no
    // terminator is needed.
    EXPECT_EQ(memcmp(fcp->TargetVendorID, "KESTRA  ", 8), 0);
    // The target's serial number is expected to be the one set on its LUN 0.
    EXPECT_EQ(memcmp(fcp->SerialNumber, "SIM-SERIAL-7", 12), 0);
    ASSERT_EQ(fcp->LunList.count, 2u);
    const DUZLun* lun = fcp->LunList.first;
    EXPECT_EQ(lun->LunID, 0);
    EXPECT_EQ(lun->LunMaxLogicalBlockAddress, 0x1FFFFFu);
    EXPECT_EQ(lun->LunBytesPerBlock, 512u);
    // The 32 hex digits set above make 16 bytes, the first being 0x60.
    EXPECT_EQ(lun->LunWWULNSize, 16);
    EXPECT_EQ(lun->WWULN[0], 0x60);
    EXPECT_EQ(lun->LunData, 0x80);
    EXPECT_EQ(lun->LunIsCurrentPath, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(lun->LunOSSDeviceName), "/dev/sdc");
    lun = lun->next;
    EXPECT_EQ(lun->LunID, 5);
    EXPECT_EQ(lun->LunMaxLogicalBlockAddress, 0x2FFFFFFFFull);
    EXPECT_EQ(lun->LunBytesPerBlock, 4096u);
    EXPECT_EQ(lun->LunData, 0x00);
    EXPECT_EQ(lun->LunIsCurrentPath, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(lun->LunOSSDeviceName), "/dev/sdd");

    const DUZTarget* nvme = fcp->next;
    EXPECT_EQ(nvme->DiscTargetProperty.TargetType, 2);
    EXPECT_EQ(nvme->DiscTargetProperty.PortType, 1);
    EXPECT_NE(nvme->TargetFlags & TARGET_FLAG_NVME, 0u);
    EXPECT_EQ(memcmp(nvme->NvmeTargetInfo.Serial, "SIMNVME0001", 11), 0);
    ASSERT_EQ(nvme->LunList.count, 1u);
    EXPECT_EQ(nvme->LunList.first->LunFlags & LUN_FLAG_NVME, LUN_FLAG_NVME);
    EXPECT_FALSE(fs::exists(store_ + "/unsupported.log"));
}

TEST_F(DiscoveryStandIn, ChangedConfigurationReachesTheDriver)
{
    San("target.0.node", "20:00:00:24:ff:10:00:01");
    San("target.0.port", "21:00:00:24:ff:10:00:01");
    San("target.0.portid", "0x010203");
    San("target.0.lun.2.blocks", "0x1000");
    CoreInitializeDevices();
    DUZDevice* device = GetDeviceList()->first;
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->TargetList.count, 1u);
    DUZTarget* target = device->TargetList.first;
    ASSERT_EQ(target->LunList.count, 1u);
    // The new values go into the in-memory target and LUN, with the agent flag marking the LUN
    // data as changed. UpdateDeviceConfiguration then has to carry them to the store.
    target->TargetNewMultipathControl = 0x01;
    target->TargetAgentFlags |= TARGET_AGENT_NEW_LUN_DATA;
    target->LunList.first->LunNewData = 0x81;
    EXPECT_EQ(UpdateDeviceConfiguration(device, 0), 0);
    // The text is read only after the update, since it is a copy that would not show later writes.
    // The control value 0x01 is expected there without its leading zero.
    std::string san = SanText();
    EXPECT_NE(san.find("target.0.control = 0x1"), std::string::npos) << san;
    EXPECT_NE(san.find("target.0.lun.2.fo = 0x81"), std::string::npos) << san;
}

}  // namespace
