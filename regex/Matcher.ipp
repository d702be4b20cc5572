// Matcher: runs a pattern's chain over one input (included by Regex.cpp).

template <class C>
BasicMatcher<C>::BasicMatcher(const Pattern* owner, const String& text)
    : pattern(owner),
      input(text),
      groupCount(owner->groupCount),
      nonCaptureGroups(-owner->nonCaptureCount) {
    std::size_t slots = static_cast<std::size_t>(groupCount + nonCaptureGroups);
    groupStarts.assign(slots, 0);
    groupEnds.assign(slots, 0);
    loopCounts.assign(slots, -1);
    loopStarts.assign(slots, -1);
    loopSavedCounts.assign(slots, 0);
}

template <class C>
int BasicMatcher<C>::run(int from) {
    depthExceeded = false;
    return NFANodeT<C>::run(pattern->head, input, this, from, 0);
}

template <class C>
bool BasicMatcher<C>::matches() {
    wholeMatchMode = true;
    started = false;
    resetGroups();
    previousMatchEnd = 0;
    return run(0) == static_cast<int>(input.size());
}

template <class C>
bool BasicMatcher<C>::findFirst() {
    wholeMatchMode = false;
    resetGroups();
    previousMatchEnd = 0;
    int r = run(0);
    slot(groupEnds, 0) = r;
    if (r < 0) return false;
    started = true;
    return true;
}

template <class C>
bool BasicMatcher<C>::findNext() {
    if (!started) return findFirst();
    int start = slot(groupStarts, 0), end = slot(groupEnds, 0);
    wholeMatchMode = false;
    resetGroups();
    // After a failed search there is no previous match to continue from.
    if (end < 0) return false;
    int from = start == end ? end + 1 : end;
    slot(groupStarts, 0) = from;
    if (from >= static_cast<int>(input.size())) return false;
    previousMatchEnd = from;
    int r = run(from);
    slot(groupEnds, 0) = r;
    return r >= 0;
}

template <class C>
typename BasicMatcher<C>::String BasicMatcher<C>::group(int g) const {
    if (g < 0 || g >= groupCount) return String();
    int s = slot(groupStarts, g), e = slot(groupEnds, g);
    if (s < 0 || e < s) return String();
    return input.substr(s, e - s);
}

template <class C>
std::vector<typename BasicMatcher<C>::String> BasicMatcher<C>::groups(bool includeGroupZero) const {
    std::vector<String> result;
    for (int g = includeGroupZero ? 0 : 1; g < groupCount; ++g) result.push_back(group(g));
    return result;
}

template <class C>
int BasicMatcher<C>::groupStart(int g) const {
    return g < 0 || g >= groupCount ? -1 : slot(groupStarts, g);
}

template <class C>
int BasicMatcher<C>::groupEnd(int g) const {
    return g < 0 || g >= groupCount ? -1 : slot(groupEnds, g);
}

template <class C>
std::vector<typename BasicMatcher<C>::String> BasicMatcher<C>::findAll() {
    std::vector<String> result;
    reset();
    while (findNext()) result.push_back(group(0));
    return result;
}

template <class C>
typename BasicMatcher<C>::String BasicMatcher<C>::expandReplacement(const String& replacement) const {
    String result;
    std::size_t i = 0, n = replacement.size();
    while (i < n) {
        C c = replacement[i++];
        if (c != C('\\')) {
            result += c;
        } else if (i == n) {
            result += c;
        } else if (replacement[i] < C('0') || replacement[i] > C('9')) {
            result += replacement[i++];
        } else {
            // A number too large for a group saturates and names no group.
            int number = 0;
            while (i < n && replacement[i] >= C('0') && replacement[i] <= C('9')) {
                number = number > (INT_MAX - 9) / 10 ? INT_MAX : number * 10 + int(replacement[i] - C('0'));
                ++i;
            }
            result += group(number);
        }
    }
    return result;
}

template <class C>
void BasicMatcher<C>::setInput(const String& newInput) {
    input = newInput;
    reset();
}

template <class C>
void BasicMatcher<C>::reset() {
    resetGroups();
    started = false;
}

template <class C>
void BasicMatcher<C>::resetGroups() {
    previousMatchEnd = 0;
    std::fill(groupStarts.begin(), groupStarts.end(), -1);
    std::fill(groupEnds.begin(), groupEnds.end(), -1);
    std::fill(loopCounts.begin(), loopCounts.end(), -1);
}
