// The real program updates a Corsac adapter without online support from image set 2: set 1 is written,
// then its records, and after a power cycle the adapter runs the new set. Run as root in a private
// mount namespace.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "corsac_e2e.h"
#include "flashmap.h"

namespace {

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The version of the image's region entry, as the listings show it.
std::string VersionOf(const flashimage::IltImage& layout, uint32_t code)
{
    for (const flashimage::IltEntry& entry : layout.entries) {
        if (entry.regionType != code)
            continue;
        char text[32];
        snprintf(text, sizeof text, "%d.%02d.%02d", entry.version.major, entry.version.minor, entry.version.sub);
        return text;
    }
    return "";
}

class OfflineRun : public corsac::StoreRun {
protected:
    void SetUp() override
    {
        flashimage::Bytes image;
        ASSERT_TRUE(vsim::packageImage(preset(), "newer-firmware", image));
        setUpStore("corsacoffline-e2e", image, "corsac.mbi");
    }

    // Set 2 runs: its record active and newer, the primary inactive.
    void runSetTwo()
    {
        vsim::Adapter adapter;
        ASSERT_TRUE(store().loadAdapter(added_.id, adapter));
        ASSERT_TRUE(store().writeRegion(adapter, *vsim::findRegion(adapter, 0x95),
                                        vsim::imageStatusRegion(vsim::kGlobalSignature25, false, 1, 0)));
        ASSERT_TRUE(store().writeRegion(adapter, *vsim::findRegion(adapter, 0x96),
                                        vsim::imageStatusRegion(vsim::kGlobalSignature25, true, 2, 0)));
        nsrun::Result boot = sim({"reboot", added_.id});
        ASSERT_NE(boot.out.find("boots image set 2"), std::string::npos) << boot.out << boot.err;
    }

    // Regions written, in journal order.
    std::vector<uint32_t> written() const
    {
        static const std::regex write("UpdateOptionRom\\S* .*region=(0x[0-9a-f]+) .* status=(0x0|0x20000100)\\b");
        std::vector<uint32_t> regions;
        std::smatch match;
        for (const std::string& line : store().journalLines())
            if (std::regex_search(line, match, write))
                regions.push_back(static_cast<uint32_t>(std::stoul(match[1].str(), nullptr, 16)));
        return regions;
    }
};

TEST_F(OfflineRun, FromSetTwoTheAdapterBootsTheNewSetOne)
{
    ASSERT_EQ(sim({"set-adapter", added_.id, "flash_capabilities", "0"}).exitCode, 0);
    runSetTwo();
    nsrun::Result before = run("/i");

    nsrun::Result update = run("/b " + std::to_string(added_.instances.front()) + " corsac.mbi");
    EXPECT_EQ(update.exitCode, 0) << update.out << update.err;
    // "/b" asks the library not to reset the adapter: the new set runs after the next reboot.
    EXPECT_NE(update.out.find("Flash update complete. Changes have been saved to adapter and a reboot is required.\n"),
              std::string::npos)
        << update.out;
    EXPECT_EQ(written(), (std::vector<uint32_t>{0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0x01, 0x95, 0x96, 0xDF, 0x14, 0x16}));

    nsrun::Result boot = sim({"reboot", added_.id});
    EXPECT_NE(boot.out.find("boots image set 1"), std::string::npos) << boot.out << boot.err;
    nsrun::Result after = run("/i");
    EXPECT_EQ(after.exitCode, 0) << after.out;
    const flashimage::IltImage layout = vsim::packageLayout(preset(), true, "newer-firmware");
    for (uint32_t code : {0x01u, 0xD3u}) {
        std::string line = (code == 0x01 ? "\nFirmware Version               : "
                                         : "\nRunning MPI Firmware Version   : ") +
                           VersionOf(layout, code) + "\n";
        EXPECT_EQ(CountOf(before.out, line), 0u) << before.out;
        EXPECT_EQ(CountOf(after.out, line), 2u) << after.out;
    }
    nsrun::Result query = run("/q");
    char image[64];
    snprintf(image, sizeof image, "Flash Image (MBI) Version      : %02d.%02d.%02d", layout.imageVersion.major,
             layout.imageVersion.minor, layout.imageVersion.sub);
    EXPECT_NE(query.out.find(image), std::string::npos) << query.out;
}

}  // namespace
