// Time of "corvexflash /q" per listed port on stores of 1, 64, 1024 and 4096 ports, and the
// management calls it makes per port (the stand-in's debug log has one line per call served).
// Run as root. Targets: at most 2 ms per port at 4096 ports; calls per port the same at every size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "presets.h"
#include "simstore.h"

extern char** environ;

namespace {

const char kPreset[] = "fc2g";
const uint32_t kPortsPerAdapter = 4;

std::string storeDir(uint32_t ports) { return std::string(LISTING_BENCH_TMP) + "/store-" + std::to_string(ports); }

std::string runDir() { return std::string(LISTING_BENCH_TMP) + "/run"; }

// Builds the store once; adapters of four ports, the last one smaller when needed.
bool prepareStore(uint32_t ports)
{
    std::string dir = storeDir(ports);
    if (std::filesystem::exists(dir + "/ready"))
        return true;
    std::filesystem::remove_all(dir);
    vsim::Store store(dir);
    std::string error;
    if (!store.create(&error))
        return false;
    const vsim::Preset* preset = vsim::findPreset(kPreset);
    for (uint32_t added = 0; added < ports;) {
        vsim::AddOptions options;
        options.ports = std::min(kPortsPerAdapter, ports - added);
        vsim::AddedAdapter adapter;
        if (!vsim::addAdapter(store, *preset, options, adapter, &error))
            return false;
        added += options.ports;
    }
    std::ofstream(dir + "/ready") << "ready\n";
    return true;
}

bool prepareRunDir()
{
    std::filesystem::create_directories(runDir());
    std::ofstream(runDir() + "/adapters.properties") << "0x0100,0x1077,NXC2312,KX2342,TRUE\n";
    return true;
}

// Lines of the store's debug log so far.
size_t debugLines(uint32_t ports)
{
    std::ifstream log(storeDir(ports) + "/debug.log");
    size_t lines = 0;
    for (std::string line; std::getline(log, line);)
        ++lines;
    return lines;
}

int runListing(uint32_t ports)
{
    std::string program = std::string(LISTING_BENCH_BIN_DIR) + "/corvexflash";
    setenv("VADUDERI_SIM_DIR", storeDir(ports).c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, runDir().c_str());
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("/q"), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_MbiListing(benchmark::State& state)
{
    uint32_t ports = static_cast<uint32_t>(state.range(0));
    if (geteuid() != 0 || !prepareStore(ports) || !prepareRunDir()) {
        state.SkipWithError("needs root and a writable build folder");
        return;
    }
    size_t callsBefore = debugLines(ports);
    for (auto _ : state) {
        if (runListing(ports) != 0) {
            state.SkipWithError("corvexflash /q failed");
            return;
        }
    }
    double calls = static_cast<double>(debugLines(ports) - callsBefore);
    state.counters["s_per_port"] =
        benchmark::Counter(ports, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["calls_per_port"] = calls / static_cast<double>(state.iterations()) / ports;
}

BENCHMARK(BM_MbiListing)->Arg(1)->Arg(64)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
