// Blowfish keys of the adapter property file and of the hexadecimal-text cipher, read from the settings file.
#pragma once

#include <cstddef>

#include "coretypes.h"

// Settings keys; the hexadecimal-text key is written as 14 hexadecimal digits.
#define PREF_KEY_ADAPTER_PROPERTIES_KEY "node.agent.adapter.properties.key"
#define PREF_KEY_HEX_CIPHER_KEY "node.agent.hex.cipher.key"

#define HEX_CIPHER_KEY_LENGTH 7

// Copies the adapter property file key into key (NUL-terminated); its length, or -1 when not set.
SD_INT32 CoreGetAdapterPropertiesKey(char* key, size_t keySize);
// Fills the 7-byte key; 0, or -1 when not set or not 14 hexadecimal digits.
SD_INT32 CoreGetHexCipherKey(SD_UINT8 key[HEX_CIPHER_KEY_LENGTH]);
