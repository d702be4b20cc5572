// The Tamsel converged flow (the single-bank family that writes the most bytes) in process over the
// stand-in store, pauses not slept: one adapter against copying the same bytes into files on the same
// file system (target: at most 2 times), and updates of 1, 8 and 64 adapters (target: the time per
// adapter at 64 at most 1.5 times that at 8). Both ratios are printed after the runs.
#include <benchmark/benchmark.h>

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

size_t journalBytes(int count)
{
    vsim::Store store(dirOf("store-" + std::to_string(count)) + "/store");
    size_t bytes = 0;
    for (const std::string& line : store.journalLines()) {
        size_t at = line.find("size=0x");
        if (line.find("UpdateOptionRom") != std::string::npos && at != std::string::npos)
            bytes += std::stoul(line.substr(at + 7), nullptr, 16);
    }
    return bytes;
}

std::map<int, double> g_perAdapter;
double g_copySeconds = 0, g_updateSeconds = 0;

void BM_UpdateAdapters(benchmark::State& state)
{
    int count = static_cast<int>(state.range(0));
    Setup setup;
    if (!makeStore(count, setup)) {
        state.SkipWithError("store not set up");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (DUZDevice* d = GetDeviceList()->first; d != NULL; d = d->next)
            benchmark::DoNotOptimize(CNATamselOptionROMRegionUpdate(d, setup.file.c_str(), 0));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_perAdapter[count] = total / static_cast<double>(state.iterations()) / count;
    if (count == 1) {
        g_updateSeconds = g_perAdapter[1];
        state.counters["bytes"] = static_cast<double>(journalBytes(1)) / static_cast<double>(state.iterations());
    }
    RemoveAllDevicesFromDeviceList();
}
BENCHMARK(BM_UpdateAdapters)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);

// Copies the bytes one update writes into files, one file per region write, as the store keeps them.
void BM_CopyRegionBytes(benchmark::State& state)
{
    Setup setup;
    if (!makeStore(1, setup)) {
        state.SkipWithError("store not set up");
        return;
    }
    CNATamselOptionROMRegionUpdate(GetDeviceList()->first, setup.file.c_str(), 0);
    size_t bytes = journalBytes(1);
    RemoveAllDevicesFromDeviceList();
    std::vector<char> data(bytes, 0x5A);
    std::string dir = dirOf("copy");
    fs::create_directories(dir);
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::ofstream(dir + "/regions.bin", std::ios::binary | std::ios::trunc)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_copySeconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CopyRegionBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    CoreSetQuietMode(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_copySeconds > 0 && g_updateSeconds > 0)
        fprintf(stderr, "update of one adapter / copy of its bytes: %.2f (target: at most 2)\n",
                g_updateSeconds / g_copySeconds);
    if (g_perAdapter.count(8) != 0 && g_perAdapter.count(64) != 0 && g_perAdapter[8] > 0)
        fprintf(stderr, "time per adapter at 64 / at 8: %.2f (target: at most 1.5)\n",
                g_perAdapter[64] / g_perAdapter[8]);
    return 0;
}
