// The steps of the Corsac online update that read a fuzzed image file, from memory, for a port of the
// Corsac preset: the image taken out of a PLDM package, validated and combined, every region buffer of
// the write walk prepared as the flow prepares it for its write (boot-code defaults of the running set
// carried over, progress with the image's versions, RISC firmware attributes) and the memo block given
// the image's versions. The adapter's side of the flow runs over the store in tests/corsaconline.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adapterentry.h"
#include "corememory.h"
#include "corsacflow.h"
#include "devicelist.h"
#include "flashdesc.h"
#include "flashmemo.h"
#include "package.h"
#include "presets.h"
#include "prefs.h"
#include "regionio.h"
#include "updatesequences.h"

namespace {

// Region sizes of the port are capped so that fuzzed entries can outgrow them and buffers stay small.
const SD_UINT32 kRegionCap = 0x1000;
const SD_UINT16 kChipType = 2;  // chip.ChipType of every store port
const SD_UINT32 kBootCode = 0x07, kMemoBlock = 0xDF;
const SD_UINT32 kRiscChipCode = 0x40;
const SD_UINT32 kAttributeBytes = 40;
const int kBootBackup = 0;

DUZDevice g_port;
std::vector<DUZ_OPT_ROM_REGION> g_regions;
std::vector<SD_UINT8> g_bootCode;  // the running set's boot-code region

SD_UINT32 regionSize(SD_UINT32 code)
{
    for (const DUZ_OPT_ROM_REGION& r : g_regions)
        if (r.Region == code)
            return r.Size;
    return 0;
}

PDUZ_OPT_ROM_LAYOUT copyLayout()
{
    size_t bytes = 8 + g_regions.size() * sizeof(DUZ_OPT_ROM_REGION);
    auto layout = static_cast<PDUZ_OPT_ROM_LAYOUT>(CoreZMalloc(bytes));
    if (layout == NULL)
        abort();
    layout->NoOfRegions = static_cast<SD_UINT32>(g_regions.size());
    memcpy(layout->Region, g_regions.data(), g_regions.size() * sizeof(DUZ_OPT_ROM_REGION));
    return layout;
}

SD_UINT8* copyBytes(const void* data, size_t size)
{
    auto copy = static_cast<SD_UINT8*>(CoreZMalloc(size > 0 ? size : 1));
    if (copy == NULL)
        abort();
    memcpy(copy, data, size);
    return copy;
}

// What the flow does with a region buffer before writing it.
SD_INT32 prepare(MultibootFlow* flow, const CorsacFlowRegion& r, SD_UINT8* buffer, SD_UINT32 size)
{
    if (r.kind == CorsacRegionKind::BootCode && !PrepareCorsacBootCode(flow, kBootBackup, buffer, size))
        return r.onlineFailure;
    CorsacFlowProgress(flow, r);
    SD_UINT64 attributes = 0;
    if (r.kind == CorsacRegionKind::Risc && size >= kAttributeBytes)
        GetFirmwareAttribute(buffer, kRiscChipCode, &attributes);
    return 0;
}

void updateMemoBlock(MultibootFlow* flow)
{
    std::vector<SD_UINT8> memo(regionSize(kMemoBlock), 0xFF);
    UpdateFlashMemoBlockData(flow->device, memo.data(), static_cast<SD_UINT32>(memo.size()), &flow->versions);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const vsim::Preset& preset = *vsim::findPreset("corsac");
    g_port.DeviceChipProperty.DeviceID = preset.deviceId;
    g_port.DeviceChipProperty.SubVendorID = 0x1077;
    g_port.DeviceChipProperty.SubSystemID = preset.subSystemId;
    g_port.DeviceChipProperty.ChipType = kChipType;
    snprintf(reinterpret_cast<char*>(g_port.DeviceNodeProperty.Model), sizeof g_port.DeviceNodeProperty.Model, "%s",
             preset.model);
    for (const vsim::RegionSpec& r : *preset.regions)
        g_regions.push_back({r.code, r.size < kRegionCap ? r.size : kRegionCap});
    g_bootCode = vsim::flashComponents(preset)[kBootCode];
    g_bootCode.resize(regionSize(kBootCode), 0xFF);
    if (addUserOptionROMRequest("all", NULL) != 0)
        abort();
    CoreSetQuietMode(1);
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MultibootFlow flow(&g_port, "fuzz.mbi");
    CorsacFlowModel(&flow);
    flow.image = copyBytes(data, size);
    flow.imageSize = static_cast<SD_UINT32>(size);
    if (FlowTakePackagedImage(&flow) != 0)
        return 0;
    flow.chipRev = GetAdapterChipRevision(&g_port);
    FlowFillIdentifiers(&flow);
    flow.layout = copyLayout();
    flow.backup[kBootBackup] = copyBytes(g_bootCode.data(), g_bootCode.size());
    flow.backupSize[kBootBackup] = static_cast<SD_UINT32>(g_bootCode.size());
    SD_UINT32 order[CORSAC_ORDER_SIZE];
    InitCorsacFlashUpdateSequence(order, CORSAC_ORDER_SIZE, flow.chipRev);
    SD_INT16 count = 0;
    if (ValidateCorsacFlowImage(&flow, order, &count) != 0 ||
        CombineCorsacFlowImage(&flow, order, CORSAC_ORDER_SIZE, count) != 0)
        return 0;
    CoreFree(flow.image);
    flow.image = NULL;
    auto write = [&flow](const CorsacFlowRegion& r, SD_UINT8* buffer, SD_UINT32 bytes) {
        return prepare(&flow, r, buffer, bytes);
    };
    if (WriteCorsacFlowRegions(&flow, order, write) == 0)
        updateMemoBlock(&flow);
    return 0;
}
