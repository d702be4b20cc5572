/*
 * Runs shell commands and converts, filters and splits text. ToWideString decodes by the current
 * locale and may stop early, whereas WidenBytes turns each byte into one character, which
 * NarrowBytes can reverse. XmlCharsOnly walks the text with XmlCharLength, which checks one UTF-8
 * sequence at a time.
 */
#include "Text.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>

std::string RunCommand(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    // Only a failure to start the shell gives "ERROR". A command that fails later returns whatever
    // it printed, as its exit status is dropped.
    if (pipe == nullptr)
        return "ERROR";
    std::string output;
    char piece[128];
    size_t got;
    while ((got = fread(piece, 1, sizeof(piece) - 1, pipe)) > 0)
        output.append(piece, got);
    pclose(pipe);
    return output;
}

std::wstring ToWideString(const std::string& text)
{
    // Converts up to the first byte the locale cannot convert.
    std::wstring wide;
    std::mbstate_t state{};
    const char* source = text.c_str();
    size_t left = text.size();
    while (left > 0) {
        wchar_t c;
        size_t used = mbrtowc(&c, source, left, &state);
        // A null character gives 0, an invalid sequence -1 and one cut off by the end -2. Each
        // ends the conversion and keeps what was converted so far.
        if (used == 0 || used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2))
            break;
        wide.push_back(c);
        source += used;
        left -= used;
    }
    return wide;
}

std::wstring WidenBytes(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    // Reading as unsigned char keeps 0xE9 at 0xE9, where a signed char would turn negative.
    for (unsigned char c : text)
        wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

std::string NarrowBytes(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(c));
    return narrow;
}

namespace {

bool IsXmlChar(uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the UTF-8 sequence at the position when it encodes an XML character, else 0.
size_t XmlCharLength(const std::string& text, size_t at)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would exceed 0x10FFFF,
    // so both have length 0.
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || text.size() - at < length)
        return 0;
    static const uint32_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t c = lead & kLeadMask[length];
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    // Rejects overlong forms: E0 80 AF decodes to 0x2F, which is below the 0x800 that three bytes
    // require. IsXmlChar rejects surrogates.
    return c >= kSmallest[length] && IsXmlChar(c) ? length : 0;
}

}  // namespace

std::string XmlCharsOnly(const std::string& text)
{
    std::string kept;
    kept.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length = XmlCharLength(text, at);
        if (length == 0) {
            // Skips a single byte so that a valid character right after it is kept: of C3 41, only
            // the 41 remains.
            ++at;
            continue;
        }
        kept.append(text, at, length);
        at += length;
    }
    return kept;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        // Empty lines in the middle are kept, so "a\n\nb" gives "a", "" and "b".
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
