// The Corsac online update of a fuzzed multiboot image file, on a store of the Corsac preset made at
// start-up in a folder of its own; pauses cost nothing and the console text is dropped.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "devicelist.h"
#include "familyflows.h"
#include "presets.h"
#include "regionio.h"
#include "simstore.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir;
std::string g_file;
DUZDevice* g_port = nullptr;

void writeFile(const uint8_t* data, size_t size)
{
    std::ofstream(g_file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void removeStore() { fs::remove_all(g_dir); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = (fs::temp_directory_path() / ("fuzz_corsac_online." + std::to_string(getpid()))).string();
    fs::remove_all(g_dir);
    fs::create_directories(g_dir);
    atexit(removeStore);
    vsim::Store store(g_dir + "/store");
    vsim::AddedAdapter added;
    std::string error;
    if (!store.create(&error) || !vsim::addAdapter(store, *vsim::findPreset("corsac"), {}, added, &error)) {
        fprintf(stderr, "no store: %s\n", error.c_str());
        abort();
    }
    setenv("VADUDERI_SIM_DIR", (g_dir + "/store").c_str(), 1);
    g_file = g_dir + "/image.mbi";
    const uint8_t none = 0;
    writeFile(&none, 1);
    InitDeviceList();
    CoreInitializeDevices();
    g_port = GetDeviceList()->first;
    if (g_port == nullptr || addUserOptionROMRequest("all", g_file.c_str()) != 0)
        abort();
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    writeFile(data, size);
    RunFamilyFlow(13, true, g_port, g_file.c_str(), 0);
    return 0;
}
