/*
 * Runs flash updates in child processes against a store directory and reads back what the store
 * recorded. RunFlow executes one flow in a child and reports both its status and whether SIGKILL
 * ended it. Tool runs the store tool, while ParseBoot and AddedAdapterId take output text apart.
 * Journal turns log lines into Call records; to get the calls of one run, take JournalLength
 * before it and pass that number as the start. RunJobs spreads work over forked children, which
 * hand back only an exit code.
 */
#include "harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../platform/tool_runner.h"
#include "devicelist.h"
#include "regionio.h"

namespace powerloss {

namespace {

// The value of "key=VALUE" in a journal line, parsed as a number.
bool field(const std::string& line, const std::string& key, uint32_t& value)
{
    // The space in front makes the key match as a whole word and not as the end of a longer one.
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return false;
    // The offset skips the space, the key and the equals sign, 8 characters for region. Base 0
    // accepts both 0x10 and 16.
    value = static_cast<uint32_t>(std::strtoul(line.c_str() + at + key.size() + 2, nullptr, 0));
    return true;
}

std::vector<std::string> lines(const std::string& path)
{
    // A file that cannot be opened gives an empty list, so a store without a journal counts as
    // length 0.
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

DUZDevice* portOf(uint32_t instance)
{
    for (DUZDevice* port = GetDeviceList()->first; port != nullptr; port = port->next) {
        if (port->DeviceNumber == instance)
            return port;
    }
    return nullptr;
}

}  // namespace

bool ParseCall(const std::string& line, Call& call)
{
    size_t end = line.find(' ');
    // A line without a status is not taken as a call, and Journal leaves it out.
    if (end == std::string::npos || !field(line, "status", call.status))
        return false;
    call.name = line.substr(0, end);
    // Both are cleared first because field leaves its target alone when the key is absent, and a
    // reused Call would keep old values.
    call.region = 0;
    call.crc = 0;
    field(line, "region", call.region);
    field(line, "crc32", call.crc);
    return true;
}

std::vector<Call> Journal(const std::string& store, size_t from)
{
    std::vector<std::string> all = lines(store + "/journal.log");
    std::vector<Call> calls;
    // The start counts lines of the file, not parsed calls, which matches JournalLength. A start
    // past the end gives no calls.
    for (size_t i = from; i < all.size(); ++i) {
        Call call;
        if (ParseCall(all[i], call))
            calls.push_back(call);
    }
    return calls;
}

size_t JournalLength(const std::string& store) { return lines(store + "/journal.log").size(); }

bool ParseBoot(const std::string& output, Boot& boot)
{
    std::istringstream in(output);
    std::string line;
    boot = Boot{};
    if (!std::getline(in, line))
        return false;
    size_t at = line.find(" boots image set ");
    if (line.rfind("adapter ", 0) != 0 || at == std::string::npos)
        return false;
    // 17 is the length of the text searched for. atoi gives 0 when no number follows, and the
    // final check on 1 or 2 rejects that.
    boot.set = std::atoi(line.c_str() + at + 17);
    while (std::getline(in, line)) {
        unsigned code = 0, crc = 0;
        if (std::sscanf(line.c_str(), "  region %x crc32 %x", &code, &crc) != 2)
            return false;
        boot.regions.emplace_back(code, crc);
    }
    return boot.set == 1 || boot.set == 2;
}

int Tool(const std::string& store, const std::vector<std::string>& args, std::string* output)
{
    std::vector<std::string> all = {"--store", store};
    all.insert(all.end(), args.begin(), args.end());
    ToolResult result = runTool(all);
    if (output != nullptr)
        *output = result.output;
    return result.exitCode;
}

std::string AddedAdapterId(const std::string& output)
{
    std::istringstream in(output);
    std::string word, id;
    in >> word >> id;
    // For "adapter 0 instances 0 1" the result is "0"; other output gives an empty string.
    return word == "adapter" ? id : std::string();
}

FlowRun RunFlow(const std::string& store, uint32_t instance, const std::string& image, const std::string& log,
                const Flow& flow)
{
    int fds[2];
    FlowRun run;
    if (pipe(fds) != 0)
        return run;
    // Text still buffered at the fork would be printed twice, once by each process.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // The variable is set in the child only and before the devices are initialised, so the
        // caller's environment stays as it was.
        setenv("VADUDERI_SIM_DIR", store.c_str(), 1);
        InitDeviceList();
        CoreInitializeDevices();
        // This value remains when the port is not found or the request is not accepted, so the
        // flow was never started.
        SD_INT32 status = -1;
        DUZDevice* port = portOf(instance);
        if (port != nullptr && addUserOptionROMRequest("all", image.c_str()) == 0)
            status = flow(port, image.c_str());
        fflush(stdout);
        fflush(stderr);
        // The status goes through the pipe because an exit code keeps only 8 bits of it.
        ssize_t written = write(fds[1], &status, sizeof status);
        _exit(written == static_cast<ssize_t>(sizeof status) ? 0 : 1);
    }
    close(fds[1]);
    SD_INT32 status = -1;
    // If the child dies before writing, the pipe closes and read returns 0, which leaves the
    // status at -1 below.
    ssize_t got = pid > 0 ? read(fds[0], &status, sizeof status) : 0;
    close(fds[0]);
    int wait = 0;
    if (pid > 0)
        waitpid(pid, &wait, 0);
    run.killed = WIFSIGNALED(wait) && WTERMSIG(wait) == SIGKILL;
    run.status = got == static_cast<ssize_t>(sizeof status) ? status : -1;
    return run;
}

bool RunJobs(size_t count, size_t parallel, const std::function<bool(size_t)>& job)
{
    bool passed = true;
    size_t next = 0, running = 0;
    fflush(stdout);
    fflush(stderr);
    while (next < count || running > 0) {
        // Free slots are filled before waiting. With parallel 0 and jobs to do, no child is
        // started, wait fails and the result is false.
        if (next < count && running < parallel) {
            pid_t pid = fork();
            if (pid == 0) {
                bool done = false;
                try {
                    done = job(next);
                } catch (...) {
                    // a job that throws fails; its child must not unwind into the caller
                }
                _exit(done ? 0 : 1);
            }
            // A failed fork makes the whole run fail, and its job is skipped, not tried again.
            passed = passed && pid > 0;
            running += pid > 0 ? 1 : 0;
            ++next;
            continue;
        }
        int wait = 0;
        // This reaps any child of the process, so the caller must have no other children running,
        // or they would be counted as jobs.
        if (::wait(&wait) < 0)
            return false;
        --running;
        passed = passed && WIFEXITED(wait) && WEXITSTATUS(wait) == 0;
    }
    return passed;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, just like an empty file.
    text << in.rdbuf();
    return text.str();
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace powerloss
