// Whole-file reads of regular files of bounded size.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kWholeFileLimit = 16 * 1024 * 1024;

// Reads the file when it is a regular file of at most kWholeFileLimit bytes; a link is followed,
// a device or a named pipe is refused without blocking.
bool ReadWholeFile(const std::string& path, std::string& contents);
