// The driver side of the failover ioctl channel and the table api_priv_data.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "apiinst.h"
#include "calls.h"
#include "sd_failover.h"

using namespace vsim;

// Answers the failover ioctl calls of a port and keeps the per-instance table they depend on.
// registerApiInstance fills a table entry for a handle and releaseApiInstance clears that handle
// again; duz_ioctl turns an instance number into a handle through the table, so an instance has to
// be registered first. A caller builds its request header with one of the two krapi_init_ext_ioctl
// functions, passes it to duz_ioctl and reads the outcome from the Status written back into it.
extern "C" API_PRIV_DATA api_priv_data[SD_MAX_API_INSTANCES];
// The extern declaration above gives this definition C linkage; static storage starts zeroed, so
// no instance counts as in use before registerApiInstance runs.
API_PRIV_DATA api_priv_data[SD_MAX_API_INSTANCES];

namespace {

constexpr SD_UINT32 kFailoverCommandBase = 0xC0747900;
// With the base 0xC0747900 the accepted commands run from 0xC07479C8 to 0xC07479D4 inclusive.
constexpr SD_UINT32 kFirstFailoverCommand = kFailoverCommandBase + 0xC8;
constexpr SD_UINT32 kLastFailoverCommand = kFailoverCommandBase + 0xD4;
constexpr SD_UINT32 kDriverVersionCommand = kFailoverCommandBase + 0xD2;
constexpr size_t kDriverVersionAnswerSize = 100;
constexpr size_t kDriverSpecificsSize = 64;
constexpr SD_UINT32 kHeaderStatusDone = 0;
constexpr SD_UINT32 kHeaderStatusNotSupported = 1;
constexpr SD_UINT16 kHeaderVersionNew = 1;
constexpr SD_UINT16 kHeaderVersionOld = 0;
const char kHeaderSignature[8] = {'K', 'R', 'I', 'O', 'C', 'T', 'L', 0};

int ioctlDescriptor() {
    // Opened once on first use and shared by the table entries, so closing it through one record
    // would break the others; a failed open is remembered too, as -1.
    static int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    return fd;
}

SD_UINT32 initHeader(SD_UINT16 version, SD_UINT16 subCode, void *request, SD_UINT32 requestLen, void *response,
                     SD_UINT32 responseLen, SD_UINT16 instance, void *header) {
    if (!header) return SDERR_INVALID_PARAMETER;
    EXT_IOCTL_HDR h{};
    memcpy(h.Signature, kHeaderSignature, sizeof h.Signature);
    h.Version = version;
    h.SubCode = subCode;
    h.Instance = instance;
    h.RequestLen = requestLen;
    h.ResponseLen = responseLen;
    h.RequestAdr = reinterpret_cast<uintptr_t>(request);
    h.ResponseAdr = reinterpret_cast<uintptr_t>(response);
    memcpy(header, &h, sizeof h);
    return SD_STATUS_SUCCESS;
}

// The handle of an opened API instance, 0 when it is not open in this process.
int instanceHandle(SD_UINT16 instance) {
    // The range test comes first so the table is never indexed past its end; a released instance
    // still has InUse set but yields 0 through its cleared Handle.
    return instance < SD_MAX_API_INSTANCES && api_priv_data[instance].InUse ? api_priv_data[instance].Handle : 0;
}

// The 100-byte answer: version, revision, subrevision, reserved, 32-byte text, reserved words.
void driverVersionAnswer(const FailoverInfo &failover, uint8_t *answer) {
    memset(answer, 0, kDriverVersionAnswerSize);
    memcpy(answer, failover.Version, sizeof failover.Version);
    memcpy(answer + 4, failover.VersionStr, sizeof failover.VersionStr);
    // Forces a terminator on the last text byte, since the source field may fill its whole width.
    answer[4 + sizeof failover.VersionStr - 1] = 0;
}

// Leading dotted numbers of a driver version text such as "10.02.08.00-k".
void versionNumbers(const char *text, uint8_t *numbers, size_t count) {
    std::stringstream stream(text);
    std::string part;
    // Parts missing from the text leave their bytes as they were, so the caller clears the array
    // first.
    for (size_t i = 0; i < count && std::getline(stream, part, '.'); ++i) {
        numbers[i] = static_cast<uint8_t>(strtoul(part.c_str(), nullptr, 10));
    }
}

}  // namespace

namespace vsim {

void registerApiInstance(const Port &port, int handle) {
    API_PRIV_DATA &record = api_priv_data[port.instance];
    // Resets the whole entry so nothing from an earlier registration survives; port.instance must
    // be below SD_MAX_API_INSTANCES, as it indexes the table directly.
    record = API_PRIV_DATA{};
    record.InUse = 1;
    record.DrvrInstance = static_cast<SD_UINT16>(port.instance);
    snprintf(record.DriverModuleName, sizeof record.DriverModuleName, "%s",
             reinterpret_cast<const char *>(port.records.driver.DriverName));
    record.IoctlFd = ioctlDescriptor();
    record.Handle = handle;
    record.Features = port.records.failover.Features;
    record.Flags = port.records.failover.Flags;
    memcpy(record.PortWWPN, port.records.port.WWN, sizeof record.PortWWPN);
    memcpy(record.NodeWWN, port.records.node.WWN, sizeof record.NodeWWN);
}

void releaseApiInstance(uint32_t instance, int handle) {
    // Only the current handle may clear the entry, so a late release of an older handle leaves a
    // newer registration alone.
    if (instance < SD_MAX_API_INSTANCES && api_priv_data[instance].Handle == handle) api_priv_data[instance].Handle = 0;
}

}  // namespace vsim

extern "C" {

SD_UINT32 check_handle(int Handle, SD_UINT16 *pInstance) {
    std::string dir;
    uint32_t instance = 0;
    // A null pInstance is reported as an invalid handle too, and the output is left alone on
    // failure.
    if (!pInstance || !lookupHandle(Handle, dir, instance)) return SDERR_INVALID_HANDLE;
    *pInstance = static_cast<SD_UINT16>(instance);
    return SD_STATUS_SUCCESS;
}

SD_UINT32 krapi_get_api_inst_by_handle(int Handle, SD_UINT16 *pInstance) { return check_handle(Handle, pInstance); }

SD_UINT32 krapi_init_ext_ioctl_n(SD_UINT16 SubCode, SD_UINT16, void *pRequest, SD_UINT32 RequestLen, void *pResponse,
                                 SD_UINT32 ResponseLen, SD_UINT16 Instance, void *pHeader) {
    return initHeader(kHeaderVersionNew, SubCode, pRequest, RequestLen, pResponse, ResponseLen, Instance, pHeader);
}

SD_UINT32 krapi_init_ext_ioctl_o(SD_UINT16 SubCode, SD_UINT16, void *pRequest, SD_UINT32 RequestLen, void *pResponse,
                                 SD_UINT32 ResponseLen, SD_UINT16 Instance, void *pHeader) {
    return initHeader(kHeaderVersionOld, SubCode, pRequest, RequestLen, pResponse, ResponseLen, Instance, pHeader);
}

// Answers the driver-version command, and the failover data commands from the port's SAN.
int duz_ioctl(int, SD_UINT32 Command, void *pHeader, SD_UINT16 Instance) {
    EXT_IOCTL_HDR header;
    if (!pHeader) {
        errno = EFAULT;
        return -1;
    }
    // Works on a local copy, as pHeader has no guaranteed alignment; a refused signature or
    // command leaves the caller's header unchanged.
    memcpy(&header, pHeader, sizeof header);
    if (memcmp(header.Signature, kHeaderSignature, sizeof header.Signature) != 0 || Command < kFirstFailoverCommand ||
        Command > kLastFailoverCommand) {
        errno = ENOTTY;
        return -1;
    }
    Call call(instanceHandle(Instance), "duz_ioctl");
    if (call.status()) {
        errno = ENODEV;
        return -1;
    }
    if (Command != kDriverVersionCommand) {
        if (answerFailoverCommand(call, Command, header)) {
            header.DetailStatus = 0;
            memcpy(pHeader, &header, sizeof header);
            return 0;
        }
        // An unanswered command is still a successful ioctl: it returns 0 and the caller finds the
        // refusal in header.Status.
        call.store().countUnsupported("duz_ioctl " + hex(Command), call.instance());
        header.Status = kHeaderStatusNotSupported;
    } else if (!call.load()) {
        errno = ENODEV;
        return -1;
    } else {
        uint8_t answer[kDriverVersionAnswerSize];
        driverVersionAnswer(call.port().records.failover, answer);
        // A zero address skips the copy but still succeeds; a shorter buffer gets the first
        // ResponseLen of the 100 bytes.
        if (header.ResponseAdr) {
            memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(header.ResponseAdr)), answer,
                   std::min<size_t>(header.ResponseLen, sizeof answer));
        }
        header.Status = kHeaderStatusDone;
        call.done(SD_STATUS_SUCCESS);
    }
    header.DetailStatus = 0;
    memcpy(pHeader, &header, sizeof header);
    return 0;
}

SD_UINT32 krapi_get_driver_specifics(int, SD_UINT16 Instance, SD_PUINT8 pOutput, SD_UINT32 *pStatus) {
    if (!pOutput || !pStatus) return SDERR_INVALID_PARAMETER;
    Call call(instanceHandle(Instance), "krapi_get_driver_specifics");
    if (call.status()) return call.status();
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    // Clears more than the four version bytes set below, so pOutput must hold 64 bytes.
    memset(pOutput, 0, kDriverSpecificsSize);
    versionNumbers(reinterpret_cast<const char *>(call.port().records.driver.DriverVersion), pOutput, 4);
    *pStatus = 0;
    return call.done(SD_STATUS_SUCCESS);
}

}  // extern "C"
