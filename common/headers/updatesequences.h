// Region lists of the Corsac and Tove updates and the mapping of set-1 region codes to image set 2.
// Every list function writes at most arraySize entries.
#pragma once

#include "coretypes.h"

void InitImageStatusFlashUpdateSequence(SD_UINT32* uFlashUpdateArraySequence, SD_UINT32 arraySize,
                                        SD_UINT16 chipRevision, SD_UINT8 uActiveRegion);
void InitCorsacVpdUpdateSequence(SD_UINT32* uFlashUpdateArraySequence, SD_UINT32 arraySize, SD_UINT16 chipRevision,
                                 SD_UINT32 initImageSet);
void InitCorsacFlashUpdateSequence(SD_UINT32* uFlashUpdateArraySequence, SD_UINT32 arraySize,
                                   SD_UINT16 chipRevision);
void InitCorsacSecuredOnlineFlashUpdateSequence(SD_UINT32* uFlashUpdateArraySequence, SD_UINT32 arraySize,
                                                SD_UINT16 chipRevision, SD_UINT32 initImageSet);
void InitOnlineFlashUpdateSequenceForToveAdapter(SD_UINT32* uFlashUpdateArraySequence, SD_UINT32 arraySize,
                                                 SD_UINT16 chipRevision, SD_UINT32 initImageSet);
SD_UINT32 GetActualRegionToUpdate(SD_UINT32 uRegion, SD_UINT32* uRetRegion, int iRegionSet);
SD_UINT32 GetCorsacFlashImageILTRegion(SD_UINT32 uRegionNo, SD_UINT32 initImageSet);
