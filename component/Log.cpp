/*
 * Writes messages to the console and appends them to a log file. The file is opened and closed for
 * each message, so another process such as the flash engine can append in between and the order is
 * kept. OpenForAppend is the single way to the file, for messages and for the engine's descriptor.
 */
#include "Log.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Text.h"

namespace {
const char kLogFolder[] = "/var/vkx";
const char kLogPath[] = "/var/vkx/Component.log";

// "a/b.log" gives "a", "/b.log" gives "/" and "b.log" gives ".".
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

CLog::CLog() : path_(kLogPath), folder_(kLogFolder)
{
    // An existing folder makes this fail without consequence.
    mkdir(kLogFolder, 0755);
    int fd = OpenForAppend();
    if (fd >= 0)
        close(fd);
}

// Relies on path_ being declared before folder_, so that FolderOf reads the path already moved in.
CLog::CLog(std::string path) : path_(std::move(path)), folder_(FolderOf(path_)) {}

int CLog::OpenForAppend() const
{
    // O_NONBLOCK: a named pipe planted at the path is refused instead of waited for.
    int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    // Checks the opened descriptor and not the path, which could change in between.
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    // Non-blocking mode was needed just for the open; later writers, the engine included, get a
    // blocking descriptor. The caller closes it.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool CLog::FolderIsDirectory() const
{
    struct stat status;
    return stat(folder_.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

CLog& CLog::Write(const std::string& text)
{
    if (!quiet_) {
        fputs(text.c_str(), stdout);
        fflush(stdout);
    }
    int fd = OpenForAppend();
    if (fd < 0) {
        puts("ERROR : Unable to write to log file");
        fflush(stdout);
        return *this;
    }
    size_t done = 0;
    // write may take just part of the text, so the rest is sent again; an error drops what
    // remains.
    while (done < text.size()) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    close(fd);
    return *this;
}

CLog& CLog::Write(int number)
{
    return Write(std::to_string(number));
}

CLog& CLog::Write(const std::wstring& text)
{
    return Write(NarrowBytes(text));
}

void CLog::SetQuiet(bool quiet)
{
    quiet_ = quiet;
}
