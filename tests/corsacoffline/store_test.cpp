// The offline flow in process on a store with one Corsac adapter and the package image: the regions
// written in their order, the records, the text and status, and the set the adapter boots afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "../twobank/image_status_store.h"
#include "corsacflow.h"
#include "devicelist.h"
#include "fake_sleep.h"
#include "familyflows.h"
#include "faults.h"
#include "flashmap.h"
#include "imagestatus.h"
#include "nodeversions.h"
#include "package.h"
#include "presets.h"
#include "regionio.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

using Record = ImageStatusRecord;

const Record kInvalid = {false, false, 0};

// The order matters, because written() lists regions as the journal has them. 0x01 comes last, so
// a run that fails there has written the five before it.
const std::vector<uint32_t> kComponents = {0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0x01};

std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The image-status records 0x95 and 0x96 come only after every component, so a run that stops
// earlier leaves the old records deciding the boot. kComponents has to be defined above, since
// these lists are built at start-up in order of definition.
const std::vector<uint32_t> kAll = Join(kComponents, {0x95, 0x96, 0xDF, 0x14, 0x16});
// Lacks 0x95 and 0x96: when set 1 already runs, the records need no change.
const std::vector<uint32_t> kInPlace = Join(kComponents, {0xDF, 0x14, 0x16});

class OfflineStore : public testing::Test {
protected:
    void SetUp() override
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterized tests have names with a slash, which would otherwise make a subfolder.
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = std::string(KESTRA_TEST_TMP) + "/corsacoffline/" + name;
        // A store left by an earlier run would bring its adapter and journal along.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        const vsim::Preset &preset = *vsim::findPreset("corsac");
        vsim::AddedAdapter added;
        ASSERT_TRUE(vsim::addAdapter(store(), preset, {}, added, &error)) << error;
        id_ = added.id;
        flashimage::Bytes image;
        ASSERT_TRUE(vsim::packageImage(preset, "", image));
        file_ = dir_ + "/corsac.mbi";
        writeImage(image);
        // The flow finds the store through the environment, so this has to be set before start()
        // opens the devices; the last argument replaces the value of the previous test.
        setenv("VADUDERI_SIM_DIR", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        // The device list and the image requests live outside the fixture, so they are emptied
        // here, or the next test in the process would start with them.
        RemoveAllDevicesFromDeviceList();
        freeUserOptionROMReq();
    }

    vsim::Store store() const { return vsim::Store(dir_); }
    void writeImage(const flashimage::Bytes &image) const
    {
        std::ofstream(file_, std::ios::binary)
            .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    vsim::Adapter adapter() const { return LoadAdapter(store(), id_); }
    void put(uint32_t code, const Record &record) { PutImageStatus(store(), id_, code, record); }
    Record record(uint32_t code) const
    {
        vsim::Adapter a = adapter();
        vsim::Bytes data;
        EXPECT_TRUE(store().readRegion(a, *vsim::findRegion(a, code), data));
        return {CoreIsImageStatusRegionValid(data.data(), IMAGE_STATUS_SIGNATURE_CORSAC) != 0,
                CoreGetImageStatusMask(data.data()) == 1, CoreGetImageStatusGenerationNumber(data.data())};
    }
    // Boots the adapter from the records now in the store, so the returned set shows what they
    // select and not what ran during the update.
    uint8_t reboot() const
    {
        vsim::Adapter a = adapter();
        EXPECT_TRUE(vsim::bootAdapter(store(), a));
        return a.runningSet;
    }
    // The records as given, the adapter booted from them and its ports opened.
    void start(const Record &primary, const Record &secondary)
    {
        // Both records go in before the boot that reads them, and the devices are opened after it,
        // so the flow meets an adapter already running the intended set.
        put(0x95, primary);
        put(0x96, secondary);
        reboot();
        InitDeviceList();
        ASSERT_EQ(CoreInitializeDevices(), 0);
        ASSERT_NE(GetDeviceList()->first, nullptr);
        ASSERT_EQ(addUserOptionROMRequest("all", file_.c_str()), 0);
    }
    SD_INT32 run(const vsim::KeyValues &faults = {})
    {
        vsim::KeyValues canonical;
        for (const auto &fault : faults)
            canonical[vsim::canonicalFaultKey(fault.first)] = fault.second;
        EXPECT_TRUE(store().saveAdapterFaults(id_, canonical));
        // Lines before this mark come from the preparation or from an earlier run() in the same
        // test; written() skips them.
        journalStart_ = store().journalLines().size();
        testing::internal::CaptureStdout();
        // The second argument false picks the offline flow; the online tests pass true.
        SD_INT32 status = RunFamilyFlow(13, false, GetDeviceList()->first, file_.c_str(), 0);
        out_ = testing::internal::GetCapturedStdout();
        // Cleared at once, so neither the reboot that follows nor a second run() meets these
        // faults.
        store().saveAdapterFaults(id_, {});
        return status;
    }
    // Regions the run wrote, in journal order.
    std::vector<uint32_t> written() const
    {
        // Status 0x20000100 is a write that succeeded but asks for a reboot, so it counts as
        // written; a write with another status, such as the 0x20000088 of a fail_write fault, is
        // left out.
        static const std::regex write("UpdateOptionRom\\S* .*region=(0x[0-9a-f]+) .* status=(0x0|0x20000100)\\b");
        std::vector<std::string> lines = store().journalLines();
        std::vector<uint32_t> regions;
        std::smatch match;
        for (size_t i = journalStart_; i < lines.size(); ++i)
            if (std::regex_search(lines[i], match, write))
                regions.push_back(static_cast<uint32_t>(std::stoul(match[1].str(), nullptr, 16)));
        return regions;
    }

    std::string dir_, id_, file_, out_;
    size_t journalStart_ = 0;
};

struct RunCase {
    const char *name;
    Record primary, secondary;
    vsim::KeyValues faults;
    SD_INT32 status;
    std::vector<uint32_t> writes;
    const char *text;  // last line of the output
    uint8_t boots;     // the set after a power cycle
    std::vector<uint32_t> blank = {};  // regions erased before the run
};

const char kDone[] = "Flash update complete. Changes have been saved to adapter.\n";
// With 1 and 2 as generations set 2 runs, since only its record is active. Rewritten for set 1,
// the primary becomes 2 and the secondary 1.
const Record kSet1Active = {true, true, 1}, kSet1Inactive = {true, false, 1};
const Record kSet2Active = {true, true, 2}, kSet2Inactive = {true, false, 0};

// The boot column tells how far a stopped run got. With 0x95 refused the old records stand and set
// 2 boots. With 0x96 refused the primary is already active at generation 2 while the secondary is
// still active at 2; the tie goes to set 1, whose components are complete by then. A refused
// record adds no text at the end, so the output still closes with the Success of the last
// component. Failing rows with an empty write list stop in the checks ahead of the first write.
const RunCase kRuns[] = {
    {"FromSetTwoRecordsFollowTheComponents", kSet1Inactive, kSet2Active, {}, 0, kAll, kDone, 1},
    {"FromSetOneNoRecordIsWritten", kSet1Active, kSet2Inactive, {}, 0, kInPlace, kDone, 1},
    {"BlankPrimaryOfARunningSetTwoIsRewritten", kInvalid, kSet2Active, {}, 0, kAll, kDone, 1},
    {"BlankSecondaryRunsSetOne", kSet1Active, kInvalid, {}, 0, kInPlace, kDone, 1},
    {"RebootAnswerGivesTheRebootText", kSet1Inactive, kSet2Active, {{"reboot_required.0x7", "1"}}, 0, kAll,
     "Flash update complete. Changes have been saved to adapter and a reboot is required.\n", 1},
    {"FailedFirmwareWriteKeepsSetTwo", kSet1Inactive, kSet2Active, {{"fail_write.0x1", "0x20000088"}}, 459,
     {0x9E, 0x07, 0xE1, 0xD3, 0xD1}, "Flash update failed with HBA (Instance 0 - KLE2742) with error (459!\n", 2},
    {"LockedFirmwareWritesNothing", kSet1Inactive, kSet2Active, {{"lockdown", "2"}}, 467, {},
     "Flash update failed with HBA (Instance 0 - KLE2742) with error (467!\n", 2},
    {"RefusedPrimaryRecordKeepsSetTwo", kSet1Inactive, kSet2Active, {{"fail_write.0x95", "0x20000088"}}, 514,
     kComponents, "Success\n", 2},
    {"RefusedSecondaryRecordAfterThePrimaryBootsSetOne", kSet1Inactive, kSet2Active,
     {{"fail_write.0x96", "0x20000088"}}, 514, Join(kComponents, {0x95}), "Success\n", 1},
    {"NeitherRecordValidWritesNothing", kInvalid, kInvalid, {}, 35, {},
     "Unable to determine the active image set of HBA instance 0 - KLE2742!\n", 1},
    {"UnreadableLayoutWritesNothing", kSet1Inactive, kSet2Active, {{"fail_layout", "0x20000068"}}, 36, {},
     "Unable to validate flash layout tables of HBA instance 0 - KLE2742!\n", 2},
    {"UnreadableBootCodeWritesNothing", kSet1Inactive, kSet2Active, {{"fail_read.0x7", "0x20000068"}}, 36, {},
     "Unable to read FC boot code region of HBA 0 (KLE2742)!\n", 2},
    {"BlankVpdRegionIsSkipped", kSet1Inactive, kSet2Active, {}, 0, Join(kComponents, {0x95, 0x96, 0xDF, 0x14}), kDone,
     1, {0x16}},
};

void PrintTo(const RunCase &c, std::ostream *out) { *out << c.name; }

class OfflineRun : public OfflineStore, public testing::WithParamInterface<RunCase> {};

TEST_P(OfflineRun, WritesSetOneThenTheRecords)
{
    const RunCase &c = GetParam();
    for (uint32_t code : c.blank) {
        vsim::Adapter a = adapter();
        const vsim::RegionDef *region = vsim::findRegion(a, code);
        ASSERT_TRUE(store().writeRegion(a, *region, vsim::Bytes(region->size, 0xFF)));
    }
    start(c.primary, c.secondary);
    EXPECT_EQ(run(c.faults), c.status) << out_;
    EXPECT_EQ(written(), c.writes) << out_;
    // An offline run opens no session and activates nothing, so a successful one adds exactly one
    // journal line per region; an extra call would raise the count.
    if (c.status == 0) {
        EXPECT_EQ(store().journalLines().size() - journalStart_, c.writes.size()) << "only the writes are journaled";
    }
    std::string text = c.text;
    // Compares the end of the output. The minimum keeps the start position from going below zero
    // when the output is shorter than the text: 10 characters against 59 start at 0 and simply
    // compare unequal.
    EXPECT_EQ(out_.substr(out_.size() - std::min(out_.size(), text.size())), text) << out_;
    EXPECT_EQ(reboot(), c.boots);
}

INSTANTIATE_TEST_SUITE_P(Cases, OfflineRun, testing::ValuesIn(kRuns),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OfflineStore, NoPortIsRefused)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunFamilyFlow(13, false, NULL, file_.c_str(), 0), 8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to find the selected adapter!\n");
}

// From set 2 the primary takes the running generation and the secondary one below it.
TEST_F(OfflineStore, RecordsOfARunFromSetTwo)
{
    // The generations swap: the primary goes from 5 to 6, the secondary from 6 to 5. A record left
    // unwritten would therefore fail the checks below.
    start({true, false, 5}, {true, true, 6});
    ASSERT_EQ(run(), 0) << out_;
    Record primary = record(0x95), secondary = record(0x96);
    EXPECT_TRUE(primary.valid && primary.active);
    EXPECT_EQ(primary.generation, 6);
    EXPECT_TRUE(secondary.valid && !secondary.active);
    EXPECT_EQ(secondary.generation, 5);
}

// From set 1 a failed run leaves the set partly written in place; a rerun completes it.
TEST_F(OfflineStore, RerunAfterAFailureInPlaceCompletesSetOne)
{
    start(kSet1Active, kSet2Inactive);
    EXPECT_EQ(run({{"fail_write.0xd1", "0x20000088"}}), 511) << out_;
    EXPECT_EQ(written(), (std::vector<uint32_t>{0x9E, 0x07, 0xE1, 0xD3}));
    // Uses the devices and the image request that start() set up. The faults are gone and the
    // journal mark moves, so written() shows only this run, which begins again at 0x9E.
    EXPECT_EQ(run(), 0) << out_;
    EXPECT_EQ(written(), kInPlace);
    EXPECT_EQ(reboot(), 1);
}

// The progress texts name the image's component versions.
TEST_F(OfflineStore, ProgressShowsTheImagesVersions)
{
    flashimage::IltImage layout = vsim::packageLayout(*vsim::findPreset("corsac"));
    // The loop does not stop at a match, so the last entry of a type gives the version; a type
    // without entries gives an empty text. Minor and sub are padded, so 9, 9, 2 reads 9.09.02.
    auto version = [&](uint32_t code) {
        char text[32] = "";
        for (const flashimage::IltEntry &entry : layout.entries)
            if (entry.regionType == code)
                snprintf(text, sizeof text, "%d.%02d.%02d", entry.version.major, entry.version.minor,
                         entry.version.sub);
        return std::string(text);
    };
    start(kSet1Active, kSet2Inactive);
    ASSERT_EQ(run(), 0) << out_;
    // Both MPI lines carry the version of 0xD3, and the second has a space ahead of its dots. The
    // lines are searched as one string, so nothing may appear between them.
    std::string expected = "Updating Adapter Signature... Success\nUpdating Adapter FC Boot Code... Success\n"
                           "Updating Adapter Extended MPI FW version " + version(0xD3) + "... Success\n"
                           "Updating Adapter MPI FW version " + version(0xD3) + " ... Success\n"
                           "Updating Adapter VDX FW version " + version(0xD1) + "... Success\n"
                           "Updating Adapter FC RISC FW version " + version(0x01) + "... Success\n";
    EXPECT_NE(out_.find(expected), std::string::npos) << out_;
}

struct VariantCase {
    const char *variant;
    SD_INT32 status;
    const char *text;  // last line of the output
};

// Status 34 covers both a short file and an oversized component, so the text is what tells the two
// apart.
const VariantCase kVariants[] = {
    {"bad-table-signature", 450,
     "File signature or layout does not match with current adapter (Instance=0 ssdid=0x2e1 ssvid=0x1077)!\n"},
    {"table-version-6", 506, "Incompatible flash image (Unknown flash layout table version)!\n"},
    {"short-file", 34, "Incorrect flash image for HBA instance 0 (KLE2742)(ssdid=0x2e1 ssvid=0x1077)!\n"},
    {"wrong-chip-revision", 505,
     "Incorrect flash image (Adapter chip revision does not match with image chip revision)!\n"},
    {"too-many-entries", 507, "Invalid flash image (Wrong flash component)!\n"},
    {"component-past-end", 522, "Incorrect flash image file for HBA instance 0 (KLE2742)(ssdid=0x2e1 ssvid=0x1077)!\n"},
    {"bad-pcir", 522, "Incorrect flash image file for HBA instance 0 (KLE2742)(ssdid=0x2e1 ssvid=0x1077)!\n"},
    {"oversize-component", 34, "Validating Flash Image File... Incompatible flash image (Region size mismatched)!\n"},
};

class RefusedImage : public OfflineStore, public testing::WithParamInterface<VariantCase> {};

// A refused image leaves set 2 running and untouched.
TEST_P(RefusedImage, WritesNothing)
{
    const VariantCase &c = GetParam();
    flashimage::Bytes image;
    ASSERT_TRUE(vsim::packageImage(*vsim::findPreset("corsac"), c.variant, image));
    writeImage(image);
    start(kSet1Inactive, kSet2Active);
    EXPECT_EQ(run(), c.status) << out_;
    EXPECT_EQ(written(), std::vector<uint32_t>{});
    std::string text = c.text;
    EXPECT_EQ(out_.substr(out_.size() - std::min(out_.size(), text.size())), text) << out_;
    EXPECT_EQ(reboot(), 2);
}

// googletest accepts only letters, digits and underscores in a parameter's name, so bad-pcir
// becomes bad_pcir.
INSTANTIATE_TEST_SUITE_P(Variants, RefusedImage, testing::ValuesIn(kVariants), [](const auto &info) {
    std::string name = info.param.variant;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// An image without a region for the adapter's card type is refused: no record names an unwritten set.
TEST_F(OfflineStore, ImageWithoutTheAdaptersRegionsWritesNothing)
{
    flashimage::IltImage layout = vsim::packageLayout(*vsim::findPreset("corsac"));
    for (flashimage::IltEntry &entry : layout.entries)
        entry.cardType = 2;  // the card type of the image's other subsystem
    writeImage(flashimage::multibootImage(layout));
    start(kSet1Inactive, kSet2Active);
    EXPECT_EQ(run(), 522) << out_;
    EXPECT_EQ(written(), std::vector<uint32_t>{});
    EXPECT_EQ(reboot(), 2);
}

// A boot code that fits its region only without the layout table behind it is refused before any write.
TEST_F(OfflineStore, BootCodeWithTheTableOverTheRegionWritesNothing)
{
    const vsim::Preset &preset = *vsim::findPreset("corsac");
    flashimage::IltImage layout = vsim::packageLayout(preset);
    vsim::Adapter a = adapter();
    // The boot code alone fits with 16 bytes to spare, but the layout table that goes behind it in
    // the same region does not fit there, so a check of the component's size alone would let it
    // pass.
    for (flashimage::IltEntry &entry : layout.entries)
        if (entry.regionType == 0x07)
            entry.data.resize(vsim::findRegion(a, 0x07)->size - 16, 0xFF);
    writeImage(flashimage::multibootImage(layout));
    start(kSet1Inactive, kSet2Active);
    EXPECT_EQ(run(), 34) << out_;
    EXPECT_EQ(written(), std::vector<uint32_t>{});
    EXPECT_NE(out_.find("Incompatible flash image (Region size mismatched)!\n"), std::string::npos) << out_;
}

}  // namespace
