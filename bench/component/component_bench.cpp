// Time of "fwcomponent /d" per adapter on stores of 64 and 1024 one-port adapters, and of the
// "corvexflash /q" listing it runs, on the same stores. Run as root: the programs run in a private
// mount namespace with the store's hba.conf and sysfs tree in place.
// The time per adapter of "fwcomponent /d" at 1024 adapters should stay within 1.5 times that at 64.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "hbaenv.h"
#include "nsrun.h"
#include "presets.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

// Builds simulated adapter stores on disk, runs the programs against them in a private namespace
// and measures the wall time per adapter. timeRuns is the shared path of both benchmarks: it has
// prepare make the store, outside the timed loop, and then times runInNamespace. The discovery
// benchmark also leaves its result in g_componentPerAdapter, from which main prints the ratio of
// the two sizes. The adapters all come from the one preset named here.
const char kPreset[] = "fc8g";

std::string benchDir(uint32_t adapters)
{
    return std::string(COMPONENT_BENCH_TMP) + "/adapters-" + std::to_string(adapters);
}

std::string binFile(const char* name)
{
    return std::string(COMPONENT_BENCH_BIN_DIR) + "/" + name;
}

std::string hex4(unsigned value)
{
    char text[8];
    // Pads to four lower-case digits, so 0x77 becomes "0077". The mask drops higher bits and keeps
    // the text within the buffer.
    snprintf(text, sizeof(text), "%04x", value & 0xFFFF);
    return text;
}

// The package of the programs with a property row and a reference device for the preset's key.
bool writePackage(const std::string& package, const CHIPPROPERTY& chip)
{
    fs::create_directories(package);
    for (const char* file : {"corvexflash", "libkrcoutil.so", "libvaduderi.so"})
        fs::copy_file(binFile(file), package + "/" + file, fs::copy_options::overwrite_existing);
    // The key runs vendor, device, subvendor, subsystem, while the property row starts with the
    // subsystem and puts the device third. Both must describe the same chip record.
    std::string key = hex4(chip.VendorID) + "." + hex4(chip.DeviceID) + "." + hex4(chip.SubVendorID) + "." +
                      hex4(chip.SubSystemID);
    std::ofstream(package + "/adapters.properties")
        << "0x" << hex4(chip.SubSystemID) << ",0x" << hex4(chip.SubVendorID) << "," << hex4(chip.DeviceID) << ","
        << kPreset << ",TRUE\n";
    std::ofstream(package + "/reference.xml")
        << "<?xml version=\"1.0\"?>\n<zbmgr_fchba_reference><devices><device><type value=\"FC HBA\"/>"
        << "<device_id value=\"" << key << "\"/><boot value=\"9.9.9\"/></device></devices></zbmgr_fchba_reference>\n";
    return true;
}

// Builds the store, its hba.conf and sysfs tree and the package once.
bool prepare(uint32_t adapters)
{
    std::string dir = benchDir(adapters);
    // The marker is written last, so a build that stopped halfway has none and is removed and
    // redone. A finished folder, copied programs included, is reused by later runs until it is
    // deleted.
    if (fs::exists(dir + "/ready"))
        return true;
    fs::remove_all(dir);
    vsim::Store store(dir + "/store");
    std::string error;
    if (!store.create(&error))
        return false;
    vsim::AddOptions options;
    options.ports = 1;
    vsim::AddedAdapter added;
    for (uint32_t i = 0; i < adapters; ++i) {
        if (!vsim::addAdapter(store, *vsim::findPreset(kPreset), options, added, &error))
            return false;
    }
    vsim::Port port;
    // One port is enough to describe the package, as the adapters share a preset.
    if (!store.loadPort(added.instances.at(0), port) ||
        !vsim::writeHbaEnvironment(store, dir + "/env", binFile("libvaduderi.so"), &error) ||
        !writePackage(dir + "/package", port.records.chip))
        return false;
    // runInNamespace binds this folder over /var/vkx, so it has to exist before the first run.
    fs::create_directories(dir + "/vkx");
    std::ofstream(dir + "/ready") << "ready\n";
    return true;
}

bool runInNamespace(uint32_t adapters, const std::vector<std::string>& argv, int expected)
{
    std::string dir = benchDir(adapters);
    std::ifstream conf(dir + "/env/hba.conf");
    std::string hbaConf((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
    nsrun::Options options;
    // The relative "./corvexflash" of BM_EngineListing is found through this folder.
    options.cwd = dir + "/package";
    options.files = {{"/etc/hba.conf", hbaConf}};
    options.removed = {"/etc/redhat-release", "/etc/SuSE-release"};
    options.binds = {{dir + "/env/sys", "/sys"}, {dir + "/vkx", "/var/vkx"}};
    options.env = {{"VADUDERI_SIM_DIR", dir + "/store"}};
    options.timeoutSeconds = 3600;
    return nsrun::run(argv, options).exitCode == expected;
}

// Seconds per adapter of "fwcomponent /d", by adapter count.
std::map<uint32_t, double> g_componentPerAdapter;

void timeRuns(benchmark::State& state, const std::vector<std::string>& argv, int expected, bool component)
{
    uint32_t adapters = static_cast<uint32_t>(state.range(0));
    if (geteuid() != 0 || !prepare(adapters)) {
        state.SkipWithError("needs root and a writable build folder");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The measured span covers all of runInNamespace, so reading hba.conf and setting up the
        // namespace count too.
        if (!runInNamespace(adapters, argv, expected)) {
            state.SkipWithError("the run failed");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (component)
        g_componentPerAdapter[adapters] = seconds / static_cast<double>(state.iterations()) / adapters;
    // The rate flag gives adapters times iterations divided by time, and the inversion turns that
    // into seconds per adapter: 64 adapters in one run of 3.2 s make 20 per second, shown as 0.05.
    state.counters["s_per_adapter"] =
        benchmark::Counter(adapters, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ComponentDiscovery(benchmark::State& state)
{
    // Exit code 3 is what this run has to end with; another code marks the benchmark as failed.
    timeRuns(state, {binFile("fwcomponent"), "/d", "out.xml"}, 3, true);
}

void BM_EngineListing(benchmark::State& state)
{
    timeRuns(state, {"./corvexflash", "/q"}, 0, false);
}

BENCHMARK(BM_ComponentDiscovery)->Arg(64)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineListing)->Arg(64)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto small = g_componentPerAdapter.find(64), large = g_componentPerAdapter.find(1024);
    // A size that was filtered out or failed is not in the map, and then no ratio is printed. With
    // 50 ms at 64 and 60 ms at 1024 the ratio is 1.20. The target is only shown and does not
    // affect the exit code.
    if (small != g_componentPerAdapter.end() && large != g_componentPerAdapter.end())
        printf("fwcomponent /d per adapter: %.2f ms at 64, %.2f ms at 1024; ratio %.2f (target <= 1.5)\n",
               small->second * 1e3, large->second * 1e3, large->second / small->second);
    return 0;
}
