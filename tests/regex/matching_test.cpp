/*
 * Pins down the matching rules of the regex dialect with tables of pattern, flags, input and
 * expected result. Rows go through checkWhole when the pattern must cover the entire input, or
 * through checkFind when the first match in a scan and its position matter. The distinction
 * affects lazy quantifiers and end anchors, because a whole match forces them to reach the end of
 * the input. Both helpers compile a new pattern and matcher for each row, so no row depends on
 * another.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Pattern.h"

namespace {

using Groups = std::vector<std::string>;

// A whole-input test; groups (from 1) are checked when the row expects a match and lists them.
struct WholeRow {
    const char* pattern;
    std::uint64_t flags;
    std::string input;
    bool matches;
    Groups groups;
};

// The first match found scanning from position 0.
struct FindRow {
    const char* pattern;
    std::uint64_t flags;
    std::string input;
    int start;  // -1: no match
    std::string text;
};

// With D only \n ends a line, so a dot then takes \r and still refuses \n. With no flags it
// refuses both.
const std::uint64_t I = PatternFlags::IgnoreCase, S = PatternFlags::DotMatchesAll,
                    M = PatternFlags::Multiline, D = PatternFlags::UnixLines;

void checkWhole(const std::vector<WholeRow>& rows) {
    for (const WholeRow& r : rows) {
        std::unique_ptr<Pattern> p(Pattern::compile(r.pattern, r.flags));
        // A fatal assertion leaves only this helper. The remaining rows of the call are skipped,
        // but the calling test goes on.
        ASSERT_NE(p, nullptr) << r.pattern;
        std::unique_ptr<Matcher> m(p->makeMatcher(r.input));
        EXPECT_EQ(m->matches(), r.matches) << r.pattern << " on \"" << r.input << "\"";
        if (r.matches && !r.groups.empty()) {
            EXPECT_EQ(m->groups(false), r.groups) << r.pattern;
        }
    }
}

void checkFind(const std::vector<FindRow>& rows) {
    for (const FindRow& r : rows) {
        std::unique_ptr<Pattern> p(Pattern::compile(r.pattern, r.flags));
        ASSERT_NE(p, nullptr) << r.pattern;
        std::unique_ptr<Matcher> m(p->makeMatcher(r.input));
        bool found = m->findFirst();
        // A start of -1 marks a row that must find nothing, so the sign alone gives the expected
        // outcome.
        EXPECT_EQ(found, r.start >= 0) << r.pattern << " in \"" << r.input << "\"";
        if (found && r.start >= 0) {
            EXPECT_EQ(m->groupStart(0), r.start) << r.pattern;
            EXPECT_EQ(m->group(0), r.text) << r.pattern;
        }
    }
}

// Alternatives are tried from left to right: (a|ab)(c|bcd) on "abcd" settles on "a" and "bcd". An
// atomic group never gives anything back, so (?>a|ab)c fails on "abc" once "a" is taken. An inline
// flag lasts to the end of its enclosing group and carries over a bar, which is why (?i)x|b
// accepts "B". In ((a)|b)+ on "ab", group 2 keeps "a" from the first pass although the second pass
// took the other branch.
TEST(RegexMatching, AlternationGroupsAndInlineFlags) {
    checkWhole({
        {"a|b|c", 0, "b", true, {}},
        {"a|b|c", 0, "c", true, {}},
        {"a|b|c", 0, "ab", false, {}},
        {"(a|b|c)d", 0, "bd", true, {"b"}},
        {"(a|b|c)d", 0, "cd", true, {"c"}},
        {"(a|b)", 0, "b", true, {"b"}},
        {"x(?:a|b)", 0, "xb", true, {}},
        {"(a|ab)(c|bcd)", 0, "abcd", true, {"a", "bcd"}},
        {"(?>a+)a", 0, "aaa", false, {}},
        {"(?>ab)c", 0, "abc", true, {}},
        {"(?>a|ab)c", 0, "abc", false, {}},
        {"(?i)abc", 0, "ABC", true, {}},
        {"a(?i)b", 0, "aB", true, {}},
        {"a(?i)b", 0, "Ab", false, {}},
        {"(?i:a)b", 0, "Ab", true, {}},
        {"(?i:a)b", 0, "AB", false, {}},
        {"(?i)a(?-i)b", 0, "Ab", true, {}},
        {"(?i)a(?-i)b", 0, "AB", false, {}},
        {"(a(?i)b)b", 0, "aBb", true, {"aB"}},
        {"(a(?i)b)b", 0, "aBB", false, {}},
        {"a|(?i)b", 0, "B", true, {}},
        {"(?i)x|b", 0, "B", true, {}},
        {"(?s).", 0, "\n", true, {}},
        {"(?d).", 0, "\r", true, {}},
        {"(?d).", 0, "\n", false, {}},
        {"(?m)a$", 0, "a", true, {}},
        {"((a)|b)+", 0, "ab", true, {"b", "a"}},
    });
}

// Octal escapes stop at 0377, so \0477 is \047, an apostrophe, followed by a literal 7. \s leaves
// out the vertical tab while \p{Space} includes it. A quantifier after \E repeats the whole quoted
// text, and a doubled backslash inside the quotes stands for one. Case folding reaches quoted text
// but not a character given by its hex code.
TEST(RegexMatching, Escapes) {
    checkWhole({
        {"\\x41", 0, "A", true, {}},
        {"\\x4g", 0, " 4g", true, {}},
        {"\\x41g", 0, "Ag", true, {}},
        {"\\0101", 0, "A", true, {}},
        {"\\0377", 0, "\xFF", true, {}},
        {"\\0477", 0, "'7", true, {}},
        {"\\e", 0, "\r", true, {}},
        {"\\a\\f\\n\\r\\t", 0, "\a\f\n\r\t", true, {}},
        {"\\d\\D", 0, "5x", true, {}},
        {"\\d", 0, "x", false, {}},
        {"\\s", 0, "\v", false, {}},
        {"\\s\\s\\s\\s\\s", 0, " \t\r\n\f", true, {}},
        {"\\S", 0, "\v", true, {}},
        {"\\w", 0, "_", true, {}},
        {"\\W", 0, "_", false, {}},
        {"\\W", 0, "-", true, {}},
        {"\\p{Space}", 0, "\v", true, {}},
        {"\\p{Print}", 0, " ", false, {}},
        {"\\p{Punct}+", 0, "!/:@[`{~", true, {}},
        {"\\p{XDigit}+", 0, "09afAF", true, {}},
        {"\\p{XDigit}", 0, "g", false, {}},
        {"\\P{Alpha}", 0, "1", true, {}},
        {"\\p{Cntrl}\\p{Cntrl}", 0, std::string("\x7F\x01"), true, {}},
        {"\\p{ASCII}", 0, "\x80", false, {}},
        {"\\Qa.b\\E", 0, "a.b", true, {}},
        {"\\Qa.b\\E", 0, "axb", false, {}},
        {"\\Qab\\E*", 0, "abab", true, {}},
        {"\\Qa\\\\b\\E", 0, "a\\b", true, {}},
        {"(?i)\\Qab\\E", 0, "AB", true, {}},
        {"(?i)\\Qab\\Ec", 0, "ABc", true, {}},
        {"(?i)\\x41", 0, "a", false, {}},
        {"(?i)\\d\\w", 0, "1A", true, {}},
        {"(?i)\\W", 0, "A", false, {}},
        {"\\.\\*\\y", 0, ".*y", true, {}},
    });
}

TEST(RegexMatching, Classes) {
    // Built by length because a "\0" literal converts to an empty string.
    const std::string nul(1, '\0');
    // A reversed range wraps around: [z-a] runs from z up through 0xFF and on from 0 to a, leaving
    // out m. In [a-c&&[b-d]x] the intersection gives b and c, and the x that follows is added
    // afterwards. A leading ^ negates the whole union, nested classes included, and folding comes
    // before negation, so (?i)[^a] refuses "A". An empty [] matches no character and [^] matches
    // every one.
    checkWhole({
        {"[a-\\x7A]+", 0, "amz", true, {}},
        {"[z-a]", 0, "a", true, {}},
        {"[z-a]", 0, "z", true, {}},
        {"[z-a]", 0, "m", false, {}},
        {"[z-a]", 0, "\xFF", true, {}},
        {"[^a]", 0, nul, true, {}},
        {"[^a]", 0, "a", false, {}},
        {"[\\D]", 0, nul, true, {}},
        {"[\\D]", 0, "5", false, {}},
        {"[a-c&&[b-d]]", 0, "a", false, {}},
        {"[a-c&&[b-d]]", 0, "b", true, {}},
        {"[a-c&&[b-d]]", 0, "c", true, {}},
        {"[a-c&&[b-d]]", 0, "d", false, {}},
        {"[a-c&&[b-d]x]", 0, "x", true, {}},
        {"[a[x-z]]", 0, "y", true, {}},
        {"[^a[x-z]]", 0, "y", false, {}},
        {"[]a", 0, "a", false, {}},
        {"[^]", 0, "\n", true, {}},
        {"[-a]", 0, "-", true, {}},
        {"[a&b]", 0, "&", true, {}},
        {"[\\w-]+", 0, "a-_", true, {}},
        {"[\\x41-\\x43]", 0, "B", true, {}},
        {"[\\s]", 0, "\v", false, {}},
        {"[\\p{Digit}x]", 0, "x", true, {}},
        {"[\\P{Digit}]", 0, "7", false, {}},
        {"(?i)[a-c]", 0, "B", true, {}},
        {"(?i)[B]", 0, "b", true, {}},
        {"(?i)[^a]", 0, "A", false, {}},
        {"(?i)[^a]", 0, "b", true, {}},
        {"(?i)[\\W]", 0, "A", false, {}},
        {".", 0, "\n", false, {}},
        {".", 0, "\r", false, {}},
        {".", S, "\n", true, {}},
        {".", D, "\r", true, {}},
        {".", D, "\n", false, {}},
        {".", 0, nul, true, {}},
    });
}

TEST(RegexMatching, Quantifiers) {
    // A maximum below the minimum is raised to it, so a{2,1} means exactly two, and a{} allows
    // none. The huge count must not wrap to a small one. Loops over bodies that can match nothing
    // must still end: (a*)* takes "aaa", makes one empty pass and leaves group 1 empty. Possessive
    // forms keep what they took, so a{2,3}+a needs four letters where a{2,3}a is content with
    // three.
    checkWhole({
        {"a*", 0, "", true, {}},
        {"a*", 0, "aab", false, {}},
        {"a*b", 0, "aab", true, {}},
        {"a+", 0, "", false, {}},
        {"a?b", 0, "b", true, {}},
        {"a{2}", 0, "aa", true, {}},
        {"a{2}", 0, "aaa", false, {}},
        {"a{2,}", 0, "aaaa", true, {}},
        {"a{,2}", 0, "aaa", false, {}},
        {"a{1,3}", 0, "aaa", true, {}},
        {"a{2,1}", 0, "aa", true, {}},
        {"a{2,1}", 0, "a", false, {}},
        {"a{2,1}", 0, "aaa", false, {}},
        {"a{}", 0, "", true, {}},
        {"a{}", 0, "a", false, {}},
        {"a{99999999999}", 0, "aaa", false, {}},
        {"(a*)*", 0, "aaa", true, {""}},
        {"(a*)+b", 0, "aab", true, {""}},
        {"\\b*", 0, "", true, {}},
        {"(a?)\\1*", 0, "aa", true, {"a"}},
        {"(a?)\\1*b", 0, "aaab", true, {"a"}},
        {"a++a", 0, "aaa", false, {}},
        {"a*+", 0, "aaa", true, {}},
        {"a?+a", 0, "a", false, {}},
        {"(a)*+a", 0, "aaa", false, {}},
        {"(a)*a", 0, "aaa", true, {"a"}},
        {"(a)*", 0, "aaa", true, {"a"}},
        {"(ab){2}", 0, "abab", true, {"ab"}},
        {"(ab){2}", 0, "ababab", false, {}},
        {"(ab){2,}?", 0, "ababab", true, {"ab"}},
        {"(a|b)*?c", 0, "abbc", true, {"b"}},
        {"(?:a|ab)*c", 0, "abac", true, {}},
        {"(a|ab)*+c", 0, "abc", true, {}},
        {"(?:a|ab)++c", 0, "ababc", true, {}},
        {"(a)+?(a*)", 0, "aaa", true, {"a", "aa"}},
        {"(x)?y", 0, "y", true, {""}},
        {"(?i)a*A", 0, "aAa", true, {}},
        {"(?i)[ab]+B", 0, "abB", true, {}},
        {"[^,]*,", 0, "ab,", true, {}},
        {"x*?y", 0, "xxy", true, {}},
        {"\\Qab\\E*ab", 0, "ababab", true, {}},
        {"\\Qab\\E*?b", 0, "abab", false, {}},
        {"a{2,3}a", 0, "aaaa", true, {}},
        {"a{2,3}a", 0, "aa", false, {}},
        {"a{2,3}+a", 0, "aaa", false, {}},
        {"a{2,3}+a", 0, "aaaa", true, {}},
        {".*b.*b", 0, "abab", true, {}},
        {"[a-z]*[0-9]", 0, "abc", false, {}},
    });
    // Nothing forces these matches to reach the end of the input, so lazy forms stop at their
    // minimum: a{2,}? takes two of the four letters. The possessive (a)*+ swallows the remaining
    // letters from every start, so the scan finds nothing.
    checkFind({
        {"a+?", 0, "aaa", 0, "a"},
        {"a*?", 0, "aaa", 0, ""},
        {"a{2,}?", 0, "aaaa", 0, "aa"},
        {"<.+>", 0, "<a><b>", 0, "<a><b>"},
        {"<.+?>", 0, "<a><b>", 0, "<a>"},
        {"(a)*+a", 0, "aaa", -1, ""},
    });
}

TEST(RegexMatching, AnchorsAndBoundaries) {
    // Anchors consume nothing. \Z holds before a final newline, but the pattern must still match
    // that newline itself to cover the input. Underscore and digits count as word characters, so
    // there is no boundary inside "12" or "a_".
    checkWhole({
        {"x\\Z", 0, "x", true, {}},
        {"x\\Z\n", 0, "x\n", true, {}},
        {"x\\z", 0, "x", true, {}},
        {"x$", 0, "x", true, {}},
        {"\\Aab", 0, "ab", true, {}},
        {"^ab$", 0, "ab", true, {}},
        {"\\bab\\b", 0, "ab", true, {}},
        {"a\\Bb", 0, "ab", true, {}},
        {"a\\bb", 0, "ab", false, {}},
        {"a\\B ", 0, "a ", false, {}},
        {"a\\b ", 0, "a ", true, {}},
        {"1\\b2", 0, "12", false, {}},
        {"1\\B2", 0, "12", true, {}},
        {"1\\b", 0, "1", true, {}},
        {"ab \\b", 0, "ab ", true, {}},
        {"ab \\B", 0, "ab ", true, {}},
        {"a\\b_", 0, "a_", true, {}},
    });
    // \Z tolerates one final line end, be it \n, \r or \r\n, but not two. Without Multiline, $
    // accepts only the very end, as \z does. Multiline also moves ^ and $ to inner line ends and
    // leaves \A alone. \G holds only where the search began, so scanning ahead in "ba" cannot
    // satisfy it.
    checkFind({
        {"x\\Z", 0, "x\n", 0, "x"},
        {"x\\Z", 0, "x\r\n", 0, "x"},
        {"x\\Z", 0, "x\r", 0, "x"},
        {"x\\Z", 0, "x\n\n", -1, ""},
        {"x\\z", 0, "x\n", -1, ""},
        {"x$", 0, "x\n", -1, ""},
        {"x$", M, "x\n", 0, "x"},
        {"^b$", M, "a\nb\nc", 2, "b"},
        {"^b$", 0, "a\nb\nc", -1, ""},
        {"^b", M, "a\rb", 2, "b"},
        {"a$", M, "a\r\n", 0, "a"},
        {"\\Ab", M, "a\nb", -1, ""},
        {"\\bb", 0, "ab b", 3, "b"},
        {"\\Ga", 0, "ba", -1, ""},
        {"\\Ga", 0, "ab", 0, "a"},
    });
}

TEST(RegexMatching, BackReferences) {
    // All the digits form one group number: \12 with a single group is not \1 followed by 2, and
    // \101 is not \10 followed by 1. A reference to a group that does not exist or has not matched
    // yet matches the empty string. The captured text is compared exactly even under (?i), so "aA"
    // fails.
    checkWhole({
        {"(a)\\1", 0, "aa", true, {"a"}},
        {"(a)\\1", 0, "ab", false, {}},
        {"(a|b)\\1", 0, "bb", true, {"b"}},
        {"(a|b)\\1", 0, "ab", false, {}},
        {"(a)\\2", 0, "a", true, {"a"}},
        {"\\1(a)", 0, "a", true, {"a"}},
        {"(a)\\12", 0, "a", true, {"a"}},
        {"(a)\\12", 0, "a2", false, {}},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\101", 0, "abcdefghij", true, {}},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", 0, "abcdefghijj", true, {}},
        {"(?i)(a)\\1", 0, "aA", false, {}},
        {"(x*)y\\1", 0, "y", true, {""}},
        {"(\\w+) \\1", 0, "hello hello", true, {"hello"}},
        {"(\\w+) \\1", 0, "hello help", false, {}},
    });
}

TEST(RegexMatching, LookaheadAndLookbehind) {
    // A lookbehind body is plain text: the dot in (?<=a.) stands for itself, an escaped
    // parenthesis does not close the group, and case is not folded. Near the start of the input
    // the text cannot fit, so a negative lookbehind succeeds there, as for "c" at position 0.
    checkFind({
        {"(?<=ab)c", 0, "abc", 2, "c"},
        {"(?<!ab)c", 0, "abc", -1, ""},
        {"(?<!ab)c", 0, "xbc", 2, "c"},
        {"(?<=a\\))x", 0, "a)x", 2, "x"},
        {"(?<=a.)x", 0, "abx", -1, ""},
        {"(?<=A)x", 0, "ax", -1, ""},
        {"(?<!ab)c", 0, "c", 0, "c"},
        {"a(?=b)", 0, "acab", 2, "a"},
        {"a(?!b)", 0, "abac", 2, "a"},
        {"(?i)(?<=A)b", 0, "ab", -1, ""},
    });
    checkWhole({
        {"(?=(a))a", 0, "a", true, {"a"}},
        {"(?=a)b", 0, "b", false, {}},
        {"(?!a)b", 0, "b", true, {}},
        {"(?=a|b)\\w", 0, "b", true, {}},
        {"a(?=b)b", 0, "ab", true, {}},
    });
}

// Group spans after a whole-input match: a loop keeps the span of its last pass,
// and a lookahead keeps what its inner match captured.
TEST(RegexMatching, GroupSpans) {
    // In (ab|a)*b on "abab" the loop first takes both pairs and leaves nothing for b. Its second
    // pass then falls back to the "a" at 2 to 3, and that is the span kept. In the row with
    // (?!(a)) the inner match makes the lookahead fail, yet its capture of 0 to 1 remains. A group
    // that took no part reports -1 for both ends.
    struct Row {
        const char* pattern;
        std::string input;
        int group, start, end;
    } rows[] = {
        {"(a*)*", "aaa", 1, 3, 3},
        {"(a)*", "aaa", 1, 2, 3},
        {"(ab|a)*b", "abab", 1, 2, 3},
        {"(?=(a))a", "a", 1, 0, 1},
        {"(?:(?!(a))|a)b", "ab", 1, 0, 1},
        {"((x)|b)", "b", 2, -1, -1},
        {"(x)?y", "y", 1, -1, -1},
    };
    for (const Row& r : rows) {
        std::unique_ptr<Pattern> p(Pattern::compile(r.pattern, 0));
        ASSERT_NE(p, nullptr) << r.pattern;
        std::unique_ptr<Matcher> m(p->makeMatcher(r.input));
        ASSERT_TRUE(m->matches()) << r.pattern;
        EXPECT_EQ(m->groupStart(r.group), r.start) << r.pattern;
        EXPECT_EQ(m->groupEnd(r.group), r.end) << r.pattern;
    }
}

}  // namespace
