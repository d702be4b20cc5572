// Image set of a Corsac online update and the image-status records that activate it.
#include "corsacimageset.h"

#include <cstring>

#include "byteorder.h"
#include "corelog.h"
#include "corememory.h"
#include "imagelayout.h"
#include "imagestatus.h"
#include "oss.h"
#include "regionio.h"
#include "tolm.h"
#include "updatesequences.h"

namespace {

// Decides which of two image sets an online update may overwrite and switches the adapter to it
// through two status records, 0x95 for set 1 and 0x96 for set 2. The records are read first, then
// a set and generation number are chosen from them, then both records are edited in memory and
// finally written. The record structure owns the two buffers from the read until it is freed. The
// new set should be in flash before the records are written, since they make it the active one.
constexpr SD_UINT32 kPrimaryRegion = 0x95, kSecondaryRegion = 0x96;
constexpr SD_INT32 kPrimaryFailed = 514, kSecondaryFailed = 515;
constexpr SD_INT32 kOutOfMemory = 115;
constexpr SD_UINT32 kRecordPause = 2;

// Results stay within 1 to 0xFFFE: 5 gives 6, while 0xFFFE and 0xFFFF both give 1.
SD_UINT16 nextGeneration(SD_UINT16 generation)
{
    SD_UINT16 next = static_cast<SD_UINT16>(generation + 1);
    return next == 0xFFFF || next == 0 ? 1 : next;
}

void choose(CorsacImageSetChoice* pChoice, SD_UINT8 set, SD_UINT16 newerGeneration)
{
    pChoice->uUpdateRegionSet = set;
    pChoice->uNewImageGenerationNo = nextGeneration(newerGeneration);
}

// One record: absent when its size query fails; a fresh record when it is not read valid.
SD_INT32 readRecord(DUZDevice* pDevice, SD_UINT32 region, SD_INT32 set, SD_UINT8** ppBuffer, SD_UINT32* pSize,
                    SD_UINT8* pMask, SD_UINT16* pGeneration)
{
    *ppBuffer = NULL;
    *pSize = 0;
    *pMask = CORSAC_IMAGE_STATUS_UNKNOWN;
    *pGeneration = 0;
    SD_UINT32 size = 0;
    // A record that cannot be sized, or is too short, is not an error: the buffer stays null and
    // the mask stays unknown. This check also guarantees that a later write has room for the whole
    // record.
    if (GetOptionROMRegionSize(pDevice, region, &size) != 0 || size < IMAGE_STATUS_RECORD_SIZE)
        return 0;
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreZMalloc(size));
    if (buffer == NULL) {
        vrnxPrint("Memory allocation error!");
        return kOutOfMemory;
    }
    *ppBuffer = buffer;
    *pSize = size;
    const char* name = set == 1 ? "Primary" : "Secondary";
    // The mask and generation are taken from the buffer after both the read and the signature
    // check succeed.
    if (getHBAOptionROMInfos(pDevice, buffer, region) == 0 &&
        CoreIsImageStatusRegionValid(buffer, IMAGE_STATUS_SIGNATURE_CORSAC)) {
        *pMask = CoreGetImageStatusMask(buffer);
        *pGeneration = CoreGetImageStatusGenerationNumber(buffer);
        CoreLogMessage(CORE_MSG_DEBUG, "CorsacOnlineFlashUpdate: %s image status mask is %s", name,
                       *pMask == 1 ? "Active" : "InActive");
        return 0;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CorsacOnlineFlashUpdate: %s image status record is not valid", name);
    // Starts the record afresh so it can still be activated later. The mask stays unknown, so a
    // non-null buffer does not by itself mean that flash held a valid record.
    memset(buffer, 0, IMAGE_STATUS_RECORD_SIZE);
    resetImageStatusHeader(&buffer, set);
    return 0;
}

// Bit 0 of the first byte marks the set active, and the generation follows in little-endian order,
// so 0x0102 is stored as 02 01. A deactivated record keeps its old generation.
void prepareRecord(SD_UINT8* record, bool activate, SD_UINT16 generation)
{
    if (activate) {
        record[0] = static_cast<SD_UINT8>(record[0] | 1);
        PutLe16(record + 1, generation);
    } else {
        record[0] = static_cast<SD_UINT8>(record[0] & ~1);
    }
    // Comes last because the checksum has to match the bytes just changed.
    CoreCalculateChecksum32(record, IMAGE_STATUS_RECORD_SIZE, 8);
}

// Returns 0 after the write and the read-back both succeed, otherwise the code of the record
// concerned or 115.
SD_INT32 writeRecord(DUZDevice* pDevice, SD_UINT32 region, const SD_UINT8* record, SD_UINT32 size,
                     SD_UINT16* pDisableReset, SD_UINT8* pNeedReboot)
{
    bool primary = region == kPrimaryRegion;
    SD_INT32 failed = primary ? kPrimaryFailed : kSecondaryFailed;
    SD_UINT8* buffer = static_cast<SD_UINT8*>(CoreMalloc(size));
    if (buffer == NULL) {
        vrnxPrint("Memory allocation error!");
        return kOutOfMemory;
    }
    // The region may be longer than the record; the bytes behind it are written as 0xFF.
    memset(buffer, 0xFF, size);
    memcpy(buffer, record, IMAGE_STATUS_RECORD_SIZE);
    vrnxDiagnosticsPrint(primary ? "Updating Adapter Primary Image Status... "
                                 : "Updating Adapter Secondary Image Status... ");
    SD_INT32 status = AppUpdateOptionRomEx3(pDevice, buffer, region, size, pDisableReset);
    // Starts as failure, so success has to be earned by the comparison. A reboot request noted
    // before it stays set even if the comparison fails.
    SD_INT32 result = failed;
    if (status == 0 || static_cast<SD_UINT32>(status) == SDERR_REBOOT_REQUIRED) {
        if (status != 0)
            *pNeedReboot = 1;
        vrnxPrint("Success");
        vrnxDiagnosticsPrint(primary ? "Verifying Adapter Primary Image Status..."
                                     : "Verifying Adapter Secondary Image Status...");
        if (CoreCheckOptionRomData(pDevice, region, size, buffer, size) == 0) {
            vrnxPrint("Success");
            result = 0;
        } else {
            CoreLogMessage(CORE_MSG_DEBUG, "CorsacOnlineFlashUpdate: Flash data of region 0x%x corrupted!", region);
            vrnxPrint("Failed");
        }
    } else {
        vrnxPrint("Failed");
    }
    CoreFree(buffer);
    OSSSleep(kRecordPause);
    return result;
}

}  // namespace

// Picks the set that is not running, so the running image stays intact during the update. With
// both masks unknown it returns an error and leaves pChoice unfilled.
SD_INT32 ChooseCorsacImageSet(SD_UINT8 uPrimImageStatusMask, SD_UINT16 uPrimaryImageGenerationNo,
                              SD_UINT8 uSecImageStatusMask, SD_UINT16 uSecImageGenerationNo,
                              CorsacImageSetChoice* pChoice)
{
    if (pChoice == NULL)
        return 8;
    bool primaryValid = uPrimImageStatusMask != CORSAC_IMAGE_STATUS_UNKNOWN;
    bool secondaryValid = uSecImageStatusMask != CORSAC_IMAGE_STATUS_UNKNOWN;
    SD_UINT16 newer = uPrimaryImageGenerationNo > uSecImageGenerationNo ? uPrimaryImageGenerationNo
                                                                        : uSecImageGenerationNo;
    if (!primaryValid && !secondaryValid)
        return CORSAC_ACTIVE_SET_UNKNOWN;
    // The masks decide before the generations do. Primary active at 7 and secondary inactive at 9
    // gives set 2 with generation 10, one above the larger number. If both are active at 4 and 6,
    // set 2 counts as running, so set 1 is updated with generation 7. A tie at 5 gives set 2 with
    // generation 6.
    if (!secondaryValid)
        choose(pChoice, 2, uPrimaryImageGenerationNo);
    else if (!primaryValid)
        choose(pChoice, 1, uSecImageGenerationNo);
    else if (uPrimImageStatusMask == 1 && uSecImageStatusMask == 0)
        choose(pChoice, 2, newer);
    else if (uPrimImageStatusMask == 0 && uSecImageStatusMask == 1)
        choose(pChoice, 1, newer);
    else if (uSecImageGenerationNo > uPrimaryImageGenerationNo)
        choose(pChoice, 1, uSecImageGenerationNo);
    else
        choose(pChoice, 2, uPrimaryImageGenerationNo);  // set 1 runs, also on a tie
    CoreLogMessage(CORE_MSG_DEBUG, "CorsacOnlineFlashUpdate: uUpdateRegionSet=%d", pChoice->uUpdateRegionSet);
    CoreLogMessage(CORE_MSG_DEBUG, "CorsacOnlineFlashUpdate: New Image Generation Number=%d",
                   pChoice->uNewImageGenerationNo);
    return 0;
}

SD_INT32 ReadCorsacImageStatusRecords(DUZDevice* pDevice, CorsacImageStatusRecords* pRecords)
{
    if (pDevice == NULL || pRecords == NULL)
        return 8;
    // Clears the structure so that the cleanup after a failed first read sees null pointers. It
    // must not hold live buffers on entry, as their pointers would be lost.
    memset(pRecords, 0, sizeof *pRecords);
    SD_INT32 status = readRecord(pDevice, kPrimaryRegion, 1, &pRecords->pPrimImageStatusBuf,
                                 &pRecords->uPrimRegionSize, &pRecords->uPrimImageStatusMask,
                                 &pRecords->uPrimaryImageGenerationNo);
    if (status == 0)
        status = readRecord(pDevice, kSecondaryRegion, 2, &pRecords->pSecImageStatusBuf, &pRecords->uSecRegionSize,
                            &pRecords->uSecImageStatusMask, &pRecords->uSecImageGenerationNo);
    // A failed call leaves no buffers for the caller to free.
    if (status != 0)
        FreeCorsacImageStatusRecords(pRecords);
    return status;
}

void FreeCorsacImageStatusRecords(CorsacImageStatusRecords* pRecords)
{
    if (pRecords == NULL)
        return;
    CoreFree(pRecords->pPrimImageStatusBuf);
    CoreFree(pRecords->pSecImageStatusBuf);
    // Reset so that a second call does not release the same buffers again.
    pRecords->pPrimImageStatusBuf = NULL;
    pRecords->pSecImageStatusBuf = NULL;
}

SD_INT32 PrepareCorsacImageStatusRecords(CorsacImageStatusRecords* pRecords, const CorsacImageSetChoice* pChoice)
{
    if (pRecords == NULL || pChoice == NULL)
        return 8;
    bool setOne = pChoice->uUpdateRegionSet == 1;
    // The record of the set being updated must exist, since without it the new set could not be
    // marked active. The other record may be absent.
    if ((setOne ? pRecords->pPrimImageStatusBuf : pRecords->pSecImageStatusBuf) == NULL) {
        vrnxPrint("Memory allocation error!");
        return kOutOfMemory;
    }
    // One record gains the active bit and the new generation, the other loses the bit, so at most
    // one is active afterwards.
    if (pRecords->pPrimImageStatusBuf != NULL)
        prepareRecord(pRecords->pPrimImageStatusBuf, setOne, pChoice->uNewImageGenerationNo);
    if (pRecords->pSecImageStatusBuf != NULL)
        prepareRecord(pRecords->pSecImageStatusBuf, !setOne, pChoice->uNewImageGenerationNo);
    return 0;
}

SD_INT32 WriteCorsacImageStatusRecords(DUZDevice* pDevice, const CorsacImageStatusRecords* pRecords,
                                       const CorsacImageSetChoice* pChoice, SD_UINT16* pDisableReset,
                                       SD_UINT8* pNeedReboot)
{
    if (pDevice == NULL || pRecords == NULL || pChoice == NULL || pDisableReset == NULL || pNeedReboot == NULL)
        return 8;
    SD_UINT32 sequence[2] = {0, 0};
    // The write order depends on which set was updated.
    InitImageStatusFlashUpdateSequence(sequence, 2, 0, pChoice->uUpdateRegionSet);
    for (SD_UINT32 region : sequence) {
        bool primary = region == kPrimaryRegion;
        const SD_UINT8* record = primary ? pRecords->pPrimImageStatusBuf : pRecords->pSecImageStatusBuf;
        SD_UINT32 size = primary ? pRecords->uPrimRegionSize : pRecords->uSecRegionSize;
        // An absent record is skipped, so an adapter with one record can still be switched.
        if (record == NULL)
            continue;
        SD_INT32 status = writeRecord(pDevice, region, record, size, pDisableReset, pNeedReboot);
        // Stops at the first failure, leaving a record later in the sequence as it was in flash.
        if (status != 0)
            return status;
    }
    OSSSleep(kRecordPause);
    return 0;
}
