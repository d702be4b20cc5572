/*
 * Exercises the wide-character regex classes UPattern and UMatcher on text beyond the 8-bit range.
 * Tables of pattern, flags and input cover whole-input matching, while shorter tests cover groups,
 * search, split, replace, caching, named patterns and error reports. Some of this rests on state
 * that outlives a single pattern: the process locale, the pattern cache and the named-pattern
 * table. The tests that change these put the locale back to "C" or clear the tables afterwards, so
 * that later tests do not depend on what ran before.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "Pattern.h"

namespace {

struct WideRow {
    const wchar_t* pattern;
    std::uint64_t flags;
    std::wstring input;
    bool matches;
};

TEST(RegexWide, WholeInputTests) {
    const WideRow rows[] = {
        {L"\\d+", 0, L"10", true},
        {L"\\d+", 0, L"1a", false},
        {L"\\d+", 0, L"", false},
        {L"\\x00e9", 0, L"\u00e9", true},
        {L"\\x00e9x", 0, L"\u00e9x", true},
        {L"\\x1234", 0, L"\u1234", true},
        {L"\\x41g", 0, L"Ag", true},
        {L"\\x4g", 0, L" 4g", true},
        {L"[^a]", 0, L"\u4e00", false},
        {L"[^a]", 0, L"b", true},
        {L"[\\D]", 0, L"\u4e00", false},
        {L"\\D", 0, L"\u4e00", true},
        {L".", 0, L"\u4e00", true},
        {L"\\W", 0, L"\u00e9", true},
        {L"\\w", 0, L"\u00e9", false},
        {L"[\\x0100-\\x0400]", 0, L"\u0100", true},
        {L"[\\x0100-\\x0400]", 0, L"\u0400", true},
        {L"[\\x0100-\\x0400]", 0, L"\u00ff", false},
        {L"[\\x0100-\\x0400]", 0, L"\u0401", false},
        {L"[\u4e00-\u4e10]+", 0, L"\u4e00\u4e05\u4e10", true},
        {L"[\u4e00-\u9fff&&[\u4e08-\u4e0a]]", 0, L"\u4e09", true},
        {L"[\u4e00-\u9fff&&[\u4e08-\u4e0a]]", 0, L"\u4e07", false},
        {L"[\u4e00-\u4e10\u4e20-\u4e30&&[\u4e0f-\u4e21]]", 0, L"\u4e0e", false},
        {L"[\u4e00-\u4e10\u4e20-\u4e30&&[\u4e0f-\u4e21]]", 0, L"\u4e0f", true},
        {L"[\u4e00-\u4e10\u4e20-\u4e30&&[\u4e0f-\u4e21]]", 0, L"\u4e10", true},
        {L"[\u4e00-\u4e10\u4e20-\u4e30&&[\u4e0f-\u4e21]]", 0, L"\u4e11", false},
        {L"[\u4e00-\u4e10\u4e20-\u4e30&&[\u4e0f-\u4e21]]", 0, L"\u4e1f", false},
        {L"[\u4e00-\u4e10\u4e20-\u4e30&&[\u4e0f-\u4e21]]", 0, L"\u4e20", true},
        {L"[\u4e00-\u4e10\u4e20-\u4e30&&[\u4e0f-\u4e21]]", 0, L"\u4e21", true},
        {L"[\u4e00-\u4e10\u4e20-\u4e30&&[\u4e0f-\u4e21]]", 0, L"\u4e22", false},
        {L"[\u4e00-\u4e05\u4e06-\u4e08\u4e03]+", 0, L"\u4e00\u4e06\u4e08", true},
        {L"[\u4e00-\u4e05\u4e06-\u4e08\u4e03]+", 0, L"\u4e09", false},
        {L"[\u4e10-\u4e20\u4e00-\u4e30]+", 0, L"\u4e00\u4e15\u4e30", true},
        {L"[\u4e10-\u4e20\u4e00-\u4e30]+", 0, L"\u4e31", false},
        {L"[z-a]", 0, L"\u4e00", true},
        {L"[z-a]", 0, L"m", false},
        {L"x(?:a|b)", 0, L"xb", true},
        {L"(?i)\u00e9a", 0, L"\u00e9A", true},
        {L"(?i)[a-c]+", 0, L"AbC", true},
        {L"(?i)\\Qab\\E", 0, L"aB", true},
        {L"\\Q\u4e00.\\E", 0, L"\u4e00.", true},
        {L"(\u4e00)\\1", 0, L"\u4e00\u4e00", true},
        {L"(?<=\u4e00)b", 0, L"\u4e00b", false},
        {L"\\bab\\b", 0, L"ab", true},
        {L"a\\b\u00e9", 0, L"a\u00e9", true},
        {L"Red Hat.*release 5.*", 12, L"Red Hat Linux release 5.8\n", true},
    };
    // The pattern is turned into printable narrow text for the failure message, since the message
    // stream is not a wide one.
    for (const WideRow& r : rows) {
        EXPECT_EQ(UPattern::matches(r.pattern, r.input, r.flags), r.matches)
            << testing::PrintToString(std::wstring(r.pattern));
    }
}

// Case-insensitive classes above 255 take their lower cases from the locale the pattern is
// compiled in, also after patterns were compiled in another one.
TEST(RegexWide, CaseInsensitiveClassesFollowTheLocale) {
    // The order of the rows matters: "C" comes first and again after the UTF-8 rows, so lower
    // cases left over from the other locale would show up as a wrong match. The range 0400 to 040f
    // has lower cases 0450 to 045f, which is why 0450 matches and 0460 does not. Above 16 bits,
    // 1E921 lowers to 1E943, the last hit, and 1E944 lies just past it.
    struct Row {
        const char* locale;
        const wchar_t* pattern;
        const wchar_t* input;
        bool matches;
    } rows[] = {
        {"C", L"(?i)[\\x0100]", L"\u0101", false},
        {"C.UTF-8", L"(?i)[\\x0100]", L"\u0101", true},
        {"C.UTF-8", L"(?i)[\\x0400-\\x040f]", L"\u0450", true},
        {"C.UTF-8", L"(?i)[\\x0400-\\x040f]", L"\u0460", false},
        {"C.UTF-8", L"(?i)[\\x0410-\\x0100]", L"\u0101", true},
        {"C.UTF-8", L"(?i)[\U0001E900-\U0001E921]", L"\U0001E943", true},
        {"C.UTF-8", L"(?i)[\U0001E900-\U0001E921]", L"\U0001E944", false},
        {"C", L"(?i)[\\x0100]", L"\u0101", false},
        {"C", L"(?i)[\\x0410-\\x0100]", L"\u0101", false},
    };
    for (const Row& r : rows) {
        // setlocale gives null when the system lacks the locale. The locale is set back to "C"
        // first because GTEST_SKIP returns from the test.
        if (std::setlocale(LC_CTYPE, r.locale) == nullptr) {
            std::setlocale(LC_CTYPE, "C");
            GTEST_SKIP() << "no locale " << r.locale;
        }
        // Compiled anew for each row, after the locale switch, because the lower cases are taken
        // at compile time.
        std::unique_ptr<UPattern> p(UPattern::compile(r.pattern, 0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->matches(r.input), r.matches) << r.locale << " " << testing::PrintToString(std::wstring(r.pattern));
    }
    // The locale belongs to the whole process, so it is restored for the tests that follow.
    std::setlocale(LC_CTYPE, "C");
}

TEST(RegexWide, AlternativesRecordTheirGroup) {
    std::unique_ptr<UPattern> p(UPattern::compile(L"((x)|b)", 0));
    ASSERT_NE(p, nullptr);
    std::unique_ptr<UMatcher> m(p->makeMatcher(L"b"));
    // matches() has to run before the groups are read. On `b` the outer group takes the second
    // alternative, so group 2 never takes part: its start is -1 and groups(false) lists it as an
    // empty string, after group 1 and without group 0.
    ASSERT_TRUE(m->matches());
    EXPECT_EQ(m->group(0), L"b");
    EXPECT_EQ(m->group(1), L"b");
    EXPECT_EQ(m->groupStart(2), -1);
    EXPECT_EQ(m->groups(false), (std::vector<std::wstring>{L"b", L""}));
}

TEST(RegexWide, Operations) {
    EXPECT_EQ(UPattern::findAll(L"\\d+", L"a1\u4e0022", 0), (std::vector<std::wstring>{L"1", L"22"}));
    EXPECT_EQ(UPattern::split(L",", L"\u4e00,b", false, 0, 0), (std::vector<std::wstring>{L"\u4e00", L"b"}));
    EXPECT_EQ(UPattern::replace(L"(\\d)", L"a1", L"<\\1>", 0), L"a<1>");
    // The match number counts from zero: the character occurs at positions 1 and 2, so number 1 is
    // the one at position 2.
    EXPECT_EQ(UPattern::findNth(L"\u4e00", L"x\u4e00\u4e00", 1, 0), std::make_pair(std::wstring(L"\u4e00"), 2));
    // The same text and flags must give back the very same object, and other flags a different
    // one. The pointer is kept raw because the cache holds the pattern; it is not used after
    // clearCache.
    UPattern* cached = UPattern::compileCached(L"a", 0);
    EXPECT_EQ(UPattern::compileCached(L"a", 0), cached);
    EXPECT_NE(UPattern::compileCached(L"a", PatternFlags::IgnoreCase), cached);
    UPattern::clearCache();
    // The name becomes usable as `{cjk}` inside later patterns until clearNamedPatterns removes
    // it, so the match has to come between the two calls.
    ASSERT_TRUE(UPattern::defineNamedPattern(L"cjk", L"[\u4e00-\u9fff]", 0));
    EXPECT_TRUE(UPattern::matches(L"(?:{cjk})+", L"\u4e00\u4e01", 0));
    UPattern::clearNamedPatterns();
    std::unique_ptr<UPattern> lit(UPattern::compile(L"a.b", PatternFlags::Literal));
    EXPECT_TRUE(lit->matches(L"a.b"));
    EXPECT_FALSE(lit->matches(L"axb"));
    EXPECT_EQ(lit->getPattern(), L"a.b");
    EXPECT_EQ(lit->getFlags(), PatternFlags::Literal);
}

TEST(RegexWide, SyntaxErrorPrintsTheWholePattern) {
    struct Case {
        const wchar_t* pattern;
        const char* report;
    } cases[] = {
        {L"abc(de", "abc(de\n     ^\nSyntax Error near here. \n"},
        {L"*a", "*a\n ^\nSyntax Error near here. Possible unescaped meta character.\n"},
        {L"[a-\\d]", "[a-\\d]\n    ^\nSyntax Error near here. \n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // The pattern is compiled here and again by the static matches below, each time printing a
        // report into the same capture. That is why the expected text is the report written twice.
        EXPECT_EQ(UPattern::compile(c.pattern, 0), nullptr);
        EXPECT_FALSE(UPattern::matches(c.pattern, L"a", 0));
        std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(report, std::string(c.report) + c.report);
    }
}

}  // namespace
