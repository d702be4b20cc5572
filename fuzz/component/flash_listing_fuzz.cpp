// The "/q" listing of the flash engine.
#include <cstddef>
#include <cstdint>
#include <string>

#include "KestraComp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FlashListing listing = ParseFlashListing(std::string(reinterpret_cast<const char*>(data), size));
    if (listing.ports < 0 || listing.ports > kListingInstances)
        __builtin_trap();
    return 0;
}
