/*
 * Runs small shell scripts inside nsrun's private view of the file system and checks both what the
 * script saw and what the machine holds afterwards. The cases built on sh() fill an Options, get a
 * Result with exit code, signal, output and error text, and then look at the real paths from the
 * test process. The keep and signal cases start the nsrun command itself, because they need its
 * switches or its process id. Cases that look for results under KESTRA_TEST_TMP remove leftovers
 * first.
 */
#include "nsrun.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The script travels as one argument, so its redirections and quoting are handled by the shell
// inside the namespace and not by the test process.
nsrun::Result sh(const std::string& script, const nsrun::Options& options = {}) {
    return nsrun::run({"/bin/sh", "-c", script}, options);
}

TEST(Nsrun, FilesAtFixedPathsStayInsideTheNamespace) {
    const std::string path = "/etc/nsrun-test-fixture.conf";
    nsrun::Options o;
    // The script prints the mode with stat, so 0600 must come back as "600" after the file's text.
    o.files.push_back({path, "inside\n", 0600});
    auto r = sh("cat " + path + "; stat -c %a " + path, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "inside\n600\n");
    EXPECT_FALSE(fs::exists(path));
}

TEST(Nsrun, RemovedFilesAreHiddenOnlyInside) {
    // If the machine had no such file, "absent" below would prove nothing.
    ASSERT_TRUE(fs::exists("/etc/passwd"));
    nsrun::Options o;
    o.removed.push_back("/etc/passwd");
    auto r = sh("test -e /etc/passwd && echo present || echo absent", o);
    EXPECT_EQ(r.out, "absent\n");
    EXPECT_TRUE(fs::exists("/etc/passwd"));
}

TEST(Nsrun, WritesByTheProgramDoNotReachTheMachine) {
    // The && chain ends with 0 only if each write worked, so the missing paths afterwards cannot
    // be explained by writes that failed.
    auto r = sh("mkdir -p /var/nsrun-probe && echo x > /var/nsrun-probe/f && echo x > /tmp/nsrun-probe && cat /var/nsrun-probe/f");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "x\n");
    EXPECT_FALSE(fs::exists("/var/nsrun-probe"));
    EXPECT_FALSE(fs::exists("/tmp/nsrun-probe"));
}

TEST(Nsrun, BindsAFolderOverAFixedPath) {
    fs::path fake = fs::path(KESTRA_TEST_TMP) / "nsrun-fake-sys";
    fs::create_directories(fake / "bus");
    std::ofstream(fake / "bus" / "marker") << "fake\n";
    nsrun::Options o;
    // Source first, then the path it covers. The marker exists only in the fake tree, so reading
    // it below /sys proves the bind.
    o.binds.push_back({fake.string(), "/sys"});
    auto r = sh("cat /sys/bus/marker", o);
    EXPECT_EQ(r.out, "fake\n") << r.err;
}

TEST(Nsrun, RefusesToWriteOutsideAnOverlay) {
    nsrun::Options o;
    o.files.push_back({"/usr/nsrun-forbidden", "x"});
    auto r = sh("true", o);
    // The script is just "true", so 125 has to come from nsrun itself, which reports the refused
    // path in the error text.
    EXPECT_EQ(r.exitCode, 125);
    EXPECT_NE(r.err.find("not below an overlaid folder"), std::string::npos);
    EXPECT_FALSE(fs::exists("/usr/nsrun-forbidden"));
}

TEST(Nsrun, PassesStatusSignalUserDirectoryEnvironmentAndInput) {
    EXPECT_EQ(sh("exit 174").exitCode, 174);
    // $$ is the shell's own process id, so the script dies by the signal and has no exit status.
    // The result then carries -1 and the signal number.
    auto killed = sh("kill -TERM $$");
    EXPECT_EQ(killed.exitCode, -1);
    EXPECT_EQ(killed.signal, SIGTERM);

    nsrun::Options o;
    o.uid = 65534;
    o.cwd = "/etc";
    o.env.push_back({"NSRUN_PROBE", "value"});
    o.input = "from stdin";
    auto r = sh("id -u; pwd; echo $NSRUN_PROBE; cat", o);
    // The last line has no newline because cat copies the input exactly as it was given.
    EXPECT_EQ(r.out, "65534\n/etc\nvalue\nfrom stdin");
}

TEST(Nsrun, EndsAProgramThatRunsTooLong) {
    nsrun::Options o;
    o.timeoutSeconds = 1;
    auto r = sh("sleep 30", o);
    EXPECT_TRUE(r.timedOut);
}

}  // namespace

namespace {

TEST(Nsrun, WritesInTheBuildTreeAreSeenAfterTheRun) {
    fs::path out = fs::path(KESTRA_TEST_TMP) / "nsrun-kept-output";
    // A file left by an earlier run would satisfy the check below without any write.
    fs::remove(out);
    auto r = sh("echo kept > " + out.string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(out));
}

TEST(Nsrun, KeptFolderBelowAnOverlayStaysTheMachinesOwn) {
    // mkdtemp replaces the X characters in place, so this must be a writable array, and the name
    // is valid only after the call.
    char pattern[] = "/tmp/nsrun-keep-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    // The command itself, not run(): run() keeps only the build tree.
    std::string cmd = nsrun::commandPath() + " --keep " + dir + " -- /bin/sh -c 'echo kept > " + dir +
                      "/f; echo lost > /tmp/nsrun-keep-lost'";
    // One write goes into the kept folder and one beside it in /tmp; only the first may be there
    // after the run.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(fs::exists(dir + "/f"));
    EXPECT_FALSE(fs::exists("/tmp/nsrun-keep-lost"));
    fs::remove_all(dir);
}

}  // namespace

namespace {

// The status is the raw value from waitpid, to be read with the W macros. If the pipe or the spawn
// fails it stays 0 with no output, which none of the expectations below accept.
struct SignalledRun {
    int status = 0;
    std::string out;
};

// Starts the nsrun command on a script that prints "ready", sends the signal to nsrun alone once
// the line is there, and waits for the end.
SignalledRun signalNsrun(const std::string& script, int signalNumber, const std::string& scratch) {
    SignalledRun run;
    int out[2];
    if (pipe(out) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words{nsrun::commandPath(), "--scratch", scratch, "--", "/bin/sh", "-c", script};
    std::vector<char*> argv;
    // The pointers refer to the strings in words, which must not change until the spawn is done.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end, or the read loop would never see the end of the
    // output.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }
    char buf[256];
    ssize_t n;
    bool sent = false;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        run.out.append(buf, static_cast<size_t>(n));
        // The search covers the text collected so far, because one read may return just part of
        // the line.
        if (!sent && run.out.find("ready\n") != std::string::npos) {
            kill(pid, signalNumber);
            sent = true;
        }
    }
    close(out[0]);
    // Waiting comes after the pipe is drained, so the program cannot hang on a full pipe.
    waitpid(pid, &run.status, 0);
    return run;
}

TEST(NsrunSignals, PassesThemToTheProgramAndRemovesTheScratchFolder) {
    fs::path scratch = fs::path(KESTRA_TEST_TMP) / "nsrun-signal-scratch";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    // A shell runs a trap only after its current command ends, so the short sleeps keep the
    // reaction quick. Status 3 shows that the trap ended the script.
    const std::string trapping = "trap 'echo caught; exit 3' INT TERM HUP; echo ready; while :; do sleep 0.05; done";
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SignalledRun r = signalNsrun(trapping, signalNumber, scratch.string());
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 3) << strsignal(signalNumber) << " " << r.status;
        EXPECT_EQ(r.out, "ready\ncaught\n") << strsignal(signalNumber);
        EXPECT_TRUE(fs::is_empty(scratch)) << strsignal(signalNumber);
    }
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        // exec puts sleep in the shell's place, so nothing handles the signal. nsrun itself must
        // then end by that same signal, not with an exit status.
        SignalledRun r = signalNsrun("echo ready; exec sleep 30", signalNumber, scratch.string());
        EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == signalNumber) << strsignal(signalNumber);
        EXPECT_TRUE(fs::is_empty(scratch)) << strsignal(signalNumber);
    }
}

}  // namespace
