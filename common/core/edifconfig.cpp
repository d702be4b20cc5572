// EDIF configuration file: reader, parser, list edits and writer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "corestrings.h"
#include "devicelist.h"
#include "edifconfig.h"

namespace {

const char kMask[] = "********";

// Parser state, kept across the lines of one file and reset for each file.
struct ParseState {
    // Set from the keyword table, then changed by closing braces. Brace, comment and loose value
    // nodes are filed under it.
    SD_INT16 group;
    SD_INT16 type;
    // Index the next node will get, so index - 1 names the node added last.
    SD_INT16 index;
    // Opening and closing braces are counted over the whole file; ParseBrace compares the two
    // totals while group 3 is current.
    SD_INT32 lbraces;
    SD_INT32 rbraces;
    // Mode given to the next stored value. A commented-out member sets it to disabled, and
    // ParseValue puts it back to active after one value.
    SD_UINT8 mode;
    // Last recognised keyword; ParseValue looks up the node to fill by this name.
    char keyword[EDIF_MAX_LINE + 1];
};

// Shared by the parsing helpers, so a direct call to CoreConfigParseString carries on from
// whatever the previous line left here.
ParseState g_parse;

char* Text(SD_INT8* text) { return reinterpret_cast<char*>(text); }
const char* Text(const SD_INT8* text) { return reinterpret_cast<const char*>(text); }

// Returns a copy the caller must release with CoreFree, or NULL when allocation fails. The text
// itself must not be NULL.
SD_INT8* CopyText(const char* text)
{
    size_t length = strlen(text);
    char* copy = static_cast<char*>(CoreZMalloc(length + 1));
    if (copy != NULL)
        memcpy(copy, text, length + 1);
    return reinterpret_cast<SD_INT8*>(copy);
}

// Ignores case, and a NULL on either side matches nothing.
bool SameName(const SD_INT8* a, const char* b) { return a != NULL && b != NULL && strcasecmp(Text(a), b) == 0; }
// Substring test that, unlike SameName, is case-sensitive.
bool HasPart(const SD_INT8* a, const char* b) { return a != NULL && b != NULL && strstr(Text(a), b) != NULL; }

// Member keys whose values are never traced.
bool IsSecretKey(const char* key)
{
    // Names accepted by the two shared-secret section tests are let through first, so they stay
    // readable in the trace even if they contain "secret".
    if (key == NULL || CoreIsSharedSecretConfigGroupStr(key) || CoreIsSharedSecretGroupStr(key))
        return false;
    return strcasestr(key, "secret") != NULL || strcasestr(key, "password") != NULL;
}

// The line as it may be traced: the value of a secret key is masked.
std::string MaskedLine(const char* line)
{
    // Without an assignment there is no value to hide. Otherwise everything after the first '=' is
    // replaced: "# password = abc" gives the key "password" and is traced as "# password =
    // ********".
    const char* assign = strchr(line, '=');
    if (assign == NULL)
        return line;
    std::string key(line, static_cast<size_t>(assign - line));
    // Stripping comment marks as well as blanks lets a commented-out secret be recognised too. If
    // nothing but those characters precedes the '=', first is npos and the key becomes empty.
    size_t first = key.find_first_not_of(" \t#!");
    size_t last = key.find_last_not_of(" \t");
    key = first == std::string::npos ? "" : key.substr(first, last - first + 1);
    if (!IsSecretKey(key.c_str()))
        return line;
    return std::string(line, static_cast<size_t>(assign - line + 1)) + " " + kMask;
}

// Gives 0 for names without "remote_" and also when the copy fails. The lookup works on a
// temporary writable copy, which is freed here.
SD_INT16 RemoteNameId(const char* name)
{
    if (strstr(name, "remote_") == NULL)
        return 0;
    SD_INT8* copy = CopyText(name);
    if (copy == NULL)
        return 0;
    SD_INT16 id = CoreGetRemoteNameID(Text(copy));
    CoreFree(copy);
    return id;
}

// Builds an unlinked node that owns its own copy of the name. Nothing here sets next, and
// configAdd links the node as it is, so the end of the list relies on CoreZMalloc returning zeroed
// memory.
EDIFCONF* NewNode(const char* name, SD_INT16 group, SD_INT16 type, SD_INT16 index)
{
    if (name == NULL)
        return NULL;
    EDIFCONF* node = static_cast<EDIFCONF*>(CoreZMalloc(sizeof(EDIFCONF)));
    if (node == NULL)
        return NULL;
    node->name = CopyText(name);
    // A node never exists without a name; other code passes node->name on without checking it.
    if (node->name == NULL) {
        CoreFree(node);
        return NULL;
    }
    node->group = group;
    node->type = type;
    node->idx = index;
    node->nameid = RemoteNameId(name);
    // Comment nodes count as disabled from the start, before any value is set.
    if (type == EDIF_TYPE_COMMENT)
        node->value.disabled = EDIF_MODE_DISABLED;
    return node;
}

// Releases the node and the strings it owns but does not follow next, so a caller walking a list
// must save that link first.
void FreeNode(EDIFCONF* node)
{
    CoreFree(node->name);
    CoreFree(node->parent);
    CoreFree(node->value.sval);
    CoreFree(node);
}

bool EmptyList(const void* list, const char* caller)
{
    if (list != NULL)
        return false;
    CoreLogMessage(CORE_MSG_DEBUG, "%s: List is empty!", caller);
    return true;
}

// Starts the found entry of a group (NULL stays NULL) as the first of its name; *index gets position.
EDIFCONF* StartGroupEntry(EDIFCONF* node, SD_INT32 position, SD_INT32* index)
{
    if (node == NULL)
        return NULL;
    // The search writes to the node it found, replacing any earlier nameid and count.
    node->nameid = 1;
    node->count = 0;
    if (index != NULL)
        *index = position;
    return node;
}

// Pairs a word test with the group and type given to a node whose name passes it.
struct Keyword {
    BOOL (*test)(const char*);
    SD_INT16 group;
    SD_INT16 type;
};

// FindKeyword takes the first row whose test accepts the word, so the order decides which group
// and type win when two tests overlap.
const Keyword kKeywords[] = {
    {CoreIsAuthElsGroupStr, 1, EDIF_TYPE_SECTION},
    {CoreIsAuthElsMemberGroupStr, 1, EDIF_TYPE_STRING},
    {CoreIsDisabledRemotesGroupStr, 2, EDIF_TYPE_SECTION},
    {CoreIsRekeyConfigGroupStr, 4, EDIF_TYPE_SECTION},
    {CoreIsRemoteMemberGroupStr, 3, EDIF_TYPE_SECTION},
    {CoreIsRekeyMemberGroupStr, 5, EDIF_TYPE_SECTION},
    {CoreIsDisabledRemoteGroupMemberStr, 3, EDIF_TYPE_STRING},
    {CoreIsRekeyConfigGroupMemberStr, 5, EDIF_TYPE_STRING},
    {CoreIsSharedSecretConfigGroupStr, 6, EDIF_TYPE_SECTION},
    {CoreIsSharedSecretGroupStr, 7, EDIF_TYPE_SECTION},
    {CoreIsSharedSecretGroupMemberStr, 7, EDIF_TYPE_STRING},
    {CoreIsAlgorithmConfigGroupStr, 8, EDIF_TYPE_SECTION},
    {CoreIsAlgorithmConfigGroupMemberStr, 9, EDIF_TYPE_STRING},
};

const Keyword* FindKeyword(const char* word)
{
    for (const Keyword& keyword : kKeywords) {
        if (keyword.test(word))
            return &keyword;
    }
    // NULL makes the parser treat the token as a value instead of a name.
    return NULL;
}

// Members that turn a commented-out line into a comment node.
bool CommentsOutWholeLine(const char* word)
{
    // A commented-out keyword outside these tests is still parsed as a normal node, and may then
    // be marked disabled by ParseKeyword.
    return CoreIsAuthElsMemberGroupStr(word) || CoreIsSharedSecretGroupMemberStr(word) ||
           CoreIsAlgorithmConfigGroupMemberStr(word) || CoreIsRekeyMemberGroupStr(word);
}

void AddParsed(EDIFCONF** head, const char* name, SD_INT16 group, SD_INT16 type)
{
    // The index moves on only when a node was really appended, so a failed allocation leaves no
    // gap in the numbering.
    if (configAdd(head, name, group, type, g_parse.index) == 1)
        ++g_parse.index;
}

// Maps a group to the one that encloses it: 5 falls back to 4 and 7 to 6, while 4, 6 and 8 return
// to 1. Group 3 stays unchanged here because ParseBrace decides by brace count when it ends.
SD_INT16 GroupAfterClosingBrace(SD_INT16 group)
{
    switch (group) {
    case 4: return 1;
    case 5: return 4;
    case 6: return 1;
    case 7: return 6;
    case 8: return 1;
    // Algorithm members switch the parser from group 8 to 9 without a brace of their own, so one
    // closing brace has to leave both.
    case 9: return 1;
    default: return group;
    }
}

// Each brace becomes a section node named by the text from the brace to the end of the line, which
// lets the writer print it back as read.
void ParseBrace(EDIFCONF** head, char brace, const char* rest)
{
    if (brace == '{') {
        ++g_parse.lbraces;
        CoreLogMessage(CORE_MSG_DEBUG, "CoreConfigParseString: '%c' is a left brace group=%d", brace, g_parse.group);
        AddParsed(head, rest, g_parse.group, EDIF_TYPE_SECTION);
        return;
    }
    ++g_parse.rbraces;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreConfigParseString: '%c' closes group=%d", brace, g_parse.group);
    // Group 3 blocks sit inside group 2, and the totals tell which one is closing. With two braces
    // opened, the first '}' makes 1 against 2 and the group stays 3; the second makes 2 against 2,
    // so the group becomes 2 before the node is added and the brace belongs to the outer section.
    if (g_parse.group == 3 && g_parse.rbraces == g_parse.lbraces) {
        g_parse.group = 2;
        AddParsed(head, rest, g_parse.group, EDIF_TYPE_SECTION);
        return;
    }
    // The node is added before the group changes, so the closing brace is filed under the section
    // it closes.
    AddParsed(head, rest, g_parse.group, EDIF_TYPE_SECTION);
    g_parse.group = GroupAfterClosingBrace(g_parse.group);
}

void ParseValue(EDIFCONF** head, const char* value)
{
    // The value belongs to the node added last. After the keyword took index 7, g_parse.index is 8
    // and the search asks for 7, together with the keyword's name and group.
    SD_INT16 index = static_cast<SD_INT16>(g_parse.index - 1);
    if (CoreIsIntegerStr(value)) {
        CoreEDifConfigSetInteger(*head, g_parse.keyword, static_cast<SD_INT32>(strtol(value, NULL, 10)),
                                 g_parse.group, index, g_parse.mode);
    } else {
        // The string value of a "vmware" key, in any letter case, is marked with its own mode
        // instead of the current one.
        SD_UINT8 mode =
            strcasecmp(g_parse.keyword, "vmware") == 0 ? static_cast<SD_UINT8>(EDIF_MODE_VMWARE) : g_parse.mode;
        // If the last node is not the current keyword's, for instance because a brace node came
        // between, the text is kept as a node of its own with the current group and type.
        if (CoreEDifConfigSetString(*head, g_parse.keyword, value, g_parse.group, index, mode) != 1)
            AddParsed(head, value, g_parse.group, g_parse.type);
    }
    // Otherwise the disabled state of one commented-out member would spread to the values that
    // follow.
    g_parse.mode = EDIF_MODE_ACTIVE;
}

// Next token of the line: a run of non-delimiter characters or one delimiter; empty at the end.
const char* NextToken(const char* p, std::string& token)
{
    token.clear();
    // Leading blanks are dropped before the delimiter test, so a blank is never returned as a
    // token, even if it counts as a delimiter.
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '\0')
        return p;
    if (CoreIsDelimiterChar(*p)) {
        token.assign(1, *p);
        return p + 1;
    }
    const char* start = p;
    while (*p != '\0' && !CoreIsDelimiterChar(*p))
        ++p;
    token.assign(start, static_cast<size_t>(p - start));
    // Trims the blanks left before the next delimiter, such as the one between a name and its '='.
    // The token cannot become empty, since it starts with a non-blank character.
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
        token.pop_back();
    return p;
}

bool ParseKeyword(EDIFCONF** head, const Keyword& keyword, const char* word, bool commented, const char* line)
{
    // The whole line becomes one comment node, and false tells the caller to stop: parsing on
    // would store parts of the same line twice.
    if (commented && CommentsOutWholeLine(word)) {
        AddParsed(head, line, g_parse.group, EDIF_TYPE_COMMENT);
        return false;
    }
    AddParsed(head, word, keyword.group, keyword.type);
    // Group, type and keyword must describe the node just added before the next token is read,
    // because ParseValue uses them to find it.
    g_parse.group = keyword.group;
    g_parse.type = keyword.type;
    snprintf(g_parse.keyword, sizeof(g_parse.keyword), "%s", word);
    // These commented-out members stay real nodes with a disabled value. The mode is held until
    // the value token arrives, and WriteNode later puts the "# " back in front.
    if (commented && (CoreIsDisabledRemoteGroupMemberStr(word) || CoreIsRekeyConfigGroupMemberStr(word)))
        g_parse.mode = EDIF_MODE_DISABLED;
    return true;
}

// All zeros is the starting state: group 0 before any section, index 0 for the first node and no
// keyword yet.
void ResetParser() { memset(&g_parse, 0, sizeof(g_parse)); }

// Reads one line into buffer; 1 a line, 0 end of file, -1 a line longer than the buffer or a read error.
int ReadLine(FILE* file, char* buffer, size_t size)
{
    if (fgets(buffer, static_cast<int>(size), file) == NULL)
        return ferror(file) ? -1 : 0;
    size_t length = strlen(buffer);
    // Both "\n" and "\r\n" endings are removed, so the parser sees the same text either way.
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[--length] = '\0';
        if (length > 0 && buffer[length - 1] == '\r')
            buffer[--length] = '\0';
        return 1;
    }
    // No newline is fine for the last line of the file. Anywhere else it means the buffer filled
    // up before the line ended.
    return feof(file) ? 1 : -1;
}

// Sections and their members have separate columns: in group 5 a section is indented by 6 blanks
// and a member by 12. Comment nodes use the member column, and groups outside 0 to 9 get 12
// blanks.
const char* Indent(SD_INT16 group, SD_INT16 type)
{
    static const char* const kSection[] = {"", "", "   ", "      ", "   ", "      ", "   ", "      ", "   ", "   "};
    static const char* const kMember[] = {"", "   ", "      ", "            ", "      ", "            ",
                                          "      ", "            ", "      ", "      "};
    if (group < 0 || group > 9)
        return "            ";
    return type == EDIF_TYPE_SECTION ? kSection[group] : kMember[group];
}

const char* SkipBlanks(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

// A comment's replacement text when one was set, else the text read.
const char* CommentText(const EDIFCONF* node)
{
    return node->value.sval != NULL ? Text(node->value.sval) : Text(node->name);
}

// Prints one node; a negative result means the write failed. The text comes from the node's type,
// group and disabled mode, so a change here has to stay readable by CoreConfigParseString.
int WriteNode(FILE* file, const EDIFCONF* node)
{
    const char* name = Text(node->name);
    SD_INT16 group = node->group;
    const char* indent = Indent(group, node->type);
    // Any non-zero mode counts as disabled, but only in these groups. In groups 1, 2 and 6 the
    // flag has no effect on the printed line.
    bool disabled = node->value.disabled != 0 && (group == 3 || group == 4 || group == 5 || group == 7 ||
                                                  group == 8 || group == 9);
    if (group < 0 || group > 9)
        return fprintf(file, "%s%s\n", indent, name);
    switch (node->type) {
    case EDIF_TYPE_SECTION:
        if (fprintf(file, "%s%s\n", indent, name) < 0)
            return -1;
        // The option asks for an opening brace on its own line under the header, for sections that
        // have no brace node of their own in the list. Group 9 ignores it.
        if (group != 9 && configGetOption(node, EDIF_OPTION_OPEN_BRACE))
            return fprintf(file, "%s{\n", indent);
        return 0;
    case EDIF_TYPE_INTEGER:
        return fprintf(file, "%s%s%s = %d\n", indent, disabled ? "# " : "", SkipBlanks(name), node->value.ival);
    case EDIF_TYPE_STRING: {
        const char* value = node->value.sval != NULL ? Text(node->value.sval) : "";
        // Disabled group 7 entries are printed without blanks around the '=', as in "#
        // name=value", unlike the "# name = value" of other groups.
        if (disabled && group == 7)
            return fprintf(file, "%s# %s=%s\n", indent, name, value);
        return fprintf(file, "%s%s%s = %s\n", indent, disabled ? "# " : "", name, value);
    }
    case EDIF_TYPE_COMMENT:
        name = CommentText(node);
        // In groups 0 and 1 the comment's own leading blanks are dropped, so that only the indent
        // decides its column.
        return fprintf(file, "%s%s\n", indent, group <= 1 ? SkipBlanks(name) : name);
    default:
        return fprintf(file, "            %s\n", name);
    }
}

// The first node after the first one that opens the section that is a member; index gets its position.
template <typename Opens, typename IsMember>
EDIFCONF* FindAfterSection(EDIFCONF* list, Opens opens, IsMember isMember, SD_INT32* index)
{
    // The opening node itself is never tested as a member. Once it has been seen, the search runs
    // to the end of the list, and the position counts from 0 at the list head, not at the section.
    bool inSection = false;
    SD_INT32 position = 0;
    for (EDIFCONF* node = list; node != NULL; node = node->next, ++position) {
        if (!inSection) {
            inSection = opens(node);
            continue;
        }
        if (isMember(node)) {
            if (index != NULL)
                *index = position;
            return node;
        }
    }
    return NULL;
}

}  // namespace

// Returns 1 when the file was read to its end, -2 when it could not be opened, and -1 after a read
// error or an overlong line. On -1 the nodes parsed so far stay in the list and belong to the
// caller.
SD_INT32 CoreEDifConfigCreateListFromFile(EDIFCONF** head, const char* path)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreEDifConfigCreateListFromFile: Enter...");
    SD_INT32 result = -2;
    FILE* file = (head != NULL && path != NULL) ? fopen(path, "r") : NULL;
    struct stat info;
    // On some platforms fopen succeeds on a directory when reading, so that case is ruled out here
    // and reported like a file that cannot be opened.
    if (file != NULL && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
        fclose(file);
        file = NULL;
    }
    if (file != NULL) {
        // The old list is dropped only once the new file is open, so a result of -2 leaves the
        // caller's list as it was. *head must therefore be NULL or a valid list on entry.
        CoreEDifConfigDestroyList(head);
        ResetParser();
        // Room for EDIF_MAX_LINE characters plus the newline and the terminator.
        std::vector<char> line(EDIF_MAX_LINE + 2);
        int got;
        while ((got = ReadLine(file, line.data(), line.size())) == 1)
            CoreConfigParseString(head, line.data());
        result = got == 0 ? 1 : -1;
        CoreEDifConfigResyncList(*head);
        fclose(file);
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreEDifConfigCreateListFromFile: return %d", result);
    return result;
}

// Turns one line into nodes: a keyword adds a node, a later value token fills it, and braces
// change the current group. Lines must arrive in file order, because the group and index come from
// the lines before.
void CoreConfigParseString(EDIFCONF** head, const char* text)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreConfigParseString: Enter...");
    if (head == NULL || text == NULL)
        return;
    // Trimming changes the buffer in place, so it works on a private copy and the caller's text
    // stays untouched.
    std::string copy(text);
    std::vector<char> buffer(copy.begin(), copy.end());
    buffer.push_back('\0');
    char* line = buffer.data();
    CoreTrim(line);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreConfigParseString: str=%s len=%d", MaskedLine(line).c_str(),
                   static_cast<int>(strlen(line)));
    bool commented = CoreIsCommentChar(line[0]);
    // With no '=' the line cannot be a commented-out setting, so it is kept whole, comment
    // character included, under the current group.
    if (commented && strchr(line, '=') == NULL) {
        AddParsed(head, line, g_parse.group, EDIF_TYPE_COMMENT);
        CoreLogMessage(CORE_MSG_DEBUG, "CoreConfigParseString: Return ");
        return;
    }
    std::string token;
    // Skipping the comment character lets "# name = value" run through the same token loop as an
    // active line; the commented flag remembers the difference.
    const char* p = commented ? line + 1 : line;
    while (true) {
        const char* start = p;
        p = NextToken(p, token);
        if (token.empty())
            break;
        if (token.size() == 1 && CoreIsDelimiterChar(token[0])) {
            char c = token[0];
            if (c == '{' || c == '}') {
                // start still points before the brace, while p has already moved past it, so the
                // node's name includes the brace itself.
                ParseBrace(head, c, SkipBlanks(start));
                CoreLogMessage(CORE_MSG_DEBUG, "CoreConfigParseString: group=%d lbraces=%d rbraces=%d",
                               g_parse.group, g_parse.lbraces, g_parse.rbraces);
            } else if (CoreIsAssignmentChar(c)) {
                CoreLogMessage(CORE_MSG_DEBUG, "CoreConfigParseString: '%c' is an assignment", c);
            }
            continue;
        }
        if (token.size() == 1 && CoreIsOperatorChar(token[0])) {
            CoreLogMessage(CORE_MSG_DEBUG, "CoreConfigParseString: '%c' is an operator", token[0]);
            continue;
        }
        const Keyword* keyword = FindKeyword(token.c_str());
        if (keyword != NULL) {
            if (!ParseKeyword(head, *keyword, token.c_str(), commented, line))
                break;
        } else {
            ParseValue(head, token.c_str());
        }
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreConfigParseString: Return ");
}

// Returns 1 on success, 0 for an empty list and -1 on failure. The text goes to a temporary file
// that replaces the target only when complete, so a failed write leaves the previous configuration
// in place.
SD_INT32 CoreEDifConfigWriteToFile(EDIFCONF* list, const char* path)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreEDifConfigWriteToFile: Enter...");
    if (list == NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreEDifConfigWriteToFile: List is empty!");
        return 0;
    }
    if (path == NULL)
        return -1;
    // The temporary name sits in the target's directory, which keeps both on one file system as
    // rename requires. mkstemp needs the six trailing X characters and overwrites them, hence the
    // writable buffer.
    std::string temp = std::string(path) + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    FILE* file = fd >= 0 ? fdopen(fd, "w+") : NULL;
    if (file == NULL) {
        // When fdopen fails, the descriptor and the file made by mkstemp still exist and must be
        // cleaned up separately.
        if (fd >= 0) {
            close(fd);
            unlink(name.data());
        }
        CoreLogMessage(CORE_MSG_DEBUG, "CoreEDifConfigWriteToFile: Cannot create %s (%s)", path, strerror(errno));
        return -1;
    }
    // Writing also renumbers the caller's list, so index values remembered from before the call
    // may no longer match.
    CoreEDifConfigResyncList(list);
    // The new file is readable and writable by its owner alone, whatever permissions the replaced
    // file had.
    bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    for (const EDIFCONF* node = list; ok && node != NULL; node = node->next)
        ok = WriteNode(file, node) >= 0;
    ok = ok && fputs("\n", file) >= 0;
    // Flush and close stand on the left of && so that they run even after an earlier failure.
    // Buffered data may fail only at this point, so both results must be known before the rename.
    ok = (fflush(file) == 0) && ok;
    ok = (fclose(file) == 0) && ok;
    ok = ok && rename(name.data(), path) == 0;
    if (!ok) {
        unlink(name.data());
        CoreLogMessage(CORE_MSG_DEBUG, "CoreEDifConfigWriteToFile: Cannot write %s", path);
        return -1;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreEDifConfigWriteToFile: Exit.");
    return 1;
}

void CoreEDifConfigDisplay(const EDIFCONF* list)
{
    if (EmptyList(list, "CoreEDifConfigDisplay"))
        return;
    for (const EDIFCONF* node = list; node != NULL; node = node->next) {
        const char* name = Text(node->name);
        bool secret = IsSecretKey(name);
        if (node->type == EDIF_TYPE_INTEGER) {
            // The mask is text, so a secret integer needs a %s format in place of %d.
            if (secret)
                CoreLogMessage(CORE_MSG_DEBUG, "%s%s = %s [idx=%d group=%d]", Indent(node->group, node->type), name,
                               kMask, node->idx, node->group);
            else
                CoreLogMessage(CORE_MSG_DEBUG, "%s%s = %d [idx=%d group=%d]", Indent(node->group, node->type), name,
                               node->value.ival, node->idx, node->group);
        } else if (node->type == EDIF_TYPE_STRING) {
            const char* value = secret ? kMask : (node->value.sval != NULL ? Text(node->value.sval) : "");
            CoreLogMessage(CORE_MSG_DEBUG, "%s%s = %s [idx=%d group=%d disabled=%d]",
                           Indent(node->group, node->type), name, value, node->idx, node->group,
                           node->value.disabled);
        } else {
            // A comment may hold a whole commented-out "key = value" line, so its text passes
            // through MaskedLine before being traced.
            const char* text = node->type == EDIF_TYPE_COMMENT ? CommentText(node) : name;
            CoreLogMessage(CORE_MSG_DEBUG, "%s%s [idx=%d group=%d type=%d]", Indent(node->group, node->type),
                           MaskedLine(text).c_str(), node->idx, node->group, node->type);
        }
    }
}

void CoreEDifConfigDestroyList(EDIFCONF** head)
{
    if (head == NULL)
        return;
    EDIFCONF* node = *head;
    while (node != NULL) {
        // The link is read before FreeNode releases the node that holds it.
        EDIFCONF* next = node->next;
        CoreLogMessage(CORE_MSG_DEBUG, "CoreEDifConfigDestroyList: Deleting pIter name=%s idx=%d",
                       MaskedLine(Text(node->name)).c_str(), node->idx);
        FreeNode(node);
        node = next;
    }
    *head = NULL;
}

// Makes idx equal to the position counted from 0. Inserting, pushing and deleting do not renumber
// by themselves, while configSearch and configDelete match on idx, so call this after such edits
// if positions matter.
void CoreEDifConfigResyncList(EDIFCONF* head)
{
    SD_INT16 index = 0;
    for (EDIFCONF* node = head; node != NULL; node = node->next)
        node->idx = index++;
}

SD_INT32 configAdd(EDIFCONF** head, const char* name, SD_INT16 group, SD_INT16 type, SD_INT16 index)
{
    if (head == NULL)
        return 0;
    EDIFCONF* node = NewNode(name, group, type, index);
    if (node == NULL)
        return 0;
    // Walking the links instead of the nodes makes the empty list no special case: tail then still
    // points at the caller's head.
    EDIFCONF** tail = head;
    while (*tail != NULL)
        tail = &(*tail)->next;
    *tail = node;
    return 1;
}

// Links the new node right behind the given one and returns it; the list keeps ownership. The
// index is stored as passed, and later nodes keep theirs. Use configPush to insert before the
// first node.
EDIFCONF* configInsert(EDIFCONF* after, const char* name, SD_INT16 group, SD_INT16 type, SD_INT16 index)
{
    if (EmptyList(after, "configInsert"))
        return NULL;
    EDIFCONF* node = NewNode(name, group, type, index);
    if (node == NULL)
        return NULL;
    node->next = after->next;
    after->next = node;
    return node;
}

SD_INT32 configPush(EDIFCONF** head, const char* name, SD_INT16 group, SD_INT16 type, SD_INT16 index)
{
    if (head == NULL)
        return 0;
    EDIFCONF* node = NewNode(name, group, type, index);
    if (node == NULL)
        return 0;
    node->next = *head;
    *head = node;
    return 1;
}

// Unlinks the node and hands it to the caller, who then has to free it. Name and stored idx must
// both match; the group argument is ignored.
EDIFCONF* configDelete(EDIFCONF** head, const char* name, SD_INT16, SD_INT16 index)
{
    if (head == NULL || EmptyList(*head, "configDelete") || name == NULL)
        return NULL;
    // link is the pointer that leads to the current node, so removing the first node updates *head
    // in the same way as removing a later one.
    for (EDIFCONF** link = head; *link != NULL; link = &(*link)->next) {
        EDIFCONF* node = *link;
        if (SameName(node->name, name) && node->idx == index) {
            *link = node->next;
            node->next = NULL;
            return node;
        }
    }
    return NULL;
}

SD_INT32 configGetConfigListSize(const EDIFCONF* list)
{
    SD_INT32 size = 0;
    for (; list != NULL; list = list->next)
        ++size;
    return size;
}

// The index is compared with the stored idx, not with the position in the list, and all three of
// name, group and index must match.
EDIFCONF* configSearch(EDIFCONF* list, const char* name, SD_INT16 group, SD_INT16 index)
{
    if (EmptyList(list, "configSearch") || name == NULL)
        return NULL;
    for (EDIFCONF* node = list; node != NULL; node = node->next) {
        if (SameName(node->name, name) && node->group == group && node->idx == index)
            return node;
    }
    return NULL;
}

// Returns the first match and its position counted from 0, which may differ from the stored idx.
// Without a match *index is left unchanged.
EDIFCONF* configGetGroupIndex(EDIFCONF* list, const char* name, const char*, SD_INT16 group, SD_INT32* index)
{
    if (EmptyList(list, "configGetGroupIndex") || name == NULL)
        return NULL;
    SD_INT32 position = 0;
    for (EDIFCONF* node = list; node != NULL; node = node->next, ++position) {
        if (SameName(node->name, name) && node->group == group) {
            if (index != NULL)
                *index = position;
            return node;
        }
    }
    return NULL;
}

EDIFCONF* configSearchGroupEntry(EDIFCONF* list, const char* section, const char* member, SD_INT16 group,
                                 SD_INT32* index)
{
    if (EmptyList(list, "configSearchGroupEntry") || section == NULL || member == NULL)
        return NULL;
    // Names that none of these tests accept are refused before the list is searched.
    bool known = CoreIsAuthElsMemberGroupStr(member) || CoreIsDisabledRemoteGroupMemberStr(member) ||
                 CoreIsRekeyConfigGroupMemberStr(member) || CoreIsSharedSecretGroupMemberStr(member) ||
                 CoreIsAlgorithmConfigGroupMemberStr(member) || CoreIsAlgorithmConfigGroupStr(member) ||
                 CoreIsSharedSecretGroupStr(member);
    if (!known)
        return NULL;
    // The section name ignores case and must be in the given group, while the member must match
    // exactly and may be in any group. Comment nodes are passed over.
    return FindAfterSection(
        list, [&](const EDIFCONF* node) { return SameName(node->name, section) && node->group == group; },
        [&](const EDIFCONF* node) { return node->type != EDIF_TYPE_COMMENT && strcmp(Text(node->name), member) == 0; },
        index);
}

EDIFCONF* configSearchSectionEntry(EDIFCONF* list, const char* section, const char* member, SD_INT16 group,
                                   SD_INT32* index)
{
    if (EmptyList(list, "configSearchSectionEntry") || section == NULL || member == NULL)
        return NULL;
    // Here the group applies to the member, not to the section, and brace or header nodes cannot
    // match because a member has to be an integer or a string.
    return FindAfterSection(
        list, [&](const EDIFCONF* node) { return node->type == EDIF_TYPE_SECTION && SameName(node->name, section); },
        [&](const EDIFCONF* node) {
            bool isMember = node->type == EDIF_TYPE_INTEGER || node->type == EDIF_TYPE_STRING;
            return isMember && node->group == group && SameName(node->name, member);
        },
        index);
}

EDIFCONF* configGetDisabledRemotesGroupIndex(EDIFCONF* list, const char* name, const char*, SD_INT16 group,
                                             SD_INT32* index)
{
    if (EmptyList(list, "configGetDisabledRemotesGroupIndex") || name == NULL)
        return NULL;
    SD_INT32 position = 0;
    if (group == 2) {
        for (EDIFCONF* node = list; node != NULL; node = node->next, ++position) {
            if (node->group == 2 && HasPart(node->name, name)) {
                // Group 2 returns the node after the matching header: a header at position 4 gives
                // the node at position 5. If the header is the last node, the result is NULL and
                // *index is not written.
                return StartGroupEntry(node->next, position + 1, index);
            }
        }
        return NULL;
    }
    if (group != 3) {
        CoreLogMessage(CORE_MSG_DEBUG, "configGetDisabledRemotesGroupIndex: Invalid group!");
        return NULL;
    }
    // Group 3 looks for the end of an unbroken run of numbers. With names numbered 1, 2 and 4, the
    // walk stops at 4 because 4 > 2 + 1, and the result is the last group 3 node before it, with
    // nameid 3.
    EDIFCONF* result = NULL;
    SD_INT16 previous = 0;
    SD_INT16 count = 0;
    for (EDIFCONF* node = list; node != NULL; node = node->next, ++position) {
        if (node->group != 3)
            continue;
        if (HasPart(node->name, name)) {
            SD_INT16 number = RemoteNameId(Text(node->name));
            ++count;
            if (number > previous + 1)
                break;
            previous = number;
        }
        // Each group 3 node passed gets the number that would follow the run so far, so the search
        // overwrites nameid values along the way.
        node->nameid = static_cast<SD_INT16>(previous + 1);
        result = node;
        if (index != NULL)
            *index = position;
    }
    if (result != NULL && count > 0) {
        result->count = count;
        CoreLogMessage(CORE_MSG_DEBUG,
                       "configGetDisabledRemotesGroupIndex: Found remote group name=%s nameid=%d group=%d index=%d",
                       Text(result->name), result->nameid, result->group, index != NULL ? *index : 0);
    }
    return result;
}

EDIFCONF* configGetRekeyGroupIndex(EDIFCONF* list, const char* name, const char* member, SD_INT16 group,
                                   SD_INT32* index)
{
    if (EmptyList(list, "configGetRekeyGroupIndex"))
        return NULL;
    if (group != 4 && group != 5) {
        CoreLogMessage(CORE_MSG_DEBUG, "configGetRekeyGroupIndex: Invalid group!");
        return NULL;
    }
    // Group 5 is searched by member name and group 4 by section name, so only the one in use has
    // to be non-NULL.
    const char* wanted = group == 5 ? member : name;
    if (wanted == NULL)
        return NULL;
    SD_INT32 position = 0;
    for (EDIFCONF* node = list; node != NULL; node = node->next, ++position) {
        if (node->group != group || !HasPart(node->name, wanted))
            continue;
        EDIFCONF* result = node;
        // For group 4 the match is a header and the entry starts one node later, so node and
        // position move together: a header at 7 gives index 8.
        if (group == 4) {
            result = node->next;
            ++position;
        }
        return StartGroupEntry(result, position, index);
    }
    return NULL;
}

namespace {

EDIFCONF* FirstInGroupContaining(EDIFCONF* list, const char* caller, const char* member, SD_INT16 group,
                                 SD_INT16 first, SD_INT32* index)
{
    if (EmptyList(list, caller) || member == NULL)
        return NULL;
    // Accepts a section's group and the one after it, so first = 6 allows 6 and 7, and first = 8
    // allows 8 and 9.
    if (group != first && group != first + 1) {
        CoreLogMessage(CORE_MSG_DEBUG, "%s: Invalid group!", caller);
        return NULL;
    }
    // Counting starts at 1 here, not at 0 as in the other searches: a match on the third node
    // gives index 3.
    SD_INT32 position = 1;
    for (EDIFCONF* node = list; node != NULL; node = node->next, ++position) {
        if (node->group == group && HasPart(node->name, member)) {
            return StartGroupEntry(node, position, index);
        }
    }
    return NULL;
}

}  // namespace

EDIFCONF* configGetSharedSecretGroupIndex(EDIFCONF* list, const char*, const char* member, SD_INT16 group,
                                          SD_INT32* index)
{
    return FirstInGroupContaining(list, "configGetSharedSecretGroupIndex", member, group, 6, index);
}

EDIFCONF* configGetEncryptionAlgorithmGroupIndex(EDIFCONF* list, const char*, const char* member, SD_INT16 group,
                                                 SD_INT32* index)
{
    return FirstInGroupContaining(list, "configGetEncryptionAlgorithmGroupIndex", member, group, 8, index);
}

// Returns 1 when the name is still free in group 3 or 7. A result of 0 means taken, but also an
// empty list, a NULL name or another group.
SD_INT32 configValidateGroupName(const EDIFCONF* list, const char* name, SD_INT16 group)
{
    if (EmptyList(list, "configValidateGroupName") || name == NULL || (group != 3 && group != 7))
        return 0;
    for (const EDIFCONF* node = list; node != NULL; node = node->next) {
        if (node->group == group && SameName(node->name, name))
            return 0;
    }
    return 1;
}

// Compares string values without regard to case and skips disabled entries, so a commented-out
// value does not count as a duplicate.
SD_INT32 configFindDuplicateStringValue(const EDIFCONF* list, const char* text, SD_INT16 group)
{
    if (EmptyList(list, "configFindDuplicateStringValue") || text == NULL)
        return 0;
    for (const EDIFCONF* node = list; node != NULL; node = node->next) {
        if (node->group == group && node->type == EDIF_TYPE_STRING && node->value.disabled == 0 &&
            SameName(node->value.sval, text))
            return 1;
    }
    return 0;
}

SD_INT32 configGetOption(const EDIFCONF* node, SD_UINT16 bits)
{
    // All requested bits must be set: with options 0x5, asking for 0x4 gives 1 but asking for 0x6
    // gives 0.
    return node != NULL && (node->options & bits) == bits ? 1 : 0;
}

void configSetOption(EDIFCONF* node, SD_UINT16 bits, SD_INT32 set)
{
    if (node == NULL)
        return;
    // Bits outside the mask keep their state: clearing 0x4 from 0x5 leaves 0x1.
    node->options = static_cast<SD_UINT16>(set ? (node->options | bits) : (node->options & ~bits));
}

SD_INT32 CoreEDifConfigSetInteger(EDIFCONF* list, const char* name, SD_INT32 value, SD_INT16 group, SD_INT16 index,
                                  SD_UINT8 mode)
{
    EDIFCONF* node = configSearch(list, name, group, index);
    if (node == NULL)
        return -1;
    // A node holds either a string or an integer, so the old string is released and the type
    // switched. This is how a keyword the table lists as a string becomes an integer node when its
    // value is numeric.
    CoreFree(node->value.sval);
    node->value.sval = NULL;
    node->type = EDIF_TYPE_INTEGER;
    node->value.ival = value;
    node->value.disabled = mode;
    return 1;
}

// Returns -1 when no node has this name, group and index; ParseValue relies on that to store the
// text as a new node.
SD_INT32 CoreEDifConfigSetString(EDIFCONF* list, const char* name, const char* value, SD_INT16 group,
                                 SD_INT16 index, SD_UINT8 mode)
{
    EDIFCONF* node = configSearch(list, name, group, index);
    SD_INT32 result = node != NULL ? __CoreConfigSetString(node, value, mode) : -1;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreConfigSetString: retVal=%d", result);
    return result;
}

SD_INT32 __CoreConfigSetString(EDIFCONF* node, const char* value, SD_UINT8 mode)
{
    if (node == NULL)
        return -1;
    SD_INT8* copy = NULL;
    if (value != NULL) {
        // Copied before the old string is freed, so a caller may pass the node's own current
        // value. A NULL value clears the string.
        copy = CopyText(value);
        if (copy == NULL)
            return 1;
    }
    CoreFree(node->value.sval);
    node->value.sval = copy;
    node->value.disabled = mode;
    // Sections and comments keep their type even when they are given a string.
    if (node->type == EDIF_TYPE_INTEGER || node->type == 3)
        node->type = EDIF_TYPE_STRING;
    return 1;
}

// The pointer still belongs to the node and ends with the next change of its value or with the
// node itself. NULL means another node type or a string without a value.
const SD_INT8* CoreConfigGetString(const EDIFCONF* node)
{
    return node != NULL && node->type == EDIF_TYPE_STRING ? node->value.sval : NULL;
}

// A NULL node gives 0, the same as a node whose mode is 0.
SD_UINT8 CoreConfigGetDisabledMode(const EDIFCONF* node) { return node != NULL ? node->value.disabled : 0; }

SD_INT32 CoreConfigSetDisabledMode(EDIFCONF* node, SD_UINT8 mode)
{
    if (node == NULL)
        return -1;
    node->value.disabled = mode;
    return 1;
}

// Sets replacement text that CommentText prefers over the text read. The name stays as it was, so
// searches still find the comment by its original text.
SD_INT32 __configSetComment(EDIFCONF* node, const char* text)
{
    if (node == NULL || text == NULL || node->type != EDIF_TYPE_COMMENT)
        return -1;
    SD_INT8* copy = CopyText(text);
    if (copy == NULL)
        return -1;
    CoreFree(node->value.sval);
    node->value.sval = copy;
    return 1;
}

SD_INT32 configSetComment(EDIFCONF* list, const char* name, const char* text, SD_INT16 group)
{
    EDIFCONF* node = configSearch(list, name, group, 0);
    return node != NULL ? __CoreConfigSetString(node, text, EDIF_MODE_ACTIVE) : -1;
}

BOOL CoreIsAdapterWithEncryption(const DUZDevice* device)
{
    if (device == NULL)
        return FALSE;
    SD_UINT16 vendor = device->DeviceChipProperty.SubVendorID;
    SD_UINT16 id = device->DeviceChipProperty.SubSystemID;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreIsAdapterWithEncryption: SSVID/SSDID=0x%04x/0x%04x DeviceNXC=0x%04x", vendor,
                   id, static_cast<unsigned>(CoreGetNXCType(device)));
    // Vendor and subsystem ID must match together. The range includes both ends, so 0x02ED is
    // accepted while 0x02EE is not; the IDs beyond it are listed singly.
    if (vendor == 0x1077)
        return (id >= 0x02E8 && id <= 0x02ED) || id == 0x02EF || id == 0x02F1 || id == 0x0308;
    if (vendor == 0x1014)
        return id == 0x06C5 || id == 0x06C6;
    return FALSE;
}
