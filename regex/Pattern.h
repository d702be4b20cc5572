// Backtracking regular-expression engine over narrow (Pattern, Matcher) and
// wide (UPattern, UMatcher) strings. Both builds come from the same templates.
#ifndef KESTRA_REGEX_PATTERN_H
#define KESTRA_REGEX_PATTERN_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Turns pattern text into a chain of nodes and runs that chain over an input string. BasicPattern
// parses and owns the nodes, while BasicMatcher keeps the input and the changing state of a
// search, so several matchers can share one pattern. A pattern comes from compile or
// compileCached, which differ in who owns the result. From there a caller either uses the
// pattern's own matches, findAll, split and replace, or takes a matcher from makeMatcher and steps
// through the input itself.
class CharSet;
template <class C> class NFANodeT;
template <class C> class BasicMatcher;
template <class C> struct PatternTestAccess;

// Flag bits, combined in an unsigned 64-bit value.
struct PatternFlags {
    // Each flag has a bit of its own, so they combine with | and are tested with &: IgnoreCase |
    // Multiline is 1 | 8 = 9, and 9 & Multiline gives 8, while 9 & Literal gives 0. A new flag
    // needs the next free bit, 0x20.
    static constexpr std::uint64_t IgnoreCase = 1;
    static constexpr std::uint64_t Literal = 2;
    static constexpr std::uint64_t DotMatchesAll = 4;
    static constexpr std::uint64_t Multiline = 8;
    static constexpr std::uint64_t UnixLines = 0x10;
};

template <class C>
class BasicPattern {
public:
    using String = std::basic_string<C>;
    using Node = NFANodeT<C>;
    using Matcher = BasicMatcher<C>;

    static constexpr std::uint64_t IgnoreCase = PatternFlags::IgnoreCase;
    static constexpr std::uint64_t Literal = PatternFlags::Literal;
    static constexpr std::uint64_t DotMatchesAll = PatternFlags::DotMatchesAll;
    static constexpr std::uint64_t Multiline = PatternFlags::Multiline;
    static constexpr std::uint64_t UnixLines = PatternFlags::UnixLines;

    // Copying is ruled out because nodes holds its elements by unique_ptr, and a copied head would
    // point into the other pattern's nodes.
    BasicPattern(const BasicPattern&) = delete;
    BasicPattern& operator=(const BasicPattern&) = delete;
    // Defined out of line because NFANodeT is just declared here, and unique_ptr needs the
    // complete type to delete a node.
    ~BasicPattern();

    // New pattern owned by the caller, or NULL after a reported syntax error.
    static BasicPattern* compile(const String& text, std::uint64_t flags);
    // New matcher owned by the caller; this pattern must outlive it.
    Matcher* makeMatcher(const String& input);

    static bool matches(const String& text, const String& input, std::uint64_t flags);
    bool matches(const String& input);
    std::vector<String> findAll(const String& input);
    static std::vector<String> findAll(const String& text, const String& input, std::uint64_t flags);
    std::vector<String> split(const String& input, bool keepEmpty, std::uint64_t limit);
    static std::vector<String> split(const String& text, const String& input, bool keepEmpty,
                                     std::uint64_t limit, std::uint64_t flags);
    String replace(const String& input, const String& replacement);
    static String replace(const String& text, const String& input, const String& replacement,
                          std::uint64_t flags);
    static std::pair<String, int> findNth(const String& text, const String& input, int n,
                                          std::uint64_t flags);

    // Patterns held by the cache belong to the cache.
    static BasicPattern* compileCached(const String& text, std::uint64_t flags);
    // Pointers from compileCached should not be kept across this call, nor deleted by the caller,
    // since the cache owns the patterns they point to.
    static void clearCache();
    static bool defineNamedPattern(const String& name, const String& text, std::uint64_t flags);
    static void clearNamedPatterns();

    String getPattern() const { return text; }
    std::uint64_t getFlags() const { return flags; }

    // Prints the node chain (narrow build only).
    template <class D = C, std::enable_if_t<std::is_same_v<D, char>, int> = 0>
    void dump() const { dumpChain(); }

    // Bracket text of a member set, valid until the next call (narrow build only).
    // With shortest set, the complement is rendered instead when it is not longer.
    template <class D = C, std::enable_if_t<std::is_same_v<D, char>, int> = 0>
    static const char* classToString(const CharSet& vals, bool inv, bool shortest) {
        // The default D = C makes the enable_if condition depend on the method's own template
        // parameter. Testing C directly would be a hard error when BasicPattern<wchar_t> is
        // instantiated, rather than merely removing the method.
        return renderClass(vals, inv, shortest);
    }
    // Shown form of one character (narrow build only).
    template <class D = C, std::enable_if_t<std::is_same_v<D, char>, int> = 0>
    static std::string charToString(char c) {
        return renderChar(c);
    }

private:
    // Friendship is per character type: the narrow matcher and node reach the narrow pattern's
    // private members, not the wide one's.
    friend class BasicMatcher<C>;
    friend class NFANodeT<C>;
    friend struct PatternTestAccess<C>;

    // Private, so outside code has to go through the static factories, which can answer a syntax
    // error with NULL where a constructor cannot.
    BasicPattern(const String& text, std::uint64_t flags);

    // Enters a new node into the set this pattern owns.
    Node* adoptNode(Node* node);
    // Takes node into the set unless it is there already; true when it was added.
    bool enterNode(Node* node);

    // Left incomplete here, which is enough for the reference parameters below and keeps its
    // layout out of this header.
    struct Sequence;

    // The parse methods take no text argument; they share text, position and the group counters as
    // members, so the order of calls matters. A Node** parameter lets a method hand back a second
    // node beside the one it returns.
    Node* parseSequence(bool inGroup, bool isAlternative, Node** tailOut, int groupNumber,
                        bool beginsWithGroupHead);
    void beginGroup(Sequence& s, Node** tailOut);
    bool parseInlineFlags();
    Node* closeGroup(Sequence& s, Node** tailOut);
    void parseAlternation(Sequence& s);
    Node* parseAtom(C c);
    Node* parseBackslashAtom();
    Node* makeClassNode(const CharSet& members, bool inv);
    Node* parseQuantifier(Node* atom);
    bool parseQuantifierSuffix(int& min, int& max, int& type);
    bool parseBrace(int& min, int& max);
    Node* parseGroupQuantifier(Node* groupFirst, Node* groupTail, int groupNumber);
    Node* parseLookBehind(bool pos, Node** tailOut);
    Node* parseNamedPattern(Node** tailOut);
    // Const, so it cannot advance position; the caller has to do that.
    int parseInt(int first, int last) const;
    void raiseError();

    CharSet parseEscape(bool& inverted, bool& quote);
    CharSet parsePosixClass();
    C parseHex();
    C parseOctal();
    Node* parseQuote();
    Node* parseBackref();
    CharSet parseClass();
    void parseClassRange(CharSet& members, std::uint32_t start);
    // Bounds are 32-bit unsigned, whatever C is. Where char is signed, the character 0xE9 is -23
    // and converts directly to 0xFFFFFFE9, so it must pass through unsigned char to arrive as
    // 0xE9.
    CharSet classRange(std::uint32_t start, std::uint32_t end) const;
    CharSet classUnion(const CharSet& a, const CharSet& b) const;
    CharSet classIntersect(const CharSet& a, const CharSet& b) const;
    CharSet classComplement(const CharSet& set) const;
    CharSet lowerCased(const CharSet& set) const;

    void dumpChain() const;
    static const char* renderClass(const CharSet& vals, bool inv, bool shortest);
    static std::string renderChar(char c);

    // Keyed by the node's raw address so that a node already present can be recognised; two
    // unique_ptrs to one node would delete it twice.
    std::map<const Node*, std::unique_ptr<Node>> nodes;  // every node of the pattern, owned
    // Declared after nodes and therefore destroyed before them, so the matcher goes while the
    // chain still exists.
    std::unique_ptr<Matcher> ownMatcher;
    // Non-owning, like other raw node pointers; the node's lifetime is that of its entry in nodes.
    Node* head = nullptr;
    String text;
    bool hadError = false;
    int position = 0;
    int groupCount = 0;
    int nonCaptureCount = 0;
    std::uint64_t flags = 0;
    std::vector<String> includeStack;
};

template <class C>
class BasicMatcher {
public:
    using String = std::basic_string<C>;
    using Pattern = BasicPattern<C>;

    BasicMatcher(const Pattern* pattern, const String& input);

    bool matches();
    bool findFirst();
    bool findNext();
    String group(int g) const;
    std::vector<String> groups(bool includeGroupZero) const;
    int groupStart(int g) const;
    int groupEnd(int g) const;
    std::vector<String> findAll();
    String expandReplacement(const String& replacement) const;
    void setInput(const String& newInput);
    void reset();
    void resetGroups();
    String getInput() const { return input; }
    bool isWholeMatchMode() const { return wholeMatchMode; }

private:
    friend class NFANodeT<C>;

    int run(int from);
    // Shifts the group number so that negative numbers fit in a vector. With nonCaptureGroups = 2,
    // group -2 is at index 0, -1 at 1 and group 0 at 2. The index is not range-checked, so gi must
    // be at least -nonCaptureGroups.
    int& slot(std::vector<int>& array, int gi) { return array[gi + nonCaptureGroups]; }
    // Returns a copy, which lets const methods read an entry without being able to change it.
    int slot(const std::vector<int>& array, int gi) const { return array[gi + nonCaptureGroups]; }

    // Not owned and const: a matcher reads the pattern but keeps its own search state in the
    // members below.
    const Pattern* pattern;
    String input;
    std::vector<int> groupStarts, groupEnds;
    std::vector<int> loopCounts, loopStarts, loopSavedCounts;
    int previousMatchEnd = 0;
    // This and nonCaptureGroups are initialised after the vectors, following declaration order,
    // and have no defaults. Sizing the vectors from these two members in an initialiser list would
    // read them before they are set.
    int groupCount;
    int nonCaptureGroups;
    bool started = false;
    bool wholeMatchMode = false;
    bool depthExceeded = false;
};

// Stops each including file from instantiating these templates itself; the members without a body
// here come from one explicit instantiation elsewhere. Another character type would need its own.
extern template class BasicPattern<char>;
extern template class BasicPattern<wchar_t>;
extern template class BasicMatcher<char>;
extern template class BasicMatcher<wchar_t>;

using Pattern = BasicPattern<char>;
using Matcher = BasicMatcher<char>;
using UPattern = BasicPattern<wchar_t>;
using UMatcher = BasicMatcher<wchar_t>;

#endif
