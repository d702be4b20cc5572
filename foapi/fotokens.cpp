// The "scsi-kra" tokens of the persistent store: reading them into the working entries and
// writing the entries back as tokens.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foapi_internal.h"

namespace {

// Translates between the store's text and the working entries, one adapter and one target slot at
// a time. FoParseAdapters scans the text once per adapter number and passes target tokens to
// krapi_get_dev_data_from_token, which fills the current slot until a control token closes it.
// FoWriteTokens emits the same tokens in an order the parser accepts, with control last. LUN flags
// travel as hex masks of 256 LUNs, highest LUN first. Since a disabled mask can only clear flags,
// callers run FoPresetLuns before they parse.
const SD_UINT32 kMaskLuns = 256;
// One bit per LUN: 256 / 8 bytes, written as 64 hex digits.
const size_t kMaskBytes = 32;
// The division drops a remainder, so FO_MAX_LUNS must be a multiple of 256 for the masks to cover
// all LUNs.
const SD_UINT32 kLunBlocks = FO_MAX_LUNS / kMaskLuns;
const SD_UINT8 kLunEnabled = 0x80;
const SD_UINT8 kLunPreferred = 0x40;
// A bit of MultipathControl, not of a LUN byte, although the value equals kLunPreferred. When it
// is set, the writer leaves out the target's preferred masks.
const SD_UINT8 kControlNoPreferred = 0x40;

// Gives -1 for anything but a hex digit, the closing NUL included. The readers depend on this to
// stop at the end of a string.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Applies one mask bit per LUN from start+255 down to start; stops at the first pair that is not hex.
template <typename Apply>
void ReadMask(const char* mask, FOEXTERNALLUNDATAENTRY* entry, SD_UINT32 startLun, Apply apply)
{
    // A block that would run past the LUN data is ignored as a whole.
    if (startLun + kMaskLuns > FO_MAX_LUNS)
        return;
    for (size_t i = 0; i < kMaskBytes; ++i) {
        int high = HexDigit(mask[0]);
        // The second digit is read only after a valid first one, so the scan does not step over
        // the closing NUL.
        int low = high < 0 ? -1 : HexDigit(mask[1]);
        if (low < 0)
            return;
        int byte = high << 4 | low;
        for (int bit = 0; bit < 8; ++bit) {
            // The first pair holds the highest LUNs. With startLun 0, i = 0 and bit = 0 give LUN
            // 255, while i = 31 and bit = 7 give 255 - 255 = LUN 0.
            SD_UINT32 lun = startLun + kMaskLuns - 1 - static_cast<SD_UINT32>(i * 8 + bit);
            apply(&entry->Data[lun], (byte >> (7 - bit)) & 1);
        }
        mask += 2;
    }
}

// Mirrors ReadMask: if the test holds for LUN 0 only, the result is 62 zeros followed by "01".
// There is no range check here, so startLun + 256 must not exceed FO_MAX_LUNS.
template <typename Test>
void WriteMask(std::string* out, const FOEXTERNALLUNDATAENTRY* entry, SD_UINT32 startLun, Test test)
{
    char pair[3];
    for (size_t i = 0; i < kMaskBytes; ++i) {
        unsigned byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            SD_UINT32 lun = startLun + kMaskLuns - 1 - static_cast<SD_UINT32>(i * 8 + bit);
            if (test(entry->Data[lun]))
                byte |= 1u << (7 - bit);
        }
        snprintf(pair, sizeof(pair), "%02x", static_cast<SD_UINT8>(byte));
        out->append(pair);
    }
}

// Writes count bytes as lowercase hex pairs, the form FoReadHexBytes reads. It also serves the
// 3-byte port id.
void AppendWwn(std::string* out, const SD_UINT8* wwn, size_t count)
{
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        snprintf(pair, sizeof(pair), "%02x", wwn[i]);
        out->append(pair);
    }
}

// The old parser's LUN lists: decimal LUN numbers, each followed by one separator character.
template <typename Apply>
void ReadLunList(const char* list, FOEXTERNALLUNDATAENTRY* entry, Apply apply)
{
    // For "3:17" this applies LUN 3, steps over the colon, applies LUN 17 and returns at the NUL.
    // Numbers of FO_MAX_LUNS or more are skipped without an error.
    while (isdigit(static_cast<unsigned char>(*list))) {
        char* end = NULL;
        unsigned long lun = strtoul(list, &end, 10);
        if (lun < FO_MAX_LUNS)
            apply(&entry->Data[lun]);
        // Must come before the step to end + 1, which would otherwise pass the end of the string.
        if (*end == '\0')
            return;
        list = end + 1;
    }
}

// A mask token with a base: the base must leave a whole block inside the LUN data.
SD_UINT32 ReadBaseMask(const std::string& token, const char* key, const char* value, FOEXTERNALLUNDATAENTRY* lun,
                       bool preferred)
{
    unsigned long base = 0;
    // Base 0 is refused because the first block has keys of its own without a number.
    if (!FoNumberAfter(token, key, &base) || base == 0 || base > FO_MAX_LUNS - kMaskLuns)
        return SDERR_PERSIST_FAILED;
    if (preferred)
        krapi_read_default_preferred(value, lun, static_cast<SD_UINT32>(base));
    else
        krapi_read_default_disabled(value, lun, static_cast<SD_UINT32>(base));
    return 0;
}

}  // namespace

// The test for an unused WWN or port id throughout the store. A size of 0 counts as zero.
bool FoIsZero(const SD_UINT8* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// Reads the decimal number right after the first occurrence of key: "-tgt-" in
// "scsi-kra0-tgt-12-di-3-node=" gives 12. *value is left alone on failure.
bool FoNumberAfter(const std::string& token, const char* key, unsigned long* value)
{
    size_t at = token.find(key);
    if (at == std::string::npos)
        return false;
    const char* start = token.c_str() + at + strlen(key);
    // strtoul would accept blanks or a sign, so a digit is demanded first.
    if (!isdigit(static_cast<unsigned char>(*start)))
        return false;
    *value = strtoul(start, NULL, 10);
    return true;
}

FoTokenizer::FoTokenizer(const std::string& text, const char* separators)
    : text_(text), separators_(separators), pos_(0), end_(0)
{
}

// Yields the next run of characters that are not separators, so empty tokens do not occur. At the
// end it returns false and leaves *token and the positions as they were.
bool FoTokenizer::Next(std::string* token)
{
    size_t start = text_.find_first_not_of(separators_, pos_);
    if (start == std::string::npos)
        return false;
    size_t stop = text_.find_first_of(separators_, start);
    if (stop == std::string::npos)
        stop = text_.size();
    token->assign(text_, start, stop - start);
    pos_ = stop;
    // Index just past the token in the text. The line editor subtracts the token's size from it to
    // find where the token began.
    end_ = stop;
    return true;
}

// Needs 2 * count hex digits and ignores what follows them. On failure the bytes before the bad
// pair have already been written to out.
bool FoReadHexBytes(const char* text, SD_UINT8* out, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        int high = HexDigit(text[2 * i]);
        int low = high < 0 ? -1 : HexDigit(text[2 * i + 1]);
        if (low < 0)
            return false;
        out[i] = static_cast<SD_UINT8>(high << 4 | low);
    }
    return true;
}

// Sets or clears the preferred flag for each bit read, so a zero bit overrides the preset.
void krapi_read_default_preferred(const char* mask, FOEXTERNALLUNDATAENTRY* entry, SD_UINT32 startLun)
{
    ReadMask(mask, entry, startLun, [](SD_UINT8* lun, int bit) {
        *lun = static_cast<SD_UINT8>(bit ? (*lun | kLunPreferred) : (*lun & ~kLunPreferred));
    });
}

void krapi_read_default_disabled(const char* mask, FOEXTERNALLUNDATAENTRY* entry, SD_UINT32 startLun)
{
    ReadMask(mask, entry, startLun, [](SD_UINT8* lun, int bit) {
        // A zero bit changes nothing. LUNs become enabled through FoPresetLuns, not through this
        // mask.
        if (bit)
            *lun = static_cast<SD_UINT8>(*lun & ~kLunEnabled);
    });
}

void krapi_write_default_preferred(std::string* out, const FOEXTERNALLUNDATAENTRY* entry, SD_UINT32 startLun)
{
    WriteMask(out, entry, startLun, [](SD_UINT8 lun) { return (lun & kLunPreferred) != 0; });
}

// A set bit stands for a cleared enabled flag, so a LUN byte of 0 is written as disabled.
void krapi_write_default_disabled(std::string* out, const FOEXTERNALLUNDATAENTRY* entry, SD_UINT32 startLun)
{
    WriteMask(out, entry, startLun, [](SD_UINT8 lun) { return (lun & kLunEnabled) == 0; });
}

// Stores one target token in slot *deviceIndex of entries[index]. The tokens of a target must come
// together, as the slot advances only at the control token. Names and ids go into both PortSummary
// and LunData so that the two stay in step.
SD_UINT32 krapi_get_dev_data_from_token(int index, const std::string& token, PersistHbaEntry* entries,
                                        SD_UINT32* deviceIndex, bool oldForm)
{
    // Checked before the slot pointers are formed, since the last control token may have moved the
    // index past the end.
    if (*deviceIndex >= FO_MAX_TARGETS)
        return SDERR_PERSIST_FAILED;
    FOPORTSUMMARYLISTBUFFER* summary = entries[index].PortSummary;
    FOLUNDATALIST* luns = entries[index].LunData;
    FOPORTSUMMARYENTRY* target = &summary->Entry[*deviceIndex];
    FOEXTERNALLUNDATAENTRY* lun = &luns->DataEntry[*deviceIndex];
    unsigned long targetId = 0;
    unsigned long device = 0;
    if (!FoNumberAfter(token, "-tgt-", &targetId) || !FoNumberAfter(token, "-di-", &device))
        return SDERR_PERSIST_FAILED;
    lun->TargetId = target->TargetId = static_cast<SD_UINT8>(targetId);
    lun->Dev_No = target->PathId = static_cast<SD_UINT8>(device);
    // The position in this table is the case number in the switch below, so both must change
    // together.
    static const char* const kKinds[] = {"-node", "-port", "-pid", "-preferred", "-lun_preferred",
                                         "-lun-disabled", "-lun_disabled", "-control"};
    size_t kind = 0;
    while (kind < sizeof(kKinds) / sizeof(kKinds[0]) && token.find(kKinds[kind]) == std::string::npos)
        ++kind;
    // An unknown kind of token is accepted and skipped, apart from the ids stored above.
    if (kind == sizeof(kKinds) / sizeof(kKinds[0]))
        return 0;
    // The search starts at "-tgt-" because an option key in front of the token may contain an '='
    // of its own.
    size_t equals = token.find('=', token.find("-tgt-"));
    if (equals == std::string::npos)
        return SDERR_PERSIST_FAILED;
    const char* value = token.c_str() + equals + 1;
    switch (kind) {
    case 0:
        if (summary->EntryCount >= FO_MAX_TARGETS || !FoReadHexBytes(value, target->NodeName, 8))
            return SDERR_PERSIST_FAILED;
        memcpy(lun->NodeName, target->NodeName, 8);
        // The node token is the one that counts a target, and it raises both lists together.
        summary->EntryCount++;
        luns->EntryCount++;
        return 0;
    case 1:
        if (!FoReadHexBytes(value, target->PortName, 8))
            return SDERR_PERSIST_FAILED;
        memcpy(lun->PortName, target->PortName, 8);
        return 0;
    case 2:
        return FoReadHexBytes(value, target->PortId, 3) ? 0 : SDERR_PERSIST_FAILED;
    case 3:
        krapi_read_default_preferred(value, lun, 0);
        return 0;
    case 4:
        // In the old form, "lun_preferred=" without a base holds decimal LUN numbers, while
        // "lun_preferred-256=" holds a mask as in the new form.
        if (oldForm && token.find("_preferred-") == std::string::npos) {
            ReadLunList(value, lun, [](SD_UINT8* l) { *l = static_cast<SD_UINT8>(*l | kLunPreferred); });
            return 0;
        }
        return ReadBaseMask(token, "_preferred-", value, lun, true);
    case 5:
        krapi_read_default_disabled(value, lun, 0);
        return 0;
    case 6:
        if (oldForm && token.find("_disabled-") == std::string::npos) {
            ReadLunList(value, lun, [](SD_UINT8* l) { *l = static_cast<SD_UINT8>(*l & ~kLunEnabled); });
            return 0;
        }
        return ReadBaseMask(token, "_disabled-", value, lun, false);
    default: {
        if (HexDigit(*value) < 0)
            return SDERR_PERSIST_FAILED;
        target->MultipathControl = static_cast<SD_UINT8>(strtoul(value, NULL, 16));
        // Closes the slot; tokens that follow belong to the next target.
        ++*deviceIndex;
        return 0;
    }
    }
}

// Turns on the enabled flag, and on request the preferred flag, for each LUN of count entries.
// Other bits in the LUN bytes are kept.
void FoPresetLuns(PersistHbaEntry* entries, int count, bool preferred)
{
    SD_UINT8 bits = static_cast<SD_UINT8>(kLunEnabled | (preferred ? kLunPreferred : 0));
    SD_UINT64 word = 0;
    // Repeats the flag byte through the word, so with both flags each byte is 0x80 | 0x40 = 0xC0
    // and eight LUNs are handled per step. This needs FO_MAX_LUNS to be a multiple of 8.
    memset(&word, bits, sizeof(word));
    for (int i = 0; i < count; ++i) {
        for (size_t t = 0; t < FO_MAX_TARGETS; ++t) {
            SD_UINT8* data = entries[i].LunData->DataEntry[t].Data;
            for (size_t l = 0; l < FO_MAX_LUNS; l += sizeof(word)) {
                SD_UINT64 luns = 0;
                memcpy(&luns, data + l, sizeof(luns));
                luns |= word;
                memcpy(data + l, &luns, sizeof(luns));
            }
        }
    }
}

// Appends the tokens of each used adapter to *out, each ended by "\;". Mode 1 takes names and ids
// from PortSummary, other modes from LunData; the port id and control byte come from PortSummary
// either way. On failure *out holds a partial result.
SD_UINT32 FoWriteTokens(const PersistHbaEntry* entries, int mode, bool oldForm, std::string* out)
{
    char head[96];
    const bool skipUnpreferred = FoTableFlag(API_FLAG_LUN_NOT_PREFERRED);
    for (int i = 0; i < FO_MAX_STORE_ENTRIES; ++i) {
        const PersistHbaEntry& entry = entries[i];
        if (FoIsZero(entry.WWPN, 8))
            continue;
        snprintf(head, sizeof(head), "scsi-kra%d-adapter-port=", i);
        out->append(head);
        AppendWwn(out, entry.WWPN, 8);
        out->append("\\;");
        const API_PRIV_DATA& record = api_priv_data[i];
        // The old form writes preferred masks for an adapter with any feature bit, the new form
        // only with the LUN failover bit.
        bool preferredMasks = record.InUse && (oldForm ? record.Features != 0
                                                       : (record.Features & API_FEATURE_LUN_FAILOVER) != 0);
        for (size_t slot = 0; slot < FO_MAX_TARGETS; ++slot) {
            const FOPORTSUMMARYENTRY& target = entry.PortSummary->Entry[slot];
            const FOEXTERNALLUNDATAENTRY& lun = entry.LunData->DataEntry[slot];
            const SD_UINT8* node = mode == 1 ? target.NodeName : lun.NodeName;
            const SD_UINT8* port = mode == 1 ? target.PortName : lun.PortName;
            // An empty port name marks a free or deleted slot. Slots are not assumed to be
            // contiguous.
            if (FoIsZero(port, 8))
                continue;
            int tid = mode == 1 ? target.TargetId : lun.TargetId;
            int di = mode == 1 ? target.PathId : lun.Dev_No;
            char prefix[64];
            snprintf(prefix, sizeof(prefix), "scsi-kra%d-tgt-%d-di-%d-", i, tid, di);
            out->append(prefix).append("node=");
            AppendWwn(out, node, 8);
            out->append("\\;").append(prefix).append("port=");
            AppendWwn(out, port, 8);
            out->append("\\;");
            if (!FoIsZero(target.PortId, 3)) {
                out->append(prefix).append("pid=");
                AppendWwn(out, target.PortId, 3);
                out->append("\\;");
            }
            for (SD_UINT32 block = 0; preferredMasks && !(target.MultipathControl & kControlNoPreferred) &&
                                      block < kLunBlocks;
                 ++block) {
                std::string mask;
                krapi_write_default_preferred(&mask, &lun, block * kMaskLuns);
                // An all-zero mask is left out only under the table flag. Otherwise it must be
                // written, because a reader that preset the LUNs as preferred would keep them so.
                if (skipUnpreferred && mask.find_first_not_of('0') == std::string::npos)
                    continue;
                if (block == 0)
                    snprintf(head, sizeof(head), "preferred=");
                else
                    snprintf(head, sizeof(head), "lun_preferred-%u=", block * kMaskLuns);
                out->append(prefix).append(head).append(mask).append("\\;");
            }
            for (SD_UINT32 block = 0; block < kLunBlocks; ++block) {
                std::string mask;
                krapi_write_default_disabled(&mask, &lun, block * kMaskLuns);
                // Zero bits have no effect when read, so an empty mask can be dropped.
                if (mask.find_first_not_of('0') == std::string::npos)
                    continue;
                // Block 0 uses the key without a base, since the reader refuses base 0. Block 1
                // becomes "lun_disabled-256=".
                if (block == 0)
                    snprintf(head, sizeof(head), "lun-disabled=");
                else
                    snprintf(head, sizeof(head), "lun_disabled-%u=", block * kMaskLuns);
                out->append(prefix).append(head).append(mask).append("\\;");
            }
            // Must be the target's last token, because the reader moves to the next slot on it.
            snprintf(head, sizeof(head), "control=%02x\\;", target.MultipathControl);
            out->append(prefix).append(head);
            // Checked after each target so that the text cannot grow far past the limit. It counts
            // what the caller had in *out as well.
            if (out->size() >= FO_OPTION_TEXT_SIZE)
                return SDERR_PERSIST_FAILED;
        }
    }
    return out->size() < FO_OPTION_TEXT_SIZE ? 0 : SDERR_PERSIST_FAILED;
}

// Fills entries from the text. With wwpn NULL, adapter n goes to entries[n]; otherwise only the
// adapter with that WWPN is read, into entries[0], and one entry is enough. Finding no adapter
// still returns 0, so callers must look at the WWPN to tell.
SD_UINT32 FoParseAdapters(const std::string& text, PersistHbaEntry* entries, const SD_UINT8* wwpn, bool oldForm)
{
    for (int n = 0; n < FO_MAX_STORE_ENTRIES; ++n) {
        PersistHbaEntry* entry = wwpn != NULL ? &entries[0] : &entries[n];
        char adapterKey[48];
        char targetKey[48];
        // The text after the number keeps adapter 1 from matching the tokens of adapter 11.
        snprintf(adapterKey, sizeof(adapterKey), "scsi-kra%d-adapter-port", n);
        snprintf(targetKey, sizeof(targetKey), "scsi-kra%d-tgt-", n);
        // A new scan for each number, so the adapters may stand in any order in the text.
        FoTokenizer tokens(text, FO_TOKEN_SEPARATORS);
        std::string token;
        bool open = false;
        SD_UINT32 device = 0;
        while (tokens.Next(&token)) {
            // Target tokens are ignored until the adapter's own token was accepted, so that token
            // must come first.
            if (!open) {
                if (token.find(adapterKey) == std::string::npos)
                    continue;
                size_t equals = token.find('=', token.find(adapterKey));
                SD_UINT8 read[8];
                if (equals == std::string::npos || !FoReadHexBytes(token.c_str() + equals + 1, read, 8))
                    return SDERR_PERSIST_FAILED;
                // The adapter stays closed, and its target tokens are passed over.
                if (wwpn != NULL && memcmp(read, wwpn, 8) != 0)
                    continue;
                memcpy(entry->WWPN, read, 8);
                // Counts from an earlier parse into the same entry would otherwise add up, as each
                // node token increments them.
                entry->PortSummary->EntryCount = 0;
                entry->LunData->EntryCount = 0;
                open = true;
            } else if (token.find(targetKey) != std::string::npos && token.find("-di") != std::string::npos) {
                int index = static_cast<int>(entry - entries);
                SD_UINT32 status = krapi_get_dev_data_from_token(index, token, entries, &device, oldForm);
                if (status != 0)
                    return status;
            }
        }
        if (open && wwpn != NULL)
            return 0;
    }
    return 0;
}
