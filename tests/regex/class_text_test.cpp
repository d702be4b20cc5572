/*
 * Checks the text that Pattern produces for character sets and for single characters. Each table
 * row builds a CharSet from byte ranges, passes it to classToString with the inversion and
 * shortest switches, and compares the result byte for byte. The expected strings therefore fix the
 * order in which members are written as well as their escapes. A separate test shows that the tie
 * row really compares two texts of equal length.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "CharSet.h"
#include "Pattern.h"

namespace {

using Span = std::pair<unsigned, unsigned>;

CharSet setOf(std::initializer_list<Span> spans) {
    CharSet s;
    for (const Span& span : spans) s.addRange(span.first, span.second);
    return s;
}

// Gives the 255 bytes other than c, so the shortest form has a one-member complement to choose.
CharSet allBut(unsigned c) {
    return setOf({{c, c}}).complementBytes();
}

// The closing \x7F sits in an ordinary literal because a raw string would hold the four characters
// of the escape instead of the byte. Byte 0x0B is absent: the hex runs stop at 0x08 and resume at
// 0x0E, and the named escapes cover just 0x00, 0x09, 0x0A, 0x0C and 0x0D.
const std::string everyByte = std::string(R"([ \0\t\r\n\p\x01-\x08\x0E-\x1F\x80-\xFF !"#$%&'\(\)*+,\-./)") +
                              R"(0-9:;<=>?@A-Z\[\\\]^_`a-z{|}~)" + "\x7F]";

TEST(RegexClassText, Renderings) {
    struct Case {
        const char* name;
        CharSet vals;
        // Writes ^ after the bracket and leaves the listed members as they are.
        bool inv;
        // Also tries the complement with the opposite inversion and takes it when it is no longer
        // than the plain text.
        bool shortest;
        std::string text;
    } cases[] = {
        {"empty", CharSet(), false, false, "[]"},
        {"empty inverted", CharSet(), true, false, "[^]"},
        {"two letters", setOf({{'a', 'b'}}), false, false, "[ab]"},
        {"letter run", setOf({{'a', 'c'}, {'x', 'x'}}), false, false, "[a-cx]"},
        {"digit runs", setOf({{'0', '1'}, {'5', '9'}}), false, false, "[015-9]"},
        {"inverted letters", setOf({{'A', 'Z'}, {'a', 'z'}}), true, false, "[^A-Za-z]"},
        {"punctuation listed", setOf({{'!', '#'}, {':', '@'}}), false, false, R"([!"#:;<=>?@])"},
        {"escaped punctuation", setOf({{'(', ')'}, {'-', '-'}, {'[', ']'}}), false, false, R"([\(\)\-\[\\\]])"},
        {"space written twice", setOf({{' ', '!'}}), false, false, "[  !]"},
        {"named controls", setOf({{0x00, 0x00}, {0x09, 0x0A}, {0x0C, 0x0D}}), false, false, R"([\0\t\r\n\p])"},
        {"one hex member", setOf({{0x01, 0x01}}), false, false, R"([\x01])"},
        {"two adjacent hex", setOf({{0x01, 0x02}}), false, false, R"([\x01\x02])"},
        {"hex run", setOf({{0x01, 0x03}}), false, false, R"([\x01-\x03])"},
        {"vertical tab never shown", setOf({{0x0B, 0x0B}}), false, false, "[]"},
        {"run stops at tab", setOf({{0x06, 0x0B}}), false, false, R"([\t\n\x06-\x08])"},
        {"hex before printable", setOf({{0x1F, 0x20}, {'a', 'a'}, {0x80, 0xFF}}), false, false,
         R"([ \x1F\x80-\xFF a])"},
        {"delete as itself", setOf({{'~', 0x7F}}), false, false, "[~\x7F]"},
        {"every byte", setOf({{0x00, 0xFF}}), false, false, everyByte},
        {"shortest keeps shorter", setOf({{'a', 'a'}}), false, true, "[a]"},
        {"shortest takes complement", allBut('a'), false, true, "[^a]"},
        {"shortest inverted", setOf({{'a', 'a'}}), true, true, "[^a]"},
        {"shortest complement of inverted", allBut('a'), true, true, "[a]"},
        {"shortest of every byte", setOf({{0x00, 0xFF}}), false, true, "[^]"},
        {"equal length takes complement", setOf({{0x20, 0x78}}), false, true,
         std::string(R"([^\0\t\r\n\p\x01-\x08\x0E-\x1F\x80-\xFFyz{|}~)") + "\x7F]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pattern::classToString(c.vals, c.inv, c.shortest), c.text) << c.name;
    }
}

TEST(RegexClassText, EqualLengthCaseIsATie) {
    // Both texts come to 47 characters, so neither wins on length. If a change to the escapes
    // alters either one, the tie row in Renderings stops testing a tie.
    CharSet vals = setOf({{0x20, 0x78}});
    std::string plain = Pattern::classToString(vals, false, false);
    std::string complement = Pattern::classToString(vals.complementBytes(), true, false);
    EXPECT_EQ(plain.size(), complement.size());
    EXPECT_NE(plain, complement);
}

TEST(RegexClassText, Characters) {
    struct Case {
        char ch;
        std::string text;
    } cases[] = {
        {'\t', R"(\t)"}, {'\n', R"(\n)"}, {'\f', R"(\p)"}, {'\r', R"(\r)"},
        {'\0', "0x00"}, {'0', R"(\0)"},      {'a', "a"},      {' ', " "},
        {'\\', "\\"},    {'\x01', "0x01"}, {'\x0B', "0x0B"}, {'\x1F', "0x1F"},
        {'\x7F', "\x7F"}, {'\xE9', "\xE9"},
    };
    for (const Case& c : cases) {
        // Where char is signed, 0xE9 would print as -23; going through unsigned char labels the
        // row 233.
        EXPECT_EQ(Pattern::charToString(c.ch), c.text) << static_cast<int>(static_cast<unsigned char>(c.ch));
    }
}

}  // namespace
