// The real program updates a Corsac adapter online ("/b" on its instance), run as root in a private
// mount namespace on a store, then lists it; a killed run leaves its session open until a reboot.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "corsac_fixture.h"
#include "nsrun.h"

namespace fs = std::filesystem;

namespace {

class CorsacOnlineRun : public testing::Test {
protected:
    void SetUp() override
    {
        base_ = std::string(KESTRA_TEST_TMP) + "/corsaconline-e2e/" +
                testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(base_);
        fs::create_directories(base_ + "/run");
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        const vsim::Preset& preset = *vsim::findPreset("corsac");
        char row[64];
        snprintf(row, sizeof row, "0x%04X,0x1077,%04X,%s,TRUE\n", preset.subSystemId, preset.deviceId, preset.model);
        std::ofstream(base_ + "/run/adapters.properties") << row;
        vsim::AddedAdapter added;
        ASSERT_TRUE(vsim::addAdapter(store(), preset, {}, added, &error)) << error;
        id_ = added.id;
        flashimage::Bytes image = corsac::image(preset);
        std::ofstream(base_ + "/run/image.mbi", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }

    vsim::Store store() const { return vsim::Store(base_ + "/store"); }

    nsrun::Result run(const std::string& arguments)
    {
        nsrun::Options options;
        options.cwd = base_ + "/run";
        options.env.push_back({"VADUDERI_SIM_DIR", base_ + "/store"});
        options.removed = {"/etc/adapters.properties", "/tmp/adapters.properties"};
        std::string program = std::string(KESTRA_BIN_DIR) + "/corvexflash-nosleep";
        return nsrun::run({"/bin/sh", "-c", program + " " + arguments + "; echo \"exit $?\""}, options);
    }

    // Output of vaduderi-sim on the store.
    std::string sim(const std::string& arguments)
    {
        std::string command =
            std::string(KESTRA_BIN_DIR) + "/vaduderi-sim --store " + base_ + "/store " + arguments + " 2>&1";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return out;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
        return out;
    }

    corsac::Calls callsSince(size_t first) const { return corsac::calls(store().journalLines(), first); }

    std::string base_;
    std::string id_;
};

// Versions of the image as the listings show them.
std::string firmwareText(const flashimage::IltImage& layout)
{
    for (const flashimage::IltEntry& entry : layout.entries) {
        if (entry.regionType != 0x01)
            continue;
        char text[32];
        snprintf(text, sizeof text, "%d.%02d.%02d", entry.version.major, entry.version.minor, entry.version.sub);
        return text;
    }
    return "";
}

std::string imageText(const flashimage::IltImage& layout)
{
    char text[32];
    snprintf(text, sizeof text, "%02d.%02d.%02d", layout.imageVersion.major, layout.imageVersion.minor,
             layout.imageVersion.sub);
    return text;
}

// A killed run leaves its session open: the next run is refused until the adapter reboots; then the
// update runs in the journal's order and the listings show the new running versions.
TEST_F(CorsacOnlineRun, UpdatesOnlineOnceAKilledRunsSessionEndsAtReboot)
{
    ASSERT_TRUE(store().saveAdapterFaults(id_, {{"kill_at_call", "3"}}));
    nsrun::Result killed = run("/b 0 image.mbi");
    EXPECT_NE(killed.out.find("exit 137"), std::string::npos) << killed.out << killed.err;
    ASSERT_TRUE(store().saveAdapterFaults(id_, {}));

    size_t mark = store().journalLines().size();
    nsrun::Result busy = run("/b 0 image.mbi");
    EXPECT_NE(busy.out.find("Flash update session in progress, please wait 15 minutes and try again."),
              std::string::npos)
        << busy.out;
    EXPECT_NE(busy.out.find("exit 13"), std::string::npos) << busy.out;
    EXPECT_EQ(callsSince(mark), corsac::Calls{"start=0x200000c0"});

    EXPECT_NE(sim("reboot " + id_).find("adapter " + id_ + " boots image set 1"), std::string::npos);
    mark = store().journalLines().size();
    nsrun::Result update = run("/b 0 image.mbi");
    EXPECT_NE(update.out.find(corsac::kDone), std::string::npos) << update.out << update.err;
    EXPECT_NE(update.out.find("exit 0"), std::string::npos) << update.out;
    EXPECT_EQ(callsSince(mark), corsac::kFromSetOne);

    const flashimage::IltImage layout = vsim::packageLayout(*vsim::findPreset("corsac"), true);
    nsrun::Result info = run("/i");
    EXPECT_NE(info.out.find("\nFirmware Version               : " + firmwareText(layout)), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("\nFlash Firmware Version         : " + firmwareText(layout)), std::string::npos);
    nsrun::Result query = run("/q");
    EXPECT_NE(query.out.find("Flash Image (MBI) Version      : " + imageText(layout)), std::string::npos)
        << query.out;
    EXPECT_NE(query.out.find("exit 0"), std::string::npos);
}

}  // namespace
