// Command-line parser: argument vectors against the resulting command state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmdline.h"
#include "devicelist.h"
#include "prefs.h"
#include "tolm.h"
#include "versioncontrol.h"

namespace {

// One row: the words after the program name, then the expected status, parser globals and stderr
// text.
struct ParseCase {
    std::vector<std::string> words;
    int status;
    int operation;
    unsigned flashMode;
    unsigned family;
    int allPorts;
    unsigned inputType;
    bool quiet;
    const char* err;
};

struct Parsed {
    int status;
    std::string err;
    std::string out;
};

// Runs ParseArg on a fresh argument vector and returns its status with the captured output. The
// parsed values stay in the parser's globals, where the caller must read them before the next
// Parse.
Parsed Parse(const std::vector<std::string>& words)
{
    std::vector<std::string> storage = {"corvexflash"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of storage, which must not grow or move once argv is
    // filled. They are writable because ParseArg blanks words in place.
    for (std::string& word : storage)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    // Quiet and debug mode outlive a parse, so they are switched off here to give each call the
    // same start.
    CoreSetQuietMode(0);
    SetCoreEnableDebugMessage(0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = ParseArg(static_cast<int>(storage.size()), argv.data());
    // Text still in the stdio buffers would be missing from the capture, so both streams are
    // flushed first.
    fflush(stdout);
    fflush(stderr);
    Parsed parsed{status, testing::internal::GetCapturedStderr(), testing::internal::GetCapturedStdout()};
    return parsed;
}

// Turns {"/b", "3"} into "[/b][3]", which identifies the failing row in a message.
std::string Describe(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += "[" + word + "]";
    return text;
}

TEST(CommandLine, ArgumentVectors)
{
    const char* wwnError = "Error: Invalid HBA WWN 21:00:00:00:00:00:00:00!\n";
    // Order matters in several rows: "/s /v" ends quiet but "/v /s" does not, as /v ends the parse
    // before /s is seen. Number 128 is the last one accepted; 129 gives status 16. /b without a
    // file gives status 7, whereas /fdt accepts a lone adapter.
    const ParseCase cases[] = {
        {{}, 0, 6, 0, 0, 0, 0, false, ""},
        {{"/f"}, 0, 6, 1, 0, 0, 0, false, ""},
        {{"-e"}, 0, 6, 2, 0, 0, 0, false, ""},
        {{"/G"}, 0, 6, 3, 0, 0, 0, false, ""},
        {{"/f", "x"}, 7, 6, 1, 0, 0, 0, false, ""},
        {{"/s", "/v"}, 2, 2, 0, 0, 0, 0, true, ""},
        {{"/v", "/s"}, 2, 2, 0, 0, 0, 0, false, ""},
        {{"x", "/h"}, 1, 1, 0, 0, 0, 0, false, ""},
        {{"/v", "/h"}, 2, 2, 0, 0, 0, 0, false, ""},
        {{"-?"}, 1, 1, 0, 0, 0, 0, false, ""},
        {{"/Q"}, 0, 7, 0, 0, 0, 0, false, ""},
        {{"/q", "/s"}, 0, 7, 0, 0, 0, 0, true, ""},
        {{"/l"}, 0, 3, 0, 0, 0, 0, false, ""},
        {{"/i", "extra"}, 7, 4, 0, 0, 0, 0, false, ""},
        {{"/pbc"}, 0, 9, 0, 0, 0, 0, false, ""},
        {{"/b", "3", "f"}, 0, 8, 0, 0, 0, 1, false, ""},
        {{"/b", "3"}, 7, 0, 0, 0, 0, 0, false, ""},
        {{"/b", "129", "f"}, 16, 0, 0, 0, 0, 0, false, "Error: HBA number must be from 0 to 128!\n"},
        {{"/b", "128", "f"}, 0, 8, 0, 0, 0, 1, false, ""},
        {{"/b", "all", "f", "/27xx"}, 0, 8, 0, 7, 0, 0, false, ""},
        {{"/b", "21000024ff123456", "f"}, 0, 8, 0, 0, 0, 2, false, ""},
        {{"/b", "21-00-00-24-ff-12-34-56", "f"}, 0, 8, 0, 0, 0, 2, false, ""},
        {{"/b", "21:00.00-24:ff.12-34:56", "f"}, 0, 8, 0, 0, 0, 2, false, ""},
        {{"/b", "21_00_00_24_ff_12_34_56", "f"}, 16, 0, 0, 0, 0, 0, false, wwnError},
        {{"/fdt", "0"}, 0, 10, 0, 0, 0, 1, false, ""},
        {{"/fdt", "0", "img", "more"}, 0, 10, 0, 0, 0, 1, false, ""},
        {{"/fdt"}, 7, 10, 0, 0, 0, 0, false, ""},
        {{"-all", "--ports", "/83xx", "/24xx"}, 0, 6, 0, 4, 1, 0, false, ""},
        {{"--28xx", "/FORCE"}, 0, 6, 0, 9, 0, 0, false, ""},
        {{"/b", "all", "f", "/28xx"}, 0, 8, 0, 9, 0, 0, false, ""},
        {{"/x"}, 7, 0, 0, 0, 0, 0, false, ""},
    };
    // The rows run in one process, so they also show that ParseArg clears old results: the row
    // after "/G" expects flash mode 1, not 3.
    for (const ParseCase& c : cases) {
        Parsed parsed = Parse(c.words);
        std::string name = Describe(c.words);
        EXPECT_EQ(parsed.status, c.status) << name;
        EXPECT_EQ(g_CmdOperation, c.operation) << name;
        EXPECT_EQ(g_iFlashMode, c.flashMode) << name;
        EXPECT_EQ(g_AdapterFamilyType, c.family) << name;
        EXPECT_EQ(g_updateAllPorts, c.allPorts) << name;
        EXPECT_EQ(g_AdapterInputType, c.inputType) << name;
        EXPECT_EQ(CoreGetQuietMode() != 0, c.quiet) << name;
        EXPECT_EQ(parsed.err, c.err) << name;
        // Messages belong on stderr; no row may print to stdout.
        EXPECT_EQ(parsed.out, "") << name;
    }
    CoreSetQuietMode(0);
}

TEST(CommandLine, AdapterAndFileValues)
{
    // ASSERT stops the test here on failure, since the checks below would otherwise read globals
    // left by an earlier parse.
    ASSERT_EQ(Parse({"/b", "21-00-00-24-ff-12-34-56", "image.bin"}).status, 0);
    const SD_UINT8 expected[8] = {0x21, 0x00, 0x00, 0x24, 0xff, 0x12, 0x34, 0x56};
    EXPECT_EQ(memcmp(hbaWWPN, expected, 8), 0);
    EXPECT_STREQ(FileName, "image.bin");
    ASSERT_EQ(Parse({"/fdt", "7"}).status, 0);
    EXPECT_EQ(hbaNumber, 7u);
    // The file name "image.bin" from the earlier parse must be gone when /fdt is given no file.
    EXPECT_STREQ(FileName, "");
    EXPECT_EQ(Parse({"/b", "1", std::string(300, 'f')}).status, 7) << "a file name that does not fit";
}

TEST(CommandLine, CollectedWordLimit)
{
    // The 127 words include "/fdt" and "0" but not the program name, which Parse adds itself.
    std::vector<std::string> words(127, "w");
    words[0] = "/fdt";
    words[1] = "0";
    EXPECT_EQ(Parse(words).status, 0) << "127 words are collected; /fdt ignores those after its file";
    EXPECT_EQ(g_CmdOperation, 10);
    words.push_back("w");
    EXPECT_EQ(Parse(words).status, 7) << "the 128th word";
    std::vector<std::string> switches(200, "/s");
    EXPECT_EQ(Parse(switches).status, 0) << "switches are not collected";
    CoreSetQuietMode(0);
}

TEST(CommandLine, SwitchesAreConsumedAndDiscoveryIsOff)
{
    // The vector is built by hand because the words themselves are examined after the parse, and
    // Parse does not hand back its storage.
    std::vector<std::string> storage = {"corvexflash", "/s", "/q", "-debug"};
    std::vector<char*> argv;
    for (std::string& word : storage)
        argv.push_back(&word[0]);
    // Set to 1 first, so that the 0 read afterwards proves ParseArg turned it off.
    CoreSetTargestLUNDiscoveryOption(1);
    EXPECT_EQ(ParseArg(4, argv.data()), 0);
    // Switches such as /s and -debug are overwritten with an empty string, while the command word
    // /q stays intact.
    EXPECT_EQ(argv[1][0], '\0');
    EXPECT_STREQ(argv[2], "/q");
    EXPECT_EQ(argv[3][0], '\0');
    EXPECT_EQ(CoreGetTargestLUNDiscoveryOption(), 0);
    EXPECT_EQ(GetCoreEnableDebugMessage(), 1);
    CoreSetQuietMode(0);
    SetCoreEnableDebugMessage(0);
}

TEST(CommandLine, TraceWithoutLogFileGoesOn)
{
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // The proc file system refuses new files even to root, so the log cannot be opened whichever
    // user runs the test.
    ASSERT_EQ(chdir("/proc"), 0) << "a directory where the log file cannot be created";
    Parsed parsed = Parse({"-trace", "/q"});
    // The old directory is restored before the results are checked, because the working directory
    // is shared by the whole process.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(parsed.status, 0);
    // The failed log file costs only a message: /q after -trace is still parsed and gives
    // operation 7.
    EXPECT_EQ(g_CmdOperation, 7);
    EXPECT_EQ(parsed.err, "Error: Unable to open log file zbcorvexflash.log!\n");
    SetCoreEnableDebugMessage(0);
}

}  // namespace
