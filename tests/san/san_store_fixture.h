// A store of one single-port Tove adapter, made with the store tool and named by VADUDERI_SIM_DIR,
// for tests of the core against the stand-in management library.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class SanStore : public testing::Test {
protected:
    explicit SanStore(const char* prefix) : prefix_(prefix) {}

    void SetUp() override
    {
        store_ = (std::filesystem::path(KESTRA_TEST_TMP) /
                  (prefix_ + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())))
                     .string();
        std::filesystem::remove_all(store_);
        ASSERT_EQ(Tool("create"), 0);
        ASSERT_EQ(Tool("add tove --ports 1"), 0);
        ASSERT_EQ(Tool("set 0 driver.LunsPerTarget 64"), 0);
        setenv("VADUDERI_SIM_DIR", store_.c_str(), 1);
    }

    int Tool(const std::string& arguments)
    {
        const std::string tool = std::string(KESTRA_BIN_DIR) + "/vaduderi-sim";
        return std::system((tool + " --store " + store_ + " " + arguments + " >/dev/null").c_str());
    }
    // The text of a file of the store; empty when it is missing.
    std::string StoreText(const std::string& name)
    {
        std::ifstream in(store_ + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string store_;

private:
    std::string prefix_;
};
