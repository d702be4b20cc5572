// Fuzzes the adapter property file readers from memory: the bytes are read as plain text, as
// cipher text, and enciphered first so that the enciphered reader parses them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "krcoutil.h"
#include "subsystemlist.h"

namespace {

// One Blowfish context, built from this fixed key, serves both the enciphering and the enciphered
// reader, so text enciphered here deciphers back to the input and reaches the parser. Each helper
// deletes the list it builds before it returns, so the passes share nothing but that context.
const char kKey[] = "fuzz-key-0123456789abcdefghijklmno";  // 34 characters

void ReadPlain(const uint8_t* data, size_t size)
{
    // The cast only satisfies the signature of fmemopen: mode "r" keeps the input from being
    // written.
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (file == nullptr)
        return;
    SubSystemIDList* plain = BuildSubSystemListFromStream(file, "adapters.properties");
    FindSubSystemInSubSystemList(plain, 0x0100, 0x1077);
    CountSubSystemID(plain);
    DeleteSubSystemIDList(&plain);
    fclose(file);
}

const BLOWFISH_CTX& Context()
{
    // The key setup runs on the first call only, and later inputs reuse the result.
    static BLOWFISH_CTX context = [] {
        BLOWFISH_CTX c;
        BlowfishInit(&c, reinterpret_cast<const SD_UINT8*>(kKey), ADAPTER_PROPERTIES_KEY_LENGTH);
        return c;
    }();
    return context;
}

void ReadEnciphered(const std::vector<uint8_t>& cipher)
{
    SubSystemIDList* list = BuildSubSystemListFromEncryptedBuffer(cipher.data(), cipher.size(), &Context());
    PrintSubSystemIDList(list);
    DeleteSubSystemIDList(&list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ReadPlain(data, size);
    // Blowfish works on blocks of 8 bytes, so the size is rounded up and the tail stays zero: 13
    // bytes become 16 with 3 zeros, while 16 stay 16.
    std::vector<uint8_t> blocks((size + 7) & ~static_cast<size_t>(7), 0);
    memcpy(blocks.data(), data, size);
    ReadEnciphered(blocks);
    std::vector<uint8_t> cipher(blocks.size());
    BlowfishEncryptBuffer(&Context(), cipher.data(), blocks.data(), static_cast<SD_UINT32>(blocks.size()));
    ReadEnciphered(cipher);
    return 0;
}
