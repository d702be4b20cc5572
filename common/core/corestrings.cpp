// Text classification and text routines of the core library's configuration file.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "corelog.h"
#include "corememory.h"
#include "corestrings.h"

namespace {

// Classifies characters and words of the configuration file, and trims, cuts and splits its texts.
// Fixed group and setting names are matched whole and without regard to case, while member group
// names are recognised by a case-sensitive substring. Classification leaves the text alone;
// trimming and the remote-name routines change it in place, so they need writable memory.
// CoreGetSubString hands out a new block that the caller releases with CoreFree.
bool EqualsIgnoringCase(const char* text, const char* word)
{
    return text != NULL && strcasecmp(text, word) == 0;
}

// count must match the length of words, since nothing marks the end of the array.
bool EqualsAny(const char* text, const char* const* words, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (EqualsIgnoringCase(text, words[i]))
            return true;
    }
    return false;
}

bool Contains(const char* text, const char* part)
{
    return text != NULL && strstr(text, part) != NULL;
}

// Blanks are accepted anywhere and an empty text passes, so 12 34 counts as an integer while -5
// does not.
template <typename Test>
BOOL AllCharacters(const char* text, Test test)
{
    if (text == NULL)
        return FALSE;
    for (const char* p = text; *p != '\0'; ++p) {
        // The ctype functions need a non-negative value, and char may be signed.
        unsigned char c = static_cast<unsigned char>(*p);
        if (!test(c) && !isspace(c))
            return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL CoreIsCommentChar(char c) { return c == '!' || c == '#'; }
BOOL CoreIsLeftBraceChar(char c) { return c == '{'; }
BOOL CoreIsRightBraceChar(char c) { return c == '}'; }
// strchr also finds the terminating null, so that character is ruled out first.
BOOL CoreIsDelimiterChar(char c) { return c != '\0' && strchr("=;{} '()[]", c) != NULL; }
BOOL CoreIsOperatorChar(char c) { return c != '\0' && strchr("!%*+-/<>^", c) != NULL; }
BOOL CoreIsAssignmentChar(char c) { return c == '='; }

// NULL counts as empty here, whereas the digit tests return FALSE for it.
BOOL CoreIsEmptyStr(const char* text)
{
    if (text == NULL)
        return TRUE;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!isspace(static_cast<unsigned char>(*p)))
            return FALSE;
    }
    return TRUE;
}

BOOL CoreIsIntegerStr(const char* text)
{
    return AllCharacters(text, [](unsigned char c) { return isdigit(c) != 0; });
}

BOOL CoreIsHexaDecimalStr(const char* text)
{
    return AllCharacters(text, [](unsigned char c) { return isxdigit(c) != 0; });
}

// A comment character in any position counts, so a#b is a comment text too.
BOOL CoreIsCommentStr(const char* text)
{
    return text != NULL && strpbrk(text, "!#") != NULL;
}

BOOL CoreIsAuthElsGroupStr(const char* text) { return EqualsIgnoringCase(text, "auth-els"); }
BOOL CoreIsDisabledRemotesGroupStr(const char* text) { return EqualsIgnoringCase(text, "disabled_remotes"); }
BOOL CoreIsRekeyConfigGroupStr(const char* text) { return EqualsIgnoringCase(text, "rekey_config"); }
BOOL CoreIsSharedSecretConfigGroupStr(const char* text) { return EqualsIgnoringCase(text, "shared_secret_config"); }
BOOL CoreIsAlgorithmConfigGroupStr(const char* text) { return EqualsIgnoringCase(text, "algorithm_config"); }
// disabled_remotes does not match, because an s follows remote there.
BOOL CoreIsRemoteMemberGroupStr(const char* text) { return Contains(text, "remote_"); }

BOOL CoreIsRekeyMemberGroupStr(const char* text)
{
    // rekey_time and reauth_rekey_jitter contain the same substring but are settings. rekey_config
    // still passes, so a caller has to tell it apart with its own test.
    return Contains(text, "rekey_") && !EqualsIgnoringCase(text, "rekey_time") &&
           !EqualsIgnoringCase(text, "reauth_rekey_jitter");
}

// shared_secret alone lacks the last underscore and fails, but shared_secret_config passes.
BOOL CoreIsSharedSecretGroupStr(const char* text) { return Contains(text, "shared_secret_"); }

BOOL CoreIsAuthElsMemberGroupStr(const char* text)
{
    static const char* const kWords[] = {"load", "vmware"};
    return EqualsAny(text, kWords, 2);
}

BOOL CoreIsDisabledRemoteGroupMemberStr(const char* text)
{
    static const char* const kWords[] = {"wwpn", "wwpn_separator"};
    return EqualsAny(text, kWords, 2);
}

BOOL CoreIsRekeyConfigGroupMemberStr(const char* text)
{
    static const char* const kWords[] = {"reauth_time",         "rekey_time",           "disable_encryption",
                                         "reauth_rekey_jitter", "ike_auth_direct_child", "override_lower_limits"};
    return EqualsAny(text, kWords, 6);
}

BOOL CoreIsSharedSecretGroupMemberStr(const char* text) { return EqualsIgnoringCase(text, "shared_secret"); }

BOOL CoreIsAlgorithmConfigGroupMemberStr(const char* text)
{
    static const char* const kWords[] = {"esp_proposal", "ike_proposal"};
    return EqualsAny(text, kWords, 2);
}

BOOL CoreIsAlgorithmConfigGroupMemberEspStr(const char* text) { return EqualsIgnoringCase(text, "esp_proposal"); }
BOOL CoreIsAlgorithmConfigGroupMemberIkeStr(const char* text) { return EqualsIgnoringCase(text, "ike_proposal"); }

// Removes spaces and tabs; a trailing newline stops it.
void CoreRTrim(char* text)
{
    if (text == NULL)
        return;
    size_t len = strlen(text);
    while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\t'))
        text[--len] = '\0';
}

// If the copy cannot be allocated, the text keeps its leading blanks.
void CoreLTrim(char* text)
{
    if (text == NULL)
        return;
    size_t len = strlen(text);
    char* copy = static_cast<char*>(CoreZMalloc(len + 1));
    if (copy == NULL)
        return;
    memcpy(copy, text, len + 1);
    const char* start = copy + strspn(copy, " \t");
    memmove(text, start, strlen(start) + 1);
    CoreFree(copy);
}

void CoreTrim(char* text)
{
    CoreRTrim(text);
    // Trimming the right end first leaves an all-blank text empty, which saves the allocation.
    if (text != NULL && *text != '\0')
        CoreLTrim(text);
}

// Both indexes are inclusive: 2 and 4 of remote give mot. A right index one below the left gives
// an empty string, and indexes out of range give NULL.
char* CoreGetSubString(const char* text, SD_INT32 leftIndex, SD_INT32 rightIndex)
{
    if (text == NULL)
        return NULL;
    SD_INT32 length = static_cast<SD_INT32>(strlen(text));
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSubString: str=%s len=%d", text, length);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSubString: left=%d right=%d", leftIndex, rightIndex);
    if (rightIndex < leftIndex - 1 || leftIndex < 0 || rightIndex >= length)
        return NULL;
    SD_INT32 size = rightIndex - leftIndex + 1;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSubString: size=%d", size);
    char* part = static_cast<char*>(CoreZMalloc(static_cast<size_t>(size) + 1));
    if (part == NULL)
        return NULL;
    // The extra byte from the zero-filling allocator ends the string.
    memcpy(part, text + leftIndex, static_cast<size_t>(size));
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSubString: subStr=%s", part);
    return part;
}

// Cuts text at its first two underscores and reads the number between them: remote_12_x gives 12
// and leaves remote in text. Without an underscore it returns -1; without digits atoi gives 0.
SD_INT16 CoreGetRemoteNameID(char* text)
{
    if (text == NULL)
        return -1;
    char* first = strchr(text, '_');
    if (first == NULL)
        return -1;
    *first = '\0';
    char* number = first + 1;
    char* next = strchr(number, '_');
    if (next != NULL)
        *next = '\0';
    return static_cast<SD_INT16>(atoi(number));
}

char* CoreGetRemotePortWWN(char* text)
{
    for (char* p = text; p != NULL && *p != '\0'; ++p) {
        if (*p == '=')
            *p = '\0';
    }
    return NULL;
}
