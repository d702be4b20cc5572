// The "/q" listing of the flash engine, read from memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "KestraComp.h"

// Parses the input as listing text and traps when the port count is negative or above
// kListingInstances, or when the port names or image versions outnumber that limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FlashListing listing = ParseFlashListing(std::string(reinterpret_cast<const char*>(data), size));
    if (listing.ports < 0 || listing.ports > kListingInstances ||
        listing.portNames.size() > static_cast<size_t>(kListingInstances) ||
        listing.imageVersions.size() > static_cast<size_t>(kListingInstances))
        __builtin_trap();
    return 0;
}
