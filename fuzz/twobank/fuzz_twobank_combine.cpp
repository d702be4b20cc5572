// The Corsac and Tove combine walks over a fuzzed multiboot image.
#include <cstddef>
#include <cstdint>

#include "../flows/combine_input.h"
#include "corsaccombine.h"
#include "tovecombine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CombineInput in;
    // Input that ReadCombineInput turns down is dropped before either walk runs.
    if (!ReadCombineInput(data, size, in))
        return 0;
    sHbaIdentifiers ids{};
    ids.vendorId = 0x1077;
    ids.deviceId = 0x02E1;
    ids.deviceNXC = 0x2071;
    CombineCorsacImageComponentsInBuffer(in.combined.data(), in.image.data(), in.length(), in.cardType, &ids,
                                         in.chipRev);
    // Both walks get the same buffers, length, ids, card type and chip revision, so this one
    // starts from whatever the Corsac walk left in them.
    CombineToveImageComponentsInBuffer(in.combined.data(), in.image.data(), in.length(), in.cardType, &ids,
                                       in.chipRev);
    return 0;
}
