// The combine loops of the single-bank families over a fuzzed multiboot image.
#include <cstddef>
#include <cstdint>

#include "combine_input.h"
#include "multibootflows.h"

// Runs one parsed input through four combine routines that write to the same buffer. The buffer
// starts zeroed and is not cleared between calls, so a later routine works over what an earlier
// one left. Image and buffer have equal size, so one length bounds both.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CombineInput in;
    if (!ReadCombineInput(data, size, in))
        return 0;
    sHbaIdentifiers ids{};
    ids.vendorId = 0x1077;
    ids.deviceId = 0x0252;
    CombineImageComponentsInBuffer(in.combined.data(), in.image.data(), in.length(), in.cardType, &ids);
    CombineR7VImageComponentsInBuffer(in.combined.data(), in.image.data(), in.length(), in.cardType, &ids);
    CombineTamselImageComponentsInBuffer(in.combined.data(), in.image.data(), in.length(), in.cardType, &ids,
                                         in.chipRev);
    CombineOndraImageComponentsInBuffer(in.combined.data(), in.image.data(), in.length(), in.cardType, &ids,
                                        in.chipRev);
    return 0;
}
