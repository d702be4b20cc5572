// What differs between the narrow and the wide build of the engine.
#ifndef KESTRA_REGEX_REGEXCHAR_H
#define KESTRA_REGEX_REGEXCHAR_H

#include <cctype>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <string>

template <class C> struct RegexChar;

template <> struct RegexChar<char> {
    // Two hex digits cover a byte exactly, up to maxCode 0xFF.
    static constexpr int hexDigits = 2;
    static constexpr std::uint32_t maxCode = 0xFF;
    // The step through unsigned char stops sign extension: where char is signed, byte 0xE9 would
    // widen to 0xFFFFFFE9, beyond maxCode, instead of 0xE9.
    static std::uint32_t code(char c) { return static_cast<unsigned char>(c); }
    static char fromCode(std::uint32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); }
    // std::tolower is undefined for negative values other than EOF, hence the cast.
    static char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
    static std::string printable(const std::string& s) { return s; }
};

template <> struct RegexChar<wchar_t> {
    static constexpr int hexDigits = 4;
    static constexpr std::uint32_t maxCode = 0xFFFFFFFF;
    static std::uint32_t code(wchar_t c) { return static_cast<std::uint32_t>(c); }
    static wchar_t fromCode(std::uint32_t v) { return static_cast<wchar_t>(v); }
    static wchar_t lower(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }
    // Multibyte form in the current locale; a code point it cannot show becomes '?'.
    static std::string printable(const std::wstring& s) {
        std::string out;
        // Kept across the loop, since stateful encodings carry shift state between characters.
        std::mbstate_t state{};
        char buf[MB_LEN_MAX];
        for (wchar_t c : s) {
            std::size_t n = std::wcrtomb(buf, c, &state);
            // Tested before the append, as -1 taken as a length would be enormous. The conversion
            // state is unspecified after a failure, so it starts afresh.
            if (n == static_cast<std::size_t>(-1)) {
                out += '?';
                state = std::mbstate_t{};
            } else {
                out.append(buf, n);
            }
        }
        return out;
    }
};

#endif
