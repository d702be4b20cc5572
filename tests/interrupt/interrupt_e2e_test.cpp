// SIGINT at many points of "/q", "/i" and "/fdt": each run ends soon with status 1, closes every
// port it opened and leaves no flash write half done.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nsrun.h"
#include "presets.h"
#include "simstore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char kProperties[] =
    "0x015D,0x1077,NXC2532,KLE2562,TRUE\n0x0310,0x1077,NXC2081,KLE2872,TRUE\n0x0256,0x1077,NXC2031,KLE2672,TRUE\n"
    "0x02E1,0x1077,NXC2071,KLE2742,TRUE\n";
const uint32_t kDescriptorRegion = 0x1A;
const int kPoints = 8;

struct Timed {
    nsrun::Result result;
    double runSeconds = 0;      // from the first management call to the end
    double afterSignal = -1;    // from the interrupt to the end; -1 when none was sent
};

class InterruptedRun : public testing::Test {
protected:
    void SetUp() override
    {
        base_ = fs::path(KESTRA_TEST_TMP) / "interrupt-e2e" / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(base_);
        fs::create_directories(base_ / "run");
        std::ofstream(base_ / "run" / "adapters.properties") << kProperties;
    }

    // A fresh store with the stand-in's debug log on.
    vsim::Store makeStore(const std::string& name, const std::vector<const char*>& presets)
    {
        vsim::Store store((base_ / name).string());
        std::string error;
        EXPECT_TRUE(store.create(&error)) << error;
        int serial = 0;
        for (const char* preset : presets) {
            vsim::AddOptions options;
            options.ports = 2;
            options.serial = "SER" + std::to_string(++serial);
            vsim::AddedAdapter added;
            EXPECT_TRUE(vsim::addAdapter(store, *vsim::findPreset(preset), options, added, &error)) << error;
        }
        vsim::KeyValues settings = store.settings();
        settings["debug"] = "1";
        EXPECT_TRUE(store.saveSettings(settings));
        return store;
    }

    vsim::Store copyStore(const vsim::Store& from, const std::string& name)
    {
        fs::copy(from.dir(), base_ / name, fs::copy_options::recursive);
        return vsim::Store((base_ / name).string());
    }

    // Runs the operation with a fresh debug log; with a delay, SIGINT goes to the harness that
    // long after the first management call, and the harness passes it on.
    Timed run(const vsim::Store& store, const std::vector<std::string>& words, double delay)
    {
        nsrun::Options options;
        options.cwd = (base_ / "run").string();
        options.env.push_back({"VADUDERI_SIM_DIR", store.dir()});
        options.timeoutSeconds = 60;
        const std::string debugLog = store.dir() + "/debug.log";
        fs::remove(debugLog);
        Clock::time_point started;
        Clock::time_point sent;
        bool signalled = false;
        options.whileRunning = [&](pid_t harness) {
            Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
            std::error_code ec;
            while (Clock::now() < limit && (!fs::exists(debugLog, ec) || fs::file_size(debugLog, ec) == 0))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            started = Clock::now();
            if (delay < 0)
                return;
            std::this_thread::sleep_for(std::chrono::duration<double>(delay));
            sent = Clock::now();
            kill(harness, SIGINT);
            signalled = true;
        };
        std::vector<std::string> argv{std::string(KESTRA_BIN_DIR) + "/corvexflash"};
        argv.insert(argv.end(), words.begin(), words.end());
        Timed timed;
        timed.result = nsrun::run(argv, options);
        Clock::time_point ended = Clock::now();
        timed.runSeconds = std::chrono::duration<double>(ended - started).count();
        if (signalled)
            timed.afterSignal = std::chrono::duration<double>(ended - sent).count();
        return timed;
    }

    void CheckListing(const std::string& word);

    fs::path base_;
};

// Every instance the run opened was closed again, by the stand-in's debug log.
void ExpectOpensBalanced(const vsim::Store& store, const std::string& what)
{
    std::multiset<std::string> opened;
    std::multiset<std::string> closed;
    const std::regex open("SDOpenDevice instance=([0-9]+) handle=.*");
    const std::regex close("SDCloseDevice instance=([0-9]+) handle=.*");
    for (const std::string& line : vsim::readLines(store.dir() + "/debug.log")) {
        std::smatch match;
        if (std::regex_match(line, match, open))
            opened.insert(match[1]);
        else if (std::regex_match(line, match, close))
            closed.insert(match[1]);
    }
    EXPECT_EQ(opened, closed) << what;
}

// The stored descriptor table of each adapter, as the store keeps it on disk.
std::map<std::string, std::string> DescriptorTables(const vsim::Store& store)
{
    std::map<std::string, std::string> tables;
    for (const std::string& id : store.adapterIds()) {
        std::ifstream in(store.adapterDir(id) + "/flash/" + vsim::hex(kDescriptorRegion) + ".bin", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        tables[id] = bytes.str();
    }
    return tables;
}

// Interrupts a listing at points spread over its run; a run that the interrupt came too late
// for must have ended normally with the whole listing.
void InterruptedRun::CheckListing(const std::string& word)
{
    const std::vector<const char*> mixed = {"fc8g", "tove", "tamsel", "corsac", "fc8g", "tove", "tamsel", "corsac"};
    vsim::Store store = makeStore("store", mixed);
    Timed whole = run(store, {word}, -1);
    ASSERT_EQ(whole.result.exitCode, 0) << word << whole.result.err;
    int interrupted = 0;
    for (int point = 0; point < kPoints; ++point) {
        double delay = whole.runSeconds * (0.02 + 0.8 * point / kPoints);
        Timed t = run(store, {word}, delay);
        std::string what = word + " interrupted after " + std::to_string(delay) + " s";
        EXPECT_EQ(t.result.err.find("stty"), std::string::npos) << what << t.result.err;
        if (t.result.exitCode == 1) {
            ++interrupted;
            EXPECT_LT(t.afterSignal, 2.0) << what;
        } else {
            EXPECT_EQ(t.result.exitCode, 0) << what;
            EXPECT_EQ(t.result.out, whole.result.out) << what << ": ended normally before the interrupt";
        }
        ExpectOpensBalanced(store, what);
    }
    EXPECT_GE(interrupted, kPoints / 2) << word;
    EXPECT_TRUE(store.journalLines().empty()) << word << " changes nothing";
}

TEST_F(InterruptedRun, MbiVersionListing)
{
    CheckListing("/q");
}

TEST_F(InterruptedRun, InformationListing)
{
    CheckListing("/i");
}

TEST_F(InterruptedRun, DescriptorTableFixLeavesEachAdapterWholeOrUntouched)
{
    const std::vector<const char*> tamsels(3, "tamsel");
    vsim::Store pristine = makeStore("pristine", tamsels);
    std::map<std::string, std::string> original = DescriptorTables(pristine);
    vsim::Store reference = copyStore(pristine, "reference");
    Timed whole = run(reference, {"/fdt", "all"}, -1);
    ASSERT_EQ(whole.result.exitCode, 0) << whole.result.err << whole.result.out;
    std::map<std::string, std::string> patched = DescriptorTables(reference);
    ASSERT_EQ(patched.size(), tamsels.size());
    for (const auto& [id, table] : patched)
        ASSERT_NE(table, original[id]) << id;

    int interrupted = 0;
    for (int point = 0; point < kPoints; ++point) {
        vsim::Store store = copyStore(pristine, "store" + std::to_string(point));
        double delay = whole.runSeconds * (0.02 + 0.8 * point / kPoints);
        Timed t = run(store, {"/fdt", "all"}, delay);
        std::string what = "/fdt interrupted after " + std::to_string(delay) + " s";
        if (t.result.exitCode == 1) {
            ++interrupted;
            // A table write under way when the signal comes is finished first: one adapter's share.
            EXPECT_LT(t.afterSignal, 2.0 + whole.runSeconds / tamsels.size()) << what;
        } else {
            EXPECT_EQ(t.result.exitCode, 0) << what << t.result.err;
        }
        ExpectOpensBalanced(store, what);
        size_t fixed = 0;
        for (const auto& [id, table] : DescriptorTables(store)) {
            EXPECT_TRUE(table == original[id] || table == patched[id]) << what << ": adapter " << id;
            fixed += table == patched[id];
        }
        size_t writes = 0;
        for (const std::string& line : store.journalLines()) {
            EXPECT_NE(line.find("status=0x0 "), std::string::npos) << what << ": " << line;
            writes += line.rfind("SDUpdateOptionRomEx2 ", 0) == 0;
        }
        EXPECT_EQ(writes, fixed) << what;
    }
    EXPECT_GE(interrupted, kPoints / 2);
}

// On a terminal the interrupted run switches echo back on ("stty echo"); the program sees a
// terminal through script(1), which gives the shell a pseudo-terminal.
TEST_F(InterruptedRun, OnATerminalEchoIsSwitchedBackOn)
{
    // Enough adapters that the listing is still running when the signal comes.
    std::vector<const char*> presets;
    for (int i = 0; i < 32; ++i)
        presets.insert(presets.end(), {"fc8g", "tove", "tamsel", "corsac"});
    vsim::Store store = makeStore("store", presets);
    const std::string program = std::string(KESTRA_BIN_DIR) + "/corvexflash";
    const std::string inner = "stty -echo; " + program + " /i </dev/tty >/dev/null & pid=$!; " +
                              "while [ ! -s " + store.dir() + "/debug.log ]; do sleep 0.01; done; " +
                              "kill -INT $pid; wait $pid; echo status=$?; stty -a";
    nsrun::Options options;
    options.cwd = (base_ / "run").string();
    options.env.push_back({"VADUDERI_SIM_DIR", store.dir()});
    options.timeoutSeconds = 60;
    nsrun::Result r = nsrun::run({"script", "-qec", inner, "/dev/null"}, options);
    EXPECT_NE(r.out.find("status=1"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("(^|[ ;\r\n])echo([ ;\r\n]|$)"))) << r.out;
    EXPECT_EQ(r.out.find("stty:"), std::string::npos) << r.out;
}

}  // namespace
