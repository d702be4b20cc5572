// Steps of the Corsac update flows: validation of the image, its combine with the region-size check,
// and the image-status rewrite of the offline flow.
#pragma once

#include "coretypes.h"
#include "flowskeleton.h"

// Length of the Corsac write orders.
#define CORSAC_ORDER_SIZE 14

// Validates flow->image for the adapter (flow->ids, flow->chipRev) against the write order: fills
// flow->cardType, flow->versions and the number of regions of the card type and chip revision, of
// which there must be one at least. 0, or "Failed" printed and the status with its message composed:
// 450, 505 to 507, 34, 520, 522.
SD_INT32 ValidateCorsacFlowImage(MultibootFlow* flow, const SD_UINT32* order, SD_INT16* count);

// Combines flow->image into flow->combined, which must give count regions ("Failed", 521), then checks
// each entry of the card type and chip revision for every code of the order that the layout lists
// against the code's size, the boot code with the layout table behind it (34 with the message).
// 0 or the status.
SD_INT32 CombineCorsacFlowImage(MultibootFlow* flow, const SD_UINT32* order, SD_UINT32 orderSize, SD_INT16 count);

// What the offline flow writes into the two image-status records so that set 1 runs.
typedef struct _CorsacOfflineRewrite {
    bool rewrite;                  // false: set 1 runs already, the records stay
    SD_UINT16 uPrimaryGeneration;  // of the primary record, made active
    SD_UINT16 uSecondaryGeneration;  // of the secondary record, made inactive
} CorsacOfflineRewrite;

// The rewrite from the masks (1, 0 or CORSAC_IMAGE_STATUS_UNKNOWN) and generations of both records.
// A record not valid counts as inactive with generation 0; the primary always ends newer than the
// secondary (a pair that would not is 1 and 0). 0, or CORSAC_ACTIVE_SET_UNKNOWN when neither is valid.
SD_INT32 CorsacOfflineRecordRewrite(SD_UINT8 uPrimImageStatusMask, SD_UINT16 uPrimaryImageGenerationNo,
                                    SD_UINT8 uSecImageStatusMask, SD_UINT16 uSecImageGenerationNo,
                                    CorsacOfflineRewrite* pRewrite);
