// Blowfish over hexadecimal text for short secrets, keyed with the 7-byte settings key.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "cipherkeys.h"
#include "corememory.h"
#include "hexcipher.h"
#include "krcoutil.h"

namespace {

SD_UINT8 HexValue(char c)
{
    // The cast keeps a negative char away from isdigit, whose argument must be EOF or fit an
    // unsigned char.
    if (isdigit(static_cast<unsigned char>(c)))
        return static_cast<SD_UINT8>(c - '0');
    // 'B' is lowered to 'b', and 'b' - 'a' + 10 gives 11. Characters that are not hex digits fall
    // through to 0 rather than raise an error.
    if (isxdigit(static_cast<unsigned char>(c)))
        return static_cast<SD_UINT8>(tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    return 0;
}

void ConvertPairs(SD_UINT8* out, const char* hexText, size_t pairs)
{
    // The high digit comes first: "4f" gives 4 << 4 | 15, which is 0x4F.
    for (size_t i = 0; i < pairs; ++i)
        out[i] = static_cast<SD_UINT8>(HexValue(hexText[2 * i]) << 4 | HexValue(hexText[2 * i + 1]));
}

// Builds the key schedule from the settings key; NULL when the key is missing or memory runs out.
BLOWFISH_CTX* CreateHexContext()
{
    SD_UINT8 key[HEX_CIPHER_KEY_LENGTH];
    if (CoreGetHexCipherKey(key) != 0)
        return NULL;
    BLOWFISH_CTX* context = static_cast<BLOWFISH_CTX*>(CoreZMalloc(sizeof(BLOWFISH_CTX)));
    if (context != NULL)
        BlowfishInit(context, key, HEX_CIPHER_KEY_LENGTH);
    return context;
}

}  // namespace

void ConvertEncodedStringToByteArray(SD_UINT8* out, const char* hexText)
{
    if (out != NULL && hexText != NULL)
        ConvertPairs(out, hexText, strlen(hexText) / 2);
}

void ConvertByteArrayToEncodedString(char* out, const SD_UINT8* bytes, SD_UINT32 count)
{
    if (out == NULL || bytes == NULL)
        return;
    // The size of 3 leaves room for two digits and a terminator, which the next pair overwrites;
    // out needs 2 * count + 1 characters.
    for (SD_UINT32 i = 0; i < count; ++i)
        snprintf(out + 2 * i, 3, "%02x", bytes[i]);
    out[2 * count] = '\0';
}

SD_INT32 CoreEncryptHexBuffer(char* out, size_t outSize, const char* clearText)
{
    if (out == NULL || clearText == NULL)
        return -1;
    size_t length = strlen(clearText);
    // Rounds up to whole 8-byte Blowfish blocks: 9 characters give 16 bytes, so out needs 32
    // digits plus the terminator, 33 in all. Empty text rounds to 0 and is refused.
    size_t rounded = (length + 7) & ~static_cast<size_t>(7);
    if (rounded == 0 || outSize < 2 * rounded + 1)
        return -1;
    SD_UINT8* clear = static_cast<SD_UINT8*>(CoreZMalloc(rounded));
    SD_UINT8* cipher = static_cast<SD_UINT8*>(CoreZMalloc(rounded));
    BLOWFISH_CTX* context = clear != NULL && cipher != NULL ? CreateHexContext() : NULL;
    SD_INT32 result = -1;
    if (context != NULL) {
        memcpy(clear, clearText, length);
        BlowfishEncryptBuffer(context, cipher, clear, static_cast<SD_UINT32>(rounded));
        ConvertByteArrayToEncodedString(out, cipher, static_cast<SD_UINT32>(rounded));
        result = 0;
    }
    CoreFree(context);
    CoreFree(cipher);
    CoreFree(clear);
    return result;
}

SD_INT32 CoreDecryptHexBuffer(SD_UINT8* out, size_t outSize, const char* hexText, SD_INT16 textLength)
{
    if (out == NULL || hexText == NULL || textLength <= 0)
        return -1;
    // Counting stops at the terminator or at textLength, whichever comes first. 20 digits give
    // count 10 and whole 8: just the full block is decrypted, and no terminator is added to out.
    size_t count = strnlen(hexText, static_cast<size_t>(textLength)) / 2;
    size_t whole = count & ~static_cast<size_t>(7);
    if (count == 0 || outSize < whole)
        return -1;
    SD_UINT8* cipher = static_cast<SD_UINT8*>(CoreZMalloc(count));
    BLOWFISH_CTX* context = cipher != NULL ? CreateHexContext() : NULL;
    SD_INT32 result = -1;
    if (context != NULL) {
        ConvertPairs(cipher, hexText, count);
        BlowfishDecryptBuffer(context, out, cipher, static_cast<SD_UINT32>(whole));
        result = 0;
    }
    CoreFree(context);
    CoreFree(cipher);
    return result;
}
