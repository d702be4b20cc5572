// Power loss during two-set updates. Every journaled call of a clean run is failed, corrupted, killed
// and torn in turn; after a power cycle the adapter boots a whole image set (the old one until the
// record of the new set is written whole, the new one from then on) and a rerun completes the update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "adapterlistings.h"
#include "corsacimageset.h"
#include "devicelist.h"
#include "familyflows.h"
#include "harness.h"
#include "imagestatus.h"
#include "package.h"
#include "presets.h"
#include "sdmapi.h"

namespace fs = std::filesystem;
using namespace powerloss;

namespace {

constexpr size_t kParallelRows = 8;

enum class Fault { Fail, Corrupt, Kill, Torn };

const char* FaultName(Fault fault)
{
    switch (fault) {
    case Fault::Fail:
        return "fail";
    case Fault::Corrupt:
        return "corrupt";
    case Fault::Kill:
        return "kill";
    default:
        return "torn";
    }
}

// Status of a step that fails like the clean run's.
constexpr SD_INT32 kAsClean = -2;

// One journaled call of a clean run and what its failure does to the flow.
struct Step {
    const char* call;  // journal name, or its start for the region writes ("SDUpdateOptionRom")
    uint32_t region;   // the region a write names, 0 for other calls
    SD_INT32 failed;   // the flow's status when the call fails
    bool goesOn;       // the flow goes on to the records after the failure
    bool readBack;     // a write that lands altered is caught, with the status `failed`
};

const char kWrite[] = "SDUpdateOptionRom";
const char kStart[] = "SDStartFlashUpdate";
const char kEnd[] = "SDEndFlashUpdate";
const char kAttributes[] = "SDSendFlashUpdateFWAttributes";
const char kActivate[] = "SDOnlineActivateFlashUpdate";

struct FlowCase {
    const char* name;
    const char* preset;
    const char* variant;    // of the package image
    Flow flow;
    bool afterOnline;       // the Corsac store after a clean online update and a power cycle
    bool writesSet;         // every region of the new set is written by the run
    uint32_t firstRecord;   // the image-status record of the set being activated
    std::vector<uint32_t> shared;  // regions of both sets, written in place
    std::vector<Step> steps;
    // Rows after which the adapter boots no whole set: (region, fault).
    std::vector<std::pair<uint32_t, Fault>> breaks;
};

bool IsWrite(const Step& step) { return std::string(step.call) == kWrite; }

SD_INT32 CorsacOnline(DUZDevice* port, const char* image) { return RunFamilyFlow(13, true, port, image, 0); }
SD_INT32 CorsacOffline(DUZDevice* port, const char* image) { return RunFamilyFlow(13, false, port, image, 0); }
SD_INT32 ToveOnline(DUZDevice* port, const char* image) { return RunFamilyFlow(14, true, port, image, 0); }

// The record switch alone, then an activation: the walk over the stand-in without a family flow.
SD_INT32 RecordSwitch(DUZDevice* port, const char*)
{
    CorsacImageStatusRecords records;
    CorsacImageSetChoice choice = {0, 0};
    SD_INT32 status = ReadCorsacImageStatusRecords(port, &records);
    if (status == 0)
        status = ChooseCorsacImageSet(records.uPrimImageStatusMask, records.uPrimaryImageGenerationNo,
                                      records.uSecImageStatusMask, records.uSecImageGenerationNo, &choice);
    if (status == 0)
        status = PrepareCorsacImageStatusRecords(&records, &choice);
    SD_UINT16 disableReset = 1;
    SD_UINT8 needReboot = 0;
    if (status == 0)
        status = WriteCorsacImageStatusRecords(port, &records, &choice, &disableReset, &needReboot);
    FreeCorsacImageStatusRecords(&records);
    if (status == 0 && SDOnlineActivateFlashUpdate(port->DeviceHandle, 0) != SD_STATUS_SUCCESS)
        status = 524;
    return status;
}

// The "/i" listing of the port.
SD_INT32 Info(DUZDevice* port, const char*) { return PrintHBAGenInfos(port); }

// The running firmware version of a listing.
std::string RunningFirmware(const std::string& listing)
{
    const std::string label = "\nFirmware Version";
    size_t at = listing.find(label);
    if (at == std::string::npos)
        return "";
    at = listing.find(": ", at);
    return at == std::string::npos ? "" : listing.substr(at + 2, listing.find('\n', at) - at - 2);
}

// Both Corsac sets run the one MPI and VDX firmware region.
const std::vector<std::pair<uint32_t, Fault>> kCorsacSharedBreaks = {
    {0xD3, Fault::Corrupt}, {0xD3, Fault::Torn}, {0xD1, Fault::Corrupt}, {0xD1, Fault::Torn}};

const std::vector<FlowCase>& FlowCases()
{
    static const std::vector<FlowCase> cases = {
        {"RecordSwitch", "corsac", "", RecordSwitch, false, false, 0x96, {},
         {{kWrite, 0x96, 515, false, true}, {kWrite, 0x95, 514, false, true}, {kActivate, 0, 524, false, false}},
         {}},
        // Newer MPI and VDX firmware than the flash's: the shared regions change, a reboot is needed.
        {"CorsacOnline", "corsac", "newer-firmware", CorsacOnline, false, true, 0x96, {0xD3, 0xD1},
         {{kStart, 0, 524, true, false},
          {kWrite, 0x9F, 510, false, true},
          {kWrite, 0x09, 458, false, true},
          {kWrite, 0xE5, 511, false, true},
          {kWrite, 0xD3, 511, false, true},
          {kWrite, 0xD1, 512, false, true},
          {kAttributes, 0, 459, false, false},
          {kWrite, 0x02, 459, false, true},
          {kWrite, 0x96, 515, false, true},
          {kWrite, 0x95, 514, false, true},
          {kWrite, 0xDF, kAsClean, true, false},
          {kWrite, 0x14, kAsClean, true, false},
          {kWrite, 0x16, kAsClean, true, false},
          {kEnd, 0, 524, true, false}},
         kCorsacSharedBreaks},
        {"CorsacOffline", "corsac", "", CorsacOffline, true, true, 0x95, {0xD3, 0xD1},
         {{kWrite, 0x9E, 510, false, false},
          {kWrite, 0x07, 458, false, false},
          {kWrite, 0xE1, 511, false, false},
          {kWrite, 0xD3, 511, false, false},
          {kWrite, 0xD1, 511, false, false},
          {kWrite, 0x01, 459, false, false},
          {kWrite, 0x95, 514, false, false},
          {kWrite, 0x96, 514, false, false},
          {kWrite, 0xDF, kAsClean, true, false},
          {kWrite, 0x14, kAsClean, true, false},
          {kWrite, 0x16, kAsClean, true, false}},
         // Nothing is read back offline: an altered write is booted, an altered record switches nothing.
         {{0x9E, Fault::Corrupt}, {0x07, Fault::Corrupt}, {0xE1, Fault::Corrupt}, {0xD3, Fault::Corrupt},
          {0xD3, Fault::Torn}, {0xD1, Fault::Corrupt}, {0xD1, Fault::Torn}, {0x01, Fault::Corrupt},
          {0x95, Fault::Corrupt}}},
        {"ToveOnline", "tove", "", ToveOnline, false, true, 0x96, {},
         {{kStart, 0, 524, true, false},
          {kWrite, 0x9F, 510, false, true},
          {kWrite, 0x09, 458, false, true},
          {kWrite, 0x0A, 466, false, true},
          {kWrite, 0x105, 527, false, true},
          {kWrite, 0xF1, 512, false, true},
          {kWrite, 0x106, 530, false, true},
          {kWrite, 0x107, 532, false, true},
          {kWrite, 0x108, 528, false, true},
          {kWrite, 0xF0, 511, false, true},
          {kWrite, 0x109, 529, false, true},
          {kWrite, 0x10A, 533, false, true},
          {kWrite, 0x10B, 531, false, true},
          {kAttributes, 0, kAsClean, true, false},
          {kWrite, 0x02, 459, false, true},
          {kWrite, 0x124, 526, false, false},
          {kWrite, 0x96, 203, false, true},
          {kWrite, 0x95, 203, false, true},
          {kWrite, 0x126, 204, false, true},
          {kWrite, 0x125, 204, false, true},
          {kEnd, 0, 524, true, false},
          {kActivate, 0, 524, false, false}},
         {}},
    };
    return cases;
}

const FlowCase& FirstCaseOf(const std::string& preset)
{
    for (const FlowCase& c : FlowCases()) {
        if (c.preset == preset)
            return c;
    }
    return FlowCases().front();
}

bool Contains(const std::vector<uint32_t>& list, uint32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The stores of the walk: one with a Corsac and a Tove adapter and the package's newer images.
class PowerLoss : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        base_ = std::string(KESTRA_TEST_TMP) + "/powerloss/" +
                testing::UnitTest::GetInstance()->current_test_suite()->name();
        fs::remove_all(base_);
        fs::create_directories(base_);
        std::string out;
        ASSERT_EQ(Tool(Golden(), {"create"}), 0);
        for (const char* preset : {"corsac", "tove"}) {
            ASSERT_EQ(Tool(Golden(), {"add", preset}, &out), 0) << out;
            ids_[preset] = AddedAdapterId(out);
            std::istringstream words(out.substr(out.find("instances") + 9));
            words >> instances_[preset];
        }
        for (const FlowCase& c : FlowCases()) {
            flashimage::Bytes image;
            ASSERT_TRUE(vsim::packageImage(*vsim::findPreset(c.preset), c.variant, image));
            std::ofstream(Image(c), std::ios::binary)
                .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        }
    }

    static std::string Golden() { return base_ + "/golden"; }
    static std::string Image(const FlowCase& c)
    {
        return base_ + "/" + c.preset + (*c.variant ? "-" : "") + c.variant + ".mbi";
    }

    static FlowRun Run(const FlowCase& c, const std::string& store, const std::string& log)
    {
        return RunFlow(store, instances_[c.preset], Image(c), log, c.flow);
    }
    // Runs "/i" on the adapter's first port; its running firmware version.
    static std::string Firmware(const FlowCase& c, const std::string& store, const std::string& log)
    {
        FlowRun run = RunFlow(store, instances_[c.preset], Image(c), log, Info);
        return run.status == 0 ? RunningFirmware(ReadText(log)) : "";
    }
    static bool Reboot(const FlowCase& c, const std::string& store, Boot& boot, std::string* text = nullptr)
    {
        std::string out;
        if (Tool(store, {"reboot", ids_[c.preset]}, &out) != 0)
            return false;
        if (text != nullptr)
            *text = out;
        return ParseBoot(out, boot);
    }

    static std::string base_;
    static std::map<std::string, std::string> ids_;
    static std::map<std::string, uint32_t> instances_;
};

std::string PowerLoss::base_;
std::map<std::string, std::string> PowerLoss::ids_;
std::map<std::string, uint32_t> PowerLoss::instances_;

// The record of the set to activate was torn by an earlier power loss: the switch writes it whole.
TEST_F(PowerLoss, SwitchOverATornRecordActivatesTheSet)
{
    std::string store = base_ + "/torn-record";
    fs::copy(Golden(), store, fs::copy_options::recursive);
    Flow tornThenSwitch = [](DUZDevice* port, const char*) -> SD_INT32 {
        std::vector<SD_UINT8> torn(IMAGE_STATUS_REGION_SIZE, 0xFF);
        const SD_UINT8 firstHalf[8] = {1, 2, 0, 1, 0, 0, 0, 0};
        memcpy(torn.data(), firstHalf, sizeof firstHalf);
        if (SDUpdateOptionRomEx2(port->DeviceHandle, 0, torn.data(), IMAGE_STATUS_REGION_SIZE, 0x96) != 0)
            return -1;
        SD_ACTIVE_REGIONS active = {};
        active.ActiveGlobalRegions = 1;
        return CoreUpdateImageStatus(port, &active, 0);
    };
    FlowRun run = RunFlow(store, instances_["tove"], Image(FirstCaseOf("tove")), store + ".log", tornThenSwitch);
    EXPECT_EQ(run.status, 0) << ReadText(store + ".log");
    std::string out;
    ASSERT_EQ(Tool(store, {"reboot", ids_["tove"]}, &out), 0);
    Boot boot;
    ASSERT_TRUE(ParseBoot(out, boot)) << out;
    EXPECT_EQ(boot.set, 2);
}

// A flow's store before the walk, the set it boots and the journal of a clean run on a copy.
struct Prepared {
    std::string store;
    Boot before;
    std::string firmwareBefore, firmwareNew;  // running firmware versions of the old and the new set
    SD_INT32 cleanStatus = -1;
    std::vector<Call> clean;
};

// One row of the walk.
struct Row {
    const FlowCase* flow;
    size_t step;  // index into the flow's steps
    Fault fault;
    std::string dir;
};

std::string RowName(const Row& row)
{
    const Step& s = row.flow->steps[row.step];
    char text[160];
    snprintf(text, sizeof text, "%s step %zu (%s 0x%x) %s", row.flow->name, row.step + 1, s.call, s.region,
             FaultName(row.fault));
    return text;
}

std::vector<std::pair<std::string, std::string>> Knobs(const Row& row)
{
    std::string at = std::to_string(row.step + 1);
    switch (row.fault) {
    case Fault::Fail:
        return {{"fail_at_call", at}};
    case Fault::Corrupt:
        return {{"corrupt_at_call", at}};
    case Fault::Kill:
        return {{"kill_at_call", at}};
    default:
        return {{"kill_at_call", at}, {"torn_write", "1"}};
    }
}

// What a row leaves: both runs, the journal lengths after each and the two power cycles.
struct Outcome {
    FlowRun run, rerun;
    size_t runEnd = 0, rerunEnd = 0;
    Boot afterRun, afterRerun;
};

void SaveRun(std::ostream& out, const FlowRun& run, size_t end)
{
    out << (run.killed ? 1 : 0) << ' ' << run.status << ' ' << end << '\n';
}

bool LoadRun(std::istream& in, FlowRun& run, size_t& end)
{
    int killed = 0;
    in >> killed >> run.status >> end;
    run.killed = killed != 0;
    return static_cast<bool>(in);
}

// Last accepted write of each region in calls.
std::map<uint32_t, uint32_t> Written(const std::vector<Call>& calls)
{
    std::map<uint32_t, uint32_t> written;
    for (const Call& call : calls) {
        if (call.name.rfind(kWrite, 0) == 0 && (call.status == 0 || call.status == SDERR_REBOOT_REQUIRED))
            written[call.region] = call.crc;
    }
    return written;
}

bool MatchesStep(const Call& call, const Step& step)
{
    return call.name.rfind(step.call, 0) == 0 && call.region == step.region;
}

// Whether the adapter boots the new set after the row's run.
bool BootsNewSet(const Row& row)
{
    const Step& step = row.flow->steps[row.step];
    size_t first = 0;
    while (first < row.flow->steps.size() && row.flow->steps[first].region != row.flow->firstRecord)
        ++first;
    bool stops = (row.fault == Fault::Fail && !step.goesOn) || (row.fault == Fault::Corrupt && step.readBack);
    // A torn record is not valid: it switches nothing.
    if (stops || row.fault == Fault::Torn)
        return row.step > first;
    if (row.fault == Fault::Kill)
        return row.step >= first;
    return true;
}

// A row that breaks the booted set: a write that lands altered where no read-back catches it, or a
// region both sets share.
bool Breaks(const Row& row)
{
    const Step& step = row.flow->steps[row.step];
    for (const auto& entry : row.flow->breaks) {
        if (entry.first == step.region && entry.second == row.fault)
            return true;
    }
    return false;
}

class Walk : public PowerLoss {
protected:
    bool Prepare(const FlowCase& c, Prepared& p)
    {
        p.store = base_ + "/" + c.name + "/base";
        fs::create_directories(fs::path(p.store).parent_path());
        fs::copy(Golden(), p.store, fs::copy_options::recursive);
        if (c.afterOnline) {
            FlowCase online = c;
            online.flow = CorsacOnline;
            FlowRun run = Run(online, p.store, p.store + "-online.log");
            EXPECT_FALSE(run.killed);
            EXPECT_TRUE(run.status == 0 || run.status == 201) << run.status << ReadText(p.store + "-online.log");
            EXPECT_EQ(Tool(p.store, {"set-adapter", ids_[c.preset], "flash_capabilities", "0"}), 0);
        }
        if (!Reboot(c, p.store, p.before))
            return false;
        p.firmwareBefore = Firmware(c, p.store, p.store + "-info.log");
        std::string clean = base_ + "/" + c.name + "/clean";
        fs::copy(p.store, clean, fs::copy_options::recursive);
        size_t from = JournalLength(clean);
        FlowRun run = Run(c, clean, clean + ".log");
        EXPECT_FALSE(run.killed);
        p.cleanStatus = run.status;
        p.clean = Journal(clean, from);
        EXPECT_TRUE(run.status == 0 || run.status == 201) << c.name << " " << run.status << ReadText(clean + ".log");
        Boot after;
        EXPECT_TRUE(Reboot(c, clean, after));
        p.firmwareNew = Firmware(c, clean, clean + "-info.log");
        EXPECT_NE(p.firmwareNew, "");
        return !run.killed;
    }

    // Runs the row in its own copy of the store and keeps what it left in outcome.txt.
    static bool RunRow(const Row& row, const Prepared& p)
    {
        std::string store = row.dir + "/store";
        fs::create_directories(row.dir);
        fs::copy(p.store, store, fs::copy_options::recursive);
        for (const auto& knob : Knobs(row)) {
            if (Tool(store, {"set-adapter", ids_[row.flow->preset], knob.first, knob.second}) != 0)
                return false;
        }
        std::ofstream out(row.dir + "/outcome.txt");
        std::string boot;
        FlowRun run = Run(*row.flow, store, row.dir + "/run.log");
        SaveRun(out, run, JournalLength(store));
        Boot parsed;
        if (!Reboot(*row.flow, store, parsed, &boot) || !WriteText(row.dir + "/boot-run.txt", boot))
            return false;
        RunFlow(store, instances_[row.flow->preset], Image(*row.flow), row.dir + "/info-run.log", Info);
        FlowRun rerun = Run(*row.flow, store, row.dir + "/rerun.log");
        SaveRun(out, rerun, JournalLength(store));
        if (!Reboot(*row.flow, store, parsed, &boot) || !WriteText(row.dir + "/boot-rerun.txt", boot))
            return false;
        RunFlow(store, instances_[row.flow->preset], Image(*row.flow), row.dir + "/info-rerun.log", Info);
        return static_cast<bool>(out);
    }

    static bool LoadOutcome(const Row& row, Outcome& o)
    {
        std::ifstream in(row.dir + "/outcome.txt");
        return LoadRun(in, o.run, o.runEnd) && LoadRun(in, o.rerun, o.rerunEnd) &&
               ParseBoot(ReadText(row.dir + "/boot-run.txt"), o.afterRun) &&
               ParseBoot(ReadText(row.dir + "/boot-rerun.txt"), o.afterRerun);
    }

    static SD_INT32 ExpectedStatus(const Row& row, const Prepared& p)
    {
        const Step& step = row.flow->steps[row.step];
        bool caught = row.fault == Fault::Fail || (row.fault == Fault::Corrupt && step.readBack);
        return caught && step.failed != kAsClean ? step.failed : p.cleanStatus;
    }

    // The set booted after the run is whole: the old set as before (a shared region also as this run
    // wrote it), or the new set as this run wrote it.
    static void ExpectWholeSet(const Row& row, const Prepared& p, const Boot& boot,
                               const std::vector<Call>& calls)
    {
        const FlowCase& c = *row.flow;
        bool fresh = BootsNewSet(row);
        EXPECT_EQ(boot.set, fresh ? 3 - p.before.set : p.before.set);
        ASSERT_EQ(boot.regions.size(), p.before.regions.size());
        std::map<uint32_t, uint32_t> written = Written(calls);
        for (size_t i = 0; i < boot.regions.size(); ++i) {
            uint32_t code = boot.regions[i].first, crc = boot.regions[i].second;
            SCOPED_TRACE(testing::Message() << "region 0x" << std::hex << code);
            if (!fresh || !c.writesSet) {
                bool old = crc == p.before.regions[i].second;
                bool inPlace = Contains(c.shared, code) && written.count(code) && crc == written[code];
                EXPECT_TRUE(old || inPlace) << "a region of neither image";
                continue;
            }
            ASSERT_EQ(written.count(code), 1u) << "the new set boots a region the run did not write";
            EXPECT_EQ(crc, written[code]);
        }
    }

    // The row's altered write is in the booted set, neither old nor as written; an altered record
    // switches nothing.
    static void ExpectBroken(const Row& row, const Prepared& p, const Boot& boot, const std::vector<Call>& calls)
    {
        uint32_t region = row.flow->steps[row.step].region;
        std::map<uint32_t, uint32_t> written = Written(calls);
        for (size_t i = 0; i < boot.regions.size() && i < p.before.regions.size(); ++i) {
            if (boot.regions[i].first != region)
                continue;
            uint32_t crc = boot.regions[i].second;
            EXPECT_TRUE(crc != p.before.regions[i].second && (written.count(region) == 0 || crc != written[region]))
                << "region 0x" << std::hex << region << " is whole";
            return;
        }
        EXPECT_EQ(boot.set, p.before.set) << "an altered record switched the set";
    }

    static void Check(const Row& row, const Prepared& p, const Outcome& o)
    {
        const FlowCase& c = *row.flow;
        std::string store = row.dir + "/store";
        size_t from = JournalLength(p.store);
        std::vector<Call> all = Journal(store, from);
        ASSERT_GE(o.runEnd, from);
        size_t split = std::min(all.size(), o.runEnd - from);
        std::vector<Call> runCalls(all.begin(), all.begin() + static_cast<long>(split));
        std::vector<Call> rerunCalls(all.begin() + static_cast<long>(split), all.end());
        std::string log = ReadText(row.dir + "/run.log");

        bool killed = row.fault == Fault::Kill || row.fault == Fault::Torn;
        EXPECT_EQ(o.run.killed, killed) << log;
        if (!killed) {
            EXPECT_EQ(o.run.status, ExpectedStatus(row, p)) << log;
        }
        ASSERT_GT(runCalls.size(), row.step);
        EXPECT_TRUE(MatchesStep(runCalls[row.step], c.steps[row.step])) << runCalls[row.step].name;
        if (Breaks(row)) {
            ExpectBroken(row, p, o.afterRun, runCalls);
        } else {
            ExpectWholeSet(row, p, o.afterRun, runCalls);
            EXPECT_EQ(RunningFirmware(ReadText(row.dir + "/info-run.log")),
                      BootsNewSet(row) ? p.firmwareNew : p.firmwareBefore);
        }

        EXPECT_FALSE(o.rerun.killed);
        EXPECT_TRUE(o.rerun.status == 0 || o.rerun.status == 201)
            << o.rerun.status << ReadText(row.dir + "/rerun.log");
        if (!c.writesSet)
            return;
        EXPECT_EQ(RunningFirmware(ReadText(row.dir + "/info-rerun.log")), p.firmwareNew);
        std::map<uint32_t, uint32_t> rewritten = Written(rerunCalls);
        for (const auto& region : o.afterRerun.regions) {
            ASSERT_EQ(rewritten.count(region.first), 1u) << std::hex << region.first;
            EXPECT_EQ(region.second, rewritten[region.first]) << std::hex << region.first;
        }
    }
};

TEST_F(Walk, EveryStepOfACleanRunFailedCorruptedKilledAndTorn)
{
    std::vector<Prepared> prepared(FlowCases().size());
    std::vector<Row> rows;
    for (size_t f = 0; f < FlowCases().size(); ++f) {
        const FlowCase& c = FlowCases()[f];
        ASSERT_TRUE(Prepare(c, prepared[f])) << c.name;
        std::vector<std::string> seen;
        for (const Call& call : prepared[f].clean) {
            char text[96];
            snprintf(text, sizeof text, "%s 0x%x", call.name.c_str(), call.region);
            seen.push_back(text);
        }
        ASSERT_EQ(prepared[f].clean.size(), c.steps.size()) << c.name << ": " << testing::PrintToString(seen);
        for (size_t k = 0; k < c.steps.size(); ++k) {
            ASSERT_TRUE(MatchesStep(prepared[f].clean[k], c.steps[k])) << c.name << ": " << seen[k];
            bool write = IsWrite(c.steps[k]);
            for (Fault fault : {Fault::Fail, Fault::Corrupt, Fault::Kill, Fault::Torn}) {
                if (!write && (fault == Fault::Corrupt || fault == Fault::Torn))
                    continue;  // they act on region writes only
                std::string dir = base_ + "/" + c.name + "/" + std::to_string(k + 1) + "-" + FaultName(fault);
                rows.push_back({&c, k, fault, dir});
            }
        }
    }
    std::vector<const Prepared*> of;
    for (const Row& row : rows)
        of.push_back(&prepared[static_cast<size_t>(row.flow - FlowCases().data())]);
    ASSERT_TRUE(RunJobs(rows.size(), kParallelRows, [&](size_t i) { return RunRow(rows[i], *of[i]); }));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(RowName(rows[i]));
        Outcome outcome;
        ASSERT_TRUE(LoadOutcome(rows[i], outcome));
        Check(rows[i], *of[i], outcome);
    }
}

}  // namespace
