#include "Text.h"

#include <cstdio>
#include <cwchar>

std::string RunCommand(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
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
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
