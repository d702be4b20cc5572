// The real corvexflash binary, run as root (or not) in a private mount namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "nsrun.h"

namespace fs = std::filesystem;

namespace {

// Starts the built corvexflash program as a child process and judges it by exit code, standard
// output, standard error and the files it leaves. The fixture gives each test its own working
// directory and simulator store, and collects the launch settings in options_. A test changes
// those settings or writes property files first and then calls Run, which passes them to
// nsrun::run. Settings persist between runs within one test.
const char kProgram[] = KESTRA_BIN_DIR "/corvexflash";
const char kRootRefusal[] = "Error: You must be root to use this program.\n";
const char kBadCommandLine[] = "Error: Invalid/Unknown command line options!\n";

class EndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name is part of the path, so tests do not share files, and remove_all
        // clears what an earlier run left behind.
        dir_ = fs::path(KESTRA_TEST_TMP) / ("e2e-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "store");
        // Reachable for the other user of the non-root case; writable by root alone, so the folder
        // stays trusted when the build tree lies below "/tmp".
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        options_.cwd = dir_.string();
        options_.env.push_back({"VADUDERI_SIM_DIR", (dir_ / "store").string()});
        // Property files of the host itself would change the results, so both alternate locations
        // are hidden by default. A test that wants one there has to clear this list first.
        options_.removed = {"/etc/adapters.properties", "/tmp/adapters.properties"};
    }

    void WriteInDir(const std::string& name, const std::string& content)
    {
        // Opening the stream truncates an existing file, so a second call with the same name
        // replaces the content.
        std::ofstream(dir_ / name) << content;
    }

    std::string ReadInDir(const std::string& name)
    {
        // A file that does not exist reads as an empty string, because the failed stream delivers
        // no characters.
        std::ifstream in(dir_ / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Takes the options without the program name. The list is a copy, so putting program_ in front
    // leaves the caller's list unchanged.
    nsrun::Result Run(std::vector<std::string> words)
    {
        words.insert(words.begin(), program_);
        return nsrun::run(words, options_);
    }

    // Runs the program as another user from a folder that user can reach, whatever the
    // modes of the folders above the build tree.
    void RunAsUser(int uid)
    {
        // These changes stay in options_ and program_, so later Run calls in the same test also
        // use this user and the bound path.
        options_.uid = uid;
        options_.gid = uid;
        options_.binds.push_back({KESTRA_BIN_DIR, "/tmp/kestra-bin"});
        program_ = "/tmp/kestra-bin/corvexflash";
    }

    std::string program_ = kProgram;
    fs::path dir_;
    nsrun::Options options_;
};

TEST_F(EndToEnd, VersionText)
{
    for (const char* word : {"-v", "/v", "/V"}) {
        nsrun::Result r = Run({word});
        EXPECT_EQ(r.exitCode, 0) << word << r.err;
        // The pattern has to match the complete output, so an additional line fails the test. The
        // day may start with a space, as in "Jan  5".
        const std::regex text(
            "Kestra Flash \\(Firmware Component\\) Update Utility\nv2\\.6\\.0 Build 1\nBuild Type: Release\n"
            "Build Date: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n");
        EXPECT_TRUE(std::regex_match(r.out, text)) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(EndToEnd, UsageText)
{
    nsrun::Result r = Run({"x", "/?"});
    EXPECT_EQ(r.exitCode, 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check that leaves the rest of the text open.
    EXPECT_EQ(r.out.rfind("NAME\n\ncorvexflash - Kestra Flash (Firmware Component) Update Utility\n\nSYNOPSIS\n\n"
                          "corvexflash [OPTION]\n\n\r\nOPTIONS:\r\n\n\n",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("               /83xx: Update 26xx/83xx FC/CNA adapter model type.\r\n\n"), std::string::npos);
    EXPECT_NE(r.out.find("               /28xx: Update 28xx FC adapter model type.\r\n\n"), std::string::npos);
    nsrun::Result quiet = Run({"/s", "-h"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
}

TEST_F(EndToEnd, QuietBeforeVersionSilencesIt)
{
    nsrun::Result r = Run({"/s", "/v"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(EndToEnd, NonRootIsRefused)
{
    RunAsUser(65534);
    // The empty list stands for a run without options. The refusal reaches standard error even
    // with /s, whereas a bad command line after /s prints nothing.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{}, {"/q"}, {"/s", "/q"}, {"/s"}}) {
        nsrun::Result r = Run(words);
        EXPECT_EQ(r.exitCode, 1) << words.size();
        EXPECT_EQ(r.err, kRootRefusal);
        EXPECT_EQ(r.out, "");
    }
    nsrun::Result version = Run({"-v"});
    EXPECT_EQ(version.exitCode, 0) << "the version needs no adapter";
}

TEST_F(EndToEnd, BadCommandLines)
{
    // All rows must end with exit code 7. 129 is one above the accepted maximum and gets the range
    // message instead of the general one, and the last row shows that /s silences the text but
    // keeps the code.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"/x"}, kBadCommandLine},
        {{"/f", "x"}, kBadCommandLine},
        {{"/b", "3"}, kBadCommandLine},
        {{"/fdt"}, kBadCommandLine},
        {{"/b", "129", "f"}, "Error: HBA number must be from 0 to 128!\n"},
        {{"/s", "/x"}, ""},
    };
    for (const auto& c : cases) {
        nsrun::Result r = Run(c.first);
        EXPECT_EQ(r.exitCode, 7) << c.first[0];
        EXPECT_EQ(r.err, c.second) << c.first[0];
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(EndToEnd, AdapterPropertyFileMissingEverywhere)
{
    nsrun::Result r = Run({"/q"});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_EQ(r.out, "Configuration files not found in default or alternate paths!\n");
}

TEST_F(EndToEnd, AdapterPropertyFileFoundInEtc)
{
    // Nothing may hide the /etc file here. Exit code 8 instead of 5 shows that the file was found
    // and that the run went on to look for adapters.
    options_.removed.clear();
    options_.files.push_back({"/etc/adapters.properties", "0x0241,0x1077,QLE2562,8,TRUE\n"});
    nsrun::Result r = Run({"/q"});
    EXPECT_EQ(r.exitCode, 8) << r.err;
    EXPECT_EQ(r.out, "Info: Kestra HBA not found!\n");
}

TEST_F(EndToEnd, QuietRunOnStoreWithoutAdapters)
{
    WriteInDir("adapters.properties", "0x0241,0x1077,QLE2562,8,TRUE\n");
    WriteInDir("corvexflash.properties", "");
    nsrun::Result r = Run({"/s"});
    EXPECT_EQ(r.exitCode, 8) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(EndToEnd, RunOnStoreWithAdaptersMakesNoUnsupportedCall)
{
    const std::string tool = std::string(KESTRA_BIN_DIR) + "/vaduderi-sim --store " + (dir_ / "store").string();
    // The steps are joined with &&, so a single status covers creating the store and adding both
    // adapters. The assertion stops the test here, since the later checks mean nothing without a
    // filled store.
    ASSERT_EQ(std::system((tool + " create >/dev/null && " + tool + " add tove --ports 2 >/dev/null && " + tool +
                           " add fc8g >/dev/null")
                              .c_str()),
              0);
    WriteInDir("adapters.properties", "x\n");
    WriteInDir("corvexflash.properties", "");
    nsrun::Result r = Run({"/s"});
    // With adapters in the store the run ends with 3, not with the 8 that an empty store gives.
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.out, "");
    // The store is listed after the program has ended, so the counter includes the calls of the
    // run above.
    FILE* show = popen((tool + " show").c_str(), "r");
    ASSERT_NE(show, nullptr);
    std::string listing;
    char line[512];
    // Lines longer than the buffer arrive in pieces, and appending them restores the full text
    // before the search.
    while (fgets(line, sizeof(line), show) != nullptr)
        listing += line;
    pclose(show);
    EXPECT_NE(listing.find("unsupported calls: 0"), std::string::npos) << listing;
}

TEST_F(EndToEnd, SettingsFileQuietMode)
{
    WriteInDir("adapters.properties", "x\n");
    // Under /s, only the row that sets the quiet mode to 0 brings the message back. A value of 1,
    // or a file without that setting, leaves the run silent.
    const std::pair<std::string, std::string> cases[] = {
        {"node.agent.quiet.mode.enable=1\n", ""},
        {"node.agent.quiet.mode.enable=0\n", "Info: Kestra HBA not found!\n"},
        {"other=1\n", ""},
        {"node.agent.adapter.properties.key=0123456789abcdefghijklmnopqrstuvwx\n", ""},
    };
    for (const auto& c : cases) {
        WriteInDir("agent.properties", c.first);
        nsrun::Result quiet = Run({"/s", "/q"});
        EXPECT_EQ(quiet.out, c.second) << c.first;
        EXPECT_EQ(quiet.exitCode, 8);
    }
    WriteInDir("agent.properties", "other=1\n");
    EXPECT_EQ(Run({"/q"}).out, "Info: Kestra HBA not found!\n") << "without /s";
}

TEST_F(EndToEnd, TraceWritesTheLogFile)
{
    WriteInDir("adapters.properties", "x\n");
    nsrun::Result r = Run({"/q", "-trace"});
    EXPECT_EQ(r.exitCode, 8);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Other lines may surround the message in the log, so this is a search, but the leading group
    // ties the time stamp to the start of a line.
    const std::regex line("(^|\n)[A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} (AM|PM) : Kestra HBA not found!\n");
    std::string first = ReadInDir("zbcorvexflash.log");
    EXPECT_TRUE(std::regex_search(first, line)) << first;
    Run({"/q", "/trace"});
    std::string log = ReadInDir("zbcorvexflash.log");
    // The second run must leave the first run's bytes in place and add the same number of lines.
    // It also shows that "/trace" works like "-trace".
    EXPECT_EQ(log.substr(0, first.size()), first) << "appended";
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2 * std::count(first.begin(), first.end(), '\n'));
}

TEST_F(EndToEnd, TraceWhoseLogFileCannotOpenGoesOnOnTheConsole)
{
    // A directory under the log's name makes opening it for writing fail even for root, whom
    // permission bits would not stop.
    fs::create_directory(dir_ / "zbcorvexflash.log");
    nsrun::Result r = Run({"-trace", "/q"});
    EXPECT_EQ(r.err, "Error: Unable to open log file zbcorvexflash.log!\n");
    // "-trace" also shows the Debug lines on the console when the log file cannot be opened.
    EXPECT_EQ(r.out.rfind("Configuration files not found in default or alternate paths!\n", 0), 0u) << r.out;
    EXPECT_EQ(r.exitCode, 5) << "the run went on past the command line";
}

TEST_F(EndToEnd, TraceRefusesALogNameThatIsNotARegularFile)
{
    // The known content reveals whether the program wrote or truncated through the link.
    WriteInDir("target.txt", "unchanged\n");
    // Following the first link would alter target.txt, and following the second would create
    // missing.txt. Opening a pipe for writing can block for as long as nobody reads it.
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"link", [&](const fs::path& log) { fs::create_symlink(dir_ / "target.txt", log); }},
        {"dangling link", [&](const fs::path& log) { fs::create_symlink(dir_ / "missing.txt", log); }},
        {"named pipe", [](const fs::path& log) { ASSERT_EQ(mkfifo(log.c_str(), 0666), 0); }},
    };
    for (const auto& c : cases) {
        fs::path log = dir_ / "zbcorvexflash.log";
        // This deletes the link itself and not its target, and does nothing on the first round,
        // when no log exists yet.
        fs::remove(log);
        c.second(log);
        nsrun::Result r = Run({"-trace", "/q"});
        EXPECT_FALSE(r.timedOut) << c.first;
        EXPECT_EQ(r.err, "Error: Unable to open log file zbcorvexflash.log!\n") << c.first;
        EXPECT_EQ(r.exitCode, 5) << c.first;
        EXPECT_EQ(ReadInDir("target.txt"), "unchanged\n") << c.first;
        EXPECT_FALSE(fs::exists(dir_ / "missing.txt")) << c.first;
    }
}

TEST_F(EndToEnd, TraceCreatesTheLogWithModeSixFortyFour)
{
    WriteInDir("adapters.properties", "x\n");
    nsrun::Result r = Run({"/q", "-trace"});
    EXPECT_EQ(r.exitCode, 8) << r.err;
    struct stat info;
    ASSERT_EQ(stat((dir_ / "zbcorvexflash.log").c_str(), &info), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so an
    // unexpected bit among those fails the test too.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(EndToEnd, PropertyAndSettingsFilesThatAreNotRegularFilesDoNotHang)
{
    // Opening a pipe for reading can wait forever for a writer, and /dev/zero never reaches an
    // end, so a plain open and read loop would hang on either.
    const std::pair<const char*, std::function<void(const fs::path&)>> kinds[] = {
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    // A hang has to show up as timedOut within a bounded time and not stall the whole test
    // program.
    options_.timeoutSeconds = 20;
    for (const auto& kind : kinds) {
        fs::remove(dir_ / "adapters.properties");
        kind.second(dir_ / "adapters.properties");
        nsrun::Result r = Run({"/q"});
        EXPECT_FALSE(r.timedOut) << kind.first;
        EXPECT_EQ(r.exitCode, 5) << kind.first << r.err;
        EXPECT_EQ(r.out, "Configuration files not found in default or alternate paths!\n") << kind.first;

        // The special file has to go before WriteInDir runs, which would otherwise block on the
        // pipe or write into /dev/zero through the link.
        fs::remove(dir_ / "adapters.properties");
        WriteInDir("adapters.properties", "x\n");
        fs::remove(dir_ / "agent.properties");
        kind.second(dir_ / "agent.properties");
        nsrun::Result quiet = Run({"/s", "/q"});
        EXPECT_FALSE(quiet.timedOut) << kind.first;
        EXPECT_EQ(quiet.exitCode, 8) << kind.first << quiet.err;
        EXPECT_EQ(quiet.out, "") << kind.first << ": read as a missing settings file";
        // The next kind is created under the same name, and both mkfifo and create_symlink fail if
        // that name still exists.
        fs::remove(dir_ / "agent.properties");
    }
}

}  // namespace
