/*
 * Matches and searches inputs of about one mebibyte to show which patterns cope with that length
 * and which give up. Repeats of a single character or class must succeed at full size, while
 * repeated groups must report failure once they nest too deeply. The last test then reuses a
 * matcher after such a failure.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Pattern.h"

namespace {

const std::size_t kMiB = 1 << 20;

TEST(RegexLongInput, SimpleRepeatsOverOneMebibyte) {
    const std::string as(kMiB, 'a');
    struct Case {
        const char* pattern;
        std::string input;
        bool matches;
    } cases[] = {
        {"a*b", as + "b", true},
        {"a*b", as, false},
        {".*x", as + "x", true},
        {".*x", as, false},
        {"a*?b", as + "b", true},
        {"a*+", as, true},
        {"\\w+\\d", as + "1", true},
        {"(a*)b", as + "b", true},
        {"(?:.*)", as, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pattern::matches(c.pattern, c.input, 0), c.matches) << c.pattern;
    }
}

TEST(RegexLongInput, SearchesOverOneMebibyte) {
    std::string text(kMiB, ' ');
    // Overwrites five spaces, so the length stays the same and the word starts at 524288, with a
    // space after it to end \w+.
    text.replace(kMiB / 2, 5, "found");
    EXPECT_EQ(Pattern::findNth("f\\w+", text, 0, 0), std::make_pair(std::string("found"), int(kMiB / 2)));
    EXPECT_EQ(Pattern::findAll("\\S+", text, 0), std::vector<std::string>{"found"});
}

// A repeated group recurses per repetition; past the depth bound the match ends as a failure.
TEST(RegexLongInput, DeepGroupRepetitionFailsInsteadOfOverflowing) {
    // One hundred pairs need 100 passes of (?:ab) or 200 of (a|b), which both stay within the
    // bound.
    std::string pairs;
    for (int i = 0; i < 100; ++i) pairs += "ab";
    EXPECT_TRUE(Pattern::matches("(?:ab)*", pairs, 0));
    EXPECT_TRUE(Pattern::matches("(a|b)+", pairs, 0));

    std::string longPairs;
    // These 524288 pairs would match the first two patterns if depth were unlimited, so a false
    // result there comes from the bound.
    for (std::size_t i = 0; i < kMiB / 2; ++i) longPairs += "ab";
    EXPECT_FALSE(Pattern::matches("(?:ab)*", longPairs, 0));
    EXPECT_FALSE(Pattern::matches("(a|b)+", longPairs, 0));
    EXPECT_FALSE(Pattern::matches("(?:ab)*?$", longPairs, 0));
    std::unique_ptr<Pattern> p(Pattern::compile("(?:ab)*c|ab", 0));
    std::unique_ptr<Matcher> m(p->makeMatcher(longPairs));
    EXPECT_FALSE(m->matches());
    // The same matcher must start its depth count afresh; anything left from the failed run would
    // make this short input fail too.
    m->setInput(pairs + "c");
    EXPECT_TRUE(m->matches());
}

}  // namespace
