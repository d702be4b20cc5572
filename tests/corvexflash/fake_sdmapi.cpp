// A scriptable management library for the unit tests.
#include "fake_sdmapi.h"

#include <cerrno>
#include <cstring>

namespace fake {

namespace {
// Instance 0 gets handle 100 and instance 2 gets handle 102. InstanceOf subtracts the same 100 as
// a literal, so the two must change together.
const int kHandleBase = 100;
State g_state;
}

State& state()
{
    return g_state;
}

void reset()
{
    // Assigning a fresh State brings back the default member values and empties the vectors, so
    // ports, failure switches and counters of one test do not reach the next.
    g_state = State();
    memset(api_priv_data, 0, sizeof(api_priv_data));
}

int handleOf(SD_UINT32 instance)
{
    return static_cast<int>(instance) + kHandleBase;
}

}  // namespace fake

using fake::g_state;

namespace {

// Reverses handleOf. With two ports, handles 100 and 101 are accepted, while 99 and 102 answer
// false and leave *instance as it was. Whether the handle was ever opened is not checked.
bool InstanceOf(int handle, SD_UINT16* instance)
{
    int index = handle - 100;
    if (index < 0 || static_cast<size_t>(index) >= g_state.ports.size())
        return false;
    *instance = static_cast<SD_UINT16>(index);
    return true;
}

// The pointer leads into g_state.ports, so it holds only until the vector is changed or reset.
const fake::Port* PortOf(int handle)
{
    SD_UINT16 instance = 0;
    return InstanceOf(handle, &instance) ? &g_state.ports[instance] : nullptr;
}

// Shared by both krapi_init_ext_ioctl_* calls. The buffers are stored as plain addresses, not
// copied, so they must stay alive until duz_ioctl has used the header. A scripted failure leaves
// the header untouched.
SD_UINT32 InitHeader(void* request, SD_UINT32 requestLength, void* response, SD_UINT32 responseLength,
                     SD_UINT16 instance, void* header)
{
    if (g_state.initFails)
        return 1;
    EXT_IOCTL_HDR* h = static_cast<EXT_IOCTL_HDR*>(header);
    h->Instance = instance;
    h->RequestLen = requestLength;
    h->ResponseLen = responseLength;
    h->RequestAdr = reinterpret_cast<uintptr_t>(request);
    h->ResponseAdr = reinterpret_cast<uintptr_t>(response);
    return 0;
}

}  // namespace

extern "C" {

SD_UINT32 SDOpenDevice(SD_UINT32 instance, int* handle)
{
    // Checked before the port range, so even an instance without a port can be "not ready". With
    // driverNotReadyAnswers = 2, the first two opens of that instance fail and the third goes on
    // to the range check.
    if (instance == g_state.driverNotReadyInstance && g_state.driverNotReadyAnswers > 0) {
        --g_state.driverNotReadyAnswers;
        return SDERR_DRIVER_NOT_READY;
    }
    if (instance >= g_state.ports.size())
        return SDERR_NO_MORE_INSTANCES;
    *handle = fake::handleOf(instance);
    ++g_state.openedHandles;
    return 0;
}

SD_UINT32 SDCloseDevice(int)
{
    // The handle is ignored; openedHandles is simply successful opens minus closes, so zero means
    // they balance.
    --g_state.openedHandles;
    return 0;
}

SD_UINT32 SDGetVersion(char* version, SD_UINT32 size)
{
    if (version != nullptr && size > 0) {
        // strncpy adds no terminator when the text fills the space, hence the explicit one below.
        // A size of 6 yields "5.4.1".
        strncpy(version, "5.4.1 build3", size - 1);
        version[size - 1] = '\0';
    }
    return 0;
}

const char* SDGetErrorString(SD_UINT32 status)
{
    return status == 0 ? "success" : "failure";
}

SD_UINT32 SDEnableAen(int) { return 0; }
SD_UINT32 SDDisableAen(int) { return 0; }

SD_UINT32 SDGetHbaDeviceChipProperty(int, CHIPPROPERTY* property)
{
    memset(property, 0, sizeof(*property));
    return 0;
}

SD_UINT32 SDGetHbaDeviceDriverProperty(int, DRIVERPROPERTY* property)
{
    memset(property, 0, sizeof(*property));
    return 0;
}

SD_UINT32 SDGetHbaDeviceNodeProperty(int handle, DEVICENODEPROPERTY* property)
{
    // Cleared before the handle is looked up, so an invalid handle leaves zeros rather than old
    // data.
    memset(property, 0, sizeof(*property));
    const fake::Port* port = PortOf(handle);
    if (port == nullptr)
        return SDERR_INVALID_HANDLE;
    memcpy(property->WWN, port->nodeWwn, 8);
    property->InterfaceType = port->interfaceType;
    return 0;
}

SD_UINT32 SDGetHbaDevicePortProperty(int handle, SD_UINT16, DEVICEPORTPROPERTY* property)
{
    memset(property, 0, sizeof(*property));
    const fake::Port* port = PortOf(handle);
    if (port == nullptr)
        return SDERR_INVALID_HANDLE;
    memcpy(property->WWN, port->portWwn, 8);
    memcpy(property->PortID, port->portId, 3);
    return 0;
}

SD_UINT32 SDGetStatistics(int, SD_UINT16, STATISTICS*) { return 0; }
SD_UINT32 SDGetBeaconControl(int, SD_UINT32* flags)
{
    *flags = 0;
    return 0;
}
SD_UINT32 SDGetNVMeHostInfo(int, SD_UINT16, NVMEHOSTINFO*) { return SDERR_NOT_SUPPORTED; }
SD_UINT32 SDGetNVRam(int, SD_UINT16, SD_UINT32, SD_PUINT8 buffer, SD_UINT32 size)
{
    memset(buffer, 0, size);
    return 0;
}

SD_UINT32 check_handle(int handle, SD_UINT16* instance)
{
    return InstanceOf(handle, instance) ? 0 : 1;
}

SD_UINT32 krapi_init_ext_ioctl_n(SD_UINT16, SD_UINT16, void* request, SD_UINT32 requestLength, void* response,
                                 SD_UINT32 responseLength, SD_UINT16 instance, void* header)
{
    // Both variants fill the header alike; this flag alone tells a test which one was called, and
    // it is set even if initFails makes the call fail.
    g_state.usedNewHeader = true;
    return InitHeader(request, requestLength, response, responseLength, instance, header);
}

SD_UINT32 krapi_init_ext_ioctl_o(SD_UINT16, SD_UINT16, void* request, SD_UINT32 requestLength, void* response,
                                 SD_UINT32 responseLength, SD_UINT16 instance, void* header)
{
    g_state.usedNewHeader = false;
    return InitHeader(request, requestLength, response, responseLength, instance, header);
}

int duz_ioctl(int, SD_UINT32 command, void* header, SD_UINT16)
{
    // Recording comes before the failure check, so a failing call is also counted and its request
    // can be inspected.
    ++g_state.ioctlCount;
    g_state.lastCommand = command;
    EXT_IOCTL_HDR* h = static_cast<EXT_IOCTL_HDR*>(header);
    const SD_UINT8* request = reinterpret_cast<const SD_UINT8*>(static_cast<uintptr_t>(h->RequestAdr));
    // A null request gives an empty range, whatever RequestLen says.
    g_state.lastRequest.assign(request, request + (request != nullptr ? h->RequestLen : 0));
    g_state.lastResponseLength = h->ResponseLen;
    if (g_state.ioctlFails) {
        errno = g_state.errnoValue;
        return -1;
    }
    SD_UINT8* response = reinterpret_cast<SD_UINT8*>(static_cast<uintptr_t>(h->ResponseAdr));
    if (response != nullptr && !g_state.answer.empty()) {
        // The shorter length wins: a 64-byte answer for a 16-byte area copies 16 bytes, and a
        // short answer leaves the rest of the area unchanged.
        size_t n = g_state.answer.size() < h->ResponseLen ? g_state.answer.size() : h->ResponseLen;
        memcpy(response, g_state.answer.data(), n);
    }
    // Reached only when the call itself succeeds, so a test can pair a return of 0 with an error
    // status in the header.
    h->Status = g_state.headerStatus;
    h->DetailStatus = g_state.detailStatus;
    return 0;
}

}  // extern "C"
