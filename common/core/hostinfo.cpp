// Host information record: host texts, management library and failover versions.
#include <cstdio>
#include <cstring>

#include "corememory.h"
#include "devicelist.h"
#include "foapi.h"
#include "hostinfo.h"
#include "oss.h"

namespace {
const size_t kEmptyListVersionSize = 254;
const size_t kDriverVersionLength = 32;
}

HostInformation* CreateNewHostInformation()
{
    return static_cast<HostInformation*>(CoreZMalloc(sizeof(HostInformation)));
}

SD_INT32 DeleteHostInformation(HostInformation* info)
{
    if (info == NULL)
        return -1;
    CoreFree(info);
    return 0;
}

SD_INT32 GetHostInformation(HostInformation* info)
{
    if (info == NULL)
        return -1;
    OSSGetHostInformation(info);
    SDGetVersion(info->DuzApiVersion, sizeof(info->DuzApiVersion));
    // Ends the text inside the field whatever SDGetVersion left there, since its result is not
    // checked.
    info->DuzApiVersion[sizeof(info->DuzApiVersion) - 1] = '\0';
    // The first device stands for the whole list: its handle supplies the failover capability and
    // driver version. Failed failover calls do not change the return value, which is 0 for a
    // non-null info.
    DUZDevice* first = GetDeviceList()->first;
    if (first != NULL) {
        ISDFoGetFoCapability(first->DeviceHandle, &info->FoApiCapabilities);
        ISDFoGetApiVersion(info->FoApiVersion, sizeof(info->FoApiVersion));
        FODRIVERVERSION driver;
        memset(&driver, 0, sizeof(driver));
        // The precision caps the copy at 32 characters, so reading stops there even if VersionStr
        // holds no terminator.
        if (ISDFoGetFoDriverVersion(first->DeviceHandle, &driver) == 0)
            snprintf(info->FoDriverVersion, sizeof(info->FoDriverVersion), "%.*s",
                     static_cast<int>(kDriverVersionLength), reinterpret_cast<const char*>(driver.VersionStr));
    } else {
        char version[kEmptyListVersionSize] = {0};
        ISDFoGetApiVersion(version, sizeof(version));
        // Without a device the version is read into a 254-byte local buffer and cut to fit the
        // field, with one place kept for the terminator.
        snprintf(info->FoApiVersion, sizeof(info->FoApiVersion), "%.*s", static_cast<int>(sizeof(info->FoApiVersion) - 1),
                 version);
    }
    info->bViewVyPortName = 1;
    return 0;
}
