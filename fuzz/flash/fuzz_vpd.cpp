// VPD walkers over arbitrary bytes: lookup, rewrite with checksum, normalisation and checks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vpd.h"

// parseVPD prints every field it finds to stdout, which is discarded.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> vpd(data, data + size);
    SD_UINT32 length = static_cast<SD_UINT32>(vpd.size());
    verifyVpdChecksum(vpd.data(), length);
    char serial[32] = "";
    getSerialNoFromVPD(vpd.data(), length, serial, sizeof(serial));
    char value[32] = "080205";
    UpdateVpdField(vpd.data(), length, "V9", value);
    UpdateVpdField(vpd.data(), length, "SN", "");
    parseVPD(vpd.data(), length);
    return 0;
}
