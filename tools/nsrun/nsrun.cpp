/*
 * Runs a program through the nsrun command and collects its output, exit status or ending signal.
 * The options become command-line arguments, with file contents first written to a temporary
 * staging folder. A forked child executes that command with pipes as its standard streams, while
 * the parent feeds and drains them in pump under a deadline. The staging folder lives as long as
 * the call to run, so its files stay in place until the child has been reaped.
 */
#include "nsrun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace nsrun {

namespace {

// Host-side copies of the option files, handed to the command through --file.
class Staging {
public:
    Staging() {
        fs::create_directories(NSRUN_STAGING_DIR);
        std::string pattern = std::string(NSRUN_STAGING_DIR) + "/run.XXXXXX";
        // mkdtemp rewrites the X characters in place, so it needs a writable, null-terminated
        // buffer. On failure dir_ stays empty, which ok() reports.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) dir_ = buf.data();
    }
    ~Staging() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    bool ok() const { return !dir_.empty(); }
    std::string add(const File& file) {
        // Numbered names keep files apart even when their target paths share a last component.
        std::string path = dir_ + "/" + std::to_string(count_++);
        // The temporary stream closes at the end of this statement, so the content is written
        // before a mode that may forbid writing is applied.
        std::ofstream(path, std::ios::binary) << file.content;
        if (chmod(path.c_str(), file.mode) != 0 || chown(path.c_str(), file.owner, file.group) != 0) return "";
        return path;
    }

private:
    std::string dir_;
    int count_ = 0;
};

std::vector<std::string> commandLine(const std::vector<std::string>& argv, const Options& o, Staging& staging) {
    std::vector<std::string> cmd{commandPath(), "--keep", NSRUN_KEEP_DIR};
    for (const auto& dir : o.overlays) cmd.insert(cmd.end(), {"--overlay", dir});
    for (const auto& [source, target] : o.binds) cmd.insert(cmd.end(), {"--bind", source + ":" + target});
    for (const auto& path : o.removed) cmd.insert(cmd.end(), {"--remove", path});
    for (const auto& file : o.files) cmd.insert(cmd.end(), {"--file", file.path + "=" + staging.add(file)});
    for (const auto& [name, value] : o.env) cmd.insert(cmd.end(), {"--setenv", name + "=" + value});
    if (!o.cwd.empty()) cmd.insert(cmd.end(), {"--chdir", o.cwd});
    // Without a group the user ID serves for both: uid 1000 and gid -1 give "1000:1000". A gid
    // without a uid has no effect.
    if (o.uid >= 0) cmd.insert(cmd.end(), {"--user", std::to_string(o.uid) + ":" + std::to_string(o.gid >= 0 ? o.gid : o.uid)});
    // Separates the command's options from the program's own arguments, which may also begin with
    // dashes.
    cmd.push_back("--");
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    return cmd;
}

[[noreturn]] void execChild(const std::vector<std::string>& cmd, int in, int out, int err) {
    // A process group of its own lets run kill the command together with the descendants that stay
    // in the group.
    setpgid(0, 0);
    // dup2 leaves close-on-exec off on the new descriptors, so these three survive execv while the
    // original pipe ends close.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (const auto& a : cmd) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
}

// Feeds standard input and collects both outputs until the child closes them or time runs out.
bool pump(int in, int out, int err, const std::string& input, Result& result, int timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    size_t written = 0;
    // Closing at once gives a child that reads its input an immediate end of file.
    if (input.empty()) { close(in); in = -1; }
    while (out >= 0 || err >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out >= 0) fds[n++] = {out, POLLIN, 0};
        if (err >= 0) fds[n++] = {err, POLLIN, 0};
        if (in >= 0) fds[n++] = {in, POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // After an interrupted poll the revents are still zero, so the loop goes round again with
        // the time left recomputed.
        if (poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in) {
                ssize_t w = write(in, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A failed write, such as one to a child that closed its input, ends the feeding
                // but not the collecting of output.
                if (w < 0 || written == input.size()) { close(in); in = -1; }
                continue;
            }
            char buf[65536];
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            std::string& sink = fds[i].fd == out ? result.out : result.err;
            if (r > 0) { sink.append(buf, static_cast<size_t>(r)); continue; }
            // Zero bytes or a read error ends this stream; the loop goes on until the other has
            // ended too.
            if (fds[i].fd == out) { close(out); out = -1; } else { close(err); err = -1; }
        }
    }
    // The child may close both outputs without having taken all of its input.
    if (in >= 0) close(in);
    return true;
}

}  // namespace

std::string commandPath() { return NSRUN_COMMAND; }

Result run(const std::vector<std::string>& argv, const Options& options) {
    Result result;
    Staging staging;
    if (!staging.ok()) {
        result.err = "nsrun: no staging folder\n";
        return result;
    }
    std::vector<std::string> cmd = commandLine(argv, options, staging);
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) {
        result.err = std::string("nsrun: pipe: ") + std::strerror(errno) + "\n";
        return result;
    }
    // This applies to the whole calling process. A write to a closed pipe then fails with EPIPE,
    // which pump handles, instead of ending the caller.
    signal(SIGPIPE, SIG_IGN);
    pid_t child = fork();
    if (child == 0) execChild(cmd, inPipe[0], outPipe[1], errPipe[1]);
    // The parent must drop its copies of the child's ends: while it held a write end, pump would
    // never see end of file on the outputs.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    std::thread watcher;
    if (child > 0 && options.whileRunning) watcher = std::thread(options.whileRunning, child);
    bool finished = child > 0 && pump(inPipe[1], outPipe[0], errPipe[0], options.input, result, options.timeoutSeconds);
    if (child > 0 && !finished) {
        result.timedOut = true;
        kill(-child, SIGKILL);
        // Also reaches a child that has not yet run setpgid, when its group does not exist.
        kill(child, SIGKILL);
    }
    // Joined before the child is reaped, so its process ID cannot name another process meanwhile.
    if (watcher.joinable()) watcher.join();
    int status = 0;
    if (child > 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (child > 0 && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (child > 0 && WIFSIGNALED(status)) {
        // A child killed at the deadline ends up here with signal 9, and exitCode stays -1.
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace nsrun
