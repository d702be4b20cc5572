/*
 * Loads a regular file into a string through one descriptor: type and size are checked on the open
 * file, which is then read to its end.
 */
#include "WholeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads to the end, refusing more than the limit (the file may grow after the size check).
bool ReadAll(int fd, std::string& contents)
{
    char piece[65536];
    for (;;) {
        ssize_t got = read(fd, piece, sizeof(piece));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (contents.size() + static_cast<size_t>(got) > kWholeFileLimit)
            return false;
        contents.append(piece, static_cast<size_t>(got));
    }
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& contents)
{
    contents.clear();
    // Without O_NONBLOCK, opening a named pipe that has no writer would wait here, before the type
    // check could refuse it.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
              static_cast<unsigned long long>(status.st_size) <= kWholeFileLimit && ReadAll(fd, contents);
    close(fd);
    // A read that fails midway leaves partial data, so the string is emptied again.
    if (!ok)
        contents.clear();
    return ok;
}
