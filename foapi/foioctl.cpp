// The common failover ioctl call, the failover capability and the API version.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foapi_internal.h"

namespace {

// Carries failover requests to the driver and turns the outcomes into one status word. A call
// checks the handle, builds a header in the form the adapter's record asks for, issues the ioctl
// and maps the status the driver left in that header. The procedures share the table
// api_priv_data, which they only read: some flags come from its first record for all adapters,
// others from the adapter's own record. Separate from that path, the capability and API version
// answers need no ioctl.
SD_UINT32 MapHeaderStatus(const EXT_IOCTL_HDR* header)
{
    // Indexed by the header's status: 1 gives 0x20000066 and 6 gives 0x20000064, so the words do
    // not simply count up. Slot 15 only holds the place, because that status returns the driver's
    // detail word before the lookup.
    static const SD_UINT32 kWords[] = {
        0,           0x20000066u, 0x20000067u, 0x20000068u, 0x20000069u, 0x2000006Au, 0x20000064u,
        0x2000006Bu, 0x2000006Cu, 0x2000006Du, 0x2000006Eu, 0x2000006Fu, 0x20000070u, 0x20000071u,
        0x20000037u, 0,           0x20000072u, 0,           0,           0,           0x20000073u,
    };
    SD_UINT32 status = header->Status;
    if (status == 15)
        return header->DetailStatus;
    if (status >= sizeof(kWords) / sizeof(kWords[0]))
        return 0;
    return kWords[status];
}

}  // namespace

bool FoInstanceWord(SD_UINT32 instance, SD_UINT16* word)
{
    if (instance >= SD_MAX_API_INSTANCES)
        return false;
    *word = api_priv_data[instance].DrvrInstance;
    return true;
}

bool FoTableFlag(SD_UINT32 flag)
{
    return (api_priv_data[0].Flags & flag) != 0;
}

SD_UINT32 FoLunCount()
{
    return FoTableFlag(API_FLAG_4096_LUNS) ? 4096 : 256;
}

// The caller owns the zeroed buffer and releases it with free. Its first byte carries the low 8
// bits of the instance word, so 0x0102 is stored as 0x02; size must therefore be at least 1.
SD_UINT8* FoNewRequest(SD_UINT32 instance, size_t size, SD_UINT32* status)
{
    SD_UINT16 word = 0;
    if (!FoInstanceWord(instance, &word)) {
        *status = SDERR_INVALID_PARAMETER;
        return NULL;
    }
    SD_UINT8* request = static_cast<SD_UINT8*>(calloc(1, size));
    if (request == NULL) {
        *status = SDERR_OUT_OF_MEMORY;
        return NULL;
    }
    request[0] = static_cast<SD_UINT8>(word & 0xFFu);
    *status = 0;
    return request;
}

// The result may come from three sources: a library code when the call could not be made, errno
// when the ioctl itself failed, or the mapped header status. The input and output buffers stay the
// caller's.
SD_UINT32 KrFailOverDeviceIoControl(int handle, SD_UINT32 command, SD_UINT16 subCode, void* input,
                                    SD_UINT32 inputLength, void* output, SD_UINT32 outputLength)
{
    SD_UINT16 instance = 0;
    if (check_handle(handle, &instance) != 0 || instance >= SD_MAX_API_INSTANCES)
        return SDERR_NO_MORE_INSTANCES;
    if (FoTableFlag(API_FLAG_NO_FO_IOCTL))
        return SDERR_NOT_SUPPORTED;
    EXT_IOCTL_HDR* header = static_cast<EXT_IOCTL_HDR*>(calloc(1, EXT_IOCTL_HDR_SIZE));
    if (header == NULL)
        return SDERR_OUT_OF_MEMORY;
    const API_PRIV_DATA& record = api_priv_data[instance];
    // The two builders produce different header forms, and the choice follows the adapter's own
    // record, not the first one.
    SD_UINT32 built = (record.Flags & API_FLAG_NEW_IOCTL_HDR)
                          ? krapi_init_ext_ioctl_n(subCode, 0, input, inputLength, output, outputLength, instance, header)
                          : krapi_init_ext_ioctl_o(subCode, 0, input, inputLength, output, outputLength, instance, header);
    SD_UINT32 status;
    if (built != 0)
        status = SDERR_NO_ADAPTER;
    else if (duz_ioctl(record.IoctlFd, command, header, instance) != 0)
        status = static_cast<SD_UINT32>(errno);
    else
        status = MapHeaderStatus(header);
    // errno was already copied into status, so free cannot disturb it.
    free(header);
    return status;
}

// The capability is set to none before the handle check, so the caller has a defined value even
// when the call fails.
SD_UINT32 ISDFoGetFoCapability(int handle, SD_UINT32* capability)
{
    if (capability == NULL)
        return SDERR_INVALID_PARAMETER;
    *capability = FO_CAPABILITY_NONE;
    SD_UINT16 instance = 0;
    if (check_handle(handle, &instance) != 0 || instance >= SD_MAX_API_INSTANCES)
        return SDERR_INVALID_HANDLE;
    if (api_priv_data[instance].Features & API_FEATURE_LUN_FAILOVER)
        *capability = FO_CAPABILITY_LUN;
    return 0;
}

SD_UINT32 ISDFoGetApiVersion(char* text, SD_UINT32 size)
{
    // Writes "3.0.1 build9", cut to fit if size is smaller. The version number is returned even
    // without a text buffer.
    if (text != NULL && size > 0)
        snprintf(text, size, "%ld.%ld.%ld build%ld", 3L, 0L, 1L, 9L);
    return FO_API_VERSION;
}

SD_UINT32 ISDFoGetFoDriverVersion(int handle, FODRIVERVERSION* version)
{
    if (version == NULL)
        return SDERR_INVALID_PARAMETER;
    // The driver fills a local copy, so the caller's structure stays unchanged when the ioctl
    // fails.
    FODRIVERVERSION answer;
    memset(&answer, 0, sizeof(answer));
    SD_UINT32 status =
        KrFailOverDeviceIoControl(handle, FO_CC_GET_DRIVER_VERSION, 0, NULL, 0, &answer, sizeof(answer));
    if (status == 0) {
        version->Version = answer.Version;
        version->Revision = answer.Revision;
        version->Subrevision = answer.Subrevision;
        memcpy(version->VersionStr, answer.VersionStr, sizeof(version->VersionStr));
    }
    return status;
}
