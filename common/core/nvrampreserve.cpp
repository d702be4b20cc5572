// NVRAM preservation: variables and byte ranges of the adapter's images carried into a new image.
#include <cstring>

#include "chiptype.h"
#include "devicelist.h"
#include "nvrampreserve.h"

namespace {

// Both ends are inclusive: {24, 31} stands for eight variables and {17, 17} for one.
struct VarRange {
    SD_UINT32 first;
    SD_UINT32 last;
};

const VarRange kInitialVars[] = {{24, 31}, {17, 17}};
const VarRange kInitialVarsWhen17[] = {{35, 42}};
const VarRange kCurrentVars[] = {{58, 60}, {92, 92}, {95, 95}, {93, 94}, {96, 96}};
const VarRange kCurrentEfiVars[] = {{84, 91}};
const VarRange kCurrentMoreVars[] = {{72, 79}, {80, 80}, {98, 105}, {106, 120}, {121, 124}};
const VarRange kCurrentFastChipVars[] = {{130, 131}};
const VarRange kCurrentLastVars[] = {{63, 64}};

const SD_UINT32 kOptionRomStretches[] = {0x40000, 0xC0000};

// The array is taken by reference so that its length is deduced and a table can grow without a
// separate count. Values go through the library by variable number, so the tables hold numbers and
// not byte offsets.
template <size_t N>
void CopyVars(int handle, SD_UINT8* source, SD_UINT8* target, const VarRange (&ranges)[N])
{
    for (const VarRange& range : ranges) {
        for (SD_UINT32 var = range.first; var <= range.last; ++var)
            SDSetVariableValue(handle, target, var, SDGetVariableValue(handle, source, var));
    }
}

// last is inclusive, so 64 to 69 copies 6 bytes. No size is passed, so both images must reach
// beyond last.
void CopyBytes(SD_UINT8* target, const SD_UINT8* source, size_t first, size_t last)
{
    memcpy(target + first, source + first, last - first + 1);
}

bool IsFastChip(const DUZDevice* device)
{
    return CoreGetNXC16GbType(device) || CoreGetNXC32GbType(device) || CoreGetNXC64GbType(device);
}

}  // namespace

// Carries settings into newImage in two ways: first variables by number, then raw byte ranges
// chosen by chip type. A nonzero useDefaults leaves out only the variables of the current image;
// the initial variables and the byte ranges are still carried over. The result is 0 on every path,
// null arguments included.
SD_INT32 PreserveNvramData(DUZDevice* device, SD_UINT8* newImage, SD_INT32 useDefaults)
{
    if (device == NULL || newImage == NULL)
        return 0;
    int handle = device->DeviceHandle;
    CopyVars(handle, device->DeviceInitialNVRAM, newImage, kInitialVars);
    // Variables 35 to 42 are carried only when variable 17 of the initial image is nonzero.
    if (SDGetVariableValue(handle, device->DeviceInitialNVRAM, 17) != 0)
        CopyVars(handle, device->DeviceInitialNVRAM, newImage, kInitialVarsWhen17);
    if (!useDefaults) {
        CopyVars(handle, device->DeviceCurrentNVRAM, newImage, kCurrentVars);
        if (CoreIsHostSystemEFISupportedType())
            CopyVars(handle, device->DeviceCurrentNVRAM, newImage, kCurrentEfiVars);
        CopyVars(handle, device->DeviceCurrentNVRAM, newImage, kCurrentMoreVars);
        if (IsFastChip(device))
            CopyVars(handle, device->DeviceCurrentNVRAM, newImage, kCurrentFastChipVars);
        CopyVars(handle, device->DeviceCurrentNVRAM, newImage, kCurrentLastVars);
    }
    // Kept as a number because its value, 1 or 2, also selects the byte ranges in
    // PreserveFirmwareNVRAMData.
    SD_INT32 type4Gb = CoreGetNXC4GbType(device);
    if (type4Gb != 0)
        PreserveFirmwareNVRAMData(newImage, device->DeviceCurrentNVRAM, type4Gb);
    bool converged = CoreGetNXC80xxType(device) != 0;
    if (type4Gb != 0 || CoreGetNXC8GbType(device) || IsFastChip(device) || converged)
        PreserveAltWWNNVRAMData(newImage, device->DeviceCurrentNVRAM);
    if (converged)
        PreserveMACAddressNVRAMData(newImage, device->DeviceCurrentNVRAM);
    return 0;
}

// Bytes 128-255 are copied for any type. Types 1 and 2 both add 488-502, type 1 in two pieces, and
// type 2 also adds 476-479.
SD_INT32 PreserveFirmwareNVRAMData(SD_UINT8* newImage, const SD_UINT8* existing, SD_INT32 type)
{
    CopyBytes(newImage, existing, 128, 255);
    if (type == 2) {
        CopyBytes(newImage, existing, 476, 479);
        CopyBytes(newImage, existing, 488, 502);
    } else if (type == 1) {
        CopyBytes(newImage, existing, 500, 502);
        CopyBytes(newImage, existing, 488, 499);
    }
    return 0;
}

SD_INT32 PreserveAltWWNNVRAMData(SD_UINT8* newImage, const SD_UINT8* existing)
{
    CopyBytes(newImage, existing, 384, 399);
    // The top three bits come from the existing image and the low five from the new one: new 0x5A
    // and existing 0xA3 give 0x1A | 0xA0 = 0xBA.
    newImage[257] = static_cast<SD_UINT8>((newImage[257] & 0x1F) | (existing[257] & 0xE0));
    // Bit 1 is carried over and bit 0 ends up clear, whatever either image holds: 0x03 in both
    // gives 0x02.
    newImage[259] = static_cast<SD_UINT8>((newImage[259] & ~0x03) | (existing[259] & 0x02));
    return 0;
}

SD_INT32 PreserveMACAddressNVRAMData(SD_UINT8* newImage, const SD_UINT8* existing)
{
    CopyBytes(newImage, existing, 64, 69);
    CopyBytes(newImage, existing, 352, 357);
    return 0;
}

SD_INT32 PreserveOptionROMUnusedData(SD_UINT8* newImage, SD_UINT32 newSize, const SD_UINT8* existing,
                                     SD_UINT32 existingSize)
{
    if (newImage == NULL || existing == NULL)
        return -1;
    for (SD_UINT32 offset : kOptionRomStretches) {
        // Added in 64 bits so that the sum cannot wrap before it is compared with the sizes.
        SD_UINT64 end = static_cast<SD_UINT64>(offset) + OPTION_ROM_UNUSED_STRETCH_SIZE;
        // A stretch is copied only if it lies wholly inside both images. One that does not fit is
        // skipped without an error, so a small image still returns 0.
        if (end <= newSize && end <= existingSize)
            memcpy(newImage + offset, existing + offset, OPTION_ROM_UNUSED_STRETCH_SIZE);
    }
    return 0;
}
