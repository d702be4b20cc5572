// Configuration directory: where the adapter property file is found.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "configpath.h"
#include "corelog.h"
#include "oss.h"
#include "tolm.h"
#include "utils.h"

namespace {

const char kAdapterPropertyFile[] = "adapters.properties";
const char kSharedTemporaryDir[] = "/tmp/";

bool AdapterPropertyFileIn(const char* directory)
{
    char path[512];
    // snprintf returns the length it needed, so a path that was cut is refused instead of testing
    // some other file. Existence comes before the ownership test, which keeps warnings to files
    // that are there.
    int written = snprintf(path, sizeof(path), "%s/%s", directory, kAdapterPropertyFile);
    return written > 0 && static_cast<size_t>(written) < sizeof(path) && isFileExists(path) &&
           IsTrustedConfigFile(path);
}

// Whether the file lies directly in "/tmp" (doubled slashes included).
bool InSharedTemporaryDir(const char* path)
{
    const char* name = strrchr(path, '/');
    if (name == NULL)
        return false;
    size_t dirLength = static_cast<size_t>(name - path);
    // A directory given as "/tmp/" produces "/tmp//adapters.properties"; its last slash gives
    // length 5, and this step brings it to the 4 compared below.
    while (dirLength > 1 && path[dirLength - 1] == '/')
        dirLength--;
    return dirLength == 4 && strncmp(path, "/tmp", 4) == 0;
}

}  // namespace

bool IsTrustedConfigFile(const char* path)
{
    if (path == NULL)
        return false;
    // Files elsewhere are accepted without a look at their owner or mode.
    if (!InSharedTemporaryDir(path))
        return true;
    struct stat info;
    const char* reason = NULL;
    // lstat examines a link itself, so a link in "/tmp" is refused as not regular. The later
    // branches may read info because lstat has succeeded by then.
    if (lstat(path, &info) != 0)
        reason = "it cannot be examined";
    else if (!S_ISREG(info.st_mode))
        reason = "it is not a regular file";
    else if (info.st_uid != 0)
        reason = "it is not owned by root";
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        reason = "it is writable by group or others";
    if (reason == NULL)
        return true;
    TolmLogMessage(CORE_MSG_WARNING, "Ignoring %s: %s!", path, reason);
    return false;
}

int getConfigPath()
{
    static const char* const kAlternates[] = {"/etc/", kSharedTemporaryDir};
    // Search order is the current directory, "/etc/", then "/tmp/"; the first match wins.
    bool found = AdapterPropertyFileIn(OSSGetConfigPath());
    for (size_t i = 0; !found && i < sizeof(kAlternates) / sizeof(kAlternates[0]); ++i) {
        // Set before the test, so the matching directory is already current when the loop ends. If
        // none matches, "/tmp/" stays set.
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
