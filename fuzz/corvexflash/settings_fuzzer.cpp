// Fuzzes the settings-file reader: start-up settings, key lookups and the generic getter.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "corelog.h"
#include "oss.h"
#include "prefs.h"
#include "scratch.h"

namespace {
std::string g_dir;
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = ScratchDirectory("settings");
    g_path = g_dir + "agent.properties";
    OSSSetConfigPath(g_dir.c_str(), static_cast<SD_UINT32>(g_dir.size()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = fopen(g_path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    CoreInitialize();
    FILE* prefs = PrefOpenPreferenceFile(CoreGetConfigFileName());
    PrefGetProperty(prefs, PREF_KEY_QUIET_MODE);
    PrefGetProperty(prefs, "node.agent");
    PrefClosePreferenceFile(prefs);
    char value[256] = {0};
    CoreGetStringValueFromPropertiesFile(PREF_KEY_POLLING_INTERVAL, value);
    CoreValidateConfigurationPassword("x");
    SD_INT32 number = 0;
    CoreGetPlexaValue("node.agent.plexa.0000000000000000.0000000000000000", &number);
    return 0;
}
