/*
 * Keeps membership in two parts: codes below 256 as bits, higher codes as sorted ranges that
 * neither overlap nor touch. addRange upholds that order by rebuilding the range list, and unite
 * feeds it one range at a time. The binary search in containsHigh and the count in size both
 * depend on it.
 */
#include "CharSet.h"

#include <algorithm>

void CharSet::addRange(std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t c = lo; c <= hi && c < 256; ++c) bytes.set(c);
    if (hi < 256) return;
    lo = std::max<std::uint32_t>(lo, 256);
    std::vector<Range> merged;
    merged.reserve(high.size() + 1);
    bool placed = false;
    for (const Range& r : high) {
        // Comparing first keeps the unsigned subtraction from wrapping. A difference of one counts
        // as touching: 300-310 plus 311-320 falls through to the merge and becomes 300-320.
        if (r.second < lo && lo - r.second > 1) {
            merged.push_back(r);
        } else if (r.first > hi && r.first - hi > 1) {
            if (!placed) merged.emplace_back(lo, hi), placed = true;
            merged.push_back(r);
        } else {
            lo = std::min(lo, r.first);
            hi = std::max(hi, r.second);
        }
    }
    if (!placed) merged.emplace_back(lo, hi);
    high.swap(merged);
}

void CharSet::unite(const CharSet& other) {
    bytes |= other.bytes;
    for (const Range& r : other.high) addRange(r.first, r.second);
}

void CharSet::intersect(const CharSet& other) {
    bytes &= other.bytes;
    std::vector<Range> common;
    for (const Range& a : high) {
        for (const Range& b : other.high) {
            std::uint32_t lo = std::max(a.first, b.first);
            std::uint32_t hi = std::min(a.second, b.second);
            if (lo <= hi) common.emplace_back(lo, hi);
        }
    }
    std::sort(common.begin(), common.end());
    high.swap(common);
}

CharSet CharSet::complementBytes() const {
    CharSet result;
    result.bytes = ~bytes;
    return result;
}

std::uint64_t CharSet::size() const {
    std::uint64_t n = bytes.count();
    for (const Range& r : high) n += std::uint64_t(r.second) - r.first + 1;
    return n;
}

bool CharSet::single(std::uint32_t& c) const {
    if (size() != 1) return false;
    if (high.empty()) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            if (bytes[i]) c = i;
        }
    } else {
        c = high.front().first;
    }
    return true;
}

bool CharSet::containsHigh(std::uint32_t c) const {
    // Finds the first range that starts above c; only the range before it can hold c, so its end
    // decides.
    auto it = std::upper_bound(high.begin(), high.end(), c,
                               [](std::uint32_t v, const Range& r) { return v < r.first; });
    return it != high.begin() && std::prev(it)->second >= c;
}
