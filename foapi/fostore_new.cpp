// Persistent store, new form: the option text "/etc/MODULE.conf" and the configuration module's
// "OPTIONS" entry, read for one adapter port and written back merged with the caller's list.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foapi_internal.h"

namespace {

const size_t kDriverSpecificsSize = 64;
// The order counts: krapi_update_old_conf_file edits the first of these files it can read and
// leaves the others alone. NULL ends the list.
const char* const kLoaderFiles[] = {"/etc/conf.modules", "/etc/modprobe.conf.local", "/etc/modprobe.conf",
                                    "/etc/modules.conf", NULL};
const char* const kOldLoaderFiles[] = {"/etc/conf.modules", "/etc/modules.conf", NULL};

// For kra2300 and ".bak" this gives /etc/kra2300.conf.bak. The callers check the name with
// FoModuleNameValid first, since it becomes part of a path.
std::string ConfPath(const char* module, const char* suffix)
{
    char path[96];
    snprintf(path, sizeof(path), "/etc/%s.conf%s", module, suffix);
    return path;
}

// Tests the text before the buffers. A leading digit gives SDERR_PERSIST_NO_ENTRY, distinct from
// the failure for empty text or text without "scsi-kra". Buffers are checked for the first entry
// alone.
SD_UINT32 CheckText(const std::string& text, const PersistHbaEntry* entries)
{
    if (text.empty())
        return SDERR_PERSIST_FAILED;
    if (isdigit(static_cast<unsigned char>(text[0])))
        return SDERR_PERSIST_NO_ENTRY;
    if (text.find("scsi-kra") == std::string::npos)
        return SDERR_PERSIST_FAILED;
    if (entries == NULL || entries[0].PortSummary == NULL || entries[0].LunData == NULL)
        return SDERR_NO_ADAPTER;
    return 0;
}

// Finds the stored slot of a port WWN in an array of records with a PortName.
template <typename Record>
int FindByPort(const Record* records, const SD_UINT8* port)
{
    for (int i = 0; i < FO_MAX_TARGETS; ++i) {
        if (memcmp(records[i].PortName, port, 8) == 0)
            return i;
    }
    return -1;
}

// Drops stored records the caller lacks, takes the caller's fields for the others and adds new ones.
// Returns the number of slots up to the last one in use.
template <typename Record, typename Take>
SD_UINT16 MergeByPort(Record* stored, const Record* user, Take take)
{
    for (int i = 0; i < FO_MAX_TARGETS; ++i) {
        if (FoIsZero(stored[i].PortName, 8))
            continue;
        int match = FindByPort(user, stored[i].PortName);
        // Zeroing the port name is what frees a slot; the other fields stay until a new record
        // overwrites them.
        if (match < 0)
            memset(stored[i].PortName, 0, 8);
        else
            take(&stored[i], user[match]);
    }
    for (int i = 0; i < FO_MAX_TARGETS; ++i) {
        // Also skips a second user record with the same port name, as the first one is stored by
        // then.
        if (FoIsZero(user[i].PortName, 8) || FindByPort(stored, user[i].PortName) >= 0)
            continue;
        static const SD_UINT8 kFree[8] = {0};
        int free = FindByPort(stored, kFree);
        // A new record is copied whole, while take() above changes the fields it names and keeps
        // the rest. With no free slot left the record is dropped without an error.
        if (free >= 0)
            stored[free] = user[i];
    }
    SD_UINT16 used = FO_MAX_TARGETS;
    while (used > 0 && FoIsZero(stored[used - 1].PortName, 8))
        --used;
    return used;
}

}  // namespace

// If the array or one of its buffers cannot be allocated, list ends up NULL, which callers must
// test before use.
FoEntries::FoEntries(int count)
    : list(static_cast<PersistHbaEntry*>(calloc(count, sizeof(PersistHbaEntry)))), count_(count)
{
    if (list != NULL && krapi_alloc_hbalist_databufs(list, count) != 0) {
        krapi_free_hbalist_databufs(list, count);
        free(list);
        list = NULL;
    }
}

FoEntries::~FoEntries()
{
    if (list != NULL)
        krapi_free_hbalist_databufs(list, count_);
    free(list);
}

// Stops at the first failed allocation and leaves the earlier buffers to the caller, who frees
// them with krapi_free_hbalist_databufs. The entries must be zeroed beforehand, as the pointers
// not reached are passed to free() too.
int krapi_alloc_hbalist_databufs(PersistHbaEntry* entries, int count)
{
    for (int i = 0; i < count; ++i) {
        entries[i].PortSummary = static_cast<FOPORTSUMMARYLISTBUFFER*>(calloc(1, sizeof(FOPORTSUMMARYLISTBUFFER)));
        entries[i].LunData = static_cast<FOLUNDATALIST*>(calloc(1, sizeof(FOLUNDATALIST)));
        if (entries[i].PortSummary == NULL || entries[i].LunData == NULL)
            return 1;
    }
    return 0;
}

void krapi_free_hbalist_databufs(PersistHbaEntry* entries, int count)
{
    for (int i = 0; i < count; ++i) {
        free(entries[i].PortSummary);
        free(entries[i].LunData);
        entries[i].PortSummary = NULL;
        entries[i].LunData = NULL;
    }
}

bool FoVersionTakesNewStore(const SD_UINT8* version)
{
    if (version[0] <= 5)
        return false;
    if (version[0] == 6 && version[1] < 6)
        return false;
    if (version[0] == 6 && version[1] == 6 && version[2] == 0 && version[3] >= 1 && version[3] <= 8)
        return false;
    return true;
}

// A yes is remembered in the instance's flags, so the driver is not asked again. A no is not
// stored: a failed query also returns 0, and the next call tries anew.
int krapi_hba_support_new_cfg_store(int handle, SD_UINT32 instance)
{
    (void)instance;
    SD_UINT16 api = 0;
    if (krapi_get_api_inst_by_handle(handle, &api) != 0 || api >= SD_MAX_API_INSTANCES)
        return 0;
    API_PRIV_DATA& record = api_priv_data[api];
    if (record.Flags & API_FLAG_NEW_CFG_STORE)
        return 1;
    SD_UINT8 specifics[kDriverSpecificsSize] = {0};
    SD_UINT32 status = 0;
    if (krapi_get_driver_specifics(record.IoctlFd, api, specifics, &status) != 0 || status != 0)
        return 0;
    if (!FoVersionTakesNewStore(specifics))
        return 0;
    record.Flags |= API_FLAG_NEW_CFG_STORE;
    return 1;
}

// *found tells a missing driver from one without support, since both return 0. It is set once the
// module name matches, even if the device then cannot be opened.
int krapi_drvr_support_new_cfg_store(const char* module, int* found)
{
    *found = 0;
    // The scan ends at the first slot not in use, so instances have to fill the table without
    // gaps.
    for (int i = 0; i < 31 && api_priv_data[i].InUse; ++i) {
        if (strncmp(api_priv_data[i].DriverModuleName, module, sizeof(api_priv_data[i].DriverModuleName)) != 0)
            continue;
        *found = 1;
        int handle = api_priv_data[i].Handle;
        bool opened = false;
        if (handle == 0) {
            if (SDOpenDevice(static_cast<SD_UINT32>(i), &handle) != 0)
                continue;
            opened = true;
        }
        int answer = krapi_hba_support_new_cfg_store(handle, static_cast<SD_UINT32>(i));
        // Closes just a handle opened here; one that was already open belongs to another user of
        // the instance.
        if (opened)
            SDCloseDevice(handle);
        return answer;
    }
    return 0;
}

SD_UINT32 krapi_get_opt_from_file(const char* module, std::string* text)
{
    if (!FoModuleNameValid(module))
        return SDERR_PERSIST_FAILED;
    return FoReadFile(ConfPath(module, "").c_str(), FO_OPTION_TEXT_SIZE, text) ? 0 : SDERR_PERSIST_FAILED;
}

// The module's option entry comes before /etc/MODULE.conf. An entry with empty text counts as
// read, so the file is not consulted then.
bool FoReadStoreText(const char* module, std::string* text)
{
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[FO_OPTION_TEXT_SIZE]);
    if (buffer && krapi_get_opt_vals(module, buffer.get()) == 0) {
        text->assign(buffer.get());
        return true;
    }
    return krapi_get_opt_from_file(module, text) == 0;
}

SD_UINT32 krapi_get_data_from_line(const std::string& text, PersistHbaEntry* entries)
{
    SD_UINT32 status = CheckText(text, entries);
    if (status != 0)
        return status;
    // The presets go in before the parse because both work on the same entries; the other way
    // round they would run over parsed data.
    FoPresetLuns(entries, FO_MAX_STORE_ENTRIES, !FoTableFlag(API_FLAG_LUN_NOT_PREFERRED));
    return FoParseAdapters(text, entries, NULL, false);
}

// Handles a single entry, so unlike krapi_get_data_from_line it needs no array of
// FO_MAX_STORE_ENTRIES.
SD_UINT32 krapi_get_data_from_line_for_wwpn(const std::string& text, PersistHbaEntry* entry, const SD_UINT8* wwpn)
{
    SD_UINT32 status = CheckText(text, entry);
    if (status != 0)
        return status;
    FoPresetLuns(entry, 1, !FoTableFlag(API_FLAG_LUN_NOT_PREFERRED));
    return FoParseAdapters(text, entry, wwpn, false);
}

SD_UINT32 FoGetDataFromPersistentStorage(SD_UINT32 instance, FOLUNDATALIST* luns, FOPORTSUMMARYLISTBUFFER* targets,
                                         const FOHBADATA* hba)
{
    if (hba == NULL)
        return SDERR_INVALID_PARAMETER;
    const char* module = FoInstanceModule(instance);
    if (module == NULL)
        return SDERR_PERSIST_FAILED;
    FoEntries entry(1);
    if (entry.list == NULL)
        return SDERR_OUT_OF_MEMORY;
    std::string text;
    if (!FoReadStoreText(module, &text))
        return SDERR_PERSIST_FAILED;
    SD_UINT32 status = krapi_get_data_from_line_for_wwpn(text, entry.list, hba->PortName);
    if (status != 0)
        return status;
    // A port without a stored entry still returns 0 and leaves targets and luns untouched, so
    // callers should fill in their defaults beforehand. Either pointer may be NULL.
    if (memcmp(entry.list[0].WWPN, hba->PortName, 8) == 0) {
        if (targets != NULL)
            *targets = *entry.list[0].PortSummary;
        if (luns != NULL)
            *luns = *entry.list[0].LunData;
    }
    return 0;
}

// Takes the caller's list as the complete set: stored targets missing from it are dropped.
// EntryCount becomes the last used slot plus one, so it may include empty slots.
void update_new_targets_from_user(PersistHbaEntry* entry, const FOPORTSUMMARYLISTBUFFER* targets)
{
    entry->PortSummary->EntryCount = MergeByPort(entry->PortSummary->Entry, targets->Entry, [](FOPORTSUMMARYENTRY* s, const FOPORTSUMMARYENTRY& u) {
        s->PathId = u.PathId;
        s->TargetId = u.TargetId;
        s->MultipathControl = u.MultipathControl;
        memcpy(s->PortId, u.PortId, 3);
        memcpy(s->NodeName, u.NodeName, 8);
        memcpy(s->PortName, u.PortName, 8);
    });
}

void update_new_luns_from_user(PersistHbaEntry* entry, const FOLUNDATALIST* luns)
{
    entry->LunData->EntryCount = MergeByPort(entry->LunData->DataEntry, luns->DataEntry,
                [](FOEXTERNALLUNDATAENTRY* s, const FOEXTERNALLUNDATAENTRY& u) {
                    s->TargetId = u.TargetId;
                    memcpy(s->NodeName, u.NodeName, 8);
                    memcpy(s->PortName, u.PortName, 8);
                    memcpy(s->Data, u.Data, sizeof(s->Data));
                });
}

// An all-zero WWPN marks a free entry. A full list is reported as SDERR_OUT_OF_MEMORY.
SD_UINT32 krapi_get_free_conf_inst(const PersistHbaEntry* entries, int* index)
{
    for (int i = 0; i < FO_MAX_STORE_ENTRIES; ++i) {
        if (FoIsZero(entries[i].WWPN, 8)) {
            *index = i;
            return 0;
        }
    }
    return SDERR_OUT_OF_MEMORY;
}

SD_UINT32 krapi_set_data_to_line(const PersistHbaEntry* entries, std::string* out, int mode)
{
    out->clear();
    SD_UINT32 status = FoWriteTokens(entries, mode, false, out);
    if (status != 0)
        return status;
    out->push_back('\n');
    return 0;
}

// Passes the .bak path as the backup, the same one krapi_restore_config_file reads, so a save can
// be undone until the next save.
SD_UINT32 krapi_save_line_to_file(const char* module, const std::string& text)
{
    if (!FoModuleNameValid(module))
        return SDERR_PERSIST_FAILED;
    return FoReplaceFile(ConfPath(module, "").c_str(), text, ConfPath(module, ".bak").c_str()) ? 0
                                                                                              : SDERR_PERSIST_FAILED;
}

SD_UINT32 krapi_restore_config_file(const char* module)
{
    if (!FoModuleNameValid(module))
        return SDERR_PERSIST_FAILED;
    return FoRestoreFile(ConfPath(module, "").c_str(), ConfPath(module, ".bak").c_str()) ? 0 : SDERR_PERSIST_FAILED;
}

// Sets *found if the module's line in an old loader file carries kr2xopts=. A file without such a
// line returns 0 with *found 0; having no file to look in is the failure.
SD_UINT32 krapi_read_old_conf_file(const char* module, int* found)
{
    *found = 0;
    std::string line;
    const char* file = NULL;
    SD_UINT32 status = FoFindModuleLine(kOldLoaderFiles, module, &line, &file);
    if (status != 0)
        return file == NULL ? SDERR_PERSIST_FAILED : 0;
    size_t prefixEnd = 0;
    // The line is already known to belong to the module; the call is repeated for prefixEnd.
    FoIsModuleLine(line, module, &prefixEnd);
    bool more = prefixEnd < line.size() && line[prefixEnd] != '\n';
    *found = more && line.find("kr2xopts=") != std::string::npos;
    return 0;
}

// Makes the module's options line ask for the external options. "options kra2300 kr2xopts=abc" in
// an old loader file becomes "options kra2300 ConfigRequired=1 kr2xuseextopts=1". Settings already
// present are not added twice, so it can run after each save.
SD_UINT32 krapi_update_old_conf_file(const char* module)
{
    if (!FoModuleNameValid(module))
        return SDERR_PERSIST_FAILED;
    const char* file = NULL;
    std::string text;
    for (int i = 0; kLoaderFiles[i] != NULL && file == NULL; ++i) {
        if (FoReadFile(kLoaderFiles[i], SIZE_MAX / 2, &text))
            file = kLoaderFiles[i];
    }
    if (file == NULL)
        return SDERR_PERSIST_FAILED;
    bool oldLoader = strcmp(file, "/etc/conf.modules") == 0 || strcmp(file, "/etc/modules.conf") == 0;
    std::vector<std::string> lines;
    FoSplitLines(text, &lines);
    bool found = false;
    bool cut = false;
    std::string out;
    for (std::string& line : lines) {
        size_t prefixEnd = 0;
        // A line with nothing after the prefix does not count as found, so a full options line is
        // appended for it below.
        if (FoIsModuleLine(line, module, &prefixEnd) && prefixEnd < line.size() && line[prefixEnd] != '\n') {
            found = true;
            if (line.find("ConfigRequired=") == std::string::npos)
                line.insert(prefixEnd, " ConfigRequired=1");
            if (oldLoader && line.find("kr2xuseextopts=") == std::string::npos) {
                size_t opts = line.find(" kr2xopts=");
                if (opts != std::string::npos) {
                    // Cuts from kr2xopts= to the end of the line, including the newline; the other
                    // branch removes the newline itself, so the append below can supply it in both
                    // cases.
                    line.erase(opts);
                    cut = true;
                } else if (!line.empty() && line.back() == '\n') {
                    line.pop_back();
                }
                line += " kr2xuseextopts=1\n";
            }
        }
        out += line;
    }
    if (!found) {
        char added[96];
        // The leading newline keeps the new line apart from a last line that does not end in one.
        snprintf(added, sizeof(added), oldLoader ? "\noptions %s ConfigRequired=1 kr2xuseextopts=1\n"
                                                 : "\noptions %s ConfigRequired=1\n",
                 module);
        out += added;
    }
    std::string backup = std::string(file) + ".kbak";
    // A backup is asked for only when option text was cut out; otherwise the edit just adds
    // settings.
    return FoReplaceFile(file, out, cut ? backup.c_str() : NULL) ? 0 : SDERR_PERSIST_FAILED;
}

// Reads the stored text, merges the caller's list into this port's entry and writes the result to
// the option file, then to the module, then updates the loader file and runs depmod. Entries of
// other ports are read and written back too, so a parse error ends the call before anything is
// saved.
SD_UINT32 FoSetDataToPersistentStorage(SD_UINT32 instance, FOHBADATA* hba, const FOLUNDATALIST* luns,
                                       const FOPORTSUMMARYLISTBUFFER* targets)
{
    if (hba == NULL || (luns == NULL && targets == NULL))
        return SDERR_INVALID_PARAMETER;
    const char* module = FoInstanceModule(instance);
    if (module == NULL)
        return SDERR_PERSIST_FAILED;
    FoEntries entries(FO_MAX_STORE_ENTRIES);
    if (entries.list == NULL)
        return SDERR_OUT_OF_MEMORY;
    std::string text;
    std::unique_ptr<FOLBSAVE> saved;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[FO_OPTION_TEXT_SIZE]);
    if (!buffer)
        return SDERR_OUT_OF_MEMORY;
    bool haveText = krapi_get_opt_vals(module, buffer.get()) == 0;
    if (haveText) {
        text.assign(buffer.get());
    } else {
        int oldOptions = 0;
        krapi_read_old_conf_file(module, &oldOptions);
        // Options still held in an old loader line keep the option file from being read; the store
        // then starts with empty entries.
        haveText = !oldOptions && krapi_get_opt_from_file(module, &text) == 0;
    }
    if (haveText) {
        // Text without "scsi-kra" is treated as a store without adapters; passed to the parser it
        // would fail in CheckText and block the save.
        if (text.find("scsi-kra") != std::string::npos) {
            SD_UINT32 status = krapi_get_data_from_line(text, entries.list);
            if (status != 0)
                return status;
        }
        saved.reset(new (std::nothrow) FOLBSAVE());
        if (!saved) {
            printf("FoSetDataToPersistentStorage: Out of Memory: LBType will fail\n");
            return SDERR_OUT_OF_MEMORY;
        }
        // Taken from the stored text before it is replaced, and handed to FoRestoreLbSettings
        // after the new text is in place.
        krfoapi_get_all_lbtype(saved.get(), text);
        saved->Instance = static_cast<SD_UINT16>(instance);
    }
    int index = -1;
    for (int i = 0; i < FO_MAX_STORE_ENTRIES && index < 0; ++i) {
        // The zero test keeps an instance without a port name from matching a free entry here;
        // free entries are chosen in the next step.
        if (memcmp(entries.list[i].WWPN, api_priv_data[instance].PortWWPN, 8) == 0 && !FoIsZero(entries.list[i].WWPN, 8))
            index = i;
    }
    if (index < 0 && krapi_get_free_conf_inst(entries.list, &index) != 0)
        return SDERR_OUT_OF_MEMORY;
    PersistHbaEntry* entry = &entries.list[index];
    memcpy(entry->WWPN, hba->PortName, 8);
    // Mode 1 writes targets and mode 2 LUNs. If the caller passes both lists, the targets are used
    // and the LUN list is ignored.
    int mode = targets != NULL ? 1 : 2;
    if (targets != NULL) {
        update_new_targets_from_user(entry, targets);
        krapi_validate_portsummary_data(entries.list);
    } else {
        update_new_luns_from_user(entry, luns);
    }
    std::string line;
    SD_UINT32 status = krapi_set_data_to_line(entries.list, &line, mode);
    if (status != 0)
        return status;
    // The file must be saved before krapi_set_opt_vals, which reads the options from it. If the
    // module cannot be updated, the backup is put back so that file and module do not differ.
    if (krapi_save_line_to_file(module, line) != 0)
        return SDERR_PERSIST_FAILED;
    if (krapi_set_opt_vals(module, line.c_str()) != 0) {
        krapi_restore_config_file(module);
        return SDERR_PERSIST_FAILED;
    }
    // The result is not checked: a loader file that cannot be updated does not fail the save.
    krapi_update_old_conf_file(module);
    if (saved)
        status = FoRestoreLbSettings(instance, saved.get());
    // depmod runs even if restoring the load balance settings failed, and that earlier error takes
    // precedence in the result.
    if (!FoRunDepmod() && status == 0)
        status = SDERR_PERSIST_FAILED;
    return status;
}

// The list must have room for FO_MAX_STORE_ENTRIES names. Zero names and duplicates are ignored,
// and a full list drops the name silently; *count changes only when one is added.
void AddUniqueTargetToPersistentList(const SD_UINT8* wwn, SD_UINT8 (*list)[8], int* count)
{
    if (FoIsZero(wwn, 8))
        return;
    for (int i = 0; i < *count; ++i) {
        if (memcmp(list[i], wwn, 8) == 0)
            return;
    }
    if (*count >= FO_MAX_STORE_ENTRIES)
        return;
    memcpy(list[*count], wwn, 8);
    ++*count;
}

void RemoveLeadingSpaces(const char* line, char* out, size_t size)
{
    while (*line == ' ' || *line == '\t')
        ++line;
    // Cuts the text to size - 1 characters and terminates it. The output buffer must not overlap
    // line, which snprintf does not permit.
    snprintf(out, size, "%s", line);
}
