// The readers of the persistent store's texts from memory: option text, module line,
// load-balancing tokens and the feature options. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foapi_internal.h"

namespace {

PersistHbaEntry g_entries[FO_MAX_STORE_ENTRIES];
bool g_allocated = false;

// Working entries kept across runs; each run starts with free entries and empty target lists.
PersistHbaEntry* Fresh()
{
    if (!g_allocated)
        return NULL;
    for (PersistHbaEntry& entry : g_entries) {
        memset(entry.WWPN, 0, sizeof(entry.WWPN));
        memset(entry.PortSummary, 0, sizeof(*entry.PortSummary));
        entry.LunData->EntryCount = 0;
    }
    return g_entries;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_allocated = krapi_alloc_hbalist_databufs(g_entries, FO_MAX_STORE_ENTRIES) == 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 200000)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const SD_UINT8 kWwpn[8] = {0x21, 0, 0, 0, 0, 0, 0, 0x01};
    api_priv_data[0].InUse = 1;
    api_priv_data[0].Features = data[0] & 0x10 ? 1 : 0;
    switch (data[0] % 5) {
    case 0:
        if (PersistHbaEntry* entries = Fresh())
            krapi_get_data_from_line_for_wwpn(text, entries, kWwpn);
        break;
    case 1: {
        PersistHbaEntry* entries = Fresh();
        std::string out;
        if (entries != NULL && krapi_get_data_from_line(text, entries) == 0)
            krapi_set_data_to_line(entries, &out, 1 + (data[0] & 0x20 ? 1 : 0));
        break;
    }
    case 2: {
        PersistHbaEntry* entries = Fresh();
        std::string line = text;
        if (entries != NULL && krapi_get_data_from_old_line(line, entries) == 0)
            krapi_set_data_to_old_line(&line, entries, 1);
        break;
    }
    case 3: {
        static FOLBSAVE saved;
        krfoapi_get_all_lbtype(&saved, text);
        std::string changed = text;
        krfoapi_set_lbtype(0, kWwpn, data[0] >> 5, &changed);
        krfoapi_set_all_lbtype(&saved, &changed);
        break;
    }
    default: {
        INT_FEATURE features[FEA_INT_COUNT] = {{0, 0, 0, "Bind="}, {0, 0, 0, "ConfigRequired="}};
        FoReadIntFeatures(text.c_str(), features);
        features[FEA_BIND].Remove = data[0] & 0x40 ? 1 : 0;
        FoFeatureLine("kra2300", text.c_str(), features);
        break;
    }
    }
    return 0;
}
