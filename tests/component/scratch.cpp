/*
 * Gives each test a folder of its own to write fixtures into and read results from, and a way to
 * enter it for a while. Folders are emptied when requested, not when the test ends, so results
 * stay on disk for inspection.
 */
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

std::string MakeScratchDir(const std::string& name)
{
    // Test cases run in parallel processes, so each gets its own folder.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string owner = test ? std::string(test->test_suite_name()) + "." + test->name() : "global";
    fs::path dir = fs::path(KESTRA_TEST_TMP) / "component" / owner / name;
    // A second request for the same name within one test wipes what the first one held.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

void WriteFile(const std::string& path, const std::string& contents)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteScript(const std::string& path, const std::string& body)
{
    WriteFile(path, "#!/bin/sh\n" + body);
    // Replaces the whole mode, giving 0750.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

ScopedChdir::ScopedChdir(const std::string& dir) : previous_(fs::current_path().string())
{
    if (chdir(dir.c_str()) != 0)
        throw std::runtime_error("cannot change into " + dir);
}

ScopedChdir::~ScopedChdir()
{
    // A destructor must not throw, and going on in the wrong folder would mislead later relative
    // paths.
    if (chdir(previous_.c_str()) != 0)
        std::terminate();
}
