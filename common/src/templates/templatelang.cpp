// Configuration templates (.dat): the two line readers, the reading procedure, the lookup of a
// template in an adapter's directory and the module buffers of the firmware-area tables.
#include "templatelang.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "adapterentry.h"
#include "byteorder.h"
#include "chiptype.h"
#include "configpath.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "fwareatable.h"
#include "hbafamily.h"
#include "imagestatus.h"
#include "regionio.h"
#include "oss.h"
#include "tolm.h"
#include "updategate.h"
#include "utils.h"
#include "workinglist.h"

SD_UINT8 g_ForceUpdate = 0;

namespace {

const size_t kLineRead = 100;  // a read takes at most 99 characters
// Longest text that is kept when blanks are stripped or a bound is copied. Template lines have at
// most 99 characters, so it matters just to other callers of the helpers.
const size_t kMoveLimit = 255;
const SD_INT32 kLargestLength = 2147483647;

// A line gets the bit when it contains either text. The tables are searched in order and the first
// hit wins, so a text contained in another one must come after it.
struct Keyword {
    const char* text;
    const char* alternate;
    SD_UINT16 bit;
};

const Keyword kBoardConfigKeywords[] = {
    {"checksum", NULL, BC_TYPE_CHECKSUM},
    {"version", NULL, BC_TYPE_VERSION},
    {"feature_exclusive", NULL, BC_TYPE_FEATURE_EXCLUSIVE},
    {"subsystem vendor ID", NULL, BC_TYPE_SSVID},
    {"subsystem device id", NULL, BC_TYPE_SSDID},
    {"Signature", NULL, BC_TYPE_SIGNATURE},
    {"Minor Version Number", NULL, BC_TYPE_MINOR_VERSION},
    {"Test Version Number", NULL, BC_TYPE_TEST_VERSION},
    {"Major Version Number", NULL, BC_TYPE_MAJOR_VERSION},
    {"SubMinor Version Number", NULL, BC_TYPE_SUBMINOR_VERSION},
};

// Shared by the two tables below, so a keyword added here takes effect in both of them.
#define FW_AREA_KEYWORDS                                                               \
    {"checksum", NULL, FA_TYPE_CHECKSUM},                                              \
        {"serial number", "length (dwords)", FA_TYPE_LENGTH},                          \
        {"subsystem vendor id", NULL, FA_TYPE_SSVID},                                  \
        {"subsystem device id", NULL, FA_TYPE_SSDID},                                  \
        {"signature", NULL, FA_TYPE_SIGNATURE},                                        \
        {"file version minor", "file version minor_submin", FA_TYPE_VERSION_MINOR},    \
        {"file version major", NULL, FA_TYPE_VERSION_MAJOR},                           \
        {"file version subminor", NULL, FA_TYPE_VERSION_SUBMINOR},                     \
        {"No of Serdes Entries", NULL, FA_TYPE_SERDES_ENTRIES},                        \
        {"Training Optical Local FEC Enable", "HostFECsupport", FA_TYPE_FEC}

const Keyword kFwAreaKeywords[] = {FW_AREA_KEYWORDS};
// "BB_SC_N enable" has to precede "BB_SC_N", which it contains; the other way round its lines
// would get the bit of the shorter keyword.
const Keyword kBcfgKeywords[] = {FW_AREA_KEYWORDS,
                                 {"BB_SC_N enable", NULL, BCFG_TYPE_BB_SC_N_ENABLE},
                                 {"BB_SC_N", NULL, BCFG_TYPE_BB_SC_N}};

// One reader: its module state and its two differences from its twin.
struct Reader {
    bool clampDecimal;  // a decimal bound above 2147483647 counts as 2147483647
    bool logs;
    // The keyword bit combined with the kind of field, or TPL_LINE_SKIPPED for a line without a
    // field.
    SD_UINT16 type;
    SD_UINT8 result[TEMPLATE_RESULT_BUFFER_SIZE];
    SD_UINT32 resultSize;
    // How many bits of the last result byte are in use when that byte is not full, from 0 to 7.
    SD_UINT32 pendingUsed;
};

// There is one state per reader, not per template. Each line's parse, size and copy calls must
// finish before the next line is parsed, and two readings with the same reader must not be
// interleaved.
Reader g_boardConfig = {false, true, 0, {0}, 0, 0};
Reader g_fwArea = {true, false, 0, {0}, 0, 0};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Returns an index counted from the beginning of the text, not from start, or -1. A start at or
// past the end also gives -1, so callers may search from the position after the previous hit.
SD_INT32 findChar(const char* text, char c, SD_INT32 start)
{
    if (text == NULL || start < 0)
        return -1;
    size_t length = strlen(text);
    if (static_cast<size_t>(start) >= length)
        return -1;
    const char* found = strchr(text + start, c);
    return found != NULL ? static_cast<SD_INT32>(found - text) : -1;
}

void removeLeadingBlanks(char* line)
{
    if (line == NULL)
        return;
    const char* start = line;
    while (isBlank(*start))
        start++;
    size_t length = strlen(start);
    if (length > kMoveLimit)
        length = kMoveLimit;
    // Source and target overlap in the same line, which memmove allows and memcpy does not.
    memmove(line, start, length);
    line[length] = '\0';
}

// Strips the line in place and sets the reader's type. Returns the position of the first character
// inside the type part, or 0 when there is none; callers must read the type to tell a skipped line
// from an unknown one.
SD_INT16 classify(Reader& reader, const Keyword* keywords, size_t count, char* line)
{
    reader.type = 0;
    if (line == NULL)
        return 0;
    removeLeadingBlanks(line);
    // Tested after the blanks are stripped, so an indented comment is recognised too.
    if (line[0] == BC_STR_COMMENT || strlen(line) < MIN_LINE_LEN) {
        reader.type = TPL_LINE_SKIPPED;
        return 0;
    }
    for (size_t i = 0; i < count; i++) {
        if (strnistr(line, keywords[i].text, 0) ||
            (keywords[i].alternate != NULL && strnistr(line, keywords[i].alternate, 0))) {
            reader.type = keywords[i].bit;
            break;
        }
    }
    if (reader.logs)
        TolmLogMessage(CORE_MSG_DEBUG, "parseTamselBoardConfigDataType: %s type=0x%x", line, reader.type);
    // Without a type part the type holds at most a keyword bit, and ReadTemplateText logs the line
    // and stores nothing.
    SD_INT32 open = findChar(line, BC_STR_TYPE_START, 0);
    if (open < 0)
        return 0;
    SD_INT32 index = open + 1;
    while (isBlank(line[index]))
        index++;
    // Whatever does not begin with the character flag is treated as a number; a malformed one is
    // then caught by its size.
    reader.type |= line[index] == BC_DATA_FLAG_CHAR ? TPL_FIELD_CHAR : TPL_FIELD_NUM;
    return static_cast<SD_INT16>(index);
}

// Reads the decimal length behind the character flag at index. Without digits it is 0, which makes
// charField store nothing.
SD_INT32 charSize(const char* line, SD_INT16 index)
{
    if (line == NULL || index < 0 || static_cast<size_t>(index) >= strlen(line))
        return 0;
    const char* p = line + index + 1;
    while (isBlank(*p))
        p++;
    SD_INT64 value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        // Clamping at every digit keeps the 64-bit value from overflowing however many digits
        // follow.
        if (value > kLargestLength)
            value = kLargestLength;
    }
    return static_cast<SD_INT32>(value);
}

// Copies the text between the third and the fourth flag character. Its length must equal the
// declared one exactly: 5 characters declared as 8 leave eight zero bytes. No terminator is added
// when the text fills dest.
void charText(const char* line, SD_INT32 length, char* dest, size_t destSize)
{
    if (line == NULL || dest == NULL || length <= 0)
        return;
    size_t fill = static_cast<size_t>(length) < destSize ? static_cast<size_t>(length) : destSize;
    // Cleared before the text is searched, so each early return below leaves zeros instead of old
    // content.
    memset(dest, 0, fill);
    SD_INT32 quote = -1;
    for (int i = 0; i < 3; i++) {
        quote = findChar(line, BC_DATA_FLAG_CHAR, quote + 1);
        if (quote < 0)
            return;
    }
    SD_INT32 close = findChar(line, BC_DATA_FLAG_CHAR, quote + 1);
    if (close < 0 || close - quote - 1 != length || static_cast<size_t>(length) > destSize)
        return;
    memcpy(dest, line + quote + 1, static_cast<size_t>(length));
}

// Number of bits needed for the value: 0 gives 0, 255 gives 8 and 256 gives 9.
SD_INT32 bitLength(SD_UINT32 value)
{
    SD_INT32 bits = 0;
    for (; value != 0; value >>= 1)
        bits++;
    return bits;
}

// Derives a field's width in bits from the upper bound of its range: 0-1 gives 1 bit, 0-15 gives 4
// and 0-65535 gives 16. Returns 0 when there is no number flag or no bound.
SD_INT32 numSize(const Reader& reader, const char* line, SD_INT16 index)
{
    // The search begins at the type part, so the same character in the field's name does not
    // count.
    SD_INT32 dash = findChar(line, BC_DATA_FLAG_NUM, index);
    if (dash < 0)
        return 0;
    SD_INT32 start = dash + 1;
    while (isBlank(line[start]))
        start++;
    SD_INT32 close = findChar(line, BC_STR_TYPE_END, 0);
    char bound[kMoveLimit + 1] = "";
    if (close > start) {
        size_t length = static_cast<size_t>(close - start);
        if (length > kMoveLimit)
            length = kMoveLimit;
        memcpy(bound, line + start, length);
        bound[length] = '\0';
    }
    SD_INT32 width;
    if (strchr(bound, BC_STR_FLAG_LO_HEX) != NULL) {
        // Drops the last character, the hex flag, so that hexToDec gets digits alone.
        bound[strlen(bound) - 1] = '\0';
        SD_INT32 value = hexToDec(bound);
        // A negative result means the top bit of the bound is set, so the field takes the full 32
        // bits.
        width = value < 0 ? 32 : bitLength(static_cast<SD_UINT32>(value));
    } else {
        SD_UINT64 value = 0;
        bool over = false;
        for (const char* p = bound; *p >= '0' && *p <= '9'; p++) {
            value = value * 10 + static_cast<SD_UINT64>(*p - '0');
            if (value > 0xFFFFFFFFull) {
                // Remembers the overflow while the value is cut to 32 bits, because the clamp
                // below could not detect it from the cut value.
                over = true;
                value &= 0xFFFFFFFFull;
            }
        }
        // With clamping a bound of 4294967295 counts as 2147483647 and gives 31 bits; the board
        // configuration reader, which does not clamp, gets 32.
        if (reader.clampDecimal && (over || value > static_cast<SD_UINT64>(kLargestLength)))
            value = static_cast<SD_UINT64>(kLargestLength);
        width = bitLength(static_cast<SD_UINT32>(value));
    }
    if (reader.logs)
        TolmLogMessage(CORE_MSG_DEBUG, "getBcDataNumSize: bound=%s width=%d", bound, width);
    return width;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Parses the hex value of a line and places it above the bits left over from earlier fields.
// Leaves the bytes in the reader and returns their number, including a last one that is not yet
// full, or -1 for a bad value. Call it before asking for the used bits or copying the bytes.
SD_INT32 numBytes(Reader& reader, const char* line, SD_INT32 width, SD_UINT8 pending, SD_UINT32 pendingCount)
{
    reader.pendingUsed = pendingCount;
    reader.resultSize = 0;
    if (line == NULL || width < 0 || width > 32 || pendingCount > 7)
        return -1;
    SD_INT32 equals = findChar(line, BC_STR_DATA_START, 0);
    // Without a data start character the value is looked for from the beginning of the line.
    const char* start = line + (equals < 0 ? 0 : equals + 1);
    while (isBlank(*start))
        start++;
    char text[kMoveLimit + 1];
    snprintf(text, sizeof(text), "%s", start);
    size_t length = strlen(text);
    // Cuts the newline and other trailing characters that are not hex digits, so "0x10;" is parsed
    // as "0x10".
    while (length > 0 && !isHexDigit(text[length - 1]))
        text[--length] = '\0';
    // A field without a value is refused here; numField turns the -1 into 15.
    if (length == 0)
        return -1;
    // Shifting a 32-bit value by 32 is undefined in C++, so the range check that follows leaves
    // out width 32, where every value fits anyway.
    SD_UINT32 value = static_cast<SD_UINT32>(hexToDec(text));
    // A value wider than its field would spill into the next one.
    if (width > 0 && width < 32 && (value >> width) != 0)
        return -1;
    SD_UINT32 whole = static_cast<SD_UINT32>(width) / 8;
    SD_UINT32 rest = static_cast<SD_UINT32>(width) % 8;
    // The first field takes the low bits. A 4-bit 0xA leaves rest 4 and byte 0x0A; a following
    // 4-bit 0x5 becomes 0x5 << 4 | 0xA = 0x5A, and rest 8 turns into one whole byte with nothing
    // pending.
    if (pendingCount > 0) {
        rest += pendingCount;
        value = (value << pendingCount) | pending;
        if (rest > 7) {
            rest -= 8;
            whole++;
        }
    }
    reader.pendingUsed = rest;
    SD_UINT32 count = whole + (rest > 0 ? 1 : 0);
    for (SD_UINT32 i = 0; i < count; i++)
        reader.result[i] = i < 4 ? static_cast<SD_UINT8>(value >> (8 * i)) : 0;
    reader.resultSize = count;
    return static_cast<SD_INT32>(count);
}

// dest must have room for the whole result: up to five bytes, when a 32-bit field follows pending
// bits.
void numCopy(const Reader& reader, SD_UINT8* dest)
{
    if (dest != NULL)
        memcpy(dest, reader.result, reader.resultSize);
}

// The reader's operations, so the procedure runs the same steps over either twin.
struct ReaderOps {
    SD_INT16 (*parse)(char*);
    SD_UINT16 (*type)();
    SD_INT32 (*charSize)(const char*, SD_INT16);
    void (*charText)(const char*, SD_INT32, char*, size_t);
    SD_INT32 (*numSize)(const char*, SD_INT16);
    // Fills the reader's state, so it must be called before numBufUsed and num, which just read
    // that state.
    SD_INT32 (*numBufSize)(const char*, SD_INT32, SD_UINT8, SD_UINT32);
    SD_UINT32 (*numBufUsed)();
    void (*num)(SD_UINT8*);
};

const ReaderOps kBoardConfigOps = {parseTamselBoardConfigDataType, getBcDataType,       getBcDataCharSize,
                                   getBcDataChar,                  getBcDataNumSize,    getBcDataNumBufSize,
                                   getBcDataNumBufUsed,            getBcDataNum};
const ReaderOps kFwAreaOps = {parseFwAreaDataType, getFwAreaDataType,       getFwAreaDataCharSize,
                              getFwAreaDataChar,   getFwAreaDataNumSize,    getFwAreaDataNumBufSize,
                              getFwAreaDataNumBufUsed, getFwAreaDataNum};

// Size of the opened template, or a status: 2 read error, 13 not seekable, 115 no scratch buffer.
SD_INT32 probeSize(FILE* file, const TemplateReading* reading, SD_UINT64* size)
{
    *size = 0;
    if (reading->sizing == TEMPLATE_PROBE_BY_SEEK) {
        // A source that cannot seek, or does not tell its position, is refused with 13 by this
        // probe.
        if (fseek(file, 0, SEEK_END) != 0)
            return 13;
        long end = ftell(file);
        if (end < 0)
            return 13;
        *size = static_cast<SD_UINT64>(end);
        rewind(file);
        return 0;
    }
    // The buffer size of the reading also serves as the chunk size; the bytes are just counted
    // here and read again afterwards.
    SD_UINT8* scratch = static_cast<SD_UINT8*>(CoreZMalloc(reading->size));
    if (scratch == NULL)
        return 115;
    size_t got;
    while ((got = fread(scratch, 1, reading->size, file)) > 0)
        *size += got;
    // fread returns 0 both at the end of the file and on an error, so only ferror can tell them
    // apart.
    SD_INT32 status = ferror(file) ? 2 : 0;
    CoreFree(scratch);
    // The probe has moved to the end of the file, and readWholeTemplate expects to read from the
    // beginning.
    rewind(file);
    return status;
}

// Stores a character field at the current offset. A length of 0 is accepted and stores nothing;
// one that exceeds the field limit or the rest of the buffer gives 15.
SD_INT32 charField(const ReaderOps& ops, const char* line, SD_INT16 index, TemplateReading* reading)
{
    SD_INT32 length = ops.charSize(line, index);
    if (length <= 0)
        return 0;
    // Added in 64 bits, so that a large declared length cannot wrap around and pass the check.
    if (static_cast<SD_UINT32>(length) > reading->charFieldSize ||
        static_cast<SD_UINT64>(reading->offset) + static_cast<SD_UINT32>(length) > reading->size)
        return 15;
    char* text = static_cast<char*>(CoreZMalloc(reading->charFieldSize));
    if (text == NULL)
        return 15;
    ops.charText(line, length, text, reading->charFieldSize);
    memcpy(reading->buffer + reading->offset, text, static_cast<size_t>(length));
    reading->offset += static_cast<SD_UINT32>(length);
    CoreFree(text);
    return 0;
}

// Bits of a byte that is not full yet, carried from one numeric line to the next. They reach the
// buffer once later fields complete the byte.
struct Pending {
    SD_UINT8 byte;
    SD_UINT32 count;
};

// Stores a numeric field in three steps: work out the bytes, let the action inspect or change
// them, then copy them to the buffer. Any failure leaves the buffer and the offset as they were
// before the line.
SD_INT32 numField(const ReaderOps& ops, const char* line, SD_INT16 index, TemplateReading* reading, Pending& pending)
{
    SD_INT32 width = ops.numSize(line, index);
    SD_INT32 count = ops.numBufSize(line, width, pending.byte, pending.count);
    if (count <= 0)
        return 15;
    // Eight bytes are enough, since numBytes yields at most five.
    SD_UINT8 bytes[8] = {0};
    ops.num(bytes);
    SD_UINT32 used = ops.numBufUsed();
    SD_UINT32 stored = static_cast<SD_UINT32>(count);
    // An incomplete last byte is held back. A 12-bit 0xABC gives the bytes BC and 0A: BC is
    // stored, and 0A waits with a count of 4.
    if (used > 0) {
        pending.byte = bytes[count - 1];
        stored--;
    }
    pending.count = used;
    // Checked before the action runs, so an action never sees a field that would not fit.
    if (static_cast<SD_UINT64>(reading->offset) + stored > reading->size)
        return 15;
    TemplateField field;
    field.type = ops.type();
    field.offset = reading->offset;
    field.bytes = bytes;
    field.stored = stored;
    // Taken from the bytes before the action runs. It includes pending bits from earlier fields
    // and is not renewed when the action changes the bytes.
    field.value32 = GetLe32(bytes);
    field.value16 = static_cast<SD_UINT16>(bytes[0] | bytes[1] << 8);
    // The action may edit the bytes in place, as ReplaceTemplateId does, because the copy to the
    // buffer comes after it. A non-zero status stops the reading before the field is stored.
    if (reading->action != NULL) {
        SD_INT32 status = reading->action(reading->context, &field);
        if (status != 0)
            return status;
    }
    memcpy(reading->buffer + reading->offset, bytes, stored);
    reading->offset += stored;
    return 0;
}

// The next line of the text as fgets takes it: up to and with the newline, at most kLineRead - 1
// characters; returns the bytes taken.
size_t nextLine(const char* text, size_t length, char* line)
{
    // A longer line is taken in pieces that are parsed as separate lines: 150 characters without a
    // newline give one of 99 and one of 51.
    size_t take = length < kLineRead - 1 ? length : kLineRead - 1;
    const void* newline = memchr(text, '\n', take);
    if (newline != NULL)
        take = static_cast<size_t>(static_cast<const char*>(newline) - text) + 1;
    memcpy(line, text, take);
    line[take] = '\0';
    return take;
}

// The opened template of the probed size read into memory and through the line readers.
SD_INT32 readWholeTemplate(FILE* file, size_t size, TemplateReading* reading)
{
    char* text = static_cast<char*>(CoreZMalloc(size));
    if (text == NULL)
        return 115;
    // The count that was really read is passed on, so a file that became shorter after the probe
    // is not padded with zeros. The text has no terminator.
    size_t length = fread(text, 1, size, file);
    SD_INT32 status = ferror(file) ? 2 : ReadTemplateText(text, length, reading);
    CoreFree(text);
    return status;
}

// Rounds up to a multiple of four: 5 becomes 8 and 8 stays 8. Just below 2^32 the sum wraps to a
// small number, which TemplateSpanFits rules out with its limit on to.
SD_UINT32 wordEnd(SD_UINT32 to) { return (to + 3u) & ~3u; }

SD_UINT8* g_optionrombuffer = NULL;
SD_UINT32 g_optionrombufferSize = 0;
SD_UINT32 g_ptrOptionROMDataSize = 0;
// Grows with each failed write until TakeTemplateWriteFailures empties it.
std::vector<TemplateWriteFailure> g_writeFailures;

// Copies the instance number and the model text, so the record does not depend on the device
// object later on.
void recordWriteFailure(DUZDevice* device)
{
    TemplateWriteFailure failure;
    failure.instance = device->DeviceNumber;
    TemplateModelText(device, failure.model, sizeof(failure.model));
    g_writeFailures.push_back(failure);
}

}  // namespace

SD_UINT8 GetForceUpdateOption()
{
    return g_ForceUpdate;
}

// Unlike its size, this pointer is visible outside the file. It changes or becomes NULL whenever
// the region buffer is allocated or freed, so it should not be kept across such calls.
SD_UINT8* g_ptrOptionROMData = NULL;

SD_INT16 parseTamselBoardConfigDataType(char* line)
{
    return classify(g_boardConfig, kBoardConfigKeywords, sizeof(kBoardConfigKeywords) / sizeof(Keyword), line);
}

// Uses the state of the board configuration reader but the firmware-area keywords plus the two
// BB_SC_N ones, so getBcDataType then returns bits from that other set.
SD_INT16 parseBcDataType(char* line)
{
    return classify(g_boardConfig, kBcfgKeywords, sizeof(kBcfgKeywords) / sizeof(Keyword), line);
}

SD_UINT16 getBcDataType() { return g_boardConfig.type; }
// Needs no reader state, which is why both readers share charSize and charText.
SD_INT32 getBcDataCharSize(const char* line, SD_INT16 index) { return charSize(line, index); }
void getBcDataChar(const char* line, SD_INT32 length, char* dest, size_t destSize)
{
    charText(line, length, dest, destSize);
}
SD_INT32 getBcDataNumSize(const char* line, SD_INT16 index) { return numSize(g_boardConfig, line, index); }
SD_INT32 getBcDataNumBufSize(const char* line, SD_INT32 width, SD_UINT8 pending, SD_UINT32 pendingCount)
{
    return numBytes(g_boardConfig, line, width, pending, pendingCount);
}
SD_UINT32 getBcDataNumBufUsed() { return g_boardConfig.pendingUsed; }
void getBcDataNum(SD_UINT8* dest) { numCopy(g_boardConfig, dest); }
SD_INT32 GetBcIndex(const char* text, char c, SD_INT32 start) { return findChar(text, c, start); }
void ignoreBcWhiteSpace(char* line) { removeLeadingBlanks(line); }

SD_INT16 parseFwAreaDataType(char* line)
{
    return classify(g_fwArea, kFwAreaKeywords, sizeof(kFwAreaKeywords) / sizeof(Keyword), line);
}

SD_UINT16 getFwAreaDataType() { return g_fwArea.type; }
SD_INT32 getFwAreaDataCharSize(const char* line, SD_INT16 index) { return charSize(line, index); }
void getFwAreaDataChar(const char* line, SD_INT32 length, char* dest, size_t destSize)
{
    charText(line, length, dest, destSize);
}
SD_INT32 getFwAreaDataNumSize(const char* line, SD_INT16 index) { return numSize(g_fwArea, line, index); }
SD_INT32 getFwAreaDataNumBufSize(const char* line, SD_INT32 width, SD_UINT8 pending, SD_UINT32 pendingCount)
{
    return numBytes(g_fwArea, line, width, pending, pendingCount);
}
SD_UINT32 getFwAreaDataNumBufUsed() { return g_fwArea.pendingUsed; }
void getFwAreaDataNum(SD_UINT8* dest) { numCopy(g_fwArea, dest); }
SD_INT32 GetIndex(const char* text, char c, SD_INT32 start) { return findChar(text, c, start); }
void ignoreWhiteSpace(char* line) { removeLeadingBlanks(line); }

// Opens the template, probes its size and feeds it to ReadTemplateText. The caller supplies the
// buffer, its size and the optional action. Fields before a failing line are already in the
// buffer, so it must be discarded on any non-zero status.
SD_INT32 ReadTemplateIntoBuffer(const char* path, TemplateReading* reading)
{
    reading->offset = 0;
    // A path refused by the check gives 1, the same status as a file that cannot be opened.
    if (path == NULL || !IsTrustedConfigFile(path))
        return 1;
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return 1;
    SD_UINT64 size = 0;
    SD_INT32 status = probeSize(file, reading, &size);
    // An empty template is refused here with 13; otherwise it would pass as a template that
    // changes nothing.
    if (status == 0 && size == 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: dat file %s is corrupted!", reading->name, path);
        status = 13;
    }
    if (status == 0)
        status = readWholeTemplate(file, static_cast<size_t>(size), reading);
    fclose(file);
    return status;
}

// Runs the lines through the chosen reader from offset 0 and stops at the first non-zero status.
// The text needs no terminator because length bounds the loop.
SD_INT32 ReadTemplateText(const char* text, size_t length, TemplateReading* reading)
{
    reading->offset = 0;
    const ReaderOps& ops = reading->reader == TEMPLATE_BOARD_CONFIG ? kBoardConfigOps : kFwAreaOps;
    Pending pending = {0, 0};
    char line[kLineRead];
    SD_INT32 status = 0;
    for (size_t at = 0; status == 0 && at < length;) {
        at += nextLine(text + at, length - at, line);
        SD_INT16 index = ops.parse(line);
        // Must be read right after parsing this line, because the next parse call replaces the
        // reader's type.
        SD_UINT16 type = ops.type();
        if (type & TPL_LINE_SKIPPED)
            continue;
        TolmLogMessage(CORE_MSG_DEBUG, "%40s", line);
        if (type & TPL_FIELD_CHAR)
            status = charField(ops, line, index, reading);
        else if (type & TPL_FIELD_NUM)
            status = numField(ops, line, index, reading, pending);
        else
            TolmLogMessage(CORE_MSG_DEBUG, "%s: unknown data type 0x%x", reading->name, type);
    }
    return status;
}

// Puts an id into a field in little-endian order: 0x1234 in two stored bytes becomes 34 12. Meant
// for use inside an action; value16 and value32 keep the template's value.
void ReplaceTemplateId(TemplateField* field, SD_UINT16 id)
{
    for (SD_UINT32 i = 0; i < field->stored; i++)
        field->bytes[i] = static_cast<SD_UINT8>(i == 0 ? id : id >> 8);
}

// Tells whether the checksum word at pos and the span, rounded up to whole words, lie inside size.
// The limit on to keeps the rounding from wrapping: 0xFFFFFFFE would round to 0 and seem to fit.
bool TemplateSpanFits(SD_UINT32 size, SD_UINT32 pos, SD_UINT32 from, SD_UINT32 to)
{
    return static_cast<SD_UINT64>(pos) + 4 <= size && from <= to && static_cast<SD_UINT64>(wordEnd(to)) <= size &&
           to <= 0xFFFFFFF0u;
}

// Makes no checks of its own, so TemplateSpanFits has to accept the same values first.
void SealTemplateSpan(SD_UINT8* buffer, SD_UINT32 pos, SD_UINT32 from, SD_UINT32 to)
{
    // The checksum word may lie inside the span, so it is cleared before the sum is taken.
    PutLe32(buffer + pos, 0);
    PutLe32(buffer + pos, Compute32BitsChecksum(buffer + from, to - from));
}

// Builds the path of a template in the adapter's own directory and returns 1 if the file can be
// opened, else 0. The device id comes before the vendor id in the parameters, the reverse of the
// directory name.
SD_INT32 FindMatchingPayloadFile(const char* pFileName, char* pFullPathFileName, SD_UINT32 FileLen,
                                 SD_UINT16 subSystemDeviceID, SD_UINT16 subSystemVendorID)
{
    if (pFileName == NULL || pFullPathFileName == NULL || FileLen == 0)
        return 0;
    char directory[TEMPLATE_PATH_SIZE];
    // Vendor first, then device: vendor 0x1234 and device 0xABCD give "x1234xABCD".
    snprintf(directory, sizeof(directory), "x%04Xx%04X", subSystemVendorID, subSystemDeviceID);
    int written = snprintf(pFullPathFileName, FileLen, "%s/%s/%s", OSSGetConfigPath(), directory, pFileName);
    // snprintf returns the length it would have needed, so a value of FileLen or more means the
    // path was cut. It is emptied so that no caller uses a shortened name.
    if (written < 0 || static_cast<SD_UINT32>(written) >= FileLen) {
        TolmLogMessage(CORE_MSG_DEBUG, "FindMatchingPayloadFile: path of %s too long!", pFileName);
        pFullPathFileName[0] = '\0';
        return 0;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "FindMatchingPayloadFile: Full path file=%s", pFullPathFileName);
    // Opened just to see whether it can be read; the caller gets the path and opens the file
    // again.
    FILE* file = IsTrustedConfigFile(pFullPathFileName) ? fopen(pFullPathFileName, "r") : NULL;
    if (file == NULL) {
        TolmLogMessage(CORE_MSG_DEBUG, "FindMatchingPayloadFile: Config data file not found!");
        return 0;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "FindMatchingPayloadFile: Found matching file %s", pFullPathFileName);
    fclose(file);
    return 1;
}

SD_UINT16 TemplateAdapterVendorId(DUZDevice* pDevice)
{
    return static_cast<SD_UINT16>(
        SDGetVariableValue(pDevice->DeviceHandle, pDevice->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID));
}

SD_UINT16 TemplateAdapterDeviceId(DUZDevice* pDevice)
{
    return static_cast<SD_UINT16>(
        SDGetVariableValue(pDevice->DeviceHandle, pDevice->DeviceCurrentNVRAM, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID));
}

// Gives the model name without trailing blanks for messages. Adapters for which isMOAHBA is true
// get "-S" at the end unless the name already contains it.
void TemplateModelText(DUZDevice* pDevice, char* out, size_t outSize)
{
    // One byte more than the model field, and the precision bounds the read, so a model that fills
    // its field without a terminator is handled as well.
    char raw[sizeof(pDevice->DeviceNodeProperty.Model) + 1];
    snprintf(raw, sizeof(raw), "%.*s", static_cast<int>(sizeof(pDevice->DeviceNodeProperty.Model)),
             reinterpret_cast<const char*>(pDevice->DeviceNodeProperty.Model));
    char stripped[sizeof(raw)] = "";
    StripEndWhiteSpace(raw, stripped);
    if (isMOAHBA(pDevice) && strstr(stripped, "-S") == NULL)
        snprintf(out, outSize, "%.29s-S", stripped);
    else
        snprintf(out, outSize, "%s", stripped);
}

SD_UINT8* GetOptionRomBufferReadFromFile() { return g_optionrombuffer; }
SD_UINT32 GetOptionRomBufferReadFromFileSize() { return g_optionrombufferSize; }

// Clears pointer and size too, so a second call does nothing.
void FreeOptionRomBufferReadFromFile()
{
    if (g_optionrombuffer != NULL)
        CoreFree(g_optionrombuffer);
    g_optionrombuffer = NULL;
    g_optionrombufferSize = 0;
}

// Frees the previous buffer first, so pointers obtained from earlier calls become invalid even if
// the new allocation fails.
SD_UINT8* AllocOptionRomBufferReadFromFile(SD_UINT32 size)
{
    FreeOptionRomBufferReadFromFile();
    g_optionrombuffer = static_cast<SD_UINT8*>(CoreZMalloc(size));
    g_optionrombufferSize = g_optionrombuffer != NULL ? size : 0;
    return g_optionrombuffer;
}

SD_UINT8* GetOptionRomRegionBuffer() { return g_ptrOptionROMData; }
SD_UINT32 GetOptionRomRegionBufferSize() { return g_ptrOptionROMDataSize; }

void FreeOptionRomRegionBuffer()
{
    if (g_ptrOptionROMData != NULL)
        CoreFree(g_ptrOptionROMData);
    g_ptrOptionROMData = NULL;
    g_ptrOptionROMDataSize = 0;
}

// Replaces the shared region buffer, and pointers to the old one are no longer valid. On failure
// it returns NULL and the recorded size is 0.
SD_UINT8* AllocOptionRomRegionBuffer(SD_UINT32 size)
{
    FreeOptionRomRegionBuffer();
    g_ptrOptionROMData = static_cast<SD_UINT8*>(CoreZMalloc(size));
    g_ptrOptionROMDataSize = g_ptrOptionROMData != NULL ? size : 0;
    return g_ptrOptionROMData;
}

// Writes the region and compares it with a read-back. Returns 0 when written, 201 when written but
// a reboot is required and -1 on failure. statusWord then holds the status of the step that
// failed, and the failure is recorded for later collection.
SD_INT32 WriteTemplateRegion(DUZDevice* pDevice, SD_UINT8* pBuffer, SD_UINT32 uRegion, SD_UINT32 uSize,
                             SD_UINT16 disableReset, SD_UINT32* statusWord)
{
    SD_UINT32 status = static_cast<SD_UINT32>(AppUpdateOptionRomEx2(pDevice, pBuffer, uRegion, uSize, disableReset));
    *statusWord = status;
    // A required reboot is no failure: the read-back still runs, and the result becomes 201 if it
    // matches.
    if (status != 0 && status != SDERR_REBOOT_REQUIRED) {
        recordWriteFailure(pDevice);
        return -1;
    }
    SD_INT32 check = CoreCheckOptionRomData(pDevice, uRegion, uSize, pBuffer, uSize);
    if (check != 0) {
        TolmLogMessage(CORE_MSG_DEBUG, "WriteTemplateRegion: read-back of region 0x%x failed (%d)", uRegion, check);
        *statusWord = static_cast<SD_UINT32>(check);
        recordWriteFailure(pDevice);
        return -1;
    }
    return status == 0 ? 0 : 201;
}

std::vector<TemplateWriteFailure> TakeTemplateWriteFailures()
{
    std::vector<TemplateWriteFailure> taken;
    // Swapping leaves the module's list empty, so each failure is handed out once.
    taken.swap(g_writeFailures);
    return taken;
}

void PrintTemplateWriteFailure(const char* what, DUZDevice* pDevice, SD_UINT32 statusWord)
{
    // A positive word with SDERR_BASE bits is looked up as an error number; any other is described
    // as a read-back mismatch.
    const char* text = (statusWord & SDERR_BASE) != 0 && static_cast<SD_INT32>(statusWord) > 0
                           ? SDGetErrorString(statusWord)
                           : "Written data does not read back";
    vrnxPrint("Unable to update %s of HBA instance %d. Error 0x%x (%s)!", what, pDevice->DeviceNumber, statusWord,
              text != NULL ? text : "");
}

// Returns true when a message was printed. On false the caller still has to report the status
// itself.
bool PrintBoardConfigFileFailure(SD_INT32 status, DUZDevice* pDevice, const char* file, const char* model)
{
    SD_UINT32 instance = pDevice->DeviceNumber;
    switch (status) {
    case 1: vrnxPrint("Failed to open file %s for reading!", file); return true;
    case 2: vrnxPrint("Unable to read file %s (Read error) !", file); return true;
    case 8: vrnxPrint("No compatible HBA(s) found in current system !"); return true;
    case 11: vrnxPrint("Incorrect file for HBA instance %d - %s (ssvid or ssvid)!", instance, model); return true;
    case 13: vrnxPrint("File %s appears to be corrupted!", file); return true;
    case 15: vrnxPrint("Selected file has invalid data (%s)!", file); return true;
    case 115: vrnxPrint("Memory allocation error!"); return true;
    default: return false;
    }
}

void PrintVirtualPortRefusal(DUZDevice* pDevice)
{
    const SD_UINT8* w = pDevice->DevicePortProperty.WWN;
    vrnxPrint("Option is not available with virtual port HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", w[0], w[1],
              w[2], w[3], w[4], w[5], w[6], w[7]);
}

// Gives 1 for a null or refused path, so the result looks the same as a file that cannot be
// opened.
SD_INT32 TemplateFileSize(const char* path, SD_UINT32* size)
{
    return path != NULL && IsTrustedConfigFile(path) ? getFileSize(path, size) : 1;
}

// Words the statuses 1 and 13; any other non-zero status is returned without a message.
SD_INT32 CheckTemplateFileSize(const char* path)
{
    SD_UINT32 size = 0;
    SD_INT32 status = TemplateFileSize(path, &size);
    if (status == 1)
        vrnxPrint("Failed to open file %s for reading!", path);
    else if (status == 13)
        vrnxPrint("File %s appears to be corrupted!", path);
    return status;
}

// Prints the message for an empty list itself, so callers just return their own status, 8 or 215.
DUZDevice* FirstTemplatePort()
{
    DUZDevice* first = GetMyDeviceList()->first;
    if (first == NULL)
        vrnxPrint("No compatible HBA(s) found in current system !");
    return first;
}

// Does its checks without printing, unlike CheckTemplatePort, and does not look at the chip type.
// Returns 8, 286 or 7 for the adapter, else the status of the template file.
SD_INT32 CheckTemplateTarget(DUZDevice* pDevice, const char* path)
{
    if (pDevice == NULL)
        return 8;
    if (isVirtualPortHBA(pDevice))
        return 286;
    if (!isAdapterSupported(pDevice, NULL))
        return 7;
    SD_UINT32 size = 0;
    return TemplateFileSize(path, &size);
}

// Returns a heap copy of a region that the caller must release with CoreFree, or NULL with the
// reason in status. It goes through the shared region buffer, so whatever that held before the
// call is lost.
SD_UINT8* ReadTemplateRegionCopy(DUZDevice* pDevice, SD_UINT32 uRegion, SD_UINT32* size, SD_INT32* status)
{
    *status = GetOptionROMRegionSize(pDevice, uRegion, size);
    if (*status == 0 && AllocOptionRomRegionBuffer(*size) == NULL)
        *status = 115;
    if (*status == 0)
        *status = GetOptionROMRegionData(pDevice, g_ptrOptionROMData, uRegion, size);
    if (*status != 0) {
        // Also covers a failed data read, where the shared buffer has already been allocated.
        FreeOptionRomRegionBuffer();
        return NULL;
    }
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(*size));
    if (buffer == NULL)
        *status = 115;
    else
        memcpy(buffer, g_ptrOptionROMData, *size);
    FreeOptionRomRegionBuffer();
    return buffer;
}

// True when the region cannot be read, is shorter than four bytes, or has a first word that fits
// does not accept.
bool TemplateVersionUnreadable(DUZDevice* pDevice, SD_UINT32 uRegion, bool (*fits)(DUZDevice*, SD_UINT32))
{
    SD_UINT32 size = 0;
    SD_INT32 status = 0;
    SD_UINT8* copy = ReadTemplateRegionCopy(pDevice, uRegion, &size, &status);
    if (copy == NULL)
        return true;
    // The size test comes first, so neither the word nor fits is used on a region that is too
    // short.
    bool unreadable = size < 4 || !fits(pDevice, GetLe32(copy));
    CoreFree(copy);
    return unreadable;
}

void PrintUnreadableTemplateVersion(const char* what, DUZDevice* pDevice, const char* model)
{
    vrnxPrint("Update skipped. The %s version of HBA instance %d (%s) cannot be read; run with --force to rewrite "
              "it from the template.",
              what, pDevice->DeviceNumber, model);
}

// Checks adapter and template file before touching the flash, then returns a region copy that the
// caller frees. The caller has to word the failure, since this writes only to the log.
SD_UINT8* ReadTemplateTargetRegion(DUZDevice* pDevice, const char* path, SD_UINT32 uRegion, SD_UINT32* size,
                                   SD_INT32* status, const char* name)
{
    *status = CheckTemplateTarget(pDevice, path);
    if (*status != 0)
        return NULL;
    SD_UINT8* buffer = ReadTemplateRegionCopy(pDevice, uRegion, size, status);
    if (buffer == NULL && *status == 115)
        TolmLogMessage(CORE_MSG_DEBUG, "%s: Unable to allocate memory for flash buffer!", name);
    return buffer;
}

// Runs update on ports that are not virtual, fit the type and have update option 1 or 3. Returns 8
// without ports, the file's status if it fails its check, failure if any update returned non-zero,
// else 0.
SD_INT32 UpdateTemplateOnAllPorts(const char* path, SD_UINT32 uHBAType, bool (*fits)(SD_UINT32, CoreNxcType),
                                  SD_INT32 (*update)(DUZDevice*, const char*, SD_UINT32), SD_INT32 failure)
{
    DUZDevice* first = FirstTemplatePort();
    if (first == NULL)
        return 8;
    // All ports use the same file, so one check before the loop is enough and a bad file leaves
    // every adapter untouched.
    SD_INT32 status = CheckTemplateFileSize(path);
    if (status != 0)
        return status;
    bool failed = false;
    for (DUZDevice* port = first; port != NULL; port = port->next) {
        if (isVirtualPortHBA(port) || !fits(uHBAType, CoreGetNXCType(port)))
            continue;
        SD_INT32 option = CheckAdapterFlashUpdateStatus(port, 0);
        if (option != 1 && option != 3)
            continue;
        status = update(port, path, uHBAType);
        // Stays set once a port has failed, so a later success does not hide it.
        failed = failed || status != 0;
    }
    return failed ? failure : status;
}

// Updates the chip 25 adapters, each from the template in its own directory. run supplies the type
// test, the update, the texts and the failure code. The result is 0 when every counted port is
// done, which includes a run without such ports.
SD_INT32 UpdateBoardConfigOnAllHBAs(const BoardConfigRun& run, const char* path, SD_UINT32 uHBAType)
{
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Enter...", run.name);
    DUZDevice* first = FirstTemplatePort();
    if (first == NULL)
        return 215;
    SD_UINT32 matched = 0, done = 0, failed = 0;
    for (DUZDevice* port = first; port != NULL; port = port->next) {
        CoreNxcType chip = CoreGetNXCType(port);
        if (isVirtualPortHBA(port) || !run.takesType(uHBAType) || (chip != 25 && chip != 27))
            continue;
        char model[32];
        TemplateModelText(port, model, sizeof(model));
        // Chip 27 is left before it is counted, so its presence does not turn the result into a
        // failure.
        if (chip == 27) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: HBA %d (%s) takes no %s template", run.name, port->DeviceNumber, model,
                           run.what);
            continue;
        }
        matched++;
        char file[TEMPLATE_PATH_SIZE];
        if (!FindMatchingPayloadFile(path, file, sizeof(file), TemplateAdapterDeviceId(port),
                                     TemplateAdapterVendorId(port))) {
            // noFileTrace is used as the format string, so it must take the run's name, the
            // instance number and the model, in that order.
            TolmLogMessage(CORE_MSG_DEBUG, run.noFileTrace, run.name, port->DeviceNumber, model);
            continue;
        }
        SD_INT32 status = CheckTemplateFileSize(file);
        // Ends the whole run, not just this port; the ports after it are not tried.
        if (status != 0)
            return status;
        status = run.update(port, file, 0, uHBAType);
        // 214 and 215 count as done. 213 is neither done nor failed, but the port stays in matched
        // and so the run still returns run.failure.
        if (status == 0 || status == 201 || status == 214 || status == 215)
            done++;
        else if (status != 213)
            failed++;
    }
    SD_INT32 result = done == matched && failed == 0 ? 0 : run.failure;
    TolmLogMessage(CORE_MSG_DEBUG, "%s: returns %d", run.name, result);
    return result;
}

// The null test must come first, since both the virtual port check and its message use the device.
SD_INT32 CheckTemplatePortPresent(DUZDevice* pDevice)
{
    if (pDevice == NULL) {
        vrnxPrint("Unable to find the selected adapter!");
        return 8;
    }
    if (isVirtualPortHBA(pDevice)) {
        PrintVirtualPortRefusal(pDevice);
        return 286;
    }
    return 0;
}

// Fills model whether or not the chip is accepted, so callers can use it in later messages. The
// device must not be null.
bool TemplatePortTakes(DUZDevice* pDevice, bool (*chipTakes)(CoreNxcType), char* model, size_t modelSize)
{
    TemplateModelText(pDevice, model, modelSize);
    if (chipTakes(CoreGetNXCType(pDevice)))
        return true;
    vrnxPrint("Current command is not supported with HBA instance %d - %s!", pDevice->DeviceNumber, model);
    return false;
}

// Goes from presence to chip, adapter support and template file, and prints a message for each
// refusal it words. model is filled from the chip check on, so it must not be used after a status
// of 8 or 286.
SD_INT32 CheckTemplatePort(DUZDevice* pDevice, bool (*chipTakes)(CoreNxcType), char* model, size_t modelSize,
                           const char* path)
{
    SD_INT32 status = CheckTemplatePortPresent(pDevice);
    if (status != 0)
        return status;
    if (!TemplatePortTakes(pDevice, chipTakes, model, modelSize))
        return 121;
    if (!isAdapterSupported(pDevice, NULL)) {
        vrnxPrint("Option is unsupported with current adapter (HBA instance %d - %s)!", pDevice->DeviceNumber, model);
        return 7;
    }
    return CheckTemplateFileSize(path);
}
