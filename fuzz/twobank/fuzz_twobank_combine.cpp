// The Corsac and Tove combine walks over a fuzzed multiboot image: the first two bytes pick the card type and
// the chip revision, the rest is the image file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "corsaccombine.h"
#include "tovecombine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    SD_INT16 cardType = static_cast<SD_INT16>(data[0] & 0x7F);
    SD_UINT16 chipRev = data[1];
    std::vector<uint8_t> image(data + 2, data + size);
    std::vector<uint8_t> combined(image.size(), 0);
    sHbaIdentifiers ids{};
    ids.vendorId = 0x1077;
    ids.deviceId = 0x02E1;
    ids.deviceNXC = 0x2071;
    SD_UINT32 length = static_cast<SD_UINT32>(image.size());
    CombineCorsacImageComponentsInBuffer(combined.data(), image.data(), length, cardType, &ids, chipRev);
    CombineToveImageComponentsInBuffer(combined.data(), image.data(), length, cardType, &ids, chipRev);
    return 0;
}
