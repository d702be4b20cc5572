// Bracket text of member sets and the shown form of single characters, for
// reading node chains (included by Regex.cpp). The member 0x0B is never shown.

namespace class_text {

using Members = std::bitset<256>;
using Shown = std::string (*)(unsigned);

inline std::string hex(unsigned c) {
    char text[16];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

inline std::string printable(unsigned c) {
    static const std::string escaped = "()-[\\]";
    std::string text;
    if (escaped.find(static_cast<char>(c)) != std::string::npos) text += '\\';
    text += static_cast<char>(c);
    return text;
}

// Every member in [lo, hi] in order; runs of at least minRun members as "first-last".
inline void appendRuns(std::string& out, const Members& m, unsigned lo, unsigned hi, unsigned minRun,
                       Shown shown) {
    for (unsigned c = lo; c <= hi; ++c) {
        if (!m[c]) continue;
        unsigned last = c;
        while (last < hi && m[last + 1]) ++last;
        out += shown(c);
        if (last - c + 1 >= minRun) {
            out += '-';
            out += shown(last);
            c = last;
        }
    }
}

inline std::string render(const Members& m, bool inv) {
    const unsigned listAll = 257;
    std::string out = "[";
    if (inv) out += '^';
    if (m[' ']) out += ' ';
    static const std::pair<unsigned, const char*> named[] = {
        {0x00, "\\0"}, {0x09, "\\t"}, {0x0D, "\\r"}, {0x0A, "\\n"}, {0x0C, "\\p"}};
    for (const auto& entry : named) {
        if (m[entry.first]) out += entry.second;
    }
    appendRuns(out, m, 0x01, 0x08, 3, hex);
    appendRuns(out, m, 0x0E, 0x1F, 3, hex);
    appendRuns(out, m, 0x80, 0xFF, 3, hex);
    appendRuns(out, m, 0x20, 0x2F, listAll, printable);
    appendRuns(out, m, 0x30, 0x39, 3, printable);
    appendRuns(out, m, 0x3A, 0x40, listAll, printable);
    appendRuns(out, m, 0x41, 0x5A, 3, printable);
    appendRuns(out, m, 0x5B, 0x60, listAll, printable);
    appendRuns(out, m, 0x61, 0x7A, 3, printable);
    appendRuns(out, m, 0x7B, 0x7F, listAll, printable);
    out += ']';
    return out;
}

}  // namespace class_text

template <class C>
const char* BasicPattern<C>::renderClass(const CharSet& vals, bool inv, bool shortest) {
    // At most four characters per member, the brackets, '^' and the space shown twice.
    static char buffer[256 * 4 + 8];
    std::string text = class_text::render(vals.byteMembers(), inv);
    if (shortest) {
        std::string complement = class_text::render(~vals.byteMembers(), !inv);
        if (complement.size() <= text.size()) text.swap(complement);
    }
    std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
    return buffer;
}

template <class C>
std::string BasicPattern<C>::renderChar(char c) {
    switch (c) {
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\p";
    case '\r': return "\\r";
    case '0': return "\\0";
    default: break;
    }
    unsigned code = static_cast<unsigned char>(c);
    if (code >= 0x20) return std::string(1, c);
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}
