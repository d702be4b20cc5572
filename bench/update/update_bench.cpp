// The default update in process over the stand-in store, with waits counted instead of slept.
// One whole-image adapter (the built path writing the most bytes: boot code and firmware) against
// copying the same bytes into files on the same file system; then 1, 8 and 64 adapters.
// Run as root. Targets: update at most 2 times the copy; time per adapter at 64 at most 1.5 times
// that at 8.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "corvexflash.h"
#include "package.h"
#include "presets.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

const char kPreset[] = "fc2g-flash";
const char kImage[] = "fc2g-flash.img";
const uint32_t kBootCodeBytes = 0x80000;  // written from the image's start, then the firmware

std::string benchDir(uint32_t adapters) { return std::string(UPDATE_BENCH_TMP) + "/" + std::to_string(adapters); }

// A store of whole-image adapters and a run folder with the package tool's files.
bool prepare(uint32_t adapters)
{
    std::string dir = benchDir(adapters);
    if (fs::exists(dir + "/ready"))
        return true;
    fs::remove_all(dir);
    fs::create_directories(dir + "/run");
    vsim::Store store(dir + "/store");
    std::string error;
    if (!store.create(&error))
        return false;
    for (uint32_t i = 0; i < adapters; i++) {
        vsim::AddedAdapter added;
        if (!vsim::addAdapter(store, *vsim::findPreset(kPreset), {}, added, &error))
            return false;
    }
    if (!vsim::writePackage(dir + "/run", "", {}, &error))
        return false;
    std::ofstream(dir + "/run/adapters.properties") << "0x0102,0x1077,NXC2322,KX2344,TRUE\n";
    std::ofstream(dir + "/ready") << "ready\n";
    return true;
}

// One forced default update ("/f" writes every adapter whatever its versions); its exit status.
int forcedUpdate(uint32_t adapters)
{
    std::string dir = benchDir(adapters);
    setenv("VADUDERI_SIM_DIR", (dir + "/store").c_str(), 1);
    if (chdir((dir + "/run").c_str()) != 0)
        return -1;
    char program[] = "corvexflash", force[] = "/f", quiet[] = "/s";
    char* argv[] = {program, force, quiet, nullptr};
    return RunCorvexflash(3, argv);
}

bool checkRoot(benchmark::State& state)
{
    if (geteuid() == 0)
        return true;
    state.SkipWithError("run as root");
    return false;
}

void BM_UpdateOneAdapter(benchmark::State& state)
{
    if (!checkRoot(state) || !prepare(1)) {
        state.SkipWithError("store not prepared");
        return;
    }
    for (auto _ : state) {
        int status = forcedUpdate(1);
        if (status != 0) {
            state.SkipWithError("update failed");
            return;
        }
    }
}

// What the update writes, copied from the image into two files beside the store.
void copySameBytes()
{
    std::string dir = benchDir(1);
    std::string path = dir + "/run/" + kImage;
    std::string image(fs::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(&image[0], static_cast<std::streamsize>(image.size()));
    if (image.size() < kBootCodeBytes)
        return;
    std::ofstream(dir + "/boot.copy", std::ios::binary | std::ios::trunc).write(image.data(), kBootCodeBytes);
    std::ofstream(dir + "/firmware.copy", std::ios::binary | std::ios::trunc)
        .write(image.data() + kBootCodeBytes, static_cast<std::streamsize>(image.size() - kBootCodeBytes));
}

void BM_CopySameBytes(benchmark::State& state)
{
    if (!prepare(1)) {
        state.SkipWithError("store not prepared");
        return;
    }
    for (auto _ : state)
        copySameBytes();
}

void BM_UpdateAdapters(benchmark::State& state)
{
    uint32_t adapters = static_cast<uint32_t>(state.range(0));
    if (!checkRoot(state) || !prepare(adapters)) {
        state.SkipWithError("store not prepared");
        return;
    }
    for (auto _ : state) {
        if (forcedUpdate(adapters) != 0) {
            state.SkipWithError("update failed");
            return;
        }
    }
    state.counters["per_adapter"] =
        benchmark::Counter(static_cast<double>(adapters), benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

BENCHMARK(BM_UpdateOneAdapter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateAdapters)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// Mean time of one call of body over a few runs, in seconds.
template <typename Body>
double meanSeconds(Body body, int runs)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; i++)
        body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

// The two ratios of the targets, measured once more after the benchmarks.
void printRatios()
{
    if (geteuid() != 0 || !prepare(1) || !prepare(8) || !prepare(64))
        return;
    double update = meanSeconds([] { forcedUpdate(1); }, 20);
    double copy = meanSeconds(copySameBytes, 20);
    double at8 = meanSeconds([] { forcedUpdate(8); }, 5) / 8;
    double at64 = meanSeconds([] { forcedUpdate(64); }, 2) / 64;
    printf("update of one adapter / copy of its bytes: %.2f (target at most 2)\n", update / copy);
    printf("time per adapter: %.3f ms at 8, %.3f ms at 64, ratio %.2f (target at most 1.5)\n", at8 * 1e3,
           at64 * 1e3, at64 / at8);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
