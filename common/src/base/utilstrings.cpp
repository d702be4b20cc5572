// Text comparison, cleaning, trimming and sub-texts.
#include <cctype>
#include <cstring>

#include "corememory.h"
#include "corestrings.h"
#include "utils.h"

namespace {

// left, right and mid each keep a static buffer of this size, so the largest len they accept is
// 1023, which leaves a byte for the terminator.
const size_t kStaticTextSize = 1024;
// Without case sensitivity, strnistr compares just the first 255 characters of each text.
const size_t kCompareCopyLength = 255;

// Copies the characters the filter keeps, skipping one leading white-space character.
template <typename Keep>
size_t FilterText(const char* in, char* out, Keep keep)
{
    // out needs room for the whole input and its terminator. Writing does not overtake reading, so
    // in and out may be the same buffer here.
    const char* p = in;
    if (isspace(static_cast<unsigned char>(*p)))
        ++p;
    size_t n = 0;
    for (; *p != '\0'; ++p) {
        if (keep(static_cast<unsigned char>(*p)))
            out[n++] = *p;
    }
    out[n] = '\0';
    return n;
}

bool KeepPrintable(unsigned char c)
{
    return isalnum(c) || ispunct(c) || isspace(c);
}

void CopyStretch(char* buffer, const char* from, size_t len)
{
    memcpy(buffer, from, len);
    buffer[len] = '\0';
}

}  // namespace

// 0 means equal apart from case. The other codes tell why not: -1 for NULL or a differing
// character, -2 for empty a, -3 for empty b, -4 for different lengths. They give no sort order,
// and two empty texts count as unequal.
int striscmp(const char* a, const char* b)
{
    if (a == NULL || b == NULL)
        return -1;
    if (*a == '\0')
        return -2;
    if (*b == '\0')
        return -3;
    // Equal lengths let the loop below watch the end of a alone.
    if (strlen(a) != strlen(b))
        return -4;
    for (; *a != '\0'; ++a, ++b) {
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b)))
            return -1;
    }
    return 0;
}

int strnistr(const char* text, const char* part, int caseSensitive)
{
    if (text == NULL || part == NULL)
        return 0;
    if (caseSensitive)
        return strstr(text, part) != NULL;
    // Copies are lowered because strtolower changes its text in place.
    char lowText[kCompareCopyLength + 1];
    char lowPart[kCompareCopyLength + 1];
    strncpy(lowText, text, kCompareCopyLength);
    // strncpy adds no terminator when the source has 255 or more characters.
    lowText[kCompareCopyLength] = '\0';
    strncpy(lowPart, part, kCompareCopyLength);
    lowPart[kCompareCopyLength] = '\0';
    strtolower(lowText);
    strtolower(lowPart);
    return strstr(lowText, lowPart) != NULL;
}

void strtolower(char* text)
{
    if (text == NULL)
        return;
    for (; *text != '\0'; ++text)
        *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

// Lowers in place like strtolower, but returns its argument so that calls can be nested.
char* strtolwr(char* text)
{
    if (text == NULL)
        return NULL;
    for (char* p = text; *p != '\0'; ++p) {
        if (isupper(static_cast<unsigned char>(*p)))
            *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    }
    return text;
}

// Returns the number of characters kept and empties out when there is no input. CleanStr2 applies
// the same filter but returns a status, and leaves out untouched on empty input.
int CleanStr(const char* in, char* out)
{
    if (out == NULL)
        return 0;
    if (in == NULL || *in == '\0') {
        *out = '\0';
        return 0;
    }
    return static_cast<int>(FilterText(in, out, KeepPrintable));
}

int CleanStr2(const char* in, char* out)
{
    if (in == NULL || out == NULL || *in == '\0')
        return -1;
    FilterText(in, out, KeepPrintable);
    return 0;
}

int CleanStr3(const char* in, char* out)
{
    if (in == NULL || out == NULL || *in == '\0')
        return -1;
    // Joins what is left once other characters are dropped: "v1.2-b3" gives "1.23".
    FilterText(in, out, [](unsigned char c) { return isdigit(c) || c == '.'; });
    return 0;
}

int CleanDeviceStr(const char* in, char* out)
{
    if (in == NULL || out == NULL || *in == '\0')
        return -1;
    // Clears the output before the input is read, so in and out must be different buffers, with
    // out at least as long as in plus its terminator.
    memset(out, 0, strlen(in) + 1);
    FilterText(in, out, [](unsigned char c) {
        return isalnum(c) || c == '.' || c == '-' || c == '/' || c == '(' || c == ')' || isspace(c);
    });
    return 0;
}

int StripEndWhiteSpace(const char* in, char* out)
{
    if (in == NULL || out == NULL || *in == '\0')
        return -1;
    // Drops white space anywhere, not just at the end: "a b " gives "ab".
    FilterText(in, out, [](unsigned char c) { return isalnum(c) || ispunct(c); });
    return 0;
}

void RTrim(char* text)
{
    CoreRTrim(text);
}

void LTrim(char* text)
{
    CoreLTrim(text);
}

void Trim(char* text)
{
    CoreTrim(text);
}

// Returns a new block that the caller must release with CoreFree, or NULL when the stretch does
// not lie wholly inside the text. "abcdef" with 2 and 3 gives "cde", and len 0 gives an empty
// text.
char* substring(const char* text, int begin, int len)
{
    if (text == NULL || begin < 0 || len < 0)
        return NULL;
    size_t length = strlen(text);
    if (static_cast<size_t>(begin) > length || static_cast<size_t>(begin) + static_cast<size_t>(len) > length)
        return NULL;
    // The copy below brings no terminator; it relies on the extra byte being zeroed by the
    // allocation.
    char* part = static_cast<char*>(CoreZMalloc(static_cast<size_t>(len) + 1));
    if (part != NULL)
        memcpy(part, text + begin, static_cast<size_t>(len));
    return part;
}

char* left(const char* text, int len)
{
    // The caller must not free the result, and the next call to left reuses it. right and mid have
    // buffers of their own, so one result of each can be used together.
    static char buffer[kStaticTextSize];
    if (len < 0 || static_cast<size_t>(len) >= kStaticTextSize)
        return NULL;
    if (text != NULL && static_cast<size_t>(len) <= strlen(text))
        CopyStretch(buffer, text, static_cast<size_t>(len));
    return buffer;
}

char* right(const char* text, int len)
{
    static char buffer[kStaticTextSize];
    if (len < 0 || static_cast<size_t>(len) >= kStaticTextSize)
        return NULL;
    if (text != NULL) {
        size_t length = strlen(text);
        if (static_cast<size_t>(len) <= length)
            CopyStretch(buffer, text + length - static_cast<size_t>(len), static_cast<size_t>(len));
    }
    return buffer;
}

char* mid(const char* text, int start, int len)
{
    static char buffer[kStaticTextSize];
    if (len < 0 || static_cast<size_t>(len) >= kStaticTextSize)
        return NULL;
    if (text != NULL && start >= 0) {
        size_t length = strlen(text);
        // start counts from 0, so "abcdef" with 1 and 3 gives "bcd". Adding as size_t avoids an
        // int overflow for large arguments.
        if (static_cast<size_t>(start) + static_cast<size_t>(len) <= length)
            CopyStretch(buffer, text + start, static_cast<size_t>(len));
    }
    return buffer;
}
