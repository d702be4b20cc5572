// FC board-configuration merge and PLDM package detection over arbitrary bytes. The first byte
// times 64 splits the rest into the adapter's region and the new one; 0 uses the rest for both.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "boardconfig.h"
#include "devicelist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> whole(data, data + size);
    SD_UINT32 length = static_cast<SD_UINT32>(whole.size());
    CoreIsPLDMFwImage(whole.data(), length);
    CoreGetPLDMFwImageHeaderSize(whole.data(), length);
    if (size < 1)
        return 0;
    size_t rest = size - 1;
    size_t split = static_cast<size_t>(data[0]) * 64;
    if (split > rest)
        split = rest;
    std::vector<uint8_t> adapter(data + 1, data + 1 + split);
    std::vector<uint8_t> file(data + 1 + split, data + size);
    if (data[0] == 0)
        adapter = file;
    static DUZDevice port;
    port.DeviceChipProperty.DeviceID = 0x2081;
    CorePreserveFCBrdCfgData(&port, adapter.data(), static_cast<SD_UINT32>(adapter.size()), file.data(),
                             static_cast<SD_UINT32>(file.size()));
    return 0;
}
