/*
 * Pins down which pattern texts the regex compiler takes, what it prints when it refuses one, and
 * what node chain it builds. Most tests walk a table of patterns and send each through
 * compileCapturing, which pairs the compile result with the text written to stderr, so both can be
 * checked together. Refusal shows as a null pattern plus a report, acceptance as a pattern and an
 * empty report. The dump test reads stdout instead. Report and dump texts are compared character
 * by character, so a change in wording or indentation breaks these tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Pattern.h"

namespace {

struct Compiled {
    std::unique_ptr<Pattern> pattern;
    std::string report;
};

// Capturing starts before the compile and ends right after it, so the report holds just what this
// one compile wrote. GoogleTest allows one stderr capture at a time, so this must not be called
// while another is open.
Compiled compileCapturing(const std::string& text, std::uint64_t flags = 0) {
    testing::internal::CaptureStderr();
    // The raw pointer from compile goes straight into the unique_ptr, which frees it with the
    // result; for a refused pattern it holds null.
    Compiled c{std::unique_ptr<Pattern>(Pattern::compile(text, flags)), ""};
    c.report = testing::internal::GetCapturedStderr();
    return c;
}

TEST(RegexSyntax, AcceptedPatternsCompileSilently) {
    // These are the borderline forms that must stay legal, such as a reversed count `a{2,1}`, a
    // reversed range `[z-a]`, empty brackets and empty alternatives. Tightening the parser on one
    // of them fails here.
    const char* accepted[] = {
        "", "a{2,1}", "a{}", "a{,3}", "a{2,}", "a{,}", "\\b*", "(a?)\\1*", "[]", "[^]", "[-a]",
        "(?i-m:x)", "(?i)", "(?=a)b", "(?<=a\\))b", "(?>a)", "a|", "|", "[a-c&&[b-d]]", "\\Q(*\\E",
        "[\\w-]", "\\x4g", "\\0377", "[z-a]", "(?:a|(b))*?c", "a&b", "\\12",
    };
    for (const char* text : accepted) {
        Compiled c = compileCapturing(text);
        EXPECT_NE(c.pattern, nullptr) << text;
        EXPECT_EQ(c.report, "") << text;
    }
}

TEST(RegexSyntax, RefusedPatternsReportOnceAndGiveNull) {
    const char* refused[] = {
        "(a", "a)", "*a", "a**", "+", "?", "]", "}", "(?=a)*", "(?i)*", "(?>a)+", "(?<=a)*",
        "a{x}", "a{1,x}", "a{3", "{abc}", "{a}", "{1ab}", "\\", "a\\", "\\Qab", "\\Qab\\",
        "\\p{Foo}", "\\P", "\\07", "\\0", "[ab", "[", "[^", "[a&&b]", "[\\Qa\\E]", "[a-]", "[a-",
        "[a-\\d]", "[a-[b]]", "[a-&]", "(?<=ab", "(?<=a\\)", "(?z)", "(?i-m-s)", "(?", "(?<x)",
        "(a|b", "a|b)", "((a)", "(?i",
    };
    for (const char* text : refused) {
        Compiled c = compileCapturing(text);
        EXPECT_EQ(c.pattern, nullptr) << text;
        // The report opens with the pattern echoed on its own line. For `(a` the expected start is
        // the three characters `(a` and a newline, and compare returns 0 when the report begins
        // with them.
        std::string first = std::string(text) + "\n";
        EXPECT_EQ(c.report.compare(0, first.size(), first), 0) << text << " -> " << c.report;
        // With a single message the first and last occurrence share one index; a second message
        // would push rfind further along.
        EXPECT_EQ(c.report.find("Syntax Error near here."), c.report.rfind("Syntax Error near here."))
            << "reported more than once: " << text;
    }
}

// The caret line is spaces up to a zero-based column. For `abc**` four spaces put it under the
// second star, and for `ab{3` one space puts it under the `b`, before the brace. Without the meta
// character hint the message still ends in a space before the newline, which the exact comparison
// needs.
TEST(RegexSyntax, CaretStandsUnderTheCharacterBeforeThePosition) {
    struct Case {
        const char* text;
        const char* report;
    } cases[] = {
        {"(a", "(a\n ^\nSyntax Error near here. \n"},
        {"*a", "*a\n ^\nSyntax Error near here. Possible unescaped meta character.\n"},
        {"ab)", "ab)\n  ^\nSyntax Error near here. Possible unescaped meta character.\n"},
        {"abc**", "abc**\n    ^\nSyntax Error near here. Possible unescaped meta character.\n"},
        {"ab[cd", "ab[cd\n    ^\nSyntax Error near here. \n"},
        {"x\\p{Nope}", "x\\p{Nope}\n  ^\nSyntax Error near here. \n"},
        {"ab{3", "ab{3\n ^\nSyntax Error near here. \n"},
        {"a{1,x}", "a{1,x}\n ^\nSyntax Error near here. \n"},
        {"(a){1,x}", "(a){1,x}\n  ^\nSyntax Error near here. Possible unescaped meta character.\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compileCapturing(c.text).report, c.report) << c.text;
    }
}

// Without the Literal flag `(a.b` would be refused for its open group. With it the dot stands for
// itself, so `(axb` does not match, and IgnoreCase still applies on top.
TEST(RegexSyntax, LiteralFlagParsesNothing) {
    Compiled c = compileCapturing("(a.b", Pattern::Literal);
    ASSERT_NE(c.pattern, nullptr);
    EXPECT_EQ(c.report, "");
    EXPECT_TRUE(c.pattern->matches("(a.b"));
    EXPECT_FALSE(c.pattern->matches("(axb"));
    std::unique_ptr<Pattern> ci(Pattern::compile("a.B", Pattern::Literal | Pattern::IgnoreCase));
    EXPECT_TRUE(ci->matches("A.b"));
    EXPECT_EQ(ci->getPattern(), "a.B");
    EXPECT_EQ(ci->getFlags(), PatternFlags::Literal | PatternFlags::IgnoreCase);
}

// Nested chains are indented below the node that owns them. An open upper bound prints as
// 2147483647, the largest 32-bit int, a non-capturing group has gi=-1, and `(?>z)` appears as a
// possessive quantifier running exactly once.
TEST(RegexSyntax, DumpPrintsTheChain) {
    struct Case {
        const char* text;
        std::uint64_t flags;
        const char* out;
    } cases[] = {
        {"(x)|\\b[ab]*", 0,
         "Pattern((x)|\\b[ab]*):\n"
         "  NFAStartNode\n"
         "  NFAOrNode\n"
         "    one\n"
         "      NFASubStartNode\n"
         "      NFAGroupHeadNode(gi=1)\n"
         "      NFACharNode(0x78)\n"
         "      NFAGroupTailNode(gi=1)\n"
         "      NFAAcceptNode\n"
         "      NFAAcceptNode\n"
         "      NFAEndNode\n"
         "    two\n"
         "      NFASubStartNode\n"
         "      NFAWordBoundaryNode(pos=true)\n"
         "      NFAGreedyQuantifierNode(min=0, max=2147483647)\n"
         "        inner\n"
         "          NFAClassNode(2 vals, inv=false)\n"
         "          NFAAcceptNode\n"
         "      NFAAcceptNode\n"
         "      NFAAcceptNode\n"
         "      NFAEndNode\n"},
        {"(a)+?(?=x)(?<=y)\\Z\\1[^a]\\Qq\\E", Pattern::IgnoreCase,
         "Pattern((a)+?(?=x)(?<=y)\\Z\\1[^a]\\Qq\\E):\n"
         "  NFAStartNode\n"
         "  NFASubStartNode\n"
         "  NFAGroupLoopPrologueNode(gi=1)\n"
         "  NFAGroupLoopNode(gi=1, min=1, max=2147483647, type=reluctant)\n"
         "  NFALookAheadNode(pos=true)\n"
         "    NFASubStartNode\n"
         "    NFACICharNode(0x78)\n"
         "    NFAAcceptNode\n"
         "  NFALookBehindNode(str=y, pos=true)\n"
         "  NFAEndOfInputNode(term=true)\n"
         "  NFAReferenceNode(gi=1)\n"
         "  NFACIQuoteNode(q)\n"
         "  NFAEndNode\n"},
        {"\\Qab\\E*+x*?(?:y){2,3}+$(?>z)", 0,
         "Pattern(\\Qab\\E*+x*?(?:y){2,3}+$(?>z)):\n"
         "  NFAStartNode\n"
         "  NFASubStartNode\n"
         "  NFAPossessiveQuantifierNode(min=0, max=2147483647)\n"
         "    inner\n"
         "      NFAQuoteNode(ab)\n"
         "      NFAAcceptNode\n"
         "  NFALazyQuantifierNode(min=0, max=2147483647)\n"
         "    inner\n"
         "      NFACharNode(0x78)\n"
         "      NFAAcceptNode\n"
         "  NFAGroupLoopPrologueNode(gi=-1)\n"
         "  NFAGroupLoopNode(gi=-1, min=2, max=3, type=possessive)\n"
         "  NFAEndOfInputNode(term=false)\n"
         "  NFAPossessiveQuantifierNode(min=1, max=1)\n"
         "    inner\n"
         "      NFASubStartNode\n"
         "      NFACharNode(0x7A)\n"
         "      NFAAcceptNode\n"
         "  NFAEndNode\n"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Pattern> p(Pattern::compile(c.text, c.flags));
        // Checked before the capture starts, because a failed ASSERT leaves the test at once and
        // would leave stdout captured.
        ASSERT_NE(p, nullptr) << c.text;
        testing::internal::CaptureStdout();
        p->dump();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.text;
    }
}

}  // namespace
