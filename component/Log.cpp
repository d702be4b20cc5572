#include "Log.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "Text.h"

namespace {
const char kLogPath[] = "/var/vkx/Component.log";

void RunIgnoringStatus(const char* command)
{
    int status = system(command);
    (void)status;
}
}

CLog::CLog() : path_(kLogPath)
{
    RunIgnoringStatus("mkdir -p /var/vkx");
    RunIgnoringStatus("touch /var/vkx/Component.log");
}

CLog::CLog(std::string path) : path_(std::move(path)) {}

CLog& CLog::Write(const std::string& text)
{
    if (!quiet_) {
        fputs(text.c_str(), stdout);
        fflush(stdout);
    }
    // Appends without following a symbolic link planted at the log path.
    int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        puts("ERROR : Unable to write to log file");
        fflush(stdout);
        return *this;
    }
    size_t done = 0;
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
