// A scratch directory beside the fuzzer binary.
#include "scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

// Cuts the program's own path at its last slash, or uses the working directory if the link cannot
// be read. A failed mkdir is accepted when the path is already writable, otherwise the process
// aborts.
std::string ScratchDirectory(const char* name)
{
    char exe[PATH_MAX] = {0};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("./x");
    dir = dir.substr(0, dir.rfind('/')) + "/scratch-" + name;
    if (mkdir(dir.c_str(), 0755) != 0 && access(dir.c_str(), W_OK) != 0)
        abort();
    return dir + "/";
}
