// Runs a program in a private mount namespace in which "/etc", "/var" and "/tmp" are
// overlays: the program sees the machine's files there, but whatever it (or the caller)
// writes or removes stays in a throw-away upper layer. Tests put fixtures at fixed
// system paths this way without touching the machine's own files. The build tree stays the
// machine's own even where it lies below an overlaid folder, so what a program writes there
// is seen after the run.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace nsrun {

struct File {
    std::string path;     // absolute path inside the namespace, below an overlaid folder
    std::string content;
    mode_t mode = 0644;
    uid_t owner = 0;
    gid_t group = 0;
};

struct Options {
    std::vector<File> files;                                 // written before the program starts
    std::vector<std::string> removed;                        // hidden before the program starts
    std::vector<std::pair<std::string, std::string>> binds;  // host source -> target inside
    std::vector<std::string> overlays;                       // further overlaid folders
    std::string cwd;                                         // current directory of the program
    std::vector<std::pair<std::string, std::string>> env;    // added to the environment
    int uid = -1;                                            // >= 0: run as this user
    int gid = -1;
    std::string input;                                       // standard input
    int timeoutSeconds = 120;
    // Runs on a thread of its own while the program runs, given the process ID of the nsrun
    // command (which passes SIGINT, SIGTERM and SIGHUP on to the program).
    std::function<void(pid_t)> whileRunning;
};

struct Result {
    int exitCode = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;     // the signal that ended the program
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs argv[0] (a path, or a name looked up in PATH) with the options.
// Setup failures of the namespace itself end with exit code 125 and a "nsrun:" line on err.
Result run(const std::vector<std::string>& argv, const Options& options = {});

// Path of the nsrun command that run() uses.
std::string commandPath();

}  // namespace nsrun
