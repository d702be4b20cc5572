// Two-pass command-line parser: switches first, then the operation and its words.
#include <cstdio>
#include <cstring>

#include "cmdline.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "regionio.h"
#include "prefs.h"
#include "templatelang.h"
#include "tolm.h"
#include "utils.h"
#include "versioncontrol.h"

// Turns the command line into the globals below, which hold the chosen operation, adapter and file
// name. ParseArg resets them, then the first pass applies switches wherever they stand and
// collects the other words as copies. The second pass reads those copies: the first names the
// operation, the rest are its adapter and file. Help and version words end parsing in the first
// pass, and the copies are freed on every outcome.
SD_INT32 g_CmdOperation = CMD_OP_NONE;
SD_INT32 g_updateAllPorts = 0;
SD_UINT32 g_AdapterFamilyType = 0;
SD_UINT32 g_AdapterInputType = ADAPTER_INPUT_ALL;
SD_UINT32 hbaNumber = 0;
SD_UINT8 hbaWWPN[8];
char FileName[260];
char g_statusMsg[256];
BOOL bAllHBA = TRUE;

namespace {

// Holds heap copies made by CollectWord; the first g_argCount entries are owned here until
// CleanUpArgumentList frees them.
char* g_argList[MAX_COLLECTED_WORDS];
SD_UINT16 g_argCount = 0;

enum SwitchAction { SW_QUIET, SW_DEBUG, SW_TRACE, SW_ALL_PORTS, SW_FAMILY, SW_FORCE };

struct Switch {
    const char* word;
    SwitchAction action;
    SD_UINT32 family;
};

const Switch kSwitches[] = {
    {"-s", SW_QUIET, 0},        {"/s", SW_QUIET, 0},        {"-debug", SW_DEBUG, 0},   {"/debug", SW_DEBUG, 0},
    {"-trace", SW_TRACE, 0},    {"/trace", SW_TRACE, 0},    {"-all", SW_ALL_PORTS, 0}, {"/all", SW_ALL_PORTS, 0},
    {"--ports", SW_ALL_PORTS, 0}, {"/ports", SW_ALL_PORTS, 0}, {"--24xx", SW_FAMILY, 4}, {"/24xx", SW_FAMILY, 4},
    {"--25xx", SW_FAMILY, 5},   {"/25xx", SW_FAMILY, 5},    {"--81xx", SW_FAMILY, 1},  {"/81xx", SW_FAMILY, 1},
    {"--82xx", SW_FAMILY, 2},   {"/82xx", SW_FAMILY, 2},    {"--83xx", SW_FAMILY, 3},  {"/83xx", SW_FAMILY, 3},
    {"--26xx", SW_FAMILY, 8},   {"/26xx", SW_FAMILY, 8},    {"--27xx", SW_FAMILY, 7},  {"/27xx", SW_FAMILY, 7},
    {"--28xx", SW_FAMILY, 9},   {"/28xx", SW_FAMILY, 9},    {"--force", SW_FORCE, 0},  {"/force", SW_FORCE, 0},
};

struct Operation {
    const char* name;
    SD_INT32 operation;
    SD_UINT32 flashMode;
};

// Operations that accept no further words. The last column goes into g_iFlashMode, which is what
// tells "f", "e" and "g" apart.
const Operation kSingleWordOperations[] = {
    {"f", CMD_OP_UPDATE_ALL, 1},      {"e", CMD_OP_UPDATE_ALL, 2},      {"g", CMD_OP_UPDATE_ALL, 3},
    {"l", CMD_OP_HOST_INFO, 0},       {"i", CMD_OP_HBA_INFO, 0},        {"q", CMD_OP_MBI_VERSION, 0},
    {"pbc", CMD_OP_VDX_BC_VERSION, 0},
};

// Whether word is "-name" or "/name" (letter case ignored).
bool IsOption(const char* word, const char* name)
{
    if ((word[0] != '-' && word[0] != '/') || striscmp(word + 1, name) != 0)
        return false;
    return true;
}

bool IsHelpWord(const char* word)
{
    return IsOption(word, "h") || IsOption(word, "?");
}

const Switch* FindSwitch(const char* word)
{
    for (const Switch& sw : kSwitches) {
        // The table words include their prefix, so a bare "all" does not match "-all" and stays
        // available as an adapter word for the second pass.
        if (striscmp(word, sw.word) == 0)
            return &sw;
    }
    return NULL;
}

void OpenTraceLog()
{
    // The name has to be set before the log file is opened.
    SetLogFileName(TOLM_LOG_FILE_NAME);
    if (TolmInitializeLogFile() != 0)
        TolmLogMessage(CORE_MSG_ERROR, "Unable to open log file %s!", GetLogFileName());
}

void ApplySwitch(const Switch& sw)
{
    switch (sw.action) {
    case SW_QUIET: CoreSetQuietMode(1); break;
    case SW_DEBUG: SetCoreEnableDebugMessage(1); break;
    case SW_TRACE:
        SetCoreEnableDebugMessage(1);
        OpenTraceLog();
        break;
    case SW_ALL_PORTS: g_updateAllPorts = 1; break;
    case SW_FAMILY: g_AdapterFamilyType = sw.family; break;
    case SW_FORCE: g_ForceUpdate = 1; break;
    }
}

int CollectWord(const char* word)
{
    // Stops one short of the array size, so at most MAX_COLLECTED_WORDS - 1 words are kept.
    if (g_argCount + 1 >= MAX_COLLECTED_WORDS)
        return PARSE_BAD_COMMAND_LINE;
    size_t length = strlen(word);
    char* copy = static_cast<char*>(CoreZMalloc(length + 1));
    if (copy == NULL)
        return PARSE_NO_MEMORY;
    memcpy(copy, word, length + 1);
    g_argList[g_argCount++] = copy;
    return PARSE_OK;
}

int BadCommandLine()
{
    CoreLogMessage(CORE_MSG_DEBUG, "Invalid/Unknown command line options!");
    return PARSE_BAD_COMMAND_LINE;
}

int SetFileName(const char* word)
{
    // A name that would not fit with its terminator, 260 characters or more, is refused and not
    // cut, since a cut name could point to another file.
    if (strlen(word) >= sizeof(FileName))
        return BadCommandLine();
    snprintf(FileName, sizeof(FileName), "%s", word);
    return PARSE_OK;
}

int ParseAdapterWord(const char* word)
{
    if (ParseUserInputForAdapter(word) == PARSE_OK)
        return PARSE_OK;
    TolmLogMessage(CORE_MSG_ERROR, "%s", g_statusMsg);
    return PARSE_BAD_ADAPTER;
}

// Needs exactly three words: the option, the adapter and the file. The operation is set only once
// both values have been accepted.
int ParseUpdateFromFile()
{
    if (g_argCount != 3)
        return BadCommandLine();
    int status = ParseAdapterWord(g_argList[1]);
    if (status != PARSE_OK)
        return status;
    status = SetFileName(g_argList[2]);
    if (status == PARSE_OK)
        g_CmdOperation = CMD_OP_UPDATE_FROM_FILE;
    return status;
}

int ParseModifyFdt()
{
    // Set before the words are checked, so the operation stays recorded even when parsing fails.
    // The file name is optional here.
    g_CmdOperation = CMD_OP_MODIFY_FDT;
    if (g_argCount < 2)
        return BadCommandLine();
    int status = ParseAdapterWord(g_argList[1]);
    if (status == PARSE_OK && g_argCount >= 3)
        status = SetFileName(g_argList[2]);
    return status;
}

}  // namespace

void InitializeParameters()
{
    g_CmdOperation = CMD_OP_NONE;
    g_iFlashMode = 0;
    g_updateAllPorts = 0;
    g_AdapterFamilyType = 0;
    g_ForceUpdate = 0;
    g_AdapterInputType = ADAPTER_INPUT_ALL;
    hbaNumber = 0;
    memset(hbaWWPN, 0, sizeof(hbaWWPN));
    FileName[0] = '\0';
    g_statusMsg[0] = '\0';
    g_ptrOptionROMRequest = NULL;
    bAllHBA = TRUE;
    bXmlOutPut = FALSE;
    // Resets the count without freeing anything, so copies from an earlier parse must already have
    // been released.
    g_argCount = 0;
}

void CleanUpArgumentList()
{
    for (SD_UINT16 i = 0; i < g_argCount; ++i) {
        CoreFree(g_argList[i]);
        g_argList[i] = NULL;
    }
    g_argCount = 0;
}

int FirstPassParseArg(int argc, char** argv)
{
    if (argc < 2 || argv == NULL)
        return PARSE_OK;
    for (int i = 1; i < argc; ++i) {
        char* word = argv[i];
        if (word == NULL || word[0] == '\0')
            continue;
        // Ends the scan at once: later words are not looked at, while switches already seen keep
        // their effect.
        if (IsHelpWord(word)) {
            g_CmdOperation = CMD_OP_USAGE;
            return PARSE_USAGE;
        }
        if (IsOption(word, "v")) {
            g_CmdOperation = CMD_OP_VERSION;
            return PARSE_VERSION;
        }
        const Switch* sw = FindSwitch(word);
        if (sw != NULL) {
            ApplySwitch(*sw);
            // Empties the word in the caller's argv, so a later scan of the same array skips it as
            // an empty word.
            word[0] = '\0';
            continue;
        }
        int status = CollectWord(word);
        if (status != PARSE_OK)
            return status;
    }
    return PARSE_OK;
}

int SecondPassParseArg()
{
    // With no words left besides switches, the default is to update all adapters with flash mode
    // 0.
    if (g_argCount == 0) {
        g_CmdOperation = CMD_OP_UPDATE_ALL;
        g_iFlashMode = 0;
        return PARSE_OK;
    }
    const char* first = g_argList[0];
    for (const Operation& op : kSingleWordOperations) {
        if (IsOption(first, op.name)) {
            g_CmdOperation = op.operation;
            g_iFlashMode = op.flashMode;
            // The operation and flash mode are already stored when extra words cause a refusal, so
            // callers must go by the returned status.
            return g_argCount == 1 ? PARSE_OK : BadCommandLine();
        }
    }
    if (IsOption(first, "b"))
        return ParseUpdateFromFile();
    if (IsOption(first, "fdt"))
        return ParseModifyFdt();
    return BadCommandLine();
}

int ParseArg(int argc, char** argv)
{
    InitializeParameters();
    int status = FirstPassParseArg(argc, argv);
    if (status == PARSE_OK) {
        CoreSetTargestLUNDiscoveryOption(0);
        status = SecondPassParseArg();
    }
    CleanUpArgumentList();
    return status;
}

int ParseUserInputForAdapter(const char* word)
{
    if (word == NULL)
        return PARSE_BAD_ADAPTER;
    if (striscmp(word, "ALL") == 0) {
        g_AdapterInputType = ADAPTER_INPUT_ALL;
        return PARSE_OK;
    }
    size_t length = strlen(word);
    // A WWN is 16 hex digits, or 23 characters with separators: eight pairs and seven separators,
    // 16 + 7 = 23. Any other length is treated as an adapter number.
    if (length == 16 || length == 23)
        return CheckAdapterWWN(word);
    return CheckAdapterNumber(word);
}

int CheckAdapterNumber(const char* word)
{
    SD_INT32 number = CheckNumber(word);
    // Both ends of the range are allowed. On failure hbaNumber and the input type keep their
    // values, and the message waits in g_statusMsg for ParseAdapterWord to log.
    if (number < 0 || number > MAX_HBA_NUMBER) {
        snprintf(g_statusMsg, sizeof(g_statusMsg), "HBA number must be from 0 to %d!", MAX_HBA_NUMBER);
        return PARSE_BAD_ADAPTER;
    }
    hbaNumber = static_cast<SD_UINT32>(number);
    g_AdapterInputType = ADAPTER_INPUT_NUMBER;
    return PARSE_OK;
}

int CheckAdapterWWN(const char* word)
{
    // Cleared first so that the error message below shows only bytes from this word and none from
    // an earlier one.
    memset(hbaWWPN, 0, sizeof(hbaWWPN));
    const SD_UINT8* w = hbaWWPN;
    if (WWNatoi(word, hbaWWPN) != 0) {
        snprintf(g_statusMsg, sizeof(g_statusMsg), "Invalid HBA WWN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x!", w[0],
                 w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        return PARSE_BAD_ADAPTER;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "WWN=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1], w[2], w[3], w[4], w[5],
                   w[6], w[7]);
    g_AdapterInputType = ADAPTER_INPUT_WWPN;
    return PARSE_OK;
}

