// Target and LUN discovery is not available in this build: every step reports that and fails;
// only the OEM fix-up of a probed target is done.
#include <cstddef>
#include <cstring>

#include "corelog.h"
#include "devicelist.h"
#include "targetdiscovery.h"

namespace {

SD_INT32 NotAvailable(const char* step)
{
    CoreLogMessage(CORE_MSG_DEBUG, "%s: target and LUN discovery not available", step);
    return -1;
}

}  // namespace

SD_INT32 RetrieveTargetSummaryForDevice(DUZDevice*)
{
    return NotAvailable("RetrieveTargetSummaryForDevice");
}

SD_INT32 RetrievePortSummaryForDevice(DUZDevice*)
{
    return NotAvailable("RetrievePortSummaryForDevice");
}

SD_UINT32 isBindByPortName(DUZDevice*, SD_UINT32*)
{
    NotAvailable("isBindByPortName");
    return SDERR_NOT_SUPPORTED;
}

SD_INT32 RetrieveTargetPersistForDevice(DUZDevice*)
{
    return NotAvailable("RetrieveTargetPersistForDevice");
}

SD_INT32 RetrieveLunDataForTargets(DUZDevice*)
{
    return NotAvailable("RetrieveLunDataForTargets");
}

SD_INT32 RetrieveTargetDataForTargets(DUZDevice*)
{
    return NotAvailable("RetrieveTargetDataForTargets");
}

SD_INT32 RetrievePathInfoForTargets(DUZDevice*)
{
    return NotAvailable("RetrievePathInfoForTargets");
}

DUZTarget* FindTargetByWWNNAndWWPNOrPortIdInTargetList(DUZDevice*, const SD_UINT8*, const SD_UINT8*, const SD_UINT8*)
{
    NotAvailable("FindTargetByWWNNAndWWPNOrPortIdInTargetList");
    return NULL;
}

SD_INT32 SaveDeviceConfiguration(DUZDevice*)
{
    return NotAvailable("SaveDeviceConfiguration");
}

SD_INT32 UpdateDeviceConfiguration(DUZDevice*, SD_INT32)
{
    return NotAvailable("UpdateDeviceConfiguration");
}

SD_INT32 UpdateTargetWithOEMParameters(DUZTarget* target)
{
    if (target == NULL)
        return 0;
    target->TargetWWULNOffset = 8;
    target->TargetAbilityFlags |= 0x40000000u;
    if (memcmp(target->TargetVendorID, "NEXO", 4) == 0 && memcmp(target->TargetProductID, "WM448", 5) == 0)
        target->TargetAbilityFlags &= ~0x40000000u;
    return 0;
}
