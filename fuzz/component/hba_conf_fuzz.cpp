// hba.conf lines, cut into the pieces the loader reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HbaLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        size_t length = std::min<size_t>((end == std::string::npos ? text.size() : end + 1) - start, 511);
        std::string piece(text.c_str() + start, length);
        std::string name, path;
        if (ParseHbaConfLine(piece.c_str(), name, path) &&
            (name.size() >= kHbaLibraryNameSize || path.size() >= kHbaLibraryPathSize))
            __builtin_trap();
        start += length;
    }
    return 0;
}
