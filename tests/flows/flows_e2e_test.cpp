// The program (built with the counting sleep) flashes package images into the single-bank adapters
// of a store ("/b" on one instance), run as root in a private mount namespace.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../nsrun/program_run.h"
#include "faults.h"
#include "flashmap.h"
#include "nsrun.h"
#include "package.h"
#include "presets.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

class FlowRun : public NoSleepRun {
protected:
    // The properties line given here describes the brannik adapter; tests for another preset
    // overwrite the file before running the program.
    void SetUp() override { MakeRun("flows-e2e-" + testName(), "0x015E,0x1077,8001,KLE8242,TRUE\n"); }

    // An R7V adapter and its package image as "r7v.mbi".
    vsim::AddedAdapter addR7V()
    {
        const vsim::Preset& preset = *vsim::findPreset("r7v");
        // Opening the stream truncates the file, so this line replaces the one from SetUp. The IDs
        // must be those of the preset, or the program would not find its adapter listed.
        std::ofstream(base_ + "/run/adapters.properties") << "0x0213,0x1077,8021,KLE8262,TRUE\n";
        vsim::AddedAdapter added;
        std::string error;
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function that returns one.
        EXPECT_TRUE(vsim::addAdapter(store(), preset, {}, added, &error)) << error;
        flashimage::Bytes image;
        EXPECT_TRUE(vsim::packageImage(preset, "", image));
        std::ofstream(base_ + "/run/r7v.mbi", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return added;
    }
};

// Regions written, in journal order.
std::vector<uint32_t> writtenRegions(const std::vector<std::string>& journal)
{
    // 0x20000100 counts as written: the library accepted the data and put off the reset. Rejected
    // writes have another status and are left out.
    static const std::regex write("UpdateOptionRom\\S* .* region=(0x[0-9a-f]+) .* status=(0x0|0x20000100)\\b");
    std::vector<uint32_t> regions;
    std::smatch match;
    for (const std::string& line : journal) {
        if (std::regex_search(line, match, write))
            regions.push_back(static_cast<uint32_t>(std::stoul(match[1].str(), nullptr, 16)));
    }
    return regions;
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// One successful update per family. The tests compare the writes in order, so the list fixes the
// sequence as well as the set of regions.
struct FlowCase {
    const char* preset;
    int exitCode;
    const char* text;
    std::vector<uint32_t> writes;  // image regions in the family's order, then memo block and VPD regions
    // Six digits, two per version part: "020401" is shown by the program as 02.04.01.
    const char* rm;                // "RM" of the package's multiboot version
};

// The multi-port adapters of the store are told to reboot.
const char kReboot[] = "You must reboot in order for the changes to become effective.";

const FlowCase kFlowCases[] = {
    // Its subsystem IDs are not on the EDC list: region 0x45 is skipped.
    {"brannik", 201, kReboot, {0x41, 0x40, 0x07, 0x01, 0x14, 0x16, 0x2C, 0x2D}, "020401"},
    {"r7v", 201, kReboot, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97, 0x81}, "030308"},
    {"tamsel-cna", 201, kReboot, {0x07, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0xDF, 0x81, 0x14, 0x16},
     "010802"},
    {"tamsel", 201, kReboot, {0x07, 0x01, 0x89, 0x14, 0x16}, "030601"},
};

// The "RM" keyword value of a VPD region.
std::string RmKeyword(const flashimage::Bytes& vpd)
{
    // The first bound covers the two letters and the length byte, the second the value itself. For
    // "RM", 6, "020401" at offset i, the value is the bytes from i + 3 to i + 8. A chance "RM"
    // whose length would run past the end is skipped and the search goes on.
    for (size_t i = 0; i + 3 <= vpd.size(); i++) {
        if (vpd[i] == 'R' && vpd[i + 1] == 'M' && i + 3 + vpd[i + 2] <= vpd.size())
            return std::string(vpd.begin() + static_cast<long>(i + 3), vpd.begin() + static_cast<long>(i + 3 + vpd[i + 2]));
    }
    // No version equals the empty string, so a missing keyword fails the comparison in the test.
    return "";
}

// FlowRun is already a fixture without parameters, so the parameter interface is mixed in here
// instead of deriving from TestWithParam.
class FlowRunCase : public FlowRun, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowRunCase, UpdatesItsAdapterOnTheStore)
{
    const FlowCase& c = GetParam();
    const vsim::Preset& preset = *vsim::findPreset(c.preset);
    char properties[64];
    // The subsystem ID carries a "0x" prefix and the device ID does not, as in the line that SetUp
    // writes.
    snprintf(properties, sizeof properties, "0x%04X,0x1077,%04X,%s,TRUE\n", preset.subSystemId, preset.deviceId,
             preset.model);
    std::ofstream(base_ + "/run/adapters.properties") << properties;
    vsim::Store store(base_ + "/store");
    vsim::AddedAdapter added;
    std::string error;
    ASSERT_TRUE(vsim::addAdapter(store, preset, {}, added, &error)) << error;
    flashimage::Bytes image;
    ASSERT_TRUE(vsim::packageImage(preset, "", image));
    std::ofstream(base_ + "/run/image.mbi", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    char shown[64];
    // The precision cuts each part to two characters, so "030308" gives 03.03.08.
    snprintf(shown, sizeof shown, "Flash Image (MBI) Version      : %.2s.%.2s.%.2s\n", c.rm, c.rm + 2, c.rm + 4);
    // The version must be absent beforehand, or finding it after the update would prove nothing.
    nsrun::Result before = run("/q");
    EXPECT_EQ(before.out.find(shown), std::string::npos) << c.preset << " already shows the package's version";

    // Flashes through one port only; the listing afterwards must show the new version on all ports
    // of the adapter.
    nsrun::Result one = run("/b " + std::to_string(added.instances.front()) + " image.mbi");
    EXPECT_EQ(one.exitCode, c.exitCode) << c.preset << "\n" << one.out << one.err;
    EXPECT_NE(one.out.find(c.text), std::string::npos) << c.preset << "\n" << one.out;
    EXPECT_EQ(writtenRegions(store.journalLines()), c.writes) << c.preset;
    vsim::Adapter adapter;
    // Loaded after the program has run, so the regions are read as the update left them.
    ASSERT_TRUE(store.loadAdapter(added.id, adapter));
    for (uint32_t code : c.writes) {
        // Only the VPD regions carry the "RM" keyword. Image regions and the memo block 0xDF are
        // passed over.
        if (code != 0x14 && code != 0x16 && code != 0x2C && code != 0x2D && code != 0x81)
            continue;
        flashimage::Bytes vpd;
        const vsim::RegionDef* region = vsim::findRegion(adapter, code);
        ASSERT_NE(region, nullptr);
        ASSERT_TRUE(store.readRegion(adapter, *region, vpd));
        EXPECT_EQ(RmKeyword(vpd), c.rm) << c.preset << " region " << code;
    }
    nsrun::Result after = run("/q");
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
    EXPECT_EQ(CountOf(after.out, shown), added.instances.size()) << c.preset << "\n" << after.out;
}

INSTANTIATE_TEST_SUITE_P(SingleBank, FlowRunCase, ::testing::ValuesIn(kFlowCases),
                         [](const ::testing::TestParamInfo<FlowCase>& info) {
                             std::string name = info.param.preset;
                             // Test names may not contain a dash, so "tamsel-cna" becomes
                             // "tamsel_cna".
                             for (char& ch : name)
                                 ch = ch == '-' ? '_' : ch;
                             return name;
                         });

TEST_F(FlowRun, FailureAfterARebootWriteKeepsItsStatusAndAsksForTheReboot)
{
    addR7V();
    vsim::Store store(base_ + "/store");
    vsim::KeyValues faults;
    faults[vsim::canonicalFaultKey("reboot_required.7")] = "1";
    // R7V writes 0x07 first and 0x4F second. The first is accepted and asks for a reboot, the
    // second fails, so the run must return 34, still print the reboot notice, and leave 0x07 as
    // the sole accepted write.
    faults[vsim::canonicalFaultKey("fail_write.0x4f")] = "0x20000088";
    ASSERT_TRUE(store.saveAdapterFaults(store.adapterIds().front(), faults));

    nsrun::Result all = run("/b all r7v.mbi");
    EXPECT_EQ(all.exitCode, 34) << all.out << all.err;
    EXPECT_NE(all.out.find("Info: A reboot is required for the updated HBA(s).\n"), std::string::npos) << all.out;
    EXPECT_EQ(writtenRegions(store.journalLines()), std::vector<uint32_t>{0x07});
}

// Values of the "/i" lines that start with the label, one per port.
std::vector<std::string> ListedValues(const std::string& listing, const std::string& label)
{
    std::vector<std::string> values;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // Points at the blank before the colon, so the colon itself is at colon + 1 and the value
        // starts at colon + 3. Requiring nothing but blanks between label and colon rejects longer
        // labels that merely begin the same way, and comparing from the line start keeps "Flash
        // Firmware Version" from matching "Firmware Version".
        size_t colon = line.find(" : ");
        if (line.compare(0, label.size(), label) == 0 && colon != std::string::npos &&
            line.find_first_not_of(' ', label.size()) == colon + 1)
            values.push_back(line.substr(colon + 3));
    }
    return values;
}

// "/b" asks the library not to reset the adapter: the new firmware runs after the adapter's reboot.
TEST_F(FlowRun, RunningFirmwareFollowsTheFlashAfterTheReboot)
{
    const vsim::Preset& preset = *vsim::findPreset("tamsel");
    char properties[64];
    snprintf(properties, sizeof properties, "0x%04X,0x1077,%04X,%s,TRUE\n", preset.subSystemId, preset.deviceId,
             preset.model);
    std::ofstream(base_ + "/run/adapters.properties") << properties;
    vsim::AddedAdapter added;
    std::string error;
    ASSERT_TRUE(vsim::addAdapter(vsim::Store(base_ + "/store"), preset, {}, added, &error)) << error;
    flashimage::Bytes image;
    ASSERT_TRUE(vsim::packageImage(preset, "", image));
    std::ofstream(base_ + "/run/image.mbi", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // Taken before the update, as the reference for what the ports run until the reboot.
    std::vector<std::string> running = ListedValues(run("/i").out, "Firmware Version");
    ASSERT_EQ(running.size(), added.instances.size());

    nsrun::Result update = run("/b " + std::to_string(added.instances.front()) + " image.mbi");
    ASSERT_EQ(update.exitCode, 201) << update.out << update.err;
    std::string listing = run("/i").out;
    std::vector<std::string> flashed = ListedValues(listing, "Flash Firmware Version");
    ASSERT_EQ(flashed.size(), added.instances.size()) << listing;
    // Without a difference between flashed and running firmware, the two checks around the reboot
    // could not tell one from the other.
    EXPECT_NE(flashed, running) << listing;
    EXPECT_EQ(ListedValues(listing, "Firmware Version"), running) << "no reset yet: " << listing;

    // The reboot is done by the simulator's own command on the same store, since the update leaves
    // it to the user. After it the running version must equal the flashed one on every port.
    nsrun::Result reboot = nsrun::run(
        {std::string(KESTRA_BIN_DIR) + "/vaduderi-sim", "--store", base_ + "/store", "reboot", added.id});
    ASSERT_EQ(reboot.exitCode, 0) << reboot.err;
    listing = run("/i").out;
    EXPECT_EQ(ListedValues(listing, "Firmware Version"), flashed) << listing;
}

}  // namespace
