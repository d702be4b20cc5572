// Fuzzes the decoding of a port's port database and of the failover LUN and target data: every
// answer of the management library and the failover API comes from the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corememory.h"
#include "devicelist.h"
#include "foapi.h"
#include "oss.h"
#include "targetdiscovery.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;

uint8_t NextByte()
{
    if (g_size == 0)
        return 0;
    uint8_t byte = g_data[0];
    ++g_data;
    --g_size;
    return byte;
}

// Next answer: a status byte (0 success, 1 buffer too small, else failure), then up to size bytes.
// The rest of the caller's buffer is left as it is, as a library answering with fewer bytes does.
SD_UINT32 Answer(void* buffer, size_t size)
{
    if (g_size == 0)
        return SDERR_TIMEOUT;
    uint8_t choice = NextByte() % 4;
    size_t take = std::min(size, g_size);
    memcpy(buffer, g_data, take);
    g_data += take;
    g_size -= take;
    if (choice == 1)
        return SDERR_BUFFER_TOO_SMALL;
    return choice == 0 || choice == 3 ? SD_STATUS_SUCCESS : SDERR_INVALID_DEVICE;
}

}  // namespace

SD_INT32 OSSSleep(SD_UINT32) { return 0; }

extern "C" {

// The list holds no more entries than the input filled: entries of zeros past it add no path, but
// each costs a round of lookups.
SD_UINT32 SDGetPortDatabase(int, SD_UINT32, DEVICEINFO* info, SD_UINT32 size)
{
    const size_t header = offsetof(DEVICEINFO, EntryList);
    size_t before = g_size;
    SD_UINT32 status = Answer(info, size);
    size_t filled = before - g_size > 1 ? before - g_size - 1 : 0;
    size_t entries = filled > header ? (filled - header + sizeof(DEVICEINFOENTRY) - 1) / sizeof(DEVICEINFOENTRY) : 0;
    if (size >= header && info->ReturnListEntryCount > entries)
        info->ReturnListEntryCount = static_cast<SD_UINT32>(entries);
    return status;
}

SD_UINT32 SDGetNVMeTargetInfo(int, DESTINATIONADDRESS*, NVMETGTINFO* info)
{
    return Answer(info, sizeof(*info));
}

SD_UINT32 SDGetDiscTargetProperty(int, SD_UINT16, SD_UINT16, SD_UINT16, DISCTARGETPROPERTY* property)
{
    return Answer(property, sizeof(*property));
}

SD_UINT32 SDSendScsiPassThruFC(int, DESTINATIONADDRESS*, SD_PUINT8, SD_UINT32, SD_PUINT8, SD_UINT32, SD_PUINT8,
                               SD_UINT32, SD_PUINT8, SD_UINT32)
{
    return SDERR_TIMEOUT;
}

SD_UINT32 SDSendScsiInquiryCmdFC(int, DESTINATIONADDRESS*, SD_PUINT8, SD_UINT32, SD_PUINT8, SD_UINT32)
{
    return SDERR_TIMEOUT;
}

SD_UINT32 __wrap__Z28SDGetHbaSupportedFeatureListiP17_FEATURE_GET_LIST(int, FEATURE_GET_LIST* list)
{
    // The caller's list holds NoOfEntries entries.
    size_t size = sizeof(FEATURE_GET_LIST) + sizeof(FEATURE_GET_ENTRY) * (list->NoOfEntries - 1);
    SD_UINT32 status = Answer(list, size);
    if (status == SDERR_BUFFER_TOO_SMALL)
        list->NoOfEntries = 1 + NextByte();
    else
        list->NoOfEntries = std::min<SD_UINT32>(list->NoOfEntries, 1 + NextByte());
    return status;
}

SD_UINT32 __wrap__Z15ISDFoGetLunDataitP10_FOHBADATAP14_FOLUNDATALISTt(int, SD_UINT16, FOHBADATA*,
                                                                      FOLUNDATALIST* luns, SD_UINT16)
{
    return Answer(luns, sizeof(*luns));
}

SD_UINT32 __wrap__Z18ISDFoGetTargetDataitP10_FOHBADATAP24_FOPORTSUMMARYLISTBUFFERt(int, SD_UINT16, FOHBADATA*,
                                                                                   FOPORTSUMMARYLISTBUFFER* targets,
                                                                                   SD_UINT16)
{
    return Answer(targets, sizeof(*targets));
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_data = data;
    g_size = size;
    DUZDevice* device = CreateNewDevice();
    if (device == nullptr)
        return 0;
    device->DevicePortProperty.DiscTargetCount = NextByte() % 4;
    RetrieveTargetSummaryForDevice(device);
    RetrievePortSummaryForDevice(device);
    // The LUN data is read into a list of 1 MB, which the sanitizers make costly to allocate: it is
    // read only for a port with targets and input left (its refusals come from the status byte).
    if (device->TargetList.first != nullptr && g_size > 0)
        RetrieveLunDataForTargets(device);
    RetrieveTargetDataForTargets(device);
    RemoveAllTargetsFromTargetList(device);
    CoreFree(device);
    return 0;
}
