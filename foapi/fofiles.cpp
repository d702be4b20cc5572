// File procedures of the persistent store: whole-file reads, rewrites through a temporary
// file in the target's folder, backups, and the module dependency update.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foapi_internal.h"

// Replaces files as a whole, so that a reader finds either the old or the new content, never a
// half-written one. Text goes to a temporary file in the target's folder, is flushed and then
// renamed over the target. A caller that may need to undo a change passes a backup path to the
// replace call and the same path to the restore call. The remaining procedures vet module names
// before use and run depmod as a child process.
extern char** environ;

namespace {

const char kDepmodPath[] = "/sbin/depmod";
const size_t kMaxModuleName = 31;

// write may take only part of the data, so the loop advances by what was accepted. A signal
// repeats the call, while a result of 0 counts as failure because the loop would otherwise spin.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes text to a new temporary file beside path and renames it over path.
bool WriteBeside(const char* path, const std::string& text)
{
    std::string dir(path);
    size_t slash = dir.rfind('/');
    // The temporary file must share the target's file system, as rename cannot cross it. "/etc/a"
    // gives "/etc", "/a" gives "/" and a bare "a" gives ".".
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash == 0 ? 1 : slash);
    std::string name = dir + "/.krtmp.XXXXXX";
    std::vector<char> temp(name.begin(), name.end());
    temp.push_back('\0');
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp creates the file for its owner only, hence the mode change. fsync comes before the
    // rename so that the new name does not point to data still unwritten after a crash.
    bool done = fchmod(fd, 0644) == 0 && WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even when an earlier
    // step failed.
    done = close(fd) == 0 && done;
    if (done && rename(temp.data(), path) == 0)
        return true;
    unlink(temp.data());
    return false;
}

}  // namespace

bool FoModuleNameValid(const char* name)
{
    if (name == NULL)
        return false;
    // Looks at 32 bytes at most, so an unterminated name is refused as too long without a further
    // read.
    size_t length = strnlen(name, kMaxModuleName + 1);
    if (length == 0 || length > kMaxModuleName)
        return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (!isalnum(c) && c != '_')
            return false;
    }
    return true;
}

// The pointer leads into the adapter table, so callers must not free it.
const char* FoInstanceModule(SD_UINT32 instance)
{
    if (instance >= SD_MAX_API_INSTANCES)
        return NULL;
    const char* name = api_priv_data[instance].DriverModuleName;
    return FoModuleNameValid(name) ? name : NULL;
}

bool FoReadFile(const char* path, size_t maxSize, std::string* text)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= maxSize;
    if (ok) {
        text->assign(static_cast<size_t>(st.st_size), '\0');
        size_t got = 0;
        while (ok && got < text->size()) {
            ssize_t n = read(fd, &(*text)[got], text->size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            // A read of 0 before the expected size means the file shrank after fstat; that fails
            // rather than returning text padded with zero bytes.
            ok = n > 0;
            got += ok ? static_cast<size_t>(n) : 0;
        }
    }
    close(fd);
    return ok;
}

bool FoReplaceFile(const char* path, const std::string& text, const char* backupPath)
{
    if (backupPath != NULL) {
        std::string old;
        if (!FoReadFile(path, SIZE_MAX / 2, &old)) {
            // A leftover backup must go, or FoRestoreFile would later bring back content from an
            // earlier rewrite.
            if (unlink(backupPath) != 0 && errno != ENOENT)
                return false;
        } else if (!WriteBeside(backupPath, old)) {
            return false;
        }
    }
    return WriteBeside(path, text);
}

// The rename uses up the backup, so call this once per FoReplaceFile that was given the same
// backupPath; a second call would find no backup and delete path.
bool FoRestoreFile(const char* path, const char* backupPath)
{
    if (rename(backupPath, path) == 0)
        return true;
    // No backup: there was no file before the failed rewrite.
    return errno == ENOENT && (unlink(path) == 0 || errno == ENOENT);
}

bool FoRunDepmod()
{
    char arg0[] = "depmod";
    char arg1[] = "-a";
    char* argv[] = {arg0, arg1, NULL};
    pid_t pid = 0;
    if (posix_spawn(&pid, kDepmodPath, NULL, NULL, argv, environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
