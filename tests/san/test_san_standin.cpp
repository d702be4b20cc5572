// The SAN facilities of the core library against the stand-in management library and a store
// whose SAN was set up with the store tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corememory.h"
#include "devicelist.h"
#include "dumps.h"
#include "events.h"
#include "fabric.h"
#include "npivtargets.h"
#include "san_store_fixture.h"
#include "scsiprobe.h"
#include "sfp.h"
#include "targetdiscovery.h"

namespace fs = std::filesystem;

namespace {

// Tests describe the SAN with San() first and only then call Port(), so the devices are brought up
// against a finished store. Records added to the device list are released by TearDown.
class SanStandIn : public SanStore {
protected:
    SanStandIn() : SanStore("san-") {}

    void SetUp() override
    {
        SanStore::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this one has to
        // check for it before going on.
        if (HasFatalFailure())
            return;
        InitDeviceList();
        // The option outlives the fixture, so TearDown sets it back to 1. With it at 0 the tests
        // supply their targets through Discovered().
        CoreSetTargestLUNDiscoveryOption(0);
    }
    void TearDown() override
    {
        RemoveAllDevicesFromDeviceList();
        CoreSetTargestLUNDiscoveryOption(1);
    }

    // The value is wrapped in single quotes for the shell, so it must not contain one itself.
    int San(const std::string& key, const std::string& value) { return Tool("san 0 set " + key + " '" + value + "'"); }
    // Returns the first device, or null if none came up; the global list keeps ownership. Every
    // call initializes the devices again, so a test calls it once and keeps the pointer.
    DUZDevice* Port()
    {
        CoreInitializeDevices();
        return GetDeviceList()->first;
    }
    std::string Unsupported() { return StoreText("unsupported.log"); }
    // A target record as discovery fills it from the library.
    DUZTarget* Discovered(DUZDevice* device, SD_UINT16 index)
    {
        DUZTarget* target = CreateNewTarget();
        // A function that returns a value cannot use ASSERT, so a failure is recorded here and the
        // test carries on.
        EXPECT_EQ(SDGetDiscTargetProperty(device->DeviceHandle, 0, index, 0, &target->DiscTargetProperty), 0u);
        target->TargetAbilityFlags = TARGET_ABILITY_WWULN;
        // In an identification page the first identifier starts after a 4-byte page header and a
        // 4-byte descriptor header, which gives offset 8.
        target->TargetWWULNOffset = 8;
        // The device's list holds the target from here on, so tests do not delete it.
        AddTargetToTargetList(device, target);
        return target;
    }
};

TEST_F(SanStandIn, LunsOfATargetWithSizesIdentitiesAndNames)
{
    ASSERT_EQ(San("target.0.node", "20:00:00:24:ff:10:00:01"), 0);
    ASSERT_EQ(San("target.0.port", "21:00:00:24:ff:10:00:01"), 0);
    ASSERT_EQ(San("target.0.portid", "0x010203"), 0);
    // The store takes a number of blocks while READ CAPACITY reports the last address, so 0x200000
    // blocks must come back as 0x1FFFFF.
    ASSERT_EQ(San("target.0.lun.0.blocks", "0x200000"), 0);
    ASSERT_EQ(San("target.0.lun.0.serial", "SIM-SERIAL-7"), 0);
    ASSERT_EQ(San("target.0.lun.0.wwuln", "600a0b80001122334455667788990011"), 0);
    ASSERT_EQ(San("target.0.lun.0.os", "/dev/sdc"), 0);
    // The first TEST UNIT READY gets a unit attention and the next one succeeds, so
    // CheckTargetReady passes only if it retries.
    ASSERT_EQ(San("target.0.lun.0.tur", "6/29/00,ok"), 0);
    // The last address, 0x2FFFFFFFF, does not fit in 32 bits, so this LUN needs READ CAPACITY(16).
    ASSERT_EQ(San("target.0.lun.300.blocks", "0x300000000"), 0);
    ASSERT_EQ(San("target.0.lun.300.block_size", "4096"), 0);
    // This LUN is not a disk; it must be listed, but with its capacity left unknown.
    ASSERT_EQ(San("target.0.lun.301.peripheral", "1"), 0);
    // A missing medium does not hide a LUN, so 302 stays in the list, while the answer given for
    // 303 drops it.
    ASSERT_EQ(San("target.0.lun.302.tur", "2/3a/00"), 0);
    ASSERT_EQ(San("target.0.lun.303.tur", "5/25/01"), 0);
    DUZDevice* device = Port();
    ASSERT_NE(device, nullptr);
    DUZTarget* target = Discovered(device, 0);
    ASSERT_EQ(CheckTargetReady(device, target), 0);
    ASSERT_EQ(RetrieveLunsForTarget(device, target), 0);
    // Five LUNs are configured and 303 is left out, so 0, 300, 301 and 302 remain, in that order.
    ASSERT_EQ(target->LunList.count, 4u);
    const DUZLun* lun = target->LunList.first;
    EXPECT_EQ(lun->LunID, 0);
    EXPECT_EQ(lun->LunMaxLogicalBlockAddress, 0x1FFFFFu);
    EXPECT_EQ(lun->LunBytesPerBlock, 512u);
    // The 32 hex digits of the identifier make 16 bytes, the first of them 0x60.
    EXPECT_EQ(lun->LunWWULNSize, 16);
    EXPECT_EQ(lun->WWULN[0], 0x60);
    EXPECT_STREQ(reinterpret_cast<const char*>(lun->LunOSSDeviceName), "/dev/sdc");
    EXPECT_EQ(memcmp(target->SerialNumber, "SIM-SERIAL-7", 12), 0);
    lun = lun->next;
    EXPECT_EQ(lun->LunID, 300);
    EXPECT_EQ(lun->LunMaxLogicalBlockAddress, 0x2FFFFFFFFull);
    EXPECT_EQ(lun->LunBytesPerBlock, 4096u);
    lun = lun->next;
    EXPECT_EQ(lun->LunID, 301);
    EXPECT_EQ(lun->LunInquiryHeader[0], 1);
    EXPECT_EQ(lun->LunBytesPerBlock, SCSI_UNKNOWN_NUMBER);
    EXPECT_EQ(lun->next->LunID, 302);

    DUZLun* first = target->LunList.first;
    first->LunData = 0x80;
    // The name and the port ID are wiped so that the checks below pass only if
    // CoreUpdateLunOSDeviceName() fills in both again.
    memset(first->LunOSSDeviceName, 0, sizeof(first->LunOSSDeviceName));
    memset(target->DiscTargetProperty.PortID, 0, 3);
    EXPECT_EQ(CoreUpdateLunOSDeviceName(), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(first->LunOSSDeviceName), "/dev/sdc");
    EXPECT_EQ(target->DiscTargetProperty.PortID[2], 0x03);
    EXPECT_EQ(Unsupported(), "");
}

TEST_F(SanStandIn, NvmeTargetBehindAVirtualPort)
{
    ASSERT_EQ(San("target.0.port", "21:00:00:24:ff:10:00:02"), 0);
    ASSERT_EQ(San("target.0.type", "nvme"), 0);
    ASSERT_EQ(San("target.0.lun.1.blocks", "4096"), 0);
    DUZDevice* device = Port();
    DUZTarget* target = Discovered(device, 0);
    // The LUN is added by hand and carries only its number; the query has to fill in the size and
    // the NVMe flag.
    AddLunToLunList(target, CreateNewLun());
    target->LunList.first->LunID = 1;
    EXPECT_EQ(QueryNPIVTargetInformation(device, target), 0);
    EXPECT_NE(target->TargetFlags & TARGET_FLAG_NVME, 0u);
    EXPECT_EQ(memcmp(target->NvmeTargetInfo.Serial, "SIMNVME0000", 11), 0);
    // 4096 blocks put the last address at 4095.
    EXPECT_EQ(target->LunList.first->LunMaxLogicalBlockAddress, 4095u);
    EXPECT_NE(target->LunList.first->LunFlags & LUN_FLAG_NVME, 0);
}

TEST_F(SanStandIn, SfpPagesAndModuleInfo)
{
    // Two hex digits make a byte, so 512 digits describe a full page of 256 bytes.
    std::string a0(512, '0');
    a0.replace(0, 2, "03");
    // Digit 40 is byte 20, where the vendor name of an SFP module begins; the 14 digits spell the
    // seven characters of "KESTRA!".
    a0.replace(40, 14, "4b455354524121");
    ASSERT_EQ(San("sfp.a0", a0), 0);
    // Only the last byte is nonzero, so finding 0x7f at index 255 shows that the page was read to
    // its end.
    ASSERT_EQ(San("sfp.a2", std::string(510, '0') + "7f"), 0);
    DUZDevice* device = Port();
    SD_UINT8 page[256];
    ASSERT_EQ(CoreReadSFPData(device, SFP_ADDRESS_A2, page, sizeof(page)), 0);
    EXPECT_EQ(page[255], 0x7f);
    SFPInfo info;
    ASSERT_EQ(CoreGetSFPModuleInfo(device, &info, 1), 0);
    EXPECT_EQ(info.TransceiverId, 3);
    EXPECT_EQ(memcmp(info.VendorName, "KESTRA!", 7), 0);
}

TEST_F(SanStandIn, DumpsTraceRouteAndEcho)
{
    std::string dumpFile = store_ + "-dump.bin";
    std::ofstream(dumpFile) << std::string(1000, 'd');
    ASSERT_EQ(Tool("san 0 dump mpi " + dumpFile), 0);
    // Each entry is a switch name and a port number. The two come back as path entries in this
    // order, the second with ingress port 2.
    ASSERT_EQ(San("fabric.switches", "10:00:00:05:1e:00:00:01/1,10:00:00:05:1e:00:00:02/2"), 0);
    ASSERT_EQ(San("fabric.paths", "2"), 0);
    DUZDevice* device = Port();
    std::string saved = store_ + "-saved.bin";
    EXPECT_EQ(CoreGetMpiFwDump(device, saved.c_str()), 0);
    EXPECT_EQ(fs::file_size(saved), 1000u);
    SD_UINT8 buffer[16];
    SD_INT32 size = sizeof(buffer);
    // Only an MPI dump was stored, so asking for the other dump's size must fail and set size to
    // -1 instead of leaving the 16 passed in.
    EXPECT_EQ(CoreGetDumpDataSize(device, buffer, &size), static_cast<SD_INT32>(SDERR_NO_DUMP));
    EXPECT_EQ(size, -1);

    const SD_UINT8 destination[8] = {0x21, 0, 0, 0x24, 0xff, 0x10, 0, 1};
    CORE_CT_RESP_FTR* route = nullptr;
    ASSERT_EQ(CoreGetCTFabricTraceRoutePath(device, destination, &route), 0);
    ASSERT_EQ(route->Number_Path_Entries, 2u);
    EXPECT_EQ(route->Paths->PathData.Switch_Name[7], 1);
    EXPECT_EQ(route->Paths->pNextPath->PathData.Ingress_Physical_Port_Number, 2u);
    // The caller owns the route and its entries. The second entry goes first because it is reached
    // through the first, and the ASSERT on the count guarantees that there are exactly two.
    CoreFree(route->Paths->pNextPath);
    CoreFree(route->Paths);
    CoreFree(route);
    EXPECT_EQ(CoreSendCTPassThruFCPing(device, destination), 0);
    SD_UINT8 principal[8];
    EXPECT_EQ(CoreGetPrincipalFabricWWN(device, principal, sizeof(principal)), 0);
    // The principal switch is the first one configured, whose name ends in 01.
    EXPECT_EQ(principal[7], 1);

    DESTINATIONADDRESS address{};
    // The payload follows a four-byte command word. Finding 'g' in the last byte of the response
    // shows that the echo came back whole.
    SD_UINT8 request[8] = {0x10, 0, 0, 0, 'p', 'i', 'n', 'g'};
    SD_UINT8 response[8] = {0};
    SD_UINT32 length = sizeof(response);
    EXPECT_EQ(CoreSendElsEcho(device->DeviceHandle, 0, &address, request, sizeof(request), response, &length), 0u);
    EXPECT_EQ(response[7], 'g');
    EXPECT_EQ(Unsupported(), "");
}

TEST_F(SanStandIn, StatisticsAndQos)
{
    ASSERT_EQ(San("privstats", "5,6,7"), 0);
    ASSERT_EQ(San("qos.enable", "1"), 0);
    ASSERT_EQ(San("qos.21000024ff100003", "0102"), 0);
    DUZDevice* device = Port();
    SFWPRIVATESTATS stats;
    ASSERT_EQ(CoreGetAdapterFwPrivateStatsData(device, &stats, sizeof(stats)), 0);
    // LossSigCnt takes the third of the three numbers stored above.
    EXPECT_EQ(stats.LossSigCnt, 7u);
    LUN_QOS qos;
    memset(&qos, 0, sizeof(qos));
    const SD_UINT8 wwpn[8] = {0x21, 0, 0, 0x24, 0xff, 0x10, 0, 3};
    // The port name selects the QoS entry, so it has to be in place before the read; it matches
    // the name in the key qos.21000024ff100003.
    memcpy(qos.WWPN, wwpn, 8);
    ASSERT_EQ(CoreGetTargetLunQoSData(device, &qos), 0);
    EXPECT_EQ(qos.LunQosData[1], 2);
    qos.LunQosData[1] = 9;
    ASSERT_EQ(CoreSetTargetLunQoSConfig(device, &qos), 0);
    // The byte is cleared so that the 9 can only come from the store and not from what the test
    // wrote into its own structure.
    qos.LunQosData[1] = 0;
    ASSERT_EQ(CoreGetTargetLunQoSData(device, &qos), 0);
    EXPECT_EQ(qos.LunQosData[1], 9);
}

TEST_F(SanStandIn, EventQueueAndPortState)
{
    ASSERT_EQ(San("events", "3,2"), 0);
    DUZDevice* device = Port();
    ASSERT_NE(device->DeviceAbilityFlags & DUZ_ABILITY_AEN_ENABLED, 0u);
    // One call works through both queued events: it asks for a rebuild and leaves the link up, and
    // the next call finds nothing and returns 0.
    EXPECT_EQ(CoreHandleAEN(), CORE_REBUILD_DEVICES);
    EXPECT_EQ(device->DeviceStatus, DEVICE_STATUS_LINK_UP);
    EXPECT_EQ(CoreHandleAEN(), 0);
    // The port state is changed in the store after the devices were initialized, so the handler
    // has a difference to notice.
    ASSERT_EQ(Tool("set 0 port.PortState 2"), 0);
    EXPECT_EQ(CoreHandlePortStateChange(), CORE_REBUILD_DEVICES);
    EXPECT_NE(device->DeviceStatus & DEVICE_STATUS_DOWN_NOTIFIED, 0);
}

TEST_F(SanStandIn, PortDatabaseOfEachMode)
{
    ASSERT_EQ(San("target.0.port", "21:00:00:24:ff:10:00:05"), 0);
    ASSERT_EQ(San("target.0.loop", "7"), 0);
    ASSERT_EQ(San("target.1.port", "21:00:00:24:ff:10:00:06"), 0);
    ASSERT_EQ(San("target.1.type", "nvme"), 0);
    // This target is listed under modes 7 and 8. Mode 7 therefore returns both targets, mode 8
    // only this one, and mode 16 none.
    ASSERT_EQ(San("target.1.db", "7,8"), 0);
    DUZDevice* device = Port();
    std::vector<SD_UINT8> buffer(300 + 2 * sizeof(DEVICEINFOENTRY));
    DEVICEINFO* info = reinterpret_cast<DEVICEINFO*>(buffer.data());
    // With 300 bytes only one entry is returned, but TotalDevices still gives 2, which tells the
    // caller that a larger buffer is needed.
    EXPECT_EQ(SDGetPortDatabase(device->DeviceHandle, 7, info, 300), SDERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(info->TotalDevices, 2u);
    EXPECT_EQ(info->ReturnListEntryCount, 1u);
    ASSERT_EQ(SDGetPortDatabase(device->DeviceHandle, 7, info, static_cast<SD_UINT32>(buffer.size())), 0u);
    ASSERT_EQ(info->ReturnListEntryCount, 2u);
    EXPECT_EQ(info->EntryList[0].LoopID, 7);
    EXPECT_EQ(info->EntryList[1].DeviceFlags, 0x800u);
    ASSERT_EQ(SDGetPortDatabase(device->DeviceHandle, 8, info, 300), 0u);
    EXPECT_EQ(info->TotalDevices, 1u);
    ASSERT_EQ(SDGetPortDatabase(device->DeviceHandle, 16, info, 300), 0u);
    EXPECT_EQ(info->TotalDevices, 0u);
}

TEST_F(SanStandIn, PortWithoutSanKeepsCountingItsCalls)
{
    DUZDevice* device = Port();
    SD_UINT8 page[64];
    EXPECT_EQ(CoreReadSFPData(device, SFP_ADDRESS_A0, page, sizeof(page)), -1);
    EXPECT_NE(Unsupported().find("SDReadSFPData instance=0"), std::string::npos);
}

}  // namespace
