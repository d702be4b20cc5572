// Multiboot and component versions an adapter carries, read per family.
#pragma once

#include "coretypes.h"
#include "flashversions.h"

struct DUZDevice;

SD_INT32 GetExistingCNAFlashImageVersions(DUZDevice* pDevice, PMultibootVersions pVersions);
SD_INT32 getMBImageVersionInFirmwareFromAdapter(DUZDevice* pDevice, PMultibootVersions pVersions);
SD_INT32 CompareCNAFlashImageVersion(const MultibootVersions* pVersions);
SD_INT32 DisplayFlashComponentVersions(const MultibootVersions* pVersions);
SD_INT32 DisplayCNAR7VFlashComponentVersions(const MultibootVersions* pVersions);
void PrintCNAFlashImageVersionFromAdapter(DUZDevice* pDevice);
// Existing versions of the adapter and the new multiboot version and build date of an image file
// (a PLDM package header is skipped): 0, 1 the file cannot be read, 115 no memory, 450 no layout table.
SD_INT32 GetExistingAndNewFlashImageVersions(DUZDevice* pDevice, const char* imageFile, PMultibootVersions pVersions);
// 1 the image's multiboot version differs from the adapter's, 0 equal; -1 the file cannot be read,
// -2 another failure.
SD_INT32 GetFlashImageVersionPreUpdateInfo(DUZDevice* pDevice, const char* imageFile, PMultibootVersions pVersions);
