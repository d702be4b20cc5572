// Device list start-up over a scripted store: probing, retries, duplicates and the property records.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <cstring>

#include "adapterentry.h"
#include "corememory.h"
#include "device_fixture.h"
#include "drivercaps.h"
#include "targetdiscovery.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Prepares stores with no adapters, slow ports or duplicate names, runs the start-up over them and
// checks the device list, the sleep counters and the driver's answers. The fixture tests set up
// the store first and call Startup afterwards; clean-up happens in TearDown, or earlier where the
// state after closing is the point. The plain tests at the end need no store. They build targets,
// LUNs and working-list copies by hand and check who has to release them.
TEST_F(DeviceStoreTest, NoAdapterGivesEmptyLists)
{
    Startup();
    EXPECT_EQ(GetDeviceList()->count, 0u);
    EXPECT_EQ(GetMyDeviceList()->count, 0u);
    EXPECT_EQ(g_SleepCalls, 0);
}

TEST_F(DeviceStoreTest, NotReadyInstanceIsRetriedSixTimesThenSkipped)
{
    Add("fc8g");
    Add("fc8g");
    Add("fc8g");
    // Seven failures are the first attempt plus six retries, so instance 3 uses up the whole
    // allowance and is given up.
    SetPortFault(3, "not_ready_opens", "7");
    // One failure would normally cost one retry. Instance 4 follows directly on the one given up,
    // with no successful open between them, so it is skipped without another sleep and the count
    // stays at 6.
    SetPortFault(4, "not_ready_opens", "1");
    Startup();
    EXPECT_EQ(g_SleepCalls, 6);
    // Six waits of five seconds each.
    EXPECT_EQ(g_SleptSeconds, 30u);
    EXPECT_THAT(DeviceInstances(), ElementsAre(0, 1, 2, 5));
}

TEST_F(DeviceStoreTest, SuccessfulOpenResetsTheRetries)
{
    Add("fc8g");
    Add("fc8g");
    SetPortFault(1, "not_ready_opens", "2");
    SetPortFault(3, "not_ready_opens", "2");
    Startup();
    // Both ports fail twice and open on the third attempt: 2 + 2 sleeps, and no port is lost.
    EXPECT_EQ(g_SleepCalls, 4);
    EXPECT_THAT(DeviceInstances(), ElementsAre(0, 1, 2, 3));
}

TEST_F(DeviceStoreTest, DuplicatePortIsClosedAndDropped)
{
    Add("fc8g");
    Add("fc8g");
    vsim::Port first;
    ASSERT_TRUE(store().loadPort(0, first));
    // Instance 2 is the first port of the second adapter. It takes over the node name, port name
    // and port ID of instance 0, and the earlier instance is the one that stays in the list.
    SetPort(2, "node.WWN", vsim::hexBytes(first.records.node.WWN, 8, ':'));
    SetPort(2, "port.WWN", vsim::hexBytes(first.records.port.WWN, 8, ':'));
    SetPort(2, "port.PortID", vsim::hexBytes(first.records.port.PortID, 4, ':'));
    Startup();
    EXPECT_THAT(DeviceInstances(), ElementsAre(0, 1, 3));
    // The stand-in reuses a released handle slot: instance 3 got the dropped instance's handle.
    std::vector<int> handles;
    for (DUZDevice* d = GetDeviceList()->first; d != nullptr; d = d->next)
        handles.push_back(d->DeviceHandle);
    EXPECT_THAT(handles, ElementsAre(1, 2, 3));
}

TEST_F(DeviceStoreTest, DevicesCarryPropertiesNvramAndNoTargets)
{
    Add("tove", 4);
    Startup();
    ASSERT_EQ(GetDeviceList()->count, 4u);
    for (DUZDevice* d = GetDeviceList()->first; d != nullptr; d = d->next) {
        EXPECT_EQ(d->DeviceChipProperty.DeviceID, 0x2081);
        EXPECT_EQ(d->DeviceNodeProperty.InterfaceType, 1);
        EXPECT_EQ(d->ImageSetUpdatingInProgress, 'U');
        EXPECT_EQ(d->TargetList.count, 0u);
        EXPECT_NE(d->DeviceAbilityFlags & DUZ_ABILITY_AEN_ENABLED, 0u);
        // The image is raw bytes and not a string, so exactly the four signature bytes are
        // compared, including the blank.
        EXPECT_EQ(memcmp(d->DeviceCurrentNVRAM, "NXC ", 4), 0);
        EXPECT_TRUE(CoreIsDriverWithRemotePortInfoSupport(d));
    }
}

TEST_F(DeviceStoreTest, NormalRunMakesNoDiscoveryOnlyCall)
{
    Add("tove");
    Add("corsac");
    Add("fc8g");
    Startup();
    // Cleaning up before the check includes the calls made during shutdown.
    Cleanup();
    EXPECT_THAT(store().unsupportedLines(), IsEmpty());
}

TEST_F(DeviceStoreTest, CleanupClosesEveryHandle)
{
    Add("tove", 4);
    Add("fc4g");
    Startup();
    // The handles have to be collected now, because Cleanup releases the list entries that hold
    // them.
    std::vector<int> handles;
    for (DUZDevice* d = GetDeviceList()->first; d != nullptr; d = d->next)
        handles.push_back(d->DeviceHandle);
    // Four ports of the first adapter and two of the second.
    ASSERT_EQ(handles.size(), 6u);
    Cleanup();
    for (int handle : handles) {
        DRIVERPROPERTY property;
        // A closed handle must be refused by the driver; any other answer means it was left open.
        EXPECT_EQ(SDGetHbaDeviceDriverProperty(handle, &property), SDERR_INVALID_HANDLE) << handle;
    }
}

TEST_F(DeviceStoreTest, DiscoveryOnStillListsPortsWithoutTargets)
{
    Add("tove", 2);
    std::string path = configDir();
    OSSSetConfigPath(path.c_str(), static_cast<SD_UINT32>(path.size() + 1));
    // The steps are written out because Startup would switch discovery off. This also leaves
    // started_ false, so TearDown does nothing and the test has to uninitialise the library
    // itself.
    CoreInitialize();
    CoreSetTargestLUNDiscoveryOption(1);
    CoreInitializeDevices();
    EXPECT_EQ(GetDeviceList()->count, 2u);
    for (DUZDevice* d = GetDeviceList()->first; d != nullptr; d = d->next)
        EXPECT_EQ(d->TargetList.count, 0u);
    EXPECT_EQ(RetrieveTargetSummaryForDevice(GetDeviceList()->first), 0);
    EXPECT_EQ(CoreUpdateLunOSDeviceName(), 0);
    // The option outlives this test, so it is put back to the value the other tests work with.
    CoreSetTargestLUNDiscoveryOption(0);
    CoreUninitialize();
}

TEST(DeviceList, LunWithKnownIdIsRefused)
{
    DUZTarget* target = CreateNewTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->TargetType, static_cast<SD_UINT32>(DUZ_TARGET_TYPE_UNTYPED));
    DUZLun* first = CreateNewLun();
    DUZLun* second = CreateNewLun();
    first->LunID = 5;
    second->LunID = 5;
    EXPECT_EQ(AddLunToLunList(target, first), 0);
    // The LUN ID alone decides: the second object is a different one but also has ID 5.
    EXPECT_EQ(AddLunToLunList(target, second), -1);
    EXPECT_EQ(target->LunList.count, 1u);
    // The refused LUN still belongs to the caller, while the first one went to the target when it
    // was added.
    DeleteLun(second);
    EXPECT_EQ(DeleteTarget(target), 0);
    EXPECT_EQ(DeleteTarget(nullptr), -1);
}

TEST(DeviceList, DiscoveryOptionAcceptsOnlyZeroAndOne)
{
    CoreSetTargestLUNDiscoveryOption(1);
    CoreSetTargestLUNDiscoveryOption(2);
    // The 2 is ignored and not clamped or stored, so the 1 set before it stays.
    EXPECT_EQ(CoreGetTargestLUNDiscoveryOption(), 1);
    CoreSetTargestLUNDiscoveryOption(0);
    EXPECT_EQ(CoreGetTargestLUNDiscoveryOption(), 0);
}

TEST(DeviceList, PortNamesCompareAsHexText)
{
    // The names differ only in the last byte, so the comparison has to run through all eight. Only
    // the sign of the result counts.
    const SD_UINT8 low[8] = {0x21, 0, 0, 0x24, 0xff, 0, 0, 0x01};
    const SD_UINT8 high[8] = {0x21, 0, 0, 0x24, 0xff, 0, 0, 0x02};
    EXPECT_LT(CoreCompareIEPortName(low, high), 0);
    EXPECT_GT(CoreCompareIEPortName(high, low), 0);
    EXPECT_EQ(CoreCompareIEPortName(low, low), 0);
}

// A working-list copy that shares the target list of a device.
DUZDevice* LinkCopyOf(const DUZDevice& device)
{
    // Copies the struct member by member, so the copy's target list points at the same targets as
    // the device's.
    DUZDevice* copy = static_cast<DUZDevice*>(CoreZMalloc(sizeof(DUZDevice)));
    *copy = device;
    copy->next = nullptr;
    copy->prev = nullptr;
    DUZDeviceList* list = GetMyDeviceList();
    // Overwrites the working list without releasing anything, so the list must be empty before
    // this is called.
    list->first = copy;
    list->last = copy;
    list->count = 1;
    return copy;
}

// Tries three ways of releasing a copy in turn: emptying the working list, deleting one entry, and
// freeing a cloned list. After each of the first two, the targets are read through the original
// device, which still owns them.
TEST(WorkingListCopies, NeverFreeTheTargetsTheyShare)
{
    DUZDevice device;
    memset(&device, 0, sizeof(device));
    DUZTarget* target = CreateNewTarget();
    DUZLun* lun = CreateNewLun();
    ASSERT_EQ(AddLunToLunList(target, lun), 0);
    ASSERT_EQ(AddTargetToTargetList(&device, target), 0);

    DUZDevice* listed = LinkCopyOf(device);
    EXPECT_EQ(RemoveAllDevicesFromMyDeviceList(), 0);
    EXPECT_EQ(GetMyDeviceList()->count, 0u);
    EXPECT_EQ(device.TargetList.first->LunList.first->LunID, 0);
    // The copy is still used here, so emptying the list above must only unlink it.
    EXPECT_EQ(CloneFreeTolmDeviceList(listed), 0);

    DUZDevice* copy = LinkCopyOf(device);
    EXPECT_EQ(DeleteDUZDeviceFromDUZDeviceList(copy), 0);
    EXPECT_EQ(GetMyDeviceList()->first, nullptr);
    EXPECT_EQ(device.TargetList.first->LunList.count, 1u);

    // A list of one element on the stack: the count, then the same device as first and last.
    DUZDeviceList single = {1, &device, &device};
    DUZDevice* clones = CloneCopyDUZDeviceList(&single);
    ASSERT_NE(clones, nullptr);
    EXPECT_EQ(clones->TargetList.first, target);
    EXPECT_EQ(CloneFreeDUZDeviceList(clones), 0);
    // Comes last, since the copies above pointed to this target until they were released.
    EXPECT_EQ(RemoveAllTargetsFromTargetList(&device), 0);
    EXPECT_EQ(device.TargetList.count, 0u);
}

}  // namespace
