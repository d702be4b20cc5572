#include <gtest/gtest.h>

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
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "secretERROR : Unable to write to log file\n");
    EXPECT_EQ(ReadFile(dir + "/target"), "");
}

}  // namespace
