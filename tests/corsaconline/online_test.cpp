// The Corsac online update in process against the stand-in on a store of the Corsac preset, with the
// counting sleep: the journal's calls in order, console text, status, records, memo block and VPD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bootcode.h"
#include "corsac_fixture.h"
#include "devicelist.h"
#include "familyflows.h"
#include "flashmap.h"
#include "flashmemo.h"
#include "imagestatus.h"
#include "package.h"
#include "presets.h"
#include "regionio.h"
#include "sdmapi.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

using corsac::Calls;
using corsac::kDone;
using corsac::kFromSetOne;
using corsac::kFromSetTwo;

const char kReboot[] = "Flash update complete. Changes have been saved to adapter and a reboot is required.";
const char kVpdErrors[] = "Flash update complete on this HBA with errors in version updates in VPD.";
const uint16_t kOtherCardType = 2;  // the package's card type that is not the adapter's

// Has no valid flag: expectRecord() demands a valid record each time, and a blank one is given as
// a null pointer or as 0xFF bytes.
struct Record {
    bool active;
    uint16_t generation;
};

class CorsacOnline : public testing::Test {
protected:
    // One test calls this a second time to start over, so it has to rebuild everything: the old
    // folder goes first, and the store, image_ and the file are made anew.
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        base_ = std::string(KESTRA_TEST_TMP) + "/corsaconline/" + name;
        fs::remove_all(base_);
        fs::create_directories(base_);
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        vsim::AddedAdapter added;
        ASSERT_TRUE(vsim::addAdapter(store(), preset(), {}, added, &error)) << error;
        id_ = added.id;
        setenv("VADUDERI_SIM_DIR", (base_ + "/store").c_str(), 1);
        writeImage();
    }

    static const vsim::Preset& preset() { return *vsim::findPreset("corsac"); }
    vsim::Store store() const { return vsim::Store(base_ + "/store"); }
    vsim::Adapter adapter() const
    {
        vsim::Adapter loaded;
        EXPECT_TRUE(store().loadAdapter(id_, loaded));
        return loaded;
    }
    vsim::Bytes region(uint32_t code) const
    {
        vsim::Adapter a = adapter();
        vsim::Bytes data;
        const vsim::RegionDef* def = vsim::findRegion(a, code);
        // A failed expectation does not end the function, so the null check has to keep an unknown
        // code away from readRegion(); the caller then gets empty data.
        EXPECT_TRUE(def != nullptr && store().readRegion(a, *def, data)) << std::hex << code;
        return data;
    }
    void putRegion(uint32_t code, const vsim::Bytes& data)
    {
        vsim::Adapter a = adapter();
        vsim::Bytes sized = data;
        // Short data is filled up with 0xFF to the region's size, so an empty argument erases the
        // region; longer data would be cut.
        sized.resize(vsim::findRegion(a, code)->size, 0xFF);
        ASSERT_TRUE(store().writeRegion(a, *vsim::findRegion(a, code), sized));
    }
    // The keys are stored as written, and the faults stay until they are replaced; run() does not
    // clear them.
    void setFaults(const vsim::KeyValues& faults) { ASSERT_TRUE(store().saveAdapterFaults(id_, faults)); }

    // The package's image, or one of its variants.
    void writeImage(const char* variant = nullptr)
    {
        if (variant == nullptr)
            image_ = corsac::image(preset());
        else
            ASSERT_TRUE(vsim::packageImage(preset(), variant, image_)) << variant;
        std::ofstream(file(), std::ios::binary)
            .write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    }
    std::string file() const { return base_ + "/corsac.mbi"; }

    // Runs the flow on the adapter's first port; before runs on that port once the devices are open.
    SD_INT32 run(const std::function<void(DUZDevice*)>& before = nullptr)
    {
        // Set before the devices are opened, so calls() also covers what opening them would
        // journal; the expected lists show that it adds nothing.
        mark_ = store().journalLines().size();
        InitDeviceList();
        CoreInitializeDevices();
        DUZDevice* port = GetDeviceList()->first;
        EXPECT_NE(port, nullptr);
        if (port == nullptr)
            return -1;
        EXPECT_EQ(addUserOptionROMRequest("all", file().c_str()), 0);
        // Runs after the device is open and the image requested but before the flow starts, which
        // lets a test change the port or remove the file in between.
        if (before)
            before(port);
        testing::internal::CaptureStdout();
        SD_INT32 status = RunFamilyFlow(13, true, port, file().c_str(), 0);
        out_ = testing::internal::GetCapturedStdout();
        // Closed in run() itself and not in a TearDown(), so a test can run twice and the second
        // run opens the adapter in its new state.
        RemoveAllDevicesFromDeviceList();
        freeUserOptionROMReq();
        return status;
    }

    Calls calls() const { return corsac::calls(store().journalLines(), mark_); }

    void expectRecord(uint32_t code, const Record& record)
    {
        vsim::Bytes data = region(code);
        // Ends the helper before the record functions could read past a short region.
        ASSERT_GE(data.size(), IMAGE_STATUS_RECORD_SIZE);
        EXPECT_TRUE(CoreIsImageStatusRegionValid(data.data(), IMAGE_STATUS_SIGNATURE_CORSAC)) << std::hex << code;
        EXPECT_EQ(CoreGetImageStatusMask(data.data()), record.active ? 1 : 0) << std::hex << code;
        EXPECT_EQ(CoreGetImageStatusGenerationNumber(data.data()), record.generation) << std::hex << code;
    }

    // Whether the VPD region carries the image's multiboot version keyword.
    bool hasVersionKeyword(uint32_t code) const
    {
        const flashimage::Version3 v = vsim::packageLayout(preset(), true).imageVersion;
        char text[16];
        // Six digits, for example 090902 for 9.9.2. They are searched for in the raw bytes of the
        // whole region, so the check does not depend on where the keyword sits.
        snprintf(text, sizeof text, "%02d%02d%02d", v.major, v.minor, v.sub);
        vsim::Bytes data = region(code);
        return std::string(data.begin(), data.end()).find(text) != std::string::npos;
    }

    std::string base_;
    std::string id_;
    flashimage::Bytes image_;
    size_t mark_ = 0;
    std::string out_;
};

// Each text appears in the output after the one before it.
void expectInOrder(const std::string& out, const std::vector<std::string>& texts)
{
    size_t at = 0;
    for (const std::string& text : texts) {
        size_t found = out.find(text, at);
        ASSERT_NE(found, std::string::npos) << "\"" << text << "\" after offset " << at << " in\n" << out;
        // The next search starts behind the match, so a text listed twice has to occur twice.
        at = found + text.size();
    }
}

TEST_F(CorsacOnline, FromSetOneWritesSetTwoInsideASessionAndActivatesIt)
{
    ASSERT_EQ(adapter().runningSet, 1);
    EXPECT_EQ(run(), 0) << out_;
    EXPECT_EQ(calls(), kFromSetOne);
    expectInOrder(out_, {"Validating Flash Image File... Success", "Please wait...",
                         "Updating Adapter Signature... Success", "Updating Adapter FC Boot Code... Success",
                         "Verifying Adapter FC Boot Code... Success", "BIOS version: ",
                         "Updating Adapter Extended MPI FW version ", "Verifying Adapter Extended MPI Fw... Success",
                         "Updating Adapter MPI FW version ", "Verifying Adapter MPI Fw... Success",
                         "Updating Adapter VDX FW version ", "Verifying Adapter VDX Fw... Success",
                         "Updating Adapter FC RISC FW version 9.09.02... Success",
                         "Verifying Adapter FC RISC Fw... Success",
                         "Updating Adapter Secondary Image Status... Success",
                         "Verifying Adapter Secondary Image Status...Success",
                         "Updating Adapter Primary Image Status... Success",
                         "Verifying Adapter Primary Image Status...Success",
                         "Updating Adapter Flash Memo Block... Success", "Updating Adapter FC VPD 0... Success",
                         "Verifying Adapter FC VPD 0...Success", "Updating Adapter FC VPD 1... Success",
                         "Verifying Adapter FC VPD 1...Success", kDone});
    // Read straight after the run with no reboot in between: activation alone has switched the
    // set.
    EXPECT_EQ(adapter().runningSet, 2);
    // The old set's record keeps generation 1 and only loses its active mark; the new one gets 1 +
    // 1 = 2. The journal has 0x96 ahead of 0x95, so the new record is in place before the old one
    // is given up.
    expectRecord(0x95, {false, 1});
    expectRecord(0x96, {true, 2});
    EXPECT_TRUE(hasVersionKeyword(0x14));
    EXPECT_TRUE(hasVersionKeyword(0x16));

    vsim::Bytes memo = region(0xDF);
    // Guards the memcpy() below, which reads a full block.
    ASSERT_GE(memo.size(), FLASH_MEMO_BLOCK_SIZE);
    SFlashMemoBlock block;
    memcpy(&block, memo.data(), sizeof block);
    const flashimage::IltImage layout = vsim::packageLayout(preset(), true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.signature), 4), "FMBS");
    EXPECT_EQ(VerifyChecksum32Bit(memo.data(), static_cast<SD_UINT32>(memo.size()), FLASH_MEMO_BLOCK_WORDS), 0);
    EXPECT_EQ(block.mbi_ver.major, layout.imageVersion.major);
    EXPECT_EQ(block.mbi_ver.minor, layout.imageVersion.minor);
    EXPECT_EQ(block.mbi_ver.sub, layout.imageVersion.sub);
    EXPECT_EQ(block.ffv_ver.minor, layout.ffv[1]);
    char built[16];
    // Padded to eight digits: year 2024, month 3, day 7 gives 20240307.
    snprintf(built, sizeof built, "%04d%02d%02d", layout.buildYear, layout.buildMonth, layout.buildDay);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.bld_time), 8), built);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.tool_id), 4), "ZBFL");
}

TEST_F(CorsacOnline, AnImageInAPackageIsWrittenAsTheImageAlone)
{
    const uint32_t kSetTwo[] = {0x9F, 0x09, 0xE5, 0xD3, 0xD1, 0x02};
    ASSERT_EQ(run(), 0) << out_;
    // Kept in memory, because the second SetUp() deletes the store these regions come from.
    std::map<uint32_t, vsim::Bytes> plain;
    for (uint32_t code : kSetTwo)
        plain[code] = region(code);

    // Starts over with a fresh adapter on set 1. Without this the second run would start from set
    // 2 and write set 1, and the regions read below would not be its work.
    SetUp();
    flashimage::Bytes packaged = flashimage::pldmPackage({}, image_);
    std::ofstream(file(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(packaged.data()), static_cast<std::streamsize>(packaged.size()));
    ASSERT_EQ(run(), 0) << out_;
    EXPECT_EQ(calls(), kFromSetOne);
    size_t bootLength = 0;
    // The image lists the boot code under 0x07 although this run writes it to 0x09, so its length
    // is looked up by the image's code.
    for (const flashimage::IltEntry& entry : vsim::packageLayout(preset(), true).entries)
        if (entry.regionType == 0x07)
            bootLength = entry.data.size();
    // A length of 0 would cut both sides to nothing and make them equal.
    ASSERT_NE(bootLength, 0u);
    for (uint32_t code : kSetTwo) {
        vsim::Bytes written = region(code);
        vsim::Bytes expected = plain[code];
        if (code == 0x09) {  // the layout table behind the boot code carries the time of the run
            written.resize(bootLength);
            expected.resize(bootLength);
        }
        EXPECT_EQ(written, expected) << std::hex << code;
    }
}

TEST_F(CorsacOnline, ASecondRunWithTheSameImageWritesSetOneBack)
{
    ASSERT_EQ(run(), 0) << out_;
    // The first run left set 2 active at generation 2, so this one writes set 1 with 2 + 1 = 3,
    // and the secondary keeps 2, now inactive.
    EXPECT_EQ(run(), 0) << out_;
    EXPECT_EQ(calls(), kFromSetTwo);
    EXPECT_NE(out_.find(kDone), std::string::npos) << out_;
    EXPECT_EQ(adapter().runningSet, 1);
    expectRecord(0x95, {true, 3});
    expectRecord(0x96, {false, 2});
}

struct StatusCase {
    const char* name;
    vsim::KeyValues faults;
    const char* variant;  // of the package image; nullptr: the flash's MPI and VDX versions
    SD_INT32 status;
    // Journal names, with =status after a failed call or one that asks for a reboot; empty when
    // the run stops before the session.
    Calls calls;
    const char* text;
    uint8_t running;  // set the adapter runs afterwards
};

// Shared by a failed session end and a failed activation; the code in it is the status those calls
// get under fail_at_call.
const char kEndFailed[] = "Flash update failed with HBA instance 0. Error (0x20000068)";

// The first count calls of all, then the tail.
Calls upTo(const Calls& all, size_t count, const Calls& tail)
{
    // count must not exceed the size of all, or the range would run past its end.
    Calls c(all.begin(), all.begin() + static_cast<long>(count));
    c.insert(c.end(), tail.begin(), tail.end());
    return c;
}

// fail_at_call and corrupt_at_call count calls from 1, so they match places in kFromSetOne: 3 is
// the boot code 0x9, 6 is 0xd1, 7 the attributes, 14 the session end and 15 the activation.
// fail_at_call answers 0x20000068 unless fail_status is given. Once a session is open, a failed
// step still has to reach end, while activate follows only a successful end with no reboot needed.
// A corrupted write is journaled as successful and found by the read-back, so its row lists the
// call without a status. Set 1 keeps running in every row.
const StatusCase kStatusCases[] = {
    {"OpenSession", {{"session_open", "1"}}, nullptr, 525, {"start=0x200000c0"},
     "Flash update session in progress, please wait 15 minutes and try again.", 1},
    {"MpiFirmwareChanged", {}, "newer-firmware", 201, upTo(kFromSetOne, 14, {}), kReboot, 1},
    {"RegionWriteNeedsAReboot", {{"reboot_required.0x9f", "1"}}, nullptr, 201,
     upTo(kFromSetOne, 1, {"0x9f=0x20000100", "0x9", "0xe5", "0xd3", "0xd1", "attributes", "0x2", "0x96", "0x95",
                           "0xdf", "0x14", "0x16", "end"}),
     kReboot, 1},
    {"ActivationNeedsAReboot", {{"fail_at_call", "15"}, {"fail_status", "0x20000063"}}, nullptr, 523,
     upTo(kFromSetOne, 14, {"activate=0x20000063"}), kReboot, 1},
    {"ActivationFailed", {{"fail_at_call", "15"}}, nullptr, 524, upTo(kFromSetOne, 14, {"activate=0x20000068"}),
     kEndFailed, 1},
    {"SessionEndFailed", {{"fail_at_call", "14"}}, nullptr, 524, upTo(kFromSetOne, 13, {"end=0x20000068"}),
     kEndFailed, 1},
    {"FirmwareLockedDown", {{"fail_write.0x9f", "0x20000113"}}, nullptr, 467,
     {"start", "0x9f=0x20000113", "end"}, "Updating Adapter Signature... Failed", 1},
    {"BootCodeReadBackDiffers", {{"corrupt_at_call", "3"}}, nullptr, 458, upTo(kFromSetOne, 3, {"end"}),
     "Verifying Adapter FC Boot Code... ", 1},
    {"VdxReadBackDiffers", {{"corrupt_at_call", "6"}}, nullptr, 512, upTo(kFromSetOne, 6, {"end"}),
     "Verifying Adapter VDX Fw... ", 1},
    {"AttributesRefused", {{"fail_at_call", "7"}}, nullptr, 459, upTo(kFromSetOne, 6, {"attributes=0x20000068", "end"}),
     "Updating Adapter FC RISC FW version 9.09.02... Failed", 1},
    {"SecondaryRecordRefused", {{"fail_write.0x96", "0x20000088"}}, nullptr, 515,
     upTo(kFromSetOne, 8, {"0x96=0x20000088", "end"}),
     "Updating Adapter Secondary Image Status... Failed", 1},
    {"BootCodeNotRead", {{"fail_read.0x7", "0x20000068"}}, nullptr, 36, {},
     "Unable to read FC boot code region of HBA 0 (KLE2742)!", 1},
    {"RegionTooLarge", {}, "oversize-component", 34, {}, "Incompatible flash image (Region size mismatched)!", 1},
    {"WrongTableSignature", {}, "bad-table-signature", 450, {},
     "Validating Flash Image File... Failed\nFile signature or layout does not match", 1},
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class OnlineStatus : public CorsacOnline, public testing::WithParamInterface<StatusCase> {};

TEST_P(OnlineStatus, EndsWithItsStatus)
{
    const StatusCase& c = GetParam();
    writeImage(c.variant);
    setFaults(c.faults);
    EXPECT_EQ(run(), c.status) << out_;
    EXPECT_EQ(calls(), c.calls);
    EXPECT_NE(out_.find(c.text), std::string::npos) << out_;
    EXPECT_EQ(adapter().runningSet, c.running);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineStatus, testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CorsacOnline, MismatchedNvramSubsystemIdIsRefusedBeforeTheSession)
{
    SD_INT32 status = run([](DUZDevice* port) {
        // Changed through the open port, since the call needs its device handle. Only the NVRAM
        // side differs: 0x1234 against the PCI id 0x1077.
        SDSetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID, 0x1234);
    });
    EXPECT_EQ(status, 11);
    EXPECT_TRUE(calls().empty());
    EXPECT_NE(out_.find("Adapter subsystem vendor Id mismatched (pci ssvid=0x1077 nvram ssvid=0x1234"),
              std::string::npos)
        << out_;
}

TEST_F(CorsacOnline, UnreadableCapabilitiesAreRefusedBeforeTheImageIsOpened)
{
    setFaults({{"fail_capabilities", "0x20000066"}});
    // With the file gone, a flow that opened the image first would fail on that and not return
    // 1203, so the status shows the order of the two checks.
    SD_INT32 status = run([&](DUZDevice*) { fs::remove(file()); });
    EXPECT_EQ(status, 1203);
    EXPECT_NE(out_.find("Option is unsupported with this HBA (instance 0 - KLE2742"), std::string::npos) << out_;
}

TEST_F(CorsacOnline, BootCodeWithoutRoomForTheLayoutTableIsRefusedBeforeTheSession)
{
    flashimage::IltImage layout = vsim::packageLayout(preset(), true);
    // Leaves 0x10 bytes behind the boot code, too few for the layout table that shares the region.
    for (flashimage::IltEntry& entry : layout.entries)
        if (entry.regionType == 0x07)
            entry.data.resize(vsim::findRegion(adapter(), 0x07)->size - 0x10, 0xFF);
    image_ = flashimage::multibootImage(layout);
    std::ofstream(file(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    EXPECT_EQ(run(), 34) << out_;
    EXPECT_TRUE(calls().empty());
    EXPECT_NE(out_.find("Validating Flash Image File... Incompatible flash image (Region size mismatched)!"),
              std::string::npos)
        << out_;
}

// Every entry for the package's other card type: nothing of the new set would be written.
void noEntryForTheCardType(flashimage::IltImage& layout, const vsim::Adapter&)
{
    for (flashimage::IltEntry& entry : layout.entries)
        entry.cardType = kOtherCardType;
}

// The first VDX entry, of the other card type, fits the region; the adapter's entry behind it does not.
void laterEntryTooLarge(flashimage::IltImage& layout, const vsim::Adapter& adapter)
{
    for (size_t i = 0; i < layout.entries.size(); ++i) {
        flashimage::IltEntry& entry = layout.entries[i];
        if (entry.regionType != 0xD1 || entry.cardType == kOtherCardType)
            continue;
        // The copy is taken before the entry grows and is inserted ahead of it. With the adapter's
        // entry at index 4, the fitting copy lands at 4 and the oversized entry moves to 5, so a
        // check that stops at the first 0xD1 would pass the image.
        flashimage::IltEntry other = entry;
        other.cardType = kOtherCardType;
        entry.data.resize(vsim::findRegion(adapter, 0xD1)->size + 0x10, 0xFF);
        // The insertion can move the entries and leave the reference entry dangling, so the
        // function returns at once and the loop does not go on.
        layout.entries.insert(layout.entries.begin() + static_cast<std::ptrdiff_t>(i), other);
        return;
    }
}

// The adapter's card type keeps only entries the write order does not name.
void noRegionOfTheWriteOrder(flashimage::IltImage& layout, const vsim::Adapter&)
{
    // The list holds the image's own region codes. Entries outside it keep the adapter's card
    // type, so a check that merely asks for some entry of that type would accept the image.
    for (flashimage::IltEntry& entry : layout.entries)
        for (uint16_t code : {0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0x01})
            if (entry.regionType == code)
                entry.cardType = kOtherCardType;
}

struct RefusedImageCase {
    const char* name;
    // Changes the layout before the image is built from it; the adapter gives the region size to
    // exceed.
    void (*change)(flashimage::IltImage& layout, const vsim::Adapter& adapter);
    SD_INT32 status;
    const char* text;
};

const RefusedImageCase kRefusedImageCases[] = {
    {"NoEntryForTheCardType", noEntryForTheCardType, 522,
     "Validating Flash Image File... Failed\nIncorrect flash image file for HBA instance 0"},
    {"NoRegionOfTheWriteOrder", noRegionOfTheWriteOrder, 522,
     "Validating Flash Image File... Failed\nIncorrect flash image file for HBA instance 0"},
    {"LaterEntryTooLarge", laterEntryTooLarge, 34,
     "Validating Flash Image File... Incompatible flash image (Region size mismatched)!"},
};

void PrintTo(const RefusedImageCase& c, std::ostream* out) { *out << c.name; }

class OnlineRefusedImage : public CorsacOnline, public testing::WithParamInterface<RefusedImageCase> {};

TEST_P(OnlineRefusedImage, IsRefusedBeforeTheSession)
{
    const RefusedImageCase& c = GetParam();
    flashimage::IltImage layout = vsim::packageLayout(preset(), true);
    c.change(layout, adapter());
    image_ = flashimage::multibootImage(layout);
    std::ofstream(file(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    EXPECT_EQ(run(), c.status) << out_;
    EXPECT_TRUE(calls().empty());
    EXPECT_NE(out_.find(c.text), std::string::npos) << out_;
    EXPECT_EQ(adapter().runningSet, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineRefusedImage, testing::ValuesIn(kRefusedImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CorsacOnline, NeitherRecordValidLeavesTheAdapterUntouched)
{
    // Sixteen 0xFF bytes, filled up by putRegion(), blank the whole record region, so neither set
    // can be taken as running and the flow stops ahead of the session.
    putRegion(0x95, vsim::Bytes(16, 0xFF));
    putRegion(0x96, vsim::Bytes(16, 0xFF));
    EXPECT_EQ(run(), 35);
    EXPECT_TRUE(calls().empty());
    EXPECT_NE(out_.find("Unable to determine the active image set of HBA instance 0 - KLE2742"), std::string::npos)
        << out_;
}

struct RecordsCase {
    const char* name;
    const Record* primary;  // nullptr: blank
    const Record* secondary;
    const Calls* calls;
    Record primaryAfter, secondaryAfter;
};

// The rows hold pointers to these, so they need to live as long as the table; a null pointer can
// then stand for a blank region.
const Record kActive1 = {true, 1}, kActive4 = {true, 4}, kInactive3 = {false, 3};

// The new record gets the running set's generation plus one, while the running set's record keeps
// its own and ends up inactive. With a blank secondary, 1 gives 1 and 2. With a blank primary, 4
// gives 5 and 4. With both inactive at 3 set 1 counts as running, so the primary stays at 3 and
// the secondary becomes 4.
const RecordsCase kRecordsCases[] = {
    {"BlankSecondaryGetsAFreshActiveRecord", &kActive1, nullptr, &kFromSetOne, {false, 1}, {true, 2}},
    {"BlankPrimaryGetsAFreshActiveRecord", nullptr, &kActive4, &kFromSetTwo, {true, 5}, {false, 4}},
    {"TieRunsSetOneSoSetTwoIsWritten", &kInactive3, &kInactive3, &kFromSetOne, {false, 3}, {true, 4}},
};

void PrintTo(const RecordsCase& c, std::ostream* out) { *out << c.name; }

class OnlineRecords : public CorsacOnline, public testing::WithParamInterface<RecordsCase> {};

TEST_P(OnlineRecords, TheSetThatDoesNotRunBecomesActiveWithANewerGeneration)
{
    const RecordsCase& c = GetParam();
    const std::pair<uint32_t, const Record*> records[] = {{0x95, c.primary}, {0x96, c.secondary}};
    // The test asks for no reboot after it changes the records, so the expected order rests on the
    // records the flow finds and not on a boot made here.
    for (const auto& r : records)
        putRegion(r.first, r.second == nullptr ? vsim::Bytes(16, 0xFF)
                                               : vsim::imageStatusRegion(vsim::kGlobalSignature25, r.second->active,
                                                                         r.second->generation, 0));
    EXPECT_EQ(run(), 0) << out_;
    EXPECT_EQ(calls(), *c.calls);
    expectRecord(0x95, c.primaryAfter);
    expectRecord(0x96, c.secondaryAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineRecords, testing::ValuesIn(kRecordsCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct VpdCase {
    const char* name;
    bool blank14, blank16;
    bool updated14, updated16;
    const char* text;
};

// One updated region is enough for the plain final text; the error text is expected only when
// neither is updated, and the status is 0 either way.
const VpdCase kVpdCases[] = {
    {"BothValid", false, false, true, true, kDone},
    {"FirstBlank", true, false, false, true, kDone},
    {"SecondBlank", false, true, true, false, kDone},
    {"BothBlank", true, true, false, false, kVpdErrors},
};

void PrintTo(const VpdCase& c, std::ostream* out) { *out << c.name; }

class OnlineVpd : public CorsacOnline, public testing::WithParamInterface<VpdCase> {};

TEST_P(OnlineVpd, KeywordsGoOnlyIntoAcceptedRegions)
{
    const VpdCase& c = GetParam();
    if (c.blank14)
        putRegion(0x14, {});
    if (c.blank16)
        putRegion(0x16, {});
    EXPECT_EQ(run(), 0) << out_;
    EXPECT_EQ(hasVersionKeyword(0x14), c.updated14);
    EXPECT_EQ(hasVersionKeyword(0x16), c.updated16);
    EXPECT_NE(out_.find(c.text), std::string::npos) << out_;
    // The pattern takes its size from 0x14 and also serves 0x16, so the comparison relies on both
    // regions having the same size.
    vsim::Bytes blank(region(0x14).size(), 0xFF);
    // A blank region has to stay fully blank, which shows that the flow skipped it and wrote no
    // keywords into it.
    EXPECT_EQ(region(0x14) == blank, c.blank14);
    EXPECT_EQ(region(0x16) == blank, c.blank16);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineVpd, testing::ValuesIn(kVpdCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
