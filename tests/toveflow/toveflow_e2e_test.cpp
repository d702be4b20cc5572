// The program (with the counting sleep) updates a Tove adapter of a store online ("/b" on its first
// instance), run as root in a private mount namespace; "/i" then shows the running versions of the
// new image set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "nsrun.h"
#include "package.h"
#include "presets.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

// Test and program share nothing but files: the store directory holds the adapter's state, and the
// run directory holds the image and the properties file. Each run starts a new process, so what
// "/i" shows afterwards must have been kept in the store.
class ToveRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        base_ = std::string(KESTRA_TEST_TMP) + "/toveflow-e2e";
        fs::remove_all(base_);
        fs::create_directories(base_ + "/run");
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        const vsim::Preset& preset = *vsim::findPreset("tove");
        char properties[64];
        // One line describing the adapter by the preset's own IDs and model. It goes into the run
        // directory, which is the program's working directory.
        snprintf(properties, sizeof properties, "0x%04X,0x1077,%04X,%s,TRUE\n", preset.subSystemId,
                 preset.deviceId, preset.model);
        std::ofstream(base_ + "/run/adapters.properties") << properties;
        ASSERT_TRUE(vsim::addAdapter(store(), preset, {}, added_, &error)) << error;
        flashimage::Bytes image;
        ASSERT_TRUE(vsim::packageImage(preset, "", image));
        std::ofstream(base_ + "/run/tove.mbi", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }

    // Builds a new store object over the same directory at each call, so the test reads what the
    // program has written in the meantime.
    vsim::Store store() const { return vsim::Store(base_ + "/store"); }

    // The arguments are taken by value because the program's path is put in front of them.
    nsrun::Result run(std::vector<std::string> arguments)
    {
        nsrun::Options options;
        options.cwd = base_ + "/run";
        options.env.push_back({"VADUDERI_SIM_DIR", base_ + "/store"});
        // Keeps a properties file of the host in /etc or /tmp from being used in place of the one
        // in the run directory.
        options.removed = {"/etc/adapters.properties", "/tmp/adapters.properties"};
        arguments.insert(arguments.begin(), std::string(KESTRA_BIN_DIR) + "/corvexflash-nosleep");
        return nsrun::run(arguments, options);
    }

    std::string base_;
    vsim::AddedAdapter added_;
};

// Journaled calls: region codes of successful writes, the session, attributes and activation.
std::vector<std::string> calls(const std::vector<std::string>& journal)
{
    // A region write that ended with status 0 is listed by its code, such as "0x9f". A failed
    // write does not match and is listed by its function name, so it breaks the comparison with
    // the expected codes.
    static const std::regex write("^SDUpdateOptionRom\\S* .* region=(0x[0-9a-f]+) .* status=0x0\\b");
    std::vector<std::string> out;
    std::smatch match;
    for (const std::string& line : journal) {
        if (std::regex_search(line, match, write))
            out.push_back(match[1].str());
        else
            out.push_back(line.substr(0, line.find(' ')));
    }
    return out;
}

TEST_F(ToveRun, UpdatesOnlineAndRunsTheNewSet)
{
    nsrun::Result before = run({"/i"});
    ASSERT_EQ(before.exitCode, 0) << before.out << before.err;
    EXPECT_NE(before.out.find("Firmware Version               : 9.10.01"), std::string::npos) << before.out;

    nsrun::Result update = run({"/b", std::to_string(added_.instances.front()), "tove.mbi"});
    EXPECT_EQ(update.exitCode, 0) << update.out << update.err;
    EXPECT_NE(update.out.find("Flash update complete. Changes have been saved to adapter.\n"), std::string::npos)
        << update.out;
    // The order matters: image regions are written inside the session, the firmware 0x2 follows
    // the attributes, and the status records 0x96, 0x95, 0x126 and 0x125 come last, so the switch
    // to the new set is recorded after its contents are written. Activation follows the end of the
    // session.
    const std::vector<std::string> expected = {
        "SDStartFlashUpdate", "0x9f",  "0x9",   "0xa",  "0x105", "0xf1",  "0x106",
        "0x107",              "0x108", "0xf0",  "0x109", "0x10a", "0x10b", "SDSendFlashUpdateFWAttributes",
        "0x2",                "0x124", "0x96",  "0x95", "0x126", "0x125", "SDEndFlashUpdate",
        "SDOnlineActivateFlashUpdate"};
    EXPECT_EQ(calls(store().journalLines()), expected);

    // The running version has changed along with the flash version, so the activation took effect
    // without a restart of the adapter.
    nsrun::Result after = run({"/i"});
    ASSERT_EQ(after.exitCode, 0) << after.out << after.err;
    EXPECT_NE(after.out.find("Firmware Version               : 9.11.01"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("Flash Firmware Version         : 9.11.01"), std::string::npos) << after.out;
}

}  // namespace
