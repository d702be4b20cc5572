// Flash writes and activations of the management library, each run with SIGINT held off.
#pragma once

#include "coretypes.h"

// Wraps option ROM and NVRAM writes, flash update sessions and activation so that SIGINT is held
// off during each call. Guards nest, so an outer guard spanning several calls keeps a pending
// interrupt from ending the run between them.
SD_UINT32 GuardedUpdateOptionRom(int handle, SD_PUINT8 buffer, SD_UINT32 size);
SD_UINT32 GuardedUpdateOptionRomEx(int handle, SD_UINT16 disableReset, SD_PUINT8 buffer, SD_UINT32 size,
                                   SD_UINT32 region);
SD_UINT32 GuardedUpdateOptionRomEx2(int handle, SD_UINT16 disableReset, SD_PUINT8 buffer, SD_UINT32 size,
                                    SD_UINT32 region);
SD_UINT32 GuardedOnlineActivateFlashUpdate(int handle);
// The token received here is the one to pass to GuardedEndFlashUpdate.
SD_UINT32 GuardedStartFlashUpdate(int handle, SD_UINT32* token);
SD_UINT32 GuardedEndFlashUpdate(int handle, SD_UINT32 token);
SD_UINT32 GuardedSendFlashUpdateFWAttributes(int handle, SD_UINT64 attributes, SD_UINT32 outageDuration);
SD_UINT32 GuardedUpdateNVRam(int handle, SD_UINT16 option, SD_UINT32 region, SD_PUINT8 buffer, SD_UINT32 size);
