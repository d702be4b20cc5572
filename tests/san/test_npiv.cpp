// NPIV target queries: LUN refresh, failed INQUIRY, FCP/NVMe lookups and bounded appends.
#include <gtest/gtest.h>

#include <cstring>

#include "byteorder.h"
#include "device_fixture.h"
#include "devicelist.h"
#include "npivtargets.h"
#include "san_fake.h"
#include "scsiprobe.h"
#include "targetdiscovery.h"

namespace {

// The two names share their last six bytes and differ only in the first, 0x20 against 0x21, so a
// lookup that swaps node and port name finds no match.
const SD_UINT8 kNode[8] = {0x20, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55};
const SD_UINT8 kPort[8] = {0x21, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55};

// The fixture holds its target directly and does not put it in the device's target list, so
// TearDown has to delete it.
class NpivTest : public FakeDeviceTest {
protected:
    void SetUp() override
    {
        // The base class runs first because it supplies device_, which the next line writes to.
        FakeDeviceTest::SetUp();
        device_->DeviceDriverProperty.LunsPerTarget = 16;
        target_ = CreateNewTarget();
        memcpy(target_->DiscTargetProperty.PortWWN, kPort, 8);
        memcpy(target_->DiscTargetProperty.NodeWWN, kNode, 8);
    }
    void TearDown() override
    {
        DeleteTarget(target_);
        FakeDeviceTest::TearDown();
    }
    void AddLun(SD_UINT16 id)
    {
        DUZLun* lun = CreateNewLun();
        lun->LunID = id;
        // A failed INQUIRY needs something to wipe: had the vendor ID started as zeros, the zero
        // check in the failure test would pass without any work by the query.
        memset(lun->LunVendorID, 'x', sizeof(lun->LunVendorID));
        AddLunToLunList(target_, lun);
    }
    DUZTarget* target_ = nullptr;
};

TEST_F(NpivTest, NoLunsSendsNothing)
{
    EXPECT_EQ(QueryLunsForNPIVTarget(device_, target_), 0);
    EXPECT_TRUE(sanfake::hooks().calls.empty());
    // An empty list counts as success, but a LUN limit of zero with a LUN present must give -1,
    // and again before anything is sent.
    device_->DeviceDriverProperty.LunsPerTarget = 0;
    AddLun(1);
    EXPECT_EQ(QueryLunsForNPIVTarget(device_, target_), -1);
    EXPECT_TRUE(sanfake::hooks().calls.empty());
}

TEST_F(NpivTest, FailedInquiryZeroesTheFieldsAndUnderrunKeepsUnknownSize)
{
    AddLun(3);
    // The only known LUN is 3, so REPORT LUNS has to be addressed to it and not to LUN 0. The hook
    // succeeds without writing any data.
    sanfake::hooks().reportLuns = [](const DESTINATIONADDRESS& a, const SD_UINT8*, SD_UINT32, SD_UINT8*, SD_UINT32,
                                     SD_UINT8*) {
        EXPECT_EQ(a.LunNumber, 3);
        return 0u;
    };
    // The hook stores a byte of the vendor ID before it reports the timeout. This proves that the
    // fields are cleared on failure, even when the buffer has been partly filled.
    sanfake::hooks().inquiry = [](const DESTINATIONADDRESS&, const SD_UINT8*, SD_UINT32, SD_UINT8* data, SD_UINT32,
                                  SD_UINT8*) {
        data[8] = 'K';
        return SDERR_TIMEOUT;
    };
    sanfake::hooks().passThru = [](const DESTINATIONADDRESS&, const SD_UINT8*, SD_UINT32, SD_UINT8*, SD_UINT32,
                                   SD_UINT8*) { return 0u; };
    // A plausible block size of 512 arrives together with a data underrun. The size must not be
    // taken over, so LunBytesPerBlock has to read SCSI_UNKNOWN_NUMBER.
    sanfake::hooks().readCapacity = [](const DESTINATIONADDRESS&, const SD_UINT8*, SD_UINT32, SD_UINT8* data,
                                       SD_UINT32, SD_UINT8*) {
        PutBe32(data + 4, 512);
        return SDERR_DATA_UNDERRUN;
    };
    // Failed commands to a single LUN do not fail the query as a whole, which still returns 0.
    EXPECT_EQ(QueryLunsForNPIVTarget(device_, target_), 0);
    const DUZLun* lun = target_->LunList.first;
    SD_UINT8 zero[8] = {0};
    EXPECT_EQ(memcmp(lun->LunVendorID, zero, 8), 0);
    EXPECT_EQ(lun->LunBytesPerBlock, SCSI_UNKNOWN_NUMBER);
    EXPECT_EQ(target_->lunNumberForInquiry, 3);
}

TEST_F(NpivTest, TargetProbeReadsNvmeIdentity)
{
    // PortType 1 is the input here; TargetType 2 and TARGET_FLAG_NVME are what the query must
    // derive.
    target_->DiscTargetProperty.PortType = 1;
    sanfake::hooks().passThru = [](const DESTINATIONADDRESS&, const SD_UINT8*, SD_UINT32, SD_UINT8*, SD_UINT32,
                                   SD_UINT8*) { return 0u; };
    sanfake::hooks().nvmeTarget = [](const DESTINATIONADDRESS& a, NVMETGTINFO* info) {
        EXPECT_EQ(a.AddressType, SD_ADDRESS_PORT_WWN);
        // The revision fills all eight bytes with space padding and no terminator. The check below
        // compares only the five characters before the padding, so it holds whether or not the
        // spaces are trimmed.
        memcpy(info->FWRevision, "FW1.0   ", 8);
        return 0u;
    };
    EXPECT_EQ(QueryNPIVTargetInformation(device_, target_), 0);
    EXPECT_EQ(target_->DiscTargetProperty.TargetType, 2);
    EXPECT_NE(target_->TargetFlags & TARGET_FLAG_NVME, 0u);
    EXPECT_NE(target_->TargetFlags & TARGET_FLAG_PROBED, 0u);
    EXPECT_EQ(target_->TargetAgentFlags & 0x2, 0x2);
    EXPECT_EQ(memcmp(target_->NvmeTargetInfo.FWRevision, "FW1.0", 5), 0);

    // The same target is probed again, so the flag set by the first pass must be taken back when
    // the device stops answering.
    sanfake::hooks().passThru = [](const DESTINATIONADDRESS&, const SD_UINT8*, SD_UINT32, SD_UINT8*, SD_UINT32,
                                   SD_UINT8*) { return SDERR_TIMEOUT; };
    EXPECT_EQ(QueryNPIVTargetInformation(device_, target_), -1);
    EXPECT_EQ(target_->TargetFlags & TARGET_FLAG_PROBED, 0u);
    EXPECT_EQ(QueryNPIVTargetInformation(nullptr, target_), -1);
}

TEST(NpivLookup, FcpLookupSkipsAnNvmeTwin)
{
    DUZDevice* device = CreateNewDevice();
    InitTargetList(device);
    DUZTarget* nvme = CreateNewTarget();
    DUZTarget* fcp = CreateNewTarget();
    // Both records get identical names, which leaves the type fields as the only way to tell them
    // apart.
    for (DUZTarget* t : {nvme, fcp}) {
        memcpy(t->DiscTargetProperty.NodeWWN, kNode, 8);
        memcpy(t->DiscTargetProperty.PortWWN, kPort, 8);
    }
    nvme->DiscTargetProperty.TargetType = 2;
    nvme->DiscTargetProperty.PortType = 1;
    fcp->DiscTargetProperty.TargetType = 1;
    // The NVMe record comes first, so an FCP search that compared names alone would stop at it.
    // The list is linked by hand, which means both link directions, last and count have to agree.
    device->TargetList.first = nvme;
    nvme->next = fcp;
    fcp->prev = nvme;
    device->TargetList.last = fcp;
    device->TargetList.count = 2;
    EXPECT_EQ(FindFCPTargetByWWNNAndWWPNInTargetList(device, kNode, kPort), fcp);
    EXPECT_EQ(FindNVMeTargetByWWNNAndWWPNInTargetList(device, kNode, kPort), nvme);
    // The port name is right but is also passed as the node name; both must match, so nothing is
    // found.
    EXPECT_EQ(FindFCPTargetByWWNNAndWWPNInTargetList(device, kPort, kPort), nullptr);
    RemoveAllTargetsFromTargetList(device);
    DeleteDevice(device);
}

TEST(NpivLookup, OemStorageModelIsNotAskedForWwulns)
{
    DUZTarget* target = CreateNewTarget();
    // Vendor and product are fixed-width fields padded with spaces, 8 and 16 bytes, copied without
    // a terminator.
    memcpy(target->TargetVendorID, "NEXO    ", 8);
    memcpy(target->TargetProductID, "WM448-SIM       ", 16);
    EXPECT_EQ(UpdateTargetWithOEMParameters(target), 0);
    EXPECT_EQ(target->TargetWWULNOffset, 8u);
    EXPECT_EQ(target->TargetAbilityFlags & TARGET_ABILITY_WWULN, 0u);
    // Only the first five characters change, turning WM448-SIM into WM500-SIM. The second call
    // must then set the ability on the same record.
    memcpy(target->TargetProductID, "WM500", 5);
    UpdateTargetWithOEMParameters(target);
    EXPECT_NE(target->TargetAbilityFlags & TARGET_ABILITY_WWULN, 0u);
    DeleteTarget(target);
}

TEST(NpivStrings, BoundedAppends)
{
    char text[8] = "xy";
    s_strncat(text, sizeof(text), "abcdef", 3);
    EXPECT_STREQ(text, "xyabc");
    // Five characters are in the 8-byte buffer, so two more fit before the terminator and "123456"
    // is cut to "12".
    s_strcat(text, sizeof(text), "123456");
    EXPECT_STREQ(text, "xyabc12");
    // A count of zero appends nothing, and a null destination must be tolerated without a write.
    s_strncat(text, sizeof(text), "z", 0);
    s_strcat(nullptr, 4, "a");
    EXPECT_STREQ(text, "xyabc12");
}

}  // namespace
