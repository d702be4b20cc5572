// What the Corsac end-to-end tests share: a store with one Corsac adapter, the adapters.properties
// that lists it and an image file in the run folder; the real program and vaduderi-sim run as root in
// a private mount namespace on that store.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsrun.h"
#include "package.h"
#include "presets.h"
#include "simstore.h"

namespace corsac {

class StoreRun : public testing::Test {
protected:
    // The store below KESTRA_TEST_TMP/area/<test name>, with image written to run/file.
    void setUpStore(const std::string& area, const flashimage::Bytes& image, const std::string& file)
    {
        base_ = std::string(KESTRA_TEST_TMP) + "/" + area + "/" +
                testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(base_);
        std::filesystem::create_directories(base_ + "/run");
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        char row[64];
        snprintf(row, sizeof row, "0x%04X,0x1077,%04X,%s,TRUE\n", preset().subSystemId, preset().deviceId,
                 preset().model);
        std::ofstream(base_ + "/run/adapters.properties") << row;
        ASSERT_TRUE(vsim::addAdapter(store(), preset(), {}, added_, &error)) << error;
        std::ofstream(base_ + "/run/" + file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }

    static const vsim::Preset& preset() { return *vsim::findPreset("corsac"); }
    vsim::Store store() const { return vsim::Store(base_ + "/store"); }

    // A shell command line in the run folder, with the store as the library's.
    nsrun::Result shell(const std::string& command)
    {
        nsrun::Options options;
        options.cwd = base_ + "/run";
        options.env.push_back({"VADUDERI_SIM_DIR", base_ + "/store"});
        options.removed = {"/etc/adapters.properties", "/tmp/adapters.properties"};
        return nsrun::run({"/bin/sh", "-c", command}, options);
    }
    static std::string program() { return std::string(KESTRA_BIN_DIR) + "/corvexflash-nosleep"; }
    nsrun::Result run(const std::string& arguments) { return shell(program() + " " + arguments); }

    nsrun::Result sim(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {std::string(KESTRA_BIN_DIR) + "/vaduderi-sim", "--store", base_ + "/store"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return nsrun::run(argv, nsrun::Options());
    }

    std::string base_;
    vsim::AddedAdapter added_;
};

}  // namespace corsac
