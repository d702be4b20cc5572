// Adapters with two image sets: the set they run, power cycles, and the knobs that count calls.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "faults.h"
#include "flashmap.h"
#include "multiboot.h"
#include "nodeversions.h"
#include "store_fixture.h"
#include "tool_runner.h"

namespace {

// The region codes of the firmware in each set. Tests write only the second one, so set 1 keeps
// the firmware of the preset.
constexpr SD_UINT32 kSet1Firmware = 0x01, kSet2Firmware = 0x02;

// The contents of one image status record; the test writes one for each set and lets the store
// choose between them.
struct Record {
    bool valid;
    bool active;
    uint16_t generation;
};

// What happens after the records are written. ActivateDeferred is the same activation call as
// Activate, made while the reboot_required knob is set.
enum class Event { None, Activate, ActivateDeferred, Reboot };

// The running set and the recorded set are checked apart, because new records alone do not change
// what the adapter runs.
struct SetCase {
    const char *name;
    const char *preset;
    Record primary, secondary;
    Event event;
    uint8_t running;      // set the adapter runs afterwards
    uint8_t recorded;     // set the records name
};

// Examples of the choice: inactive generation 1 against active generation 2 gives set 2; two equal
// records give set 1; with both inactive, generation 9 beats 4. A row without an event, or with a
// deferred activation, still runs set 1 while the records name set 2.
const SetCase kSetCases[] = {
    {"RecordsAloneDoNotSwitchTheRunningSet", "corsac", {true, false, 1}, {true, true, 2}, Event::None, 1, 2},
    {"ActivationRunsTheRecordedSet", "corsac", {true, false, 1}, {true, true, 2}, Event::Activate, 2, 2},
    {"DeferredActivationWaitsForTheReboot", "corsac", {true, false, 1}, {true, true, 2}, Event::ActivateDeferred, 1,
     2},
    {"RebootRunsTheRecordedSet", "tove", {true, false, 1}, {true, true, 2}, Event::Reboot, 2, 2},
    {"TieGoesToSetOne", "corsac", {true, true, 5}, {true, true, 5}, Event::Reboot, 1, 1},
    {"NewerGenerationWinsWhenBothInactive", "tove", {true, false, 4}, {true, false, 9}, Event::Reboot, 2, 2},
    {"InvalidSecondaryBootsSetOne", "corsac", {true, false, 1}, {false, true, 9}, Event::Reboot, 1, 1},
    {"BackToSetOneByActivation", "tove", {true, true, 7}, {true, false, 6}, Event::Activate, 1, 1},
};

void PrintTo(const SetCase &c, std::ostream *out) { *out << c.name; }

// The helpers are protected because each TEST_P body is a class derived from this one.
class RunningSet : public StoreTest, public ::testing::WithParamInterface<SetCase> {
protected:
    void writeRegion(int handle, SD_UINT32 code, std::vector<uint8_t> data) {
        // ASSERT_EQ needs a function that returns void. A failure leaves only this helper; the
        // test body continues.
        ASSERT_EQ(SDUpdateOptionRomEx2(handle, 0, data.data(), static_cast<SD_UINT32>(data.size()), code),
                  SD_STATUS_SUCCESS);
    }
    void writeRecord(int handle, SD_UINT32 code, uint32_t signature, const Record &record) {
        std::vector<uint8_t> data = vsim::imageStatusRegion(signature, record.active, record.generation, 0);
        // One bit is flipped after the record is built, so its active flag and generation are
        // still there. In InvalidSecondaryBootsSetOne the spoiled record is active with generation
        // 9, and set 1 with generation 1 must win all the same.
        if (!record.valid) data[12] ^= 1;
        writeRegion(handle, code, data);
    }
    // Loads a new copy from the store on each call, so changes made by SD calls or a boot are
    // seen. It uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a
    // value.
    vsim::Adapter adapter(const std::string &id) {
        vsim::Adapter loaded;
        EXPECT_TRUE(store().loadAdapter(id, loaded));
        return loaded;
    }
};

TEST_P(RunningSet, RunningAndFlashVersionsFollowTheirSets) {
    const SetCase &c = GetParam();
    vsim::AddedAdapter added = add(c.preset);
    const vsim::Preset *preset = vsim::findPreset(c.preset);
    // Every case starts from set 1, so a result of 2 proves that the event switched the set.
    ASSERT_EQ(adapter(added.id).runningSet, 1);
    int handle = open(added.instances[0]);
    // Set 2 carries a newer firmware, so the versions show which set each side follows.
    writeRegion(handle, kSet2Firmware, flashimage::riscComponent({9, 42, 7}, 64, 0x400));
    // The signature depends on the chip, and any type other than 25 takes the one for 27. The
    // presets in the table must therefore be of one of these two types.
    uint32_t signature = preset->chipType == 25 ? vsim::kGlobalSignature25 : vsim::kGlobalSignature27;
    writeRecord(handle, SD_REGION_IMAGE_STATUS1, signature, c.primary);
    writeRecord(handle, SD_REGION_IMAGE_STATUS2, signature, c.secondary);
    // Set only after the region writes: with reboot_required on, they too would answer
    // SDERR_REBOOT_REQUIRED and fail the assertion in writeRegion.
    if (c.event == Event::ActivateDeferred) setAdapterFault(added.id, "reboot_required", "1");
    if (c.event == Event::Activate || c.event == Event::ActivateDeferred) {
        SD_UINT32 expected = c.event == Event::Activate ? SD_STATUS_SUCCESS : SDERR_REBOOT_REQUIRED;
        EXPECT_EQ(SDOnlineActivateFlashUpdate(handle, 0), expected);
    }
    if (c.event == Event::Reboot) {
        // The record is loaded again after the writes, so the boot starts from what the store
        // holds now.
        vsim::Adapter booted = adapter(added.id);
        ASSERT_TRUE(vsim::bootAdapter(store(), booted));
    }
    EXPECT_EQ(adapter(added.id).runningSet, c.running);

    SD_ACTIVE_REGIONS regions{};
    ASSERT_EQ(SDGetActiveRegions(handle, 0, &regions), SD_STATUS_SUCCESS);
    // The active regions follow the records. After a deferred activation this is 2 while
    // runningSet is still 1.
    EXPECT_EQ(regions.ActiveGlobalRegions, c.recorded);

    DEVICENODEPROPERTY node{};
    ASSERT_EQ(SDGetHbaDeviceNodeProperty(handle, &node), SD_STATUS_SUCCESS);
    std::string running = reinterpret_cast<const char *>(node.FirmwareVersion);
    // The node reports the version of the running set. The {9, 42, 7} written to set 2 is expected
    // as "9.42.07", with the last number padded to two digits.
    EXPECT_EQ(running, c.running == 2 ? "9.42.07" : preset->firmwareVersion);
    // The flash version follows the recorded set instead. In RecordsAloneDoNotSwitchTheRunningSet
    // the minor number is 42 while the running version is still that of the preset.
    uint8_t flashMinor = c.recorded == 2 ? 42 : preset->flashFirmware.minor;
    EXPECT_EQ(node.BIFwVersion[1], flashMinor);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunningSet, ::testing::ValuesIn(kSetCases),
                         [](const auto &info) { return std::string(info.param.name); });

class ImageSets : public StoreTest {};

TEST_F(ImageSets, BothSetsHoldTheSameCompleteImage) {
    // Both adapters end up in one store, so the second does not start at instance 0; the handle is
    // opened through added.instances.
    for (const char *name : {"corsac", "tove"}) {
        vsim::AddedAdapter added = add(name);
        vsim::Adapter adapter;
        ASSERT_TRUE(store().loadAdapter(added.id, adapter));
        std::vector<uint32_t> first = vsim::imageSetRegions(adapter.chipType, 1);
        std::vector<uint32_t> second = vsim::imageSetRegions(adapter.chipType, 2);
        // The lists are compared pair by pair, so equal lengths are needed before second is
        // indexed by first's size.
        ASSERT_EQ(first.size(), second.size());
        int handle = open(added.instances[0]);
        for (size_t i = 0; i < first.size(); ++i) {
            std::vector<uint8_t> one = readRegion(handle, first[i]), two = readRegion(handle, second[i]);
            // Two empty or two blank regions would also compare equal, so both are ruled out
            // first. This check also makes one[0] valid.
            ASSERT_FALSE(one.empty()) << name << " " << std::hex << first[i];
            EXPECT_NE(one[0], vsim::kErasedByte) << name << " region " << std::hex << first[i] << " is blank";
            EXPECT_EQ(one, two) << name << " " << std::hex << first[i] << " / " << second[i];
        }
    }
}

TEST_F(ImageSets, RebootPrintsTheBootedSetWithTheDigestOfEachRegion) {
    vsim::AddedAdapter added = add("corsac");
    int handle = open(added.instances[0]);
    SD_UINT32 token = 0;
    // The session is left open on purpose; the start after the reboot succeeds only if the reboot
    // has ended it.
    ASSERT_EQ(SDStartFlashUpdate(handle, 0, &token), SD_STATUS_SUCCESS);
    // Set 2 gets the active record with generation 2 and set 1 an inactive one with generation 1,
    // so the reboot must choose set 2.
    std::vector<uint8_t> record = vsim::imageStatusRegion(vsim::kGlobalSignature25, true, 2, 0);
    ASSERT_EQ(SDUpdateOptionRomEx2(handle, 0, record.data(), 0x10000, SD_REGION_IMAGE_STATUS2), SD_STATUS_SUCCESS);
    record = vsim::imageStatusRegion(vsim::kGlobalSignature25, false, 1, 0);
    ASSERT_EQ(SDUpdateOptionRomEx2(handle, 0, record.data(), 0x10000, SD_REGION_IMAGE_STATUS1), SD_STATUS_SUCCESS);

    // The tool works on the same store directory, so the handle opened above sees the result of
    // its reboot.
    ToolResult result = runTool({"--store", dir(), "reboot", added.id});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::string expected = "adapter " + added.id + " boots image set 2\n";
    // The whole output is compared as one string, so the order of these codes is part of the
    // check. The digests are worked out from what the SD calls read back, not from fixed numbers.
    for (uint32_t code : {0x9F, 0x09, 0xE5, 0x02, 0xD3, 0xD1}) {
        std::vector<uint8_t> data = readRegion(handle, code);
        expected += "  region " + vsim::hex(code) + " crc32 " + vsim::hex(vsim::crc32(data.data(), data.size())) + "\n";
    }
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(SDStartFlashUpdate(handle, 0, &token), SD_STATUS_SUCCESS) << "the reboot ended the open session";
    // No adapter has the id 99, so the tool must report a failure.
    EXPECT_NE(runTool({"--store", dir(), "reboot", "99"}).exitCode, 0);
}

// Runs steps in a child process; its exit signal, 0 when it exited.
int inChild(const std::function<void()> &steps) {
    pid_t pid = fork();
    if (pid == 0) {
        steps();
        // _exit skips the exit handlers and leaves stdio buffers unflushed, so the child neither
        // goes on with the test run nor prints buffered output twice.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Any normal exit gives 0, whatever its code; only death by a signal gives another value.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The child makes four counted calls: session start, attributes, write of region 0x02 and session
// end. The number in a knob picks one of them. The other fields describe what the journal, the
// flash and the session must look like once the child is gone.
struct KnobCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> knobs;
    int signal;                   // the child's end
    const char *lastCall;         // the journal's last call
    const char *faultCall;        // the call the knob reached, with its status
    SD_UINT32 faultStatus;
    int landed;                   // region 0x02 after: 0 old, 1 new, 2 altered, 3 first half
    // A kill comes after the call has taken effect: killed at call 1, the session stays open;
    // killed at call 4, it is already closed.
    bool sessionLeftOpen;
};

// Third call of the child: session start, attributes, then the write of region 0x02.
const KnobCase kKnobCases[] = {
    {"FailOnTheWriteChangesNothing", {{"fail_at_call", "3"}}, 0, "SDEndFlashUpdate", "SDUpdateOptionRomEx2",
     SDERR_DRIVER_FAILED, 0, false},
    {"FailOnTheAttributes", {{"fail_at_call", "2"}, {"fail_status", "0x20000088"}}, 0, "SDEndFlashUpdate",
     "SDSendFlashUpdateFWAttributes", SDERR_WRITE_REFUSED, 1, false},
    {"FailOnTheSessionStart", {{"fail_at_call", "1"}}, 0, "SDEndFlashUpdate", "SDStartFlashUpdate",
     SDERR_DRIVER_FAILED, 1, false},
    {"CorruptWriteLandsAltered", {{"corrupt_at_call", "3"}}, 0, "SDEndFlashUpdate", "SDUpdateOptionRomEx2", 0, 2,
     false},
    {"CorruptNonWriteChangesNothing", {{"corrupt_at_call", "2"}}, 0, "SDEndFlashUpdate", "SDUpdateOptionRomEx2", 0,
     1, false},
    {"KillAfterTheWriteLeavesItWritten", {{"kill_at_call", "3"}}, SIGKILL, "SDUpdateOptionRomEx2",
     "SDUpdateOptionRomEx2", 0, 1, true},
    {"TornWriteLandsHalf", {{"kill_at_call", "3"}, {"torn_write", "1"}}, SIGKILL, "SDUpdateOptionRomEx2",
     "SDUpdateOptionRomEx2", 0, 3, true},
    {"KillAtSessionStartLeavesItOpen", {{"kill_at_call", "1"}}, SIGKILL, "SDStartFlashUpdate", "SDStartFlashUpdate",
     0, 0, true},
    {"KillAtSessionEnd", {{"kill_at_call", "4"}}, SIGKILL, "SDEndFlashUpdate", "SDEndFlashUpdate", 0, 1, false},
};

void PrintTo(const KnobCase &c, std::ostream *out) { *out << c.name; }

class CallKnobs : public StoreTest, public ::testing::WithParamInterface<KnobCase> {};

TEST_P(CallKnobs, CountTheAdapterCallsFromWhenSet) {
    const KnobCase &c = GetParam();
    vsim::AddedAdapter added = add("corsac");
    int handle = open(added.instances[0]);
    std::vector<uint8_t> before = readRegion(handle, kSet2Firmware);
    std::vector<uint8_t> data = flashimage::riscComponent({9, 42, 7}, 64, 0x400);
    // Set after the parent's open and read, so that the child's SDStartFlashUpdate counts as call
    // 1. The child's own SDOpenDevice is not counted.
    for (const auto &knob : c.knobs) setAdapterFault(added.id, knob.first, knob.second);
    // The kill knobs end the calling process with SIGKILL, which would take the test runner with
    // it if the calls were made here.
    int signal = inChild([&] {
        int child = 0;
        SD_UINT32 token = 0;
        if (SDOpenDevice(added.instances[0], &child) != SD_STATUS_SUCCESS) _exit(3);
        // The statuses are ignored so that the later calls run even when a knob fails one. In
        // FailOnTheSessionStart the write still lands and the journal still ends with
        // SDEndFlashUpdate.
        SDStartFlashUpdate(child, 0, &token);
        SDSendFlashUpdateFWAttributes(child, 0, 1, 0);
        SDUpdateOptionRomEx2(child, 0, data.data(), static_cast<SD_UINT32>(data.size()), kSet2Firmware);
        SDEndFlashUpdate(child, 0, token);
    });
    EXPECT_EQ(signal, c.signal);
    std::vector<std::string> journal = store().journalLines();
    ASSERT_FALSE(journal.empty());
    // rfind with position 0 tests for a prefix. The added space makes the whole call name match,
    // so a longer name with the same beginning does not pass.
    EXPECT_EQ(journal.back().rfind(std::string(c.lastCall) + " ", 0), 0u) << journal.back();
    std::vector<std::string> reached = journalOf(c.faultCall);
    ASSERT_EQ(reached.size(), 1u) << c.faultCall;
    // The space added to both sides lets a status at the end of the line match, and keeps a short
    // one from matching the beginning of a longer one.
    EXPECT_NE((reached[0] + " ").find("status=" + vsim::hex(c.faultStatus) + " "), std::string::npos) << reached[0];

    std::vector<uint8_t> after = readRegion(handle, kSet2Firmware);
    // The write is expected to leave erased bytes behind its data, so the region starts out fully
    // erased here and only the landed bytes are copied in.
    std::vector<uint8_t> expected(after.size(), vsim::kErasedByte);
    // A torn write lands the first data.size() / 2 bytes; the rest of the region stays erased.
    size_t count = c.landed == 3 ? data.size() / 2 : data.size();
    std::copy(data.begin(), data.begin() + static_cast<long>(count), expected.begin());
    if (c.landed == 2) {
        // The corrupt knob is expected to change two bytes of the data: the first is inverted and
        // the last is XORed with 0x5A.
        expected[0] ^= 0xFF;
        expected[data.size() - 1] ^= 0x5A;
    }
    EXPECT_EQ(after, c.landed == 0 ? before : expected);

    SD_UINT32 token = 0;
    // Starting a session is also the probe for one left open. The child's calls have already used
    // up the count, so a knob such as kill_at_call 1 does not hit this call.
    SD_UINT32 start = SDStartFlashUpdate(handle, 0, &token);
    EXPECT_EQ(start, c.sessionLeftOpen ? SDERR_FLASH_SESSION_OPEN : SD_STATUS_SUCCESS);
    // Ends the session opened by the probe.
    if (start == SD_STATUS_SUCCESS) SDEndFlashUpdate(handle, 0, token);
    vsim::Adapter adapter;
    ASSERT_TRUE(store().loadAdapter(added.id, adapter));
    // For the rows whose session was left open, this boot is what must clear it before the last
    // start.
    ASSERT_TRUE(vsim::bootAdapter(store(), adapter));
    EXPECT_EQ(SDStartFlashUpdate(handle, 0, &token), SD_STATUS_SUCCESS) << "a power cycle ends the session";
}

INSTANTIATE_TEST_SUITE_P(Cases, CallKnobs, ::testing::ValuesIn(kKnobCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
