// User output: stream and exact line by type, quiet mode, debug switch and log file.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "corelog.h"
#include "corvexflash.h"
#include "prefs.h"
#include "oss.h"
#include "tolm.h"

namespace {

// Sends messages through the print and log functions and compares what arrives on standard output,
// standard error and in the log file. Capture does this for a callable: it optionally opens a
// fresh log, redirects both streams, runs the callable and returns the three texts. Quiet mode,
// the debug switch and the open log are global state, so the fixture restores them after each
// test.
struct Captured {
    std::string out;
    std::string err;
    std::string log;
};

std::string LogPath()
{
    mkdir(KESTRA_TEST_TMP, 0755);
    return std::string(KESTRA_TEST_TMP) + "/output-" + testing::UnitTest::GetInstance()->current_test_info()->name() +
           ".log";
}

template <typename Emit>
Captured Capture(bool withLog, Emit emit)
{
    Captured result;
    std::string path = LogPath();
    // The log is opened for appending, so lines of an earlier capture in the same test would
    // otherwise mix with the new ones.
    unlink(path.c_str());
    if (withLog) {
        SetLogFileName(path.c_str());
        EXPECT_EQ(TolmInitializeLogFile(), 0);
    }
    // Redirection starts after the log has been opened, so the result holds just what the callable
    // prints.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    emit();
    // Buffered text has to be flushed while the streams are still redirected, or it could be
    // missing from the result.
    fflush(stdout);
    fflush(stderr);
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    if (withLog) {
        // The log is closed before it is read back, so the file is complete at that point.
        TolmUnInitializeLogFile();
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        result.log = text.str();
    }
    return result;
}

class OutputTest : public testing::Test {
protected:
    void TearDown() override
    {
        CoreSetQuietMode(0);
        SetCoreEnableDebugMessage(0);
        // Capture may have closed the log already, so this call also has to work when none is
        // open.
        TolmUnInitializeLogFile();
    }
};

struct ConsoleCase {
    int type;
    bool quiet;
    bool debug;
    const char* out;
    const char* err;
};

TEST_F(OutputTest, ConsoleLinesByType)
{
    // Type 3 is the one that goes to standard error, and type 100 needs the debug switch. Quiet
    // mode overrides both, and an unlisted type such as 7 is still printed, with the word
    // "Unknown".
    const ConsoleCase cases[] = {
        {0, false, false, "abc\n", ""},
        {1, false, false, "Info: abc\n", ""},
        {2, false, false, "Warning: abc\n", ""},
        {3, false, false, "", "Error: abc\n"},
        {100, false, false, "", ""},
        {100, false, true, "Debug: abc\n", ""},
        {7, false, false, "Unknown: abc\n", ""},
        {0, true, false, "", ""},
        {3, true, false, "", ""},
        {100, true, true, "", ""},
    };
    for (const ConsoleCase& c : cases) {
        CoreSetQuietMode(c.quiet);
        SetCoreEnableDebugMessage(c.debug);
        Captured got = Capture(false, [&] { TolmLogMessage(c.type, "%s", "abc"); });
        EXPECT_EQ(got.out, c.out) << "type " << c.type << " quiet " << c.quiet << " debug " << c.debug;
        EXPECT_EQ(got.err, c.err) << "type " << c.type << " quiet " << c.quiet << " debug " << c.debug;
    }
}

struct LogCase {
    int type;
    bool quiet;
    bool debug;
    bool stamped;  // time stamp, ": " and the text
    bool written;
};

TEST_F(OutputTest, LogFileLinesByType)
{
    const std::regex stamp("[A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} (AM|PM) : abc\n");
    // Type 0 is logged without a time stamp, and quiet mode keeps even errors out of the file.
    // Where written is false, the stamped value is not looked at.
    const LogCase cases[] = {
        {0, false, false, false, true}, {1, false, false, true, true},  {2, false, false, true, true},
        {3, false, false, true, true},  {100, false, false, true, false}, {100, false, true, true, true},
        {3, true, false, true, false},
    };
    for (const LogCase& c : cases) {
        CoreSetQuietMode(c.quiet);
        SetCoreEnableDebugMessage(c.debug);
        Captured got = Capture(true, [&] { TolmLogMessage(c.type, "abc"); });
        // An open log replaces the console for these types, including errors.
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "");
        if (!c.written)
            EXPECT_EQ(got.log, "") << "type " << c.type;
        else if (c.stamped)
            EXPECT_TRUE(std::regex_match(got.log, stamp)) << "type " << c.type << ": " << got.log;
        else
            EXPECT_EQ(got.log, "abc\n");
    }
}

TEST_F(OutputTest, LongTextIsCutTo255)
{
    std::string text(300, 'z');
    Captured got = Capture(false, [&] {
        vrnxPrint("%s", text.c_str());
        TolmLogMessage(CORE_MSG_WARNING, "%s", text.c_str());
    });
    // The limit of 255 applies to the formatted text alone, so the warning line is longer by its
    // prefix and the newline.
    EXPECT_EQ(got.out, std::string(255, 'z') + "\n" + "Warning: " + std::string(255, 'z') + "\n");
}

TEST_F(OutputTest, DiagnosticsPrintCompletesWithNextLine)
{
    Captured console = Capture(false, [] {
        vrnxDiagnosticsPrint("Updating Adapter FW... ");
        vrnxPrint("done");
    });
    // On the console the progress text has no line end, so the next print finishes the same line.
    // In the log below, both texts get a line of their own.
    EXPECT_EQ(console.out, "Updating Adapter FW... done\n");
    Captured logged = Capture(true, [] {
        vrnxDiagnosticsPrint("Updating Adapter FW... ");
        vrnxPrint("done");
    });
    EXPECT_EQ(logged.log, "Updating Adapter FW... \ndone\n");
    EXPECT_EQ(logged.out, "");
}

TEST_F(OutputTest, LogFileThatCannotOpenKeepsConsole)
{
    // The folder does not exist, so opening fails and returns 1. Later output must then still
    // reach the console.
    SetLogFileName(KESTRA_TEST_TMP "/no-such-dir/x.log");
    EXPECT_EQ(TolmInitializeLogFile(), 1);
    Captured got = Capture(false, [] { vrnxPrint("still here"); });
    EXPECT_EQ(got.out, "still here\n");
}

TEST(OutputDeathTest, LogLinesSurviveAnInterrupt)
{
    // In this style the child starts the test program anew and runs this test again up to
    // EXPECT_EXIT. The unlink below therefore happens in the child too, before it writes its
    // lines.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    mkdir(KESTRA_TEST_TMP, 0755);
    const std::string path = std::string(KESTRA_TEST_TMP) + "/output-interrupted.log";
    unlink(path.c_str());
    // The child must end with code 1 after the signal and the interrupt point. It does not close
    // the log itself, yet both lines have to be in the file that the parent reads afterwards.
    EXPECT_EXIT(
        {
            SetLogFileName(path.c_str());
            TolmInitializeLogFile();
            InstallSignalHandlers();
            vrnxDiagnosticsPrint("Updating Adapter FW... ");
            vrnxPrint("HBA Instance: 0");
            raise(SIGINT);
            OSSInterruptPoint();
        },
        testing::ExitedWithCode(1), "");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Updating Adapter FW... \nHBA Instance: 0\n");
}

TEST_F(OutputTest, MessageTypeWords)
{
    // The empty word for type 0 matches its console line, which has no prefix.
    EXPECT_STREQ(TolmTranslateMessageTypeToString(0), "");
    EXPECT_STREQ(TolmTranslateMessageTypeToString(100), "Debug");
    EXPECT_STREQ(TolmTranslateMessageTypeToString(4), "Unknown");
    EXPECT_EQ(SetLogFileName(nullptr), 1);
}

}  // namespace
