// Runs the store tool as its own process; its exit code and its standard output and error.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct ToolResult {
    int exitCode = -1;
    std::string output;
};

inline ToolResult runTool(const std::vector<std::string> &args) {
    std::string tool = std::string(KESTRA_BIN_DIR) + "/vaduderi-sim";
    // execv takes an array of pointers that ends in null. The pointers refer to tool and args,
    // which outlive the call.
    std::vector<char *> argv{const_cast<char *>(tool.c_str())};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execv(tool.c_str(), argv.data());
        // Reached only when execv fails; 127 is also what a shell returns for a command it cannot
        // find.
        _exit(127);
    }
    // While the parent holds a write end, read never reports the end of the output.
    close(pipeFds[1]);
    ToolResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // Waiting comes after reading, since a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
