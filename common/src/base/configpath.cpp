// Configuration directory: where the adapter property file is found.
#include <sys/stat.h>

#include <cerrno>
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
const char kMissing[] = "it does not exist";

bool AdapterPropertyFileIn(const char* directory)
{
    char path[512];
    int written = snprintf(path, sizeof(path), "%s/%s", directory, kAdapterPropertyFile);
    return written > 0 && static_cast<size_t>(written) < sizeof(path) && isFileExists(path) &&
           IsTrustedConfigFile(path);
}

// How deep the path lies below "/tmp" (doubled slashes included): 1 directly in it, 2 in a
// directory of it, and so on; 0 when it does not lie below "/tmp".
int DepthBelowSharedTemporaryDir(const char* path)
{
    if (path[0] != '/')
        return 0;
    int components = 0;
    bool inTmp = false;
    for (const char* p = path; *p != '\0';) {
        while (*p == '/')
            p++;
        if (*p == '\0')
            break;
        const char* end = strchr(p, '/');
        size_t length = end != NULL ? static_cast<size_t>(end - p) : strlen(p);
        if (components == 0)
            inTmp = length == 3 && strncmp(p, "tmp", 3) == 0;
        components++;
        p += length;
    }
    return inTmp ? components - 1 : 0;
}

// Where the path's first `count` components end (slashes between them kept, none after).
size_t ComponentEnd(const char* path, int count)
{
    size_t at = 0;
    for (int components = 0; components < count && path[at] != '\0'; ++components) {
        while (path[at] == '/')
            at++;
        while (path[at] != '/' && path[at] != '\0')
            at++;
    }
    return at;
}

// Why an entry below "/tmp" may not be trusted, or NULL: a directory or a regular file as asked
// (never a symbolic link), owned by root and not writable by group or others; kMissing when the
// entry does not exist.
const char* UntrustedReason(const char* path, bool directory)
{
    struct stat info;
    if (lstat(path, &info) != 0)
        return errno == ENOENT ? kMissing : "it cannot be examined";
    if (directory ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return directory ? "its directory is not a plain directory" : "it is not a regular file";
    if (info.st_uid != 0)
        return directory ? "its directory is not owned by root" : "it is not owned by root";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return directory ? "its directory is writable by group or others" : "it is writable by group or others";
    return NULL;
}

}  // namespace

bool IsTrustedConfigFile(const char* path)
{
    if (path == NULL)
        return false;
    int depth = DepthBelowSharedTemporaryDir(path);
    if (depth < 1)
        return true;
    const char* reason = NULL;
    // Every directory between "/tmp" and the file, then the file itself.
    char directory[4096];
    size_t length = strlen(path);
    if (length >= sizeof(directory))
        reason = "it cannot be examined";
    for (int level = 2; reason == NULL && level <= depth; ++level) {
        size_t end = ComponentEnd(path, level);
        memcpy(directory, path, end);
        directory[end] = '\0';
        reason = UntrustedReason(directory, true);
    }
    if (reason == NULL)
        reason = UntrustedReason(path, false);
    if (reason == NULL)
        return true;
    // A missing template is the ordinary not-found case, not a question of trust.
    TolmLogMessage(reason == kMissing ? CORE_MSG_DEBUG : CORE_MSG_WARNING, "Ignoring %s: %s!", path, reason);
    return false;
}

int getConfigPath()
{
    static const char* const kAlternates[] = {"/etc/", kSharedTemporaryDir};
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
