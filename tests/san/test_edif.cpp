// EDIF configuration file: lines to nodes to written lines, parser state per file, secrets, file mode.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "edifconfig.h"
#include "trace_capture.h"

namespace {

std::string TempPath(const std::string& name)
{
    mkdir(KESTRA_TEST_TMP, 0755);
    return std::string(KESTRA_TEST_TMP) + "/edif-" + name;
}

void WriteText(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // parser opens the file.
    std::ofstream(path, std::ios::trunc) << text;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the first node whose name matches exactly, case included, or null. The node still
// belongs to the list.
EDIFCONF* FindName(EDIFCONF* list, const char* name)
{
    for (; list != nullptr; list = list->next) {
        if (strcmp(reinterpret_cast<const char*>(list->name), name) == 0)
            return list;
    }
    return nullptr;
}

// The parser is given context followed by line. The node is then looked up by name, and written is
// the text, indentation included, that must appear when the list is written back.
struct LineCase {
    const char* context;  // lines before the one under test
    const char* line;
    const char* name;
    SD_INT16 group;
    SD_INT16 type;
    SD_UINT8 disabled;
    const char* written;
};

// A line starting with # is either a note or a switched-off setting, depending on its group. In
// rekey_1, "# rekey_time = 600" becomes a disabled integer node called rekey_time, while "#
// shared_secret = x" in shared_secret_1 stays a comment whose name is the whole line. The contexts
// leave their braces open, which the parser must accept.
const LineCase kLineCases[] = {
    {"", "# just a note", "# just a note", 0, EDIF_TYPE_COMMENT, 1, "# just a note\n"},
    {"auth-els\n{\n", "load = 1", "load", 1, EDIF_TYPE_INTEGER, 0, "   load = 1\n"},
    {"auth-els\n{\n", "# says nothing", "# says nothing", 1, EDIF_TYPE_COMMENT, 1, "   # says nothing\n"},
    {"rekey_config\n{\n   rekey_1\n   {\n", "# rekey_time = 600", "rekey_time", 5, EDIF_TYPE_INTEGER, 1,
     "            # rekey_time = 600\n"},
    {"disabled_remotes\n{\n   remote_1\n   {\n", "wwpn = 21:00:00:24", "wwpn", 3, EDIF_TYPE_STRING, 0,
     "            wwpn = 21:00:00:24\n"},
    {"algorithm_config\n{\n", "esp_proposal = aes256", "esp_proposal", 9, EDIF_TYPE_STRING, 0,
     "      esp_proposal = aes256\n"},
    {"shared_secret_config\n{\n   shared_secret_1\n   {\n", "# shared_secret = x", "# shared_secret = x", 7,
     EDIF_TYPE_COMMENT, 1, "            # shared_secret = x\n"},
};

TEST(EdifConfig, LineToNodeToWrittenLine)
{
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.line);
        std::string in = TempPath("line.conf");
        std::string out = TempPath("line.out");
        WriteText(in, std::string(c.context) + c.line + "\n");
        EDIFCONF* list = nullptr;
        ASSERT_EQ(CoreEDifConfigCreateListFromFile(&list, in.c_str()), 1);
        EDIFCONF* node = FindName(list, c.name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->group, c.group);
        EXPECT_EQ(node->type, c.type);
        EXPECT_EQ(node->value.disabled, c.disabled);
        ASSERT_EQ(CoreEDifConfigWriteToFile(list, out.c_str()), 1);
        // The output also holds the section lines of the context, hence a search instead of a
        // comparison; the whole text is printed on a mismatch.
        EXPECT_NE(ReadText(out).find(c.written), std::string::npos) << ReadText(out);
        CoreEDifConfigDestroyList(&list);
        EXPECT_EQ(list, nullptr);
    }
}

TEST(EdifConfig, SecondFileStartsInGroupZero)
{
    std::string first = TempPath("first.conf");
    std::string second = TempPath("second.conf");
    // This file ends inside two open blocks. Parser state kept from it would put the note of the
    // second file in group 5, where the rekey_1 lines belong, instead of group 0.
    WriteText(first, "rekey_config\n{\n   rekey_1\n   {\n");
    WriteText(second, "# leading note\nauth-els\n");
    EDIFCONF* list = nullptr;
    ASSERT_EQ(CoreEDifConfigCreateListFromFile(&list, first.c_str()), 1);
    // The list of the first file is passed in again without being destroyed. The size of 2 below
    // counts the note and auth-els, so the new nodes replace the old ones and are not appended.
    ASSERT_EQ(CoreEDifConfigCreateListFromFile(&list, second.c_str()), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->group, 0);
    EXPECT_EQ(list->idx, 0);
    EXPECT_EQ(configGetConfigListSize(list), 2);
    CoreEDifConfigDestroyList(&list);
}

TEST(EdifConfig, SecretNeverTracedAndFileKeptPrivate)
{
    std::string in = TempPath("secret.conf");
    std::string out = TempPath("secret.out");
    // Opening an existing file keeps its mode, so it has to be gone for the 0600 below to show
    // what the writer itself sets.
    unlink(out.c_str());
    WriteText(in, "shared_secret_config\n{\n   shared_secret_1\n   {\n      shared_secret = TopSecret123\n   }\n}\n");
    sanfake::trace().clear();
    EDIFCONF* list = nullptr;
    ASSERT_EQ(CoreEDifConfigCreateListFromFile(&list, in.c_str()), 1);
    EDIFCONF* secret = FindName(list, "shared_secret");
    ASSERT_NE(secret, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(CoreConfigGetString(secret)), "TopSecret123");
    // Display puts the list in the trace, where the secret must appear as asterisks. The trace is
    // checked after writing and destroying, so those steps are covered too.
    CoreEDifConfigDisplay(list);
    ASSERT_EQ(CoreEDifConfigWriteToFile(list, out.c_str()), 1);
    CoreEDifConfigDestroyList(&list);
    EXPECT_FALSE(sanfake::TraceHas("TopSecret123"));
    EXPECT_TRUE(sanfake::TraceHas("********"));
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Masking is for the trace; the written file must hold the real secret or the configuration
    // would be lost.
    EXPECT_NE(ReadText(out).find("shared_secret = TopSecret123"), std::string::npos);
}

TEST(EdifConfig, OverlongLineRefusesTheFile)
{
    std::string in = TempPath("long.conf");
    // The line is 10 characters over the limit and follows a valid one. The file as a whole is
    // refused with -1; the long line is neither cut nor skipped.
    WriteText(in, "auth-els\n" + std::string(EDIF_MAX_LINE + 10, 'x') + "\n");
    EDIFCONF* list = nullptr;
    EXPECT_EQ(CoreEDifConfigCreateListFromFile(&list, in.c_str()), -1);
    CoreEDifConfigDestroyList(&list);
    // A directory opens for reading on Linux but is no configuration file. It gives -2 like a
    // missing file, apart from the -1 for bad content.
    EXPECT_EQ(CoreEDifConfigCreateListFromFile(&list, KESTRA_TEST_TMP), -2);
    EXPECT_EQ(CoreEDifConfigCreateListFromFile(&list, TempPath("missing.conf").c_str()), -2);
}

TEST(EdifConfig, EmptyListWritesNoFile)
{
    std::string out = TempPath("empty.out");
    unlink(out.c_str());
    // An empty list gives 0, not the 1 of a written file, and must not leave an empty file behind.
    EXPECT_EQ(CoreEDifConfigWriteToFile(nullptr, out.c_str()), 0);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

TEST(EdifConfig, DeleteUnlinksTheFirstNodeToo)
{
    EDIFCONF* list = nullptr;
    ASSERT_EQ(configAdd(&list, "auth-els", 1, EDIF_TYPE_SECTION, 0), 1);
    ASSERT_EQ(configAdd(&list, "load", 1, EDIF_TYPE_STRING, 1), 1);
    // The name is matched without regard to case. The node is taken out of the list and handed to
    // the caller, who must destroy it; its next pointer is null, so destroying it does not free
    // the remaining nodes.
    EDIFCONF* first = configDelete(&list, "AUTH-ELS", 1, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->next, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(list->name), "load");
    CoreEDifConfigDestroyList(&first);
    // The node was added with 1 as its last argument, so asking for 7 finds nothing although name
    // and group match.
    EXPECT_EQ(configDelete(&list, "load", 1, 7), nullptr);
    CoreEDifConfigDestroyList(&list);
}

TEST(EdifConfig, NextFreeRemoteStopsAtTheGap)
{
    std::string in = TempPath("remotes.conf");
    WriteText(in, "disabled_remotes\n{\n   remote_1\n   {\n   }\n   remote_2\n   {\n   }\n"
                  "   remote_4\n   {\n   }\n}\n");
    EDIFCONF* list = nullptr;
    ASSERT_EQ(CoreEDifConfigCreateListFromFile(&list, in.c_str()), 1);
    SD_INT32 index = -1;
    EDIFCONF* node = configGetDisabledRemotesGroupIndex(list, "remote_", nullptr, 3, &index);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->nameid, 3);
    EXPECT_EQ(index, 7);
    // The fourth argument is the group. Remotes are in group 3, so group 5 has none and the answer
    // is null.
    EXPECT_EQ(configGetDisabledRemotesGroupIndex(list, "remote_", nullptr, 5, &index), nullptr);
    // 1 means the name is free and 0 that it is taken; the comparison ignores case, as REMOTE_2
    // shows.
    EXPECT_EQ(configValidateGroupName(list, "remote_3", 3), 1);
    EXPECT_EQ(configValidateGroupName(list, "REMOTE_2", 3), 0);
    CoreEDifConfigDestroyList(&list);
}

}  // namespace
