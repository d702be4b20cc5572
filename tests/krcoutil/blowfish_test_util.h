// Helpers shared by the Blowfish tests.
#ifndef TESTS_KRCOUTIL_BLOWFISH_TEST_UTIL_H
#define TESTS_KRCOUTIL_BLOWFISH_TEST_UTIL_H

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "krcoutil.h"

using Bytes = std::vector<SD_UINT8>;

// Takes two digits per byte, so "4EF9" becomes 0x4E, 0xF9. An odd last digit is dropped.
inline Bytes FromHex(const std::string &hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<SD_UINT8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline Bytes FromText(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// The length is passed on as given and not checked against the size of the key.
inline BLOWFISH_CTX ContextFor(const Bytes &key, SD_INT16 keyLen)
{
    BLOWFISH_CTX ctx;
    BlowfishInit(&ctx, key.data(), keyLen);
    return ctx;
}

inline BLOWFISH_CTX ContextFor(const Bytes &key)
{
    return ContextFor(key, static_cast<SD_INT16>(key.size()));
}

// The S-boxes are compared as one flat run, which works because the rows of a two-dimensional
// array lie back to back.
inline bool SameContext(const BLOWFISH_CTX &a, const BLOWFISH_CTX &b)
{
    return std::equal(std::begin(a.P), std::end(a.P), std::begin(b.P)) &&
           std::equal(&a.S[0][0], &a.S[0][0] + BLOWFISH_S_BOXES * BLOWFISH_S_ENTRIES, &b.S[0][0]);
}

// Bytes 0, 1, 2, ... wrapping at 251 so no block repeats within a small buffer.
inline Bytes Pattern(size_t size)
{
    // Because 251 is odd, 8-byte blocks first repeat after 251 * 8 = 2008 bytes; index 256 holds
    // 5, not 0.
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<SD_UINT8>(i % 251);
    return out;
}

#endif
