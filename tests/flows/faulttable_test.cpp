// Each single-bank flow in process against the stand-in library, with one fault injected at one of
// its steps (layout, boot-code backup, image validation, sizes, each write, the version records): the
// status, the final message and the regions written. No failed region or VPD update ends as a plain
// success.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "devicelist.h"
#include "faults.h"
#include "familyflows.h"
#include "flowskeleton.h"
#include "package.h"
#include "presets.h"
#include "regionio.h"
#include "simstore.h"
#include "standin_store.h"

namespace fs = std::filesystem;

namespace {

// The signature shared by the three family flows, which lets one test body drive them all.
typedef SD_INT32 (*Flow)(DUZDevice*, const char*, SD_UINT16);

// One row is one adapter, one package image and at most one fault, together with everything the
// flow must leave behind: its return value, its closing message and the accepted writes. The
// expected values depend on each other, because the step at which the fault strikes decides how
// long the list of writes is.
struct FaultRow {
    // Serves as the store directory and as the test's name, so it must be unique and made of
    // letters, digits and underscores.
    const char* name;
    // Selects the simulated adapter, its package image and, through FlowOf, the flow to run.
    const char* preset;
    const char* variant;                                     // package variant, "" the valid image
    // Zero leaves the layout as the preset defines it.
    uint32_t narrowed;                                       // a region the layout makes too small
    // Keys may give the region in decimal or hex, as in "fail_read.7" and "fail_read.0xa2"; the
    // test passes them through canonicalFaultKey before saving.
    std::vector<std::pair<std::string, std::string>> knobs;  // adapter faults
    SD_INT32 status;
    // Written without its newline, which the test appends before comparing it with the end of the
    // output.
    std::string message;           // last line printed
    std::vector<uint32_t> writes;  // regions the library accepted, in order
};

// Any preset other than the first two gets the Tamsel flow, so a row for a further family needs
// its own branch here.
Flow FlowOf(const std::string& preset)
{
    if (preset == "brannik")
        return CNAOptionROMRegionUpdate;
    if (preset == "r7v")
        return CNAR7WRevA0ptionROMRegionUpdate;
    return CNATamselOptionROMRegionUpdate;
}

const char kFailed[] = "0x20000068";  // a status the library gives no other meaning here

// The nth mutating call from now fails with kFailed and changes nothing.
std::vector<std::pair<std::string, std::string>> FailCall(int n)
{
    // Counting starts at 1, and VPD and memo writes count as well as image regions. For brannik,
    // whose image regions are 0x41, 0x40, 0x07 and 0x01, FailCall(3) hits 0x07 and FailCall(5)
    // hits the first VPD region, 0x14.
    return {{"fail_at_call", std::to_string(n)}, {"fail_status", kFailed}};
}

// The written count covers the regions accepted before the failure. In "r7v_write_70" the fourth
// call fails after 0x07, 0x4F and 0x2E, so the message reads "(3 of 7)".
std::string CountFailed(int written, int family, const char* model)
{
    return "Unable to complete updating all flash regions (" + std::to_string(written) + " of " +
           std::to_string(family) + ") of HBA instance 0 (" + model + ")!";
}
// Seven matches the image regions in the complete R7V row, from 0x07 to 0x97; the VPD region 0x81
// is not part of the total.
std::string R7VCount(int written) { return CountFailed(written, 7, "KLE8262"); }
// The total is not the number of writes in the rows: a complete Tamsel run here has seven image
// regions before the memo block 0xDF, but the message says 10.
std::string TamselCount(int written) { return CountFailed(written, 10, "KLE8362"); }

// Both validation texts, for statuses 451 and 452, share this ending. The subsystem ID differs per
// preset and is given as the flow prints it, in lower-case hex without padding.
std::string Validation(const char* text, const char* model, const char* ssdid)
{
    return std::string(text) + " for HBA instance 0 (" + model + ")(ssdid=" + ssdid + " ssvid=0x1077)!";
}
std::string Signature(const char* ssdid)
{
    return std::string("File signature or layout does not match with current adapter (Instance=0 ssdid=") + ssdid +
           " ssvid=0x1077)!";
}
const char kBadImage[] = "Incorrect flash image";           // 451: no card-type entry for the adapter
const char kBadComponents[] = "Incorrect flash image file";  // 452: a component fails its check
const char kTableVersion[] = "Incompatible flash image (Unknown flash layout table version)!";
const char kChipRevision[] = "Incorrect flash image (Adapter chip revision does not match with image chip revision)!";
const char kComponent[] = "Invalid flash image (Wrong flash component)!";

// The number shown is the flow's own status 38, not the 0x20000068 injected into the layout call.
const char kLayoutFailed[] = "Unable to retrieve flash update layout table of HBA instance 0 (Error=38)!";
// Comes with status 37, when the layout call is made to fail with 1 rather than with a driver
// status.
const char kNoRegions[] = "No valid flash update region found!";
// Status 34 is shared with the incomplete-update message of CountFailed, so for these rows the
// message and the empty list of writes tell the two apart.
const char kSizes[] = "Incompatible flash image (Region size mismatched)!";
// Just the brannik rows end this way. That flow reports the library's status and returns a
// different code per region, such as 460 for 0x41 and 456 for 0x40, where the other two return 34
// with a count.
const char kWriteFailed[] = "Flash update failed with HBA instance 0. Error (0x20000068) (Driver request failed)!";
// A failed version record still returns 0, so the message is the sole sign of it. The VPD regions
// go in pairs, 0x14 with 0x16 and 0x2C with 0x2D: a failure on the first of a pair drops the
// second too, but the other pair is still written. With 0x14 failing, the list therefore continues
// at 0x2C.
const char kBrannikVpd[] = "Flash update complete on HBA instance 0 - KLE8242 with errors in version updates in VPD.";
const char kR7VVpd[] = "Flash update complete on HBA instance 0 - KLE8262 with errors in version updates in VPD.";
// Unlike brannik, a failure on 0x14 does not hold back 0x16: each of the three VPD regions is
// attempted whatever happened to the one before.
const char kTamselVpd[] = "Flash update complete on HBA instance 0 - KLE8362 with errors in version updates in VPD.";
// Goes with status 201, which takes a "reboot required" answer from an image region. The same
// answer from a VPD region, as in "brannik_reboot_14", leaves status 0 and the plain message.
const char kReboot[] = "Flash update complete. Changes have been saved to adapter and a reboot is required.";
const char kComplete[] = "Flash update complete. Changes have been saved to adapter.";

// Each row gets its own store, so journal lines and saved faults cannot leak from one row into
// another.
class FlowFaults : public StandInStore<::testing::TestWithParam<FaultRow>> {
protected:
    void SetUp() override { MakeStore(std::string("flows-faults/") + GetParam().name); }

    // Regions of the writes the library accepted (0 or a deferred reset).
    std::vector<uint32_t> writes() const
    {
        // The two statuses are spelled out so that rejected calls, which are journalled too, drop
        // out. The closing word boundary stops "0x0" from matching the start of a longer number.
        static const std::regex write("UpdateOptionRom\\S* .* region=(0x[0-9a-f]+) .* status=(0x0|0x20000100)\\b");
        std::vector<uint32_t> out;
        std::smatch match;
        for (const std::string& line : store().journalLines()) {
            // Base 16 accepts the captured text with its "0x" prefix, so "0x2c" becomes 0x2C.
            if (std::regex_search(line, match, write))
                out.push_back(static_cast<uint32_t>(std::stoul(match[1].str(), nullptr, 16)));
        }
        return out;
    }

    // The layout gives the region 0x100 bytes.
    bool narrow(const std::string& id, uint32_t code) const
    {
        std::string path = base_ + "/store/adapters/" + id + "/layout.txt";
        std::ifstream in(path);
        std::string text;
        bool found = false;
        // The whole file is collected before it is opened again for truncation. Lines that do not
        // name the region, including those with fewer than three fields, are carried over
        // unchanged.
        for (std::string line; std::getline(in, line);) {
            std::stringstream fields(line);
            std::string region, size, offset;
            // The three extractions come first, so a short line never reaches stoul. Base 0 lets
            // the code be written in hex or decimal.
            if (fields >> region >> size >> offset && std::stoul(region, nullptr, 0) == code) {
                // Replaces just the size: "0x72 0x20000 0x40000" would become "0x72 0x100
                // 0x40000".
                line = region + " 0x100 " + offset;
                found = true;
            }
            text += line + "\n";
        }
        std::ofstream(path, std::ios::trunc) << text;
        // False means the layout has no such region; the caller stops there, since the row would
        // otherwise run without its fault.
        return found;
    }
};

TEST_P(FlowFaults, EndsWithItsStatusAndMessage)
{
    const FaultRow& row = GetParam();
    // The lookup result is dereferenced without a check, so a row must name an existing preset.
    const vsim::Preset& preset = *vsim::findPreset(row.preset);
    vsim::AddedAdapter added;
    std::string error;
    // The adapter comes first because the layout change and the faults below are filed under the
    // id it returns, and all of it has to be in the store before the devices are looked for.
    ASSERT_TRUE(vsim::addAdapter(store(), preset, {}, added, &error)) << error;
    flashimage::Bytes image;
    ASSERT_TRUE(vsim::packageImage(preset, row.variant, image));
    if (row.narrowed != 0) {
        ASSERT_TRUE(narrow(added.id, row.narrowed));
    }
    std::string file = base_ + "/image.mbi";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the flow opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    vsim::KeyValues faults;
    for (const auto& knob : row.knobs)
        faults[vsim::canonicalFaultKey(knob.first)] = knob.second;
    ASSERT_TRUE(store().saveAdapterFaults(added.id, faults));

    InitDeviceList();
    CoreInitializeDevices();
    ASSERT_NE(GetDeviceList()->first, nullptr);
    // The request is registered under the same file name that is then passed to the flow.
    ASSERT_EQ(addUserOptionROMRequest("all", file.c_str()), 0);
    // Capture starts after discovery, so the output holds just what the flow prints.
    testing::internal::CaptureStdout();
    SD_INT32 status = FlowOf(row.preset)(GetDeviceList()->first, file.c_str(), 0);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, row.status) << out;
    std::string last = row.message + "\n";
    // Compares the tail only, because progress lines come before it. Output shorter than the
    // message is compared whole: the subtraction would otherwise wrap around and substr would
    // throw.
    EXPECT_EQ(out.size() >= last.size() ? out.substr(out.size() - last.size()) : out, last) << out;
    EXPECT_EQ(writes(), row.writes) << out;
    // Any write answered "reboot required" is noted for the engine, whatever the flow then returns.
    bool rebootAnswered = false;
    // A prefix test on the key as written in the row, so it holds for any region number.
    for (const auto& knob : row.knobs)
        rebootAnswered = rebootAnswered || knob.first.rfind("reboot_required.", 0) == 0;
    // Holds for failing and successful rows alike. "brannik_reboot_14" ends with status 0 and
    // still expects the reboot to be noted.
    EXPECT_EQ(FlowTakeReboot(), rebootAnswered);
}

// Within a family the rows follow the flow: layout, backup read, image validation, sizes, then
// each write in turn. A fault before the first write must leave the list empty, and a failed image
// region stops the flow, so the list is what came before it. VPD and memo failures do not stop it,
// so those lists lack the failed region but go on afterwards. When a flow's write order changes,
// the FailCall numbers and the lists have to change together.
const FaultRow kRows[] = {
    {"brannik_layout", "brannik", "", 0, {{"fail_layout", "0x20000068"}}, 38, kLayoutFailed, {}},
    {"brannik_no_regions", "brannik", "", 0, {{"fail_layout", "1"}}, 37, kNoRegions, {}},
    {"brannik_backup_read", "brannik", "", 0, {{"fail_read.7", kFailed}}, 36,
     "Unable to read boot code region of adapter 0 (KLE8242)!", {}},
    {"brannik_bad_signature", "brannik", "bad-table-signature", 0, {}, 450, Signature("0x15e"), {}},
    {"brannik_short_file", "brannik", "short-file", 0, {}, 451, Validation(kBadImage, "KLE8242", "0x15e"), {}},
    {"brannik_component_past_end", "brannik", "component-past-end", 0, {}, 452,
     Validation(kBadComponents, "KLE8242", "0x15e"), {}},
    {"brannik_bad_mpicfg", "brannik", "bad-mpicfg-checksum", 0, {}, 452,
     Validation(kBadComponents, "KLE8242", "0x15e"), {}},
    {"brannik_bad_edc", "brannik", "bad-edc-cookie", 0, {}, 452, Validation(kBadComponents, "KLE8242", "0x15e"), {}},
    {"brannik_size", "brannik", "", 0x01, {}, 34, kSizes, {}},
    {"brannik_write_41", "brannik", "", 0, FailCall(1), 460, kWriteFailed, {}},
    {"brannik_write_40", "brannik", "", 0, FailCall(2), 456, kWriteFailed, {0x41}},
    {"brannik_write_07", "brannik", "", 0, FailCall(3), 458, kWriteFailed, {0x41, 0x40}},
    {"brannik_write_01", "brannik", "", 0, FailCall(4), 459, kWriteFailed, {0x41, 0x40, 0x07}},
    {"brannik_vpd_14", "brannik", "", 0, FailCall(5), 0, kBrannikVpd,
     {0x41, 0x40, 0x07, 0x01, 0x2C, 0x2D}},
    {"brannik_vpd_16", "brannik", "", 0, FailCall(6), 0, kBrannikVpd,
     {0x41, 0x40, 0x07, 0x01, 0x14, 0x2C, 0x2D}},
    {"brannik_vpd_2c", "brannik", "", 0, FailCall(7), 0, kBrannikVpd, {0x41, 0x40, 0x07, 0x01, 0x14, 0x16}},
    {"brannik_vpd_2d", "brannik", "", 0, FailCall(8), 0, kBrannikVpd,
     {0x41, 0x40, 0x07, 0x01, 0x14, 0x16, 0x2C}},
    {"brannik_reboot_41", "brannik", "", 0, {{"reboot_required.0x41", "1"}}, 201, kReboot,
     {0x41, 0x40, 0x07, 0x01, 0x14, 0x16, 0x2C, 0x2D}},
    {"brannik_reboot_07", "brannik", "", 0, {{"reboot_required.7", "1"}}, 201, kReboot,
     {0x41, 0x40, 0x07, 0x01, 0x14, 0x16, 0x2C, 0x2D}},
    {"brannik_reboot_14", "brannik", "", 0, {{"reboot_required.0x14", "1"}}, 0, kComplete,
     {0x41, 0x40, 0x07, 0x01, 0x14, 0x16, 0x2C, 0x2D}},
    {"brannik_none", "brannik", "", 0, {}, 0, kComplete, {0x41, 0x40, 0x07, 0x01, 0x14, 0x16, 0x2C, 0x2D}},

    {"r7v_layout", "r7v", "", 0, {{"fail_layout", "0x20000068"}}, 38, kLayoutFailed, {}},
    {"r7v_no_regions", "r7v", "", 0, {{"fail_layout", "1"}}, 37, kNoRegions, {}},
    {"r7v_backup_read", "r7v", "", 0, {{"fail_read.7", kFailed}}, 36,
     "Unable to read boot code region of HBA 0 (KLE8262)!", {}},
    {"r7v_bad_signature", "r7v", "bad-table-signature", 0, {}, 450, Signature("0x213"), {}},
    {"r7v_table_version", "r7v", "table-version-6", 0, {}, 506, kTableVersion, {}},
    {"r7v_chip_revision", "r7v", "wrong-chip-revision", 0, {}, 505, kChipRevision, {}},
    {"r7v_too_many_entries", "r7v", "too-many-entries", 0, {}, 507, kComponent, {}},
    {"r7v_no_default_list", "r7v", "no-default-list", 0, {}, 451, Validation(kBadImage, "KLE8262", "0x213"), {}},
    {"r7v_bad_bootloader", "r7v", "bad-trailer-signature", 0, {}, 452,
     Validation(kBadComponents, "KLE8262", "0x213"), {}},
    {"r7v_size", "r7v", "", 0x72, {}, 34, kSizes, {}},
    {"r7v_write_07", "r7v", "", 0, FailCall(1), 34, R7VCount(0), {}},
    {"r7v_write_4f", "r7v", "", 0, FailCall(2), 34, R7VCount(1), {0x07}},
    {"r7v_write_2e", "r7v", "", 0, FailCall(3), 34, R7VCount(2), {0x07, 0x4F}},
    {"r7v_write_70", "r7v", "", 0, FailCall(4), 34, R7VCount(3), {0x07, 0x4F, 0x2E}},
    {"r7v_write_72", "r7v", "", 0, FailCall(5), 34, R7VCount(4), {0x07, 0x4F, 0x2E, 0x70}},
    {"r7v_write_73", "r7v", "", 0, FailCall(6), 34, R7VCount(5), {0x07, 0x4F, 0x2E, 0x70, 0x72}},
    {"r7v_write_97", "r7v", "", 0, FailCall(7), 34, R7VCount(6), {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73}},
    {"r7v_vpd_81", "r7v", "", 0, FailCall(8), 0, kR7VVpd, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97}},
    {"r7v_reboot_70", "r7v", "", 0, {{"reboot_required.0x70", "1"}}, 201, kReboot,
     {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97, 0x81}},
    {"r7v_reboot_97", "r7v", "", 0, {{"reboot_required.0x97", "1"}}, 201, kReboot,
     {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97, 0x81}},
    {"r7v_none", "r7v", "", 0, {}, 0, kComplete, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97, 0x81}},

    {"tamsel_layout", "tamsel-cna", "", 0, {{"fail_layout", "0x20000068"}}, 38, kLayoutFailed, {}},
    {"tamsel_no_regions", "tamsel-cna", "", 0, {{"fail_layout", "1"}}, 37, kNoRegions, {}},
    {"tamsel_backup_read_07", "tamsel-cna", "", 0, {{"fail_read.7", kFailed}}, 36,
     "Unable to read FC boot code region of HBA 0 (KLE8362)!", {}},
    {"tamsel_backup_read_a2", "tamsel-cna", "", 0, {{"fail_read.0xa2", kFailed}}, 36,
     "Unable to read FCoE boot code region of HBA 0 (KLE8362)!", {}},
    {"tamsel_bad_signature", "tamsel-cna", "bad-table-signature", 0, {}, 450, Signature("0x252"), {}},
    {"tamsel_table_version", "tamsel-cna", "table-version-6", 0, {}, 506, kTableVersion, {}},
    {"tamsel_chip_revision", "tamsel-cna", "wrong-chip-revision", 0, {}, 505, kChipRevision, {}},
    {"tamsel_entries_past_end", "tamsel-cna", "entries-past-end", 0, {}, 507, kComponent, {}},
    {"tamsel_lists_past_end", "tamsel-cna", "lists-past-end", 0, {}, 451,
     Validation(kBadImage, "KLE8362", "0x252"), {}},
    {"tamsel_bad_rom_signature", "tamsel-cna", "bad-rom-signature", 0, {}, 452,
     Validation(kBadComponents, "KLE8362", "0x252"), {}},
    {"tamsel_size", "tamsel-cna", "oversize-component", 0, {}, 34, kSizes, {}},
    {"tamsel_write_07", "tamsel-cna", "", 0, FailCall(1), 34, TamselCount(0), {}},
    {"tamsel_write_70", "tamsel-cna", "", 0, FailCall(2), 34, TamselCount(1), {0x07}},
    {"tamsel_write_72", "tamsel-cna", "", 0, FailCall(3), 34, TamselCount(2), {0x07, 0x70}},
    {"tamsel_write_73", "tamsel-cna", "", 0, FailCall(4), 34, TamselCount(3), {0x07, 0x70, 0x72}},
    {"tamsel_write_a4", "tamsel-cna", "", 0, FailCall(5), 34, TamselCount(4), {0x07, 0x70, 0x72, 0x73}},
    {"tamsel_write_01", "tamsel-cna", "", 0, FailCall(6), 34, TamselCount(5),
     {0x07, 0x70, 0x72, 0x73, 0xA4}},
    {"tamsel_write_97", "tamsel-cna", "", 0, FailCall(7), 34, TamselCount(6),
     {0x07, 0x70, 0x72, 0x73, 0xA4, 0x01}},
    // The memo block's outcome shows only in its own progress line: the versions are read from the VPD.
    {"tamsel_memo", "tamsel-cna", "", 0, FailCall(8), 0, kComplete,
     {0x07, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0x81, 0x14, 0x16}},
    {"tamsel_vpd_81", "tamsel-cna", "", 0, FailCall(9), 0, kTamselVpd,
     {0x07, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0xDF, 0x14, 0x16}},
    {"tamsel_vpd_14", "tamsel-cna", "", 0, FailCall(10), 0, kTamselVpd,
     {0x07, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0xDF, 0x81, 0x16}},
    {"tamsel_vpd_16", "tamsel-cna", "", 0, FailCall(11), 0, kTamselVpd,
     {0x07, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0xDF, 0x81, 0x14}},
    {"tamsel_reboot_70", "tamsel-cna", "", 0, {{"reboot_required.0x70", "1"}}, 201, kReboot,
     {0x07, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0xDF, 0x81, 0x14, 0x16}},
    {"tamsel_reboot_a4", "tamsel-cna", "", 0, {{"reboot_required.0xa4", "1"}}, 201, kReboot,
     {0x07, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0xDF, 0x81, 0x14, 0x16}},
    {"tamsel_reboot_81", "tamsel-cna", "", 0, {{"reboot_required.0x81", "1"}}, 0, kComplete,
     {0x07, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0xDF, 0x81, 0x14, 0x16}},
    {"tamsel_none", "tamsel-cna", "", 0, {}, 0, kComplete,
     {0x07, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0xDF, 0x81, 0x14, 0x16}},
};

// The row name becomes the last part of the test name, so a single fault can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Steps, FlowFaults, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
