// Fuzzes the adapter property file readers: the bytes are read as plain text and as an enciphered file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "subsystemlist.h"

namespace {

const char kKey[] = "fuzz-key-0123456789abcdefghijklmno";  // 34 characters

void ReadBoth(const char* path)
{
    SubSystemIDList* plain = BuildSubSystemListFromFile(path);
    FindSubSystemInSubSystemList(plain, 0x0100, 0x1077);
    CountSubSystemID(plain);
    DeleteSubSystemIDList(&plain);
    SubSystemIDList* enciphered = BuildSubSystemListFromEncryptedFile(path, kKey, ADAPTER_PROPERTIES_KEY_LENGTH);
    PrintSubSystemIDList(enciphered);
    DeleteSubSystemIDList(&enciphered);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = memfd_create("adapters.properties", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) == static_cast<ssize_t>(size)) {
        char path[64];
        snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
        ReadBoth(path);
    }
    close(fd);
    return 0;
}
