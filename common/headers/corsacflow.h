// Steps both Corsac update flows share: the region table of the write orders, layout read, validation
// of the image, its combine with the region-size check, and the walk that writes the combined entries;
// the image-status rewrite of the offline flow.
#pragma once

#include <functional>

#include "coretypes.h"
#include "flowskeleton.h"

// Length of the Corsac write orders.
#define CORSAC_ORDER_SIZE 14

enum class CorsacRegionKind { Signature, BootCode, ExtendedMpi, Mpi, Vdx, Risc };

typedef SD_UINT8 MultibootVersions::*CorsacVersionField;

// A region code the Corsac flows write, with its texts and failure statuses.
struct CorsacFlowRegion {
    SD_UINT32 code;
    CorsacRegionKind kind;
    const char* progress;  // takes major, minor and subminor when major is set
    CorsacVersionField major, minor, sub;
    bool byRevision;       // written only when the chip-revision rule accepts the entry
    const char* verify;    // read-back text of the online flow; NULL: none printed
    SD_INT32 onlineFailure, offlineFailure;
};

// The table row of a code; NULL for a code the flows do not write.
const CorsacFlowRegion* CorsacFlowRegionOf(SD_UINT32 code);

// The region's progress text with the image's versions.
void CorsacFlowProgress(const MultibootFlow* flow, const CorsacFlowRegion& r);

// flow->model from the port's model as the library reports it.
void CorsacFlowModel(MultibootFlow* flow);

// The adapter's flash layout into flow->layout: 0, or the query's status (36 for an empty layout) with
// the message composed.
SD_INT32 ReadCorsacFlowLayout(MultibootFlow* flow);

// Validates flow->image for the adapter (flow->ids, flow->chipRev) against the write order: fills
// flow->cardType, flow->versions and the number of regions of the card type and chip revision, of
// which there must be one at least. 0, or "Failed" printed and the status with its message composed:
// 450, 505 to 507, 34, 520, 522.
SD_INT32 ValidateCorsacFlowImage(MultibootFlow* flow, const SD_UINT32* order, SD_INT16* count);

// Combines flow->image into flow->combined, which must give count regions ("Failed", 521), then checks
// each entry of the card type and chip revision for every code of the order that the layout lists
// against the code's size, the boot code with the layout table behind it (34 with the message), and
// that the flow takes an entry of the order at least ("Failed", 522). 0 or the status.
SD_INT32 CombineCorsacFlowImage(MultibootFlow* flow, const SD_UINT32* order, SD_UINT32 orderSize, SD_INT16 count);

// Carries the boot-code defaults of the backup in slot into buffer: false, with "Failed" printed and
// no message left, when there is no backup or the defaults cannot be carried.
bool PrepareCorsacBootCode(MultibootFlow* flow, int slot, SD_UINT8* buffer, SD_UINT32 size);

// Writes buffer to the target region, "Success" or "Failed" printed: 0, 467 (firmware locked down) or
// failure. An answer asking for a reboot sets flow->reboot.
SD_INT32 WriteCorsacFlowRegion(MultibootFlow* flow, SD_UINT32 target, SD_UINT8* buffer, SD_UINT32 size,
                               SD_UINT16* reset, SD_INT32 failure);

// Writes one entry of the combined buffer, given in a buffer of the region's size: 0 or the status.
typedef std::function<SD_INT32(const CorsacFlowRegion& r, SD_UINT8* buffer, SD_UINT32 size)> CorsacEntryWriter;

// Walks the order (CORSAC_ORDER_SIZE codes): every entry of a code the table and the layout list that
// the flow takes (by the row's chip-revision rule) goes to write in its region buffer, the boot code
// with the layout table behind it, with a pause after each. The first failure ends the walk.
SD_INT32 WriteCorsacFlowRegions(MultibootFlow* flow, const SD_UINT32* order, const CorsacEntryWriter& write);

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
