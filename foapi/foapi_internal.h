// Helpers shared by the failover API modules.
#pragma once

#include <cstddef>

#include "foapi.h"

#define FO_REQUEST_SIZE 32

// The driver's host number of an API instance; false for an instance outside the table.
bool FoInstanceWord(SD_UINT32 instance, SD_UINT16* word);
// Flags read from the first record of the table, whatever the instance.
bool FoTableFlag(SD_UINT32 flag);
// LUN count of the driver's answers: 4096 with the wide-LUN flag, else 256.
SD_UINT32 FoLunCount();
// The persistent store answers "not supported" until it is built.
SD_UINT32 FoPersistentStore();
// Allocates a zeroed request whose byte 0 carries the driver instance word.
SD_UINT8* FoNewRequest(SD_UINT32 instance, size_t size, SD_UINT32* status);
