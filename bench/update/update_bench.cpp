// The Tamsel converged flow (the single-bank family that writes the most bytes) in process over the
// stand-in store, pauses not slept: one adapter against copying the same bytes into files on the same
// file system (target: at most 2 times), and updates of 1, 8 and 64 adapters (target: the time per
// adapter at 64 at most 1.5 times that at 8). Each side runs several repetitions; both ratios are
// printed after the runs from the medians of every timed iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "devicelist.h"
#include "multibootflows.h"
#include "package.h"
#include "prefs.h"
#include "presets.h"
#include "regionio.h"
#include "simstore.h"

SD_INT32 OSSSleep(SD_UINT32)
{
    return 0;
}

namespace fs = std::filesystem;

namespace {

const char kPreset[] = "tamsel-cna";

std::string dirOf(const std::string& name) { return std::string(UPDATE_BENCH_TMP) + "/" + name; }

struct Setup {
    std::string file;
    size_t bytesWritten = 0;  // region bytes the flow writes for one adapter
};

// A store of count adapters and the package image; false when the preset cannot be set up.
bool makeStore(int count, Setup& setup)
{
    std::string base = dirOf("store-" + std::to_string(count));
    fs::remove_all(base);
    fs::create_directories(base);
    vsim::Store store(base + "/store");
    std::string error;
    if (!store.create(&error))
        return false;
    const vsim::Preset& preset = *vsim::findPreset(kPreset);
    for (int i = 0; i < count; ++i) {
        vsim::AddedAdapter added;
        vsim::AddOptions options;
        options.ports = 1;
        if (!vsim::addAdapter(store, preset, options, added, &error))
            return false;
    }
    flashimage::Bytes image;
    if (!vsim::packageImage(preset, "", image))
        return false;
    setup.file = base + "/image.mbi";
    std::ofstream(setup.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    setenv("VADUDERI_SIM_DIR", (base + "/store").c_str(), 1);
    InitDeviceList();
    CoreInitializeDevices();
    return addUserOptionROMRequest("all", setup.file.c_str()) == 0;
}

// The sizes of the region writes in the journal of the store of count adapters.
std::vector<size_t> journalWrites(int count)
{
    vsim::Store store(dirOf("store-" + std::to_string(count)) + "/store");
    std::vector<size_t> writes;
    for (const std::string& line : store.journalLines()) {
        size_t at = line.find("size=0x");
        if (line.find("UpdateOptionRom") != std::string::npos && at != std::string::npos)
            writes.push_back(std::stoul(line.substr(at + 7), nullptr, 16));
    }
    return writes;
}

size_t journalBytes(int count)
{
    size_t bytes = 0;
    for (size_t size : journalWrites(count))
        bytes += size;
    return bytes;
}

double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    size_t mid = samples.size() / 2;
    return samples.size() % 2 != 0 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}

// Seconds per adapter of every timed iteration, by adapter count; seconds of every timed copy.
std::map<int, std::vector<double>> g_perAdapter;
std::vector<double> g_copySeconds;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_UpdateAdapters(benchmark::State& state)
{
    int count = static_cast<int>(state.range(0));
    Setup setup;
    if (!makeStore(count, setup)) {
        state.SkipWithError("store not set up");
        return;
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (DUZDevice* d = GetDeviceList()->first; d != NULL; d = d->next)
            benchmark::DoNotOptimize(CNATamselOptionROMRegionUpdate(d, setup.file.c_str(), 0));
        g_perAdapter[count].push_back(seconds(start) / count);
    }
    if (count == 1)
        state.counters["bytes"] = static_cast<double>(journalBytes(1)) / static_cast<double>(state.iterations());
    RemoveAllDevicesFromDeviceList();
}
BENCHMARK(BM_UpdateAdapters)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(5);

// Copies the bytes one update writes into files, one file per region write, as the store keeps them.
void BM_CopyRegionBytes(benchmark::State& state)
{
    Setup setup;
    if (!makeStore(1, setup)) {
        state.SkipWithError("store not set up");
        return;
    }
    CNATamselOptionROMRegionUpdate(GetDeviceList()->first, setup.file.c_str(), 0);
    std::vector<size_t> writes = journalWrites(1);
    RemoveAllDevicesFromDeviceList();
    std::vector<char> data(*std::max_element(writes.begin(), writes.end()), 0x5A);
    std::string dir = dirOf("copy");
    fs::create_directories(dir);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < writes.size(); ++i)
            std::ofstream(dir + "/region" + std::to_string(i) + ".bin", std::ios::binary | std::ios::trunc)
                .write(data.data(), static_cast<std::streamsize>(writes[i]));
        g_copySeconds.push_back(seconds(start));
    }
}
BENCHMARK(BM_CopyRegionBytes)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

}  // namespace

int main(int argc, char** argv)
{
    CoreSetQuietMode(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double copy = median(g_copySeconds), one = median(g_perAdapter[1]);
    double at8 = median(g_perAdapter[8]), at64 = median(g_perAdapter[64]);
    if (copy > 0 && one > 0)
        fprintf(stderr,
                "update of one adapter / copy of its bytes (medians of %zu and %zu runs): %.2f "
                "(target: at most 2)\n",
                g_perAdapter[1].size(), g_copySeconds.size(), one / copy);
    if (at8 > 0 && at64 > 0)
        fprintf(stderr,
                "time per adapter at 64 / at 8 (medians of %zu and %zu runs): %.2f (target: at most 1.5)\n",
                g_perAdapter[64].size(), g_perAdapter[8].size(), at64 / at8);
    return 0;
}
