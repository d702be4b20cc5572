// A management library for the SAN unit tests: every call a test needs answers through a hook.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foapi.h"
#include "sdmapi.h"

namespace sanfake {

using ScsiHook = std::function<SD_UINT32(const DESTINATIONADDRESS&, const SD_UINT8* cdb, SD_UINT32 cdbLength,
                                         SD_UINT8* data, SD_UINT32 dataLength, SD_UINT8* sense)>;
using BufferHook = std::function<SD_UINT32(SD_UINT8* buffer, SD_UINT32* size)>;

struct Hooks {
    CHIPPROPERTY chip{};
    DRIVERPROPERTY driver{};
    DEVICEPORTPROPERTY port{};
    SD_UINT32 portStatus = 0;
    // SCSI: cdb is NULL for the inquiry, report-LUNs and read-capacity calls (their kind is in "calls").
    ScsiHook inquiry, reportLuns, readCapacity, passThru;
    std::function<SD_UINT32(SD_UINT16 target, SD_UINT16 lun, char* name)> osName;
    std::function<SD_UINT32(SD_UINT16 index, DISCTARGETPROPERTY*)> discTarget;
    std::function<SD_UINT32(const DESTINATIONADDRESS&, NVMETGTINFO*)> nvmeTarget;
    std::function<SD_UINT32(SD_UINT8*, SD_UINT32, SD_UINT32 option)> sfpPages;
    std::function<SD_UINT32(SD_UINT16 address, SD_UINT8*, SD_UINT32 length, SD_UINT32 offset)> sfpRead;
    BufferHook fwDump, mpiDump;
    std::function<SD_UINT32(const SD_UINT8* request, SD_UINT32 requestSize, SD_UINT8* response,
                            SD_UINT32 responseSize)> ct;
    std::function<SD_UINT32(const DESTINATIONADDRESS&, const SD_UINT8*, SD_UINT32, SD_UINT8*, SD_UINT32*,
                            SD_UINT32 command)> els;
    std::function<SD_UINT32(ASYNCEVENT*, SD_UINT32 size, SD_UINT32* count)> aen;
    std::function<SD_UINT32(SD_UINT8*, SD_UINT32)> privStats;
    std::function<SD_UINT32(SD_UINT8*)> qosEnable;
    std::function<SD_UINT32(SD_LUN_QOS*)> getQos, setQos;
    std::function<SD_UINT32(SD_UINT8*, SD_UINT32 size, SD_UINT32 offset, bool write)> flashOffset;
    // Failover API (its three calls are wrapped at link time).
    std::function<SD_UINT32(FOPARAMS*)> foGetParams;
    std::function<SD_UINT32(const FOPARAMS*)> foSetParams;
    std::function<SD_UINT32(const FOGETPATHS*, FOPATHSINFO*)> foGetPaths;
    // Discovery: the port database, the feature list, and the failover data calls (wrapped at link time).
    std::function<SD_UINT32(SD_UINT32 mode, DEVICEINFO*, SD_UINT32 size)> portDatabase;
    std::function<SD_UINT32(FEATURE_GET_LIST*)> features;
    std::function<SD_UINT32(FOLUNDATALIST*, SD_UINT16 persistent)> foGetLunData;
    std::function<SD_UINT32(const FOLUNDATALIST*, SD_UINT16 persistent)> foSetLunData;
    std::function<SD_UINT32(FOPORTSUMMARYLISTBUFFER*, SD_UINT16 persistent)> foGetTargetData;
    std::function<SD_UINT32(const FOPORTSUMMARYLISTBUFFER*, SD_UINT16 persistent)> foSetTargetData;
    std::vector<std::string> calls;  // name of each call made, in order
};

Hooks& hooks();
void reset();
int count(const std::string& call);

// Sense data of a check condition.
void SetSense(SD_UINT8* sense, SD_UINT8 key, SD_UINT8 asc, SD_UINT8 ascq);

}  // namespace sanfake
