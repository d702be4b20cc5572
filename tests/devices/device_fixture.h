// A store of simulated adapters under the test scratch folder, and the start-up and clean-up of the
// device list and working list over it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adapterentry.h"
#include "corelog.h"
#include "devicelist.h"
#include "nvram.h"
#include "oss.h"
#include "presets.h"
#include "proptext.h"
#include "simstore.h"
#include "workinglist.h"

// Counted by the replacement of OSSSleep linked into the test program.
extern int g_SleepCalls;
// Sums the seconds asked for, so a test can check how long the waits were as well as how many
// there were.
extern unsigned g_SleptSeconds;

// The port of the given instance in the device list, or in the working list.
inline DUZDevice* DeviceNumber(uint32_t instance)
{
    for (DUZDevice* d = GetDeviceList()->first; d != nullptr; d = d->next) {
        if (d->DeviceNumber == instance)
            return d;
    }
    return nullptr;
}

// Gives null when no entry of the working list has that instance, so the caller must check before
// using the result.
inline DUZDevice* WorkingPort(uint32_t instance)
{
    for (DUZDevice* d = GetMyDeviceList()->first; d != nullptr; d = d->next) {
        if (d->DeviceNumber == instance)
            return d;
    }
    return nullptr;
}

// Gives each test a store folder of its own. A test first adds adapters and faults, then calls
// Startup, which reads them; what is changed later can't influence that start-up. The store lives
// on disk, so the helpers load a record, change it and save it back.
class DeviceStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Parameterised tests have slashes in their names, which would turn into extra folder
        // levels: Suite/Case.Test/0 becomes Suite_Case.Test_0.
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        dir_ = std::string(KESTRA_TEST_TMP) + "/devices/" + name;
        // Clears what an earlier run left behind, so instance numbers and faults start afresh. A
        // folder that doesn't exist is no error here.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ + "/config");
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        setenv("VADUDERI_SIM_DIR", dir_.c_str(), 1);
        // These counters are globals and keep their values from one test to the next unless they
        // are reset here.
        g_SleepCalls = 0;
        g_SleptSeconds = 0;
    }

    // Harmless after a test that has already called Cleanup, because started_ is false by then.
    void TearDown() override { Cleanup(); }

    vsim::Store store() const { return vsim::Store(dir_); }
    std::string configDir() const { return dir_ + "/config/"; }
    const std::string& dir() const { return dir_; }

    // A port count of 0 leaves the number to the preset; fc8g then gets two instances. The
    // function returns a value, so it can't use ASSERT, and the null check inside the second
    // EXPECT keeps an unknown preset from being dereferenced.
    std::vector<uint32_t> Add(const std::string& preset, uint32_t ports = 0)
    {
        const vsim::Preset* found = vsim::findPreset(preset);
        EXPECT_NE(found, nullptr) << preset;
        vsim::AddOptions options;
        options.ports = ports;
        vsim::AddedAdapter added;
        std::string error;
        EXPECT_TRUE(found != nullptr && vsim::addAdapter(store(), *found, options, added, &error)) << error;
        return added.instances;
    }

    // A failed ASSERT in here leaves only this helper. The test itself goes on, with the failure
    // recorded.
    void SetPort(uint32_t instance, const std::string& key, const std::string& value)
    {
        vsim::Port port;
        ASSERT_TRUE(store().loadPort(instance, port));
        std::string error;
        ASSERT_TRUE(vsim::setRecordField(port.records, key, value, &error)) << error;
        ASSERT_TRUE(store().savePort(port));
    }

    void SetNvramVariable(uint32_t instance, uint32_t variable, uint32_t value)
    {
        vsim::Bytes image;
        ASSERT_TRUE(store().readNvram(instance, SD_NVRAM_CURRENT, image));
        ASSERT_TRUE(vsim::setNvramVariable(image.data(), variable, value));
        ASSERT_TRUE(store().writeNvram(instance, SD_NVRAM_CURRENT, image));
    }

    void SetPortFault(uint32_t instance, const std::string& key, const std::string& value)
    {
        // Starts from the faults already stored, so setting a second key keeps the first.
        vsim::KeyValues faults = store().portFaults(instance);
        faults[key] = value;
        ASSERT_TRUE(store().savePortFaults(instance, faults));
    }

    void WriteConfigFile(const std::string& name, const std::string& content)
    {
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before the caller goes on.
        std::ofstream(configDir() + name, std::ios::binary) << content;
    }

    // The start-up of corvexflash from the core library up to the working list, discovery off.
    void Startup()
    {
        std::string path = configDir();
        // The length counts the terminating zero, hence the + 1.
        OSSSetConfigPath(path.c_str(), static_cast<SD_UINT32>(path.size() + 1));
        CoreInitialize();
        CoreSetTargestLUNDiscoveryOption(0);
        CoreInitializeDevices();
        BuildHBADevices();
        started_ = true;
    }

    void Cleanup()
    {
        // Lets a test clean up early to look at the state afterwards, and makes the call from
        // TearDown do nothing in that case or when Startup never ran.
        if (!started_)
            return;
        CoreUninitialize();
        CloneFreeTolmDeviceList(g_TolmDeviceList);
        RemoveAllAdaptersFromAdapterList();
        RemoveAllDevicesFromMyDeviceList();
        started_ = false;
    }

    // Keeps the list order, so a comparison with ElementsAre checks the order as well as the
    // members.
    std::vector<uint32_t> DeviceInstances() const
    {
        std::vector<uint32_t> instances;
        for (DUZDevice* d = GetDeviceList()->first; d != nullptr; d = d->next)
            instances.push_back(d->DeviceNumber);
        return instances;
    }

    std::vector<uint32_t> WorkingInstances() const
    {
        std::vector<uint32_t> instances;
        for (DUZDevice* d = GetMyDeviceList()->first; d != nullptr; d = d->next)
            instances.push_back(d->DeviceNumber);
        return instances;
    }

private:
    std::string dir_;
    bool started_ = false;
};
