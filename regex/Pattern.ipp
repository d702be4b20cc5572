// Pattern: compilation, the operations over a whole input, the pattern cache and
// the named-pattern registry (included by Regex.cpp).

// Compiled patterns by text and flags; NULL is kept for a text that does not compile.
template <class C>
using PatternCache =
    std::map<std::pair<std::basic_string<C>, std::uint64_t>, std::unique_ptr<BasicPattern<C>>>;

// Pattern text and flags by name, read by the includes "{name}".
template <class C>
using NamedPatternRegistry = std::map<std::basic_string<C>, std::pair<std::basic_string<C>, std::uint64_t>>;

template <class C>
PatternCache<C>& patternCache() {
    static PatternCache<C> cache;
    return cache;
}

template <class C>
NamedPatternRegistry<C>& namedPatterns() {
    static NamedPatternRegistry<C> registry;
    return registry;
}

template <class C>
BasicPattern<C>::BasicPattern(const String& patternText, std::uint64_t patternFlags)
    : text(patternText), flags(patternFlags) {}

template <class C>
BasicPattern<C>::~BasicPattern() = default;

template <class C>
typename BasicPattern<C>::Node* BasicPattern<C>::adoptNode(Node* node) {
    enterNode(node);
    return node;
}

template <class C>
bool BasicPattern<C>::enterNode(Node* node) {
    auto entry = nodes.try_emplace(node);
    if (entry.second) entry.first->second.reset(node);
    return entry.second;
}

template <class C>
BasicPattern<C>* BasicPattern<C>::compile(const String& text, std::uint64_t flags) {
    std::unique_ptr<BasicPattern> p(new BasicPattern(text, flags));
    Node* first;
    Node* tail;
    if (flags & Literal) {
        if (flags & IgnoreCase) {
            first = p->adoptNode(new NFACIQuoteNodeT<C>(text));
        } else {
            first = p->adoptNode(new NFAQuoteNodeT<C>(text));
        }
        tail = first;
        p->groupCount = 1;
    } else {
        tail = nullptr;
        first = p->parseSequence(false, false, &tail, 0, false);
        if (!first) return nullptr;
    }
    p->head = p->adoptNode(new NFAStartNodeT<C>());
    p->head->next = first;
    tail->next = p->adoptNode(new NFAEndNodeT<C>());
    p->ownMatcher.reset(new Matcher(p.get(), String()));
    return p.release();
}

template <class C>
BasicMatcher<C>* BasicPattern<C>::makeMatcher(const String& input) {
    return new Matcher(this, input);
}

template <class C>
bool BasicPattern<C>::matches(const String& input) {
    ownMatcher->setInput(input);
    return ownMatcher->matches();
}

template <class C>
bool BasicPattern<C>::matches(const String& text, const String& input, std::uint64_t flags) {
    std::unique_ptr<BasicPattern> p(compile(text, flags));
    return p && p->matches(input);
}

template <class C>
std::vector<typename BasicPattern<C>::String> BasicPattern<C>::findAll(const String& input) {
    ownMatcher->setInput(input);
    return ownMatcher->findAll();
}

template <class C>
std::vector<typename BasicPattern<C>::String> BasicPattern<C>::findAll(const String& text, const String& input,
                                                                      std::uint64_t flags) {
    std::unique_ptr<BasicPattern> p(compile(text, flags));
    return p ? p->findAll(input) : std::vector<String>();
}

template <class C>
std::vector<typename BasicPattern<C>::String> BasicPattern<C>::split(const String& input, bool keepEmpty,
                                                                    std::uint64_t limit) {
    if (limit == 0) limit = INT_MAX;
    std::vector<String> pieces;
    ownMatcher->setInput(input);
    int pieceStart = 0;
    while (pieces.size() < limit && ownMatcher->findNext()) {
        int s = ownMatcher->groupStart(0), e = ownMatcher->groupEnd(0);
        if (s == e && !keepEmpty) continue;
        if (s > pieceStart || keepEmpty) pieces.push_back(input.substr(pieceStart, s - pieceStart));
        pieceStart = e;
    }
    if (pieceStart < static_cast<int>(input.size())) pieces.push_back(input.substr(pieceStart));
    return pieces;
}

template <class C>
std::vector<typename BasicPattern<C>::String> BasicPattern<C>::split(const String& text, const String& input,
                                                                    bool keepEmpty, std::uint64_t limit,
                                                                    std::uint64_t flags) {
    std::unique_ptr<BasicPattern> p(compile(text, flags));
    return p ? p->split(input, keepEmpty, limit) : std::vector<String>();
}

template <class C>
typename BasicPattern<C>::String BasicPattern<C>::replace(const String& input, const String& replacement) {
    String result;
    ownMatcher->setInput(input);
    int copyFrom = 0;
    while (ownMatcher->findNext()) {
        int s = ownMatcher->groupStart(0);
        result.append(input, copyFrom, s - copyFrom);
        result += ownMatcher->expandReplacement(replacement);
        copyFrom = ownMatcher->groupEnd(0);
    }
    result.append(input, copyFrom, String::npos);
    return result;
}

template <class C>
typename BasicPattern<C>::String BasicPattern<C>::replace(const String& text, const String& input,
                                                          const String& replacement, std::uint64_t flags) {
    std::unique_ptr<BasicPattern> p(compile(text, flags));
    return p ? p->replace(input, replacement) : String();
}

template <class C>
std::pair<typename BasicPattern<C>::String, int> BasicPattern<C>::findNth(const String& text, const String& input,
                                                                          int n, std::uint64_t flags) {
    std::unique_ptr<BasicPattern> p(compile(text, flags));
    if (!p || n < 0) return {String(), -1};
    Matcher& m = *p->ownMatcher;
    m.setInput(input);
    for (int found = 0; m.findNext(); ++found) {
        if (found == n) return {m.group(0), m.groupStart(0)};
    }
    return {String(), -1};
}

template <class C>
BasicPattern<C>* BasicPattern<C>::compileCached(const String& text, std::uint64_t flags) {
    auto key = std::make_pair(text, flags);
    auto& cache = patternCache<C>();
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, std::unique_ptr<BasicPattern>(compile(text, flags))).first;
    return it->second.get();
}

template <class C>
void BasicPattern<C>::clearCache() {
    patternCache<C>().clear();
}

template <class C>
bool BasicPattern<C>::defineNamedPattern(const String& name, const String& text, std::uint64_t flags) {
    std::unique_ptr<BasicPattern> check(compile(text, flags));
    if (!check) return false;
    namedPatterns<C>()[name] = std::make_pair(text, flags);
    return true;
}

template <class C>
void BasicPattern<C>::clearNamedPatterns() {
    namedPatterns<C>().clear();
}

template <class C>
void BasicPattern<C>::dumpChain() const {
    std::printf("Pattern(%s):\n", RegexChar<C>::printable(text).c_str());
    head->dump(1);
}
