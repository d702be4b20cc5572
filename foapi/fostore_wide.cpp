// Store-wide entry lists and deletions over every driver module the persistent store knows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foapi_internal.h"

namespace {

// The first API instance of a module, the one whose option file stands for the module.
int ModuleInstance(const char* module)
{
    // The scan ends at the first record not in use, so it relies on the used records standing
    // together at the front.
    for (int i = 0; i < 31 && api_priv_data[i].InUse; ++i) {
        if (strncmp(api_priv_data[i].DriverModuleName, module, sizeof(api_priv_data[i].DriverModuleName)) == 0)
            return i;
    }
    return -1;
}

// Parses the new-form text of a module into entries; false when the module has no text.
bool ParseNewForm(const char* module, PersistHbaEntry* entries, std::string* text)
{
    // Also false when the text exists but does not parse; *text may be filled in that case.
    return FoReadStoreText(module, text) && krapi_get_data_from_line(*text, entries) == 0;
}

// Regenerates and stores the text of a module; a failed module write puts the old file back.
SD_UINT32 RewriteNewForm(const char* module, const PersistHbaEntry* entries)
{
    std::string line;
    // The order matters: if no text can be generated, no file is touched, and the module gets its
    // values only after the file was saved.
    if (krapi_set_data_to_line(entries, &line, 1) != 0 || krapi_save_line_to_file(module, line) != 0)
        return SDERR_PERSIST_FAILED;
    if (krapi_set_opt_vals(module, line.c_str()) != 0) {
        krapi_restore_config_file(module);
        return SDERR_PERSIST_FAILED;
    }
    return 0;
}

// Deletes through clear in every module; clear answers whether it removed something.
template <typename Clear, typename OldDelete>
SD_UINT32 DeleteEverywhere(const char* lbMessage, Clear clear, OldDelete oldDelete)
{
    // Holds the load balancing settings taken from a module's text before the rewrite, to be
    // restored after the loop.
    std::unique_ptr<FOLBSAVE> saved;
    int lbInstance = -1;
    bool deleted = false;
    SD_UINT32 status = 0;
    // The loop ends at the first module that fails. Modules already rewritten by then keep their
    // changes.
    for (int m = 0; m < FO_SUPPORTED_MODULES && status == 0; ++m) {
        const char* module = supported_modules[m].name;
        int found = 0;
        // A new set for each module, so that one module's adapters are not written into another's
        // store.
        FoEntries entries(FO_MAX_STORE_ENTRIES);
        if (entries.list == NULL)
            return SDERR_OUT_OF_MEMORY;
        if (krapi_drvr_support_new_cfg_store(module, &found)) {
            std::string text;
            // A module without readable text or without a match is passed over, and its store is
            // not rewritten.
            if (!ParseNewForm(module, entries.list, &text) || !clear(entries.list))
                continue;
            deleted = true;
            lbInstance = ModuleInstance(module);
            saved.reset(new (std::nothrow) FOLBSAVE());
            // Running out of memory here costs only the load balancing settings; the deletion
            // itself goes on.
            if (!saved)
                printf("%s", lbMessage);
            else
                krfoapi_get_all_lbtype(saved.get(), text);
            // text was read before clear ran, so the settings above come from the state before the
            // deletion.
            status = RewriteNewForm(module, entries.list);
        } else if (found) {
            int removed = 0;
            SD_UINT32 result = oldDelete(module, entries.list, &removed);
            // Only the refused digit form stops the walk. Other results, such as a module without
            // a line in the old file, let it continue with the next module.
            if (result == SDERR_PERSIST_NO_ENTRY)
                status = SDERR_PERSIST_FAILED;
            deleted = deleted || removed;
        }
    }
    // Skipped when nothing was saved or no instance uses the module. The test for a negative index
    // must come before the cast to an unsigned type.
    if (status == 0 && saved && lbInstance >= 0) {
        saved->Instance = static_cast<SD_UINT16>(lbInstance);
        status = FoRestoreLbSettings(static_cast<SD_UINT32>(lbInstance), saved.get());
    }
    if (status != 0)
        return status;
    // Nothing matched in any module, which is reported as an error and needs no depmod run.
    if (!deleted)
        return SDERR_NO_ADAPTER;
    // Runs once for all modules, after the last store was written.
    return FoRunDepmod() ? 0 : SDERR_PERSIST_FAILED;
}

// Zeroes the node and port names of each slot that carries nodeWwn, in the target list and the LUN
// list alike. The two are searched separately, so a node present in just one of them still counts
// as a match. EntryCount is not lowered, and the other slots keep their places.
bool ClearTargets(PersistHbaEntry* list, const SD_UINT8* nodeWwn)
{
    bool matched = false;
    for (int i = 0; i < FO_MAX_STORE_ENTRIES; ++i) {
        FOPORTSUMMARYLISTBUFFER* summary = list[i].PortSummary;
        FOLUNDATALIST* luns = list[i].LunData;
        for (int t = 0; t < summary->EntryCount && t < FO_MAX_TARGETS; ++t) {
            if (memcmp(summary->Entry[t].NodeName, nodeWwn, 8) == 0) {
                memset(summary->Entry[t].NodeName, 0, 8);
                memset(summary->Entry[t].PortName, 0, 8);
                matched = true;
            }
        }
        for (int t = 0; t < luns->EntryCount && t < FO_MAX_TARGETS; ++t) {
            if (memcmp(luns->DataEntry[t].NodeName, nodeWwn, 8) == 0) {
                memset(luns->DataEntry[t].NodeName, 0, 8);
                memset(luns->DataEntry[t].PortName, 0, 8);
                matched = true;
            }
        }
    }
    return matched;
}

}  // namespace

// Collects the WWPNs of the stored adapters. wwpns must have room for FO_MAX_STORE_ENTRIES names
// of 8 bytes; places left unused stay zero.
SD_UINT32 ISDFoGetPersistentDeviceEntryList(SD_UINT8 (*wwpns)[8])
{
    if (wwpns == NULL)
        return SDERR_INVALID_PARAMETER;
    memset(wwpns, 0, FO_MAX_STORE_ENTRIES * 8);
    FoEntries entries(FO_MAX_STORE_ENTRIES);
    if (entries.list == NULL)
        return SDERR_OUT_OF_MEMORY;
    for (int m = 0; m < FO_SUPPORTED_MODULES; ++m) {
        const char* module = supported_modules[m].name;
        int found = 0;
        if (krapi_drvr_support_new_cfg_store(module, &found)) {
            std::string text;
            if (!FoReadStoreText(module, &text))
                continue;
            krapi_get_data_from_line(text, entries.list);
        } else if (found && krapi_get_old_persist_dev_entry_list(module, entries.list) == SDERR_PERSIST_NO_ENTRY) {
            return SDERR_PERSIST_FAILED;
        }
        int count = 0;
        for (int i = 0; i < FO_MAX_STORE_ENTRIES; ++i) {
            // A zero WWPN marks an unused entry. Leaving those out packs the names at the front of
            // wwpns.
            if (!FoIsZero(entries.list[i].WWPN, 8))
                memcpy(wwpns[count++], entries.list[i].WWPN, 8);
        }
    }
    return 0;
}

// Removes an adapter from the stores of all supported modules. The lambdas hold the caller's
// pointer, which suffices because DeleteEverywhere finishes with them before it returns.
SD_UINT32 ISDFoDeletePersistentDeviceEntry(const SD_UINT8* wwpn)
{
    if (wwpn == NULL)
        return SDERR_INVALID_PARAMETER;
    return DeleteEverywhere(
        " FoDeletePersistentDeviceEntry:Out of Memory: LBtype will fail\n",
        [wwpn](PersistHbaEntry* list) {
            bool matched = false;
            for (int i = 0; i < FO_MAX_STORE_ENTRIES; ++i) {
                // Without the zero test, an all-zero wwpn would match the unused entries and
                // report a deletion.
                if (!FoIsZero(list[i].WWPN, 8) && memcmp(list[i].WWPN, wwpn, 8) == 0) {
                    memset(list[i].WWPN, 0, 8);
                    matched = true;
                }
            }
            return matched;
        },
        [wwpn](const char* module, PersistHbaEntry* list, int* removed) {
            return krapi_del_old_persist_dev_entry(module, list, removed, wwpn);
        });
}

// Collects the distinct node names of stored targets over all modules. A module that cannot be
// read or parsed is left out without an error, unlike in the device list, where the digit form
// fails the call.
SD_UINT32 ISDFoGetPersistentTargetEntryList(SD_UINT8 (*wwns)[8])
{
    if (wwns == NULL)
        return SDERR_INVALID_PARAMETER;
    memset(wwns, 0, FO_MAX_STORE_ENTRIES * 8);
    // Lives outside the module loop so that names from later modules follow those already
    // collected.
    int count = 0;
    for (int m = 0; m < FO_SUPPORTED_MODULES; ++m) {
        const char* module = supported_modules[m].name;
        FoEntries entries(FO_MAX_STORE_ENTRIES);
        if (entries.list == NULL)
            return SDERR_OUT_OF_MEMORY;
        int found = 0;
        bool parsed = false;
        if (krapi_drvr_support_new_cfg_store(module, &found)) {
            std::string text;
            parsed = ParseNewForm(module, entries.list, &text);
        } else if (found) {
            parsed = krapi_get_old_persist_tgt_entry_list(module, entries.list) == 0;
        }
        // With parsed false the loop does not start, so entries from a failed parse are ignored.
        for (int i = 0; parsed && i < FO_MAX_STORE_ENTRIES; ++i) {
            if (FoIsZero(entries.list[i].WWPN, 8))
                continue;
            const FOPORTSUMMARYLISTBUFFER* summary = entries.list[i].PortSummary;
            const FOLUNDATALIST* luns = entries.list[i].LunData;
            for (int t = 0; t < summary->EntryCount && t < FO_MAX_TARGETS; ++t)
                AddUniqueTargetToPersistentList(summary->Entry[t].NodeName, wwns, &count);
            // A node is usually in both lists, and the helper keeps it from being listed twice.
            for (int t = 0; t < luns->EntryCount && t < FO_MAX_TARGETS; ++t)
                AddUniqueTargetToPersistentList(luns->DataEntry[t].NodeName, wwns, &count);
        }
    }
    return 0;
}

// Removes a target node from each adapter in each supported module, with ClearTargets for the new
// form and the module line deletion for the old one.
SD_UINT32 ISDFoDeletePersistentTargetEntry(const SD_UINT8* nodeWwn)
{
    if (nodeWwn == NULL)
        return SDERR_INVALID_PARAMETER;
    return DeleteEverywhere(
        "FoSetDataToPersistentStorage: Out of Memory: LBType will fail\n",
        [nodeWwn](PersistHbaEntry* list) { return ClearTargets(list, nodeWwn); },
        [nodeWwn](const char* module, PersistHbaEntry* list, int* removed) {
            return krapi_del_old_persist_tgt_entry(module, list, removed, nodeWwn);
        });
}
