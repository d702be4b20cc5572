/*
 * Runs label-and-value patterns over sample query output and release patterns over the text of
 * Linux release files. The query tests go through group1, which compiles a pattern, matches one
 * line as a whole and returns the captured value. The release tests call the static
 * Pattern::matches with explicit flags, since there only the yes or no counts. In both, a trailing
 * .* has to reach the end of the input for a match.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Pattern.h"

namespace {

// Lines as "./corvexflash /q" prints them: label padded to 31 characters, ": ", value.
const char* const kListing[] = {
    "----------------------------------------------------------------------",
    "HBA Instance                   : 0",
    "HBA Model                      : KX-2692",
    "Port Name                      : 21:00:f4:e9:d4:58:2a:b6",
    "Flash Image (MBI) Version      : 01.02.03",
    "----------------------------------------------------------------------",
    "HBA Instance                   : 13",
    "HBA Model                      : KX-2772: dual",
    "Port Name                      : 21-00-F4-E9-D4-58-2A-B7",
    "Flash Image (MBI) Version      : N/A",
};

// The greedy .* runs to the end and backs up to the last ": " that still leaves a character for
// the group. The group then takes the whole rest, so the final .* matches nothing.
const char* const kInstance = "HBA Instance.*: (.+).*";
const char* const kImage = "Flash Image.*: (.+).*";
const char* const kPortName = "Port Name.*: (.+).*";

// Group 1 of the line when the pattern matches it as a whole, else nothing.
std::vector<std::string> group1(const char* pattern, const std::string& line) {
    // The matcher is declared after the pattern, so it is destroyed first. DotMatchesAll lets the
    // dots cross line-end characters such as a trailing \r.
    std::unique_ptr<Pattern> p(Pattern::compile(pattern, PatternFlags::DotMatchesAll));
    std::unique_ptr<Matcher> m(p->makeMatcher(line));
    if (!m->matches()) return {};
    // Passing false leaves out group 0, the whole line.
    return m->groups(false);
}

TEST(RegexListing, ComponentPatternsOnQueryLines) {
    struct Case {
        const char* pattern;
        // Index into kListing, counted from 0, with the dashed rules included.
        int line;
        std::vector<std::string> groups;
    } cases[] = {
        {kInstance, 1, {"0"}},
        {kInstance, 6, {"13"}},
        {kImage, 4, {"01.02.03"}},
        {kImage, 9, {"N/A"}},
        {kPortName, 3, {"21:00:f4:e9:d4:58:2a:b6"}},
        {kPortName, 8, {"21-00-F4-E9-D4-58-2A-B7"}},
        {kInstance, 0, {}},
        {kInstance, 2, {}},
        {kImage, 1, {}},
        {kPortName, 4, {}},
        {kPortName, 7, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group1(c.pattern, kListing[c.line]), c.groups) << c.pattern << " on " << kListing[c.line];
    }
}

TEST(RegexListing, GroupIsTheTextAfterTheLastSeparator) {
    EXPECT_EQ(group1(kInstance, "HBA Instance        : 3"), std::vector<std::string>{"3"});
    EXPECT_EQ(group1(kInstance, ": x"), std::vector<std::string>{});
    EXPECT_EQ(group1(kInstance, "HBA Instance : 1: 2"), std::vector<std::string>{"2"});
    // The last separator has nothing after it and (.+) needs a character, so the match backs up to
    // the earlier one and the group keeps "1: ". With a single separator, as in the next check,
    // there is nowhere to back up to and the match fails.
    EXPECT_EQ(group1(kInstance, "HBA Instance : 1: "), std::vector<std::string>{"1: "});
    EXPECT_EQ(group1(kInstance, "HBA Instance : "), std::vector<std::string>{});
    // The value is not trimmed: a carriage return at the end of the line stays in the group.
    EXPECT_EQ(group1(kInstance, "HBA Instance : 4\r"), std::vector<std::string>{"4\r"});
}

TEST(RegexListing, ReleaseFilesWithMultilineAndDotMatchesAll) {
    const std::uint64_t releaseFlags = PatternFlags::Multiline | PatternFlags::DotMatchesAll;
    // The rows below spell the flags as plain numbers, so this stops the test if the combined
    // value changes. The row with 8 lacks DotMatchesAll, so its last .* cannot cross the closing
    // newline and the whole match fails.
    ASSERT_EQ(releaseFlags, 12u);
    struct Case {
        const char* pattern;
        std::uint64_t flags;
        const char* text;
        bool matches;
    } cases[] = {
        {"Red Hat Enterprise Linux.*release 5.*", 12, "Red Hat Enterprise Linux Server release 5.8 (Tikanga)\n", true},
        {"Red Hat Enterprise Linux.*release 5.*", 8, "Red Hat Enterprise Linux Server release 5.8 (Tikanga)\n", false},
        {"Red Hat Enterprise Linux.*release 5.*", 12, "Red Hat Enterprise Linux Server release 6.2 (Santiago)\n", false},
        {"Red Hat Enterprise Linux.*release 6.*", 12, "Red Hat Enterprise Linux Server release 6.2 (Santiago)\n", true},
        {"Red Hat Enterprise Linux.*release 4.*", 12, "Red Hat Enterprise Linux AS release 4 (Nahant Update 9)\n", true},
        {"Red Hat Enterprise Linux.*release 4.*", 12, "CentOS release 4.9\n", false},
        {"SUSE Linux Enterprise Server 11.*", 12,
         "SUSE Linux Enterprise Server 11 (x86_64)\nVERSION = 11\nPATCHLEVEL = 1\n", true},
        {"SUSE Linux Enterprise Server 10.*", 12,
         "SUSE Linux Enterprise Server 11 (x86_64)\r\nVERSION = 11\r\n", false},
        {"SUSE Linux Enterprise Server 10.*", 12, "SUSE Linux Enterprise Server 10 (x86_64)\r\nVERSION = 10\r\n", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pattern::matches(c.pattern, c.text, c.flags), c.matches) << c.pattern << " / " << c.text;
    }
}

}  // namespace
