// Image set of a Corsac online update: which set is written, the generation it receives, and the two
// image-status records (0x95 set 1, 0x96 set 2) that make it the active set.
#pragma once

#include "coretypes.h"

struct DUZDevice;

// Mask of a record that was not read or is not valid.
#define CORSAC_IMAGE_STATUS_UNKNOWN 2u

// Status when neither record names the running set.
#define CORSAC_ACTIVE_SET_UNKNOWN 35

typedef struct _CorsacImageSetChoice {
    SD_UINT8 uUpdateRegionSet;       // 1 or 2
    SD_UINT16 uNewImageGenerationNo;
} CorsacImageSetChoice;

// The records as read and as they are written.
typedef struct _CorsacImageStatusRecords {
    SD_UINT8* pPrimImageStatusBuf;   // region 0x95; NULL when its size query failed
    SD_UINT8* pSecImageStatusBuf;    // region 0x96; NULL when its size query failed
    SD_UINT32 uPrimRegionSize;
    SD_UINT32 uSecRegionSize;
    SD_UINT8 uPrimImageStatusMask;   // 1 active, 0 inactive, CORSAC_IMAGE_STATUS_UNKNOWN
    SD_UINT8 uSecImageStatusMask;
    SD_UINT16 uPrimaryImageGenerationNo;
    SD_UINT16 uSecImageGenerationNo;
} CorsacImageStatusRecords;

// The set to write and its generation from both masks and generations: the set that does not run
// (the running set follows the boot rule of the records, ties run set 1), one generation above the
// newer record; a generation of 0xFFFF (or the 0 of a wrap) becomes 1. With one record not valid the
// other set runs; with neither valid the running set is unknown: 35 and no choice.
SD_INT32 ChooseCorsacImageSet(SD_UINT8 uPrimImageStatusMask, SD_UINT16 uPrimaryImageGenerationNo,
                              SD_UINT8 uSecImageStatusMask, SD_UINT16 uSecImageGenerationNo,
                              CorsacImageSetChoice* pChoice);

// Reads both records; a record not read valid is replaced by a fresh one (zeroed, signature and
// checksum) with mask CORSAC_IMAGE_STATUS_UNKNOWN and generation 0. 0, or 115 when a buffer cannot be
// allocated ("Memory allocation error!"). The caller frees the buffers with FreeCorsacImageStatusRecords.
SD_INT32 ReadCorsacImageStatusRecords(DUZDevice* pDevice, CorsacImageStatusRecords* pRecords);
void FreeCorsacImageStatusRecords(CorsacImageStatusRecords* pRecords);

// Makes the chosen set's record active with the new generation and the other record inactive, each
// with a new checksum. 115 ("Memory allocation error!") when the chosen set has no record.
SD_INT32 PrepareCorsacImageStatusRecords(CorsacImageStatusRecords* pRecords, const CorsacImageSetChoice* pChoice);

// Writes the prepared records, the chosen set's first, each read back; a record without a region is
// left out. The first failing write or read-back ends the step: 514 (0x95) or 515 (0x96). A deferred
// reset sets *pNeedReboot to 1.
SD_INT32 WriteCorsacImageStatusRecords(DUZDevice* pDevice, const CorsacImageStatusRecords* pRecords,
                                       const CorsacImageSetChoice* pChoice, SD_UINT16* pDisableReset,
                                       SD_UINT8* pNeedReboot);
