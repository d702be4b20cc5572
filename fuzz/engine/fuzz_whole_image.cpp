// Whole images and boot-code files over arbitrary bytes: the in-memory chain walk with its stamping
// for each requested region, and the boot-code walk that reads its headers from the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "regionio.h"
#include "wholeimage.h"

namespace {

const SD_UINT16 kDevices[] = {0x2322, 0x2312, 0x2432, 0x6322, 0x2532, 0x2300, 0x8432, 0x2100};
const SD_UINT32 kRegions[] = {0x00, 0xFF, 0x07, 0x01, 0xA4, 0x05, 0x12, 0xFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        mkdir(FUZZ_TMP, 0755);
        return std::string(FUZZ_TMP) + "/whole-image-" + std::to_string(getpid()) + ".bin";
    }();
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
    FILE* file = fopen(path.c_str(), "wb");
    if (file != NULL) {
        fwrite(image.data(), 1, image.size(), file);
        fclose(file);
        std::vector<uint8_t> buffer(0x20000, 0);
        SD_INT32 capacity = static_cast<SD_INT32>(buffer.size());
        if (validateOptionROMFile(path.c_str(), buffer.data(), &capacity) == 0) {
            FILE* fp = fopen(path.c_str(), "rb");
            if (fp != NULL) {
                validateUpdateOptionROM(fp, ssdid, ssvid, buffer.data(), capacity, "KXFUZZ", deviceId, 0);
                fclose(fp);
            }
        }
    }
    freeUserOptionROMReq();
    return 0;
}
