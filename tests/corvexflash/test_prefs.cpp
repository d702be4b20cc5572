// Settings file: quiet mode at start-up, keys set in place, the generic setter, the password.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "corelog.h"
#include "oss.h"
#include "prefs.h"

namespace {

// Each test works on a settings file of its own, in a directory named after the test, and checks
// both the text left on disk and what the Core and Pref calls return. SetUp removes a file left by
// an earlier run and points the library at the directory. A test then typically writes content,
// calls CoreInitialize so that the library takes it in, and goes on with setters and getters.
// Quiet mode outlives a test, so TearDown switches it off.
class SettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        mkdir(KESTRA_TEST_TMP, 0755);
        // The closing slash is needed, as path() appends the file name without a separator.
        dir_ = std::string(KESTRA_TEST_TMP) + "/settings-" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        mkdir(dir_.c_str(), 0755);
        // SetOnMissingFileFailsAndCreatesNothing depends on this removal. The result is ignored
        // because there may be nothing to remove.
        unlink(path().c_str());
        OSSSetConfigPath(dir_.c_str(), static_cast<SD_UINT32>(dir_.size()));
    }
    void TearDown() override { CoreSetQuietMode(0); }

    std::string path() const { return dir_ + "agent.properties"; }

    void Write(const std::string& content)
    {
        // The stream closes when Write returns, so the whole content is in the file before the
        // library opens it.
        std::ofstream out(path(), std::ios::trunc);
        out << content;
    }

    std::string Read() const
    {
        std::ifstream in(path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_;
};

struct QuietCase {
    const char* file;  // NULL: no settings file
    bool dashS;
    int quiet;
};

TEST_F(SettingsTest, QuietModeAtStartUp)
{
    // Only a clean 0 or 1 in the file overrides the switch: "=0" with -s gives 0. A value of 2, or
    // a blank before the equals sign, leaves the switch in force, so "=2" with -s gives 1.
    const QuietCase cases[] = {
        {nullptr, true, 1},
        {nullptr, false, 0},
        {"node.agent.polling.interval=10\n", true, 1},
        {"node.agent.polling.interval=10\n", false, 0},
        {"node.agent.quiet.mode.enable=0\n", true, 0},
        {"node.agent.quiet.mode.enable=0\n", false, 0},
        {"node.agent.quiet.mode.enable=1\n", true, 1},
        {"node.agent.quiet.mode.enable=1\n", false, 1},
        {"node.agent.quiet.mode.enable=2\n", true, 1},
        {"node.agent.quiet.mode.enable=2\n", false, 0},
        {"node.agent.quiet.mode.enable =1\n", true, 1},
        {"node.agent.quiet.mode.enable =1\n", false, 0},
    };
    for (const QuietCase& c : cases) {
        unlink(path().c_str());
        if (c.file != nullptr)
            Write(c.file);
        // The switch has to be set before CoreInitialize, which lets the file override it. In the
        // other order the row "=0" with -s would end as 1.
        CoreSetQuietMode(c.dashS);
        CoreInitialize();
        EXPECT_EQ(CoreGetQuietMode(), c.quiet) << (c.file ? c.file : "no file") << " -s " << c.dashS;
    }
}

TEST_F(SettingsTest, DirectoryTooLongForTheSettingsPathReadsNoFile)
{
    // The padding makes the directory exactly 250 characters long, slash included. dir_ itself
    // must be shorter than 250, because the subtraction is unsigned and would wrap round.
    const std::string dir = dir_ + std::string(250 - dir_.size() - 1, 'd') + "/";
    mkdir(dir.c_str(), 0755);
    // The full path would have 250 + 16 = 266 characters. Cut to 259 it ends in "agent.pro", and a
    // file of that name turns quiet mode on, so reading a shortened path would show up.
    const std::string cut = (dir + "agent.properties").substr(0, 259);
    std::ofstream(cut) << "node.agent.quiet.mode.enable=1\n";
    OSSSetConfigPath(dir.c_str(), static_cast<SD_UINT32>(dir.size()));
    CoreSetQuietMode(0);
    CoreInitialize();
    EXPECT_EQ(CoreGetQuietMode(), 0) << "the file with the cut name is not read";
    EXPECT_STREQ(CoreGetConfigFileName(), "");
}

TEST_F(SettingsTest, PollingIntervalRefusesZeroAndNegative)
{
    // Zero and negative values fall back to 30. " 12abc" gives 12: the leading blank is skipped
    // and reading stops at the first letter.
    const std::pair<const char*, int> cases[] = {{"0", 30}, {"-5", 30}, {"45", 45}, {" 12abc", 12}};
    for (const auto& c : cases) {
        Write(std::string("node.agent.polling.interval=") + c.first + "\n");
        CoreInitialize();
        EXPECT_EQ(CoreGetPollingInterval(), c.second) << c.first;
    }
}

TEST_F(SettingsTest, SetTwiceReplacesInPlace)
{
    Write("a=1\nb=2\n");
    CoreInitialize();
    ASSERT_EQ(PrefSetProperty(path().c_str(), "c", "3"), 0);
    EXPECT_EQ(Read(), "a=1\nb=2\nc=3\n");
    ASSERT_EQ(PrefSetProperty(path().c_str(), "a", "9"), 0);
    EXPECT_EQ(Read(), "a=9\nb=2\nc=3\n");
    // The second replacement must again find the one line of this key and change it, not add
    // another.
    ASSERT_EQ(PrefSetProperty(path().c_str(), "a", "8"), 0);
    EXPECT_EQ(Read(), "a=8\nb=2\nc=3\n");
    FILE* file = PrefOpenPreferenceFile(path().c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(PrefGetProperty(file, "b"), "2");
    // An absent key gives null, not an empty string.
    EXPECT_EQ(PrefGetProperty(file, "d"), nullptr);
    PrefClosePreferenceFile(file);
}

TEST_F(SettingsTest, SetAppendsAfterUnterminatedLastLine)
{
    // Without a line end here, a plain append would give "a=1b=2", so the setter has to end the
    // old line first.
    Write("a=1");
    ASSERT_EQ(PrefSetProperty(path().c_str(), "b", "2"), 0);
    EXPECT_EQ(Read(), "a=1\nb=2\n");
}

TEST_F(SettingsTest, SetOnMissingFileFailsAndCreatesNothing)
{
    EXPECT_EQ(PrefSetProperty(path().c_str(), "a", "1"), -1);
    EXPECT_NE(access(path().c_str(), F_OK), 0);
}

TEST_F(SettingsTest, RewriteKeepsNoTemporaryFiles)
{
    Write("a=1\n");
    // 0600 is narrower than the usual mode of a new file, so a rewrite through a new file that did
    // not carry the mode over would be noticed.
    chmod(path().c_str(), 0600);
    ASSERT_EQ(PrefSetProperty(path().c_str(), "a", "2"), 0);
    struct stat info;
    ASSERT_EQ(stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"agent.properties"});
}

TEST_F(SettingsTest, GenericSetterReplacesAppendsAndRemoves)
{
    Write("# comment\nx=1\nnovalue=\ny=2\n");
    CoreInitialize();
    // Replacing x keeps its place, but the same rewrite drops the comment and the key with an
    // empty value.
    ASSERT_EQ(CoreSetStringIntoPropertiesFile("x=5", ""), 0);
    EXPECT_EQ(Read(), "x=5\ny=2\n");
    // The line end in the argument is stripped before storing, and null as second argument works
    // like the empty string.
    ASSERT_EQ(CoreSetStringIntoPropertiesFile("z=7\r\n", nullptr), 0);
    EXPECT_EQ(Read(), "x=5\ny=2\nz=7\n");
    // Nothing after the equals sign means removal of the key.
    ASSERT_EQ(CoreSetStringIntoPropertiesFile("y=", ""), 0);
    EXPECT_EQ(Read(), "x=5\nz=7\n");
    char value[256] = "untouched";
    EXPECT_EQ(CoreGetStringValueFromPropertiesFile("z", value), 0);
    EXPECT_STREQ(value, "7");
    // A missing key also returns 0 and leaves the buffer as it was, here "7" from the lookup
    // before. Callers must preset the buffer to tell the two cases apart.
    EXPECT_EQ(CoreGetStringValueFromPropertiesFile("missing", value), 0);
    EXPECT_STREQ(value, "7");
}

TEST_F(SettingsTest, BeaconAndPlexaKeys)
{
    Write("");
    CoreInitialize();
    const SD_UINT8 a[8] = {0x20, 0, 0, 0x24, 0xff, 1, 2, 3};
    const SD_UINT8 t[8] = {0x50, 6, 0xb, 0, 0, 0xc2, 0x62, 0};
    char key[256];
    CoreBuildTargetBeaconKey(key, 3, t);
    // Each byte becomes two lower-case hex digits with leading zeros kept, so 0xb appears as "0b".
    EXPECT_STREQ(key, "node.agent.target.beacon.3.50060b0000c26200");
    CoreBuildPlexaKey(key, a, t);
    EXPECT_STREQ(key, "node.agent.plexa.20000024ff010203.50060b0000c26200");
    // 5 differs from both expected results, which shows that a failed lookup writes 0 instead of
    // leaving the variable alone.
    SD_INT32 value = 5;
    EXPECT_EQ(CoreGetPlexaValue(key, &value), -1);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(CoreSetPlexaValue(key, 8), 0);
    EXPECT_EQ(CoreGetPlexaValue(key, &value), 0);
    EXPECT_EQ(value, 8);
}

TEST_F(SettingsTest, PasswordIsStoredAsHash)
{
    Write("a=1\n");
    CoreInitialize();
    ASSERT_EQ(CoreUpdateConfigurationPassword("s3cret"), 0);
    std::string content = Read();
    EXPECT_EQ(content.find("s3cret"), std::string::npos);
    // "$6$" is the crypt prefix for a SHA-512 hash.
    EXPECT_NE(content.find("node.agent.security.password=$6$"), std::string::npos);
    EXPECT_EQ(CoreValidateConfigurationPassword("s3cret"), 0);
    // A mere prefix of the right password must fail, so the comparison has to cover the full
    // length.
    EXPECT_EQ(CoreValidateConfigurationPassword("s3cre"), -1);
    EXPECT_EQ(CoreValidateConfigurationPassword("wrong!"), -1);
}

TEST_F(SettingsTest, ClearTextPasswordIsAcceptedAndReplaced)
{
    Write("node.agent.security.password=old\nb=2\n");
    CoreInitialize();
    EXPECT_EQ(CoreValidateConfigurationPassword("old"), 0);
    // The successful check itself rewrote the file; no setter was called in between. The next
    // check therefore runs against the stored hash.
    EXPECT_EQ(Read().find("=old"), std::string::npos);
    EXPECT_EQ(CoreValidateConfigurationPassword("old"), 0);
    EXPECT_EQ(CoreValidateConfigurationPassword("other"), -1);
}

TEST_F(SettingsTest, AnyRewriteHashesAClearTextPassword)
{
    Write("node.agent.security.password=plain\n");
    CoreInitialize();
    // The key set here has nothing to do with the password, yet the rewrite converts the clear
    // text on its way.
    ASSERT_EQ(PrefSetProperty(path().c_str(), "a", "1"), 0);
    EXPECT_EQ(Read().find("plain"), std::string::npos);
    EXPECT_EQ(CoreValidateConfigurationPassword("plain"), 0);
}

TEST_F(SettingsTest, EveryGivenPasswordIsHashedEvenOneShapedLikeAHash)
{
    // The flag picks the way in: true for the generic setter, false for the password call.
    const std::pair<bool, const char*> cases[] = {{false, "$6$abc"}, {true, "$6$abc"}, {true, "plain"}};
    for (const auto& c : cases) {
        Write("a=1\n");
        CoreInitialize();
        const std::string password = c.second;
        if (c.first)
            ASSERT_EQ(CoreSetStringIntoPropertiesFile(("node.agent.security.password=" + password).c_str(), ""), 0);
        else
            ASSERT_EQ(CoreUpdateConfigurationPassword(password.c_str()), 0);
        const std::string content = Read();
        // With the equals sign and line end the search matches only a complete stored value; the
        // bare text could also turn up at the start of a real hash.
        EXPECT_EQ(content.find("=" + password + "\n"), std::string::npos) << content;
        EXPECT_EQ(CoreValidateConfigurationPassword(password.c_str()), 0) << password << " generic " << c.first;
    }
}

TEST_F(SettingsTest, GenericSetterRefusesALineItCannotHold)
{
    Write("a=1\n");
    CoreInitialize();
    // "b=" plus 254 characters makes 256, which is refused as a whole. With 253 the line has 255
    // characters and is stored and read back complete.
    EXPECT_EQ(CoreSetStringIntoPropertiesFile(("b=" + std::string(254, 'v')).c_str(), ""), -1);
    EXPECT_EQ(Read(), "a=1\n") << "nothing cut, nothing written";
    ASSERT_EQ(CoreSetStringIntoPropertiesFile(("b=" + std::string(253, 'v')).c_str(), ""), 0);
    char value[256] = "";
    EXPECT_EQ(CoreGetStringValueFromPropertiesFile("b", value), 0);
    EXPECT_EQ(std::string(value), std::string(253, 'v'));
}

}  // namespace
