// A fresh store under the test scratch folder, named by VADUDERI_SIM_DIR, for the flows run in process
// against the stand-in library; the device list, the user option ROM request and the reboot note are
// cleared after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "devicelist.h"
#include "flowskeleton.h"
#include "regionio.h"
#include "simstore.h"

template <class Test>
class StandInStore : public Test {
protected:
    // Makes base_ (below the scratch folder) with an empty store in base_/store.
    void MakeStore(const std::string& folder)
    {
        base_ = std::string(KESTRA_TEST_TMP) + "/" + folder;
        std::filesystem::remove_all(base_);
        std::filesystem::create_directories(base_);
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        setenv("VADUDERI_SIM_DIR", (base_ + "/store").c_str(), 1);
    }
    void TearDown() override
    {
        RemoveAllDevicesFromDeviceList();
        freeUserOptionROMReq();
        FlowTakeReboot();
    }

    vsim::Store store() const { return vsim::Store(base_ + "/store"); }

    std::string base_;
};
