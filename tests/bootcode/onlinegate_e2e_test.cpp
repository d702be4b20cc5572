// Online activation gate: the management library's version against the host type, with the host's
// release file overlaid in a private mount namespace.
#include <gtest/gtest.h>

#include <string>

#include "nsrun.h"

namespace {

// Runs the gate program in a prepared namespace and compares its printed answer. A row's version
// goes in as the argument and its host name through the release file, so both inputs of the
// decision are under the test's control.
struct GateCase {
    const char* version;
    const char* hostName;  // PRETTY_NAME of "/etc/os-release"
    bool supported;
};

class OnlineGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(OnlineGateTest, DecidesFromTheLibraryVersion)
{
    const GateCase& c = GetParam();
    nsrun::Options options;
    // Either file could name the machine's real distribution, so both are hidden.
    options.removed = {"/etc/SuSE-release", "/etc/redhat-release"};
    options.files = {{"/etc/os-release", std::string("NAME=Test\nPRETTY_NAME=\"") + c.hostName + "\"\n"}};
    nsrun::Result r = nsrun::run({ONLINEGATE_RUN, c.version}, options);
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(std::string("supported ") + (c.supported ? "1" : "0") + "\n", r.out);
}

// Minor parts compare as numbers: 6.04 counts as 4 and passes where 6.3 fails, and 6.10 passes
// too. On a VMkernel host 1.3 is enough.
const GateCase kGateCases[] = {
    {"6.04", "Test Linux", true},       {"6.3", "Test Linux", false},       {"6.4.1 build 7", "Test Linux", true},
    {"7.0", "Test Linux", true},        {"5.99", "Test Linux", false},      {"v6.10", "Test Linux", true},
    {"12345", "Test Linux", true},      {"6", "Test Linux", false},         {"  6.5 extra", "Test Linux", true},
    {"6.4x.9999", "Test Linux", true},  {"", "Test Linux", false},          {"1.3", "Test Linux", false},
    {"1.3", "VMkernel 7.0", true},      {"1.2", "VMkernel 7.0", false},     {"2.0", "VMkernel 7.0", true},
};

INSTANTIATE_TEST_SUITE_P(Versions, OnlineGateTest, ::testing::ValuesIn(kGateCases));

}  // namespace
