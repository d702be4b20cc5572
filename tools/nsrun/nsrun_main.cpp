// nsrun: run a program in a private mount namespace with "/etc", "/var" and "/tmp" overlaid.
//
//   nsrun [--overlay DIR]... [--keep DIR]... [--bind SRC:DST]... [--remove PATH]...
//         [--file PATH=HOSTFILE]... [--chdir DIR] [--setenv NAME=VALUE]... [--user UID[:GID]]
//         [--scratch DIR] -- PROGRAM [ARG]...
//
// --keep names a folder below an overlaid one that stays the machine's own, so what the
// program writes there (a build tree under "/tmp", say) is seen after the run.
//
// --file copies HOSTFILE with its mode and owner to PATH inside the namespace. PATH, removed
// paths and missing bind targets must lie below an overlaid folder, so nothing outside the
// namespace is ever changed. The exit status is the program's (a program ended by a signal ends nsrun
// with the same signal);
// 125 when the namespace cannot be set up.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The same array drives three steps: main blocks these signals around fork, main installs passOn
// for them, and the child resets them to the default. A signal added here gets all three.
const int kPassedSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Zero until main stores the child's process ID. It is read inside a signal handler, hence
// volatile sig_atomic_t.
volatile sig_atomic_t g_child = 0;

// Runs in signal context, so it calls nothing but kill, which is async-signal-safe. The test
// matters because kill(0, ...) would signal nsrun's whole process group.
void passOn(int signalNumber) {
    if (g_child > 0) kill(g_child, signalNumber);
}

struct Request {
    // --overlay appends to these three and does not replace them.
    std::vector<std::string> overlays{"/etc", "/var", "/tmp"};
    std::vector<std::string> keeps;
    std::vector<std::pair<std::string, std::string>> binds;
    std::vector<std::string> removed;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> env;
    std::string chdirTo;
    std::string scratchBase = "/dev/shm";
    // -1 means that no --user was given. parseId refuses negative numbers, so no option can
    // produce it.
    long uid = -1;
    long gid = -1;
    std::vector<std::string> argv;
};

// Also used in the child, where the 125 reaches main through waitpid and becomes nsrun's own exit
// status.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "nsrun: %s\n", what.c_str());
    std::exit(125);
}

[[noreturn]] void failErrno(const std::string& what) { fail(what + ": " + std::strerror(errno)); }

[[noreturn]] void usage() {
    fail("usage: nsrun [--overlay DIR] [--keep DIR] [--bind SRC:DST] [--remove PATH] [--file PATH=HOSTFILE] "
         "[--chdir DIR] [--setenv NAME=VALUE] [--user UID[:GID]] [--scratch DIR] -- PROGRAM [ARG]...");
}

// Cuts at the first separator only: "A=b=c" gives "A" and "b=c", and "A=" gives an empty second
// part. An empty first part is a usage error.
std::pair<std::string, std::string> splitAt(const std::string& text, char sep) {
    size_t at = text.find(sep);
    if (at == std::string::npos || at == 0) usage();
    return {text.substr(0, at), text.substr(at + 1)};
}

long parseId(const std::string& text) {
    char* end = nullptr;
    // strtol reports overflow through errno alone, so errno is cleared first. The end pointer
    // catches empty text and trailing characters such as "12x".
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < 0) usage();
    return value;
}

Request parse(int argc, char** argv) {
    Request r;
    int i = 1;
    auto value = [&](void) -> std::string {
        if (i + 1 >= argc) usage();
        // Moves i onto the value, and the loop's own ++i then steps past it.
        return argv[++i];
    };
    for (; i < argc; ++i) {
        std::string opt = argv[i];
        // break skips the loop's increment, so i is moved by hand to the program name.
        if (opt == "--") { ++i; break; }
        if (opt == "--overlay") r.overlays.push_back(value());
        else if (opt == "--keep") r.keeps.push_back(value());
        else if (opt == "--bind") r.binds.push_back(splitAt(value(), ':'));
        else if (opt == "--remove") r.removed.push_back(value());
        else if (opt == "--file") r.files.push_back(splitAt(value(), '='));
        else if (opt == "--setenv") r.env.push_back(splitAt(value(), '='));
        else if (opt == "--chdir") r.chdirTo = value();
        else if (opt == "--scratch") r.scratchBase = value();
        else if (opt == "--user") {
            std::string v = value();
            size_t colon = v.find(':');
            // Without a colon, substr(0, npos) takes the whole text: "1000" gives user and group
            // 1000, while "1000:50" gives user 1000 and group 50.
            r.uid = parseId(v.substr(0, colon));
            r.gid = colon == std::string::npos ? r.uid : parseId(v.substr(colon + 1));
        } else usage();
    }
    for (; i < argc; ++i) r.argv.push_back(argv[i]);
    if (r.argv.empty()) usage();
    return r;
}

// Strictly below: "/etc" is not below "/etc". The check for a slash after the prefix keeps
// "/etcetera" from counting as below "/etc".
bool isBelow(const std::string& path, const std::string& dir) {
    if (path.size() <= dir.size() || path.compare(0, dir.size(), dir) != 0) return false;
    return dir.back() == '/' || path[dir.size()] == '/';
}

bool belowAnOverlay(const Request& r, const std::string& path) {
    for (const auto& dir : r.overlays)
        if (isBelow(path, dir)) return true;
    return false;
}

// belowAnOverlay compares text only, so "/tmp/../usr/x" would pass as below "/tmp" if "/../" were
// let through.
void requireInsideOverlay(const Request& r, const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos)
        fail("not an absolute plain path: " + path);
    if (!belowAnOverlay(r, path)) fail("refusing to change " + path + ": it is not below an overlaid folder");
}

// The kept folders, resolved, that an overlay would otherwise cover.
std::vector<std::string> keptFolders(const Request& r) {
    std::vector<std::string> kept;
    for (const auto& dir : r.keeps) {
        std::error_code ec;
        // Symbolic links are resolved, so the comparison and the later mounts use the folder's
        // real place. A folder that does not exist ends the run.
        std::string real = fs::canonical(dir, ec).string();
        if (ec) fail("kept folder " + dir + ": " + ec.message());
        if (belowAnOverlay(r, real)) kept.push_back(real);
    }
    return kept;
}

// Holds each kept folder at a scratch mount point while the overlays go up.
void holdKeptFolders(const std::vector<std::string>& kept, const std::string& scratch) {
    for (size_t i = 0; i < kept.size(); ++i) {
        std::string hold = scratch + "/keep." + std::to_string(i);
        if (mkdir(hold.c_str(), 0700) != 0) failErrno("hold folder " + hold);
        // The bind mount keeps the original tree reachable after an overlay covers its path.
        // MS_REC brings along the mounts below it.
        if (mount(kept[i].c_str(), hold.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            failErrno("hold " + kept[i]);
    }
}

void restoreKeptFolders(const std::vector<std::string>& kept, const std::string& scratch) {
    for (size_t i = 0; i < kept.size(); ++i) {
        // Hold folders are found again by index, so both functions need the same list in the same
        // order.
        std::string hold = scratch + "/keep." + std::to_string(i);
        if (mount(hold.c_str(), kept[i].c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            failErrno("keep " + kept[i]);
    }
}

void mountOverlays(const Request& r, const std::string& scratch) {
    int n = 0;
    for (const auto& dir : r.overlays) {
        struct stat st;
        // A missing folder is skipped, not an error, and n does not advance for it.
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::string layer = scratch + "/" + std::to_string(n++);
        std::string upper = layer + "/upper", work = layer + "/work";
        // Overlayfs needs upper and work on the same file system; both lie on the tmpfs mounted at
        // scratch.
        if (mkdir(layer.c_str(), 0700) != 0 || mkdir(upper.c_str(), 0755) != 0 || mkdir(work.c_str(), 0700) != 0)
            failErrno("layer folders in " + scratch);
        // The merged folder shows the mode of upper, and mkdir's mode is cut by the umask. Without
        // this, "/tmp" would lose its 01777 and other users could not write there.
        if (chmod(upper.c_str(), st.st_mode & 07777) != 0) failErrno("mode of " + upper);
        // The lower folder is looked up before the mount covers it, so the same path can serve as
        // lower layer and mount point.
        std::string data = "lowerdir=" + dir + ",upperdir=" + upper + ",workdir=" + work;
        if (mount("overlay", dir.c_str(), "overlay", 0, data.c_str()) != 0) failErrno("overlay on " + dir);
    }
}

void bindAll(const Request& r) {
    for (const auto& [source, target] : r.binds) {
        struct stat st;
        if (stat(source.c_str(), &st) != 0) failErrno("bind source " + source);
        std::error_code ec;
        // An existing target may lie anywhere, since a mount covers it without changing it. Only a
        // target that must be created has to be below an overlay.
        if (!fs::exists(target)) {
            requireInsideOverlay(r, target);
            fs::create_directories(fs::path(target).parent_path(), ec);
            // The mount point must be of the source's kind, folder for folder and file for file. A
            // failed creation shows up as a failed mount.
            if (S_ISDIR(st.st_mode)) fs::create_directory(target, ec);
            else std::ofstream(target).close();
        }
        if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            failErrno("bind " + source + " on " + target);
    }
}

void removeAll(const Request& r) {
    for (const auto& path : r.removed) {
        requireInsideOverlay(r, path);
        std::error_code ec;
        // A path that does not exist is no error here: remove_all then removes nothing and leaves
        // ec clear.
        fs::remove_all(path, ec);
        if (ec) fail("remove " + path + ": " + ec.message());
    }
}

void copyFiles(const Request& r) {
    for (const auto& [path, hostFile] : r.files) {
        requireInsideOverlay(r, path);
        struct stat st;
        if (stat(hostFile.c_str(), &st) != 0) failErrno("file " + hostFile);
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        // Unlinking first replaces a symbolic link at PATH; the copy would otherwise be written
        // through it. copy_file sets ec anew, so a failure here is judged there.
        fs::remove(path, ec);
        if (!fs::copy_file(hostFile, path, fs::copy_options::overwrite_existing, ec))
            fail("copy " + hostFile + " to " + path + ": " + ec.message());
        // The owner goes first because chown may clear the set-user-ID and set-group-ID bits,
        // which chmod then puts back.
        if (chown(path.c_str(), st.st_uid, st.st_gid) != 0 || chmod(path.c_str(), st.st_mode & 07777) != 0)
            failErrno("owner and mode of " + path);
    }
}

void dropUser(const Request& r) {
    if (r.uid < 0) return;
    // Groups and group ID change while the process is still root, as it could not change them
    // after setresuid. Setting the real, effective and saved IDs leaves no way back.
    if (setgroups(0, nullptr) != 0 || setresgid(r.gid, r.gid, r.gid) != 0 || setresuid(r.uid, r.uid, r.uid) != 0)
        failErrno("switch to user " + std::to_string(r.uid));
}

[[noreturn]] void setUpAndExec(const Request& r, const std::string& scratch, const sigset_t& mask) {
    // Until exec, the inherited passOn would swallow these signals, as g_child is 0 here. The
    // default action is restored before the mask is lifted, so a waiting signal ends the child.
    for (int signalNumber : kPassedSignals) signal(signalNumber, SIG_DFL);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (unshare(CLONE_NEWNS) != 0) failErrno("unshare");
    // Must precede the first mount: where "/" is shared, mounts made in the new namespace would
    // otherwise propagate back to the machine.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) failErrno("private mounts");
    // Seen only in this namespace, so the layers vanish with it and the parent's scratch folder
    // stays empty.
    if (mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0700") != 0) failErrno("tmpfs on " + scratch);
    std::vector<std::string> kept = keptFolders(r);
    holdKeptFolders(kept, scratch);
    mountOverlays(r, scratch);
    restoreKeptFolders(kept, scratch);
    // Bind sources, removed paths and host files are all looked up with the overlays in place.
    // Copying comes last, so --file can fill a path that --remove has just cleared.
    bindAll(r);
    removeAll(r);
    copyFiles(r);
    if (!r.chdirTo.empty() && chdir(r.chdirTo.c_str()) != 0) failErrno("chdir " + r.chdirTo);
    for (const auto& [name, value] : r.env) setenv(name.c_str(), value.c_str(), 1);
    // Mounts and chown need root, so the switch comes after them.
    dropUser(r);
    std::vector<char*> args;
    for (const auto& a : r.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The search uses the PATH of this process, including one given with --setenv.
    execvp(args[0], args.data());
    failErrno("exec " + r.argv[0]);
}

}  // namespace

int main(int argc, char** argv) {
    Request r = parse(argc, argv);
    if (geteuid() != 0) fail("must be run as root");
    std::string pattern = r.scratchBase + "/nsrun.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkdtemp writes the chosen name into its argument, hence the writable buffer with its own
    // terminator.
    if (!mkdtemp(buf.data())) failErrno("scratch folder in " + r.scratchBase);
    std::string scratch = buf.data();

    // The passed signals wait until the child's process ID is known.
    sigset_t passed, saved;
    sigemptyset(&passed);
    for (int signalNumber : kPassedSignals) sigaddset(&passed, signalNumber);
    sigprocmask(SIG_BLOCK, &passed, &saved);
    struct sigaction action = {};
    action.sa_handler = passOn;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART a forwarded signal interrupts waitpid with EINTR, which the loop below
    // repeats.
    for (int signalNumber : kPassedSignals) sigaction(signalNumber, &action, nullptr);
    pid_t child = fork();
    if (child < 0) {
        rmdir(scratch.c_str());
        failErrno("fork");
    }
    if (child == 0) setUpAndExec(r, scratch, saved);
    g_child = child;
    sigprocmask(SIG_SETMASK, &saved, nullptr);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    rmdir(scratch.c_str());
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // End the same way, so the caller sees the signal and not an exit status.
    struct rlimit noCore = {0, 0};
    // The program may have dumped core already; this keeps nsrun from adding a dump of its own.
    setrlimit(RLIMIT_CORE, &noCore);
    signal(WTERMSIG(status), SIG_DFL);
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, WTERMSIG(status));
    // The caller may have started nsrun with this signal blocked, and raise would then only leave
    // it pending.
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    raise(WTERMSIG(status));
    // Reached only if the signal did not end the process; signal 15 then gives 143.
    return 128 + WTERMSIG(status);
}
