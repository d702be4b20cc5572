// The version-control file reader over arbitrary contents, from memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "versioncontrol.h"

// The reader's warnings about skipped lines go to stdout, which is discarded.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (file == nullptr)
        return 0;
    BuildFlashCtrListFromStream(file);
    fclose(file);
    DeleteFlashCtrVersionList();
    return 0;
}
