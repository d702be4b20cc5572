// Core allocator pair, whole-file helpers, conversions and dumps.
#pragma once

#include <cstddef>
#include <cstdio>

#include "coretypes.h"

void* CoreMalloc(size_t size);
void* CoreZMalloc(size_t size);
void CoreFree(void* block);

// Largest settings, adapter property or version-control file that is read.
#define CORE_MAX_READ_FILE_SIZE (16u * 1024u * 1024u)

// Opens a file to be read whole ("r", "rb", "r+"): only a regular file of at most maxSize bytes,
// without blocking on a named pipe or a device. NULL otherwise, errno EINVAL for a file that is
// not regular and EFBIG for one that is too large.
FILE* CoreOpenRegularFile(const char* path, const char* mode, SD_UINT64 maxSize);
SD_INT32 CoreReadFileToBuffer(SD_UINT8** buffer, const char* fileName, SD_INT32* size);
SD_INT32 CoreCopyFile(const char* source, const char* destination);
SD_INT32 CoreSaveBufferToFile(SD_UINT8* buffer, SD_INT32 size, const char* fileName);
const char* CoreGetFullPathName(const char* path);
SD_INT32 CoreGetFilePermission(const char* fileName, SD_INT32 mode);
SD_INT32 CoreRestartStrongSwanService();
const char* CoreNeutralize(const char* path);

SD_INT32 CoreReplaceString(const char* source, const char* unwanted, const char* wanted, char* out);
void CoreHexDump(const void* data, SD_INT32 length);

SD_INT32 CoreUnIntPtrToLong(size_t value, SD_INT32* out);
SD_INT32 CoreUnInt64PtrToULong(SD_UINT64 value, SD_UINT32* out);
SD_INT32 CoreUnShortPtrToUnsignedChar(SD_UINT16 value, SD_UINT8* out);
SD_INT32 CoreUnIntPtrToUnsignedShort(SD_INT32 value, SD_UINT16* out);
SD_INT32 CoreIntPtrToShort(SD_INT32 value, SD_INT16* out);
SD_INT32 CoreUnIntPtrToUnsignedChar(SD_INT32 value, SD_UINT8* out);

SD_UINT32 CoreCalcLunSize(SD_UINT64 maxLba, SD_UINT32 bytesPerBlock);
