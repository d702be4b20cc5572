// Fabric queries, PCI placement, private statistics, RDP and LUN QoS.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include <fstream>
#include <string>
#include <sys/stat.h>

#include "byteorder.h"
#include "corelog.h"
#include "corememory.h"
#include "device_fixture.h"
#include "devicelist.h"
#include "fabric.h"
#include "oss.h"
#include "san_fake.h"

namespace {

struct Switch {
    SD_UINT8 name[8];
    int domain;  // -1: the domain query is rejected
};

// A fabric behind the CT hook: its interconnect elements and their domain IDs.
class Fabric {
public:
    std::vector<Switch> switches;
    SD_UINT32 reportedCount = 0;  // 0: the number of switches
    // When set, the element list command 0x0101 is rejected and just 0x0100 is answered.
    bool oldCommandOnly = false;
    // The command of each request in order of arrival, so a test can check retries and the number
    // of queries.
    std::vector<SD_UINT16> commands;
    // The response code for requests with 0xFC in byte 4; a value other than 0x8002 acts as a
    // reject.
    SD_UINT16 gfpnCode = 0x8002;

    // The hook tells three requests apart: 0xFC in byte 4 asks for the adjacent name, commands
    // 0x0101 and 0x0100 ask for the element list, and the rest is a domain query for the name at
    // byte 16. It captures this, so the object must stay in place while the core can call the
    // hook.
    Fabric()
    {
        sanfake::hooks().ct = [this](const SD_UINT8* request, SD_UINT32, SD_UINT8* answer, SD_UINT32 size) {
            SD_UINT16 command = GetBe16(request + 8);
            commands.push_back(command);
            if (request[4] == 0xFC) {
                PutBe16(answer + 8, gfpnCode);
                memset(answer + 16, 0x77, 8);
                return 0u;
            }
            if (command == 0x0101 && oldCommandOnly)
                return SDERR_CT_NOT_SUPPORTED;
            if (command == 0x0101 || command == 0x0100) {
                PutBe16(answer + 8, 0x8002);
                PutBe32(answer + 16, reportedCount ? reportedCount : static_cast<SD_UINT32>(switches.size()));
                // Records are 12 bytes long from byte 20, and one that would not fit whole is left
                // out. The count written above may be larger than the number of records.
                for (size_t i = 0; i < switches.size() && 20 + 12 * (i + 1) <= size; ++i)
                    memcpy(answer + 20 + 12 * i, switches[i].name, 8);
                return 0u;
            }
            // A name that is not in the fabric leaves the answer as it came and still returns 0.
            for (const Switch& s : switches) {
                if (memcmp(request + 16, s.name, 8) == 0) {
                    PutBe16(answer + 8, s.domain < 0 ? 0x8001 : 0x8002);
                    answer[17] = static_cast<SD_UINT8>(s.domain < 0 ? 0 : s.domain);
                }
            }
            return 0u;
        };
    }
};

// The names differ in their last byte alone, so name[7] tells a test which switch was chosen.
Switch Named(SD_UINT8 last, int domain)
{
    return {{0x10, 0, 0, 5, 0x1e, 0, 0, last}, domain};
}

class FabricTest : public FakeDeviceTest {
protected:
    void TearDown() override
    {
        // The targets are removed first, while the base class still keeps the device.
        RemoveAllTargetsFromTargetList(device_);
        FakeDeviceTest::TearDown();
    }
};

TEST_F(FabricTest, PrincipalAndAttachedSwitchChoice)
{
    Fabric fabric;
    // The lowest domain is the principal switch and the first one wins a tie: of the domains 3, 1
    // and 1, switch 2 is chosen and not switch 3.
    fabric.switches = {Named(1, 3), Named(2, 1), Named(3, 1)};
    SD_UINT8 name[8];
    ASSERT_EQ(CoreGetPrincipalFabricWWN(device_, name, sizeof(name)), 0);
    EXPECT_EQ(name[7], 2);

    // Switch 2 rejects its domain query and answers domain 0. It must be skipped, or that 0 would
    // beat the 7 of switch 1.
    fabric.switches = {Named(1, 7), Named(2, -1)};
    // The attached switch is the one whose domain equals the first byte of the port ID.
    device_->DevicePortProperty.PortID[0] = 7;
    ASSERT_EQ(CoreGetAttachedSwitchFabricWWN(device_, name, sizeof(name)), 0);
    EXPECT_EQ(name[7], 1);
    ASSERT_EQ(CoreGetPrincipalFabricWWN(device_, name, sizeof(name)), 0);
    EXPECT_EQ(name[7], 1);

    // No switch has domain 7 now. The call still returns 0, and the zeroed name is the sign that
    // nothing was found.
    fabric.switches = {Named(1, 9)};
    ASSERT_EQ(CoreGetAttachedSwitchFabricWWN(device_, name, sizeof(name)), 0);
    EXPECT_EQ(name[7], 0);
    // An empty fabric is handled differently by the two calls: the attached switch query leaves
    // the buffer as it was, while the principal query clears it. Both return 0.
    fabric.switches.clear();
    memset(name, 0x55, sizeof(name));
    ASSERT_EQ(CoreGetAttachedSwitchFabricWWN(device_, name, sizeof(name)), 0);
    EXPECT_EQ(name[7], 0x55);
    ASSERT_EQ(CoreGetPrincipalFabricWWN(device_, name, sizeof(name)), 0);
    EXPECT_EQ(name[7], 0);
}

TEST_F(FabricTest, OneRetryWithTheOldElementListCommand)
{
    Fabric fabric;
    fabric.oldCommandOnly = true;
    fabric.switches = {Named(4, 2)};
    const SD_UINT8 controller[8] = {0x10, 0, 0, 5, 0x1e, 0, 0, 4};
    const SD_UINT8 other[8] = {0x50, 0, 0, 5, 0x1e, 0, 0, 4};
    EXPECT_EQ(CoreGetDestinationAddressType(device_, controller), DESTINATION_FABRIC_CONTROLLER);
    // One rejected list query, then one retry. The type is decided by looking for the name in the
    // list, so no domain queries follow.
    EXPECT_EQ(fabric.commands, (std::vector<SD_UINT16>{0x0101, 0x0100}));
    EXPECT_EQ(CoreGetDestinationAddressType(device_, other), DESTINATION_TARGET_DEVICE);
    // With both commands rejected the core must give up after the retry and return 0, which is
    // neither destination type.
    sanfake::hooks().ct = [](const SD_UINT8*, SD_UINT32, SD_UINT8*, SD_UINT32) { return SDERR_CT_NOT_SUPPORTED; };
    EXPECT_EQ(CoreGetDestinationAddressType(device_, other), 0);
    // Three address queries with two list commands each.
    EXPECT_EQ(sanfake::count("SDSendCTPassThru"), 6);
    EXPECT_EQ(CoreGetPrincipalFabricWWN(device_, nullptr, 8), -1);
}

TEST_F(FabricTest, ElementCountIsCutToTheAnswer)
{
    Fabric fabric;
    // The domains fall from 39 to 9, so the last switch has the lowest one. Getting 31 below
    // proves that the whole list was searched.
    for (SD_UINT8 i = 1; i <= 31; ++i)
        fabric.switches.push_back(Named(i, 40 - i));
    fabric.reportedCount = 40;
    SD_UINT8 name[8];
    ASSERT_EQ(CoreGetPrincipalFabricWWN(device_, name, sizeof(name)), 0);
    EXPECT_EQ(name[7], 31);
    // One list query and 31 domain queries. Nothing is asked for the nine elements that the count
    // claims beyond the answer.
    EXPECT_EQ(fabric.commands.size(), 32u);
}

TEST_F(FabricTest, AdjacentFabricNameNeedsAnAccept)
{
    Fabric fabric;
    SD_UINT8 name[8] = {0};
    EXPECT_EQ(CoreGetAdjacentFabricWWN(device_, name, sizeof(name)), 0);
    EXPECT_EQ(name[0], 0x77);
    // A rejected answer still carries 0x77 bytes in the name field, and these must not reach the
    // caller.
    fabric.gfpnCode = 0x8001;
    memset(name, 0, sizeof(name));
    EXPECT_EQ(CoreGetAdjacentFabricWWN(device_, name, sizeof(name)), -1);
    EXPECT_EQ(name[0], 0);
    // A status flag from the driver gives -24, distinct from the -1 of a rejected query.
    sanfake::hooks().driver.StatusFlags = 1;
    EXPECT_EQ(CoreGetAdjacentFabricWWN(device_, name, sizeof(name)), -24);
}

TEST_F(FabricTest, PciFunctionGivesThePort)
{
    // The port is not simply the lowest bit of the function: function 4 is port 2, although 0, 2
    // and 6 are port 1.
    const SD_UINT16 ports[8] = {1, 2, 1, 2, 2, 2, 1, 2};
    for (SD_UINT32 function = 0; function < 8; ++function) {
        // The slot number packs the device above three function bits: device 3 with function 5 is
        // 29, and both parts must come out again.
        device_->DeviceChipProperty.PciSlotNumber = (3u << 3) | function;
        PCIPROPERTY property;
        ASSERT_EQ(CoreGetAdapterPCIProperty(device_, &property), 0);
        EXPECT_EQ(property.PortNumber, ports[function]) << function;
        EXPECT_EQ(property.PciDeviceNumber, 3);
        EXPECT_EQ(property.PciFuncNumber, function);
    }
    EXPECT_EQ(CoreGetAdapterPCIProperty(nullptr, nullptr), -1);
}

TEST_F(FabricTest, PrivateStatisticsNeedTheNewerChips)
{
    // Each little-endian word holds its position counted from 1, so the value of a field shows
    // which word it was taken from: LinkFailCnt is the first and FpmXmtCrLost the 62nd.
    sanfake::hooks().privStats = [](SD_UINT8* buffer, SD_UINT32 size) {
        for (SD_UINT32 i = 0; i < size / 4; ++i)
            PutLe32(buffer + 4 * i, i + 1);
        return 0u;
    };
    SFWPRIVATESTATS stats;
    // The filling shows which fields the call leaves alone; Reserved6 must still hold it after a
    // success.
    memset(&stats, 0xEE, sizeof(stats));
    device_->DeviceChipProperty.DeviceID = 0x2031;  // type 24
    EXPECT_EQ(CoreGetAdapterFwPrivateStatsData(device_, &stats, sizeof(stats)), -1);
    // The older chip is refused before the library is asked.
    EXPECT_EQ(sanfake::count("SDGetPrivStats"), 0);
    device_->DeviceChipProperty.DeviceID = 0x2261;  // type 25
    EXPECT_EQ(CoreGetAdapterFwPrivateStatsData(device_, &stats, sizeof(stats)), 0);
    EXPECT_EQ(stats.LinkFailCnt, 1u);
    EXPECT_EQ(stats.FpmXmtCrLost, 62u);
    EXPECT_EQ(stats.Reserved6[0], 0xEEEEEEEEu);
}

TEST_F(FabricTest, RdpAnswerInANewBlock)
{
    // The local port ID must be found in the request: its last byte, 0xEF, is checked in byte 15
    // of the payload.
    sanfake::hooks().port.PortID[0] = 0x01;
    sanfake::hooks().port.PortID[2] = 0xEF;
    SD_UINT32 command = 0;
    sanfake::hooks().els = [&](const DESTINATIONADDRESS& a, const SD_UINT8* payload, SD_UINT32 size,
                               SD_UINT8* answer, SD_UINT32* answerSize, SD_UINT32 els) {
        command = els;
        EXPECT_EQ(a.AddressType, SD_ADDRESS_PORT_ID);
        EXPECT_EQ(a.AddressUsing.PortID[2], 0xFE);
        EXPECT_EQ(size, 16u);
        EXPECT_EQ(GetBe32(payload), 12u);
        EXPECT_EQ(payload[15], 0xEF);
        EXPECT_EQ(*answerSize, 508u);
        memset(answer, 0x42, 24);
        *answerSize = 24;
        return 0u;
    };
    // A null pointer asks the function to allocate the answer. The caller then owns it and frees
    // it with CoreFree; size becomes the 24 bytes received, not the 508 offered to the library.
    SD_UINT8* answer = nullptr;
    SD_UINT32 size = 0;
    EXPECT_EQ(CoreELSendRDP(device_, &answer, &size), 0u);
    EXPECT_EQ(command, 0x18u);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(size, 24u);
    EXPECT_EQ(answer[23], 0x42);
    CoreFree(answer);

    // With a buffer of its own the caller keeps its pointer, and the 24-byte answer is cut to the
    // 8 bytes given, still with a result of 0.
    SD_UINT8 room[8] = {0};
    SD_UINT8* mine = room;
    size = sizeof(room);
    EXPECT_EQ(CoreELSendRDP(device_, &mine, &size), 0u);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(mine, room);
}

TEST_F(FabricTest, QosRegionLengthAndChecksum)
{
    sanfake::hooks().qosEnable = [](SD_UINT8* enabled) {
        *enabled = 1;
        return 0u;
    };
    // The data is filled with the last byte of the target's port name, so each record in the
    // written region can be traced to its target.
    sanfake::hooks().getQos = [](SD_LUN_QOS* qos) {
        memset(qos->LunQosData, qos->WWPN[7], sizeof(qos->LunQosData));
        return 0u;
    };
    for (SD_UINT8 i = 1; i <= 3; ++i) {
        DUZTarget* target = CreateNewTarget();
        target->DiscTargetProperty.PortWWN[7] = i;
        AddTargetToTargetList(device_, target);
        // The second target has no LUN, which shows what happens to the record of such a target.
        if (i != 2)
            AddLunToLunList(target, CreateNewLun());
    }
    std::vector<SD_UINT8> written;
    SD_UINT32 offset = 0;
    // The same hook serves reads and writes; the region is kept from the writes alone.
    sanfake::hooks().flashOffset = [&](SD_UINT8* buffer, SD_UINT32 size, SD_UINT32 at, bool write) {
        if (write) {
            written.assign(buffer, buffer + size);
            offset = at;
        }
        return 0u;
    };
    device_->DeviceChipProperty.DeviceID = 0x2261;
    EXPECT_EQ(CoreSaveTargetLunQoSConfig(device_, 3), 0);
    ASSERT_EQ(written.size(), 0x20000u);
    EXPECT_EQ(offset, 0x480000u);
    // The length covers a header of 16 bytes and three records of 272, which makes 832, and not
    // the whole 0x20000-byte region.
    EXPECT_EQ(GetLe32(written.data() + 4), 832u);
    EXPECT_EQ(written[8], 3);
    // The 16-bit little-endian words of these 832 bytes must add up to 0 once carries are dropped.
    // If the other words add up to 0x1234, the checksum word is 0xEDCC.
    SD_UINT32 sum = 0;
    for (size_t i = 0; i < 832; i += 2)
        sum += written[i] | written[i + 1] << 8;
    EXPECT_EQ(sum & 0xFFFF, 0u);
    // The records start at 16, 288 and 560, with their data 16 bytes in. The target without a LUN
    // keeps its place with zero data, so the third record does not move up.
    EXPECT_EQ(written[16 + 16], 1);
    EXPECT_EQ(written[16 + 272 + 16], 0);
    EXPECT_EQ(written[16 + 2 * 272 + 16], 3);

    // The region's size and offset follow from the device ID: this chip has 0x8000 bytes at
    // 0xCE0000.
    device_->DeviceChipProperty.DeviceID = 0x2081;
    EXPECT_EQ(CoreSaveTargetLunQoSConfig(device_, 0), 0);
    EXPECT_EQ(written.size(), 0x8000u);
    EXPECT_EQ(offset, 0xCE0000u);

    // 118 more targets make 121. Their records need 16 + 121 * 272 = 32928 bytes, more than the
    // 32768 of this region; 120 would still fit.
    for (int i = 3; i < 121; ++i) {
        DUZTarget* target = CreateNewTarget();
        target->DiscTargetProperty.PortWWN[6] = static_cast<SD_UINT8>(i);
        target->DiscTargetProperty.NodeWWN[6] = static_cast<SD_UINT8>(i);
        ASSERT_EQ(AddTargetToTargetList(device_, target), 0);
    }
    EXPECT_EQ(CoreSaveTargetLunQoSConfig(device_, 0), -1);  // 121 records do not fit 0x8000 bytes
    // The same 121 targets are accepted when the second argument is 1, so that argument has a part
    // in how much is written.
    EXPECT_EQ(CoreSaveTargetLunQoSConfig(device_, 1), 0);

    // The region is read before it is written. Here the read works and the write fails; the next
    // hook fails both, so the read error is the one reported.
    sanfake::hooks().flashOffset = [](SD_UINT8*, SD_UINT32, SD_UINT32, bool write) {
        return write ? SDERR_WRITE_REFUSED : 0u;
    };
    EXPECT_EQ(CoreSaveTargetLunQoSConfig(device_, 1), QOS_ERR_WRITE);
    sanfake::hooks().flashOffset = [](SD_UINT8*, SD_UINT32, SD_UINT32, bool) { return SDERR_DRIVER_FAILED; };
    EXPECT_EQ(CoreSaveTargetLunQoSConfig(device_, 1), QOS_ERR_READ);
}

TEST_F(FabricTest, QosQueriesReportLibraryFailures)
{
    LUN_QOS qos;
    memset(&qos, 0, sizeof(qos));
    // QoS is off until the enable hook says otherwise, and this is reported apart from the -1 of a
    // failed library call.
    EXPECT_EQ(CoreGetTargetLunQoSData(device_, &qos), QOS_ERR_NOT_ENABLED);
    sanfake::hooks().qosEnable = [](SD_UINT8* enabled) {
        *enabled = 1;
        return 0u;
    };
    EXPECT_EQ(CoreGetTargetLunQoSData(device_, &qos), -1);
    EXPECT_EQ(CoreSetTargetLunQoSConfig(device_, &qos), -1);
    sanfake::hooks().getQos = [](SD_LUN_QOS* answer) {
        answer->LunQosData[0] = 9;
        return 0u;
    };
    EXPECT_EQ(CoreGetTargetLunQoSData(device_, &qos), 0);
    EXPECT_EQ(qos.LunQosData[0], 9);
    // A working read hook does not help the setter, which fails until its own hook is installed.
    EXPECT_EQ(CoreSetTargetLunQoSConfig(device_, &qos), -1);
    sanfake::hooks().setQos = [](SD_LUN_QOS*) { return 0u; };
    EXPECT_EQ(CoreSetTargetLunQoSConfig(device_, &qos), 0);
}

}  // namespace

namespace {

TEST(TargetBeacon, BeaconingTargetsGetThreeInquiries)
{
    sanfake::reset();
    mkdir(KESTRA_TEST_TMP, 0755);
    std::string dir = std::string(KESTRA_TEST_TMP) + "/san-beacon/";
    mkdir(dir.c_str(), 0755);
    // The key ends in the device number and the target's port name in hex. Target 1 is switched
    // on, target 2 is switched off, and target 3 has no entry and must count as off.
    std::ofstream(dir + "agent.properties", std::ios::trunc)
        << "node.agent.target.beacon.3.5006016000000001=1\nnode.agent.target.beacon.3.5006016000000002=0\n";
    // The path ends in a slash and is set before CoreInitialize, so it is in place before the core
    // needs its properties.
    OSSSetConfigPath(dir.c_str(), static_cast<SD_UINT32>(dir.size()));
    CoreInitialize();
    InitDeviceList();
    DUZDevice* device = CreateNewDevice();
    device->DeviceNumber = 3;
    AddDeviceToDeviceList(device);
    for (SD_UINT8 last = 1; last <= 3; ++last) {
        DUZTarget* target = CreateNewTarget();
        const SD_UINT8 wwpn[8] = {0x50, 0x06, 0x01, 0x60, 0, 0, 0, last};
        memcpy(target->DiscTargetProperty.PortWWN, wwpn, 8);
        target->lunNumberForInquiry = 4;
        AddTargetToTargetList(device, target);
    }
    std::vector<SD_UINT8> lastBytes;
    sanfake::hooks().inquiry = [&](const DESTINATIONADDRESS& a, const SD_UINT8*, SD_UINT32, SD_UINT8*, SD_UINT32,
                                   SD_UINT8*) {
        EXPECT_EQ(a.LunNumber, 4);
        lastBytes.push_back(a.AddressUsing.PortWWN[7]);
        return 0u;
    };
    EXPECT_EQ(CoreHandleTargetBeacon(), 0);
    // Three inquiries for target 1 and none for the other two.
    EXPECT_EQ(lastBytes, (std::vector<SD_UINT8>{1, 1, 1}));
    EXPECT_EQ(device->TargetList.first->BeaconControlFlags, 1u);
    sanfake::hooks().inquiry = [](const DESTINATIONADDRESS&, const SD_UINT8*, SD_UINT32, SD_UINT8*, SD_UINT32,
                                  SD_UINT8*) { return SDERR_TIMEOUT; };
    // The first failed inquiry ends the round and its status is returned: the total goes from 3 to
    // 4, not to 6.
    EXPECT_EQ(CoreHandleTargetBeacon(), static_cast<SD_INT32>(SDERR_TIMEOUT));
    EXPECT_EQ(sanfake::count("inquiry"), 4);
    RemoveAllDevicesFromDeviceList();
    CoreUninitialize();
}

}  // namespace
