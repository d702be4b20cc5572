// The real program updates a Corsac adapter online ("/b" on its instance), run as root in a private
// mount namespace on a store, then lists it; a killed run leaves its session open until a reboot.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "corsac_e2e.h"
#include "corsac_fixture.h"

namespace {

class CorsacOnlineRun : public corsac::StoreRun {
protected:
    void SetUp() override { setUpStore("corsaconline-e2e", corsac::image(preset()), "image.mbi"); }

    // The program's output ends with its exit status.
    nsrun::Result run(const std::string& arguments)
    {
        return shell(program() + " " + arguments + "; echo \"exit $?\"");
    }

    corsac::Calls callsSince(size_t first) const { return corsac::calls(store().journalLines(), first); }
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
    ASSERT_TRUE(store().saveAdapterFaults(added_.id, {{"kill_at_call", "3"}}));
    nsrun::Result killed = run("/b 0 image.mbi");
    EXPECT_NE(killed.out.find("exit 137"), std::string::npos) << killed.out << killed.err;
    ASSERT_TRUE(store().saveAdapterFaults(added_.id, {}));

    size_t mark = store().journalLines().size();
    nsrun::Result busy = run("/b 0 image.mbi");
    EXPECT_NE(busy.out.find("Flash update session in progress, please wait 15 minutes and try again."),
              std::string::npos)
        << busy.out;
    EXPECT_NE(busy.out.find("exit 13"), std::string::npos) << busy.out;
    EXPECT_EQ(callsSince(mark), corsac::Calls{"start=0x200000c0"});

    EXPECT_NE(sim({"reboot", added_.id}).out.find("adapter " + added_.id + " boots image set 1"), std::string::npos);
    mark = store().journalLines().size();
    nsrun::Result update = run("/b 0 image.mbi");
    EXPECT_NE(update.out.find(corsac::kDone), std::string::npos) << update.out << update.err;
    EXPECT_NE(update.out.find("exit 0"), std::string::npos) << update.out;
    EXPECT_EQ(callsSince(mark), corsac::kFromSetOne);

    const flashimage::IltImage layout = vsim::packageLayout(preset(), true);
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
