// Chip-revision rule of an image component and the copy of one component out of an image.
#include <cstring>

#include "byteorder.h"
#include "corelog.h"
#include "imagelayout.h"

namespace {

const SD_UINT16 kRevisionT = 0x54;
const SD_UINT16 kRevisionX = 0x58;

// This list is searched before the switch in revisionRule, so a type that needs a revision check
// must not stand here as well: its case would never be reached.
bool alwaysFits(SD_UINT16 code)
{
    static const SD_UINT16 codes[] = {0x00, 0x01, 0x07, 0x11, 0x13, 0x14, 0x16, 0x2E, 0x4F, 0x66, 0x72,
                                      0x73, 0x95, 0x96, 0x9E, 0xA2, 0xA4, 0xBA, 0xCF, 0xD1, 0xD2, 0xD3,
                                      0xD4, 0xD6, 0xE1, 0xE5, 0x101, 0x102, 0x103, 0x10C, 0x10E, 0x110, 0x112};
    for (SD_UINT16 known : codes) {
        if (known == code)
            return true;
    }
    return false;
}

// 0 means the component fits the adapter. A type found neither in the list nor in the switch gives
// -3, so a new type is refused until it gets a rule here.
SD_INT32 revisionRule(SD_UINT16 code, SD_UINT16 image, SD_UINT16 adapter)
{
    if (alwaysFits(code))
        return 0;
    switch (code) {
    case 0x70:
        // Image revision 0 must be tested before the adapter: image 0 with adapter 0 gives 0,
        // image 0x10 with adapter 0 gives -12, and 0x10 against 0x11 gives -3.
        if (image == 0)
            return 0;
        if (adapter == 0)
            return -12;
        return image == adapter ? 0 : -3;
    case 0x74:
        // With adapter 0x54, image 0 or 0x54 fits and 0x58 gives -13. With another adapter nothing
        // fits: image 0 gives -13, a set revision -3.
        if (adapter == kRevisionT)
            return image == 0 || image == kRevisionT ? 0 : -13;
        return image == 0 ? -13 : -3;
    case 0x97:
        if (image == 0)
            return 0;
        // Equality alone is not enough: image and adapter both 0x57 give -13, both 0x58 give 0.
        if (adapter < kRevisionX)
            return -13;
        return image == adapter ? 0 : -3;
    case 0xA3:
        return image == 0 ? 0 : -16;
    case 0xB1:
        return image == 0 ? 0 : -15;
    default:
        return -3;
    }
}

void traceVdxFirmware(SD_UINT16 cardType)
{
    SD_UINT16 mask = cardType & 0x7FFF;
    const char* which = mask < 2 ? "below 2" : (mask == 2 ? "equal to 2" : "other");
    CoreLogMessage(CORE_MSG_DEBUG, "ValidateImageChipRevision: VDX operational firmware for card type %s", which);
}

}  // namespace

SD_INT32 ValidateImageChipRevision(const ILT_Region_t* region, SD_UINT16 adapterChipRev)
{
    // Must come before the trace, which reads the region's fields.
    if (region == NULL)
        return -3;
    CoreLogMessage(CORE_MSG_DEBUG,
                   "ValidateImageChipRevision: type 0x%x, image rev 0x%x, card type 0x%x, offset 0x%x, length 0x%x",
                   region->regionType, region->chipRev, region->swapModeCardType, ILT_Region_GetOffset(region),
                   ILT_Region_GetSize(region));
    // Changes the log only; 0xD1 is in the alwaysFits list, so its status is 0 whatever the card
    // type.
    if (region->regionType == 0xD1)
        traceVdxFirmware(region->swapModeCardType);
    SD_INT32 status = revisionRule(region->regionType, region->chipRev, adapterChipRev);
    CoreLogMessage(CORE_MSG_DEBUG, "ValidateImageChipRevision: adapter rev 0x%x, return %d", adapterChipRev, status);
    return status;
}

SD_INT32 GetSpecificImageComponentInBuffer(SD_UINT8* out, SD_UINT32 outSize, const SD_UINT8* buffer,
                                           SD_UINT32 bufSize, const ILT_Region_t* region)
{
    const SD_UINT8* component = ILT_Region_GetComponent(buffer, bufSize, region);
    // out is left untouched unless the whole component fits into it.
    if (out == NULL || component == NULL || ILT_Region_GetSize(region) > outSize)
        return -1;
    memcpy(out, component, ILT_Region_GetSize(region));
    return 0;
}
