// Device list built by probing the management library's instances.
#include <gtest/gtest.h>

#include "corelog.h"
#include "devicelist.h"
#include "fake_sdmapi.h"
#include "fake_sleep.h"
#include "workinglist.h"

namespace {

// Each test scripts ports in the fake management library, lets CoreInitializeDevices probe them,
// and then inspects the resulting device list. The fixture clears the fake and the sleep counter
// before the list is initialised. Teardown frees both the working list and the device list, and
// then requires that no handle is left open.
fake::Port MakePort(SD_UINT8 last, SD_UINT16 interfaceType = 1)
{
    // The value in last ends all three byte arrays, so two ports made with the same number look
    // like one port seen twice.
    fake::Port port = {{0x20, 0, 0, 0x24, 0xff, 0, 0, last}, {0x21, 0, 0, 0x24, 0xff, 0, 0, last}, {1, 2, last}, interfaceType};
    return port;
}

class DeviceListTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        fake::g_sleepCalls = 0;
        InitDeviceList();
    }
    void TearDown() override
    {
        CloneFreeTolmDeviceList(g_TolmDeviceList);
        RemoveAllDevicesFromDeviceList();
        EXPECT_EQ(fake::state().openedHandles, 0) << "every handle closed";
    }
};

TEST_F(DeviceListTest, NoAdapterGivesAnEmptyList)
{
    EXPECT_EQ(CoreInitializeDevices(), 0);
    EXPECT_EQ(GetDeviceList()->count, 0u);
    EXPECT_EQ(fake::g_sleepCalls, 0);
}

TEST_F(DeviceListTest, DriverNotReadyIsRetriedSixTimes)
{
    fake::state().ports = {MakePort(1), MakePort(2), MakePort(3), MakePort(4)};
    fake::state().driverNotReadyInstance = 3;
    // Seven refusals use up the first attempt and all six retries, so instance 3 is given up. Six
    // waits totalling 30 seconds make 5 seconds each.
    fake::state().driverNotReadyAnswers = 7;
    CoreInitializeDevices();
    EXPECT_EQ(fake::g_sleepCalls, 6);
    EXPECT_EQ(fake::g_sleptSeconds, 30u);
    EXPECT_EQ(GetDeviceList()->count, 3u) << "instance 3 skipped";
}

TEST_F(DeviceListTest, DuplicatesAreClosedAndDropped)
{
    fake::state().ports = {MakePort(1), MakePort(1), MakePort(2)};
    CoreInitializeDevices();
    EXPECT_EQ(GetDeviceList()->count, 2u);
    EXPECT_EQ(fake::state().openedHandles, 2);
    DUZDevice* first = GetDeviceList()->first;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->DeviceNumber, 0u);
    EXPECT_EQ(first->ImageSetUpdatingInProgress, 'U');
    EXPECT_EQ(GetDeviceList()->last->prev, first);
}

TEST_F(DeviceListTest, WorkingListIsSortedAndHoldsPhysicalPortsOnly)
{
    // The ports come unsorted and the third has interface type 3, which the working list leaves
    // out. Device numbers keep the probing order, so number 0 is the port ending in 2 and sits
    // last after sorting.
    fake::state().ports = {MakePort(2), MakePort(1), MakePort(3, 3)};
    CoreInitializeDevices();
    BuildHBADevices();
    DUZDeviceList* list = GetMyDeviceList();
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(list->first->DevicePortProperty.WWN[7], 1);
    EXPECT_EQ(list->first->prev, nullptr);
    EXPECT_EQ(list->last->DevicePortProperty.WWN[7], 2);
    EXPECT_EQ(list->last->prev, list->first);
    EXPECT_EQ(FindDeviceInDeviceListByDeviceNumber(0), list->last);
    EXPECT_EQ(FindDeviceInDeviceListByDeviceNumber(2), nullptr);
}

}  // namespace
