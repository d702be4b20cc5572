// Validation, combine and region-size check of the Corsac flows over a fuzzed multiboot image, for an
// adapter with the Corsac flash layout: the first byte picks the chip revision, the rest is the image.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corememory.h"
#include "corsacflow.h"
#include "devicelist.h"
#include "prefs.h"
#include "updatesequences.h"

namespace {

const DUZ_OPT_ROM_REGION kLayout[] = {{0x01, 0x200000}, {0x07, 0x80000}, {0x9E, 0x10000}, {0xD1, 0x80000},
                                      {0xD3, 0x80000},  {0xE1, 0x80000}, {0x95, 0x10000}, {0x96, 0x10000}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CoreSetQuietMode(1);
    DUZDevice device;
    memset(&device, 0, sizeof device);
    MultibootFlow flow(&device, "fuzz.mbi");
    flow.chipRev = data[0];
    flow.ids.vendorId = 0x1077;
    flow.ids.deviceId = 0x02E1;
    flow.ids.deviceNXC = 0x2071;
    flow.ids.chipRev = flow.chipRev;
    flow.imageSize = static_cast<SD_UINT32>(size - 1);
    flow.image = static_cast<SD_UINT8*>(CoreZMalloc(flow.imageSize + 1));
    flow.combined = static_cast<SD_UINT8*>(CoreZMalloc(flow.imageSize + 1));
    const SD_UINT32 regions = sizeof kLayout / sizeof kLayout[0];
    flow.layout = static_cast<PDUZ_OPT_ROM_LAYOUT>(CoreZMalloc(8 + sizeof kLayout));
    if (flow.image == NULL || flow.combined == NULL || flow.layout == NULL)
        return 0;
    memcpy(flow.image, data + 1, flow.imageSize);
    flow.layout->NoOfRegions = regions;
    memcpy(flow.layout->Region, kLayout, sizeof kLayout);
    SD_UINT32 order[CORSAC_ORDER_SIZE];
    InitCorsacFlashUpdateSequence(order, CORSAC_ORDER_SIZE, flow.chipRev);
    SD_INT16 count = 0;
    if (ValidateCorsacFlowImage(&flow, order, &count) == 0)
        CombineCorsacFlowImage(&flow, order, CORSAC_ORDER_SIZE, count);
    return 0;
}
