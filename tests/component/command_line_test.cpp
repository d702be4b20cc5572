/*
 * Drives two parsers from tables: one turns command line words into run settings and a result
 * code, the other turns the text of a release file into an operating system tag. Each command line
 * row starts from fresh settings and has its standard output captured, so the usage text is
 * checked along with the flags. The settings are compared after failed parses too, which fixes how
 * far parsing got before it stopped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseCmp.h"

namespace {

const char kUsage[] =
    "fwcomponent.pkexe [options]\n"
    "    options\n"
    "    --------------------------\n"
    "    /f = Force the installation\n"
    "    /s = Execute silently\n"
    "    /d [path] = Perform self-discovery and output to [path]\n";

// The first word is the program name, as in argv; the other fields are the outcome expected from
// the words.
struct CommandLineCase {
    std::vector<const char*> words;
    int result;
    bool usage;
    bool silent;
    bool force;
    bool discover;
    std::string path;
};

// Options are case-sensitive and need a slash or dash, so "/F" and a bare "s" change nothing,
// while "e" and "g" set force just as "f" does. The word after "/d" becomes the path but is still
// parsed itself: "/d /s" gives the path "/s" and also turns silent on. In "/d /d" the second word
// is therefore both the path and an option without a path, which fails. Help stops the parse, so
// "/s /h" leaves silent on and "/h /s" leaves it off.
const CommandLineCase kCases[] = {
    {{"fwcomponent"}, kParsed, false, false, false, false, ""},
    {{"fwcomponent", "/s"}, kParsed, false, true, false, false, ""},
    {{"fwcomponent", "-s", "-f"}, kParsed, false, true, true, false, ""},
    {{"fwcomponent", "/e"}, kParsed, false, false, true, false, ""},
    {{"fwcomponent", "-g"}, kParsed, false, false, true, false, ""},
    {{"fwcomponent", "/F", "/S", "s"}, kParsed, false, false, false, false, ""},
    {{"fwcomponent", "/d", "out.xml"}, kParsed, false, false, false, true, "out.xml"},
    {{"fwcomponent", "/d", "/s"}, kParsed, false, true, false, true, "/s"},
    {{"fwcomponent", "/d", "a.xml", "-d", "b.xml"}, kParsed, false, false, false, true, "b.xml"},
    {{"fwcomponent", "/d", "out.xml", "/f"}, kParsed, false, false, true, true, "out.xml"},
    {{"fwcomponent", "/d"}, kParseFailed, true, false, false, true, ""},
    {{"fwcomponent", "/s", "/d"}, kParseFailed, true, true, false, true, ""},
    {{"fwcomponent", "/d", "/d"}, kParseFailed, true, false, false, true, "/d"},
    {{"fwcomponent", "/s", "/h"}, kUsagePrinted, true, true, false, false, ""},
    {{"fwcomponent", "/h", "/s"}, kUsagePrinted, true, false, false, false, ""},
    {{"fwcomponent", "-h", "/d"}, kUsagePrinted, true, false, false, false, ""},
};

TEST(CommandLine, WordsGiveSettingsAndResult)
{
    for (const CommandLineCase& c : kCases) {
        std::string words;
        for (const char* word : c.words)
            words += std::string(word) + " ";
        SCOPED_TRACE(words);
        RunSettings settings;
        // Capture has to begin before the parse, since the usage text is printed during the call.
        testing::internal::CaptureStdout();
        int result = ParseCommandLineWords(static_cast<int>(c.words.size()), c.words.data(), settings);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        // The comparison is exact, so a parse without usage must print nothing at all.
        EXPECT_EQ(out, c.usage ? kUsage : "");
        EXPECT_EQ(settings.silent, c.silent);
        EXPECT_EQ(settings.force, c.force);
        EXPECT_EQ(settings.discover, c.discover);
        EXPECT_EQ(settings.discoveryPath, c.path);
    }
}

TEST(CommandLine, ReleaseTextsGiveOsTags)
{
    // The flag says which distribution's wording is expected, so SUSE text with the Red Hat flag
    // gives an empty tag. The tag keeps just the major release, 5.8 becoming "rhel5", and release
    // 7.9 has no tag.
    const struct {
        const char* text;
        bool redHat;
        const wchar_t* tag;
    } cases[] = {
        {"Red Hat Enterprise Linux Server release 5.8 (Tikanga)\n", true, L"rhel5"},
        {"Red Hat Enterprise Linux AS release 4 (Nahant)\n", true, L"rhel4"},
        {"Red Hat Enterprise Linux Server release 6.2\n\n", true, L"rhel6"},
        {"Red Hat Enterprise Linux Server release 7.9\n", true, L""},
        {"SUSE Linux Enterprise Server 11 (x86_64)\nVERSION = 11\n", false, L"sles11"},
        {"SUSE Linux Enterprise Server 10 (x86_64)\n", false, L"sles10"},
        {"SUSE Linux Enterprise Server 11\n", true, L""},
        {"", false, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OsTagOf(c.text, c.redHat), c.tag);
    }
}

}  // namespace
