// Usage, version and host texts.
#pragma once

#define PROGRAM_NAME "corvexflash"
#define PROGRAM_TITLE "Kestra Flash (Firmware Component) Update Utility"
#define PROGRAM_VERSION_MAJOR 2
#define PROGRAM_VERSION_MINOR 6
#define PROGRAM_VERSION_SUB 0
#define PROGRAM_VERSION_BUILD 1

void ShowUsage();
void ShowVersion();
void DisplayVersion();
void ShowHostInfo();
// Set at start-up when the host type contains "ia64".
extern int g_bIsIA64Host;

int isHostSystemType(const char* word);
int isSUNi86PC();
