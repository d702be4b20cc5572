// Program entry, run sequence and exit status.
#pragma once

#include <termios.h>

extern struct termios g_CurKbdMode;

int CmdInit();
int ProcessArg();
void cleanup();
void CtrlHandler(int signalNumber);
void InstallSignalHandlers();
int RunCorvexflash(int argc, char** argv);
// The process exit status of an operation's status: its low 8 bits.
int ExitStatus(int status);
int CreateInitializeStatusThread();
void initialize();
