// The demo's own package, laid out by scripts/demo-package.sh, read by corvexflash "/i".
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "nsrun.h"

namespace {

// Builds the demo package with its script, runs the tool from inside it and compares the fields
// found in the output. Matches tests each line as a whole against a pattern and returns its first
// group, so a pattern needs at least one group and must cover the full line.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> found;
    std::regex line(pattern);
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::smatch match;
        if (std::regex_match(l, match, line))
            found.push_back(match[1]);
    }
    return found;
}

TEST(DemoPackage, InformationShowsDescriptionsOfSupportedAdapters)
{
    std::string demo = std::string(KESTRA_TEST_TMP) + "/demo/package";
    // Files of an earlier run could hide something the script no longer lays out.
    std::filesystem::remove_all(demo);
    nsrun::Result setup = nsrun::run(
        {"/bin/bash", std::string(KESTRA_SOURCE_DIR) + "/scripts/demo-package.sh", KESTRA_BIN_DIR, demo});
    ASSERT_EQ(setup.exitCode, 0) << setup.out << setup.err;

    nsrun::Options options;
    // The program is started by a relative path, so the working directory must be the package.
    options.cwd = demo + "/package";
    options.env.push_back({"VADUDERI_SIM_DIR", demo + "/store"});
    nsrun::Result r = nsrun::run({"./corvexflash", "/i", "-debug"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    std::vector<std::string> models = Matches(r.out, "(?:HBA|CNA) Model +: (.*)");
    std::vector<std::string> descriptions = Matches(r.out, "HBA Description +: (.*)");
    std::vector<std::string> support = Matches(r.out, ".*Supported: ([^ ]*).*");
    // Without this check, output with no adapter would pass the comparisons below as 0 equals 0.
    ASSERT_FALSE(models.empty()) << r.out;
    // Equal counts show that no adapter lacks its description line; the loop then rules out empty
    // ones.
    EXPECT_EQ(descriptions.size(), models.size()) << r.out;
    for (const std::string& description : descriptions)
        EXPECT_FALSE(description.empty()) << r.out;
    EXPECT_EQ(support.size(), models.size()) << r.out;
    for (const std::string& flag : support)
        EXPECT_EQ(flag, "TRUE") << r.out;
}

}  // namespace
