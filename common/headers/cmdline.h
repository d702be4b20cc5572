// Command-line parser and the process-wide command state.
#pragma once

#include "coretypes.h"

// Holds the operation codes, parser results and global variables through which the command line
// reaches the rest of the program. The selected operation, adapter and file are process-wide, so
// one command line is held at a time.
enum CmdOperation {
    CMD_OP_NONE = 0,
    CMD_OP_USAGE = 1,
    CMD_OP_VERSION = 2,
    CMD_OP_HOST_INFO = 3,
    CMD_OP_HBA_INFO = 4,
    CMD_OP_UPDATE_ALL = 6,
    CMD_OP_MBI_VERSION = 7,
    CMD_OP_UPDATE_FROM_FILE = 8,
    CMD_OP_VDX_BC_VERSION = 9,
    CMD_OP_MODIFY_FDT = 10,
};

// Values 1 and 2 equal CMD_OP_USAGE and CMD_OP_VERSION, but the other codes do not line up.
enum ParseStatus {
    PARSE_OK = 0,
    PARSE_USAGE = 1,
    PARSE_VERSION = 2,
    PARSE_BAD_COMMAND_LINE = 7,
    PARSE_NO_MEMORY = 10,
    PARSE_BAD_ADAPTER = 16,
};

enum AdapterInputType {
    ADAPTER_INPUT_ALL = 0,
    ADAPTER_INPUT_NUMBER = 1,
    ADAPTER_INPUT_WWPN = 2,
};

#define MAX_HBA_NUMBER 128
#define MAX_COLLECTED_WORDS 128

extern SD_INT32 g_CmdOperation;
extern SD_INT32 g_updateAllPorts;
extern SD_UINT32 g_AdapterFamilyType;
extern SD_UINT32 g_AdapterInputType;
extern SD_UINT32 hbaNumber;
extern SD_UINT8 hbaWWPN[8];
extern char FileName[260];
extern char g_statusMsg[256];
extern BOOL bAllHBA;

int ParseArg(int argc, char** argv);
int FirstPassParseArg(int argc, char** argv);
// Receives no arguments, so it depends on state stored before the call.
int SecondPassParseArg();
void InitializeParameters();
void CleanUpArgumentList();
int ParseUserInputForAdapter(const char* word);
int CheckAdapterNumber(const char* word);
int CheckAdapterWWN(const char* word);
