// Whole images and boot-code files over arbitrary bytes: the in-memory chain walk with its stamping
// for each requested region, and the boot-code walk that reads its headers from the file (a stream
// over the input, so no file is written).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "regionio.h"
#include "wholeimage.h"

namespace {

const SD_UINT16 kDevices[] = {0x2322, 0x2312, 0x2432, 0x6322, 0x2532, 0x2300, 0x8432, 0x2100};
const SD_UINT32 kRegions[] = {0x00, 0xFF, 0x07, 0x01, 0xA4, 0x05, 0x12, 0xFF};
const size_t kBootCodeBuffer = 0x20000;

// The boot-code path over a file of these bytes: a file larger than its 128 KiB buffer is refused on
// reading, otherwise the buffer holds the file followed by zeros.
void ValidateBootCodeFile(const std::vector<uint8_t>& file, SD_UINT32 ssdid, SD_UINT32 ssvid, SD_UINT16 deviceId)
{
    static std::vector<uint8_t> buffer(kBootCodeBuffer);
    if (file.empty() || file.size() > buffer.size())
        return;
    memset(buffer.data(), 0, buffer.size());
    memcpy(buffer.data(), file.data(), file.size());
    FILE* fp = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
    if (fp == NULL)
        return;
    validateUpdateOptionROM(fp, ssdid, ssvid, buffer.data(), static_cast<SD_INT32>(buffer.size()), "KXFUZZ",
                            deviceId, 0);
    fclose(fp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SD_UINT16 deviceId = kDevices[data[0] % 8];
    SD_UINT32 region = kRegions[(data[0] >> 3) % 8];
    SD_UINT32 ssdid = (data[0] & 0x40) ? 0x0170 : 0x0100;
    SD_UINT32 ssvid = (data[0] & 0x80) ? 0x1028 : 0x1077;
    std::vector<uint8_t> image(data + 1, data + size);
    if (addUserOptionROMRequest(nullptr, nullptr) != 0)
        return 0;
    g_ptrOptionROMRequest->Region = region;
    validateUpdateMultibootOptionROM(ssdid, ssvid, image.data(), static_cast<SD_INT32>(image.size()), "KXFUZZ",
                                     deviceId, 0);
    g_ptrOptionROMRequest->Region = region;
    ValidateBootCodeFile(image, ssdid, ssvid, deviceId);
    freeUserOptionROMReq();
    return 0;
}
