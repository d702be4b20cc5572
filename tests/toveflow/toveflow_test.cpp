// The Tove online flow in process against the stand-in library on a store of the Tove preset, with the
// counting sleep: the journal's order, the console, the records and memo block after a run, the
// statuses of the failing steps, and the switch of the active set alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../corvexflash/fake_sleep.h"
#include "bootcode.h"
#include "devicelist.h"
#include "faults.h"
#include "familyflows.h"
#include "flashimage.h"
#include "flashmap.h"
#include "flashmemo.h"
#include "multiboot.h"
#include "package.h"
#include "presets.h"
#include "regionio.h"
#include "sdmapi.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

using Journal = std::vector<std::string>;

// From set 1: session, the set-2 copies, attributes, the RISC firmware, memo block and records.
const Journal kFromSetOne = {"start", "0x9f",  "0x9",   "0xa",   "0x105", "0xf1",       "0x106", "0x107",
                             "0x108", "0xf0",  "0x109", "0x10a", "0x10b", "attributes", "0x2",   "0x124",
                             "0x96",  "0x95",  "0x126", "0x125", "end",   "activation"};
// From set 2 (after a run from set 1): the set-1 codes; the FC board config 0x10B is active, 0xBA written.
const Journal kFromSetTwo = {"start", "0x9e",  "0x7",   "0x11",  "0xd2",       "0xd1", "0xcf", "0x13",
                             "0x101", "0xd3",  "0x102", "0x103", "0xba",       "attributes", "0x1", "0xdf",
                             "0x95",  "0x96",  "0x125", "0x126", "end",        "activation"};

// An image-status record as decoded by record(): valid means that signature and sum are right, the
// mask is the low bit of byte 0, the generation is bytes 1 and 2, and the bitmap is byte 5.
struct Record {
    bool valid;
    uint8_t mask;
    uint16_t generation;
    uint8_t bitmap;
};

// The top byte is widened before its shift, since a value of 0x80 or more moved up by 24 bits
// would not fit a signed int. The caller provides four bytes from the offset on.
uint32_t le32(const flashimage::Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Each test gets its own store on disk. The flow changes it through the library while the helpers
// read it back through the store class, so the checks do not rely on what the flow itself reports.
class ToveFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // For parameterized tests the name contains a slash, and create_directories makes the
        // nested directory.
        base_ = std::string(KESTRA_TEST_TMP) + "/toveflow/" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(base_);
        fs::create_directories(base_);
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        // The library finds its store through this variable, so it is set, and the adapter added,
        // before the devices are looked up below. Otherwise port() would have nothing to return.
        setenv("VADUDERI_SIM_DIR", (base_ + "/store").c_str(), 1);
        ASSERT_TRUE(vsim::addAdapter(store(), preset(), {}, added_, &error)) << error;
        file_ = base_ + "/tove.mbi";
        writeImage([](flashimage::IltImage&) {});
        InitDeviceList();
        CoreInitializeDevices();
        ASSERT_NE(port(), nullptr);
    }
    void TearDown() override
    {
        // The device list and the request list are global to the process; what run() registered
        // must not reach the next test.
        RemoveAllDevicesFromDeviceList();
        freeUserOptionROMReq();
    }

    static const vsim::Preset& preset() { return *vsim::findPreset("tove"); }
    vsim::Store store() const { return vsim::Store(base_ + "/store"); }
    DUZDevice* port() const { return GetDeviceList()->first; }

    // The change is applied to the layout before the image is built from it, so the file reflects
    // it throughout. A later call replaces the file that SetUp wrote.
    void writeImage(const std::function<void(flashimage::IltImage&)>& change)
    {
        flashimage::IltImage layout = vsim::packageLayout(preset());
        change(layout);
        flashimage::Bytes image = flashimage::multibootImage(layout);
        std::ofstream(file_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }

    // Fault names are brought to their canonical form before saving. Two names with the same
    // canonical form would leave one entry, the value of the later.
    void setFaults(const vsim::KeyValues& faults)
    {
        vsim::KeyValues canonical;
        for (const auto& f : faults)
            canonical[vsim::canonicalFaultKey(f.first)] = f.second;
        ASSERT_TRUE(store().saveAdapterFaults(added_.id, canonical));
    }

    // The flow through the path table (online or not, path 14 has one flow), its console and the
    // journal lines it added.
    SD_INT32 run(std::string* out = nullptr, bool online = true)
    {
        // The journal grows over the life of the store. Remembering its length here lets journal_
        // hold the lines of this run alone, which a second run in the same test depends on.
        size_t before = store().journalLines().size();
        EXPECT_EQ(addUserOptionROMRequest("all", file_.c_str()), 0);
        testing::internal::CaptureStdout();
        SD_INT32 status = RunFamilyFlow(14, online, port(), file_.c_str(), 0);
        std::string text = testing::internal::GetCapturedStdout();
        if (out != nullptr)
            *out = text;
        Journal lines = store().journalLines();
        journal_.assign(lines.begin() + static_cast<long>(before), lines.end());
        return status;
    }

    // One entry per journal line, in order, whatever the status of the call: a refused activation
    // is still listed. A test that needs the outcome looks at the line in journal_.
    Journal calls() const
    {
        Journal out;
        for (const std::string& line : journal_) {
            std::string name = line.substr(0, line.find(' '));
            // The marker is 8 characters long, so the code starts at at + 8 and ends at the next
            // blank. In "X region=0x9f status=0x0" the marker is at 1 and the blank at 13, which
            // leaves 13 - 1 - 8 = 4 characters, "0x9f".
            size_t at = line.find(" region=");
            if (name == "SDStartFlashUpdate")
                out.push_back("start");
            else if (name == "SDEndFlashUpdate")
                out.push_back("end");
            else if (name == "SDSendFlashUpdateFWAttributes")
                out.push_back("attributes");
            else if (name == "SDOnlineActivateFlashUpdate")
                out.push_back("activation");
            else if (at != std::string::npos)
                out.push_back(line.substr(at + 8, line.find(' ', at + 8) - at - 8));
            else
                out.push_back(name);
        }
        return out;
    }

    // Loads the adapter anew at each call and reads the region from the store, so the bytes are
    // those after the latest run.
    flashimage::Bytes region(uint32_t code) const
    {
        vsim::Adapter adapter;
        flashimage::Bytes bytes;
        EXPECT_TRUE(store().loadAdapter(added_.id, adapter));
        const vsim::RegionDef* def = vsim::findRegion(adapter, code);
        EXPECT_NE(def, nullptr);
        if (def != nullptr) {
            EXPECT_TRUE(store().readRegion(adapter, *def, bytes));
        }
        return bytes;
    }

    Record record(uint32_t code, uint32_t signature) const
    {
        flashimage::Bytes r = region(code);
        // The four words of a valid record add up to 0 modulo 2^32. The last of them is the
        // signature, which tells the main records from the auxiliary ones.
        uint32_t sum = le32(r, 0) + le32(r, 4) + le32(r, 8) + le32(r, 12);
        return {le32(r, 12) == signature && sum == 0, static_cast<uint8_t>(r[0] & 1),
                static_cast<uint16_t>(r[1] | r[2] << 8), r[5]};
    }

    // Taken from the port's own record and not from the flash region, so it changes when the new
    // firmware is activated and not merely when it is written.
    std::string runningFirmware() const
    {
        vsim::Port p;
        EXPECT_TRUE(store().loadPort(added_.instances.front(), p));
        return reinterpret_cast<const char*>(p.records.node.FirmwareVersion);
    }

    std::string base_, file_;
    vsim::AddedAdapter added_;
    Journal journal_;
};

TEST_F(ToveFlow, FromSetOneWritesTheSecondSetSwitchesTheRecordsAndActivates)
{
    std::string out;
    ASSERT_EQ(run(&out), 0) << out;
    EXPECT_EQ(calls(), kFromSetOne);
    const char* texts[] = {
        "Validating Flash Image File... Success\n",
        "Updating Flash on HBA instance 0 -  KLE2872. Please wait...\n",
        "Updating Adapter Signature... Success\n",
        "Updating Adapter FC Boot Code... Success\nBIOS version: 03.73.00\n",
        "Verifying Adadpter FC Boot Code... Success\n",
        "Updating Adapter VDX Fw version 01.08.03... Success\nVerifying Adapter VDX FW... Success\n",
        "Updating Adapter MPI Fw version 03.04.02... Success\n",
        "Updating Adapter FC RISC Fw version 09.11.01... Success\nVerifying Adapter FC RISC Firmware... Success\n",
        "Updating Adapter Flash Memo Block... Success\n",
        "Updating Adapter Secondary Image Status... Success\nVerifying Secondary Image Status data... Success\n"
        "Updating Adapter Primary Image Status... Success\nVerifying Primary Image Status data... Success\n",
        "Updating Adapter Secondary Aux Image Status... Success\nVerifying Secondary Aux Image Status data... "
        "Success\nUpdating Adapter Primary Aux Image Status... Success\nVerifying Primary Aux Image Status data... "
        "Success\n",
        "Flash update complete. Changes have been saved to adapter.\n",
    };
    // Each search starts where the previous text was found, so the messages must appear in this
    // order; one that was printed too early counts as missing.
    size_t from = 0;
    for (const char* text : texts) {
        size_t at = out.find(text, from);
        ASSERT_NE(at, std::string::npos) << text << "\n" << out;
        from = at;
    }
    EXPECT_EQ(runningFirmware(), "9.11.01");

    Record set1 = record(0x95, flashimage::kSignatureTove), set2 = record(0x96, flashimage::kSignatureTove);
    EXPECT_TRUE(set1.valid && set2.valid);
    // The low mask bit marks the active set: it moves from the set 1 record to that of set 2,
    // which also gets the next generation number. The auxiliary pair switches the same way.
    EXPECT_EQ(set1.mask, 0);
    EXPECT_EQ(set2.mask, 1);
    EXPECT_EQ(set2.generation, 2);
    Record aux1 = record(0x125, flashimage::kSignatureAux), aux2 = record(0x126, flashimage::kSignatureAux);
    EXPECT_TRUE(aux1.valid && aux2.valid);
    EXPECT_EQ(aux1.mask, 0);
    EXPECT_EQ(aux2.mask, 1);
    EXPECT_EQ(aux2.bitmap & 1, 1) << "the FC board config's copy switched";

    flashimage::Bytes memo = region(0x124);
    // Copied into the structure rather than cast, because a byte buffer promises neither its type
    // nor its alignment. The layout built next comes from the same preset as the image, so its
    // versions are the ones to expect.
    SFlashMemoBlock block;
    memcpy(&block, memo.data(), sizeof block);
    flashimage::IltImage layout = vsim::packageLayout(preset());
    EXPECT_EQ(memcmp(block.signature, "FMBS", 4), 0);
    EXPECT_EQ(block.mbi_ver.major, layout.imageVersion.major);
    EXPECT_EQ(block.mbi_ver.minor, layout.imageVersion.minor);
    EXPECT_EQ(block.mbi_ver.sub, layout.imageVersion.sub);
    // The build date fills its eight characters, so the length is given instead of relying on a
    // terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.bld_time), 8), "20260615");
    EXPECT_EQ(memcmp(block.tool_id, "ZBFL", 4), 0);
    EXPECT_EQ(block.upd_time.acl, layout.actLevel);
    EXPECT_EQ(block.version, 4u);
}

TEST_F(ToveFlow, SecondRunWritesTheOtherSet)
{
    // The first run makes set 2 active, so the second must write the regions of set 1. It passes
    // offline and still takes the same flow, since path 14 has one.
    ASSERT_EQ(run(), 0);
    std::string out;
    EXPECT_EQ(run(&out, false), 0) << out;
    EXPECT_EQ(calls(), kFromSetTwo);
    EXPECT_EQ(record(0x95, flashimage::kSignatureTove).mask, 1);
    // One above the 2 that set 2 received in the first run, so the generation keeps rising across
    // switches and the newer record can be told apart.
    EXPECT_EQ(record(0x95, flashimage::kSignatureTove).generation, 3);
    EXPECT_EQ(record(0x125, flashimage::kSignatureAux).mask, 1);
}

// The memo block keeps the activation level only from a table version above 4.
TEST_F(ToveFlow, MemoBlockLevelFollowsTheTableVersion)
{
    // Both cases run on the same store. Table version 5 keeps level 7 and gives block version 4;
    // table version 4 stores 0xFF as the level and gives block version 3.
    struct Case {
        uint16_t tableVersion;
        uint8_t level;
        uint8_t acl;
        uint32_t version;
    } cases[] = {{5, 7, 7, 4}, {4, 7, 0xFF, 3}};
    for (const Case& c : cases) {
        writeImage([&](flashimage::IltImage& l) {
            l.tableVersion = c.tableVersion;
            l.actLevel = c.level;
        });
        ASSERT_EQ(run(), 0);
        SD_ACTIVE_REGIONS active{};
        ASSERT_EQ(SDGetActiveRegions(port()->DeviceHandle, 0, &active), 0u);
        // Each run switches sets, so the block to read depends on the set that is active now:
        // 0x124 after the first case, 0xDF after the second.
        flashimage::Bytes memo = region(active.ActiveGlobalRegions == 2 ? 0x124 : 0xDF);
        SFlashMemoBlock block;
        memcpy(&block, memo.data(), sizeof block);
        EXPECT_EQ(block.upd_time.acl, c.acl) << c.tableVersion;
        EXPECT_EQ(block.version, c.version) << c.tableVersion;
    }
}

TEST_F(ToveFlow, AuxiliaryRecordsStayWithoutTheFcBoardConfig)
{
    writeImage([](flashimage::IltImage& l) {
        // Walks backwards so that erasing an entry does not shift those still to be visited; the
        // image may hold one such entry per card type.
        for (size_t i = l.entries.size(); i-- > 0;)
            if (l.entries[i].regionType == 0xBA)
                l.entries.erase(l.entries.begin() + static_cast<long>(i));
    });
    // Both records are saved before the run, so the comparison below shows unchanged bytes and not
    // just absent journal lines.
    flashimage::Bytes aux1 = region(0x125), aux2 = region(0x126);
    std::string out;
    ASSERT_EQ(run(&out), 0) << out;
    Journal expected = kFromSetOne;
    expected.erase(std::remove(expected.begin(), expected.end(), "0x10b"), expected.end());
    expected.erase(std::remove(expected.begin(), expected.end(), "0x126"), expected.end());
    expected.erase(std::remove(expected.begin(), expected.end(), "0x125"), expected.end());
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(region(0x125), aux1);
    EXPECT_EQ(region(0x126), aux2);
    EXPECT_EQ(out.find("Aux Image Status"), std::string::npos);
}

// The card type of no Tove adapter.
const uint16_t kOtherCardType = 2;

// A null image function keeps the image from SetUp. The text is a part of the console output, and
// activated means that the last journaled call was an activation with status 0, which is separate
// from the returned status.
struct StatusCase {
    const char* name;
    vsim::KeyValues faults;
    std::function<void(flashimage::IltImage&)> image;
    SD_INT32 status;
    const char* text;
    bool activated;
};

// Raises the minor version of the MPI entries and rebuilds their data at the old size, so entry
// and content agree and the size check still passes. The update is then complete but ends with 201
// and no activation.
void newerMpi(flashimage::IltImage& l)
{
    for (flashimage::IltEntry& e : l.entries)
        if (e.regionType == 0xD3) {
            e.version.minor++;
            e.data = flashimage::riscComponent(e.version, 0, e.data.size());
        }
}

const char kFailed[] = "Flash update failed with HBA (Instance 0 - KLE2872) with error (";

// The call knobs count the journaled calls of kFromSetOne: 1 the session start, 2 to 13 the writes
// (6 is 0xF1), 14 the attributes, 17 the first image-status record, 21 the session end, 22 the activation.
const StatusCase kStatusCases[] = {
    {"SessionOpen", {{"session_open", "1"}}, nullptr, 525,
     "Flash update session in progress, please wait 15 minutes and try again.\n", false},
    {"MpiChangeNeedsAReboot", {}, newerMpi, 201,
     "Flash update complete. Changes have been saved to adapter and a reboot is required.\n", false},
    {"WriteAnsweredRebootRequired", {{"reboot_required.0x107", "1"}}, nullptr, 201,
     "Flash update complete. Changes have been saved to adapter and a reboot is required.\n", false},
    {"ActivationRefused", {{"fail_at_call", "22"}, {"fail_status", "0x20000063"}}, nullptr, 523,
     "Flash update complete. Changes have been saved to adapter and a reboot is required.\n", false},
    {"ActivationFailed", {{"fail_at_call", "22"}}, nullptr, 524, "with error (524!\n", false},
    {"SessionNotEnded", {{"fail_at_call", "21"}}, nullptr, 524,
     "Unable to end the flash update session of HBA instance 0 - KLE2872 (0x20000068", false},
    {"FirmwareLockedDown", {{"fail_at_call", "2"}, {"fail_status", "0x20000113"}}, nullptr, 467,
     "with error (467!\n", false},
    {"ReadBackDiffers", {{"corrupt_at_call", "6"}}, nullptr, 512, "Verifying Adapter VDX FW... ", false},
    {"RecordWriteFails", {{"fail_at_call", "17"}}, nullptr, 203,
     "Updating Adapter Secondary Image Status... Failed\n", false},
    {"AttributesRefused", {{"fail_at_call", "14"}}, nullptr, 0,
     "Flash update complete. Changes have been saved to adapter.\n", true},
    {"NoCardTypeForTheAdapter", {}, [](flashimage::IltImage& l) { l.lists[0].entries.pop_back(); }, 34,
     "Incorrect flash image for HBA instance 0 (KLE2872)(ssdid=0x310 ssvid=0x1077)!\n", false},
    {"RegionLargerThanTheAdapters", {},
     [](flashimage::IltImage& l) {
         // All entries for this region are enlarged, whichever card type they belong to, to 16
         // bytes more than 0x10000. The image is refused during validation, before a session
         // starts.
         for (flashimage::IltEntry& e : l.entries)
             if (e.regionType == 0x9E)
                 e.data.resize(0x10010, 0);
     },
     34, "Validating Flash Image File... Incompatible flash image (Region size mismatched)!\n", false},
    {"BootCodeAndTableLargerThanTheRegion", {},
     [](flashimage::IltImage& l) {
         // The boot code alone stays 16 bytes below 0x80000. It is refused because the table that
         // has to fit into the same region needs more than that.
         for (flashimage::IltEntry& e : l.entries)
             if (e.regionType == 0x07)
                 e.data.resize(0x80000 - 16, 0xFF);
     },
     34, "Validating Flash Image File... Incompatible flash image (Region size mismatched)!\n", false},
    {"NoEntryForTheCardType", {},
     [](flashimage::IltImage& l) {
         // The adapter's card type is still listed in the image, but no entry carries it any more.
         // That gives 522, unlike the missing list entry above, which gives 34.
         for (flashimage::IltEntry& e : l.entries)
             e.cardType = kOtherCardType;
     },
     522, "Validating Flash Image File... Failed\nIncorrect flash image file for HBA instance 0 (KLE2872)", false},
    {"LaterEntryLargerThanTheRegion", {},
     [](flashimage::IltImage& l) {
         // The first VDX entry, of the other card type, fits; the adapter's behind it does not.
         for (size_t i = 0; i < l.entries.size(); ++i)
             if (l.entries[i].regionType == 0xD1 && l.entries[i].cardType != kOtherCardType) {
                 // Copied before the resize, so the entry for the other card type keeps a size
                 // that fits. A check that stopped at the first entry of this region type would
                 // accept the image.
                 flashimage::IltEntry other = l.entries[i];
                 other.cardType = kOtherCardType;
                 l.entries[i].data.resize(0x80010, 0xFF);
                 // Inserting in front moves the oversized entry to i + 1, where the loop would
                 // match it again and insert without end; hence the return.
                 l.entries.insert(l.entries.begin() + static_cast<std::ptrdiff_t>(i), other);
                 return;
             }
     },
     34, "Validating Flash Image File... Incompatible flash image (Region size mismatched)!\n", false},
    {"BootCodeBackupNotRead", {{"fail_read.0x7", "0x20000068"}}, nullptr, 36,
     "Unable to read FC boot code region of adapter 0 (KLE2872)!\n", false},
};

class ToveStatus : public ToveFlow, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ToveStatus, EndsWithItsStatusAndText)
{
    const StatusCase& c = GetParam();
    // The image is rewritten before the run and the faults are stored after SetUp has found the
    // devices, so an injected failure cannot disturb the discovery.
    if (c.image)
        writeImage(c.image);
    setFaults(c.faults);
    std::string out;
    EXPECT_EQ(run(&out), c.status) << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    Journal done = calls();
    // A refused activation is the last journaled call too, so its status has to be checked as
    // well. The first test guards back(), because a run refused during validation may leave no
    // lines.
    bool activated =
        !done.empty() && done.back() == "activation" && journal_.back().find("status=0x0") != std::string::npos;
    EXPECT_EQ(activated, c.activated) << journal_.size() << " journal lines";
    // For these three statuses the console also names the adapter instance together with the error
    // number.
    if (c.status == 524 || c.status == 467 || c.status == 512) {
        EXPECT_NE(out.find(kFailed), std::string::npos) << out;
    }
    // Region 0x1 holds the firmware of set 1, which is running in all these cases. No failure may
    // lead to a write there, or the adapter would lose its working copy.
    EXPECT_EQ(std::count(done.begin(), done.end(), "0x1"), 0) << "the running firmware copy stays";
}

INSTANTIATE_TEST_SUITE_P(Steps, ToveStatus, ::testing::ValuesIn(kStatusCases),
                         [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(ToveFlow, ImageBehindAPldmPackageHeaderIsTaken)
{
    // The same image as in SetUp, wrapped in a package header. The unchanged journal shows that
    // the flow finds the image behind the header and updates as usual.
    flashimage::Bytes image = flashimage::multibootImage(vsim::packageLayout(preset()));
    flashimage::Bytes package = flashimage::pldmPackage({}, image);
    std::ofstream(file_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    std::string out;
    EXPECT_EQ(run(&out), 0) << out;
    EXPECT_EQ(calls(), kFromSetOne);
}

TEST_F(ToveFlow, SubsystemIdsThatDifferFromTheNvramAreRefused)
{
    // The adapter reports 0x310, so an NVRAM value of 0x311 makes the two disagree. The flow
    // returns 11 and the journal stays empty, which means that not even a session was opened.
    ASSERT_EQ(SDSetVariableValue(port()->DeviceHandle, port()->DeviceCurrentNVRAM, 128, 0x0311), 0u);
    std::string out;
    EXPECT_EQ(run(&out), 11);
    EXPECT_NE(out.find("Adapter subsystem device Id mismatched (pci ssdid=0x310 nvram ssdid=0x311\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(journal_.empty());
}

TEST_F(ToveFlow, SetAdapterActiveRegionRefusesAndSwitches)
{
    // The refusals come first, while set 1 is still active. Each has its own status: 8 for no
    // port, 66 in maintenance mode, 286 for a virtual port and 121 for an unsupported device.
    EXPECT_EQ(SetAdapterActiveRegion(nullptr, 2, 0), 8);
    vsim::KeyValues maintenance = {{"maintenance", "1"}};
    ASSERT_TRUE(store().savePortFaults(added_.instances.front(), maintenance));
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetAdapterActiveRegion(port(), 2, 0), 66);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Command not supported when adapter port in maintenance mode (HBA 0 - KLE2872)!"),
              std::string::npos);
    // Saving an empty set ends maintenance mode; otherwise the calls below would be refused with
    // 66 as well.
    ASSERT_TRUE(store().savePortFaults(added_.instances.front(), {}));
    // Changes are made to copies, so the port in the device list stays usable for the successful
    // calls further down.
    DUZDevice virtualPort = *port();
    virtualPort.DeviceNodeProperty.InterfaceType = 3;
    EXPECT_EQ(SetAdapterActiveRegion(&virtualPort, 2, 0), 286);
    DUZDevice older = *port();
    older.DeviceChipProperty.DeviceID = 0x2031;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetAdapterActiveRegion(&older, 2, 0), 121);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Current command is not supported with HBA instance 0 - KLE2872!"),
              std::string::npos);

    testing::internal::CaptureStdout();
    // The two calls differ in the last argument and between them switch both record pairs, the
    // main and the auxiliary. Each pair has its own signature, mask and generation, so one call is
    // not enough.
    EXPECT_EQ(SetAdapterActiveRegion(port(), 2, 0), 0);
    EXPECT_EQ(SetAdapterActiveRegion(port(), 2, 1), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Updating Adapter Secondary Image Status... Success"), std::string::npos) << out;
    EXPECT_NE(out.find("Updating Adapter Secondary Aux Image Status... Success"), std::string::npos) << out;
    EXPECT_EQ(record(0x96, flashimage::kSignatureTove).mask, 1);
    EXPECT_EQ(record(0x95, flashimage::kSignatureTove).mask, 0);
    EXPECT_EQ(record(0x126, flashimage::kSignatureAux).mask, 1);
    EXPECT_EQ(record(0x126, flashimage::kSignatureAux).bitmap & 1, 1);
    // 0x9f is the first image region written in a full update from set 1. Its absence from the
    // whole journal shows that the switch changed the records without starting to write an image.
    for (const std::string& line : store().journalLines())
        EXPECT_EQ(line.find("region=0x9f"), std::string::npos) << "no image written";
}

}  // namespace
