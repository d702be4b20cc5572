// Host listing and host-type tests after the OS layer's start-up.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

#include "devicelist.h"
#include "fake_sdmapi.h"
#include "oss.h"
#include "prefs.h"
#include "texts.h"

namespace {

// Compares the host texts with what uname reports on the machine that runs the test, so no host
// name or kernel release is fixed here. The OS layer is started before each test and shut down
// after it, and without root the tests are skipped.
class HostTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (getuid() != 0)
            GTEST_SKIP() << "the OS layer starts only as root";
        fake::reset();
        InitDeviceList();
        char* argv[] = {nullptr};
        OSSInitialize(0, argv);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp, when OSSInitialize was never called.
        if (getuid() == 0)
            OSSUninitialize();
    }
};

TEST_F(HostTextTest, HostListing)
{
    struct utsname host;
    ASSERT_EQ(uname(&host), 0);
    testing::internal::CaptureStdout();
    ShowHostInfo();
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected = std::string("Host Name                      : ") + host.nodename + "\n";
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(out.rfind(expected, 0), 0u) << out;
    // The host name line was compared literally above and is matched loosely here. The dots of the
    // kernel release stand unescaped and match any character.
    const std::regex rest("[^\n]*\nOS Type                        : Linux[^\n]* " + std::string(host.machine) +
                          "\nOS Version                     : " + std::string(host.release) +
                          "\nFOAPI                          : 3\\.0\\.1 build9\nSDMAPI                         : 5\\.4\\.1 build3\n-{70}\n");
    EXPECT_TRUE(std::regex_match(out, rest)) << out;
}

TEST_F(HostTextTest, HostTypeTests)
{
    struct utsname host;
    ASSERT_EQ(uname(&host), 0);
    EXPECT_EQ(isHostSystemType(host.machine), 1);
    EXPECT_EQ(isHostSystemType("ia64"), std::string(host.machine) == "ia64" ? 1 : 0);
    EXPECT_EQ(isSUNi86PC(), 0);
    EXPECT_EQ(isHostSystemType(nullptr), 0);
}

TEST_F(HostTextTest, QuietModeSilencesTheListing)
{
    CoreSetQuietMode(1);
    testing::internal::CaptureStdout();
    ShowHostInfo();
    ShowVersion();
    ShowUsage();
    // Text still buffered must reach the capture before it ends, or output could be missed.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The fixture does not reset quiet mode, so a later listing would stay silent.
    CoreSetQuietMode(0);
}

}  // namespace
