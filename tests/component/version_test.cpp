/*
 * Fixes the ordering of version strings and the way they are split into fields. Fields are
 * compared from the left, and leading zeros do not count.
 */
#include <gtest/gtest.h>

#include "BaseCmp.h"
#include "Version.h"

namespace {

TEST(Version, CompareVersions)
{
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        int expected;
    } cases[] = {
        {L"08.01.05", L"8.1.5", 0},
        {L"1.10", L"1.9", 1},
        {L"1.9", L"1.10", -1},
        {L"2.0", L"2.0.0", -1},
        {L"2.0.0", L"2.0", 1},
        {L"3.1a", L"3.1", 1},
        {L"1", L"", 1},
        {L"", L"1", -1},
        {L"", L"", 0},
        {L"08.01.05", L"N/A", -1},
        {L"N/A", L"08.01.05", 1},
        {L"1..2", L"1.0.2", -1},
        {L"1.2.", L"1.2", 0},
        {L"99999999999999999999.1", L"99999999999999999998.9", 1},
        {L"000000000000000000001", L"1", 0},
    };
    // The twenty-digit values exceed 64 bits, so a plain integer conversion could not tell them
    // apart. An empty field ranks below 0, which puts 1..2 before 1.0.2.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << testing::PrintToString(std::wstring(c.a))
                                        << " b=" << testing::PrintToString(std::wstring(c.b)));
        EXPECT_EQ(CBaseCmp::CompareVersions(c.a, c.b), c.expected);
    }
}

TEST(Version, SplitKeepsInnerEmptyFieldsOnly)
{
    using Fields = std::vector<std::wstring>;
    EXPECT_EQ(SplitVersion(L"1.2.", L'.'), (Fields{L"1", L"2"}));
    EXPECT_EQ(SplitVersion(L"1..2", L'.'), (Fields{L"1", L"", L"2"}));
    EXPECT_EQ(SplitVersion(L"", L'.'), Fields{});
    // Only an empty rest after the last separator is dropped, so a lone dot still yields the empty
    // field before it.
    EXPECT_EQ(SplitVersion(L".", L'.'), Fields{L""});
}

}  // namespace
