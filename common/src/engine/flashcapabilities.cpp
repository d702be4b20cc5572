// Whether an adapter's driver can update its flash online.
#include "flashcapabilities.h"

#include "corelog.h"
#include "devicelist.h"
#include "tolm.h"

namespace {

const SD_INT32 kNotCapable = 1203;

}  // namespace

// Returns 0 when online update is possible, 8 without a device and 1203 otherwise.
SD_INT32 CheckFlashUpdateCapabilities(DUZDevice* pDevice, SD_UINT64* pCapabilityMask)
{
    if (pDevice == NULL)
        return 8;
    SD_UINT64 capabilities = 0;
    SD_UINT32 status = SDGetFlashUpdateCapabilities(pDevice->DeviceHandle, 0, &capabilities);
    // Stored before the status is judged, so the caller gets the mask on failure too.
    if (pCapabilityMask != NULL)
        *pCapabilityMask = capabilities;
    TolmLogMessage(CORE_MSG_DEBUG, "CheckFlashUpdateCapabilities: status 0x%x capabilities 0x%llx", status,
                   static_cast<unsigned long long>(capabilities));
    // The whole mask must equal one of the three values; a combination of them does not count.
    bool online = capabilities == SD_FLASH_CAP_ONLINE_2 || capabilities == SD_FLASH_CAP_ONLINE_4 ||
                  capabilities == SD_FLASH_CAP_ONLINE_8;
    return status == 0 && online ? 0 : kNotCapable;
}
