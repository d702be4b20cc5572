// Run sequence pieces: exit status, dispatch, clean-up and the SIGINT guard.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "cmdline.h"
#include "corvexflash.h"
#include "flashguard.h"
#include "oss.h"
#include "workinglist.h"

namespace {

// The guard tests read the signal mask of the running process before, during and after nested
// guards. The interrupt tests run in a child process, since the result they expect is the end of
// that process with status 1; what it wrote to stderr shows how far it came. Dispatch is driven
// through the global g_CmdOperation, which its test puts back to 0.
bool SigintBlocked()
{
    sigset_t current;
    // With a null new set the call changes nothing and only reports the current mask, whatever the
    // first argument says.
    sigprocmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, SIGINT) == 1;
}

int RunVersion()
{
    // argv needs writable strings, hence arrays instead of literals. The closing null is not
    // counted in the 2 passed on.
    char name[] = "corvexflash";
    char version[] = "-v";
    char* argv[] = {name, version, nullptr};
    testing::internal::CaptureStdout();
    int status = RunCorvexflash(2, argv);
    testing::internal::GetCapturedStdout();
    return status;
}

TEST(RunSequence, ExitStatusKeepsTheLowEightBits)
{
    // The status is cut to one byte: 430 - 256 = 174, and -1 becomes 255. Note that 256 becomes 0,
    // which a shell takes as success.
    const std::pair<int, int> cases[] = {{0, 0}, {8, 8}, {201, 201}, {255, 255}, {-1, 255}, {430, 174}, {256, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ExitStatus(c.first), c.second) << c.first;
}

TEST(RunSequence, DispatchWithoutAdaptersAndOfUnknownOperations)
{
    // No version-control file: 4; "/b" on "all" with an empty working list: 8.
    const std::pair<int, int> cases[] = {{3, 8}, {4, 8}, {6, 4}, {7, 8}, {8, 8}, {9, 8}, {10, 8}, {5, -1}, {0, -1}};
    for (const auto& c : cases) {
        // ProcessArg takes the operation from this global, not from a parameter.
        g_CmdOperation = c.first;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ProcessArg(), c.second) << c.first;
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        if (c.second == -1) {
            EXPECT_EQ(out, "Invalid/Unknown command line options!\n");
        }
    }
    g_CmdOperation = 0;
}

TEST(RunSequence, CleanupTwiceIsHarmless)
{
    BuildHBADevices();
    cleanup();
    // The second call meets lists the first one has already emptied, so it must not release
    // anything twice.
    cleanup();
    EXPECT_EQ(GetMyDeviceList()->count, 0u);
    EXPECT_EQ(g_TolmDeviceList, nullptr);
}

TEST(FlashGuard, BlocksSigintWhileNested)
{
    // The later checks mean something only if SIGINT is not blocked at the start.
    ASSERT_FALSE(SigintBlocked());
    FlashGuardEnter();
    EXPECT_TRUE(SigintBlocked());
    FlashGuardEnter();
    // Guards count their depth: this takes it from two to one, and the block stays until the last
    // one ends.
    FlashGuardLeave();
    EXPECT_TRUE(SigintBlocked()) << "inner guard ended";
    EXPECT_TRUE(FlashGuardActive());
    FlashGuardLeave();
    EXPECT_FALSE(SigintBlocked());
    EXPECT_FALSE(FlashGuardActive());
    // One Leave more than there were Enters must change nothing.
    FlashGuardLeave();
    EXPECT_FALSE(SigintBlocked());
}

TEST(FlashGuardDeathTest, InterruptWaitsForTheGuardedCallThenEndsWithOne)
{
    // The "threadsafe" style starts the test binary anew for the child, which so inherits no
    // threads or half-changed state.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // SIGINT arrives at depth two. Neither the interrupt point nor the inner Leave ends the
    // process; the outer Leave does, so the last text is never printed. The anchored pattern
    // covers the entire stderr output.
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            FlashGuardEnter();
            FlashGuardEnter();
            raise(SIGINT);
            OSSInterruptPoint();
            FlashGuardLeave();
            fprintf(stderr, "guarded sequence finished\n");
            FlashGuardLeave();
            fprintf(stderr, "not reached\n");
        },
        testing::ExitedWithCode(1), "^guarded sequence finished\n$");
}

TEST(InterruptDeathTest, HandlerOnlyRecordsAndTheNextSafePointEndsWithOne)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            raise(SIGINT);
            fprintf(stderr, "handler returned\n");
            OSSInterruptPoint();
            fprintf(stderr, "not reached\n");
        },
        testing::ExitedWithCode(1), "^handler returned\n$");
}

TEST(InterruptDeathTest, WaitEndsEarly)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            std::thread([] {
                // The delay gives the main thread time to enter its wait before the signal comes.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                kill(getpid(), SIGINT);
            }).detach();
            OSSWaitUnlessInterrupted(30);
            fprintf(stderr, "woke\n");
            OSSInterruptPoint();
        },
        testing::ExitedWithCode(1), "^woke\n$");
}

TEST(InterruptDeathTest, WaitInsideAGuardKeepsItsLength)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The interrupt comes before the wait, but the active guard keeps it from shortening the wait.
    // The limit of 950 ms leaves 50 ms of tolerance on one second.
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            FlashGuardEnter();
            raise(SIGINT);
            auto start = std::chrono::steady_clock::now();
            OSSWaitUnlessInterrupted(1);
            auto waited = std::chrono::steady_clock::now() - start;
            fprintf(stderr, "%s\n", waited >= std::chrono::milliseconds(950) ? "full wait" : "cut short");
            FlashGuardLeave();
        },
        testing::ExitedWithCode(1), "^full wait\n$");
}

TEST(InterruptDeathTest, InterruptAfterTheLastSafePointStillGivesOne)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The interrupt is already recorded when RunCorvexflash starts, and the process must still end
    // with 1, not with the status of the version request.
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            raise(SIGINT);
            exit(RunVersion());
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
