// Settings merge on the fixed paths in "/etc", run in a private mount namespace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsrun.h"

namespace {

struct MergeCase {
    const char* name;
    const char* newFile;  // nullptr: absent
    const char* oldFile;  // nullptr: absent
    std::string expected; // what the program prints
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, MergesNewKeysBehindTheOldLines)
{
    const MergeCase& c = GetParam();
    nsrun::Options options;
    // The three paths are cleared for each case, so the program meets just the files the case
    // supplies and nothing left by the machine.
    options.removed = {"/etc/agent.properties", "/etc/agent.properties.orig", "/etc/agent.properties.temp"};
    if (c.newFile != nullptr)
        options.files.push_back({"/etc/agent.properties", c.newFile});
    if (c.oldFile != nullptr)
        options.files.push_back({"/etc/agent.properties.orig", c.oldFile});
    nsrun::Result r = nsrun::run({PROPMERGE_RUN}, options);
    // The printing program returns 0 even when the merge fails; the merge status is the first line
    // of its output.
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(c.expected, r.out);
}

const std::string kMerged = "status 0\norig absent\ntemp absent\n---\n";

// A new line is appended when its key is a substring of no old line: "flag" is found in
// "flagged=1". The character before the equals sign is dropped from the key, so "enable=1"
// searches for "enabl" and meets "enablX=0". An empty key matches any line, but an empty old file
// has no line to match, so "=5" is kept. Old values win, as with the interval that stays at 10.
const MergeCase kMergeCases[] = {
    {"appends_missing_keys", "node.agent.polling.interval=30\nnew.key=5\n",
     "a.key=1\nnode.agent.polling.interval=10\n", kMerged + "a.key=1\nnode.agent.polling.interval=10\nnew.key=5\n"},
    {"key_drops_the_character_before_equals", "x.y = 1\nnode.agent.quiet.mode.enable=1\n",
     "x.y=0\nnode.agent.quiet.mode.enablX=0\n", kMerged + "x.y=0\nnode.agent.quiet.mode.enablX=0\n"},
    {"line_without_equals_is_its_own_key", "flag\nother\n", "a=1\nflagged=1\n", kMerged + "a=1\nflagged=1\nother\n"},
    {"empty_key_is_in_every_line", "=5\n", "a=1\n", kMerged + "a=1\n"},
    {"empty_old_file", "=5\nb.c=2\n", "", kMerged + "=5\nb.c=2\n"},
    {"old_last_line_without_end", "b.c=2\n", "a=1", kMerged + "a=1\nb.c=2\n"},
    {"old_file_missing", "b.c=2\n", nullptr, "status -1\norig absent\ntemp absent\n---\nb.c=2\n"},
    {"new_file_missing", nullptr, "a=1\n", "status -1\norig present\ntemp absent\n---\n"},
};

INSTANTIATE_TEST_SUITE_P(Files, MergeTest, ::testing::ValuesIn(kMergeCases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

}  // namespace
