// Configuration directory: where the adapter property file is found.
#include <cstdio>
#include <cstring>

#include "configpath.h"
#include "oss.h"
#include "tolm.h"
#include "utils.h"

namespace {

const char kAdapterPropertyFile[] = "adapters.properties";

bool AdapterPropertyFileIn(const char* directory)
{
    char path[512];
    int written = snprintf(path, sizeof(path), "%s/%s", directory, kAdapterPropertyFile);
    return written > 0 && static_cast<size_t>(written) < sizeof(path) && isFileExists(path);
}

}  // namespace

int getConfigPath()
{
    static const char* const kAlternates[] = {"/etc/", "/tmp/"};
    bool found = AdapterPropertyFileIn(OSSGetConfigPath());
    for (size_t i = 0; !found && i < sizeof(kAlternates) / sizeof(kAlternates[0]); ++i) {
        OSSSetConfigPath(kAlternates[i], static_cast<SD_UINT32>(strlen(kAlternates[i])));
        found = AdapterPropertyFileIn(kAlternates[i]);
    }
    if (!found) {
        vrnxPrint("Configuration files not found in default or alternate paths!");
        return 5;
    }
    TolmSetInstallationDir(OSSGetConfigPath(), strlen(OSSGetConfigPath()));
    return 0;
}
