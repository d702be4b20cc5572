// Blowfish over hexadecimal text, keyed with the 7-byte settings key.
#pragma once

#include <cstddef>

#include "coretypes.h"

void ConvertEncodedStringToByteArray(SD_UINT8* out, const char* hexText);
void ConvertByteArrayToEncodedString(char* out, const SD_UINT8* bytes, SD_UINT32 count);
// outSize bounds every write: the encipher needs 2 x (length rounded up to 8) + 1 bytes.
SD_INT32 CoreEncryptHexBuffer(char* out, size_t outSize, const char* clearText);
SD_INT32 CoreDecryptHexBuffer(SD_UINT8* out, size_t outSize, const char* hexText, SD_INT16 textLength);
