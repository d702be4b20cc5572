// The version-control file reader over arbitrary file contents.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "versioncontrol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        mkdir(FUZZ_TMP, 0755);
        return std::string(FUZZ_TMP) + "/version-control-" + std::to_string(getpid()) + ".properties";
    }();
    FILE* file = fopen(path.c_str(), "wb");
    if (file == NULL)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    BuildFlashCtrListFromFile(path.c_str());
    DeleteFlashCtrVersionList();
    return 0;
}
