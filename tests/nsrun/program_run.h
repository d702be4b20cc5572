// A run folder with an adapter list and a store of the simulated platform, for tests that run the
// real program as root in a private mount namespace.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "nsrun.h"
#include "simstore.h"

class ProgramRun : public ::testing::Test {
protected:
    // Makes base_ (below the scratch folder) with an empty store in base_/store and the adapter list
    // in base_/run.
    void MakeRun(const std::string& folder, const char* properties)
    {
        base_ = std::string(KESTRA_TEST_TMP) + "/" + folder;
        std::filesystem::remove_all(base_);
        std::filesystem::create_directories(base_ + "/run");
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        std::ofstream(base_ + "/run/adapters.properties") << properties;
    }

    vsim::Store store() const { return vsim::Store(base_ + "/store"); }

    // Runs the shell command line, in base_/run unless the options name a folder, on the store.
    nsrun::Result runShell(const std::string& commandLine, nsrun::Options options = {})
    {
        options.cwd = options.cwd.empty() ? base_ + "/run" : options.cwd;
        options.env.push_back({"VADUDERI_SIM_DIR", base_ + "/store"});
        return nsrun::run({"/bin/sh", "-c", commandLine}, options);
    }

    static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    std::string base_;
};

// The program built with the counting sleep, with no adapter list but the run folder's.
class NoSleepRun : public ProgramRun {
protected:
    nsrun::Result run(const std::string& arguments)
    {
        nsrun::Options options;
        options.removed = {"/etc/adapters.properties", "/tmp/adapters.properties"};
        return runShell(std::string(KESTRA_BIN_DIR) + "/corvexflash-nosleep " + arguments, options);
    }
};
