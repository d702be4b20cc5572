// LUN data, target data and load-balancing policy through the driver.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foapi_internal.h"

namespace {

// Moves LUN data, target data and load-balancing policies between the caller's records and either
// the driver or the persistent store. A nonzero persistent word sends a call to the store helpers,
// which pick the new or old form for the instance. Otherwise LUN and target data are translated
// field by field, because the driver's entries differ in size and layout from the API records,
// while a policy travels as a copy of the whole record. The offsets below describe the driver's
// side, and the getters and setters must agree on them.
const size_t kListHeaderSize = 32;
const size_t kLunEntryHeaderSize = 32;
const size_t kLunEntryTargetIdOffset = 18;
const size_t kLunEntryDevNoOffset = 19;
const size_t kTargetEntryHeaderSize = 36;
const size_t kTargetNodeNameOffset = 8;
const size_t kTargetPortIdOffset = 16;
const size_t kTargetMultipathOffset = 19;
const size_t kTargetPortNameOffset = 24;
const size_t kTargetIdOffset = 34;
const size_t kTargetPathIdOffset = 35;

// LUN bytes per target in the driver's LUN answer.
size_t LunDataLength()
{
    return FoTableFlag(API_FLAG_4096_LUNS) ? 4096 : 2048;
}

size_t TargetEntrySize()
{
    // The tail takes one bit per LUN: 256 LUNs give 36 + 32 = 68 bytes per entry, 4096 LUNs give
    // 36 + 512 = 548.
    return kTargetEntryHeaderSize + FoLunCount() / 8;
}

SD_UINT16 GetU16(const SD_UINT8* at)
{
    // Reads the low byte first, so the bytes 0x34 0x12 give 0x1234 whatever the host's byte order
    // or the address alignment; PutU16 is the inverse.
    return static_cast<SD_UINT16>(at[0] | (at[1] << 8));
}

void PutU16(SD_UINT8* at, SD_UINT16 value)
{
    at[0] = static_cast<SD_UINT8>(value & 0xFFu);
    at[1] = static_cast<SD_UINT8>(value >> 8);
}

bool IsZero(const SD_UINT8* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// Sends a bare request for the instance; on return *answer holds a fresh buffer of answerSize bytes or NULL.
SD_UINT32 FoQuery(int handle, SD_UINT16 instance, SD_UINT32 command, size_t answerSize, SD_UINT8** answer)
{
    *answer = NULL;
    SD_UINT32 status = 0;
    SD_UINT8* request = FoNewRequest(instance, FO_REQUEST_SIZE, &status);
    if (request == NULL)
        return status;
    SD_UINT8* buffer = static_cast<SD_UINT8*>(calloc(1, answerSize));
    if (buffer == NULL) {
        free(request);
        return SDERR_OUT_OF_MEMORY;
    }
    status = KrFailOverDeviceIoControl(handle, command, 0, request, FO_REQUEST_SIZE, buffer,
                                       static_cast<SD_UINT32>(answerSize));
    free(request);
    *answer = buffer;
    // The buffer is handed over even when the ioctl fails, so the caller owns it in both cases and
    // must check the status before reading it.
    return status;
}

// The caller's policy addressed to the driver instance behind the handle.
SD_UINT32 DriverPolicy(int handle, const FOLBPOLICY* policy, FOLBPOLICY* copy)
{
    SD_UINT16 apiInstance = 0;
    // The range check must come before the lookup below, since the instance number is used as an
    // index into api_priv_data.
    if (check_handle(handle, &apiInstance) != 0 || apiInstance >= SD_MAX_API_INSTANCES)
        return SDERR_NO_MORE_INSTANCES;
    *copy = *policy;
    copy->Instance = api_priv_data[apiInstance].DrvrInstance;
    return 0;
}

// The persistent branch of the data operations: the new or the old store of the instance.
SD_UINT32 PersistentGet(int handle, SD_UINT16 instance, const FOHBADATA* hba, FOLUNDATALIST* luns,
                        FOPORTSUMMARYLISTBUFFER* targets)
{
    // The callers pass either luns or targets and NULL for the other, which tells the store
    // functions which kind of data is wanted.
    if (hba == NULL)
        return SDERR_INVALID_PARAMETER;
    if (krapi_hba_support_new_cfg_store(handle, instance))
        return FoGetDataFromPersistentStorage(instance, luns, targets, hba);
    return krapi_get_data_from_old_persist_store(instance, luns, targets, hba);
}

SD_UINT32 PersistentSet(int handle, SD_UINT16 instance, FOHBADATA* hba, const FOLUNDATALIST* luns,
                        const FOPORTSUMMARYLISTBUFFER* targets)
{
    if (hba == NULL)
        return SDERR_INVALID_PARAMETER;
    if (krapi_hba_support_new_cfg_store(handle, instance))
        return FoSetDataToPersistentStorage(instance, hba, luns, targets);
    return krapi_set_data_to_old_persist_store(instance, hba, luns, targets);
}

SD_UINT32 PersistentPolicy(int handle, SD_UINT16 instance, FOLBPOLICY* policy, bool set)
{
    if (krapi_hba_support_new_cfg_store(handle, instance))
        return krfoapi_get_set_lbtype(handle, instance, policy, set ? 1 : 0);
    // Load-balancing policies have no counterpart in the old store, so there is nothing to fall
    // back to here, unlike for LUN and target data.
    printf(set ? "Set LB not supported\n" : "Get LB not supported\n");
    return SDERR_NOT_SUPPORTED;
}

}  // namespace

SD_UINT32 ISDFoGetLunData(int handle, SD_UINT16 instance, FOHBADATA* hba, FOLUNDATALIST* luns, SD_UINT16 persistent)
{
        if (luns == NULL)
        return SDERR_INVALID_PARAMETER;
    // Tested before the persistent branch, so with this flag set persistent reads are refused as
    // well.
    if (FoTableFlag(API_FLAG_NO_FO_IOCTL))
        return SDERR_NOT_SUPPORTED;
    if (persistent)
        return PersistentGet(handle, instance, hba, luns, NULL);
    size_t lunLength = LunDataLength();
    // The entry stride depends on the flag: 32 + 2048 = 2080 bytes, or 32 + 4096 = 4128. With the
    // smaller one the whole answer takes 32 + 256 * 2080 = 532512 bytes.
    size_t entrySize = kLunEntryHeaderSize + lunLength;
    SD_UINT8* answer = NULL;
    SD_UINT32 status =
        FoQuery(handle, instance, FO_CC_GET_LUN_DATA, kListHeaderSize + FO_MAX_TARGETS * entrySize, &answer);
    if (status == 0) {
        luns->Version = GetU16(answer);
        SD_UINT16 count = GetU16(answer + 2);
        // Both the answer buffer and DataEntry hold 256 entries, so a larger count from the driver
        // is cut to 256 to keep the loop inside them. Entries past the count keep the caller's old
        // contents.
        luns->EntryCount = count > FO_MAX_TARGETS ? FO_MAX_TARGETS : count;
        for (SD_UINT16 i = 0; i < luns->EntryCount; ++i) {
            const SD_UINT8* entry = answer + kListHeaderSize + i * entrySize;
            FOEXTERNALLUNDATAENTRY& out = luns->DataEntry[i];
            memcpy(out.NodeName, entry, 8);
            memcpy(out.PortName, entry + 8, 8);
            // In the driver's entry the target ID precedes the device number, the reverse of
            // FOEXTERNALLUNDATAENTRY, so the entry header cannot be copied as one block.
            out.TargetId = entry[kLunEntryTargetIdOffset];
            out.Dev_No = entry[kLunEntryDevNoOffset];
            memcpy(out.Data, entry + kLunEntryHeaderSize, lunLength);
        }
    }
    // Reached on failure too; the answer is then either an unused buffer or NULL, which free
    // accepts.
    free(answer);
    return status;
}

SD_UINT32 ISDFoSetLunData(int handle, SD_UINT16 instance, FOHBADATA* hba, const FOLUNDATALIST* luns,
                          SD_UINT16 persistent)
{
        if (luns == NULL)
        return SDERR_INVALID_PARAMETER;
    if (persistent)
        return PersistentSet(handle, instance, hba, luns, NULL);
    size_t lunLength = LunDataLength();
    size_t entrySize = kLunEntryHeaderSize + lunLength;
    size_t requestSize = FO_REQUEST_SIZE + kListHeaderSize + FO_MAX_TARGETS * entrySize;
    SD_UINT32 status = 0;
    SD_UINT8* request = FoNewRequest(instance, requestSize, &status);
    if (request == NULL)
        return status;
    // The first 32 bytes belong to the request header with the instance word; the list header and
    // its entries follow.
    SD_UINT8* body = request + FO_REQUEST_SIZE;
    PutU16(body, luns->Version);
    PutU16(body + 2, luns->EntryCount);
    // All 256 slots are sent whatever EntryCount says. Bytes 16 to 31 of each entry, where a read
    // finds the target ID and device number, are not filled and stay zero from FoNewRequest.
    for (size_t i = 0; i < FO_MAX_TARGETS; ++i) {
        SD_UINT8* entry = body + kListHeaderSize + i * entrySize;
        memcpy(entry, luns->DataEntry[i].NodeName, 8);
        memcpy(entry + 8, luns->DataEntry[i].PortName, 8);
        memcpy(entry + kLunEntryHeaderSize, luns->DataEntry[i].Data, lunLength);
    }
    status = KrFailOverDeviceIoControl(handle, FO_CC_SET_LUN_DATA, 0, request, static_cast<SD_UINT32>(requestSize),
                                       NULL, 0);
    free(request);
    return status;
}

SD_UINT32 ISDFoGetTargetData(int handle, SD_UINT16 instance, FOHBADATA* hba, FOPORTSUMMARYLISTBUFFER* targets,
                             SD_UINT16 persistent)
{
        if (targets == NULL)
        return SDERR_INVALID_PARAMETER;
    if (FoTableFlag(API_FLAG_NO_FO_IOCTL))
        return SDERR_NOT_SUPPORTED;
    if (persistent)
        return PersistentGet(handle, instance, hba, NULL, targets);
    size_t entrySize = TargetEntrySize();
    SD_UINT8* answer = NULL;
    // Unlike the LUN answer, this one has no list header: the first entry starts at offset 0 and
    // no count is delivered.
    SD_UINT32 status = FoQuery(handle, instance, FO_CC_GET_TARGET_DATA, FO_MAX_TARGETS * entrySize, &answer);
    if (status == 0) {
        targets->EntryCount = 0;
        for (size_t i = 0; i < FO_MAX_TARGETS; ++i) {
            const SD_UINT8* entry = answer + i * entrySize;
            FOPORTSUMMARYENTRY& out = targets->Entry[i];
            out.PathId = entry[kTargetPathIdOffset];
            out.TargetId = entry[kTargetIdOffset];
            out.MultipathControl = entry[kTargetMultipathOffset];
            memcpy(out.NodeName, entry + kTargetNodeNameOffset, 8);
            memcpy(out.PortName, entry + kTargetPortNameOffset, 8);
            memcpy(out.PortId, entry + kTargetPortIdOffset, 3);
            // The count is rebuilt from slots with a nonzero port name, while entries keep their
            // slot positions. With targets in slots 0 and 5 the count is 2, so a reader must scan
            // all slots instead of stopping at the count.
            if (!IsZero(out.PortName, sizeof(out.PortName)))
                targets->EntryCount++;
        }
    }
    free(answer);
    return status;
}

SD_UINT32 ISDFoSetTargetData(int handle, SD_UINT16 instance, FOHBADATA* hba, const FOPORTSUMMARYLISTBUFFER* targets,
                             SD_UINT16 persistent)
{
        if (targets == NULL)
        return SDERR_INVALID_PARAMETER;
    if (persistent)
        return PersistentSet(handle, instance, hba, NULL, targets);
    size_t entrySize = TargetEntrySize();
    size_t requestSize = FO_REQUEST_SIZE + FO_MAX_TARGETS * entrySize;
    SD_UINT32 status = 0;
    SD_UINT8* request = FoNewRequest(instance, requestSize, &status);
    if (request == NULL)
        return status;
    // Path ID, target ID and the per-LUN tail are not sent; they remain zero in the request. The
    // slot position is preserved, so an empty slot goes out with its zero names.
    for (size_t i = 0; i < FO_MAX_TARGETS; ++i) {
        SD_UINT8* entry = request + FO_REQUEST_SIZE + i * entrySize;
        const FOPORTSUMMARYENTRY& in = targets->Entry[i];
        memcpy(entry + kTargetNodeNameOffset, in.NodeName, 8);
        memcpy(entry + kTargetPortIdOffset, in.PortId, 3);
        entry[kTargetMultipathOffset] = in.MultipathControl;
        memcpy(entry + kTargetPortNameOffset, in.PortName, 8);
    }
    status = KrFailOverDeviceIoControl(handle, FO_CC_SET_TARGET_DATA, 0, request, static_cast<SD_UINT32>(requestSize),
                                       NULL, 0);
    free(request);
    return status;
}

SD_UINT32 ISDFoGetLBPolicy(int handle, SD_UINT16 instance, FOLBPOLICY* policy, SD_UINT16 persistent)
{
    if (policy == NULL)
        return SDERR_INVALID_PARAMETER;
    if (persistent)
        return PersistentPolicy(handle, instance, policy, false);
    FOLBPOLICY copy;
    // The handle alone selects the driver instance here; the instance argument matters only in the
    // persistent branch.
    SD_UINT32 status = DriverPolicy(handle, policy, &copy);
    if (status != 0)
        return status;
    // No separate input block is passed: the output buffer already carries the caller's record
    // with the driver instance filled in, and the answer comes back in the same buffer.
    status = KrFailOverDeviceIoControl(handle, FO_CC_GET_LB_POLICY, 0, NULL, 0, &copy, sizeof(copy));
    *policy = copy;
    return status;
}

SD_UINT32 ISDFoSetLBPolicy(int handle, SD_UINT16 instance, const FOLBPOLICY* policy, SD_UINT16 persistent)
{
    if (policy == NULL)
        return SDERR_INVALID_PARAMETER;
    if (persistent) {
        // The shared helper takes a writable policy because it also serves reads, so the caller's
        // const record is copied first.
        FOLBPOLICY copy = *policy;
        return PersistentPolicy(handle, instance, &copy, true);
    }
    FOLBPOLICY copy;
    SD_UINT32 status = DriverPolicy(handle, policy, &copy);
    if (status != 0)
        return status;
    // For a set, the prepared copy goes in as input and no output buffer is given, the reverse of
    // the get call.
    return KrFailOverDeviceIoControl(handle, FO_CC_SET_LB_POLICY, 0, &copy, sizeof(copy), NULL, 0);
}
