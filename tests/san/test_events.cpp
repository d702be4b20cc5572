// Events, port states, LUN current paths and the failover statistics switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corelog.h"
#include "devicelist.h"
#include "events.h"
#include "fake_sleep.h"
#include "san_fake.h"
#include "trace_capture.h"

namespace {

class EventTest : public testing::Test {
protected:
    // Hooks, alarms, trace, the skip flag and the device list are global, so each test starts by
    // clearing them. The list is initialised before the device is added to it.
    void SetUp() override
    {
        sanfake::reset();
        sanfake::alarms().clear();
        sanfake::trace().clear();
        CoreSetSkipAen(0);
        InitDeviceList();
        device_ = CreateNewDevice();
        device_->DeviceNumber = 3;
        device_->DeviceAbilityFlags = DUZ_ABILITY_AEN_ENABLED | DUZ_ABILITY_LUN_FAILOVER;
        AddDeviceToDeviceList(device_);
    }
    void TearDown() override
    {
        // A test that stops early after setting the flag must not pass it on to the next one.
        CoreSetSkipAen(0);
        RemoveAllDevicesFromDeviceList();
    }
    // Installs a hook that answers with these codes. The codes are captured by value because the
    // parameter is gone by the time the hook runs. A non-zero reported count lets the hook claim
    // more events than it wrote.
    void Events(std::vector<SD_UINT32> codes, SD_UINT32 reported = 0)
    {
        sanfake::hooks().aen = [codes, reported](ASYNCEVENT* events, SD_UINT32 size, SD_UINT32* count) {
            EXPECT_EQ(size, 1024u);
            for (size_t i = 0; i < codes.size() && i < size / sizeof(ASYNCEVENT); ++i)
                events[i].EventCode = codes[i];
            *count = reported ? reported : static_cast<SD_UINT32>(codes.size());
            return 0u;
        };
    }
    DUZDevice* device_ = nullptr;
};

// before and after are the device status around one CoreHandleAEN call; alarms is the number that
// call must raise.
struct EventCase {
    const char* label;
    std::vector<SD_UINT32> codes;
    SD_UINT32 reported;
    SD_INT32 before;
    SD_INT32 result;
    SD_INT32 after;
    size_t alarms;
};

TEST_F(EventTest, EventTable)
{
    // Events of one call are merged before the device is judged: down then up leaves 0x8 and one
    // alarm, while down alone leaves 0x1001. Codes 1 and 8 add 0x4 and 0x200 and share one alarm.
    // A status that was already set raises none, as the row starting at 0x4 shows. A claimed count
    // of 70 must be cut to the 64 events that fit the buffer.
    const EventCase cases[] = {
        {"down then up", {3, 2}, 0, 0, CORE_REBUILD_DEVICES, 0x8, 1},
        {"down", {3}, 0, 0, CORE_REBUILD_DEVICES, 0x1001, 1},
        {"lip and dport", {1, 8}, 0, 0, 0, 0x204, 1},
        {"unknown and lip reset", {0, 7, 4, 12}, 0, 0, 0, 0, 0},
        {"same status again", {1}, 0, 0x4, 0, 0x4, 0},
        {"device update", {6}, 0, 0, CORE_REBUILD_DEVICES, 0x10, 1},
        {"70 events", std::vector<SD_UINT32>(64, 9), 70, 0, 0, 0x10000, 1},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.label);
        sanfake::alarms().clear();
        sanfake::trace().clear();
        device_->DeviceStatus = c.before;
        Events(c.codes, c.reported);
        EXPECT_EQ(CoreHandleAEN(), c.result);
        EXPECT_EQ(device_->DeviceStatus, c.after);
        EXPECT_EQ(sanfake::alarms().size(), c.alarms);
        // The text is compared as the core writes it, spelling included, and must appear for the
        // row with 70 events alone.
        EXPECT_EQ(sanfake::TraceHas("ajusted count to 64"), c.reported == 70);
    }
    device_->DeviceAbilityFlags = 0;
    EXPECT_EQ(CoreHandleAEN(), 0);
    // Seven rows gave seven queries, so the call without the AEN ability did not reach the
    // library.
    EXPECT_EQ(sanfake::count("SDGetAen"), 7);
}

TEST_F(EventTest, PortComesBackUp)
{
    sanfake::hooks().port.PortState = 1;
    sanfake::hooks().port.LinkState2 = 4;
    // The port is up again: 0x1001 and 0x20 are cleared from 0x1061, and 0x40, which is not tied
    // to the link, has to survive.
    device_->DeviceStatus = 0x1001 | 0x40 | 0x20;
    EXPECT_EQ(CoreHandlePortStateChange(), CORE_REBUILD_DEVICES);
    EXPECT_EQ(sanfake::alarms().size(), 1u);
    EXPECT_EQ(device_->DeviceStatus, 0x40);

    device_->DeviceStatus = 0x1001;
    // With the skip flag set the change still raises its alarm, but the result is 0 and no rebuild
    // is asked for.
    CoreSetSkipAen(1);
    sanfake::alarms().clear();
    EXPECT_EQ(CoreHandlePortStateChange(), 0);
    EXPECT_EQ(sanfake::alarms().size(), 1u);

    // Bit 0x1 without 0x1000 is cleared and asks for a rebuild, but raises no alarm.
    device_->DeviceStatus = 0x1;
    CoreSetSkipAen(0);
    sanfake::alarms().clear();
    EXPECT_EQ(CoreHandlePortStateChange(), CORE_REBUILD_DEVICES);
    EXPECT_EQ(sanfake::alarms().size(), 0u);
    EXPECT_EQ(device_->DeviceStatus, 0);
}

TEST_F(EventTest, PortGoesDown)
{
    sanfake::hooks().port.PortState = 2;
    sanfake::hooks().port.LinkState1 = 2;
    sanfake::hooks().port.LinkState2 = 5;
    device_->DeviceStatus = 0x20;
    EXPECT_EQ(CoreHandlePortStateChange(), CORE_REBUILD_DEVICES);
    EXPECT_EQ(device_->DeviceStatus, 0x1001 | 0x80 | 0x200);
    // The port state is unchanged, so the second call finds nothing new. The two alarms counted
    // next therefore both come from the first call.
    EXPECT_EQ(CoreHandlePortStateChange(), 0);
    EXPECT_EQ(sanfake::alarms().size(), 2u);
    // A failed port query is not treated as a port that went down, so it asks for no rebuild.
    sanfake::hooks().portStatus = SDERR_DRIVER_FAILED;
    EXPECT_EQ(CoreHandlePortStateChange(), 0);
}

TEST_F(EventTest, LunCurrentPaths)
{
    DUZTarget* target = CreateNewTarget();
    target->TargetAgentFlags = 0x2;
    target->TargetFlags = 0x1;
    const SD_UINT8 wwpn[8] = {0x50, 1, 2, 3, 4, 5, 6, 7};
    memcpy(target->DiscTargetProperty.PortWWN, wwpn, 8);
    AddTargetToTargetList(device_, target);
    // Each LUN has its own outcome: 1 moves to this path, 2 moves to another adapter, 3 has the
    // path index 255, and 5000 gets no index from the hook.
    const SD_UINT16 ids[] = {1, 2, 3, 5000};
    for (SD_UINT16 id : ids) {
        DUZLun* lun = CreateNewLun();
        lun->LunID = id;
        lun->LunIsCurrentPath = 1;
        AddLunToLunList(target, lun);
    }
    // LUN 1 starts off the current path, so that it is the one that gains it.
    target->LunList.first->LunIsCurrentPath = 0;
    sanfake::hooks().foGetPaths = [&](const FOGETPATHS* query, FOPATHSINFO* paths) {
        EXPECT_EQ(query->HbaInstance, 3);
        EXPECT_EQ(query->HbaAddr.AddressType, SD_ADDRESS_NODE_WWN);
        paths->HbaInstance = 3;
        // The array is indexed by LUN ID and names an entry of PathEntry. Entry 0 has this
        // adapter's instance and the target's port name, so it is this path; entry 1 belongs to
        // instance 4.
        paths->CurrentPathIndex[1] = 0;
        paths->CurrentPathIndex[2] = 1;
        paths->CurrentPathIndex[3] = 255;
        paths->PathEntry[0].HbaInstance = 3;
        memcpy(paths->PathEntry[0].PortName, wwpn, 8);
        paths->PathEntry[1].HbaInstance = 4;
        return 0u;
    };
    EXPECT_EQ(CoreHandleLunPathChange(), 0);
    DUZLun* lun = target->LunList.first;
    EXPECT_EQ(lun->LunIsCurrentPath, 1);
    EXPECT_EQ(lun->next->LunIsCurrentPath, 0);
    // Neither 255 nor an ID without an entry says anything about the path, so LUNs 3 and 5000 keep
    // their flag.
    EXPECT_EQ(lun->next->next->LunIsCurrentPath, 1);
    EXPECT_EQ(lun->next->next->next->LunIsCurrentPath, 1);
    // The alarm is for the LUN that gained the path; LUN 2 losing it raises none.
    ASSERT_EQ(sanfake::alarms().size(), 1u);
    EXPECT_EQ(sanfake::alarms()[0].type, ALARM_PATH);
    EXPECT_EQ(sanfake::alarms()[0].text, "00:00:00:00:00:00:00:00,50:01:02:03:04:05:06:07,1,1");
}

TEST_F(EventTest, StatisticsSwitch)
{
    // This variable plays the driver's stored parameters: the get hook reads it and the set hook
    // writes it, so a change lasts between calls.
    SD_UINT32 flags = 0;
    sanfake::hooks().foGetParams = [&](FOPARAMS* params) {
        params->Flags = flags;
        return 0u;
    };
    sanfake::hooks().foSetParams = [&](const FOPARAMS* params) {
        flags = params->Flags;
        return 0u;
    };
    // The statistics bit is already clear, so nothing may be written to the driver.
    EXPECT_EQ(CoreFOStopStatistics(), 0);
    EXPECT_EQ(sanfake::count("ISDFoSetSysParams"), 0);
    EXPECT_EQ(CoreFOStartStatistics(), 0);
    EXPECT_EQ(flags, 2u);
    EXPECT_EQ(CoreFOStopStatistics(), 0);
    EXPECT_EQ(flags, 0u);
    sanfake::hooks().foSetParams = [](const FOPARAMS*) { return SDERR_FO_DRIVER_ERROR; };
    EXPECT_EQ(CoreFOStartStatistics(), -1);
    device_->DeviceAbilityFlags = 0;
    EXPECT_EQ(CoreFOStartStatistics(), -1);
}

}  // namespace

namespace {

int g_passes = 0;

}  // namespace

// Wrapped OSSContinueCorePollingLoop(): the loop runs the passes a test asks for.
extern "C" SD_INT32 __wrap__Z26OSSContinueCorePollingLoopv()
{
    // The decrement comes after the test: with g_passes at 2 the answers are 1, 1 and 0, which
    // gives two passes. The function name holds the mangled name of the real one, so a change of
    // that signature needs a new name here.
    return g_passes-- > 0 ? 1 : 0;
}

// Wrapped OSSPreCorePollingLoop(), which ends the host process when no port was found.
extern "C" SD_INT32 __wrap__Z21OSSPreCorePollingLoopv()
{
    // A return of 0 lets the polling loop start without any port.
    return 0;
}

namespace {

TEST(PollingLoop, PassesHandleEventsAndSleep)
{
    sanfake::reset();
    sanfake::trace().clear();
    // No store is made under this name, so the loop runs without adapters.
    std::string empty = std::string(KESTRA_TEST_TMP) + "/san-no-store";
    setenv("VADUDERI_SIM_DIR", empty.c_str(), 1);
    fake::g_sleepCalls = 0;
    g_passes = 2;
    CorePollingLoop();
    // One sleep for each pass, and none after the loop has ended.
    EXPECT_EQ(fake::g_sleepCalls, 2);
    EXPECT_TRUE(sanfake::TraceHas("CorePollingLoop() starting..."));
    EXPECT_TRUE(sanfake::TraceHas("CorePollingLoop() ending..."));
    RemoveAllDevicesFromDeviceList();
}

}  // namespace
