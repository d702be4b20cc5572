#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "NFANode.h"
#include "Pattern.h"

template <class C>
struct PatternTestAccess {
    using P = BasicPattern<C>;
    static auto& nodes(P& p) { return p.nodes; }
    static void collectFromHead(P& p) { p.head->collectNodes(p); }
};

namespace {

template <class C>
std::basic_string<C> widen(const std::string& s) {
    return std::basic_string<C>(s.begin(), s.end());
}

template <class Map>
std::set<const void*> keysOf(const Map& nodes) {
    std::set<const void*> keys;
    for (const auto& entry : nodes) keys.insert(entry.first);
    return keys;
}

struct Case {
    const char* pattern;
    std::uint64_t flags;
    const char* input;  // matched whole before and after the nodes are collected
};

const Case cases[] = {
    {"", 0, ""},
    {"a.b", PatternFlags::Literal, "a.b"},
    {"a*b+?c{2,3}+d?", 0, "bccc"},
    {"(ab)*c", 0, "ababc"},
    {"(a|b|c)+?d", 0, "cabd"},
    {"(?:x|y)*+z", 0, "xyz"},
    {"(?=a)(?!b)\\w+", 0, "ab"},
    {"(?>a+)b", 0, "aab"},
    {"(?<=a)|b(?i)c", 0, "bC"},
    {"(a)\\1[b-d&&[c]]", PatternFlags::IgnoreCase, "AAC"},
    {"((a|b)*)*c", 0, "abbac"},
    {"\\A\\Gx\\b(?m)^?$\\z\\Z", 0, "x"},
    {"\\Qa.b\\E.", PatternFlags::IgnoreCase | PatternFlags::DotMatchesAll, "A.B\n"},
    {"x{twoDigits}{twoDigits}", 0, "x1234"},
};

// Rebuilds the node set of p from its chain and compares it with the set compilation made.
template <class C>
void expectEveryNodeCollectedOnce(BasicPattern<C>& p) {
    using Access = PatternTestAccess<C>;
    auto& nodes = Access::nodes(p);
    auto made = std::move(nodes);
    nodes.clear();

    Access::collectFromHead(p);
    EXPECT_EQ(keysOf(nodes), keysOf(made));
    std::size_t collected = nodes.size();
    Access::collectFromHead(p);
    EXPECT_EQ(nodes.size(), collected);

    // Each node now belongs to the rebuilt set; `made` keeps only what it missed.
    for (auto& entry : made) {
        if (nodes.count(entry.first)) entry.second.release();
    }
}

template <class C>
void expectEveryNodeCollectedOnce(const Case& c) {
    SCOPED_TRACE(c.pattern);
    std::unique_ptr<BasicPattern<C>> p(BasicPattern<C>::compile(widen<C>(c.pattern), c.flags));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->matches(widen<C>(c.input)));
    expectEveryNodeCollectedOnce(*p);
    EXPECT_TRUE(p->matches(widen<C>(c.input)));
}

class RegexNodeSet : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Pattern::defineNamedPattern("twoDigits", "(\\d)\\d", 0));
        ASSERT_TRUE(UPattern::defineNamedPattern(L"twoDigits", L"(\\d)\\d", 0));
    }
    void TearDown() override {
        Pattern::clearNamedPatterns();
        UPattern::clearNamedPatterns();
    }
};

TEST_F(RegexNodeSet, CollectReachesEveryNodeOnce) {
    for (const Case& c : cases) expectEveryNodeCollectedOnce<char>(c);
}

TEST_F(RegexNodeSet, WideCollectReachesEveryNodeOnce) {
    for (const Case& c : cases) expectEveryNodeCollectedOnce<wchar_t>(c);
}

// Each alternation's branches lead on through the rest of the pattern, so a
// recursive walk would nest once per group.
TEST_F(RegexNodeSet, LongChainOfAlternations) {
    std::string text;
    for (int i = 0; i < 30000; ++i) text += "(a|b)";
    std::unique_ptr<Pattern> p(Pattern::compile(text, 0));
    ASSERT_NE(p, nullptr);
    expectEveryNodeCollectedOnce(*p);
}

}  // namespace
