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
