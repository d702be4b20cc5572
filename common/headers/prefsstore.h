// Internal helpers of the settings modules.
#pragma once

#include <string>

#include "coretypes.h"

bool PrefIsPasswordHash(const char* value);
bool PrefHashPassword(const char* password, std::string* hash);
bool PrefPasswordMatches(const char* password, const char* hash);
// Replaces the file at path by content, through a temporary file in the same directory.
SD_INT32 PrefReplaceFile(const char* path, const std::string& content);
