/*
 * Exercises the operations built on matching: find, split, replace, cached compilation and named
 * patterns. Many tables run each row twice, through a compiled Pattern and through the static
 * function of the same name, so the two routes must agree. Matchers carry a search position from
 * one call to the next, and several tests fix when it advances and when it starts over. The cache
 * and the named patterns are shared by the whole process, so the tests that use them clear them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Pattern.h"

namespace {

using Strings = std::vector<std::string>;

// The caller owns the result, which is null when the text does not compile.
std::unique_ptr<Pattern> compiled(const char* text, std::uint64_t flags = 0) {
    return std::unique_ptr<Pattern>(Pattern::compile(text, flags));
}

TEST(RegexOperations, EmptyPattern) {
    auto p = compiled("");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->matches(""));
    EXPECT_FALSE(p->matches("a"));
    std::unique_ptr<Matcher> m(p->makeMatcher("abc"));
    ASSERT_TRUE(m->findFirst());
    EXPECT_EQ(m->groupStart(0), 0);
    EXPECT_EQ(m->groupEnd(0), 0);
}

TEST(RegexOperations, GroupAccessOutsideTheGroups) {
    auto p = compiled("(a)(x)?b");
    std::unique_ptr<Matcher> m(p->makeMatcher("ab"));
    ASSERT_TRUE(m->matches());
    EXPECT_EQ(m->groups(true), (Strings{"ab", "a", ""}));
    EXPECT_EQ(m->groups(false), (Strings{"a", ""}));
    // Group 2 took no part in the match. Its text reads as empty, so only the position of -1 tells
    // it from a group that matched nothing.
    EXPECT_EQ(m->groupStart(2), -1);
    // Group numbers run from 0 to 2 here, so these lie just below, just above and far beyond the
    // range.
    for (int g : {-1, 3, 100}) {
        EXPECT_EQ(m->group(g), "");
        EXPECT_EQ(m->groupStart(g), -1);
        EXPECT_EQ(m->groupEnd(g), -1);
    }
    EXPECT_EQ(m->getInput(), "ab");
    EXPECT_TRUE(m->isWholeMatchMode());
}

TEST(RegexOperations, BadPatternInStaticOperations) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Pattern::matches("(a", "a", 0));
    EXPECT_EQ(Pattern::findAll("(a", "a", 0), Strings{});
    EXPECT_EQ(Pattern::split("(a", "a", false, 0, 0), Strings{});
    EXPECT_EQ(Pattern::replace("(a", "a", "b", 0), "");
    EXPECT_EQ(Pattern::findNth("(a", "a", 0, 0), std::make_pair(std::string(), -1));
    // A negative index finds nothing in any case, yet the pattern is still compiled and its error
    // reported.
    EXPECT_EQ(Pattern::findNth("(a", "a", -1, 0), std::make_pair(std::string(), -1));
    std::string report;
    // One report is expected for each of the six calls above, so adding or removing a call means
    // changing this count.
    for (int call = 0; call < 6; ++call) report += "(a\n ^\nSyntax Error near here. \n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), report);
}

// Each search starts where the last match ended, which lets \Ga match twice in "aab". After an
// empty match the search moves on by one character, and no empty match is reported at the end of a
// non-empty input: x* on "ab" gives two, at 0 and 1. An empty input still gives one.
TEST(RegexOperations, FindNextSequence) {
    struct Case {
        const char* pattern;
        std::string input;
        Strings found;
    } cases[] = {
        {"a*", "aaa", {"aaa"}},
        {"x*", "ab", {"", ""}},
        {"\\d+", "a1b22", {"1", "22"}},
        {"a", "a", {"a"}},
        {"a|", "ab", {"a", ""}},
        {"\\Ga", "aab", {"a", "a"}},
        {"\\Ga", "baa", {}},
        {"b", "", {}},
        {"", "", {""}},
    };
    for (const Case& c : cases) {
        auto p = compiled(c.pattern);
        EXPECT_EQ(p->findAll(c.input), c.found) << c.pattern << " in " << c.input;
        EXPECT_EQ(Pattern::findAll(c.pattern, c.input, 0), c.found) << c.pattern;
    }
}

TEST(RegexOperations, FindNextStopsAfterTheLastMatch) {
    auto p = compiled("b");
    std::unique_ptr<Matcher> m(p->makeMatcher("abcb"));
    EXPECT_TRUE(m->findNext());
    EXPECT_EQ(m->groupStart(0), 1);
    EXPECT_TRUE(m->findNext());
    EXPECT_EQ(m->groupStart(0), 3);
    // Once the search has run out it stays finished, and further calls must not wrap around to the
    // first match.
    EXPECT_FALSE(m->findNext());
    EXPECT_FALSE(m->findNext());
    EXPECT_FALSE(m->findNext());
    m->reset();
    EXPECT_TRUE(m->findNext());
    EXPECT_EQ(m->groupStart(0), 1);
}

TEST(RegexOperations, MatchesThenFindNextStartsOver) {
    auto p = compiled("a(b)?");
    std::unique_ptr<Matcher> m(p->makeMatcher("ab"));
    EXPECT_TRUE(m->matches());
    // The whole match ended at 2. Finding "ab" again shows that the search begins at 0 and does
    // not continue from there.
    EXPECT_TRUE(m->findNext());
    EXPECT_EQ(m->group(0), "ab");
    m->setInput("xa");
    EXPECT_FALSE(m->matches());
    EXPECT_TRUE(m->findNext());
    EXPECT_EQ(m->groupStart(0), 1);
    // The "b" captured from the earlier input must not survive into this match.
    EXPECT_EQ(m->group(1), "");
}

// The limit counts cuts, not pieces: 1 turns "a,b,c" into "a" and "b,c", and 0 means no limit. An
// empty piece after the last separator is dropped even when empty pieces are kept, so "a," gives
// only "a". With x* on "ab" the empty matches at 0 and 1 both cut, giving "", "a" and "b".
TEST(RegexOperations, Split) {
    struct Case {
        const char* pattern;
        std::string input;
        bool keepEmpty;
        std::uint64_t limit;
        Strings pieces;
    } cases[] = {
        {",", "a,b,,c", false, 0, {"a", "b", "c"}},
        {",", "a,b,,c", true, 0, {"a", "b", "", "c"}},
        {",", ",a", true, 0, {"", "a"}},
        {",", ",a", false, 0, {"a"}},
        {",", "a,", true, 0, {"a"}},
        {",", "a,b,c", false, 1, {"a", "b,c"}},
        {",", "a,b,c", false, 2, {"a", "b", "c"}},
        {"x*", "ab", false, 0, {"ab"}},
        {"x*", "ab", true, 0, {"", "a", "b"}},
        {"\\s+", "  one two ", false, 0, {"one", "two"}},
        {",", "", true, 0, {}},
    };
    for (const Case& c : cases) {
        auto p = compiled(c.pattern);
        EXPECT_EQ(p->split(c.input, c.keepEmpty, c.limit), c.pieces) << c.pattern << " on " << c.input;
        EXPECT_EQ(Pattern::split(c.pattern, c.input, c.keepEmpty, c.limit, 0), c.pieces);
    }
}

// \0 inserts the whole match, and a number without a group inserts nothing, even one too large for
// an integer. Leading zeros are part of the number, so \01x is group 1 followed by x. A backslash
// before any other character yields that character, and a lone one at the end is kept.
TEST(RegexOperations, ReplaceAndExpandReplacement) {
    struct Case {
        const char* pattern;
        std::string input, replacement, result;
    } cases[] = {
        {"\\d+", "a1b22", "<\\0>", "a<1>b<22>"},
        {"\\d+", "a1b22", "x\\", "ax\\bx\\"},
        {"\\d+", "a1b22", "[\\5]", "a[]b[]"},
        {"(\\w)(\\d)", "a1 b2", "\\2\\1", "1a 2b"},
        {"\\d", "a1", "\\n\\\\", "an\\"},
        {"(a)", "a", "\\01x", "ax"},
        {"(a)", "a", "\\99999999999999", ""},
        {"x*", "ab", "-", "-a-b"},
        {"z", "abc", "-", "abc"},
        {"b", "abcb", "", "ac"},
    };
    for (const Case& c : cases) {
        auto p = compiled(c.pattern);
        EXPECT_EQ(p->replace(c.input, c.replacement), c.result) << c.pattern << " / " << c.replacement;
        EXPECT_EQ(Pattern::replace(c.pattern, c.input, c.replacement, 0), c.result);
    }
}

// The index counts from 0. An index past the last match and a negative one both give empty text
// with position -1.
TEST(RegexOperations, FindNth) {
    struct Case {
        int n;
        std::string text;
        int start;
    } cases[] = {
        {0, "1", 1}, {1, "22", 3}, {2, "333", 6}, {3, "", -1}, {-1, "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pattern::findNth("\\d+", "a1b22c333", c.n, 0), std::make_pair(c.text, c.start)) << c.n;
    }
}

TEST(RegexOperations, CompileCachedKeysByTextAndFlags) {
    // The cache owns these patterns, so they stay raw pointers and are not deleted here.
    Pattern* plain = Pattern::compileCached("ab", 0);
    Pattern* folded = Pattern::compileCached("ab", PatternFlags::IgnoreCase);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(folded, nullptr);
    EXPECT_NE(plain, folded);
    EXPECT_EQ(Pattern::compileCached("ab", 0), plain);
    EXPECT_EQ(Pattern::compileCached("ab", PatternFlags::IgnoreCase), folded);
    EXPECT_FALSE(plain->matches("AB"));
    EXPECT_TRUE(folded->matches("AB"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Pattern::compileCached("(", 0), nullptr);
    // The failure is remembered as well: the second call returns null without compiling again, so
    // the captured output holds a single report.
    EXPECT_EQ(Pattern::compileCached("(", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "(\n ^\nSyntax Error near here. \n");
    Pattern::clearCache();
    // Compiled anew after the clear; the test does not touch the earlier pointers from here on.
    Pattern* again = Pattern::compileCached("ab", PatternFlags::IgnoreCase);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->matches("aB"));
    Pattern::clearCache();
}

class RegexNamedPatterns : public testing::Test {
protected:
    // Definitions outlive a test, so without this a name defined in one would still resolve in the
    // next.
    void TearDown() override { Pattern::clearNamedPatterns(); }
};

TEST_F(RegexNamedPatterns, IncludesAreParsedInPlace) {
    ASSERT_TRUE(Pattern::defineNamedPattern("num", "\\d+", 0));
    ASSERT_TRUE(Pattern::defineNamedPattern("pair", "(\\w)(\\w)", 0));
    ASSERT_TRUE(Pattern::defineNamedPattern("word_2", "abc", PatternFlags::IgnoreCase));
    auto p = compiled("{num}-{num}");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->matches("12-345"));
    EXPECT_FALSE(p->matches("12-"));
    // The groups of an include are numbered in place: those of {pair} become 2 and 3, and (y)
    // becomes 4.
    auto q = compiled("(x){pair}(y)");
    std::unique_ptr<Matcher> m(q->makeMatcher("xaby"));
    ASSERT_TRUE(m->matches());
    EXPECT_EQ(m->groups(false), (Strings{"x", "a", "b", "y"}));
    EXPECT_TRUE(Pattern::matches("{word_2}d", "ABCd", 0));
    // An include keeps the flags of its own definition. Case is ignored for "abc" but not for the
    // d that follows, so "ABCd" matches and "ABCD" does not.
    EXPECT_FALSE(Pattern::matches("{word_2}d", "ABCD", 0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Pattern::compile("{num}+", 0), nullptr);  // an include is not an atom
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "{num}+\n     ^\nSyntax Error near here. Possible unescaped meta character.\n");
}

TEST_F(RegexNamedPatterns, BadDefinitionsAndIncludesAreRefused) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Pattern::defineNamedPattern("bad", "(", 0));
    EXPECT_EQ(Pattern::compile("{bad}", 0), nullptr);
    ASSERT_TRUE(Pattern::defineNamedPattern("loop", "x", 0));
    // The new definition replaces the old one and refers to its own name. Compiling it must end in
    // a null result and not in endless inclusion.
    ASSERT_TRUE(Pattern::defineNamedPattern("loop", "{loop}y", 0));
    EXPECT_EQ(Pattern::compile("{loop}", 0), nullptr);
    // Ends the capture and drops its text. Google Test allows one stderr capture at a time, so
    // this has to come before the next one starts.
    testing::internal::GetCapturedStderr();
    Pattern::clearNamedPatterns();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Pattern::compile("{num}", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "{num}\n    ^\nSyntax Error near here. Possible unescaped meta character.\n");
}

}  // namespace
