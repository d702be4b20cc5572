/*
 * Checks what CLog prints on the console, what it appends to its file and which paths it refuses.
 * Most cases capture stdout around the writes and then read the file back; the last two call the
 * open and folder checks directly. Quiet mode hides the logged text only, so a path that cannot be
 * written still shows up as an error line on stdout.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Log.h"
#include "scratch.h"

namespace {

TEST(ComponentLog, WritesConsoleAndFile)
{
    const struct {
        bool quiet;
        const char* console;
    } cases[] = {{false, "Flash complete [1]\n"}, {true, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quiet);
        std::string path = MakeScratchDir("log") + "/Component.log";
        // Text already in the file shows that the log appends: truncating on open would lose
        // "earlier".
        WriteFile(path, "earlier\n");
        CLog log(path);
        log.SetQuiet(c.quiet);
        testing::internal::CaptureStdout();
        log.Write("Flash complete [").Write(1).Write(std::wstring(L"]\n"));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
        EXPECT_EQ(ReadFile(path), "earlier\nFlash complete [1]\n");
    }
}

TEST(ComponentLog, UnwritableLogIsReportedEvenWhenQuiet)
{
    std::string dir = MakeScratchDir("log-unwritable");
    CLog log(dir + "/missing/Component.log");
    log.SetQuiet(true);
    testing::internal::CaptureStdout();
    log.Write("text");
    // Quiet drops "text" itself but not the error line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR : Unable to write to log file\n");
}

TEST(ComponentLog, SymbolicLinkIsNotFollowed)
{
    std::string dir = MakeScratchDir("log-symlink");
    WriteFile(dir + "/target", "");
    ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/Component.log").c_str()), 0);
    CLog log(dir + "/Component.log");
    testing::internal::CaptureStdout();
    log.Write("secret");
    // The text reaches the console before the error is reported, and no line end comes between
    // them. The link's target must stay empty.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "secretERROR : Unable to write to log file\n");
    EXPECT_EQ(ReadFile(dir + "/target"), "");
}

TEST(ComponentLog, OnlyARegularFileIsAppendedTo)
{
    const struct {
        const char* name;
        void (*make)(const std::string& path);
        bool opened;
    } cases[] = {
        {"missing file is created", [](const std::string&) {}, true},
        {"regular file", [](const std::string& path) { WriteFile(path, "earlier\n"); }, true},
        {"link to a regular file",
         [](const std::string& path) {
             WriteFile(path + ".target", "");
             std::filesystem::create_symlink(path + ".target", path);
         },
         false},
        {"named pipe", [](const std::string& path) { mkfifo(path.c_str(), 0600); }, false},
        {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = MakeScratchDir(std::string("log-") + c.name) + "/Component.log";
        c.make(path);
        CLog log(path);
        // A blocking write-only open of a pipe without a reader would hang the test, so this call
        // has to return a negative value at once for that case.
        int fd = log.OpenForAppend();
        EXPECT_EQ(fd >= 0, c.opened);
        if (fd < 0)
            continue;
        struct stat status;
        ASSERT_EQ(fstat(fd, &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        close(fd);
    }
}

TEST(ComponentLog, FolderMustBeADirectory)
{
    std::string dir = MakeScratchDir("log-folder");
    WriteFile(dir + "/file", "");
    // The check looks at the parent of the log path: in the second path that is a regular file, in
    // the third it does not exist.
    EXPECT_TRUE(CLog(dir + "/Component.log").FolderIsDirectory());
    EXPECT_FALSE(CLog(dir + "/file/Component.log").FolderIsDirectory());
    EXPECT_FALSE(CLog(dir + "/missing/Component.log").FolderIsDirectory());
}

}  // namespace
