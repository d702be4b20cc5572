// SCSI probing of targets and LUNs: readiness, LUN lists, identities, capacities and OS names.
#include <cstring>
#include <vector>

#include "byteorder.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "oss.h"
#include "scsiprobe.h"
#include "targetdiscovery.h"

namespace {

// Finds out over SCSI what is behind a target port and records it in the target and its LUN list.
// RetrieveLunsForTarget drives the work: it empties the list, fetches the reported LUNs, and takes
// them through a readiness check, an inquiry, a capacity read and the identity pages before adding
// them. TargetAnswer and LunAnswer turn a status and its sense bytes into one decision to accept,
// retry or give up. The target carries state from one LUN to the next, such as the WWULN ability
// flag. CheckTargetReady and CoreUpdateLunOSDeviceName work apart from that path.
const int kReadyTries = 10;
const int kReportLunsTries = 3;
const int kCapacityTries = 3;
// Takes over when the driver reports 0 LUNs per target, and then sizes the REPORT LUNS buffer.
const SD_UINT32 kDefaultLunLimit = SCSI_MAX_LUN;
const SD_UINT32 kCapacity10Size = 8;
const SD_UINT32 kCapacity16Size = 32;
const SD_UINT32 kSerialCopy = 60;
// sizeof does not evaluate its operand, so the null pointer is not followed; the result is the
// size of the WWULN field.
const SD_UINT32 kWwulnMax = sizeof(static_cast<DUZLun*>(nullptr)->WWULN);
const SD_UINT8 kSenseUnitAttention = 6;
const SD_UINT8 kSenseNotReady = 2;
const SD_UINT8 kSenseIllegalRequest = 5;
const SD_UINT8 kAscNotReady = 0x04;
// The same asc means different things under different keys: for a target probe 0x20 under NOT
// READY asks for another LUN, while under ILLEGAL REQUEST with ascq 0 it counts as ready. Test the
// key along with it.
const SD_UINT8 kAscAccessDenied = 0x20;
const SD_UINT8 kAscNotConfigured = 0x68;
const SD_UINT8 kAscNotSupported = 0x25;
const SD_UINT8 kAscInvalidField = 0x24;
const SD_UINT8 kAscNoMedium = 0x3A;
const SD_UINT16 kTargetTypeNvme = 2;
const SD_UINT16 kTargetTypeFcp = 1;

// The three sense bytes that the retry decisions rest on. They are all 0 when a command left no
// sense data, because the buffer is cleared before it is sent.
struct Sense {
    SD_UINT8 key;
    SD_UINT8 asc;
    SD_UINT8 ascq;
};

// Offsets of fixed-format sense data; the buffer must hold at least 14 bytes.
Sense ReadSense(const SD_UINT8* sense) { return {sense[2], sense[12], sense[13]}; }

// Six zero bytes are the TEST UNIT READY command: opcode 0x00 and no data in either direction.
// Without clearing sense first, a unit attention left from the previous try could be judged a
// second time.
SD_UINT32 TestUnitReady(DUZDevice* device, const DUZTarget* target, SD_UINT16 lun, SD_UINT8* sense)
{
    SD_UINT8 cdb[6] = {0};
    DESTINATIONADDRESS address = CoreTargetAddress(target, lun);
    memset(sense, 0, SCSI_SENSE_SIZE);
    return SDSendScsiPassThruFC(device->DeviceHandle, &address, cdb, sizeof(cdb), NULL, 0, NULL, 0, sense,
                                SCSI_SENSE_SIZE);
}

// INQUIRY with the EVPD bit set asks for one vital product data page. Bytes the device does not
// send read as 0, and the callers compare data[1] with the page code before they use the rest.
SD_UINT32 InquiryVpd(DUZDevice* device, const DUZTarget* target, SD_UINT16 lun, SD_UINT8 page, SD_UINT8* data,
                     SD_UINT8* sense)
{
    // SCSI_VPD_SIZE is the low byte of the allocation length and the high byte is fixed at 0, so
    // it may not exceed 255.
    SD_UINT8 cdb[6] = {0x12, 0x01, page, 0x00, SCSI_VPD_SIZE, 0x00};
    DESTINATIONADDRESS address = CoreTargetAddress(target, lun);
    memset(data, 0, SCSI_VPD_SIZE);
    memset(sense, 0, SCSI_SENSE_SIZE);
    return SDSendScsiPassThruFC(device->DeviceHandle, &address, cdb, sizeof(cdb), NULL, 0, data, SCSI_VPD_SIZE, sense,
                                SCSI_SENSE_SIZE);
}

// What a probe loop does after one answer. The loops do the counting; RetrySleep adds a pause
// before the next try, and RetryOtherLun, which comes from TargetAnswer, lets the target probe
// move on to the next LUN.
enum class Readiness { Ready, NotReady, Retry, RetrySleep, RetryOtherLun };

// One TEST UNIT READY answer of a target probe.
Readiness TargetAnswer(SD_UINT32 status, const Sense& s)
{
    if (status == SD_STATUS_SUCCESS)
        return Readiness::Ready;
    // The question here is whether the target exists. A reservation held by someone else still
    // proves that it answers.
    if (status == SDERR_SCSI_RESERVATION_CONFLICT) {
        CoreLogMessage(CORE_MSG_INFO, "CheckTargetReady: SCSI Reservation: Existence...Ok.");
        return Readiness::Ready;
    }
    if (status == SDERR_MPI_RESET_IN_PROGRESS) {
        CoreLogMessage(CORE_MSG_DEBUG, "CheckTargetReady: Driver status [Device Busy]: Retrying TUR (Zzz)...");
        return Readiness::RetrySleep;
    }
    // From here on the sense bytes decide; they have a meaning together with a check condition.
    if (status != SDERR_SCSI_CHECK_CONDITION)
        return Readiness::NotReady;
    if (s.key == kSenseUnitAttention) {
        CoreLogMessage(CORE_MSG_DEBUG, "CheckTargetReady: SCSI check [Attention]: Retrying TUR (Zzz)...");
        return Readiness::RetrySleep;
    }
    if (s.key == kSenseNotReady && s.asc == kAscNotReady) {
        CoreLogMessage(CORE_MSG_DEBUG, "CheckTargetReady: SCSI check [LUN not ready, cause not reportable]: Ok");
        return Readiness::Ready;
    }
    // A refusal for this LUN says nothing about the others, so the probe may go on to another LUN
    // instead of giving up the target.
    if (s.key == kSenseNotReady && s.asc == kAscAccessDenied) {
        CoreLogMessage(CORE_MSG_DEBUG, "CheckTargetReady: SCSI check [Access Denied]: Retrying TUR");
        return Readiness::RetryOtherLun;
    }
    if (s.key == kSenseNotReady && s.asc == kAscNotConfigured) {
        CoreLogMessage(CORE_MSG_DEBUG, "CheckTargetReady: SCSI check [LUN Not Configured]: Retrying TUR");
        return Readiness::RetryOtherLun;
    }
    if (s.key == kSenseIllegalRequest && s.asc == kAscNotReady) {
        CoreLogMessage(CORE_MSG_DEBUG, "CheckTargetReady: SCSI check [LUN not ready, cause not reportable]: Ok?");
        return Readiness::Ready;
    }
    // A target that rejects the LUN has still replied. Just ascq 0 is accepted: key 5, asc 0x25,
    // ascq 0 is Ready, the same with ascq 1 is NotReady.
    if (s.key == kSenseIllegalRequest && s.asc == kAscNotSupported) {
        if (s.ascq != 0)
            return Readiness::NotReady;
        CoreLogMessage(CORE_MSG_DEBUG, "CheckTargetReady: SCSI check [LUN not supported]: Existence...Ok.");
        return Readiness::Ready;
    }
    if (s.key == kSenseIllegalRequest && s.asc == kAscAccessDenied) {
        if (s.ascq != 0)
            return Readiness::NotReady;
        CoreLogMessage(CORE_MSG_DEBUG, "CheckTargetReady: SCSI check [LUN Illegal Request]: Existence...Ok.");
        return Readiness::Ready;
    }
    // Three zero bytes mean that the check condition came without usable sense data, which is
    // taken as Ready. A nonzero ascq beside them is not.
    if (s.key == 0 && s.asc == 0) {
        if (s.ascq != 0)
            return Readiness::NotReady;
        CoreLogMessage(CORE_MSG_INFO, "CheckTargetReady: SCSI check with invalid sense data (0x00): Ignoring...");
        return Readiness::Ready;
    }
    // No key is tested, so asc 0x3A counts as Ready under any key that has not led to a return
    // above.
    if (s.asc == kAscNoMedium) {
        CoreLogMessage(CORE_MSG_INFO, "CheckTargetReady: SCSI check Media Not Present: Ignoring...");
        return Readiness::Ready;
    }
    return Readiness::NotReady;
}

// One TEST UNIT READY answer of a LUN probe; *passive is set for a passive path.
Readiness LunAnswer(SD_UINT32 status, const Sense& s, SD_INT32* passive)
{
    if (status == SD_STATUS_SUCCESS)
        return Readiness::Ready;
    if (status == SDERR_SCSI_RESERVATION_CONFLICT) {
        CoreLogMessage(CORE_MSG_DEBUG, "CheckLunReady: SCSI Reservation: Existence...Ok.");
        return Readiness::Ready;
    }
    if (status == SDERR_MPI_RESET_IN_PROGRESS) {
        CoreLogMessage(CORE_MSG_DEBUG, "CheckLunReady: Driver status [Device Busy]: Retrying TUR (Zzz)...");
        return Readiness::RetrySleep;
    }
    if (status != SDERR_SCSI_CHECK_CONDITION)
        return Readiness::NotReady;
    // Answers Retry rather than RetrySleep, so the next try follows at once. It comes before the
    // asc tests so that a unit attention is not mistaken for a state of the LUN.
    if (s.key == kSenseUnitAttention) {
        CoreLogMessage(CORE_MSG_DEBUG, "CheckLunReady: SCSI check [Attention]: Retrying TUR (Zzz)...");
        return Readiness::Retry;
    }
    // asc 0x04 under key 2 or 5 is accepted as a LUN on a passive path, and the flag ends up in
    // LunOnPassivePath. Key 2 with asc 0x20 or 0x68, where the target probe would try another LUN,
    // falls through to NotReady, because here the question is about this one LUN.
    if ((s.key == kSenseNotReady || s.key == kSenseIllegalRequest) && s.asc == kAscNotReady) {
        *passive = 1;
        CoreLogMessage(CORE_MSG_DEBUG, s.key == kSenseNotReady
                                           ? "CheckLunReady: SCSI check [LUN not ready, cause not reportable]"
                                           : "CheckLunReady: SCSI check [LUN not ready, cause not reportable]: Ok?");
        return Readiness::Ready;
    }
    if (s.key == kSenseIllegalRequest && s.asc == kAscNotSupported) {
        if (s.ascq != 0)
            return Readiness::NotReady;
        CoreLogMessage(CORE_MSG_DEBUG, "CheckLunReady: SCSI check [LUN not supported]: Existence...Ok.");
        return Readiness::Ready;
    }
    if (s.key == 0 && s.asc == 0) {
        if (s.ascq != 0)
            return Readiness::NotReady;
        CoreLogMessage(CORE_MSG_DEBUG, "CheckLunReady: SCSI check with invalid sense data (0x00): Ignoring...");
        return Readiness::Ready;
    }
    if (s.asc == kAscNoMedium) {
        CoreLogMessage(CORE_MSG_DEBUG, "CheckLunReady: SCSI check Media Not Present: Ignoring...");
        return Readiness::Ready;
    }
    return Readiness::NotReady;
}

// Stays silent for other statuses, where the sense bytes would tell nothing.
void NotReadyTrace(const char* caller, SD_UINT32 status, const Sense& s)
{
    if (status == SDERR_SCSI_CHECK_CONDITION)
        CoreLogMessage(CORE_MSG_INFO, "%s: SCSI check (retries exhausted) - Sense key:  0x%x, asc:  0x%x, ascq:  0x%x",
                       caller, s.key, s.asc, s.ascq);
}

// The REPORT LUNS answer into buffer: 0 accepted, else the last status.
SD_UINT32 ReportLuns(DUZDevice* device, const DUZTarget* target, SD_UINT8* buffer, SD_UINT32 size, SD_UINT8* sense)
{
    // REPORT LUNS is sent to LUN 0, which answers for the whole target.
    DESTINATIONADDRESS address = CoreTargetAddress(target, 0);
    SD_UINT32 status = SDERR_MPI_RESET_IN_PROGRESS;
    for (int attempt = 0; attempt < kReportLunsTries; ++attempt) {
        memset(sense, 0, SCSI_SENSE_SIZE);
        status = SDSendScsiReportLunsCmdFC(device->DeviceHandle, &address, buffer, size, sense, SCSI_SENSE_SIZE);
        // A unit attention delivered as a status of its own is accepted and returned as 0, while
        // one found in the sense bytes of a check condition is retried.
        if (status == SD_STATUS_SUCCESS || status == SDERR_SCSI_UNIT_ATTENTION)
            return SD_STATUS_SUCCESS;
        bool attention = status == SDERR_SCSI_CHECK_CONDITION && sense[2] == kSenseUnitAttention;
        // Busy and unit attention are worth another try; any other error ends the loop at once
        // with its status. After three tries the last status goes back to the caller.
        if (status != SDERR_MPI_RESET_IN_PROGRESS && !attention)
            break;
        const char* why = attention ? "SCSI check [Attention]" : "SCSI status [Device Busy]";
        CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunsForTarget: Target returns %s: Retrying RLC (Zzz)...", why);
        OSSSleep(1);
    }
    return status;
}

// Either mark is enough: the flag on the target, or the type in its discovery record, which
// RetrieveSerialNumberForTarget sets from that flag.
bool IsNvmeTarget(const DUZTarget* target)
{
    return (target->TargetFlags & TARGET_FLAG_NVME) != 0 || target->DiscTargetProperty.TargetType == kTargetTypeNvme;
}

// Completes a record made by CreateProbedLun, which has already set the capacity. *result becomes
// 0 here, because both retrieval functions return 0 whatever they find.
void FillLun(DUZDevice* device, DUZTarget* target, DUZLun* lun, SD_UINT16 number, const SD_UINT8* inquiry,
             SD_INT32 passive, bool* first, SD_INT32* result)
{
    // Has to come first: the VPD queries below take the LUN to address from LunID.
    lun->LunID = number;
    CoreCopyLunInquiry(lun, inquiry);
    memset(lun->LunOSSDeviceName, 0, sizeof(lun->LunOSSDeviceName));
    *result = RetrieveWWULunNumberForLun(device, target, lun);
    // The serial number belongs to the target, so the first recorded LUN is asked and later ones
    // skip the inquiry. The call can also set the target type that IsNvmeTarget looks at further
    // down.
    if (*first) {
        *result = RetrieveSerialNumberForTarget(device, target, lun);
        *first = false;
    }
    // GetSingleTargetsOSMapping writes its text even when it reports failure, so the field has to
    // be wiped again.
    if (GetSingleTargetsOSMapping(device, target, number, lun->LunOSSDeviceName) != 0)
        memset(lun->LunOSSDeviceName, 0, sizeof(lun->LunOSSDeviceName));
    lun->LunOnPassivePath = passive;
    lun->LunOSSDeviceNumber = SCSI_UNKNOWN_NUMBER;
    lun->LunOSSRaidType = SCSI_UNKNOWN_NUMBER;
    lun->LunOSSNumberOfPartitions = SCSI_UNKNOWN_NUMBER;
    // Type 0 is direct access, the one type for which a capacity was read, so a size is logged
    // just there.
    if (inquiry[0] == 0)
        CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunsForTarget: Adding Lun (%d) [%.16s] %u MB", number,
                       reinterpret_cast<const char*>(lun->WWULN),
                       CoreCalcLunSize(lun->LunMaxLogicalBlockAddress, lun->LunBytesPerBlock));
    else
        CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunsForTarget: Adding Lun (%d) [%s]", number,
                       GetSCSIPeripheralType(inquiry[0]));
    // For NVMe the firmware revision from the target's discovery data is kept beside the
    // LunRevision from the inquiry. A direct-access LUN number also serves as the namespace id, so
    // LUN 3 gets namespace id 3.
    if (IsNvmeTarget(target)) {
        lun->LunFlags |= LUN_FLAG_NVME;
        memcpy(lun->NvmeLunRevision, target->NvmeTargetInfo.FWRevision, sizeof(lun->NvmeLunRevision));
        if (inquiry[0] == 0)
            lun->NvmeNamespaceId = number;
    }
}

// Creates the record of one ready LUN, with its capacity for a direct-access LUN; NULL when the LUN is
// skipped or the record cannot be allocated (*result -1 then).
DUZLun* CreateProbedLun(DUZDevice* device, DUZTarget* target, SD_UINT16 number, const SD_UINT8* inquiry,
                        bool* useLarge, SD_INT32* result)
{
    // Other device types, such as an enclosure with 0x0D, are not asked for a block capacity and
    // get a record marked unknown.
    if (inquiry[0] != 0) {
        DUZLun* lun = CreateNewLun();
        if (lun == NULL) {
            CoreLogMessage(CORE_MSG_ERROR, "RetrieveLunsForTarget: Unable to allocate memory for lun");
            *result = -1;
            return NULL;
        }
        CoreSetLunCapacityUnknown(lun);
        return lun;
    }
    SD_UINT8 sense[SCSI_SENSE_SIZE];
    SD_UINT64 maxLba = 0;
    SD_UINT32 bytesPerBlock = 0;
    SD_UINT32 status =
        CoreScsiReadCapacity(device, target, number, useLarge, &maxLba, &bytesPerBlock, sense, "RetrieveLunsForTarget");
    // Overrun and underrun mean that the byte count differed from the request; the capacity fields
    // are used all the same.
    bool known = status == SD_STATUS_SUCCESS || status == SDERR_DATA_OVERRUN || status == SDERR_DATA_UNDERRUN;
    // A check condition or a reservation conflict still lets the LUN be listed, with its capacity
    // unknown. Other failures skip it and leave *result as it was, so the outcome of earlier LUNs
    // stands.
    if (!known && status != SDERR_SCSI_CHECK_CONDITION && status != SDERR_SCSI_RESERVATION_CONFLICT) {
        CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunsForTarget: Skipping Lun (%d) - RC failed (0x%x) (%s)", number,
                       status, SDGetErrorString(status));
        return NULL;
    }
    // Allocated after the capacity read, so a skipped LUN leaves nothing to free.
    DUZLun* lun = CreateNewLun();
    if (lun == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "RetrieveLunsForTarget: Unable to allocate memory for Lun");
        *result = -1;
        return NULL;
    }
    if (known) {
        lun->LunMaxLogicalBlockAddress = maxLba;
        lun->LunBytesPerBlock = bytesPerBlock;
        CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunsForTarget: Lun (%d) size %u MB", number,
                       CoreCalcLunSize(maxLba, bytesPerBlock));
    } else {
        CoreSetLunCapacityUnknown(lun);
        if (status == SDERR_SCSI_CHECK_CONDITION)
            CoreLogMessage(CORE_MSG_DEBUG,
                           "RetrieveLunsForTarget: SCSI RC Check Condition with LUN (%d) allowing LUN to be created.",
                           number);
        else
            CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunsForTarget: SCSI RESERVATION with Lun (%d)", number);
    }
    return lun;
}

}  // namespace

// Addresses the target by its 8-byte port WWN. Clearing the structure first keeps leftover stack
// bytes out of the members that are not set here.
DESTINATIONADDRESS CoreTargetAddress(const DUZTarget* target, SD_UINT16 lun)
{
    DESTINATIONADDRESS address;
    memset(&address, 0, sizeof(address));
    address.AddressType = SD_ADDRESS_PORT_WWN;
    memcpy(address.AddressUsing.PortWWN, target->DiscTargetProperty.PortWWN, 8);
    address.LunNumber = lun;
    return address;
}

// Splits standard INQUIRY data at its fixed offsets: header 0-7, vendor 8-15, product 16-31,
// revision 32-35. data must therefore hold at least 36 bytes, and no terminator is added to the
// texts.
void CoreCopyLunInquiry(DUZLun* lun, const SD_UINT8* data)
{
    memcpy(lun->LunInquiryHeader, data, 8);
    memcpy(lun->LunVendorID, data + 8, 8);
    memcpy(lun->LunProductID, data + 16, 16);
    memcpy(lun->LunRevision, data + 32, 4);
}

// Sets both fields, because a size is calculated from the two together. Code that does such a
// calculation has to look for the marker first.
void CoreSetLunCapacityUnknown(DUZLun* lun)
{
    lun->LunBytesPerBlock = SCSI_UNKNOWN_NUMBER;
    lun->LunMaxLogicalBlockAddress = SCSI_UNKNOWN_NUMBER;
}

// The cleared buffers keep the answer of an earlier LUN from showing through when this command
// fails or sends less, since callers reuse the same buffers for one LUN after another.
SD_UINT32 CoreScsiInquiry(DUZDevice* device, const DUZTarget* target, SD_UINT16 lun, SD_UINT8* data, SD_UINT8* sense)
{
    DESTINATIONADDRESS address = CoreTargetAddress(target, lun);
    memset(data, 0, SCSI_INQUIRY_SIZE);
    memset(sense, 0, SCSI_SENSE_SIZE);
    return SDSendScsiInquiryCmdFC(device->DeviceHandle, &address, data, SCSI_INQUIRY_SIZE, sense, SCSI_SENSE_SIZE);
}

// Reads the last block address and the block size with READ CAPACITY(10), or with (16) if
// *useLarge is set. *useLarge works both ways: the first LUN too large for the short form switches
// it on, and a caller that passes the same variable again starts later LUNs with the long form.
// The outputs are written after a failure too, so a caller has to go by the status.
SD_UINT32 CoreScsiReadCapacity(DUZDevice* device, const DUZTarget* target, SD_UINT16 lun, bool* useLarge,
                               SD_UINT64* maxLba, SD_UINT32* bytesPerBlock, SD_UINT8* sense, const char* caller)
{
    DESTINATIONADDRESS address = CoreTargetAddress(target, lun);
    SD_UINT8 small[kCapacity10Size];
    SD_UINT8 large[kCapacity16Size];
    SD_UINT32 status = SDERR_SCSI_CHECK_CONDITION;
    int tries = 0;
    while (tries < kCapacityTries) {
        memset(small, 0, sizeof(small));
        memset(large, 0, sizeof(large));
        memset(sense, 0, SCSI_SENSE_SIZE);
        if (!*useLarge) {
            status = SDSendScsiReadCapacityCmdFC(device->DeviceHandle, &address, small, sizeof(small), sense,
                                                 SCSI_SENSE_SIZE);
            bool answered =
                status == SD_STATUS_SUCCESS || status == SDERR_DATA_OVERRUN || status == SDERR_DATA_UNDERRUN;
            // All ones is how the short form says that the last address does not fit into 32 bits.
            // The continue uses up no try and cannot repeat, because *useLarge is true from then
            // on.
            if (answered && GetBe32(small) == 0xFFFFFFFFu) {
                CoreLogMessage(CORE_MSG_DEBUG, "%s: Need to issue the Read Capacity(16) command >= 2TB...\n", caller);
                *useLarge = true;
                continue;
            }
        } else {
            status = SDSendScsiReadCapacityLargeCmdFC(device->DeviceHandle, &address, large, sizeof(large), sense,
                                                      SCSI_SENSE_SIZE);
        }
        // Unit attention is the one outcome that is retried; the third one ends the loop with the
        // check condition as status.
        if (status != SDERR_SCSI_CHECK_CONDITION || sense[2] != kSenseUnitAttention)
            break;
        ++tries;
        OSSSleep(1);
    }
    // *useLarge tells which buffer was filled last. Long-form bytes 00 00 00 01 00 00 00 00 give 1
    // << 32 | 0 = 4294967296; the cast is needed, since shifting a 32-bit value by 32 is
    // undefined. The value is the last address, so the number of blocks is one higher.
    if (*useLarge) {
        *maxLba = static_cast<SD_UINT64>(GetBe32(large)) << 32 | GetBe32(large + 4);
        *bytesPerBlock = GetBe32(large + 8);
    } else {
        *maxLba = GetBe32(small);
        *bytesPerBlock = GetBe32(small + 4);
    }
    return status;
}

SD_UINT32 SDSendScsiReadCapacityLargeCmdFC(int handle, DESTINATIONADDRESS* address, SD_PUINT8 response,
                                           SD_UINT32 responseSize, SD_PUINT8 sense, SD_UINT32 senseSize)
{
    CoreLogMessage(CORE_MSG_DEBUG, "SDSendScsiReadCapacityLargeCmdFC: Enter");
    // Opcode 0x9E with service action 0x10 is READ CAPACITY(16). The bytes not listed are 0, which
    // leaves the address fields empty.
    SD_UINT8 cdb[16] = {0x9E, 0x10};
    // The allocation length is big-endian in bytes 10 to 13: a size of 32 becomes 00 00 00 20.
    PutBe32(cdb + 10, responseSize);
    SD_UINT32 status = SDSendScsiPassThruFC(handle, address, cdb, sizeof(cdb), NULL, 0, response, responseSize, sense,
                                            senseSize);
    CoreLogMessage(CORE_MSG_DEBUG, "SDSendScsiReadCapacityLargeCmdFC: Exit (0x%x)", status);
    return status;
}

// Looks for one LUN whose answer proves that the target is there, starting with LUN 0. Returns 0
// for such an answer and -1 for null arguments, a final refusal or used-up tries.
SD_INT32 CheckTargetReady(DUZDevice* device, DUZTarget* target)
{
    if (device == NULL || target == NULL)
        return -1;
    SD_UINT8 sense[SCSI_SENSE_SIZE];
    SD_UINT16 lun = 0;
    int tries = 0;
    while (true) {
        SD_UINT32 status = TestUnitReady(device, target, lun, sense);
        Sense s = ReadSense(sense);
        Readiness answer = TargetAnswer(status, s);
        if (answer == Readiness::Ready)
            return 0;
        if (answer != Readiness::NotReady) {
            ++tries;
            if (answer == Readiness::RetrySleep)
                OSSSleep(1);
            // The retry answers of one LUN share a counter. Ten Access Denied answers from LUN 0
            // lead to LUN 1 with a new count. If the tenth answer was busy or unit attention, or
            // the LUN is already SCSI_MAX_LUN, control falls through to the failure exit.
            if (tries >= kReadyTries && answer == Readiness::RetryOtherLun && lun < SCSI_MAX_LUN) {
                const char* why = s.asc == kAscAccessDenied ? "Access Denied" : "LUN Not Configured";
                CoreLogMessage(CORE_MSG_DEBUG, "CheckTargetReady: SCSI check [%s]: Retrying TUR on different LUN", why);
                tries = 0;
                ++lun;
                continue;
            }
            if (tries < kReadyTries)
                continue;
        }
        if (status == SDERR_SCSI_CHECK_CONDITION)
            NotReadyTrace("CheckTargetReady", status, s);
        else
            CoreLogMessage(CORE_MSG_INFO, "CheckTargetReady: Target failed Test Unit Ready (0x%x) (%s)", status,
                           SDGetErrorString(status));
        return -1;
    }
}

SD_INT32 CheckLunReady(DUZDevice* device, DUZTarget* target, SD_UINT16 lun, SD_INT32* passivePath)
{
    // passivePath may be null; a local then takes its place, so LunAnswer can write without a
    // test. The value is zeroed before the argument check and is therefore defined even when -1 is
    // returned.
    SD_INT32 ignored = 0;
    SD_INT32* passive = passivePath != NULL ? passivePath : &ignored;
    *passive = 0;
    if (device == NULL || target == NULL)
        return -1;
    SD_UINT8 sense[SCSI_SENSE_SIZE];
    // status and s live outside the loop because the failure messages after it report the last
    // answer.
    SD_UINT32 status = SD_STATUS_SUCCESS;
    Sense s = {0, 0, 0};
    // At most ten tries, all on the given LUN. NotReady breaks off at once, since a final refusal
    // is not worth repeating.
    for (int attempt = 0; attempt < kReadyTries; ++attempt) {
        status = TestUnitReady(device, target, lun, sense);
        s = ReadSense(sense);
        Readiness answer = LunAnswer(status, s, passive);
        if (answer == Readiness::Ready) {
            CoreLogMessage(CORE_MSG_DEBUG, "CheckLunReady: LUN %u passed CheckLunReady test...", lun);
            return 0;
        }
        if (answer == Readiness::NotReady)
            break;
        if (answer == Readiness::RetrySleep)
            OSSSleep(1);
    }
    if (status == SDERR_SCSI_CHECK_CONDITION) {
        NotReadyTrace("CheckLunReady", status, s);
        CoreLogMessage(CORE_MSG_INFO,
                       "CheckLunReady: will NOT add LUN %u to target (CheckLunReady failed, SCSI check-condition)...",
                       lun);
    } else {
        CoreLogMessage(CORE_MSG_INFO, "CheckLunReady: Lun %u failed Test Unit Ready (0x%x) (%s)", lun, status,
                       SDGetErrorString(status));
        CoreLogMessage(CORE_MSG_INFO,
                       "CheckLunReady: will NOT add LUN %u to target (CheckLunReady failed, non-SCSI check-condition)...",
                       lun);
    }
    return -1;
}

const char* GetSCSIPeripheralType(SD_UINT8 peripheral)
{
    // The two tables are matched by index, so a new type goes into both at the same position and
    // the bounds of 16, in the loop too, have to grow. A text has room for 19 characters and its
    // terminator.
    static const char kTexts[16][20] = {
        "**Unknown**",     "Direct Access",  "Sequential Access", "Printer",          "Processor",
        "Write-Once",      "CDROM",          "Scanner",           "Optical Memory",   "Medium Changer",
        "Communications",  "Array Controller", "Enclosure",       "S. Direct Access", "Optical Card",
        "Object Based",
    };
    static const SD_UINT8 kCodes[16] = {0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                        0x07, 0x08, 0x09, 0x0C, 0x0D, 0x0E, 0x0F, 0x11};
    // Starts at 1 because entry 0 is the fallback. 0x05 is found at index 6 and gives CDROM; 0x0A
    // is in no entry and gives the fallback. The whole byte is compared, so qualifier bits must
    // already be 0.
    for (int i = 1; i < 16; ++i) {
        if (kCodes[i] == peripheral)
            return kTexts[i];
    }
    return kTexts[0];
}

// Copies the LUN's identifier from VPD page 0x83. Each path returns 0, so success shows in WWULN
// and LunWWULNSize, not in the result.
SD_INT32 RetrieveWWULunNumberForLun(DUZDevice* device, DUZTarget* target, DUZLun* lun)
{
    if (device == NULL || target == NULL || lun == NULL || !(target->TargetAbilityFlags & TARGET_ABILITY_WWULN))
        return 0;
    // The offset points at the identifier and the byte just before it holds the length, hence the
    // lower bound of 1. With offset 8 the length comes from data[7] and the copy starts at
    // data[8].
    SD_UINT32 offset = target->TargetWWULNOffset;
    if (offset < 1 || offset >= SCSI_VPD_SIZE) {
        CoreLogMessage(CORE_MSG_DEBUG, "RetrieveWWULunNumberForLun: Lun (%d) WWULN offset %u outside the page",
                       lun->LunID, offset);
        return 0;
    }
    SD_UINT8 data[SCSI_VPD_SIZE];
    SD_UINT8 sense[SCSI_SENSE_SIZE];
    SD_UINT32 status = InquiryVpd(device, target, lun->LunID, 0x83, data, sense);
    Sense s = ReadSense(sense);
    if (status == SD_STATUS_SUCCESS && data[1] == 0x83) {
        SD_UINT32 length = data[offset - 1];
        SD_UINT32 copy = length;
        if (copy > kWwulnMax) {
            copy = kWwulnMax;
            CoreLogMessage(CORE_MSG_DEBUG,
                           "RetrieveWWULunNumberForLun: Lun (%d) WWULN may not be complete, Buffer too small need %u",
                           lun->LunID, length);
        }
        // Second limit after the field size: the length comes from the device and could reach past
        // the page buffer. At offset SCSI_VPD_SIZE - 4 no more than 4 bytes are copied, whatever
        // the length says.
        if (copy > SCSI_VPD_SIZE - offset)
            copy = SCSI_VPD_SIZE - offset;
        memcpy(lun->WWULN, data + offset, copy);
        lun->LunWWULNSize = static_cast<SD_UINT8>(copy);
    } else if (status == SDERR_SCSI_CHECK_CONDITION && s.key == kSenseIllegalRequest && s.asc == kAscInvalidField &&
               s.ascq == 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "RetrieveWWULunNumberForLun: Lun (%d) does not support WWULN via inquiry",
                       lun->LunID);
        // The device does not know this page. With the flag cleared, further LUNs of this target
        // return at the top without sending the inquiry.
        target->TargetAbilityFlags &= ~TARGET_ABILITY_WWULN;
    } else if (status == SDERR_SCSI_CHECK_CONDITION) {
        CoreLogMessage(CORE_MSG_DEBUG,
                       "RetrieveWWULunNumberForLun: Device id page sense key:  0x%x, asc:  0x%x, ascq:  0x%x", s.key,
                       s.asc, s.ascq);
    } else {
        CoreLogMessage(CORE_MSG_DEBUG, "RetrieveWWULunNumberForLun: Unable to issue WWULN inquiry command (0x%x) (%s)",
                       status, SDGetErrorString(status));
    }
    return 0;
}

// Asks one LUN for VPD page 0x80 and stores the result in the target. Each path returns 0; without
// a valid page the serial number and the target type stay as they were.
SD_INT32 RetrieveSerialNumberForTarget(DUZDevice* device, DUZTarget* target, DUZLun* lun)
{
    if (device == NULL || target == NULL || lun == NULL)
        return 0;
    target->TargetSerialOffset = 4;
    SD_UINT8 data[SCSI_VPD_SIZE];
    SD_UINT8 sense[SCSI_SENSE_SIZE];
    SD_UINT32 status = InquiryVpd(device, target, lun->LunID, 0x80, data, sense);
    Sense s = ReadSense(sense);
    if (status == SD_STATUS_SUCCESS && data[1] == 0x80) {
        // Byte 3 is the page length and the serial number starts at byte 4. The copy takes 60
        // bytes whatever the length, so the page buffer must hold at least 64; bytes the device
        // did not send are 0.
        target->SerialSize = data[3];
        memcpy(target->SerialNumber, data + 4, kSerialCopy);
        // The message gives the reported size, so it has to come before the cut: 80 is logged and
        // then stored as 60.
        if (target->SerialSize > kSerialCopy) {
            CoreLogMessage(CORE_MSG_DEBUG, "Target SerialNumber may not be complete, Buffer too small need %u",
                           target->SerialSize);
            target->SerialSize = kSerialCopy;
        }
        // For NVMe the serial number from discovery replaces the one from the page. The field is
        // cleared first, so that no tail of a longer page serial remains behind it.
        if (target->TargetFlags & TARGET_FLAG_NVME) {
            target->DiscTargetProperty.TargetType = kTargetTypeNvme;
            memset(target->SerialNumber, 0, sizeof(target->SerialNumber));
            memcpy(target->SerialNumber, target->NvmeTargetInfo.Serial, sizeof(target->NvmeTargetInfo.Serial));
            target->SerialSize = sizeof(target->NvmeTargetInfo.Serial);
        } else {
            target->DiscTargetProperty.TargetType = kTargetTypeFcp;
        }
    } else if (status == SDERR_SCSI_CHECK_CONDITION && s.key == kSenseIllegalRequest && s.asc == kAscInvalidField &&
               s.ascq == 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "Lun (%d) does not support Serial Number via inquiry", lun->LunID);
    } else {
        CoreLogMessage(CORE_MSG_DEBUG, "Unable to issue Serial Number inquiry command (0x%x) (%s)", status,
                       SDGetErrorString(status));
        if (status == SDERR_SCSI_CHECK_CONDITION)
            CoreLogMessage(CORE_MSG_DEBUG, "    Device id page sense key:  0x%x, asc:  0x%x, ascq:  0x%x", s.key, s.asc,
                           s.ascq);
    }
    return 0;
}

// name must have room for SCSI_OS_NAME_SIZE bytes, since the whole buffer is copied, after a
// failed lookup too. Returns 0 for a usable name, otherwise -1 or the library's status.
SD_INT32 GetSingleTargetsOSMapping(DUZDevice* device, DUZTarget* target, SD_UINT16 lun, SD_INT8* name)
{
    if (device == NULL || target == NULL || name == NULL)
        return -1;
    char text[SCSI_OS_NAME_SIZE] = {0};
    SD_UINT32 status =
        kra_get_os_device_name_by_handle(device->DeviceHandle, target->DiscTargetProperty.TargetID, lun, text);
    // Keeps strlen inside the buffer if the lookup fills it to the last byte.
    text[SCSI_OS_NAME_SIZE - 1] = '\0';
    size_t length = strlen(text);
    CoreLogMessage(CORE_MSG_DEBUG, "GetSingleTargetsOSMapping: status 0x%x (%s) len=%u name=%s", status,
                   SDGetErrorString(status), static_cast<unsigned>(length), text);
    memcpy(name, text, sizeof(text));
    // A text of fewer than 8 characters is not taken as a device name, even with status 0: 7
    // characters give -1.
    if (length < 8)
        return -1;
    return static_cast<SD_INT32>(status);
}

// Rebuilds the target's LUN list from the device. The result starts at -1 and turns 0 when a LUN
// has been filled in, so a target whose LUNs are all skipped reports -1.
SD_INT32 RetrieveLunsForTarget(DUZDevice* device, DUZTarget* target)
{
    if (device == NULL || target == NULL)
        return -1;
    // The old list goes first, so an early return leaves the target without LUNs rather than with
    // outdated ones.
    RemoveAllLunsFromLunList(target);
    InitLunList(target);
    target->lunNumberForInquiry = 0;
    SD_UINT32 limit = device->DeviceDriverProperty.LunsPerTarget;
    if (limit == 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunsForTarget: driver does not report its LUNs per target");
        limit = kDefaultLunLimit;
    }
    std::vector<SD_UINT8> list;
    try {
        // The answer is an 8-byte header plus 8 bytes for each LUN: a limit of 256 needs 8 + 8 *
        // 256 = 2056 bytes. The catch turns a failed allocation into -1.
        list.assign(8 + 8 * static_cast<size_t>(limit), 0);
    } catch (...) {
        CoreLogMessage(CORE_MSG_ERROR, "RetrieveLunsForTarget: Unable to allocate memory for Lun list");
        return -1;
    }
    SD_UINT8 sense[SCSI_SENSE_SIZE];
    SD_UINT32 status = ReportLuns(device, target, list.data(), static_cast<SD_UINT32>(list.size()), sense);
    if (status != SD_STATUS_SUCCESS) {
        CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunsForTarget: Unable to send SCSI Report Luns Command (0x%x) (%s)",
                       status, SDGetErrorString(status));
        return -1;
    }
    SD_UINT8 inquiry[SCSI_INQUIRY_SIZE];
    status = CoreScsiInquiry(device, target, 0, inquiry, sense);
    // The low five bits are the device type. An answer such as 0x7F, no device at this LUN, has
    // 0x40 left after the mask and makes the target untyped. LUNs that answer their inquiry in the
    // loop overwrite this value, so the last one decides.
    target->TargetType =
        status == SD_STATUS_SUCCESS && (inquiry[0] & 0xC0) == 0 ? inquiry[0] & 0x1Fu : DUZ_TARGET_TYPE_UNTYPED;
    target->DiscTargetProperty.PortType = target->DiscTargetProperty.TargetType == kTargetTypeNvme ? 1 : 0;
    // The first four bytes give the list length in bytes, so 24 means 3 entries.
    SD_UINT32 entries = GetBe32(list.data()) / 8;
    if (entries == 0)
        return -1;
    SD_INT32 result = -1;
    bool first = true;
    bool useLarge = false;
    for (SD_UINT32 i = 0; i < entries; ++i) {
        // A target may report more LUNs than the buffer was sized for; entries from limit on would
        // lie past its end.
        if (i >= limit) {
            CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunsForTarget: Leaving early *Not* adding Lun (%u) no Memory", i);
            break;
        }
        const SD_UINT8* entry = list.data() + 8 + 8 * i;
        // Bit 6 of the first byte marks flat addressing and is masked out; the second byte is the
        // low part of the number. Bytes 0x41 0x05 give 0x01 << 8 | 0x05 = 261.
        SD_UINT16 number = static_cast<SD_UINT16>((entry[0] & 0xBF) << 8 | entry[1]);
        SD_INT32 passive = 0;
        // Comes before the inquiry, so pending unit attentions are used up here, and it supplies
        // the passive flag for the record.
        if (CheckLunReady(device, target, number, &passive) != 0) {
            CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunsForTarget: Continuing with the next LUN...LUN %d skipped",
                           number);
            continue;
        }
        target->lunNumberForInquiry = number;
        status = CoreScsiInquiry(device, target, number, inquiry, sense);
        // The target can list a LUN that has no device behind it; the mask catches this even
        // though the inquiry itself succeeded.
        if (status != SD_STATUS_SUCCESS || (inquiry[0] & 0xC0) != 0) {
            if (status == SDERR_SCSI_CHECK_CONDITION)
                CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunsForTarget: Lun (%d) inquiry sense key:  0x%x, asc:  0x%x, "
                               "ascq:  0x%x", number, sense[2], sense[12], sense[13]);
            continue;
        }
        target->TargetType = inquiry[0] & 0x1Fu;
        DUZLun* lun = CreateProbedLun(device, target, number, inquiry, &useLarge, &result);
        if (lun == NULL)
            continue;
        FillLun(device, target, lun, number, inquiry, passive, &first, &result);
        // Once added, the record belongs to the list. If the list refuses it, it still belongs to
        // this loop and has to be deleted here.
        if (AddLunToLunList(target, lun) != 0) {
            CoreLogMessage(CORE_MSG_DEBUG, "RetrieveLunsForTarget: *Not* adding duplicate Lun (%d)", number);
            DeleteLun(lun);
        }
    }
    return result;
}

// Refreshes the OS names in the existing lists without probing the LUNs again. Failures of single
// steps are logged or clear a name, and the result is 0 regardless.
SD_INT32 CoreUpdateLunOSDeviceName()
{
    for (DUZDevice* device = GetDeviceList()->first; device != NULL; device = device->next) {
        SD_UINT16 index = 0;
        // index advances in the loop header, so it stays in step with the target even when the
        // body continues early.
        for (DUZTarget* target = device->TargetList.first; target != NULL; target = target->next, ++index) {
            // Targets past the count keep the property they had. The refresh comes before the
            // names because the name lookup uses TargetID from this property.
            if (index < device->TargetList.count) {
                SD_UINT32 status =
                    SDGetDiscTargetProperty(device->DeviceHandle, 0, index, 0, &target->DiscTargetProperty);
                CoreLogMessage(CORE_MSG_DEBUG, "CoreUpdateLunOSDeviceName: SDGetDiscTargetProperty(%u) 0x%x (%s)",
                               index, status, SDGetErrorString(status));
            }
            // A target with either of the two top bits set gets its property refreshed but keeps
            // its LUN names.
            if (target->TargetMultipathControl & 0xC0)
                continue;
            for (DUZLun* lun = target->LunList.first; lun != NULL; lun = lun->next) {
                // The LunData test comes first, so a LUN without bit 0x80 is not looked up and
                // keeps its name; with the bit set, a failed lookup clears the name.
                if ((lun->LunData & 0x80) &&
                    GetSingleTargetsOSMapping(device, target, lun->LunID, lun->LunOSSDeviceName) != 0)
                    memset(lun->LunOSSDeviceName, 0, sizeof(lun->LunOSSDeviceName));
            }
        }
    }
    return 0;
}
