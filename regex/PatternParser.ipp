// Pattern parser: recursive descent over the pattern text (included by Regex.cpp).

enum SequenceKind {
    TopLevel,
    Alternative,
    CapturingGroup,
    NonCapturingGroup,
    PositiveLookAhead,
    NegativeLookAhead,
    AtomicGroup,
    FinishedGroup  // a lookbehind or an inline-flag group, already complete
};

enum QuantifierType { GreedyType = 0, LazyType = 1, PossessiveType = 2 };

template <class C>
struct BasicPattern<C>::Sequence {
    int kind = TopLevel;
    int group = 0;
    bool headed = false;  // begins with a group head
    bool inGroup = false;
    std::uint64_t savedFlags = 0;
    Node* first = nullptr;
    Node* last = nullptr;
};

template <class C>
typename BasicPattern<C>::Node* BasicPattern<C>::parseSequence(bool inGroup, bool isAlternative, Node** tailOut,
                                                               int groupNumber, bool beginsWithGroupHead) {
    Sequence s;
    s.inGroup = inGroup;
    s.savedFlags = flags;
    s.group = groupCount++;
    if (isAlternative) {
        --groupCount;
        s.kind = Alternative;
        s.group = groupNumber;
        s.headed = beginsWithGroupHead;
    } else if (inGroup) {
        beginGroup(s, tailOut);
        if (hadError) return nullptr;
        if (s.kind == FinishedGroup) return s.first;
    }
    if (!s.first) {
        s.first = s.headed ? adoptNode(new NFAGroupHeadNodeT<C>(s.group)) : adoptNode(new NFASubStartNodeT<C>());
    }
    s.last = s.first;
    int len = static_cast<int>(text.size());
    while (position < len) {
        C c = text[position++];
        if (c == C(')') && inGroup) return closeGroup(s, tailOut);
        if (c == C(')') || c == C('*') || c == C('+') || c == C('?') || c == C(']') || c == C('}')) {
            raiseError();  // unmatched bracket, or nothing to repeat
            return nullptr;
        }
        if (c == C('|')) {
            parseAlternation(s);
        } else if (c == C('(') || c == C('{')) {
            Node* tail = nullptr;
            Node* part = c == C('(') ? parseSequence(true, false, &tail, 0, false) : parseNamedPattern(&tail);
            if (part) {
                s.last->next = part;
                s.last = tail;
            }
        } else if (Node* atom = parseAtom(c)) {
            atom = parseQuantifier(atom);
            s.last->next = atom;
            s.last = atom;
        }
        if (hadError) return nullptr;
    }
    if (inGroup) {
        raiseError();  // unclosed group
        return nullptr;
    }
    if (s.kind == Alternative) s.last = s.last->next = adoptNode(new NFAAcceptNodeT<C>());
    if (tailOut) *tailOut = s.last;
    flags = s.savedFlags;
    return s.first;
}

// Reads what follows "(": the kind of group, and for "(?" its marker or inline flags.
template <class C>
void BasicPattern<C>::beginGroup(Sequence& s, Node** tailOut) {
    int len = static_cast<int>(text.size());
    if (position >= len || text[position] != C('?')) {
        s.kind = CapturingGroup;
        s.headed = true;
        return;
    }
    ++position;
    --groupCount;
    C c = position < len ? text[position] : C(0);
    C after = position + 1 < len ? text[position + 1] : C(0);
    if (c == C(':')) {
        ++position;
        s.kind = NonCapturingGroup;
    } else if (c == C('=') || c == C('!')) {
        ++position;
        s.kind = c == C('=') ? PositiveLookAhead : NegativeLookAhead;
    } else if (c == C('<') && (after == C('=') || after == C('!'))) {
        position += 2;
        s.kind = FinishedGroup;
        s.first = parseLookBehind(after == C('='), tailOut);
        return;
    } else if (c == C('>')) {
        ++position;
        s.kind = AtomicGroup;
    } else if (parseInlineFlags()) {
        s.kind = NonCapturingGroup;
    } else {
        if (hadError) return;
        // The flag change holds for the rest of the enclosing sequence.
        s.kind = FinishedGroup;
        s.first = adoptNode(new NFALookBehindNodeT<C>(true, String()));
        if (tailOut) *tailOut = s.first;
        return;
    }
    if (s.kind == NonCapturingGroup) {
        s.group = --nonCaptureCount;
        s.headed = true;
    }
}

// Sets and clears flags up to ':' (true: a group follows) or ')' (false).
template <class C>
bool BasicPattern<C>::parseInlineFlags() {
    bool clearing = false;
    int len = static_cast<int>(text.size());
    while (position < len) {
        C c = text[position++];
        if (c == C(')')) return false;
        if (c == C(':')) return true;
        std::uint64_t bit = c == C('i') ? IgnoreCase
                          : c == C('m') ? Multiline
                          : c == C('s') ? DotMatchesAll
                          : c == C('d') ? UnixLines
                                        : 0;
        if (c == C('-') && !clearing) {
            clearing = true;
        } else if (bit == 0) {
            break;
        } else {
            flags = clearing ? flags & ~bit : flags | bit;
        }
    }
    raiseError();
    return false;
}

template <class C>
typename BasicPattern<C>::Node* BasicPattern<C>::closeGroup(Sequence& s, Node** tailOut) {
    if (s.kind == Alternative) {
        --position;  // the enclosing group reads the ')' again
        s.last = s.last->next = adoptNode(new NFAAcceptNodeT<C>());
        flags = s.savedFlags;
        if (tailOut) *tailOut = s.last;
        return s.first;
    }
    if (s.kind == PositiveLookAhead || s.kind == NegativeLookAhead || s.kind == AtomicGroup) {
        s.last->next = adoptNode(new NFAAcceptNodeT<C>());
        flags = s.savedFlags;
        Node* node;
        if (s.kind == AtomicGroup) {
            node = adoptNode(new NFAPossessiveQuantifierNodeT<C>(s.first, 1, 1));
        } else {
            node = adoptNode(new NFALookAheadNodeT<C>(s.kind == PositiveLookAhead, s.first));
        }
        if (tailOut) *tailOut = node;
        return node;
    }
    Node* tail = adoptNode(new NFAGroupTailNodeT<C>(s.group));
    s.last = s.last->next = tail;
    if (Node* prologue = parseGroupQuantifier(s.first, tail, s.group)) {
        s.first = prologue;
        s.last = prologue->next;
    }
    if (hadError) return nullptr;
    flags = s.savedFlags;
    if (tailOut) *tailOut = s.last;
    return s.first;
}

// "|": the sequence so far and the rest become the two branches of an alternation,
// both ending in one join node.
template <class C>
void BasicPattern<C>::parseAlternation(Sequence& s) {
    Node* end = adoptNode(new NFAAcceptNodeT<C>());
    s.last->next = end;
    Node* restTail = nullptr;
    Node* rest = parseSequence(s.inGroup, true, &restTail, s.group, s.headed);
    if (!rest) return;
    s.first = adoptNode(new NFAOrNodeT<C>(s.first, rest));
    Node* join = adoptNode(new NFAAcceptNodeT<C>());
    end->next = join;
    restTail->next = join;
    s.last = join;
}

template <class C>
typename BasicPattern<C>::Node* BasicPattern<C>::parseAtom(C c) {
    switch (c) {
    case C('.'): {
        CharSet excluded;
        if (!(flags & DotMatchesAll)) excluded.add('\n');
        if (!(flags & (DotMatchesAll | UnixLines))) excluded.add('\r');
        return adoptNode(new NFAClassNodeT<C>(true, excluded));
    }
    case C('['): {
        CharSet members = parseClass();
        return hadError ? nullptr : makeClassNode(members, false);
    }
    case C('^'):
        if (flags & Multiline) return adoptNode(new NFAStartOfLineNodeT<C>());
        return adoptNode(new NFAStartOfInputNodeT<C>());
    case C('$'):
        if (flags & Multiline) return adoptNode(new NFAEndOfLineNodeT<C>());
        return adoptNode(new NFAEndOfInputNodeT<C>(false));
    case C('\\'):
        return parseBackslashAtom();
    default:
        if (flags & IgnoreCase) return adoptNode(new NFACICharNodeT<C>(c));
        return adoptNode(new NFACharNodeT<C>(c));
    }
}

template <class C>
typename BasicPattern<C>::Node* BasicPattern<C>::parseBackslashAtom() {
    if (position >= static_cast<int>(text.size())) {
        raiseError();
        return nullptr;
    }
    C c = text[position];
    if (c >= C('1') && c <= C('9')) return parseBackref();
    Node* anchor = nullptr;
    switch (c) {
    case C('A'): anchor = new NFAStartOfInputNodeT<C>(); break;
    case C('z'): anchor = new NFAEndOfInputNodeT<C>(false); break;
    case C('Z'): anchor = new NFAEndOfInputNodeT<C>(true); break;
    case C('b'): anchor = new NFAWordBoundaryNodeT<C>(true); break;
    case C('B'): anchor = new NFAWordBoundaryNodeT<C>(false); break;
    case C('G'): anchor = new NFAEndOfMatchNodeT<C>(); break;
    default: break;
    }
    if (anchor) {
        ++position;
        return adoptNode(anchor);
    }
    bool inverted = false, quote = false;
    CharSet members = parseEscape(inverted, quote);
    if (hadError) return nullptr;
    if (quote) return parseQuote();
    std::uint32_t single;
    if (!inverted && members.single(single)) return adoptNode(new NFACharNodeT<C>(RegexChar<C>::fromCode(single)));
    return makeClassNode(members, inverted);
}

template <class C>
typename BasicPattern<C>::Node* BasicPattern<C>::makeClassNode(const CharSet& members, bool inv) {
    if (flags & IgnoreCase) return adoptNode(new NFACIClassNodeT<C>(inv, lowerCased(members)));
    return adoptNode(new NFAClassNodeT<C>(inv, members));
}

template <class C>
bool BasicPattern<C>::parseQuantifierSuffix(int& min, int& max, int& type) {
    if (position >= static_cast<int>(text.size())) return false;
    C c = text[position];
    if (c == C('*') || c == C('+') || c == C('?')) {
        min = c == C('+') ? 1 : 0;
        max = c == C('?') ? 1 : INT_MAX;
        ++position;
    } else if (c != C('{') || !parseBrace(min, max)) {
        return false;
    }
    type = GreedyType;
    if (position < static_cast<int>(text.size())) {
        if (text[position] == C('+')) {
            type = PossessiveType;
            ++position;
        } else if (text[position] == C('?')) {
            type = LazyType;
            ++position;
        }
    }
    return true;
}

template <class C>
typename BasicPattern<C>::Node* BasicPattern<C>::parseQuantifier(Node* atom) {
    int min, max, type;
    if (!parseQuantifierSuffix(min, max, type)) return atom;
    atom->next = adoptNode(new NFAAcceptNodeT<C>());
    if (type == PossessiveType) return adoptNode(new NFAPossessiveQuantifierNodeT<C>(atom, min, max));
    if (type == LazyType) return adoptNode(new NFALazyQuantifierNodeT<C>(atom, min, max));
    return adoptNode(new NFAGreedyQuantifierNodeT<C>(atom, min, max));
}

template <class C>
typename BasicPattern<C>::Node* BasicPattern<C>::parseGroupQuantifier(Node* groupFirst, Node* groupTail,
                                                                      int groupNumber) {
    int min, max, type;
    if (!parseQuantifierSuffix(min, max, type)) return nullptr;
    Node* loop = adoptNode(new NFAGroupLoopNodeT<C>(groupFirst, min, max, groupNumber, type));
    groupTail->next = loop;
    Node* prologue = adoptNode(new NFAGroupLoopPrologueNodeT<C>(groupNumber));
    prologue->next = loop;
    return prologue;
}

// Position at '{', where a bad count is reported. False without error when the
// braces hold no count.
template <class C>
bool BasicPattern<C>::parseBrace(int& min, int& max) {
    int open = position;
    std::size_t close = text.find(C('}'), open + 1);
    if (close == String::npos) {
        raiseError();
        return false;
    }
    int end = static_cast<int>(close);
    std::size_t found = text.find(C(','), open + 1);
    int comma = found < close ? static_cast<int>(found) : -1;
    for (int i = open + 1; i < end; ++i) {
        if (i != comma && (text[i] < C('0') || text[i] > C('9'))) {
            if (comma < 0) return false;
            raiseError();
            return false;
        }
    }
    if (comma < 0) {
        min = max = parseInt(open + 1, end);
    } else {
        min = parseInt(open + 1, comma);
        max = comma + 1 == end ? INT_MAX : parseInt(comma + 1, end);
    }
    position = end + 1;
    return true;
}

// Decimal value of the digits in [first, last); larger values stop at INT_MAX.
template <class C>
int BasicPattern<C>::parseInt(int first, int last) const {
    long long value = 0;
    for (int i = first; i < last; ++i) {
        value = std::min<long long>(value * 10 + (text[i] - C('0')), INT_MAX);
    }
    return static_cast<int>(value);
}

template <class C>
typename BasicPattern<C>::Node* BasicPattern<C>::parseLookBehind(bool pos, Node** tailOut) {
    String literal;
    int len = static_cast<int>(text.size());
    while (position < len) {
        C c = text[position++];
        if (c == C(')')) {
            Node* node = adoptNode(new NFALookBehindNodeT<C>(pos, literal));
            if (tailOut) *tailOut = node;
            return node;
        }
        if (c == C('\\')) {
            if (len - position < 2) break;
            c = text[position++];
        }
        literal += c;
    }
    raiseError();
    return nullptr;
}

// Position after '{': the registered pattern of the name is parsed in place.
template <class C>
typename BasicPattern<C>::Node* BasicPattern<C>::parseNamedPattern(Node** tailOut) {
    std::size_t close = text.find(C('}'), position);
    if (close == String::npos) {
        position = static_cast<int>(text.size());
        raiseError();
        return nullptr;
    }
    String name = text.substr(position, close - position);
    position = static_cast<int>(close) + 1;
    auto isLetter = [](C c) { return (c >= C('a') && c <= C('z')) || (c >= C('A') && c <= C('Z')) || c == C('_'); };
    bool wellFormed = name.size() >= 2 && isLetter(name[0]);
    for (C c : name) wellFormed = wellFormed && (isLetter(c) || (c >= C('0') && c <= C('9')));
    auto& registry = namedPatterns<C>();
    auto entry = registry.find(name);
    // A name already being included would include itself without end.
    bool recursive = std::find(includeStack.begin(), includeStack.end(), name) != includeStack.end();
    if (!wellFormed || entry == registry.end() || recursive) {
        raiseError();
        return nullptr;
    }
    String savedText = text;
    std::uint64_t savedFlags = flags;
    int resume = position;
    text = entry->second.first;
    flags = entry->second.second;
    position = 0;
    --groupCount;
    includeStack.push_back(name);
    Node* first = parseSequence(false, false, tailOut, 0, false);
    includeStack.pop_back();
    text = savedText;
    flags = savedFlags;
    position = resume;
    return first;
}

// Prints the pattern text and a caret under the character before the position.
template <class C>
void BasicPattern<C>::raiseError() {
    if (hadError) return;
    hadError = true;
    std::string shown = RegexChar<C>::printable(text);
    std::fprintf(stderr, "%s\n%*c^\n", shown.c_str(), position - 1, ' ');
    C before = position >= 1 && position <= static_cast<int>(text.size()) ? text[position - 1] : C(0);
    bool meta = before == C(')') || before == C('*') || before == C('+') || before == C('?') ||
                before == C(']') || before == C('}');
    std::fputs(meta ? "Syntax Error near here. Possible unescaped meta character.\n" : "Syntax Error near here. \n",
               stderr);
}
