// Templates below "/tmp/" are read only when they and their adapter directory belong to root and
// no one else may write them; a template that does not exist is not found without a warning.
#include <gtest/gtest.h>

#include <string>

#include "nsrun.h"

namespace {

const char kTemplate[] = "Byte one [0-FFh] = 1h\n";
const char kPath[] = "/tmp/x1077x02E1/VDX27BC.dat";

nsrun::Result Probe(const nsrun::File& file, const std::string& directoryOwner = "")
{
    nsrun::Options options;
    options.files.push_back(file);
    std::vector<std::string> words = {TEMPLATE_PROBE, "/tmp/", "VDX27BC.dat"};
    if (!directoryOwner.empty())
        words.push_back(directoryOwner);
    return nsrun::run(words, options);
}

TEST(TemplateTrust, OnlyRootsTemplatesBelowTmpAreRead)
{
    struct Case {
        nsrun::File file;
        std::string directoryOwner;
        const char* out;
        bool warned;  // "Warning: Ignoring ..." for a template that exists but is not trusted
    };
    const Case cases[] = {
        {{kPath, kTemplate, 0644, 0, 0}, "", "found=1 read=0\n", false},
        {{kPath, kTemplate, 0644, 1000, 1000}, "", "it is not owned by root!", true},
        {{kPath, kTemplate, 0664, 0, 0}, "", "it is writable by group or others!", true},
        {{kPath, kTemplate, 0644, 0, 0}, "1000", "its directory is not owned by root!", true},
        {{"/tmp/x1077x02E1/K27FBC.dat", kTemplate, 0644, 0, 0}, "", "found=0 read=1\n", false},
    };
    for (const Case& c : cases) {
        nsrun::Result r = Probe(c.file, c.directoryOwner);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Warning: Ignoring /tmp//x1077x02E1/VDX27BC.dat:") != std::string::npos, c.warned)
            << r.out;
        if (c.warned) {
            EXPECT_NE(r.out.find("found=0 read=1\n"), std::string::npos) << r.out;
        }
    }
}

}  // namespace
