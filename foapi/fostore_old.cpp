// Persistent store, old form: the "kr2xopts=" option of the driver's line in the module loader
// configuration, and the plain read and replace of that line.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foapi_internal.h"

namespace {

// Reads, edits and writes back the driver's module line in the first loader file of a fixed list
// that can be read. A load finds the line, presets the LUN flags and parses the scsi-kra tokens
// into an array of FO_MAX_STORE_ENTRIES entries. A save goes the other way: the entries become
// tokens again, the tokens are spliced into the old line, and the whole file is replaced.
// Deletions join the two paths, zeroing WWNs in the parsed entries so that the token writer leaves
// them out. The parser refuses an option value that starts with a digit.
const char kOptsKey[] = "kr2xopts=";
const size_t kMaxLoaderFile = 16 * 1024 * 1024;
// The order is the search priority. Only the first readable file counts, even if the module line
// stands in a later one.
const char* const kLoaderFiles[] = {"/etc/conf.modules", "/etc/modprobe.conf.local", "/etc/modprobe.conf",
                                    "/etc/modules.conf", NULL};
const char* const kOldLoaderFiles[] = {"/etc/conf.modules", "/etc/modules.conf", NULL};

bool ValueStartsWithDigit(const std::string& line)
{
    size_t at = line.find(kOptsKey);
    // sizeof counts the closing NUL, so the index is the character right after '='. If the key
    // ends the line, the string yields a NUL there, which is not a digit.
    return at != std::string::npos && isdigit(static_cast<unsigned char>(line[at + sizeof(kOptsKey) - 1]));
}

// Tries the NULL-terminated list in order and leaves the contents of the first file that reads
// successfully in *text. The returned name is the list's own string, so the caller has nothing to
// free.
const char* FirstExisting(const char* const* files, std::string* text)
{
    for (int i = 0; files[i] != NULL; ++i) {
        if (FoReadFile(files[i], kMaxLoaderFile, text))
            return files[i];
    }
    return NULL;
}

// Replaces every module line of the first existing file by line, or appends line when there is none.
SD_UINT32 ReplaceModuleLines(const char* const* files, const char* module, const std::string& line, bool refuseDigit)
{
    std::string text;
    const char* file = FirstExisting(files, &text);
    if (file == NULL)
        return SDERR_PERSIST_FAILED;
    std::vector<std::string> lines;
    FoSplitLines(text, &lines);
    std::string out;
    bool replaced = false;
    for (const std::string& old : lines) {
        size_t prefixEnd = 0;
        if (!FoIsModuleLine(old, module, &prefixEnd)) {
            out += old;
            continue;
        }
        // The new text exists only in memory so far, so this refusal leaves the file as it was.
        if (refuseDigit && ValueStartsWithDigit(old))
            return SDERR_PERSIST_FAILED;
        // The old line's newline goes with it, so line must bring its own. A file with two module
        // lines ends up with two copies of the new one.
        out += line;
        replaced = true;
    }
    if (!replaced)
        out += line;
    return FoReplaceFile(file, out, NULL) ? 0 : SDERR_PERSIST_FAILED;
}

// The buffer behind line must hold FO_MODULE_LINE_SIZE bytes. A longer module line is cut to fit
// and still terminated; on failure the buffer is left unwritten.
SD_UINT32 CopyLine(const char* const* files, SD_UINT32 instance, char* line)
{
    if (line == NULL)
        return SDERR_NO_ADAPTER;
    const char* module = FoInstanceModule(instance);
    if (module == NULL)
        return SDERR_PERSIST_FAILED;
    std::string found;
    const char* file = NULL;
    SD_UINT32 status = FoFindModuleLine(files, module, &found, &file);
    if (status == 0)
        snprintf(line, FO_MODULE_LINE_SIZE, "%s", found.c_str());
    return status;
}

// Parses the module line of a named module into entries; *file and *line name what was found.
SD_UINT32 ParseModuleLine(const char* module, PersistHbaEntry* entries, std::string* text, const char** file,
                          std::string* line)
{
    // The name comes straight from the caller here, not from an instance, so it is checked before
    // it becomes part of a search prefix.
    if (!FoModuleNameValid(module))
        return SDERR_PERSIST_FAILED;
    *file = FirstExisting(kOldLoaderFiles, text);
    if (*file == NULL)
        return SDERR_PERSIST_FAILED;
    // A readable file without a line for the module gets a status of its own, which sets it apart
    // from having no file. The whole file stays in *text for a later rewrite.
    if (FoFindModuleLine(kOldLoaderFiles, module, line, file) != 0)
        return SDERR_CHIP_RESET_IN_PROGRESS;
    return krapi_get_data_from_old_line(*line, entries);
}

// Writes text with the first module line replaced by line.
SD_UINT32 ReplaceFirstModuleLine(const char* file, const std::string& text, const char* module,
                                 const std::string& line)
{
    std::vector<std::string> lines;
    FoSplitLines(text, &lines);
    std::string out;
    bool replaced = false;
    for (const std::string& old : lines) {
        size_t prefixEnd = 0;
        // Only the first match is replaced, because FoFindModuleLine gave that one to the parser.
        // Later matches are copied unchanged.
        if (!replaced && FoIsModuleLine(old, module, &prefixEnd)) {
            out += line;
            replaced = true;
        } else {
            out += old;
        }
    }
    return FoReplaceFile(file, out, NULL) ? 0 : SDERR_PERSIST_FAILED;
}

// Parses the module line, lets clear zero what must go, then rebuilds the line and stores the
// file. clear returns nonzero when it removed something. *deleted is set before the write, so
// callers must check the status as well.
template <typename Clear>
SD_UINT32 DeleteFromModuleLine(const char* module, PersistHbaEntry* entries, int* deleted, Clear clear)
{
    *deleted = 0;
    std::string text;
    std::string line;
    const char* file = NULL;
    SD_UINT32 status = ParseModuleLine(module, entries, &text, &file, &line);
    if (status != 0)
        return status;
    *deleted = clear(entries);
    // Without a match the file is not rewritten at all.
    if (!*deleted)
        return SDERR_NO_ADAPTER;
    // Mode 1 makes the token writer take target names and ids from PortSummary, not from LunData.
    status = krapi_set_data_to_old_line(&line, entries, 1);
    if (status != 0)
        return status;
    return ReplaceFirstModuleLine(file, text, module, line);
}

}  // namespace

// Tells whether line is an options line for module, and if so sets *prefixEnd to the index just
// after the module name. For module "abc" and the line "  options abc x=1" the prefix has 11
// characters and starts at 2, so *prefixEnd is 13.
bool FoIsModuleLine(const std::string& line, const char* module, size_t* prefixEnd)
{
    std::vector<char> text(line.size() + 1);
    RemoveLeadingSpaces(line.c_str(), text.data(), text.size());
    if (text[0] == '#')
        return false;
    std::string prefix = std::string("options ") + module;
    // The size difference is the number of leading spaces removed, which turns a position in the
    // stripped copy into one in line.
    size_t at = line.find(prefix, line.size() - strlen(text.data()));
    if (at == std::string::npos)
        return false;
    *prefixEnd = at + prefix.size();
    return true;
}

// Keeps the newline with each piece, so joining the pieces gives back the exact text: "a\nb"
// becomes "a\n" and "b". Pieces are appended to what lines already holds, and an empty text adds
// none.
void FoSplitLines(const std::string& text, std::vector<std::string>* lines)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines->push_back(text.substr(start, end - start));
        start = end;
    }
}

// Copies the first module line, newline included, from the first readable file. *file is set even
// when that file has no such line, and no later file is tried then.
SD_UINT32 FoFindModuleLine(const char* const* files, const char* module, std::string* line, const char** file)
{
    std::string text;
    *file = FirstExisting(files, &text);
    if (*file == NULL || !FoModuleNameValid(module))
        return SDERR_PERSIST_FAILED;
    std::vector<std::string> lines;
    FoSplitLines(text, &lines);
    for (const std::string& candidate : lines) {
        size_t prefixEnd = 0;
        if (FoIsModuleLine(candidate, module, &prefixEnd)) {
            *line = candidate;
            return 0;
        }
    }
    return SDERR_PERSIST_FAILED;
}

SD_UINT32 krapi_get_drv_param_optline(SD_UINT32 instance, char* line)
{
    return CopyLine(kLoaderFiles, instance, line);
}

SD_UINT32 krapi_get_optline_from_old_file(SD_UINT32 instance, char* line)
{
    return CopyLine(kOldLoaderFiles, instance, line);
}

SD_UINT32 krapi_set_drv_param_optline(SD_UINT32 instance, const char* line)
{
    const char* module = FoInstanceModule(instance);
    if (module == NULL || line == NULL)
        return SDERR_PERSIST_FAILED;
    return ReplaceModuleLines(kLoaderFiles, module, line, false);
}

// Unlike krapi_set_drv_param_optline, this refuses to overwrite a module line whose option value
// starts with a digit.
SD_UINT32 krapi_set_optline_to_old_file(SD_UINT32 instance, const char* line)
{
    const char* module = FoInstanceModule(instance);
    if (module == NULL || line == NULL)
        return SDERR_PERSIST_FAILED;
    return ReplaceModuleLines(kOldLoaderFiles, module, line, true);
}

SD_UINT32 krapi_get_data_from_old_line(const std::string& line, PersistHbaEntry* entries)
{
    // This status is used for the digit form alone, and callers rely on it to tell a refused line
    // from a broken one.
    if (ValueStartsWithDigit(line))
        return SDERR_PERSIST_NO_ENTRY;
    // The flags must be set before parsing: disabled tokens only clear bits, so a LUN that no
    // token mentions stays enabled and preferred.
    FoPresetLuns(entries, FO_MAX_STORE_ENTRIES, true);
    return FoParseAdapters(line, entries, NULL, true);
}

// Swaps the stretch from the first to the last scsi-kra token for tokens made from entries,
// keeping the text on both sides. *line changes only on success.
SD_UINT32 krapi_set_data_to_old_line(std::string* line, const PersistHbaEntry* entries, int mode)
{
    FoTokenizer tokens(*line, FO_TOKEN_SEPARATORS);
    std::string token;
    size_t first = std::string::npos;
    size_t last = std::string::npos;
    while (tokens.Next(&token)) {
        size_t at = token.find("scsi-kra");
        if (at == std::string::npos)
            continue;
        // Skips whatever precedes "scsi-kra" inside the token, so an option key glued to it
        // survives. A token of 20 characters ending at 50 with the match at 9 gives 50 - 20 + 9 =
        // 39.
        if (first == std::string::npos)
            first = tokens.End() - token.size() + at;
        last = tokens.End();
    }
    std::string out;
    std::string tail;
    if (first == std::string::npos) {
        out = *line;
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        out += ' ';
    } else {
        out = line->substr(0, first);
        tail = line->substr(last);
        // Each written token brings its own "\;", so the terminator left over from the old last
        // token is dropped here to avoid doubling it.
        size_t keep = tail.find_first_not_of("\\;");
        tail = keep == std::string::npos ? std::string() : tail.substr(keep);
        if (!tail.empty() && tail.back() == '\n')
            tail.pop_back();
    }
    SD_UINT32 status = FoWriteTokens(entries, mode, true, &out);
    if (status != 0)
        return status;
    out += tail;
    out += '\n';
    // The limit includes room for the closing NUL, so a stored line fits the buffer that CopyLine
    // fills.
    if (out.size() >= FO_MODULE_LINE_SIZE)
        return SDERR_PERSIST_FAILED;
    *line = out;
    return 0;
}

// Fetches the stored targets and LUNs of the adapter whose port name equals hba->PortName. Either
// output may be NULL. Outputs are zeroed first, so an adapter missing from the line gives status 0
// with empty lists.
SD_UINT32 krapi_get_data_from_old_persist_store(SD_UINT32 instance, FOLUNDATALIST* luns,
                                                FOPORTSUMMARYLISTBUFFER* targets, const FOHBADATA* hba)
{
    if (hba == NULL)
        return SDERR_INVALID_PARAMETER;
    if (targets != NULL)
        memset(targets, 0, sizeof(*targets));
    if (luns != NULL)
        memset(luns, 0, sizeof(*luns));
    FoEntries entries(FO_MAX_STORE_ENTRIES);
    std::unique_ptr<char[]> line(new (std::nothrow) char[FO_MODULE_LINE_SIZE]);
    if (entries.list == NULL || !line)
        return SDERR_OUT_OF_MEMORY;
    if (krapi_get_optline_from_old_file(instance, line.get()) != 0 ||
        krapi_get_data_from_old_line(line.get(), entries.list) != 0)
        return SDERR_PERSIST_FAILED;
    for (int i = 0; i < FO_MAX_STORE_ENTRIES; ++i) {
        if (memcmp(entries.list[i].WWPN, hba->PortName, 8) != 0)
            continue;
        if (targets != NULL)
            *targets = *entries.list[i].PortSummary;
        if (luns != NULL)
            *luns = *entries.list[i].LunData;
        break;
    }
    return 0;
}

// Stores the targets or the LUNs of one adapter, keeping what the line holds for the others. When
// both are given, targets are stored and luns is not read.
SD_UINT32 krapi_set_data_to_old_persist_store(SD_UINT32 instance, const FOHBADATA* hba, const FOLUNDATALIST* luns,
                                              const FOPORTSUMMARYLISTBUFFER* targets)
{
    if (hba == NULL || (luns == NULL && targets == NULL))
        return SDERR_INVALID_PARAMETER;
    const char* module = FoInstanceModule(instance);
    SD_UINT16 host = 0;
    // host selects the entry and thereby the number in the scsi-kra tokens, so it must lie inside
    // the entry array.
    if (module == NULL || !FoInstanceWord(instance, &host) || host >= FO_MAX_STORE_ENTRIES)
        return SDERR_PERSIST_FAILED;
    FoEntries entries(FO_MAX_STORE_ENTRIES);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[FO_MODULE_LINE_SIZE]);
    if (entries.list == NULL || !buffer)
        return SDERR_OUT_OF_MEMORY;
    std::string line;
    if (krapi_get_optline_from_old_file(instance, buffer.get()) == 0) {
        line = buffer.get();
        SD_UINT32 status = krapi_get_data_from_old_line(line, entries.list);
        // A digit value ends the save. Any other parse failure empties the line, so that the code
        // below starts a new one.
        if (status == SDERR_PERSIST_NO_ENTRY)
            return SDERR_PERSIST_FAILED;
        if (status != 0)
            line.clear();
    }
    if (line.empty()) {
        // A parse that failed midway may have left adapters behind, and they would be written into
        // the new line.
        for (int i = 0; i < FO_MAX_STORE_ENTRIES; ++i) {
            memset(entries.list[i].WWPN, 0, 8);
            memset(entries.list[i].PortSummary, 0, sizeof(FOPORTSUMMARYLISTBUFFER));
            memset(entries.list[i].LunData, 0, sizeof(FOLUNDATALIST));
        }
        char fresh[96];
        // The leading newline keeps an appended line separate from a last line without one. The
        // bare "scsi-kra" is a placeholder that krapi_set_data_to_old_line finds and replaces with
        // the real tokens.
        snprintf(fresh, sizeof(fresh), "\noptions %s ConfigRequired=1 kr2xopts=scsi-kra", module);
        line = fresh;
    }
    PersistHbaEntry* entry = &entries.list[host];
    memcpy(entry->WWPN, hba->PortName, 8);
    int mode = targets != NULL ? 1 : 2;
    if (targets != NULL) {
        *entry->PortSummary = *targets;
        krapi_validate_portsummary_data(entries.list);
    } else {
        *entry->LunData = *luns;
    }
    SD_UINT32 status = krapi_set_data_to_old_line(&line, entries.list, mode);
    if (status == 0)
        status = krapi_set_optline_to_old_file(instance, line.c_str());
    // depmod runs only after the file was replaced. If it fails, the caller gets an error although
    // the new line is already stored.
    if (status == 0 && !FoRunDepmod())
        status = SDERR_PERSIST_FAILED;
    return status;
}

SD_UINT32 krapi_get_old_persist_dev_entry_list(const char* module, PersistHbaEntry* entries)
{
    std::string text;
    std::string line;
    const char* file = NULL;
    return ParseModuleLine(module, entries, &text, &file, &line);
}

// Targets sit in the same line as the adapters, so one parse serves both lists.
SD_UINT32 krapi_get_old_persist_tgt_entry_list(const char* module, PersistHbaEntry* entries)
{
    return krapi_get_old_persist_dev_entry_list(module, entries);
}

// Deletes an adapter by zeroing its WWPN, since the token writer skips such entries together with
// their targets. Entries are not moved up, because their index is the adapter number in the
// tokens.
SD_UINT32 krapi_del_old_persist_dev_entry(const char* module, PersistHbaEntry* entries, int* deleted,
                                          const SD_UINT8* wwpn)
{
    return DeleteFromModuleLine(module, entries, deleted, [wwpn](PersistHbaEntry* list) {
        int matched = 0;
        for (int i = 0; i < FO_MAX_STORE_ENTRIES; ++i) {
            // The zero test keeps an all-zero wwpn from matching unused entries.
            if (!FoIsZero(list[i].WWPN, 8) && memcmp(list[i].WWPN, wwpn, 8) == 0) {
                memset(list[i].WWPN, 0, 8);
                matched = 1;
            }
        }
        return matched;
    });
}

// Deletes a target node from all adapters of the module. The zeroed PortName is what makes the
// token writer skip a slot; gaps do no harm there, as it visits each slot regardless of
// EntryCount.
SD_UINT32 krapi_del_old_persist_tgt_entry(const char* module, PersistHbaEntry* entries, int* deleted,
                                          const SD_UINT8* nodeWwn)
{
    return DeleteFromModuleLine(module, entries, deleted, [nodeWwn](PersistHbaEntry* list) {
        int matched = 0;
        for (int i = 0; i < FO_MAX_STORE_ENTRIES; ++i) {
            FOPORTSUMMARYLISTBUFFER* summary = list[i].PortSummary;
            for (int t = 0; t < summary->EntryCount && t < FO_MAX_TARGETS; ++t) {
                if (memcmp(summary->Entry[t].NodeName, nodeWwn, 8) == 0) {
                    memset(summary->Entry[t].NodeName, 0, 8);
                    memset(summary->Entry[t].PortName, 0, 8);
                    matched = 1;
                }
            }
            FOLUNDATALIST* luns = list[i].LunData;
            for (int t = 0; t < luns->EntryCount && t < FO_MAX_TARGETS; ++t) {
                if (memcmp(luns->DataEntry[t].NodeName, nodeWwn, 8) == 0) {
                    memset(luns->DataEntry[t].NodeName, 0, 8);
                    memset(luns->DataEntry[t].PortName, 0, 8);
                    matched = 1;
                }
            }
        }
        return matched;
    });
}
