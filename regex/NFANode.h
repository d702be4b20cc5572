// Pattern nodes: a chain linked through `next` that matches by backtracking.
// Every node checks its own condition and then runs the rest of the chain.
#ifndef KESTRA_REGEX_NFANODE_H
#define KESTRA_REGEX_NFANODE_H

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "CharSet.h"
#include "Pattern.h"
#include "RegexChar.h"

// The test of a node that consumes exactly one character, for loops that
// repeat or look ahead at such a node without running it.
template <class C>
struct CharTest {
    // None says that the node has no one-character test and must be run. Its test rejects every
    // character, so callers look at kind before they trust a rejection.
    enum Kind { None, Char, CIChar, Class, CIClass };
    Kind kind = None;
    C ch = C();
    // Points at the set inside the node that made this test, so the test must not outlive that
    // node. Null for the two single-character kinds.
    const CharSet* set = nullptr;
    bool inv = false;

    bool accepts(C c) const {
        return visit([c](auto test) { return test(c); });
    }
    // Number of characters from p, at most limit, that the test accepts in a row.
    int span(const std::basic_string<C>& in, int p, int limit) const {
        // There is no check against the end of the input here: the caller must keep p + limit
        // within in.size(), as mandatory and matchMoreChars do. A limit of zero gives 0.
        return visit([&](auto test) {
            int n = 0;
            while (n < limit && test(in[p + n])) ++n;
            return n;
        });
    }
    // The last position in [lo, hi] before the end of in whose character the test accepts, or -1.
    int lastAccepted(const std::basic_string<C>& in, int lo, int hi) const {
        return visit([&](auto test) {
            // The clamp to size - 1 allows hi to be the end position itself, where there is no
            // character to test. When lo lies beyond the clamped hi the loop does not run and the
            // result is -1.
            for (int q = std::min(hi, static_cast<int>(in.size()) - 1); q >= lo; --q) {
                if (test(in[q])) return q;
            }
            return -1;
        });
    }

private:
    // Calls f with the test of this kind, chosen once outside any loop.
    template <class F>
    auto visit(F f) const {
        using T = RegexChar<C>;
        // The lambdas need a reference even when the kind carries no set, so a null pointer is
        // replaced by a shared empty set.
        const CharSet& s = set ? *set : empty();
        switch (kind) {
        case Char: return f([this](C c) { return c == ch; });
        // Only the input side is lower-cased, so ch must already be in lower case; the constructor
        // of NFACICharNodeT sees to that.
        case CIChar: return f([this](C c) { return T::lower(c) == ch; });
        case Class: return f([this, &s](C c) { return s.contains(T::code(c)) != inv; });
        case CIClass: return f([this, &s](C c) { return s.contains(T::code(T::lower(c))) != inv; });
        default: return f([](C) { return false; });
        }
    }
    static const CharSet& empty() {
        static const CharSet none;
        return none;
    }
};

// Matching is const and keeps its progress in the matcher's slots, not in the nodes. A node that
// changes a slot before it runs the rest puts the old value back when the rest fails, so the next
// alternative starts from the state its predecessor saw. Links do not own their targets: chains
// can join or lead back to an earlier node, so following them in a destructor would reach the same
// node twice.
template <class C>
class NFANodeT {
public:
    using String = std::basic_string<C>;
    using Matcher = BasicMatcher<C>;
    using Pattern = BasicPattern<C>;
    using Traits = RegexChar<C>;

    // Deepest chain of node calls one match may build before it gives up as a failure.
    static constexpr int maxDepth = 10000;

    // Null ends the chain; run then returns the position reached as a success.
    NFANodeT* next = nullptr;

    virtual ~NFANodeT() = default;
    // End of a match of this node and the rest of the chain from p, or -1.
    virtual int match(const String& input, Matcher* m, int p, int depth) const = 0;
    virtual void dump(int indent) const = 0;
    virtual bool isGroupHead() const { return false; }
    virtual bool isStartOfInput() const { return false; }
    // Override this only in a node whose match tests one character with exactly this test and then
    // goes on at p + 1. Quantifiers use the test in place of match, so a difference between the
    // two would change results.
    virtual CharTest<C> charTest() const { return CharTest<C>(); }
    // Appends the first node of every chain that hangs from this node besides next.
    virtual void innerChains(std::vector<NFANodeT*>&) {}

    // Enters this node and every node reachable from it into the pattern's node set;
    // a node already in the set ends that path. Walks with a work list, not recursion.
    void collectNodes(Pattern& pattern) {
        std::vector<NFANodeT*> pending{this};
        while (!pending.empty()) {
            NFANodeT* node = pending.back();
            pending.pop_back();
            // Null links are pushed without a check and dropped here. A refused node ends its
            // path, which is what makes the walk finish when a group loop's body leads back to the
            // loop.
            if (!node || !pattern.enterNode(node)) continue;
            pending.push_back(node->next);
            node->innerChains(pending);
        }
    }

    // The common entry for running a chain. Depth 10000 is still allowed; 10001 sets
    // depthExceeded, and from then on every call returns -1 at once, so the whole match unwinds as
    // a failure. Because that -1 looks like an ordinary mismatch, loops that retry must ask
    // aborted() to stop early.
    static int run(const NFANodeT* node, const String& input, Matcher* m, int p, int depth) {
        if (m->depthExceeded) return -1;
        if (depth > maxDepth) {
            m->depthExceeded = true;
            return -1;
        }
        return node ? node->match(input, m, p, depth) : p;
    }

protected:
    // Each step along the chain is a nested call, not a return to a loop, so depth grows with the
    // nodes passed and not just with nested groups.
    int proceed(const String& input, Matcher* m, int p, int depth) const {
        return run(next, input, m, p, depth + 1);
    }
    void dumpNext(int indent) const {
        if (next) next->dump(indent);
    }
    static bool aborted(const Matcher* m) { return m->depthExceeded; }
    // These accessors return references into the matcher. Callers copy a value out to save it and
    // look the slot up again after running other nodes, rather than holding the reference across
    // that call.
    static int& groupStart(Matcher* m, int gi) { return m->slot(m->groupStarts, gi); }
    static int& groupEnd(Matcher* m, int gi) { return m->slot(m->groupEnds, gi); }
    static int& loopCount(Matcher* m, int gi) { return m->slot(m->loopCounts, gi); }
    static int& loopStart(Matcher* m, int gi) { return m->slot(m->loopStarts, gi); }
    static int& loopSavedCount(Matcher* m, int gi) { return m->slot(m->loopSavedCounts, gi); }
    static int groupCount(const Matcher* m) { return m->groupCount; }
    static int previousMatchEnd(const Matcher* m) { return m->previousMatchEnd; }

    static void line(int indent, const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // The width pads a single blank, so at least one is printed: indent 0 gives one space,
        // indent 1 two, indent 2 four.
        std::printf("%*c", indent * 2, ' ');
        va_list args;
        va_start(args, format);
        std::vprintf(format, args);
        va_end(args);
    }
    static const char* boolText(bool b) { return b ? "true" : "false"; }
    static bool isLineEnd(C c) { return c == C('\n') || c == C('\r'); }
    // compare shortens the count at the end of the input, so a tail shorter than s is unequal
    // rather than an error. A p beyond in.size() would throw, so callers check the position first.
    static bool equalAt(const String& input, int p, const String& s) {
        return input.compare(p, s.size(), s) == 0;
    }
};

// Drives the search: it tries the chain from p, then from each later position, until one succeeds.
// The start of group 0 is set before each attempt and returns to -1 when none succeeds.
template <class C>
class NFAStartNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    int match(const typename B::String& in, typename B::Matcher* m, int p, int) const override {
        B::groupStart(m, 0) = p;
        if (m->isWholeMatchMode()) {
            // A whole match can only begin at 0, so no other start is tried; the end node checks
            // the other side.
            if (p == 0) return B::run(this->next, in, m, 0, 0);
            B::groupStart(m, 0) = -1;
            return -1;
        }
        int len = static_cast<int>(in.size());
        int r = B::run(this->next, in, m, p, 0);
        // The end of the input is itself a start, since an empty match may fit there: with length
        // 3 and p = 1 the attempts are 1, 2 and 3. A depth overflow ends the search instead of
        // moving on.
        while (r < 0 && p < len && !B::aborted(m)) {
            // Clears what the failed attempt left in the groups. Group 0 is written after this
            // call, so the new start is not lost to the reset.
            m->resetGroups();
            ++p;
            B::groupStart(m, 0) = p;
            // Depth starts again at 0, so every start position gets the full allowance.
            r = B::run(this->next, in, m, p, 0);
        }
        if (r < 0) B::groupStart(m, 0) = -1;
        return r;
    }
    void dump(int indent) const override { B::line(indent, "NFAStartNode\n"); this->dumpNext(indent); }
};

// Completes group 0 and does not run next. In whole-match mode a position short of the end returns
// -1, which sends the earlier nodes back to try other ways, so a shorter first success does not
// decide the result.
template <class C>
class NFAEndNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    int match(const typename B::String& in, typename B::Matcher* m, int p, int) const override {
        B::groupEnd(m, 0) = p;
        if (!m->isWholeMatchMode() || p == static_cast<int>(in.size())) return p;
        B::groupEnd(m, 0) = -1;
        return -1;
    }
    void dump(int indent) const override { B::line(indent, "NFAEndNode\n"); this->dumpNext(indent); }
};

// Ends an inner chain (returning the position reached) or joins alternatives.
template <class C>
class NFAAcceptNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // Without next, the position goes back to whoever ran the inner chain, which then decides
        // how to continue. With next, the rest runs inside the alternative, so a failure there can
        // still return to the other branch.
        return this->next ? this->proceed(in, m, p, depth) : p;
    }
    void dump(int indent) const override { B::line(indent, "NFAAcceptNode\n"); this->dumpNext(indent); }
};

template <class C>
class NFASubStartNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    // Consumes nothing and tests nothing; it only passes the position on, one level deeper.
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        return this->proceed(in, m, p, depth);
    }
    void dump(int indent) const override { B::line(indent, "NFASubStartNode\n"); this->dumpNext(indent); }
};

template <class C>
class NFACharNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    explicit NFACharNodeT(C c) : ch(c) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // The bounds test comes first, so the end of the input fails without reading a character.
        if (p < static_cast<int>(in.size()) && in[p] == ch) return this->proceed(in, m, p + 1, depth);
        return -1;
    }
    void dump(int indent) const override {
        B::line(indent, "NFACharNode(0x%02X)\n", static_cast<unsigned>(B::Traits::code(ch)));
        this->dumpNext(indent);
    }
    CharTest<C> charTest() const override { return {CharTest<C>::Char, ch, nullptr, false}; }
    C ch;
};

template <class C>
class NFACICharNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    // Lower-casing once here lets match and the CIChar test compare against ch directly.
    explicit NFACICharNodeT(C c) : ch(B::Traits::lower(c)) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        if (p < static_cast<int>(in.size()) && B::Traits::lower(in[p]) == ch) {
            return this->proceed(in, m, p + 1, depth);
        }
        return -1;
    }
    void dump(int indent) const override {
        B::line(indent, "NFACICharNode(0x%02X)\n", static_cast<unsigned>(B::Traits::code(ch)));
        this->dumpNext(indent);
    }
    CharTest<C> charTest() const override { return {CharTest<C>::CIChar, ch, nullptr, false}; }
    C ch;
};

template <class C>
class NFAClassNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    NFAClassNodeT(bool inverted, const CharSet& members) : inv(inverted), vals(members) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // An inverted class still needs a character: at the end of the input it fails like the
        // plain form. Otherwise membership is compared with inv; for the set {a} inverted, 'b'
        // gives false != true and passes, 'a' gives true != true and fails.
        if (p < static_cast<int>(in.size()) && vals.contains(B::Traits::code(in[p])) != inv) {
            return this->proceed(in, m, p + 1, depth);
        }
        return -1;
    }
    void dump(int indent) const override {
        B::line(indent, "NFAClassNode(%llu vals, inv=%s)\n",
                static_cast<unsigned long long>(vals.size()), B::boolText(inv));
        this->dumpNext(indent);
    }
    // Hands out the address of this node's own copy of the set, which stays valid for as long as
    // the node does.
    CharTest<C> charTest() const override { return {CharTest<C>::Class, C(), &vals, inv}; }
    bool inv;
    CharSet vals;
};

// Members are stored lower-cased; the input character is lower-cased before the test.
template <class C>
class NFACIClassNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    NFACIClassNodeT(bool inverted, const CharSet& members) : inv(inverted), vals(members) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // Only the input is folded here, so an upper-case member of vals could not be matched by
        // its own letter.
        if (p < static_cast<int>(in.size()) &&
            vals.contains(B::Traits::code(B::Traits::lower(in[p]))) != inv) {
            return this->proceed(in, m, p + 1, depth);
        }
        return -1;
    }
    void dump(int indent) const override { this->dumpNext(indent); }
    CharTest<C> charTest() const override { return {CharTest<C>::CIClass, C(), &vals, inv}; }
    bool inv;
    CharSet vals;
};

template <class C>
class NFAOrNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    NFAOrNodeT(B* first, B* second) : one(first), two(second) {}
    // Each branch must lead to the rest of the pattern by itself, because this node never runs its
    // own next. The second branch therefore gets its turn both when the first does not fit and
    // when everything after the first fails.
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        int r = B::run(one, in, m, p, depth + 1);
        if (r == -1) r = B::run(two, in, m, p, depth + 1);
        return r;
    }
    void dump(int indent) const override {
        B::line(indent, "NFAOrNode\n");
        B::line(indent + 1, "one\n");
        one->dump(indent + 2);
        B::line(indent + 1, "two\n");
        two->dump(indent + 2);
    }
    // The work list is taken from its back, so pushing two before one makes the walk visit the
    // first branch first.
    void innerChains(std::vector<B*>& out) override {
        out.push_back(two);
        out.push_back(one);
    }
    B* one;
    B* two;
};

template <class C>
class NFAQuoteNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    explicit NFAQuoteNodeT(const typename B::String& s) : str(s) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // p is converted to an unsigned type in this sum, so it must not be negative. An empty str
        // passes at every position up to the end and consumes nothing.
        if (p + str.size() <= in.size() && B::equalAt(in, p, str)) {
            return this->proceed(in, m, p + static_cast<int>(str.size()), depth);
        }
        return -1;
    }
    void dump(int indent) const override {
        B::line(indent, "NFAQuoteNode(%s)\n", B::Traits::printable(str).c_str());
        this->dumpNext(indent);
    }
    typename B::String str;
};

template <class C>
class NFACIQuoteNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    explicit NFACIQuoteNodeT(const typename B::String& s) : str(s) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // Rejecting a short tail first keeps p + i inside the input throughout the loop.
        if (p + str.size() > in.size()) return -1;
        for (std::size_t i = 0; i < str.size(); ++i) {
            // Both sides are folded on each comparison; str keeps its original case, which is also
            // what dump prints.
            if (B::Traits::lower(in[p + i]) != B::Traits::lower(str[i])) return -1;
        }
        return this->proceed(in, m, p + static_cast<int>(str.size()), depth);
    }
    void dump(int indent) const override {
        B::line(indent, "NFACIQuoteNode(%s)\n", B::Traits::printable(str).c_str());
        this->dumpNext(indent);
    }
    typename B::String str;
};

template <class C>
class NFALookAheadNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    NFALookAheadNodeT(bool positive, B* body) : pos(positive), inner(body) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // The body is a separate chain that must end in an accept node without next; otherwise it
        // would run the rest of the pattern inside the look-ahead.
        int r = B::run(inner, in, m, p, depth + 1);
        // Only whether the body matched counts; its end is dropped and the rest starts at p again.
        // If the body fails from excess depth, the negative form passes this test, but proceed
        // then returns -1 because the depth flag stays set.
        if ((r != -1) != pos) return -1;
        return this->proceed(in, m, p, depth);
    }
    void dump(int indent) const override {
        B::line(indent, "NFALookAheadNode(pos=%s)\n", B::boolText(pos));
        inner->dump(indent + 1);
        this->dumpNext(indent);
    }
    void innerChains(std::vector<B*>& out) override { out.push_back(inner); }
    bool pos;
    B* inner;
};

// Compares the literal text before the position; the empty positive form always passes.
template <class C>
class NFALookBehindNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    NFALookBehindNodeT(bool positive, const typename B::String& s) : pos(positive), str(s) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        int n = static_cast<int>(str.size());
        // The test p >= n keeps the offset from going negative. Too little text counts as not
        // found: with str "ab" at p = 1 the positive form fails and the negative form passes.
        bool found = p >= n && B::equalAt(in, p - n, str);
        if (found != pos) return -1;
        return this->proceed(in, m, p, depth);
    }
    void dump(int indent) const override {
        B::line(indent, "NFALookBehindNode(str=%s, pos=%s)\n", B::Traits::printable(str).c_str(),
                B::boolText(pos));
        this->dumpNext(indent);
    }
    bool pos;
    typename B::String str;
};

template <class C>
class NFAStartOfLineNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // Either line end character counts alone, so in "a\r\nb" positions 2 and 3 both pass. The
        // test for 0 comes first because there is no character before it.
        if (p == 0 || B::isLineEnd(in[p - 1])) return this->proceed(in, m, p, depth);
        return -1;
    }
    void dump(int indent) const override { B::line(indent, "NFAStartOfLineNode\n"); this->dumpNext(indent); }
};

template <class C>
class NFAEndOfLineNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // The end of the input passes before any character is read. In "a\r\nb" positions 1 and 2
        // both pass, in front of each of the two line end characters.
        if (p >= static_cast<int>(in.size()) || B::isLineEnd(in[p])) return this->proceed(in, m, p, depth);
        return -1;
    }
    void dump(int indent) const override { B::line(indent, "NFAEndOfLineNode\n"); this->dumpNext(indent); }
};

template <class C>
class NFAReferenceNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    explicit NFAReferenceNodeT(int group) : gi(group) {}
    // An unset, empty or unknown group matches the empty string.
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // Checked before the slots are touched, so a number outside the pattern's groups never
        // indexes them. Group 0 is excluded too; its end is only written by the end node.
        if (gi < 1 || gi >= B::groupCount(m)) return this->proceed(in, m, p, depth);
        int s = B::groupStart(m, gi), e = B::groupEnd(m, gi);
        // Inside a group that is being repeated, the start is already the new one while the end is
        // still that of the last repetition. The end is then not after the start, and the
        // reference matches nothing instead of taking a negative length.
        if (s < 0 || e <= s) return this->proceed(in, m, p, depth);
        int n = e - s;
        // The captured text is compared with the input itself, so no copy is made. The comparison
        // is exact, case included.
        if (p + n > static_cast<int>(in.size()) || in.compare(p, n, in, s, n) != 0) return -1;
        return this->proceed(in, m, p + n, depth);
    }
    void dump(int indent) const override { B::line(indent, "NFAReferenceNode(gi=%d)\n", gi); this->dumpNext(indent); }
    int gi;
};

template <class C>
class NFAStartOfInputNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // Tests the absolute position, not where the search began, so each attempt the start node
        // makes after position 0 fails here.
        return p == 0 ? this->proceed(in, m, p, depth) : -1;
    }
    void dump(int indent) const override { B::line(indent, "NFAStartOfInputNode\n"); this->dumpNext(indent); }
    bool isStartOfInput() const override { return true; }
};

// \z, or with term set \Z: also before one final line end.
template <class C>
class NFAEndOfInputNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    explicit NFAEndOfInputNodeT(bool terminator) : term(terminator) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        int len = static_cast<int>(in.size());
        bool atEnd = p == len;
        if (!atEnd && term) {
            // The length tests come first so that in[p + 1] is read only when it exists. For
            // "ab\r\n" with term set, position 2 passes by the pair, 3 by the single line end and
            // 4 as the true end.
            atEnd = (len == p + 1 && B::isLineEnd(in[p])) ||
                    (len == p + 2 && in[p] == C('\r') && in[p + 1] == C('\n'));
        }
        return atEnd ? this->proceed(in, m, p, depth) : -1;
    }
    void dump(int indent) const override {
        B::line(indent, "NFAEndOfInputNode(term=%s)\n", B::boolText(term));
        this->dumpNext(indent);
    }
    bool term;
};

// Word characters are the ASCII letters; the end of the input passes both forms.
template <class C>
class NFAWordBoundaryNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    explicit NFAWordBoundaryNodeT(bool positive) : pos(positive) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        if (p < static_cast<int>(in.size())) {
            // The position before the input counts as a non-word character, so a leading letter
            // begins a word.
            bool before = p > 0 && isWord(in[p - 1]);
            // A boundary is a change between the two sides. In "a1" position 1 is one, because the
            // digit is not a word character; in "ab" position 1 is not, so only the negative form
            // passes there.
            if ((before != isWord(in[p])) != pos) return -1;
        }
        return this->proceed(in, m, p, depth);
    }
    void dump(int indent) const override {
        B::line(indent, "NFAWordBoundaryNode(pos=%s)\n", B::boolText(pos));
        this->dumpNext(indent);
    }
    bool pos;

private:
    static bool isWord(C c) { return (c >= C('a') && c <= C('z')) || (c >= C('A') && c <= C('Z')); }
};

template <class C>
class NFAEndOfMatchNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // Passes only where the matcher says its previous match ended, so a search that has moved
        // beyond that point cannot match.
        return p == B::previousMatchEnd(m) ? this->proceed(in, m, p, depth) : -1;
    }
    void dump(int indent) const override { B::line(indent, "NFAEndOfMatchNode\n"); this->dumpNext(indent); }
};

template <class C>
class NFAGroupHeadNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    explicit NFAGroupHeadNodeT(int group) : gi(group) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // The new start must be in place while the rest runs, since references read it. Restoring
        // it on failure gives back the capture of an earlier repetition or the unset state; on
        // success it stays as the result.
        int saved = B::groupStart(m, gi);
        B::groupStart(m, gi) = p;
        int r = this->proceed(in, m, p, depth);
        if (r < 0) B::groupStart(m, gi) = saved;
        return r;
    }
    void dump(int indent) const override { B::line(indent, "NFAGroupHeadNode(gi=%d)\n", gi); this->dumpNext(indent); }
    bool isGroupHead() const override { return true; }
    int gi;
};

template <class C>
class NFAGroupTailNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    explicit NFAGroupTailNodeT(int group) : gi(group) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // Same save and restore as in the group head, for the end. Within a loop each repetition
        // overwrites the last one, so on "xx" a repeated group that matches one x ends up holding
        // positions 1 to 2.
        int saved = B::groupEnd(m, gi);
        B::groupEnd(m, gi) = p;
        int r = this->proceed(in, m, p, depth);
        if (r < 0) B::groupEnd(m, gi) = saved;
        return r;
    }
    void dump(int indent) const override { B::line(indent, "NFAGroupTailNode(gi=%d)\n", gi); this->dumpNext(indent); }
    int gi;
};

template <class C>
class NFAGroupLoopPrologueNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    explicit NFAGroupLoopPrologueNodeT(int group) : gi(group) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // The same loop can be entered again inside an outer repetition while earlier entries are
        // still waiting on the call stack. Their three values are kept here and put back if the
        // rest fails, so those entries go on with their own counts.
        int count = B::loopCount(m, gi), saved = B::loopSavedCount(m, gi), start = B::loopStart(m, gi);
        B::loopCount(m, gi) = 0;
        B::loopSavedCount(m, gi) = 0;
        // Below every position, so the empty-repetition test in the loop node cannot fire on the
        // first entry, not even at 0.
        B::loopStart(m, gi) = -1;
        int r = this->proceed(in, m, p, depth);
        if (r < 0) {
            B::loopCount(m, gi) = count;
            B::loopSavedCount(m, gi) = saved;
            B::loopStart(m, gi) = start;
        }
        return r;
    }
    void dump(int indent) const override {
        B::line(indent, "NFAGroupLoopPrologueNode(gi=%d)\n", gi);
        this->dumpNext(indent);
    }
    int gi;
};

// Entered from the prologue and again through the group's tail after every repetition.
template <class C>
class NFAGroupLoopNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    enum { Greedy = 0, Lazy = 1, Possessive = 2 };
    NFAGroupLoopNodeT(B* body, int minimum, int maximum, int group, int kind)
        : gi(group), min(minimum), max(maximum), type(kind), inner(body) {}
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        // The repetition just finished began at p, so it consumed nothing, and another would do
        // the same without end. The loop goes on to the rest even below min, as further empty
        // repetitions could make up the count.
        if (B::loopStart(m, gi) >= p) return this->proceed(in, m, p, depth);
        // With min 1 and max 2 on "aaa": at 0 the count is 0, so a repetition is forced; at 1 the
        // count is 1 and the type decides; at 2 the count has reached max and only the rest is
        // run.
        if (B::loopCount(m, gi) < min) return repeat(in, m, p, depth);
        if (B::loopCount(m, gi) >= max) return this->proceed(in, m, p, depth);
        int r;
        switch (type) {
        case Greedy:
            r = repeat(in, m, p, depth);
            // repeat has restored the count and start by now, so the rest runs as if this
            // repetition had never been tried. This is how a greedy loop gives back one repetition
            // at a time.
            return r != -1 ? r : this->proceed(in, m, p, depth);
        case Lazy:
            r = this->proceed(in, m, p, depth);
            return r != -1 ? r : repeat(in, m, p, depth);
        case Possessive:
            // Records how far the loop has come. A deeper entry that reaches this case overwrites
            // it with a higher count, and nothing in this node undoes that on failure.
            B::loopSavedCount(m, gi) = B::loopCount(m, gi);
            r = repeat(in, m, p, depth);
            if (r != -1) return r;
            // Equal counts mean that no deeper entry recorded more, so the rest may run from here.
            // With a body "a" and no limit reached on "aa", the entry at count 2 tries the rest;
            // if that fails, the entry at count 1 sees a saved 2 and returns -1 instead of giving
            // a repetition back.
            return B::loopCount(m, gi) == B::loopSavedCount(m, gi) ? this->proceed(in, m, p, depth) : -1;
        default:
            return -1;
        }
    }
    // The body is left out because its chain leads back to this node, and dumping it would recurse
    // without end.
    void dump(int indent) const override {
        static const char* const names[] = {"greedy", "reluctant", "possessive"};
        B::line(indent, "NFAGroupLoopNode(gi=%d, min=%d, max=%d, type=%s)\n", gi, min, max,
                type >= 0 && type <= 2 ? names[type] : "");
        this->dumpNext(indent);
    }
    void innerChains(std::vector<B*>& out) override { out.push_back(inner); }
    int gi, min, max, type;
    B* inner;

private:
    // The body's chain returns to this node, so the result is the end of everything that follows,
    // not just of one repetition. Count and start are set first because that next entry reads
    // them.
    int repeat(const typename B::String& in, typename B::Matcher* m, int p, int depth) const {
        int count = B::loopCount(m, gi), start = B::loopStart(m, gi);
        B::loopCount(m, gi) = count + 1;
        B::loopStart(m, gi) = p;
        int r = B::run(inner, in, m, p, depth + 1);
        if (r < 0) {
            B::loopCount(m, gi) = count;
            B::loopStart(m, gi) = start;
        }
        return r;
    }
};

// Repetition of one atom; inner is the atom followed by an accept node.
template <class C>
class NFAQuantifierNodeT : public NFANodeT<C> {
    using B = NFANodeT<C>;
public:
    // A negative minimum is treated as 0. The atom's chain must end in an accept node without
    // next, so that running it gives the end of one repetition and not of the whole pattern.
    NFAQuantifierNodeT(B* atom, int minimum, int maximum)
        : min(minimum < 0 ? 0 : minimum), max(maximum), inner(atom) {}
    void innerChains(std::vector<B*>& out) override { out.push_back(inner); }
    int min, max;
    B* inner;

protected:
    // One repetition from c: its end, or -1. A one-character atom is tested in place.
    int step(const typename B::String& in, typename B::Matcher* m, int c, int depth,
             const CharTest<C>& atom) const {
        // Taking the atom's test as a parameter lets a loop fetch it once. Running the chain costs
        // nested calls, while the test in place needs none.
        if (atom.kind == CharTest<C>::None) return B::run(inner, in, m, c, depth + 1);
        return c < static_cast<int>(in.size()) && atom.accepts(in[c]) ? c + 1 : -1;
    }
    // The rest of the chain from p; skipped when its first character cannot match there.
    int follow(const typename B::String& in, typename B::Matcher* m, int p, int depth,
               const CharTest<C>& rest) const {
        // Gives the same answer as running the rest would, since the next node makes this very
        // test, but without the call. With kind None nothing is known about the rest and it must
        // be run.
        if (rest.kind != CharTest<C>::None && (p >= static_cast<int>(in.size()) || !rest.accepts(in[p]))) {
            return -1;
        }
        return this->proceed(in, m, p, depth);
    }
    // The mandatory repetitions; one that consumes nothing ends them with success.
    bool mandatory(const typename B::String& in, typename B::Matcher* m, int p, int depth, int& c,
                   const CharTest<C>& atom) const {
        if (atom.kind != CharTest<C>::None) {
            // The limit keeps span inside the input. With min 3 on "aab" from 0 the span is 2, so
            // the result is false; at the very end the limit is 0 and only min 0 succeeds.
            int n = atom.span(in, p, std::min(min, static_cast<int>(in.size()) - p));
            c = p + n;
            return n == min;
        }
        c = p;
        for (int i = 0; i < min; ++i) {
            int e = step(in, m, c, depth, atom);
            if (e < 0) return false;
            // A repetition that stays in place would do so each further time, so the missing ones
            // count as done.
            if (e == c) return true;
            c = e;
        }
        return true;
    }
    // Describes only the node directly after the quantifier. With no next the kind is None, so
    // follow runs the rest without a test beforehand.
    CharTest<C> restTest() const { return this->next ? this->next->charTest() : CharTest<C>(); }
    void dumpQuantifier(int indent, const char* name) const {
        B::line(indent, "%s(min=%d, max=%d)\n", name, min, max);
        B::line(indent + 1, "inner\n");
        inner->dump(indent + 2);
        this->dumpNext(indent);
    }
};

template <class C>
class NFAGreedyQuantifierNodeT : public NFAQuantifierNodeT<C> {
    using B = NFANodeT<C>;
public:
    using NFAQuantifierNodeT<C>::NFAQuantifierNodeT;
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        int c;
        // mandatory gives c its value; c is the point that giving back never goes below. The min
        // repetitions before it are not tried in other ways.
        if (!this->mandatory(in, m, p, depth, c, this->inner->charTest())) return -1;
        return matchMore(in, m, c, this->min, depth);
    }
    // Takes as many further repetitions as possible, then runs the rest from the
    // farthest one back to c. An atom consumes the same width on every repetition,
    // so the positions to go back to need no stack.
    int matchMore(const typename B::String& in, typename B::Matcher* m, int c, int count, int depth) const {
        const CharTest<C> atom = this->inner->charTest(), rest = this->restTest();
        if (atom.kind != CharTest<C>::None) return matchMoreChars(in, m, c, count, depth, atom, rest);
        int reps = 0, width = 0, pos = c;
        while (count + reps < this->max) {
            int e = this->step(in, m, pos, depth, atom);
            // Stops on failure (-1), on an empty repetition and on a width that differs from the
            // first. The last test keeps the way back exact: going back by one common width must
            // land on the end of an earlier repetition.
            if (e <= pos || (reps > 0 && e - pos != width)) break;
            width = e - pos;
            pos = e;
            ++reps;
        }
        for (;;) {
            int r = this->follow(in, m, pos, depth, rest);
            // With c = 1, width 2 and three repetitions the rest is tried at 7, 5, 3 and 1; at
            // zero repetitions its failure is final. After a depth overflow every further try
            // would fail as well, so the loop stops.
            if (r != -1 || reps == 0 || B::aborted(m)) return r;
            pos -= width;
            --reps;
        }
    }
    void dump(int indent) const override { this->dumpQuantifier(indent, "NFAGreedyQuantifierNode"); }

private:
    // matchMore for a one-character atom: the repetitions end at consecutive positions,
    // and positions where the rest cannot begin are passed over.
    int matchMoreChars(const typename B::String& in, typename B::Matcher* m, int c, int count, int depth,
                       const CharTest<C>& atom, const CharTest<C>& rest) const {
        int available = static_cast<int>(in.size()) - c;
        // The limit is the smaller of the repetitions still allowed and the characters left: max
        // 5, count 2 and 10 characters give 3. A count already at max gives 0 and so never a
        // negative limit.
        int pos = c + atom.span(in, c, count >= this->max ? 0 : std::min(this->max - count, available));
        for (;;) {
            if (rest.kind != CharTest<C>::None) {
                // Jumps straight to the last place where the rest can begin. When any character
                // may repeat before a 'b', on "xbyz" pos drops from 4 to 1 in one step. The lower
                // bound c protects the mandatory part, and -1 means no place is left.
                pos = rest.lastAccepted(in, c, pos);
                if (pos < 0) return -1;
            }
            int r = this->follow(in, m, pos, depth, rest);
            if (r != -1 || pos == c || B::aborted(m)) return r;
            // The rest failed at pos, so the next search must start below it. The test pos == c
            // above has already ended the loop at the lower limit.
            --pos;
        }
    }
};

template <class C>
class NFALazyQuantifierNodeT : public NFAQuantifierNodeT<C> {
    using B = NFANodeT<C>;
public:
    using NFAQuantifierNodeT<C>::NFAQuantifierNodeT;
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        const CharTest<C> atom = this->inner->charTest(), rest = this->restTest();
        int c;
        if (!this->mandatory(in, m, p, depth, c, atom)) return -1;
        for (int i = this->min; i < this->max; ++i) {
            // The rest is tried before each further repetition, so the shortest count that lets
            // the whole pattern match wins. With min 0 and max 2 it is tried after 0, 1 and 2
            // repetitions, the last time by the proceed after the loop.
            int r = this->follow(in, m, c, depth, rest);
            if (r != -1 || B::aborted(m)) return r;
            int d = this->step(in, m, c, depth, atom);
            // The rest has already failed at c. A repetition that fails or consumes nothing offers
            // no new position, so the whole node fails.
            if (d <= c) return -1;
            c = d;
        }
        return this->proceed(in, m, c, depth);
    }
    void dump(int indent) const override { this->dumpQuantifier(indent, "NFALazyQuantifierNode"); }
};

// Takes every repetition it can and gives none back; min = max = 1 is an atomic group.
template <class C>
class NFAPossessiveQuantifierNodeT : public NFAQuantifierNodeT<C> {
    using B = NFANodeT<C>;
public:
    using NFAQuantifierNodeT<C>::NFAQuantifierNodeT;
    int match(const typename B::String& in, typename B::Matcher* m, int p, int depth) const override {
        const CharTest<C> atom = this->inner->charTest();
        int c;
        if (!this->mandatory(in, m, p, depth, c, atom)) return -1;
        for (int i = this->min; i < this->max; ++i) {
            int d = this->step(in, m, c, depth, atom);
            // Failure ends the repetitions without failing the node; an empty repetition ends them
            // too, as it would otherwise spin until max.
            if (d <= c) break;
            c = d;
        }
        // The rest is tried once, from the farthest position. A repeated 'a' followed by another
        // 'a' thus fails on "aaa": all three are taken and none is returned. With min = max = 1
        // the loop is skipped and the single run of the atom by mandatory is final, whatever other
        // ways it had.
        return this->proceed(in, m, c, depth);
    }
    void dump(int indent) const override { this->dumpQuantifier(indent, "NFAPossessiveQuantifierNode"); }
};

// The node kinds by name: NFAxNode in the narrow build, NFAxUNode in the wide one.
#define KESTRA_REGEX_NODE_ALIASES(stem)                       \
    using NFA##stem##Node = NFA##stem##NodeT<char>; \
    using NFA##stem##UNode = NFA##stem##NodeT<wchar_t>;

using NFANode = NFANodeT<char>;
using NFAUNode = NFANodeT<wchar_t>;
// Each line needs a template named after its stem: Char stands for NFACharNodeT and yields
// NFACharNode for char and NFACharUNode for wchar_t. A new node kind needs its own line before the
// macro is undefined.
KESTRA_REGEX_NODE_ALIASES(Start)
KESTRA_REGEX_NODE_ALIASES(End)
KESTRA_REGEX_NODE_ALIASES(Accept)
KESTRA_REGEX_NODE_ALIASES(SubStart)
KESTRA_REGEX_NODE_ALIASES(Char)
KESTRA_REGEX_NODE_ALIASES(CIChar)
KESTRA_REGEX_NODE_ALIASES(Class)
KESTRA_REGEX_NODE_ALIASES(CIClass)
KESTRA_REGEX_NODE_ALIASES(Or)
KESTRA_REGEX_NODE_ALIASES(Quote)
KESTRA_REGEX_NODE_ALIASES(CIQuote)
KESTRA_REGEX_NODE_ALIASES(LookAhead)
KESTRA_REGEX_NODE_ALIASES(LookBehind)
KESTRA_REGEX_NODE_ALIASES(StartOfLine)
KESTRA_REGEX_NODE_ALIASES(EndOfLine)
KESTRA_REGEX_NODE_ALIASES(Reference)
KESTRA_REGEX_NODE_ALIASES(StartOfInput)
KESTRA_REGEX_NODE_ALIASES(EndOfInput)
KESTRA_REGEX_NODE_ALIASES(WordBoundary)
KESTRA_REGEX_NODE_ALIASES(EndOfMatch)
KESTRA_REGEX_NODE_ALIASES(GroupHead)
KESTRA_REGEX_NODE_ALIASES(GroupTail)
KESTRA_REGEX_NODE_ALIASES(GroupLoopPrologue)
KESTRA_REGEX_NODE_ALIASES(GroupLoop)
KESTRA_REGEX_NODE_ALIASES(Quantifier)
KESTRA_REGEX_NODE_ALIASES(GreedyQuantifier)
KESTRA_REGEX_NODE_ALIASES(LazyQuantifier)
KESTRA_REGEX_NODE_ALIASES(PossessiveQuantifier)
#undef KESTRA_REGEX_NODE_ALIASES

#endif
