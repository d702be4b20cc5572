// Image-status record of one region as the family flows ask about it.
#include "imagesetinfo.h"

#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "flashlayouttable.h"
#include "imagestatus.h"
#include "regionio.h"

// Reads one flash region of the adapter into a temporary buffer and extracts a few values from it:
// the state of an image-status record, or the version of the flash layout table. The size is asked
// for first, because it sets the buffer's length. The record query returns its outcome, while the
// version query only logs it.
SD_INT32 GetAdapterFlashActiveRegionInfo(DUZDevice* pDevice, SD_UINT32 uRegion, SD_UINT8* pStatusMask,
                                         SD_UINT16* pGenerationNumber)
{
    if (pDevice == NULL)
        return 8;
    if (uRegion != 0x95 && uRegion != 0x96 && uRegion != 0x125 && uRegion != 0x126)
        return 36;
    SD_UINT32 size = 0;
    if (GetOptionROMRegionSize(pDevice, uRegion, &size) != 0 || size < IMAGE_STATUS_RECORD_SIZE)
        return -1;
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (buffer == NULL)
        return -1;
    SD_INT32 result = -1;
    if (getHBAOptionROMInfos(pDevice, buffer, uRegion) == 0) {
        SD_UINT32 signature =
            CoreGetNXCType(pDevice) == 25 ? IMAGE_STATUS_SIGNATURE_CORSAC : IMAGE_STATUS_SIGNATURE_TOVE;
        // An invalid record gives 35, which keeps it apart from the -1 of a failed size query,
        // allocation or read.
        if (!CoreIsImageStatusRegionValid(buffer, signature)) {
            result = 35;
        } else {
            result = 0;
            // With any other mask the result is still 0 but the outputs stay untouched, so callers
            // must initialise them.
            if (CoreGetImageStatusMask(buffer) == 1) {
                if (pStatusMask != NULL)
                    *pStatusMask = 1;
                if (pGenerationNumber != NULL)
                    *pGenerationNumber = CoreGetImageStatusGenerationNumber(buffer);
            }
        }
    }
    CoreFree(buffer);
    return result;
}

// Returns 0 on every failure.
SD_UINT16 GetAdapterFlashLayoutVersion(DUZDevice* pDevice)
{
    if (pDevice == NULL)
        return 0;
    SD_UINT16 version = 0;
    SD_UINT32 size = 0;
    SD_INT32 status = GetOptionROMRegionSize(pDevice, 0x1C, &size);
    if (status == 0) {
        SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(size));
        status = buffer == NULL ? 115 : getHBAOptionROMInfos(pDevice, buffer, 0x1C);
        if (status == 0)
            version = GetFlashLayoutVersion(buffer, size);
        CoreFree(buffer);
    }
    CoreLogMessage(CORE_MSG_DEBUG, "GetAdapterFlashLayoutVersion: uFltVersion=0x%X retVal=%d", version, status);
    return version;
}
