// Helpers shared by the failover API modules.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foapi.h"

#define FO_REQUEST_SIZE 32

// The driver's host number of an API instance; false for an instance outside the table.
bool FoInstanceWord(SD_UINT32 instance, SD_UINT16* word);
// Flags read from the first record of the table, whatever the instance.
bool FoTableFlag(SD_UINT32 flag);
// LUN count of the driver's answers: 4096 with the wide-LUN flag, else 256.
SD_UINT32 FoLunCount();
// Allocates a zeroed request whose byte 0 carries the driver instance word.
SD_UINT8* FoNewRequest(SD_UINT32 instance, size_t size, SD_UINT32* status);

// Persistent store.
#define FO_CONF_OPTION "OPTIONS"
// Separators of the "scsi-kra" tokens.
#define FO_TOKEN_SEPARATORS " \t\\;"

// A driver module name that may be put into a path: letters, digits and "_", 1 to 31 characters.
bool FoModuleNameValid(const char* name);
// The driver module name of an API instance, or NULL when the instance or its name is not usable.
const char* FoInstanceModule(SD_UINT32 instance);

// Files (fofiles.cpp). Every rewrite goes through a temporary file in the target's folder.
// Reads a whole file of at most maxSize bytes; false when missing, larger or unreadable.
bool FoReadFile(const char* path, size_t maxSize, std::string* text);
// Replaces path by text (mode 0644); with a backup path the old file is kept there first.
bool FoReplaceFile(const char* path, const std::string& text, const char* backupPath);
// Puts the backup back over path.
bool FoRestoreFile(const char* path, const char* backupPath);
// Runs "depmod -a"; true when it exits with 0.
bool FoRunDepmod();

// Working entries (fostore_new.cpp).
int krapi_alloc_hbalist_databufs(PersistHbaEntry* entries, int count);
void krapi_free_hbalist_databufs(PersistHbaEntry* entries, int count);
// Zeroed working entries with their buffers; list is NULL when they cannot be allocated.
class FoEntries {
public:
    explicit FoEntries(int count);
    ~FoEntries();
    FoEntries(const FoEntries&) = delete;
    FoEntries& operator=(const FoEntries&) = delete;
    PersistHbaEntry* list;

private:
    int count_;
};
bool FoIsZero(const SD_UINT8* bytes, size_t size);
// The decimal number right after the first occurrence of key; false when no digit follows it.
bool FoNumberAfter(const std::string& token, const char* key, unsigned long* value);

// Tokens shared by both forms (fotokens.cpp).
// Splits text into tokens at any of the separators; each call gives the next token or false.
class FoTokenizer {
public:
    FoTokenizer(const std::string& text, const char* separators);
    bool Next(std::string* token);
    // Offset just past the last token handed out.
    size_t End() const { return end_; }

private:
    const std::string& text_;
    const char* separators_;
    size_t pos_;
    size_t end_;
};
bool FoReadHexBytes(const char* text, SD_UINT8* out, size_t count);
void krapi_read_default_preferred(const char* mask, FOEXTERNALLUNDATAENTRY* entry, SD_UINT32 startLun);
void krapi_read_default_disabled(const char* mask, FOEXTERNALLUNDATAENTRY* entry, SD_UINT32 startLun);
void krapi_write_default_preferred(std::string* out, const FOEXTERNALLUNDATAENTRY* entry, SD_UINT32 startLun);
void krapi_write_default_disabled(std::string* out, const FOEXTERNALLUNDATAENTRY* entry, SD_UINT32 startLun);
// Applies one target token of adapter index to entries[index]; oldForm takes the old parser's readings.
SD_UINT32 krapi_get_dev_data_from_token(int index, const std::string& token, PersistHbaEntry* entries,
                                        SD_UINT32* deviceIndex, bool oldForm = false);
// Reads the adapter tokens of text into entries[n] for adapter n; with a WWPN only the first adapter
// of that port is read, into entries[0]. oldForm takes the old parser's LUN lists.
SD_UINT32 FoParseAdapters(const std::string& text, PersistHbaEntry* entries, const SD_UINT8* wwpn, bool oldForm);
// Marks every LUN of the entries enabled, and preferred when preferred is set.
void FoPresetLuns(PersistHbaEntry* entries, int count, bool preferred);
// Appends the tokens of all entries (mode 1 names from the port summaries, 2 from the LUN lists);
// oldForm writes preferred masks for any feature word instead of LUN-level failover only.
SD_UINT32 FoWriteTokens(const PersistHbaEntry* entries, int mode, bool oldForm, std::string* out);

// New form (fostore_new.cpp).
int krapi_hba_support_new_cfg_store(int handle, SD_UINT32 instance);
int krapi_drvr_support_new_cfg_store(const char* module, int* found);
// True when a driver version major.minor.patch.build takes the new form.
bool FoVersionTakesNewStore(const SD_UINT8* version);
SD_UINT32 FoGetDataFromPersistentStorage(SD_UINT32 instance, FOLUNDATALIST* luns, FOPORTSUMMARYLISTBUFFER* targets,
                                         const FOHBADATA* hba);
SD_UINT32 FoSetDataToPersistentStorage(SD_UINT32 instance, FOHBADATA* hba, const FOLUNDATALIST* luns,
                                       const FOPORTSUMMARYLISTBUFFER* targets);
SD_UINT32 krapi_get_opt_from_file(const char* module, std::string* text);
SD_UINT32 krapi_get_data_from_line(const std::string& text, PersistHbaEntry* entries);
SD_UINT32 krapi_get_data_from_line_for_wwpn(const std::string& text, PersistHbaEntry* entry, const SD_UINT8* wwpn);
SD_UINT32 krapi_set_data_to_line(const PersistHbaEntry* entries, std::string* out, int mode);
SD_UINT32 krapi_save_line_to_file(const char* module, const std::string& text);
SD_UINT32 krapi_restore_config_file(const char* module);
SD_UINT32 krapi_read_old_conf_file(const char* module, int* found);
SD_UINT32 krapi_update_old_conf_file(const char* module);
void update_new_targets_from_user(PersistHbaEntry* entry, const FOPORTSUMMARYLISTBUFFER* targets);
void update_new_luns_from_user(PersistHbaEntry* entry, const FOLUNDATALIST* luns);
SD_UINT32 krapi_get_free_conf_inst(const PersistHbaEntry* entries, int* index);
void AddUniqueTargetToPersistentList(const SD_UINT8* wwn, SD_UINT8 (*list)[8], int* count);
void RemoveLeadingSpaces(const char* line, char* out, size_t size);

// Old form and module option lines (fostore_old.cpp).
SD_UINT32 krapi_get_drv_param_optline(SD_UINT32 instance, char* line);
SD_UINT32 krapi_set_drv_param_optline(SD_UINT32 instance, const char* line);
SD_UINT32 krapi_get_optline_from_old_file(SD_UINT32 instance, char* line);
SD_UINT32 krapi_set_optline_to_old_file(SD_UINT32 instance, const char* line);
SD_UINT32 krapi_get_data_from_old_line(const std::string& line, PersistHbaEntry* entries);
SD_UINT32 krapi_set_data_to_old_line(std::string* line, const PersistHbaEntry* entries, int mode);
SD_UINT32 krapi_get_data_from_old_persist_store(SD_UINT32 instance, FOLUNDATALIST* luns,
                                                FOPORTSUMMARYLISTBUFFER* targets, const FOHBADATA* hba);
SD_UINT32 krapi_set_data_to_old_persist_store(SD_UINT32 instance, const FOHBADATA* hba, const FOLUNDATALIST* luns,
                                              const FOPORTSUMMARYLISTBUFFER* targets);
SD_UINT32 krapi_get_old_persist_dev_entry_list(const char* module, PersistHbaEntry* entries);
SD_UINT32 krapi_get_old_persist_tgt_entry_list(const char* module, PersistHbaEntry* entries);
SD_UINT32 krapi_del_old_persist_dev_entry(const char* module, PersistHbaEntry* entries, int* deleted,
                                          const SD_UINT8* wwpn);
SD_UINT32 krapi_del_old_persist_tgt_entry(const char* module, PersistHbaEntry* entries, int* deleted,
                                          const SD_UINT8* nodeWwn);
// The module line of a module in the first existing file of the list; 0x20000078 without file or line.
SD_UINT32 FoFindModuleLine(const char* const* files, const char* module, std::string* line, const char** file);

// Supported-feature table (fofeatures.cpp).
typedef struct _INT_FEATURE {
    SD_UINT16 Present;
    SD_UINT16 Remove;
    SD_INT32 Value;
    char Name[32];
} INT_FEATURE;
#define FEA_BIND 0
#define FEA_CONFIG_REQUIRED 1
#define FEA_INT_COUNT 2
// Reads the option values of a module line into the two options.
void FoReadIntFeatures(const char* line, INT_FEATURE* features);
// The module line with the options' values; line may be NULL when there is none.
std::string FoFeatureLine(const char* module, const char* line, const INT_FEATURE* features);
SD_UINT32 fea_load_int_features(int handle, INT_FEATURE* features);
SD_UINT32 fea_write_int_features(int handle, const INT_FEATURE* features);
int fea_validate_entry_range(const FEATURE_SET_ENTRY* request);

// Configuration-module tables (fomodtables.cpp).
typedef struct _KrConfTable {
    char* name;
    off_t offset;
    SD_UINT8* bytes;
    size_t length;
    struct _KrConfTable* next;
} KrConfTable;
struct SupportedModule {
    const char* name;
    int number;
    const char* confFile;
};
extern const SupportedModule supported_modules[3];
#define FO_SUPPORTED_MODULES 3
int krapi_get_opt_vals(const char* module, char* text);
int krapi_set_opt_vals(const char* module, const char* text);
int krapi_get_opt_table_val(const KrConfTable* table, char* text);
int krapi_set_opt_table_vals(int fd, const char* modulePath, KrConfTable* table, const char* optionPath);
SD_UINT8* findEntry(const KrConfTable* table, const char* name);
SD_UINT32 krapi_get_total_space(const KrConfTable* table);
KrConfTable* krapi_get_table(const char* modulePath, KrConfTable* tables, const char* name);
int openProgram(const char* path, int writable, int* fd, KrConfTable** tables);
void closeProgram(int fd, KrConfTable* tables);
int findTables(int fd, const char* path, KrConfTable** tables);
int readTable(int fd, const char* path, KrConfTable* table);
long search(const SD_UINT8* buffer, size_t length);
void fatalError(const char* path, const char* message);
void systemError(const char* path, const char* call);
int k_system(const char* command);

// Load balancing and path lists (folbsettings.cpp).
SD_UINT32 krfoapi_get_set_lbtype(int handle, SD_UINT32 instance, FOLBPOLICY* policy, int set);
// Appends the settings of text to entries (count in and out, at most maxEntries).
SD_UINT32 krfoapi_get_lbtype(SD_UINT32 instance, FOLBENTRY* entries, SD_UINT16* count, const std::string& text,
                             SD_UINT32 maxEntries);
SD_UINT32 krfoapi_set_lbtype(SD_UINT32 instance, const SD_UINT8* wwn, SD_UINT32 type, std::string* text);
SD_UINT32 krfoapi_get_lbtype_key(SD_UINT32 type, SD_UINT32* key, const std::string& text);
SD_UINT32 krfoapi_get_data(SD_UINT32 instance, std::string* text);
SD_UINT32 krfoapi_set_data(SD_UINT32 instance, const std::string& text, int update);
SD_UINT32 krfoapi_get_all_lbtype(FOLBSAVE* record, const std::string& text);
SD_UINT32 krfoapi_set_all_lbtype(const FOLBSAVE* record, std::string* text);
// Re-reads the instance's option file and applies the saved settings to it.
SD_UINT32 FoRestoreLbSettings(SD_UINT32 instance, const FOLBSAVE* saved);
struct PathNode {
    FOPORTSUMMARYENTRY entry;
    int adapter;
    PathNode* next;
};
#define FO_MAX_PATH_LISTS 8192
void krapi_validate_portsummary_data(PersistHbaEntry* entries);
void add_to_path_list(PathNode** heads, PathNode* node);
bool check_and_fix_path_lists(PathNode** heads);

// Module loader configuration lines (fostore_old.cpp).
// True for a line that is no comment and holds "options MODULE"; *prefixEnd is the offset just past it.
bool FoIsModuleLine(const std::string& line, const char* module, size_t* prefixEnd);
// Splits text into lines that keep their newline.
void FoSplitLines(const std::string& text, std::vector<std::string>* lines);
// Reads the option text of a module: the configuration module, else "/etc/MODULE.conf".
bool FoReadStoreText(const char* module, std::string* text);
