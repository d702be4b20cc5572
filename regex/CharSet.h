// Set of character codes: a bitmap for 0 to 255 and sorted disjoint ranges above.
#ifndef KESTRA_REGEX_CHARSET_H
#define KESTRA_REGEX_CHARSET_H

#include <bitset>
#include <cstdint>
#include <utility>
#include <vector>

class CharSet {
public:
    using Range = std::pair<std::uint32_t, std::uint32_t>;

    void add(std::uint32_t c) { addRange(c, c); }
    void addRange(std::uint32_t lo, std::uint32_t hi);
    void unite(const CharSet& other);
    void intersect(const CharSet& other);
    // Every code 0 to 255 that is not a member; members above 255 are dropped.
    CharSet complementBytes() const;

    bool contains(std::uint32_t c) const { return c < 256 ? bytes[c] : containsHigh(c); }
    std::uint64_t size() const;
    bool empty() const { return size() == 0; }
    // The one member of a set of exactly one member.
    bool single(std::uint32_t& c) const;
    void removeByte(std::uint32_t c) { bytes.reset(c & 0xFF); }

    const std::bitset<256>& byteMembers() const { return bytes; }
    const std::vector<Range>& highRanges() const { return high; }

private:
    bool containsHigh(std::uint32_t c) const;

    std::bitset<256> bytes;
    std::vector<Range> high;  // sorted, disjoint, every bound above 255
};

#endif
