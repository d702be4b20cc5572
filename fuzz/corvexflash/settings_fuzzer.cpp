// Fuzzes the settings-file readers from memory: start-up settings, key lookups and the generic getter.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (file == nullptr)
        return 0;
    CoreLoadStartupSettings(file);
    PrefGetProperty(file, "node.agent");
    PrefGetProperty(file, PREF_KEY_PASSWORD);
    PrefGetProperty(file, "node.agent.plexa.0000000000000000.0000000000000000");
    rewind(file);
    char value[256] = {0};
    CoreGetStringValueFromStream(file, PREF_KEY_POLLING_INTERVAL, value);
    fclose(file);
    return 0;
}
