// Number, WWN and port ID parsing and formatting.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corelog.h"
#include "corememory.h"
#include "utils.h"

namespace {

// Lengths are in bytes. The parsers derive the text lengths from them: 16 or 23 characters for a
// WWN, 6 or 8 for a port ID.
const size_t kWwnLength = 8;
const size_t kPortIdLength = 3;

bool IsHexDigit(char c)
{
    // The cast matters because the ctype functions are undefined for negative char values other
    // than EOF.
    return isxdigit(static_cast<unsigned char>(c)) != 0;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Valid for hex digits alone, so callers test with IsHexDigit first. 'F' gives 'f' - 'a' + 10
    // = 15.
    return tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

bool ParseHexPair(const char* at, SD_UINT8* out)
{
    // A terminator fails the first test, so the second character is not read past the end of the
    // text. "A5" gives 10 * 16 + 5 = 165.
    if (!IsHexDigit(at[0]) || !IsHexDigit(at[1]))
        return false;
    *out = static_cast<SD_UINT8>(HexValue(at[0]) * 16 + HexValue(at[1]));
    return true;
}

bool IsWwnSeparator(char c)
{
    return c == '-' || c == '.' || c == ':';
}

}  // namespace

// Accepts digits alone; a sign or a space gives -1, so a negative result always means an error.
// Empty text gives 0.
SD_INT32 CheckNumber(const char* text)
{
    if (text == NULL)
        return -1;
    long long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!isdigit(static_cast<unsigned char>(*p)))
            return -1;
        value = value * 10 + (*p - '0');
        // Tested after each digit, so value cannot overflow: 2147483647 passes and 2147483648 is
        // refused.
        if (value > INT_MAX)
            return -1;
    }
    return static_cast<SD_INT32>(value);
}

SD_INT16 CheckLunID(const char* text)
{
    return static_cast<SD_INT16>(CheckNumber(text));
}

// Tests the characters without converting them: 0 means that all are hex digits, which also holds
// for empty text. hexToDec does the conversion.
SD_INT32 CheckHexNumber(const char* text)
{
    if (text == NULL)
        return -1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!IsHexDigit(*p))
            return -1;
    }
    return 0;
}

SD_INT32 hexToDec(const char* text)
{
    if (text == NULL)
        return -1;
    SD_UINT32 value = 0;
    SD_UINT32 place = 1;
    // Works from the last digit back, with place growing by 16 per digit: "1A" gives 10 * 1 + 1 *
    // 16 = 26. White space does not move place, so "1 A" gives 26 too.
    for (size_t i = strlen(text); i > 0; --i) {
        char c = text[i - 1];
        if (isspace(static_cast<unsigned char>(c)))
            continue;
        if (!IsHexDigit(c))
            return -1;
        value += static_cast<SD_UINT32>(HexValue(c)) * place;
        place *= 16;
    }
    return static_cast<SD_INT32>(value);
}

void int2hex(SD_UINT32 value, char* buffer, size_t len)
{
    // Writes upper-case digits without prefix or padding: 255 gives "FF". Text that does not fit
    // is cut.
    if (buffer != NULL && len > 0)
        snprintf(buffer, len, "%X", value);
}

// Returns the sum of the parts between dots and white space, so "1.2.3" gives 6. If the sum is 0,
// text is overwritten with "N/A" and so needs room for four bytes.
SD_INT32 getVersion(char* text)
{
    if (text == NULL)
        return 0;
    size_t length = strlen(text);
    char* copy = static_cast<char*>(CoreZMalloc(length + 1));
    if (copy == NULL)
        return 0;
    // strtok_r writes terminators into the text it splits, so it works on a copy and the caller's
    // text stays whole.
    memcpy(copy, text, length + 1);
    long sum = 0;
    char* save = NULL;
    for (char* part = strtok_r(copy, " .\t\r\n", &save); part != NULL; part = strtok_r(NULL, " .\t\r\n", &save)) {
        sum += strtol(part, NULL, 10);
        if (sum > INT_MAX)
            sum = INT_MAX;
    }
    CoreFree(copy);
    if (sum == 0)
        memcpy(text, "N/A", sizeof("N/A"));
    return static_cast<SD_INT32>(sum);
}

SD_INT32 findbit(SD_UINT32 number, SD_INT32 bit, SD_INT32 wide)
{
    // A bit outside 0 to 15 (wide) or 0 to 7 gives -1, which sets it apart from a clear bit.
    // Number 5 with bit 2 gives 1.
    SD_INT32 highest = wide ? 15 : 7;
    if (bit < 0 || bit > highest)
        return -1;
    return static_cast<SD_INT32>((number >> bit) & 1u);
}

SD_INT32 WWNatoi(const char* text, SD_UINT8* out)
{
    if (text == NULL || out == NULL)
        return -1;
    size_t length = strlen(text);
    size_t stride;
    // The length alone picks the layout: 16 characters for bare pairs, or 23 for pairs with seven
    // separators. stride is the distance from one pair to the next.
    if (length == 2 * kWwnLength) {
        stride = 2;
    } else if (length == 3 * kWwnLength - 1) {
        stride = 3;
    } else {
        CoreLogMessage(CORE_MSG_DEBUG, "WWNatoi: %s is missing characters.", text);
        return -1;
    }
    for (size_t i = 0; i < kWwnLength; ++i) {
        const char* at = text + i * stride;
        // Bytes are stored as they are parsed, so after a failure out may be partly filled.
        if (!ParseHexPair(at, &out[i])) {
            CoreLogMessage(CORE_MSG_DEBUG, "WWNatoi: %s is not in valid hex format.", text);
            return -1;
        }
        // The last pair has no separator after it and is left out of the test. The reported
        // position counts from 0.
        if (stride == 3 && i + 1 < kWwnLength && !IsWwnSeparator(at[2])) {
            CoreLogMessage(CORE_MSG_DEBUG, "WWNatoi: %s character position %d is not a hyphen.", text,
                           static_cast<int>(i * stride + 2));
            return -1;
        }
    }
    return 0;
}

SD_INT32 PortIDatoi(const char* text, SD_UINT8* out)
{
    if (text == NULL || out == NULL)
        return -1;
    // Same scheme as WWNatoi with three bytes, so "010203" and "01-02-03" both give 1, 2, 3. Only
    // a hyphen is accepted as separator here.
    size_t length = strlen(text);
    size_t stride;
    if (length == 2 * kPortIdLength) {
        stride = 2;
    } else if (length == 3 * kPortIdLength - 1) {
        stride = 3;
    } else {
        CoreLogMessage(CORE_MSG_DEBUG, "Port ID %s is invalid!", text);
        return -1;
    }
    for (size_t i = 0; i < kPortIdLength; ++i) {
        const char* at = text + i * stride;
        if (!ParseHexPair(at, &out[i])) {
            CoreLogMessage(CORE_MSG_DEBUG, "%s is not in valid hex format.", text);
            return -1;
        }
        if (stride == 3 && i + 1 < kPortIdLength && at[2] != '-') {
            CoreLogMessage(CORE_MSG_DEBUG, "%s character position %d is not a hyphen.", text,
                           static_cast<int>(i * stride + 2));
            return -1;
        }
    }
    return 0;
}

SD_INT32 FillDataPattern(const char* text, SD_UINT8* out, size_t outSize)
{
    if (text == NULL || out == NULL)
        return -1;
    // A hyphen anywhere switches to steps of three, so "AA-55" fills AA and 55.
    size_t stride = strchr(text, '-') != NULL ? 3 : 2;
    size_t length = strlen(text);
    size_t n = 0;
    // Filling stops at outSize without an error and ignores the remaining text. A shorter pattern
    // leaves the rest of out untouched.
    for (size_t i = 0; i < length && n < outSize; i += stride) {
        // An odd digit at the end is refused, because its partner is the terminator: "ABC" fails
        // at "C".
        if (!ParseHexPair(text + i, &out[n]))
            return -1;
        ++n;
    }
    return 0;
}

SD_INT32 GetStringWWN(const SD_UINT8* wwn, char* out, size_t len)
{
    if (wwn == NULL || out == NULL)
        return -1;
    // Reads eight bytes and needs 17 bytes of room. snprintf returns the full length, 16, even
    // when len cuts the text.
    return snprintf(out, len, "%02x%02x%02x%02x%02x%02x%02x%02x", wwn[0], wwn[1], wwn[2], wwn[3], wwn[4], wwn[5],
                    wwn[6], wwn[7]);
}

SD_INT32 GetStringPortID(const SD_UINT8* id, char* out, size_t len)
{
    if (id == NULL || out == NULL)
        return -1;
    // Needs seven bytes of room and returns 6, even when the text is cut.
    return snprintf(out, len, "%02x%02x%02x", id[0], id[1], id[2]);
}

SD_INT32 IsWwpnValid(const SD_UINT8* wwn)
{
    if (wwn == NULL)
        return 0;
    // A name is refused when all eight bytes equal the same filler; a single differing byte lets
    // it pass.
    const SD_UINT8 fillers[] = {0x00, 0xFF, 0x30};
    for (SD_UINT8 filler : fillers) {
        size_t same = 0;
        while (same < kWwnLength && wwn[same] == filler)
            ++same;
        if (same == kWwnLength)
            return 0;
    }
    return 1;
}

SD_INT32 StringToArray(const char* text, size_t len, SD_UINT8* out)
{
    if (text == NULL || out == NULL)
        return -1;
    // Copies exactly len bytes without a terminator. Text of another length leaves out untouched,
    // and the result is 0 either way.
    if (strlen(text) == len)
        memcpy(out, text, len);
    return 0;
}

float PercentageToSpeed(SD_UINT32 percent, SD_UINT32 maxSpeed)
{
    // Takes the percentage of maxSpeed scaled by 1.0625: 50 percent of 8 is 0.5 * 8.5 = 4.25.
    return static_cast<float>(percent * 0.01 * (maxSpeed * 1.0625));
}

SD_UINT32 ConvertPortSpeedToDecimal(SD_UINT32 speed)
{
    return speed == 16 ? 10 : speed;
}
