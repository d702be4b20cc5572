// Stands in for a system program: appends its name and arguments to $TATTLE_LOG; "depmod"
// succeeds, every other name fails.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const char* base = strrchr(argv[0], '/');
    std::string line = base != nullptr ? base + 1 : argv[0];
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    line += "\n";
    const char* log = getenv("TATTLE_LOG");
    if (log != nullptr) {
        int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ssize_t written = write(fd, line.data(), line.size());
            (void)written;
            close(fd);
        }
    }
    return line.compare(0, 7, "depmod ") == 0 ? 0 : 1;
}
