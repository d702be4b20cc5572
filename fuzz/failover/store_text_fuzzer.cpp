// The readers of the persistent store's texts from memory: option text, module line,
// load-balancing tokens and the feature options. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foapi_internal.h"

namespace {

const SD_UINT8 kPresetLun = 0xC0;  // enabled and preferred

PersistHbaEntry g_entries[FO_MAX_STORE_ENTRIES];
bool g_allocated = false;

// Entries without buffers: the new-form reader checks the text, then refuses them.
PersistHbaEntry g_unallocated[FO_MAX_STORE_ENTRIES];

// Puts an entry back into the state the readers' LUN preset leaves a fresh entry in. The preset
// then changes nothing, so the token parser is called directly: presetting all entries would
// walk 32 MB per input.
void Restore(PersistHbaEntry* entry)
{
    memset(entry->WWPN, 0, sizeof(entry->WWPN));
    memset(entry->PortSummary, 0, sizeof(*entry->PortSummary));
    FOLUNDATALIST* luns = entry->LunData;
    memset(luns, 0, offsetof(FOLUNDATALIST, DataEntry));
    for (FOEXTERNALLUNDATAENTRY& lun : luns->DataEntry) {
        memset(&lun, 0, offsetof(FOEXTERNALLUNDATAENTRY, Data));
        memset(lun.Data, kPresetLun, sizeof(lun.Data));
    }
}

// The parser opens entry n only for a text naming adapter n, and fills entry 0 in the WWPN form.
void RestoreNamed(const std::string& text)
{
    for (int n = 0; n < FO_MAX_STORE_ENTRIES; ++n) {
        char key[48];
        snprintf(key, sizeof(key), "scsi-kra%d-adapter-port", n);
        if (n == 0 ? text.find("-adapter-port") != std::string::npos : text.find(key) != std::string::npos)
            Restore(&g_entries[n]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_allocated = krapi_alloc_hbalist_databufs(g_entries, FO_MAX_STORE_ENTRIES) == 0;
    for (int n = 0; g_allocated && n < FO_MAX_STORE_ENTRIES; ++n)
        Restore(&g_entries[n]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 200000 || !g_allocated)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const SD_UINT8 kWwpn[8] = {0x21, 0, 0, 0, 0, 0, 0, 0x01};
    api_priv_data[0].InUse = 1;
    api_priv_data[0].Features = data[0] & 0x10 ? 1 : 0;
    switch (data[0] % 5) {
    case 0:
        if (krapi_get_data_from_line(text, g_unallocated) == SDERR_NO_ADAPTER)
            FoParseAdapters(text, g_entries, kWwpn, false);
        break;
    case 1: {
        std::string out;
        if (krapi_get_data_from_line(text, g_unallocated) == SDERR_NO_ADAPTER &&
            FoParseAdapters(text, g_entries, NULL, false) == 0)
            krapi_set_data_to_line(g_entries, &out, 1 + (data[0] & 0x20 ? 1 : 0));
        break;
    }
    case 2: {
        std::string line = text;
        if (FoParseAdapters(line, g_entries, NULL, true) == 0)
            krapi_set_data_to_old_line(&line, g_entries, 1);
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
    RestoreNamed(text);
    return 0;
}
