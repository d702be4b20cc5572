// A scratch directory beside the fuzzer binary for the files a fuzzer writes.
#pragma once

#include <string>

// Creates it when missing and returns its path with a closing "/".
std::string ScratchDirectory(const char* name);
