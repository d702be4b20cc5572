// Escapes, literal texts, back-references and bracket classes (included by Regex.cpp).

namespace regex_sets {

inline CharSet range(std::uint32_t lo, std::uint32_t hi) {
    CharSet s;
    s.addRange(lo, hi);
    return s;
}

inline CharSet of(std::initializer_list<std::uint32_t> members) {
    CharSet s;
    for (std::uint32_t c : members) s.add(c);
    return s;
}

inline CharSet unite(CharSet a, const CharSet& b) {
    a.unite(b);
    return a;
}

inline CharSet digits() { return range('0', '9'); }
inline CharSet lowers() { return range('a', 'z'); }
inline CharSet uppers() { return range('A', 'Z'); }
inline CharSet alphas() { return unite(lowers(), uppers()); }
inline CharSet alnums() { return unite(alphas(), digits()); }
inline CharSet words() { return unite(alnums(), of({'_'})); }
inline CharSet puncts() {
    return unite(unite(range(0x21, 0x2F), range(0x3A, 0x40)), unite(range(0x5B, 0x60), range(0x7B, 0x7E)));
}

}  // namespace regex_sets

template <class C>
CharSet BasicPattern<C>::parseEscape(bool& inverted, bool& quote) {
    using namespace regex_sets;
    inverted = quote = false;
    if (position >= static_cast<int>(text.size())) {
        raiseError();
        return CharSet();
    }
    C c = text[position++];
    switch (c) {
    case C('D'): inverted = true; return digits();
    case C('d'): return digits();
    case C('S'): inverted = true; return of({0x20, 0x09, 0x0D, 0x0A, 0x0C});
    case C('s'): return of({0x20, 0x09, 0x0D, 0x0A, 0x0C});
    case C('W'): inverted = true; return words();
    case C('w'): return words();
    case C('P'): inverted = true; return parsePosixClass();
    case C('p'): return parsePosixClass();
    case C('Q'): quote = true; return CharSet();
    case C('a'): return of({0x07});
    case C('e'): return of({0x0D});
    case C('f'): return of({0x0C});
    case C('n'): return of({0x0A});
    case C('r'): return of({0x0D});
    case C('t'): return of({0x09});
    case C('x'): return of({RegexChar<C>::code(parseHex())});
    case C('0'): {
        C value = parseOctal();
        return hadError ? CharSet() : of({RegexChar<C>::code(value)});
    }
    default: return of({RegexChar<C>::code(c)});
    }
}

// Position at '{': one of the names below, braces included.
template <class C>
CharSet BasicPattern<C>::parsePosixClass() {
    using namespace regex_sets;
    static const std::pair<const char*, CharSet (*)()> classes[] = {
        {"{Lower}", lowers},
        {"{Upper}", uppers},
        {"{Alpha}", alphas},
        {"{Digit}", digits},
        {"{Alnum}", alnums},
        {"{Punct}", puncts},
        {"{Graph}", [] { return unite(alnums(), puncts()); }},
        {"{Print}", [] { return unite(alnums(), puncts()); }},
        {"{Blank}", [] { return of({0x20, 0x09}); }},
        {"{Space}", [] { return of({0x20, 0x09, 0x0A, 0x0B, 0x0C, 0x0D}); }},
        {"{Cntrl}", [] { return unite(range(0x00, 0x1F), of({0x7F})); }},
        {"{ASCII}", [] { return range(0x00, 0x7F); }},
        {"{XDigit}", [] { return unite(digits(), unite(range('a', 'f'), range('A', 'F'))); }},
    };
    for (const auto& entry : classes) {
        String name(entry.first, entry.first + std::strlen(entry.first));
        if (text.compare(position, name.size(), name) == 0) {
            position += static_cast<int>(name.size());
            return entry.second();
        }
    }
    raiseError();
    return CharSet();
}

template <class C>
C BasicPattern<C>::parseHex() {
    auto digit = [this](int at) -> int {
        if (at >= static_cast<int>(text.size())) return -1;
        C c = text[at];
        if (c >= C('0') && c <= C('9')) return int(c - C('0'));
        if (c >= C('a') && c <= C('f')) return int(c - C('a')) + 10;
        if (c >= C('A') && c <= C('F')) return int(c - C('A')) + 10;
        return -1;
    };
    for (int count = RegexChar<C>::hexDigits; count >= 2; count -= 2) {
        std::uint32_t value = 0;
        int i = 0;
        while (i < count && digit(position + i) >= 0) value = value * 16 + digit(position + i++);
        if (i == count) {
            position += count;
            return RegexChar<C>::fromCode(value);
        }
    }
    return C(' ');
}

// Two or three octal digits after "\0", up to 0377.
template <class C>
C BasicPattern<C>::parseOctal() {
    auto digit = [this](int at) -> int {
        if (at >= static_cast<int>(text.size()) || text[at] < C('0') || text[at] > C('7')) return -1;
        return int(text[at] - C('0'));
    };
    int d1 = digit(position), d2 = digit(position + 1), d3 = digit(position + 2);
    if (d1 < 0 || d2 < 0) {
        raiseError();
        return C(0);
    }
    int value = d1 * 8 + d2;
    if (d1 <= 3 && d3 >= 0) {
        value = value * 8 + d3;
        position += 3;
    } else {
        position += 2;
    }
    return RegexChar<C>::fromCode(static_cast<std::uint32_t>(value));
}

// Position after "\Q": literal text up to "\E".
template <class C>
typename BasicPattern<C>::Node* BasicPattern<C>::parseQuote() {
    String literal;
    int len = static_cast<int>(text.size());
    while (position < len) {
        C c = text[position];
        if (c == C('\\')) {
            if (position + 1 >= len) break;
            position += 2;
            if (text[position - 1] == C('E')) {
                if (flags & IgnoreCase) return adoptNode(new NFACIQuoteNodeT<C>(literal));
                return adoptNode(new NFAQuoteNodeT<C>(literal));
            }
            literal += text[position - 1];
        } else {
            literal += c;
            ++position;
        }
    }
    position = len;
    raiseError();
    return nullptr;
}

// Two digits always belong to the number; more only while it names an opened group.
template <class C>
typename BasicPattern<C>::Node* BasicPattern<C>::parseBackref() {
    int len = static_cast<int>(text.size());
    auto isDigit = [&](int at) { return at < len && text[at] >= C('0') && text[at] <= C('9'); };
    int number = int(text[position++] - C('0'));
    if (isDigit(position)) number = number * 10 + int(text[position++] - C('0'));
    while (isDigit(position) && number < groupCount) number = number * 10 + int(text[position++] - C('0'));
    return adoptNode(new NFAReferenceNodeT<C>(number));
}

// Position after '['; returns the members with a leading '^' applied.
template <class C>
CharSet BasicPattern<C>::parseClass() {
    CharSet members;
    bool negate = false;
    int len = static_cast<int>(text.size());
    if (position < len && text[position] == C('^')) {
        negate = true;
        ++position;
    }
    while (position < len && text[position] != C(']') && !hadError) {
        C c = text[position++];
        bool rangeFollows = position < len && text[position] == C('-');
        if (c == C('[')) {
            members = classUnion(members, parseClass());
        } else if (c == C('&') && position < len && text[position] == C('&')) {
            ++position;
            if (position < len && text[position] == C('[')) {
                ++position;
                members = classIntersect(members, parseClass());
            } else {
                raiseError();
            }
        } else if (c == C('\\')) {
            bool inverted, quote;
            CharSet escaped = parseEscape(inverted, quote);
            std::uint32_t single;
            rangeFollows = position < len && text[position] == C('-');
            if (quote) {
                raiseError();
            } else if (inverted) {
                members = classUnion(members, classComplement(escaped));
            } else if (escaped.single(single) && rangeFollows) {
                parseClassRange(members, single);
            } else {
                members = classUnion(members, escaped);
            }
        } else if (rangeFollows) {
            parseClassRange(members, RegexChar<C>::code(c));
        } else {
            members.add(RegexChar<C>::code(c));
        }
    }
    if (hadError) return members;
    if (position >= len) {
        raiseError();  // unclosed class
        return members;
    }
    ++position;
    return negate ? classComplement(members) : members;
}

// Position at the '-' after the range's first character.
template <class C>
void BasicPattern<C>::parseClassRange(CharSet& members, std::uint32_t start) {
    int len = static_cast<int>(text.size());
    ++position;
    if (position >= len) {
        raiseError();
        return;
    }
    C c = text[position++];
    std::uint32_t end = RegexChar<C>::code(c);
    if (c == C('[') || c == C(']') || c == C('-') || c == C('&')) {
        raiseError();
        return;
    }
    if (c == C('\\')) {
        bool inverted, quote;
        CharSet escaped = parseEscape(inverted, quote);
        if (hadError) return;
        if (inverted || quote || !escaped.single(end)) {
            raiseError();
            return;
        }
    }
    members = classUnion(members, classRange(start, end));
}

// A range whose start is above its end wraps through the largest code to 0.
template <class C>
CharSet BasicPattern<C>::classRange(std::uint32_t start, std::uint32_t end) const {
    CharSet s;
    if (start <= end) {
        s.addRange(start, end);
    } else {
        s.addRange(start, RegexChar<C>::maxCode);
        s.addRange(0, end);
    }
    return s;
}

template <class C>
CharSet BasicPattern<C>::classUnion(const CharSet& a, const CharSet& b) const {
    CharSet s = a;
    s.unite(b);
    return s;
}

template <class C>
CharSet BasicPattern<C>::classIntersect(const CharSet& a, const CharSet& b) const {
    CharSet s = a;
    s.intersect(b);
    return s;
}

// Complement over 0 to 255; under IgnoreCase a member letter also excludes its other case.
template <class C>
CharSet BasicPattern<C>::classComplement(const CharSet& set) const {
    CharSet s = set.complementBytes();
    if (flags & IgnoreCase) {
        for (std::uint32_t c = 'a'; c <= 'z'; ++c) {
            std::uint32_t upper = c - 'a' + 'A';
            if (set.contains(c) || set.contains(upper)) {
                s.removeByte(c);
                s.removeByte(upper);
            }
        }
    }
    return s;
}

namespace case_map {

using Lowered = std::pair<std::uint32_t, std::uint32_t>;  // a code and its lower case
const std::uint32_t blockBits = 12;
const std::uint32_t lastCased = 0x10FFFF;  // above it nothing has a case

template <class C>
std::uint32_t lower(std::uint32_t c) {
    return RegexChar<C>::code(RegexChar<C>::lower(RegexChar<C>::fromCode(c)));
}

// The codes of a block of 4096 whose lower case differs from them, in the LC_CTYPE locale of the
// process. A block is scanned when first asked for; another locale starts the scans over.
template <class C>
const std::vector<Lowered>& casedCodes(std::uint32_t block) {
    static std::string locale;
    static std::vector<std::vector<Lowered>> codes;
    static std::vector<bool> scanned;
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    std::string current = name != nullptr ? name : "";
    if (scanned.empty() || current != locale) {
        locale = current;
        codes.assign((lastCased >> blockBits) + 1, {});
        scanned.assign(codes.size(), false);
    }
    if (!scanned[block]) {
        for (std::uint32_t c = block << blockBits; c < (block + 1) << blockBits; ++c) {
            std::uint32_t l = lower<C>(c);
            if (l != c) codes[block].emplace_back(c, l);
        }
        scanned[block] = true;
    }
    return codes[block];
}

// Adds the lower case of every code in [lo, hi], hi at most lastCased: the codes without one are
// added as runs between those that have one.
template <class C>
void addLowered(CharSet& s, std::uint32_t lo, std::uint32_t hi) {
    std::uint32_t from = lo;  // the first code not yet added
    for (std::uint32_t block = lo >> blockBits; block <= hi >> blockBits; ++block) {
        for (const Lowered& code : casedCodes<C>(block)) {
            if (code.first < lo || code.first > hi) continue;
            if (from < code.first) s.addRange(from, code.first - 1);
            s.add(code.second);
            from = code.first + 1;
        }
    }
    if (from <= hi) s.addRange(from, hi);
}

}  // namespace case_map

template <class C>
CharSet BasicPattern<C>::lowerCased(const CharSet& set) const {
    CharSet s;
    for (std::uint32_t c = 0; c < 256; ++c) {
        if (set.byteMembers()[c]) s.add(case_map::lower<C>(c));
    }
    for (const CharSet::Range& r : set.highRanges()) {
        std::uint32_t top = std::min(r.second, case_map::lastCased);
        if (r.first <= top) case_map::addLowered<C>(s, r.first, top);
        if (r.second > case_map::lastCased) s.addRange(std::max(r.first, case_map::lastCased + 1), r.second);
    }
    return s;
}
