// The image set a Corsac online update writes and the image-status records that activate it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bootcoderepair.h"
#include "corsacimageset.h"
#include "devicelist.h"
#include "flashmap.h"
#include "imagesetinfo.h"
#include "image_status_store.h"
#include "imagestatus.h"
#include "presets.h"

namespace {

// Stands in a mask column for a record that is not valid; the rows give such a record generation
// 0.
constexpr SD_UINT8 U = CORSAC_IMAGE_STATUS_UNKNOWN;

struct ChoiceCase {
    const char *name;
    SD_UINT8 primaryMask;
    SD_UINT16 primaryGeneration;
    SD_UINT8 secondaryMask;
    SD_UINT16 secondaryGeneration;
    SD_INT32 status;
    // 1 is the primary set and 2 the secondary; 0 means nothing was chosen.
    SD_UINT8 set;
    SD_UINT16 generation;
};

// When just one set is active, the other is written, even if the active one has the older number:
// with 12 inactive and 9 active the primary is chosen. When both masks agree, the higher
// generation counts as running, and a tie counts as set 1 running. The new generation is the
// higher of the two plus one, skipping 0xFFFF and 0, so 0xFFFE is followed by 1.
const ChoiceCase kChoices[] = {
    {"PrimaryActive", 1, 7, 0, 5, 0, 2, 8},
    {"SecondaryActive", 0, 12, 1, 9, 0, 1, 13},
    {"BothInactivePrimaryNewer", 0, 6, 0, 4, 0, 2, 7},
    {"BothActiveSecondaryNewer", 1, 4, 1, 6, 0, 1, 7},
    {"TieRunsSetOneSoSetTwoIsWritten", 0, 4, 0, 4, 0, 2, 5},
    {"TieAtZero", 1, 0, 1, 0, 0, 2, 1},
    {"WrapSkipsFFFF", 1, 0xFFFE, 0, 3, 0, 2, 1},
    {"WrapOfFFFFOnFlashSkipsZero", 0, 2, 1, 0xFFFF, 0, 1, 1},
    {"InvalidSecondaryGetsTheNextGeneration", 1, 3, U, 0, 0, 2, 4},
    {"InvalidSecondaryOfAnInactivePrimary", 0, 9, U, 0, 0, 2, 10},
    {"InvalidPrimaryGetsTheNextGeneration", U, 0, 0, 5, 0, 1, 6},
    {"NeitherValidIsRefused", U, 0, U, 0, CORSAC_ACTIVE_SET_UNKNOWN, 0, 0},
};

void PrintTo(const ChoiceCase &c, std::ostream *out) { *out << c.name; }

class ImageSetChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ImageSetChoice, GivesTheSetThatDoesNotRunAndANewerGeneration)
{
    const ChoiceCase &c = GetParam();
    // The refused case expects both fields still zero after the call.
    CorsacImageSetChoice choice = {0, 0};
    EXPECT_EQ(ChooseCorsacImageSet(c.primaryMask, c.primaryGeneration, c.secondaryMask, c.secondaryGeneration,
                                   &choice),
              c.status);
    EXPECT_EQ(choice.uUpdateRegionSet, c.set);
    EXPECT_EQ(choice.uNewImageGenerationNo, c.generation);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageSetChoice, testing::ValuesIn(kChoices),
                         [](const auto &info) { return std::string(info.param.name); });

using Record = ImageStatusRecord;

struct RecordCase {
    const char *name;
    Record primary, secondary;
    // Fault names and values saved for the adapter just before the write step; the name ends in
    // the region code it applies to.
    std::vector<std::pair<const char *, const char *>> faults;
    // 514 goes with a failure on region 0x95 and 515 with one on 0x96, whichever of them is
    // written first.
    SD_INT32 status;              // of the write step
    SD_UINT8 set;                 // chosen
    Record primaryAfter, secondaryAfter;
    uint8_t boots;                // set the records choose afterwards
};

// The record of the new set is written first, then the old set's record is made inactive with its
// generation kept. From generation 1 in set 1, region 0x96 becomes active with 2 before 0x95 is
// touched. If the second write is refused, both records are active and the higher generation still
// boots the new set. A miscompare on the first record ends the step with the new record already in
// flash, so that row also boots set 2.
const RecordCase kRecords[] = {
    {"SetTwoFromSetOne", {true, true, 1}, {true, false, 0}, {}, 0, 2, {true, false, 1}, {true, true, 2}, 2},
    {"SetOneFromSetTwo", {true, false, 1}, {true, true, 2}, {}, 0, 1, {true, true, 3}, {true, false, 2}, 1},
    {"BlankSecondaryGetsAFreshRecord", {true, true, 4}, {false, false, 0}, {}, 0, 2, {true, false, 4},
     {true, true, 5}, 2},
    {"BlankPrimaryGetsAFreshRecord", {false, false, 0}, {true, true, 6}, {}, 0, 1, {true, true, 7},
     {true, false, 6}, 1},
    {"FirstRecordRefusedChangesNothing", {true, true, 1}, {true, false, 0}, {{"fail_write.0x96", "0x20000088"}}, 515,
     2, {true, true, 1}, {true, false, 0}, 1},
    {"FirstRecordMiscomparedEndsTheStep", {true, true, 1}, {true, false, 0}, {{"corrupt_read.0x96", "1"}}, 515, 2,
     {true, true, 1}, {true, true, 2}, 2},
    {"SecondRecordRefusedStillBootsTheNewSet", {true, true, 1}, {true, false, 0}, {{"fail_write.0x95", "0x20000088"}},
     514, 2, {true, true, 1}, {true, true, 2}, 2},
    {"SecondRecordOfSetOneRefused", {true, false, 1}, {true, true, 2}, {{"fail_write.0x96", "0x20000088"}}, 515, 1,
     {true, true, 3}, {true, true, 2}, 1},
};

void PrintTo(const RecordCase &c, std::ostream *out) { *out << c.name; }

// A store with one Corsac adapter, its ports in the device list.
class CorsacStore : public testing::Test {
protected:
    // A fatal failure in here makes GoogleTest skip the test body, so the tests can use the first
    // device without checking it again.
    void SetUp() override
    {
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Names of parameterized tests contain slashes, which would create nested directories:
        // Cases/ImageStatusRecords becomes Cases_ImageStatusRecords.
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = std::string(KESTRA_TEST_TMP) + "/twobank/" + name;
        // Clears what an earlier run left, so every test starts from a newly created store.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        vsim::AddedAdapter added;
        ASSERT_TRUE(vsim::addAdapter(store(), *vsim::findPreset("corsac"), {}, added, &error)) << error;
        id_ = added.id;
        // Has to be set before the devices are initialized, since those calls take no directory
        // and find the store through the environment.
        setenv("VADUDERI_SIM_DIR", dir_.c_str(), 1);
        InitDeviceList();
        ASSERT_EQ(CoreInitializeDevices(), 0);
        ASSERT_NE(GetDeviceList()->first, nullptr);
    }
    // The device list is shared by the whole process, so ports left in it would carry over into
    // the next test.
    void TearDown() override { RemoveAllDevicesFromDeviceList(); }

    // Builds a new object over the same directory on each call; the state lives in the files, so a
    // later call sees earlier writes.
    vsim::Store store() const { return vsim::Store(dir_); }
    vsim::Adapter adapter() const { return LoadAdapter(store(), id_); }
    void put(uint32_t code, const Record &record) { PutImageStatus(store(), id_, code, record); }
    void expectRecord(uint32_t code, const Record &record)
    {
        vsim::Adapter a = adapter();
        vsim::Bytes data;
        ASSERT_TRUE(store().readRegion(a, *vsim::findRegion(a, code), data));
        EXPECT_EQ(CoreIsImageStatusRegionValid(data.data(), IMAGE_STATUS_SIGNATURE_CORSAC) != 0, record.valid)
            << std::hex << code;
        EXPECT_EQ(CoreGetImageStatusMask(data.data()), record.active ? 1 : 0) << std::hex << code;
        EXPECT_EQ(CoreGetImageStatusGenerationNumber(data.data()), record.generation) << std::hex << code;
        // Everything behind the record must read as erased flash. ASSERT stops at the first wrong
        // byte instead of reporting each one.
        for (size_t i = IMAGE_STATUS_RECORD_SIZE; i < data.size(); ++i) {
            ASSERT_EQ(data[i], 0xFF) << "byte " << i << " of region " << std::hex << code;
        }
    }

    std::string dir_, id_;
};

// CorsacStore already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ImageStatusRecords : public CorsacStore, public testing::WithParamInterface<RecordCase> {};

TEST_P(ImageStatusRecords, ActivateTheChosenSetOrStopAtTheFirstFailure)
{
    const RecordCase &c = GetParam();
    put(0x95, c.primary);
    put(0x96, c.secondary);
    DUZDevice *port = GetDeviceList()->first;

    CorsacImageStatusRecords records;
    ASSERT_EQ(ReadCorsacImageStatusRecords(port, &records), 0);
    CorsacImageSetChoice choice = {0, 0};
    ASSERT_EQ(ChooseCorsacImageSet(records.uPrimImageStatusMask, records.uPrimaryImageGenerationNo,
                                   records.uSecImageStatusMask, records.uSecImageGenerationNo, &choice),
              0);
    EXPECT_EQ(choice.uUpdateRegionSet, c.set);
    ASSERT_EQ(PrepareCorsacImageStatusRecords(&records, &choice), 0);
    // Faults go in only after the records are read and prepared. Set earlier, corrupt_read.0x96
    // would already disturb the reading that the choice depends on.
    vsim::KeyValues faults;
    for (const auto &fault : c.faults) faults[fault.first] = fault.second;
    ASSERT_TRUE(store().saveAdapterFaults(id_, faults));
    SD_UINT16 disableReset = 0;
    SD_UINT8 needReboot = 0;
    EXPECT_EQ(WriteCorsacImageStatusRecords(port, &records, &choice, &disableReset, &needReboot), c.status);
    // Reached after a failed write as well, because EXPECT_EQ does not leave the test.
    FreeCorsacImageStatusRecords(&records);

    // Without this, a read fault would still act on the checks below and hide what the flash
    // really holds.
    ASSERT_TRUE(store().saveAdapterFaults(id_, {}));
    expectRecord(0x95, c.primaryAfter);
    expectRecord(0x96, c.secondaryAfter);
    EXPECT_EQ(vsim::recordedImageSet(store(), adapter()), c.boots);
    // Stays 0 in every row, including those where the write step fails.
    EXPECT_EQ(needReboot, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageStatusRecords, testing::ValuesIn(kRecords),
                         [](const auto &info) { return std::string(info.param.name); });

// The store's flash layout table has version 1; an unreadable region gives 0.
TEST_F(CorsacStore, LayoutVersionOfTheFlash)
{
    DUZDevice *port = GetDeviceList()->first;
    EXPECT_EQ(GetAdapterFlashLayoutVersion(port), 1);
    // A failed read gives the same 0 as a missing port, so callers cannot tell the two apart by
    // the result.
    ASSERT_TRUE(store().saveAdapterFaults(id_, {{"fail_read.0x1c", "0x20000068"}}));
    EXPECT_EQ(GetAdapterFlashLayoutVersion(port), 0);
    EXPECT_EQ(GetAdapterFlashLayoutVersion(NULL), 0);
}

// The boot code of the running set is stamped and written back whole in its first 256 KiB.
TEST_F(CorsacStore, BootCodeRepairWritesTheActiveSetsBootCode)
{
    DUZDevice *port = GetDeviceList()->first;
    EXPECT_EQ(FixAdapterOptionRomBootCode(port), 0);
    // Makes set 2 the running one, so the next repair goes to region 0x09 where the first went to
    // 0x07.
    put(0x95, {true, false, 1});
    put(0x96, {true, true, 2});
    EXPECT_EQ(FixAdapterOptionRomBootCode(port), 0);
    EXPECT_EQ(FixAdapterOptionRomBootCode(NULL), -1);
    std::vector<std::string> writes;
    for (const std::string &line : store().journalLines()) {
        size_t at = line.find("region=");
        // rfind with position 0 is a prefix test. The size 0x40000 is 262144 bytes, or 256 KiB,
        // and the blank after it keeps longer numbers such as 0x400000 from matching.
        if (line.rfind("SDUpdateOptionRomEx2 ", 0) == 0 && line.find("size=0x40000 ") != std::string::npos)
            writes.push_back(line.substr(at, line.find(' ', at) - at));
    }
    // Compares order and number as well: one full write for each successful repair and none for
    // the NULL port.
    EXPECT_EQ(writes, (std::vector<std::string>{"region=0x7", "region=0x9"}));
    vsim::Adapter a = adapter();
    vsim::Bytes boot;
    ASSERT_TRUE(store().readRegion(a, *vsim::findRegion(a, 0x09), boot));
    EXPECT_EQ(boot[0] << 8 | boot[1], 0x55AA);
}

}  // namespace
