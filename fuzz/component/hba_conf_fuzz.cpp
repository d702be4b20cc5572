// hba.conf text, read into the libraries the loader would open.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HbaLibrary.h"

// Parses the input as configuration text and traps when the result has too many entries, an empty
// name, a name or path that reaches its size limit, or a repeated name or path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<HbaConfEntry> libraries =
        ParseHbaConf(std::string(reinterpret_cast<const char*>(data), size));
    if (libraries.size() > kHbaMaxLibraries)
        __builtin_trap();
    for (size_t i = 0; i < libraries.size(); ++i) {
        const HbaConfEntry& library = libraries[i];
        if (library.name.empty() || library.name.size() >= kHbaLibraryNameSize ||
            library.path.size() >= kHbaLibraryPathSize)
            __builtin_trap();
        // Looking only at earlier entries compares each pair once. Empty paths may repeat.
        for (size_t j = 0; j < i; ++j) {
            if (libraries[j].name == library.name || (!library.path.empty() && libraries[j].path == library.path))
                __builtin_trap();
        }
    }
    return 0;
}
