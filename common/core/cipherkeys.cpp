// Cipher keys taken from the settings file.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "cipherkeys.h"
#include "corelog.h"
#include "prefs.h"

namespace {

// Copies the setting's value into value; false when the file or the key is missing.
bool ReadSetting(const char* key, char* value, size_t valueSize)
{
    FILE* file = PrefOpenPreferenceFile(CoreGetConfigFileName());
    if (file == NULL)
        return false;
    const char* found = PrefGetProperty(file, key);
    // A value that does not fit with its terminator is refused, not cut, so a shortened key is
    // never used.
    bool ok = found != NULL && strlen(found) < valueSize;
    if (ok)
        snprintf(value, valueSize, "%s", found);
    PrefClosePreferenceFile(file);
    return ok;
}

// Expects a hex digit and does not check it; CoreGetHexCipherKey tests the whole text first. 'F'
// becomes 'f' - 'a' + 10 = 15.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

}  // namespace

// Success returns the key's length, not 0, so callers must test for a negative result.
SD_INT32 CoreGetAdapterPropertiesKey(char* key, size_t keySize)
{
    if (key == NULL || keySize == 0 || !ReadSetting(PREF_KEY_ADAPTER_PROPERTIES_KEY, key, keySize)) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetAdapterPropertiesKey: %s not set", PREF_KEY_ADAPTER_PROPERTIES_KEY);
        return -1;
    }
    return static_cast<SD_INT32>(strlen(key));
}

SD_INT32 CoreGetHexCipherKey(SD_UINT8 key[HEX_CIPHER_KEY_LENGTH])
{
    char text[2 * HEX_CIPHER_KEY_LENGTH + 2];
    // Exactly two hex digits per key byte are required. On failure key is left unwritten.
    if (!ReadSetting(PREF_KEY_HEX_CIPHER_KEY, text, sizeof(text)) || strlen(text) != 2 * HEX_CIPHER_KEY_LENGTH ||
        strspn(text, "0123456789abcdefABCDEF") != 2 * HEX_CIPHER_KEY_LENGTH) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetHexCipherKey: %s not set", PREF_KEY_HEX_CIPHER_KEY);
        return -1;
    }
    // The first digit of each pair is the high half: "3f" gives 3 << 4 | 15 = 0x3F.
    for (size_t i = 0; i < HEX_CIPHER_KEY_LENGTH; ++i)
        key[i] = static_cast<SD_UINT8>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    return 0;
}
