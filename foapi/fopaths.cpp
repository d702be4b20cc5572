// Failover parameters, path queries and path selection, statistics.
#include <cstdlib>
#include <cstring>

#include "foapi_internal.h"

namespace {

const size_t kPathRequestSize = 40;
// Answer layout as read by ISDFoGetPaths: path count at 40, visible index at 42, one current-index
// byte per LUN from 44, then the path entries. The entries have no fixed offset: with 256 LUNs
// they would start at 44 + 256 = 300.
const size_t kPathCountOffset = 40;
const size_t kVisibleIndexOffset = 42;
const size_t kCurrentIndexOffset = 44;
const size_t kPathEntriesSize = FO_MAX_PATHS * sizeof(FOPATHENTRY);
const size_t kPathTrailerSize = 16;
const size_t kStatisticsScratchSize = 4128;
const SD_UINT32 kStatisticsAnswerLength = 8;

// Stores the low byte first whatever the host's byte order: 0x0105 becomes 05 01.
void PutU16(SD_UINT8* at, SD_UINT16 value)
{
    at[0] = static_cast<SD_UINT8>(value & 0xFFu);
    at[1] = static_cast<SD_UINT8>(value >> 8);
}

// Destination address of a request: 8 address bytes at 2, type at 10, LUN at 12.
void EncodeDestination(const DESTINATIONADDRESS& address, SD_UINT8* request)
{
    SD_UINT8* at = request + 2;
    switch (address.AddressType) {
    case SD_ADDRESS_NODE_WWN:
    case SD_ADDRESS_PORT_WWN:
        memcpy(at, address.AddressUsing.PortWWN, 8);
        PutU16(at + 8, address.AddressType);
        break;
    case SD_ADDRESS_PORT_ID:
        memcpy(at, address.AddressUsing.PortID, 3);
        // The type field gets 3 for a port ID and 5 for bus and target, while the two WWN kinds
        // pass on the caller's own AddressType.
        PutU16(at + 8, 3);
        break;
    case SD_ADDRESS_SCSI_BTL:
        PutU16(at, address.AddressUsing.ScsiTarget.BusNumber);
        PutU16(at + 2, address.AddressUsing.ScsiTarget.TargetID);
        PutU16(at + 8, 5);
        break;
    default:
        // An unknown address type writes nothing, not even the LUN, and reports no error; the
        // request goes out with these bytes as FoNewRequest left them.
        return;
    }
    PutU16(at + 10, address.LunNumber);
}

// Shared by the get and the set call. A field not listed here keeps its value in *to: on a get the
// caller's value stays, on a set the driver receives zero. A new parameter therefore has to be
// added here to travel in either direction.
void CopyNamedParams(const FOPARAMS& from, FOPARAMS* to)
{
    to->InspectionInterval = from.InspectionInterval;
    to->MaxPathsPerDevice = from.MaxPathsPerDevice;
    to->MaxRetriesPerPath = from.MaxRetriesPerPath;
    to->MaxRetriesPerIo = from.MaxRetriesPerIo;
    to->Flags = from.Flags;
    to->DeviceErrorThreshold = from.DeviceErrorThreshold;
    to->DeviceTimeoutThreshold = from.DeviceTimeoutThreshold;
    to->FrameErrorThreshold = from.FrameErrorThreshold;
    to->LinkErrorThreshold = from.LinkErrorThreshold;
    to->RollingAverageIntervals = from.RollingAverageIntervals;
    to->MaxDevicesToMigrate = from.MaxDevicesToMigrate;
    to->BalanceMethod = from.BalanceMethod;
    to->LoadShareMinPercentage = from.LoadShareMinPercentage;
    to->LoadShareMaxPercentage = from.LoadShareMaxPercentage;
    to->FailoverNotifyType = from.FailoverNotifyType;
    to->FailoverNotifyCdbLength = from.FailoverNotifyCdbLength;
    memcpy(to->FailoverNotifyCdb, from.FailoverNotifyCdb, sizeof(to->FailoverNotifyCdb));
}

}  // namespace

SD_UINT32 ISDFoGetSysParams(int handle, FOPARAMS* params, SD_UINT16 reserved)
{
    (void)reserved;
    if (params == NULL)
        return SDERR_INVALID_PARAMETER;
    // The driver fills a local copy, so the caller's parameters stay unchanged if the call fails.
    FOPARAMS answer;
    memset(&answer, 0, sizeof(answer));
    SD_UINT32 status = KrFailOverDeviceIoControl(handle, FO_CC_GET_PARAMS, 0, NULL, 0, &answer, sizeof(answer));
    if (status == 0)
        CopyNamedParams(answer, params);
    return status;
}

SD_UINT32 ISDFoSetSysParams(int handle, const FOPARAMS* params, SD_UINT16 reserved)
{
    (void)reserved;
    if (params == NULL)
        return SDERR_INVALID_PARAMETER;
    FOPARAMS request;
    memset(&request, 0, sizeof(request));
    CopyNamedParams(*params, &request);
    return KrFailOverDeviceIoControl(handle, FO_CC_SET_PARAMS, 0, &request, sizeof(request), NULL, 0);
}

// Sends the device address and unpacks the answer by the offsets above. The caller's structure is
// filled only if the driver call succeeds, and its CurrentPathIndex array must have room for
// FoLunCount() bytes.
SD_UINT32 ISDFoGetPaths(int handle, const FOGETPATHS* query, FOPATHSINFO* paths, SD_UINT16 reserved)
{
    (void)reserved;
    if (query == NULL || paths == NULL)
        return SDERR_INVALID_PARAMETER;
    SD_UINT32 status = 0;
    SD_UINT8* request = FoNewRequest(query->HbaInstance, kPathRequestSize, &status);
    if (request == NULL)
        return status;
    EncodeDestination(query->HbaAddr, request);
    // Read once and used for the answer size, the index copy and the start of the path entries;
    // these must agree, or the entries would be read from the wrong place.
    size_t lunCount = FoLunCount();
    size_t answerSize = kCurrentIndexOffset + lunCount + kPathEntriesSize + kPathTrailerSize;
    SD_UINT8* answer = static_cast<SD_UINT8*>(calloc(1, answerSize));
    if (answer == NULL) {
        free(request);
        return SDERR_OUT_OF_MEMORY;
    }
    status = KrFailOverDeviceIoControl(handle, FO_CC_GET_PATHS, 0, request, kPathRequestSize, answer,
                                       static_cast<SD_UINT32>(answerSize));
    if (status == 0) {
        paths->HbaInstance = query->HbaInstance;
        // Count and visible index are taken as single bytes, though their offsets lie two apart.
        paths->PathCount = answer[kPathCountOffset];
        paths->VisiblePathIndex = answer[kVisibleIndexOffset];
        memcpy(paths->CurrentPathIndex, answer + kCurrentIndexOffset, lunCount);
        memcpy(paths->PathEntry, answer + kCurrentIndexOffset + lunCount, kPathEntriesSize);
    }
    free(answer);
    free(request);
    return status;
}

// Same address encoding as ISDFoGetPaths, but in a request of FO_REQUEST_SIZE bytes with the two
// path selectors at 18 and 19, behind the LUN field. No answer buffer is passed, so the returned
// status is the whole result.
SD_UINT32 ISDFoSetCurrentPath(int handle, const FOSETPATH* path, SD_UINT16 reserved)
{
    (void)reserved;
    if (path == NULL)
        return SDERR_INVALID_PARAMETER;
    SD_UINT32 status = 0;
    SD_UINT8* request = FoNewRequest(path->HbaInstance, FO_REQUEST_SIZE, &status);
    if (request == NULL)
        return status;
    EncodeDestination(path->HbaAddr, request);
    request[18] = path->PathSelect0;
    request[19] = path->PathSelect1;
    status = KrFailOverDeviceIoControl(handle, FO_CC_SET_CURRENT_PATH, 0, request, FO_REQUEST_SIZE, NULL, 0);
    free(request);
    return status;
}

SD_UINT32 ISDFoGetStatistics(int handle, SD_UINT16 instance, void* statistics)
{
    (void)statistics;
    SD_UINT32 status = 0;
    SD_UINT8* request = FoNewRequest(instance, FO_REQUEST_SIZE, &status);
    if (request == NULL)
        return status;
    SD_UINT8* scratch = static_cast<SD_UINT8*>(calloc(1, kStatisticsScratchSize));
    if (scratch == NULL) {
        free(request);
        return SDERR_OUT_OF_MEMORY;
    }
    status = KrFailOverDeviceIoControl(handle, FO_CC_GET_STATS, 0, request, FO_REQUEST_SIZE, scratch,
                                       kStatisticsAnswerLength);
    free(scratch);
    free(request);
    return status;
}

// The request carries the adapter instance and nothing else from the caller. If FoNewRequest
// yields no request, the status it has set is returned and the driver is not called.
SD_UINT32 ISDFoResetStatistics(int handle, SD_UINT16 instance)
{
    SD_UINT32 status = 0;
    SD_UINT8* request = FoNewRequest(instance, FO_REQUEST_SIZE, &status);
    if (request == NULL)
        return status;
    status = KrFailOverDeviceIoControl(handle, FO_CC_RESET_STATS, 0, request, FO_REQUEST_SIZE, NULL, 0);
    free(request);
    return status;
}
