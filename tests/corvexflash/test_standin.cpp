// The core library against the stand-in management library: probing, host information and
// the failover queries through the stand-in's driver ioctl.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "devicelist.h"
#include "foapi.h"
#include "hostinfo.h"

namespace fs = std::filesystem;

namespace {

// Runs device probing and host queries against a store of simulated adapters that a command-line
// tool builds on disk. SetUp creates an empty store, names it in the environment and resets the
// device list; a test then adds ports through Tool before CoreInitializeDevices probes them. The
// device list is shared between tests, so TearDown empties it.
const std::string kTool = std::string(KESTRA_BIN_DIR) + "/vaduderi-sim";

class StandInTest : public testing::Test {
protected:
    void SetUp() override
    {
        store_ = (fs::path(KESTRA_TEST_TMP) /
                  ("standin-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())))
                     .string();
        // A store left by an earlier run would bring its ports into this test.
        fs::remove_all(store_);
        ASSERT_EQ(Tool("create"), 0);
        setenv("VADUDERI_SIM_DIR", store_.c_str(), 1);
        InitDeviceList();
    }
    void TearDown() override { RemoveAllDevicesFromDeviceList(); }

    int Tool(const std::string& arguments)
    {
        // The shell splits the command at blanks, so the store path must contain none. Only stdout
        // is dropped; error messages of the tool stay visible.
        return std::system((kTool + " --store " + store_ + " " + arguments + " >/dev/null").c_str());
    }

    std::string store_;
};

TEST_F(StandInTest, EmptyStoreGivesNoDeviceButTheApiVersion)
{
    CoreInitializeDevices();
    EXPECT_EQ(GetDeviceList()->count, 0u);
    HostInformation* info = CreateNewHostInformation();
    ASSERT_NE(info, nullptr);
    GetHostInformation(info);
    EXPECT_STREQ(info->FoApiVersion, "3.0.1 build9");
    EXPECT_STRNE(info->DuzApiVersion, "");
    EXPECT_EQ(info->FoApiCapabilities, 0u);
    // The driver version stays empty as there is no port to ask, while the API versions need none.
    EXPECT_STREQ(info->FoDriverVersion, "");
    DeleteHostInformation(info);
}

TEST_F(StandInTest, PortsAreOpenedAndAskedForFailover)
{
    ASSERT_EQ(Tool("add tove --ports 2"), 0);
    // Ports count from 0, so this gives failover to the second one.
    ASSERT_EQ(Tool("set 1 failover.Features 1"), 0);
    CoreInitializeDevices();
    ASSERT_EQ(GetDeviceList()->count, 2u);
    DUZDevice* first = GetDeviceList()->first;
    DUZDevice* second = first->next;
    EXPECT_EQ(first->DeviceAbilityFlags & DUZ_ABILITY_LUN_FAILOVER, 0u);
    EXPECT_NE(second->DeviceAbilityFlags & DUZ_ABILITY_LUN_FAILOVER, 0u);
    EXPECT_EQ(first->DeviceChipProperty.DeviceID, 0x2081);

    HostInformation* info = CreateNewHostInformation();
    ASSERT_NE(info, nullptr);
    GetHostInformation(info);
    // One port with failover out of two is not enough for a capability of the host.
    EXPECT_EQ(info->FoApiCapabilities, FO_CAPABILITY_NONE);
    EXPECT_STREQ(info->FoDriverVersion, "5.3.2");
    DeleteHostInformation(info);

    FODRIVERVERSION version = {};
    EXPECT_EQ(ISDFoGetFoDriverVersion(second->DeviceHandle, &version), 0u);
    // The text "5.3.2" comes back here as separate numbers.
    EXPECT_EQ(version.Version, 5);
    EXPECT_EQ(version.Subrevision, 2);
}

}  // namespace
