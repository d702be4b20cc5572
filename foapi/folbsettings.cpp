// Load-balancing settings of the new-form option text ("scsi-lbtype" tokens) and the path-ID
// check of the targets that several adapter ports share.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foapi_internal.h"

namespace {

// Edits load-balancing tokens inside an adapter's option text and repairs path IDs across
// adapters. Each token joins a balancing type, a key that is unique within that type and a target
// WWN. Setters work on a string in memory, one target at a time, and the text is stored once after
// all of them succeeded. The path-ID half is independent of that: it copies the targets of all
// adapters into linked lists, one list per shared device, corrects the IDs there and copies the
// entries back.
const char kLbSeparators[] = "\\;\t";
const char kLbKey[] = "scsi-lbtype-";
const SD_UINT32 kMaxKeys = 256;
// With this bit in MultipathControl, a target may also join a list through an equal port name, not
// just an equal node name.
const SD_UINT8 kControlByPort = 0x10;

// The WWN after the token's "="; false when there is none.
bool TokenWwn(const std::string& token, SD_UINT8* wwn)
{
    size_t equals = token.find('=');
    return equals != std::string::npos && FoReadHexBytes(token.c_str() + equals + 1, wwn, 8);
}

void AppendToken(std::string* out, SD_UINT32 type, SD_UINT32 key, const SD_UINT8* wwn)
{
    // The longest token takes 63 characters, with two ten-digit numbers and 16 hex digits, so it
    // fits with room to spare.
    char token[96];
    snprintf(token, sizeof(token), "scsi-lbtype-%u-key%u-tgtname=%02x%02x%02x%02x%02x%02x%02x%02x\\;", type, key,
             wwn[0], wwn[1], wwn[2], wwn[3], wwn[4], wwn[5], wwn[6], wwn[7]);
    out->append(token);
}

}  // namespace

// Appends behind the entries already counted, so the caller must set *count first, normally to 0.
// A malformed token or one more than maxEntries fails the call, with the entries read so far left
// in place.
SD_UINT32 krfoapi_get_lbtype(SD_UINT32 instance, FOLBENTRY* entries, SD_UINT16* count, const std::string& text,
                             SD_UINT32 maxEntries)
{
    (void)instance;
    FoTokenizer tokens(text, kLbSeparators);
    std::string token;
    while (tokens.Next(&token)) {
        if (token.find(kLbKey) == std::string::npos)
            continue;
        SD_UINT8 wwn[8];
        unsigned long type = 0;
        if (!TokenWwn(token, wwn) || !FoNumberAfter(token, kLbKey, &type) || *count >= maxEntries)
            return SDERR_PERSIST_FAILED;
        FOLBENTRY& entry = entries[*count];
        memset(&entry, 0, sizeof(entry));
        memcpy(entry.TargetWWN, wwn, 8);
        entry.LbType = static_cast<SD_UINT32>(type);
        ++*count;
    }
    return 0;
}

// Finds the lowest key that no token of this type uses: with keys 0, 1 and 3 taken, the result is
// 2. If all 256 are taken, the call fails and *key stays as it was.
SD_UINT32 krfoapi_get_lbtype_key(SD_UINT32 type, SD_UINT32* key, const std::string& text)
{
    bool used[kMaxKeys] = {false};
    char prefix[48];
    // The closing "-" keeps type 1 from matching the tokens of type 12.
    snprintf(prefix, sizeof(prefix), "scsi-lbtype-%u-", type);
    FoTokenizer tokens(text, kLbSeparators);
    std::string token;
    while (tokens.Next(&token)) {
        if (token.find(prefix) == std::string::npos)
            continue;
        unsigned long value = 0;
        if (!FoNumberAfter(token, "-key", &value))
            return SDERR_PERSIST_FAILED;
        if (value < kMaxKeys)
            used[value] = true;
    }
    for (SD_UINT32 k = 0; k < kMaxKeys; ++k) {
        if (!used[k]) {
            *key = k;
            return 0;
        }
    }
    printf("krfoapi_get_lbtype_key: Exceeded max lb entries\n");
    return SDERR_OUT_OF_MEMORY;
}

// Replaces the target's first token in place, appends one if there is none, or drops it when type
// is 0. *text changes only on success, so a failing call leaves the caller's string intact.
SD_UINT32 krfoapi_set_lbtype(SD_UINT32 instance, const SD_UINT8* wwn, SD_UINT32 type, std::string* text)
{
    (void)instance;
    std::string out;
    FoTokenizer tokens(*text, kLbSeparators);
    std::string token;
    while (tokens.Next(&token)) {
        SD_UINT8 tokenWwn[8];
        if (token.find(kLbKey) != std::string::npos && TokenWwn(token, tokenWwn) && memcmp(tokenWwn, wwn, 8) == 0) {
            unsigned long oldType = 0;
            unsigned long oldKey = 0;
            if (!FoNumberAfter(token, "lbtype-", &oldType) || !FoNumberAfter(token, "-key", &oldKey))
                return SDERR_PERSIST_FAILED;
            if (type != 0) {
                SD_UINT32 key = static_cast<SD_UINT32>(oldKey);
                // An unchanged type keeps its key. A changed one needs a new key, since keys count
                // separately per type: moving from type 1 key 4 to type 2 with keys 0 and 1 taken
                // gives key 2. The search uses *text because out does not yet hold the later
                // tokens.
                if (oldType != type) {
                    SD_UINT32 status = krfoapi_get_lbtype_key(type, &key, *text);
                    if (status != 0)
                        return status;
                }
                AppendToken(&out, type, key, wwn);
            }
            // Everything after the replaced token is copied as it stands, without walking it token
            // by token.
            size_t rest = text->find_first_not_of("\\;", tokens.End());
            if (rest != std::string::npos) {
                out += text->substr(rest);
                if (out.back() == '\n')
                    out.pop_back();
            }
            *text = out;
            return 0;
        }
        // A token made of the final line break is left out, so a token appended below does not
        // land behind it.
        if (token.find('\n') == std::string::npos)
            out.append(token).append("\\;");
    }
    if (type != 0) {
        SD_UINT32 key = 0;
        SD_UINT32 status = krfoapi_get_lbtype_key(type, &key, *text);
        if (status != 0)
            return status;
        AppendToken(&out, type, key, wwn);
    }
    *text = out;
    return 0;
}

SD_UINT32 krfoapi_get_data(SD_UINT32 instance, std::string* text)
{
    const char* module = FoInstanceModule(instance);
    if (module == NULL)
        return SDERR_PERSIST_FAILED;
    return krapi_get_opt_from_file(module, text);
}

SD_UINT32 krfoapi_set_data(SD_UINT32 instance, const std::string& text, int update)
{
    const char* module = FoInstanceModule(instance);
    if (module == NULL || krapi_save_line_to_file(module, text) != 0)
        return SDERR_PERSIST_FAILED;
    // The earlier save must have succeeded before this step, because the restore below relies on
    // it when the values cannot be set.
    if (krapi_set_opt_vals(module, text.c_str()) != 0) {
        krapi_restore_config_file(module);
        return SDERR_PERSIST_FAILED;
    }
    if (update)
        krapi_update_old_conf_file(module);
    return 0;
}

SD_UINT32 krfoapi_get_all_lbtype(FOLBSAVE* record, const std::string& text)
{
    // Sets the entry count to 0, which krfoapi_get_lbtype needs. It clears Instance too, so a
    // caller has to set that afterwards; FoRestoreLbSettings stores to the adapter it names.
    memset(record, 0, sizeof(*record));
    return krfoapi_get_lbtype(0, record->Entry, &record->EntryCount, text, FO_LB_SAVE_ENTRIES);
}

// Stops at the first failure with the earlier entries already merged into *text, so the caller
// should discard the string then.
SD_UINT32 krfoapi_set_all_lbtype(const FOLBSAVE* record, std::string* text)
{
    for (SD_UINT32 i = 0; i < record->EntryCount && i < FO_LB_SAVE_ENTRIES; ++i) {
        SD_UINT32 status = krfoapi_set_lbtype(record->Instance, record->Entry[i].TargetWWN, record->Entry[i].LbType,
                                              text);
        if (status != 0)
            return status;
    }
    return 0;
}

// Merges the saved entries into the current text, so tokens of other targets survive. Nothing to
// restore and an unreadable text both return 0 without a write.
SD_UINT32 FoRestoreLbSettings(SD_UINT32 instance, const FOLBSAVE* saved)
{
    if (saved->EntryCount == 0)
        return 0;
    std::string text;
    if (krfoapi_get_data(instance, &text) != 0)
        return 0;
    SD_UINT32 status = krfoapi_set_all_lbtype(saved, &text);
    if (status != 0)
        return status;
    return krfoapi_set_data(saved->Instance, text, 0);
}

// The adapter comes from the handle; the instance argument is not used. When setting, all entries
// go into the text first and a single write follows, so one bad entry leaves the stored settings
// unchanged.
SD_UINT32 krfoapi_get_set_lbtype(int handle, SD_UINT32 instance, FOLBPOLICY* policy, int set)
{
    (void)instance;
    SD_UINT16 api = 0;
    if (check_handle(handle, &api) != 0 || api >= SD_MAX_API_INSTANCES)
        return SDERR_NO_MORE_INSTANCES;
    std::string text;
    if (krfoapi_get_data(api, &text) != 0)
        return SDERR_PERSIST_FAILED;
    if (!set) {
        policy->EntryCount = 0;
        return krfoapi_get_lbtype(api, policy->Entry, &policy->EntryCount, text, FO_MAX_TARGETS);
    }
    for (SD_UINT32 i = 0; i < policy->EntryCount && i < FO_MAX_TARGETS; ++i) {
        SD_UINT32 status = krfoapi_set_lbtype(api, policy->Entry[i].TargetWWN, policy->Entry[i].LbType, &text);
        if (status != 0)
            return status;
    }
    return krfoapi_set_data(api, text, 0);
}

// Takes ownership of the node: it ends up in a list or is freed when all lists belong to other
// devices. Slots fill from the front without gaps, which lets later loops stop at the first NULL.
// Only the head of each list is compared.
void add_to_path_list(PathNode** heads, PathNode* node)
{
    for (int i = 0; i < FO_MAX_PATH_LISTS; ++i) {
        PathNode* head = heads[i];
        if (head == NULL) {
            node->next = NULL;
            heads[i] = node;
            return;
        }
        bool same = memcmp(head->entry.NodeName, node->entry.NodeName, 8) == 0 ||
                    ((node->entry.MultipathControl & kControlByPort) &&
                     memcmp(head->entry.PortName, node->entry.PortName, 8) == 0);
        if (same) {
            // Appending at the tail keeps adapter order, and renumbering assigns path IDs in that
            // order.
            while (head->next != NULL)
                head = head->next;
            node->next = NULL;
            head->next = node;
            return;
        }
    }
    free(node);
}

// A list is left alone if its IDs are distinct and run from 0 to count - 1 in whatever order, such
// as 1, 0, 2. The IDs 0, 0, 1 hold a duplicate and become 0, 1, 2. Returns true only if an ID
// really changed.
bool check_and_fix_path_lists(PathNode** heads)
{
    bool changed = false;
    for (int i = 0; i < FO_MAX_PATH_LISTS && heads[i] != NULL; ++i) {
        int count = 0;
        int zeroControls = 0;
        int zeroPaths = 0;
        bool seen[256] = {false};
        bool valid = true;
        for (PathNode* node = heads[i]; node != NULL; node = node->next) {
            ++count;
            zeroControls += node->entry.MultipathControl == 0;
            zeroPaths += node->entry.PathId == 0;
            valid = valid && !seen[node->entry.PathId];
            seen[node->entry.PathId] = true;
        }
        // Two or more members without multipath control turn numbering off for the whole list: all
        // its IDs become 0.
        if (zeroControls >= 2) {
            for (PathNode* node = heads[i]; node != NULL; node = node->next) {
                changed = changed || node->entry.PathId != 0;
                node->entry.PathId = 0;
            }
            continue;
        }
        // Needs a second pass, because count is known only once the whole list was walked.
        for (PathNode* node = heads[i]; node != NULL; node = node->next)
            valid = valid && node->entry.PathId < count;
        if (valid && zeroPaths == 1)
            continue;
        int id = 0;
        for (PathNode* node = heads[i]; node != NULL; node = node->next, ++id) {
            changed = changed || node->entry.PathId != id;
            node->entry.PathId = static_cast<SD_UINT8>(id);
        }
    }
    return changed;
}

void krapi_validate_portsummary_data(PersistHbaEntry* entries)
{
    PathNode** heads = static_cast<PathNode**>(calloc(FO_MAX_PATH_LISTS, sizeof(PathNode*)));
    if (heads == NULL)
        return;
    for (int a = 0; a < FO_MAX_STORE_ENTRIES; ++a) {
        const FOPORTSUMMARYLISTBUFFER* summary = entries[a].PortSummary;
        for (int t = 0; summary != NULL && t < summary->EntryCount && t < FO_MAX_TARGETS; ++t) {
            PathNode* node = static_cast<PathNode*>(calloc(1, sizeof(PathNode)));
            if (node == NULL)
                continue;
            node->entry = summary->Entry[t];
            // Remembers which adapter the copy came from, so the corrected entry returns to the
            // right summary.
            node->adapter = a;
            add_to_path_list(heads, node);
        }
    }
    bool changed = check_and_fix_path_lists(heads);
    for (int i = 0; i < FO_MAX_PATH_LISTS && heads[i] != NULL; ++i) {
        for (PathNode* node = heads[i]; node != NULL;) {
            PathNode* next = node->next;
            FOPORTSUMMARYLISTBUFFER* summary = entries[node->adapter].PortSummary;
            // Without a change the search is skipped, but the outer loop still runs because it
            // also frees the nodes.
            for (int t = 0; changed && t < FO_MAX_TARGETS; ++t) {
                // An all-zero port name identifies no target and could match an empty slot, so
                // such an entry is not copied back.
                if (!FoIsZero(node->entry.PortName, 8) &&
                    memcmp(summary->Entry[t].PortName, node->entry.PortName, 8) == 0) {
                    summary->Entry[t] = node->entry;
                    break;
                }
            }
            free(node);
            node = next;
        }
    }
    free(heads);
}
