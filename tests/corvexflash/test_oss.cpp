// OS layer: host type from the release files, configuration directory, mutex, trace sink.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "hostinfo.h"
#include "oss.h"

namespace {

// Checks the operating system layer with small release files written to the test folder, and with
// direct calls for the configuration path, mutex, trace output and host information. Each
// ReleaseCase becomes up to three files, whose paths go to OSSReadDistributionType together with a
// buffer that already holds "Linux". The configuration path and the mutex are state kept between
// calls, so the order of the steps in those tests matters.
struct ReleaseCase {
    const char* name;
    const char* suse;    // NULL: file absent
    const char* redhat;
    const char* osRelease;
    const char* hostType;
};

std::string Fixture(const std::string& name, const char* content)
{
    mkdir(KESTRA_TEST_TMP, 0755);
    std::string path = std::string(KESTRA_TEST_TMP) + "/release-" + name;
    // A file from an earlier run has to go first, because null content means that the file is
    // absent. An empty string creates an empty file, which is a different case.
    unlink(path.c_str());
    if (content != nullptr) {
        std::ofstream out(path);
        out << content;
    }
    return path;
}

TEST(OsLayer, HostTypeFromReleaseFiles)
{
    // The files are tried from left to right and the first one present decides: an empty SUSE file
    // gives plain "Linux" even though the third file has a name. Text from an opening bracket on
    // is cut, but the space before it stays, as in "Server 15 ".
    const ReleaseCase cases[] = {
        {"suse", "SUSE Linux Enterprise Server 15 (x86_64)\nVERSION = 15\n", "Red Hat", nullptr,
         "Linux - SUSE Linux Enterprise Server 15 "},
        {"redhat", nullptr, "Red Hat Enterprise Linux Server release 7.9 (Maipo)\n", "PRETTY_NAME=\"x\"\n",
         "Linux - Red Hat Enterprise Linux Server release 7.9 "},
        {"ubuntu", nullptr, nullptr, "NAME=\"Ubuntu\"\nPRETTY_NAME=\"Ubuntu 16.04.6 LTS\"\nID=ubuntu\n",
         "Linux - Ubuntu 16.04.6 LTS"},
        {"osrelease-plain", nullptr, nullptr, "Debian GNU/Linux 12 (bookworm)\n", "Linux - Debian GNU/Linux 12 "},
        {"no-pretty", nullptr, nullptr, "NAME=x\nID=y\n", "Linux"},
        {"pretty-empty", nullptr, nullptr, "ID=x\nPRETTY_NAME=\"\"\n", "Linux"},
        {"none", nullptr, nullptr, nullptr, "Linux"},
        {"empty-first-line", "\nSUSE\n", nullptr, nullptr, "Linux"},
        {"empty-file", "", nullptr, "PRETTY_NAME=\"Other\"\n", "Linux"},
    };
    for (const ReleaseCase& c : cases) {
        std::string suse = Fixture(std::string(c.name) + "-suse", c.suse);
        std::string redhat = Fixture(std::string(c.name) + "-redhat", c.redhat);
        std::string os = Fixture(std::string(c.name) + "-os", c.osRelease);
        char hostType[128] = "Linux";
        OSSReadDistributionType(suse.c_str(), redhat.c_str(), os.c_str(), hostType, sizeof(hostType));
        EXPECT_STREQ(hostType, c.hostType) << c.name;
    }
}

TEST(OsLayer, LongReleaseLineIsCut)
{
    std::string line(300, 'R');
    std::string suse = Fixture("long-suse", (line + "\n").c_str());
    char hostType[128] = "Linux";
    OSSReadDistributionType(suse.c_str(), "/nonexistent", "/nonexistent", hostType, sizeof(hostType));
    // Of the 128 bytes, one is the terminator and eight are "Linux - ", which leaves 119 for the
    // name.
    EXPECT_EQ(std::string(hostType), "Linux - " + std::string(119, 'R'));
}

TEST(OsLayer, ConfigurationDirectory)
{
    OSSSetConfigPathFromWorkingDir("/opt/pkg");
    EXPECT_STREQ(OSSGetConfigPath(), "/opt/pkg/");
    OSSSetConfigPathFromWorkingDir(nullptr);
    EXPECT_STREQ(OSSGetConfigPath(), "./etc/");
    // With 255 characters there is no room for the slash, so the default set by the null call
    // above remains the expected result.
    OSSSetConfigPathFromWorkingDir(std::string(255, 'd').c_str());
    EXPECT_STREQ(OSSGetConfigPath(), "./etc/") << "no room for the closing slash";
    // A length of 257 is refused, and the check below shows that the earlier path stays in force.
    EXPECT_EQ(OSSSetConfigPath("/etc/", 257), -1);
    EXPECT_STREQ(OSSGetConfigPath(), "./etc/");
    EXPECT_EQ(OSSSetConfigPath("/tmp/", 5), 0);
    EXPECT_STREQ(OSSGetConfigPath(), "/tmp/");
    EXPECT_EQ(OSSSetConfigPath(nullptr, 1), -1);
}

TEST(OsLayer, MutexRefusesDoubleEnterAndForeignLeave)
{
    ASSERT_EQ(OSSInitCriticalSection(), 0);
    EXPECT_EQ(OSSLeaveCriticalSection(), -1);
    EXPECT_EQ(OSSEnterCriticalSection(), 0);
    // A second enter by the same thread returns an error at once and does not wait for itself.
    EXPECT_EQ(OSSEnterCriticalSection(), -1);
    // Deleting is refused while the mutex is held, so it has to be left first.
    EXPECT_EQ(OSSDeleteCriticalSection(), -1) << "locked";
    EXPECT_EQ(OSSLeaveCriticalSection(), 0);
    EXPECT_EQ(OSSDeleteCriticalSection(), 0);
    EXPECT_EQ(OSSEnterCriticalSection(), -1) << "deleted";
}

TEST(OsLayer, TraceSinkPrintsTypeZeroOnly)
{
    testing::internal::CaptureStdout();
    OSSLogMessage(0, "shown");
    OSSLogMessage(1, "hidden");
    OSSLogMessage(3, "hidden");
    OSSLogMessage(100, "hidden");
    // Text still waiting in the stdio buffer has to be written out before the captured output is
    // read.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");
}

TEST(OsLayer, HooksAndSystemUser)
{
    EXPECT_EQ(OSSRebootHost(), -1);
    EXPECT_EQ(OSSPostInitializeDevices(), 0);
    EXPECT_EQ(OSSValidateSystemUser("no-such-user-kr", "x"), -1);
}

TEST(HostInformation, CreateFillDelete)
{
    EXPECT_EQ(DeleteHostInformation(nullptr), -1);
    EXPECT_EQ(GetHostInformation(nullptr), -1);
    HostInformation* info = CreateNewHostInformation();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(GetHostInformation(info), 0);
    EXPECT_STREQ(info->FoApiVersion, "3.0.1 build9");
    EXPECT_STREQ(info->DuzApiVersion, "5.4.1 build3");
    // The fill succeeds without an adapter and reports no capabilities.
    EXPECT_EQ(info->FoApiCapabilities, 0u) << "no adapter";
    EXPECT_EQ(info->bViewVyPortName, 1);
    EXPECT_EQ(DeleteHostInformation(info), 0);
}

}  // namespace
