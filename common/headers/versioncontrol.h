// Version-control file "corvexflash.properties" and the update policy.
#pragma once

#include <cstdio>

#include "coretypes.h"

struct DUZDevice;

#define VERSION_CONTROL_FILE_NAME "corvexflash.properties"

typedef struct _FlashCtrVersion {
    char SubSysDeviceID[10];
    char SubSysVendorID[10];
    char Model[32];
    SD_UINT8 BIOS[2];
    SD_UINT8 EFI[2];
    SD_UINT8 FCode[2];
    SD_UINT8 Risc[3];
    SD_UINT8 Multiboot[3];
    char FileName[256];
    SD_UINT32 Reserved[127];
    struct _FlashCtrVersion* next;
} _FlashCtrVersion, *pFlashCtrVersion;

extern pFlashCtrVersion g_VersionCtrEntryList;
// The update policy's mode, set by the operation word: 0 default, 1 "/f", 2 "/e", 3 "/g".
extern SD_UINT32 g_iFlashMode;

SD_INT32 BuildFlashCtrListFromFile(const char* path);
// The reader over an open version-control file: 0, 4 for no file, 10 when out of memory.
SD_INT32 BuildFlashCtrListFromStream(FILE* file);
void DeleteFlashCtrVersionList();
pFlashCtrVersion CreateNewEntry(pFlashCtrVersion entry);
pFlashCtrVersion InsertNewEntry(pFlashCtrVersion entry);
// Splits a version text at "." into at most count decimal bytes.
SD_INT32 FillVersion(const char* text, SD_UINT8* out, SD_UINT32 count);
void PrintFlashCtrVersionList(const _FlashCtrVersion* first);
pFlashCtrVersion GetVersionFromFlashCtrFile(DUZDevice* port, pFlashCtrVersion entry);
pFlashCtrVersion BuildFlashCtrListFromHBA(DUZDevice* port, pFlashCtrVersion entry);
SD_INT32 GetFlashUpdatePolicy(DUZDevice* port, const _FlashCtrVersion* current, const _FlashCtrVersion* file);
