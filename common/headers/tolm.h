// User output and the log file "zbcorvexflash.log".
#pragma once

#include <cstddef>

#include "coretypes.h"

#define TOLM_LOG_FILE_NAME "zbcorvexflash.log"

// Update status written as XML: the flows then print no progress texts.
extern BOOL bXmlOutPut;

void vrnxPrint(const char* format, ...) KR_PRINTF(1, 2);
void vrnxDiagnosticsPrint(const char* text);
void TolmLogMessage(SD_INT32 type, const char* format, ...) KR_PRINTF(2, 3);
void TolmOSSLogMessage(SD_INT32 type, const char* text);
const char* TolmTranslateMessageTypeToString(SD_INT32 type);
int SetLogFileName(const char* name);
const char* GetLogFileName();
int TolmInitializeLogFile();
void TolmUnInitializeLogFile();
void SetCoreEnableDebugMessage(SD_INT32 enable);
SD_INT32 GetCoreEnableDebugMessage();
char* GetFileName(char* out, size_t outSize, const char* name, const char* extension);
