// Fuzzes the two SFP firmware file checks on images in memory.
#include <cstddef>
#include <cstdint>

#include "sfp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    SD_INT32 length = static_cast<SD_INT32>(size);
    CoreCheckSFPFirmwareImage(data, length, "RTXM520-571-C-VT", 0);
    CoreCheckSFPFirmwareImage(data, length, nullptr, 1);
    CoreCheckFiniSarSFPFirmwareImage(data, length, "FTLF8564D1BCW-VT", 0);
    CoreCheckFiniSarSFPFirmwareImage(data, length, nullptr, 0);
    return 0;
}
