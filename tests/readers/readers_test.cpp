// Files read whole must be regular files of bounded size: anything else reads as missing and
// never blocks the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "corelog.h"
#include "corememory.h"
#include "oss.h"
#include "prefs.h"
#include "subsystemlist.h"
#include "versioncontrol.h"

namespace fs = std::filesystem;

namespace {

const char kKey[] = "0123456789abcdefghijklmnopqrstuvwx";

// Makes one kind of unsuitable file at a path that must be free. An ASSERT inside a maker leaves
// only that lambda, so the calling test still runs the reader afterwards.
struct Kind {
    const char* name;
    std::function<void(const fs::path&)> make;
};

// Opening a pipe without a writer for plain reading blocks, and /dev/zero never reaches an end, so
// a reader that skips the type check would hang here.
const Kind kKinds[] = {
    {"named pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
    {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    {"directory", [](const fs::path& p) { fs::create_directory(p); }},
    {"larger than the bound", [](const fs::path& p) {
         // The content starts with a valid property, so only the size, one byte over the bound,
         // can be the reason for refusal. resize_file pads with zero bytes.
         std::ofstream(p) << "node.agent.quiet.mode.enable=1\n";
         fs::resize_file(p, CORE_MAX_READ_FILE_SIZE + 1);
     }},
};

// refuses returns true when the reader treats the file at the path as missing.
struct Reader {
    const char* file;
    std::function<bool(const fs::path&)> refuses;
};

class WholeFileReaders : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(KESTRA_TEST_TMP) / "readers" / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::string config = dir_.string() + "/";
        OSSSetConfigPath(config.c_str(), static_cast<SD_UINT32>(config.size()));
        // SIGALRM ends the process by default, so a reader that blocks fails the run after 60
        // seconds instead of hanging it.
        alarm(60);
    }
    void TearDown() override
    {
        // Quiet mode and the version list outlive a test, so both are reset along with the pending
        // alarm.
        alarm(0);
        CoreSetQuietMode(0);
        DeleteFlashCtrVersionList();
    }
    fs::path dir_;
};

TEST_F(WholeFileReaders, RefuseWhatIsNotABoundedRegularFile)
{
    const Reader readers[] = {
        {"agent.properties",
         [](const fs::path& p) {
             // Set before initialization, so the later check for 1 shows that the refused file did
             // not change the mode.
             CoreSetQuietMode(1);
             CoreInitialize();
             char value[256] = "";
             return PrefOpenPreferenceFile(p.c_str()) == nullptr && CoreGetQuietMode() == 1 &&
                    CoreGetStringValueFromPropertiesFile(PREF_KEY_QUIET_MODE, value) == -1 &&
                    PrefSetProperty(p.c_str(), "node.agent.x", "1") == -1;
         }},
        {"adapters.properties", [](const fs::path& p) { return BuildSubSystemListFromFile(p.c_str()) == nullptr; }},
        {"adapters.properties",
         [](const fs::path& p) {
             return BuildSubSystemListFromEncryptedFile(p.c_str(), kKey, ADAPTER_PROPERTIES_KEY_LENGTH) == nullptr;
         }},
        {"corvexflash.properties",
         [](const fs::path& p) {
             // The first reader leaves quiet mode at 1; it is cleared before the output is
             // compared.
             CoreSetQuietMode(0);
             testing::internal::CaptureStdout();
             SD_INT32 status = BuildFlashCtrListFromFile(p.c_str());
             std::string out = testing::internal::GetCapturedStdout();
             // Below "/tmp" the trust check may warn first.
             const std::string last = "Unable to open file " + p.string() + "!\n";
             // Only the end of the output is compared. The size check comes first because the
             // unsigned subtraction would wrap on shorter output.
             return status == 4 && out.size() >= last.size() && out.compare(out.size() - last.size(), last.size(), last) == 0;
         }},
    };
    for (const Reader& reader : readers) {
        for (const Kind& kind : kKinds) {
            fs::path path = dir_ / reader.file;
            // Every reader and kind reuses the path. remove_all deletes a link itself, not its
            // target.
            fs::remove_all(path);
            kind.make(path);
            EXPECT_TRUE(reader.refuses(path)) << reader.file << " as " << kind.name;
            fs::remove_all(path);
        }
    }
}

TEST_F(WholeFileReaders, AFileOfExactlyTheBoundIsRead)
{
    fs::path path = dir_ / "agent.properties";
    std::ofstream(path) << "node.agent.quiet.mode.enable=1\n";
    // Zero bytes fill the file up to the bound, which is inclusive: one byte more is refused
    // above.
    fs::resize_file(path, CORE_MAX_READ_FILE_SIZE);
    FILE* file = PrefOpenPreferenceFile(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(PrefGetProperty(file, PREF_KEY_QUIET_MODE), "1");
    PrefClosePreferenceFile(file);
}

TEST_F(WholeFileReaders, OpenLeavesTheFileBlocking)
{
    fs::path path = dir_ / "corvexflash.properties";
    std::ofstream(path) << "x\n";
    FILE* file = CoreOpenRegularFile(path.c_str(), "r", CORE_MAX_READ_FILE_SIZE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fcntl(fileno(file), F_GETFL) & O_NONBLOCK, 0);
    fclose(file);
    // Cleared so that EFBIG must come from the next open: the file holds 2 bytes against a bound
    // of 1.
    errno = 0;
    EXPECT_EQ(CoreOpenRegularFile(path.c_str(), "r", 1), nullptr);
    EXPECT_EQ(errno, EFBIG);
}

}  // namespace
