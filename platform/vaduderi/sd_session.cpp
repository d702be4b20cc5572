// Flash-update capability, sessions, firmware attributes, online activation and lock-down state.
#include <cstring>
#include <ctime>
#include <random>

#include "calls.h"
#include "faults.h"
#include "flashmap.h"
#include "nodeversions.h"

using namespace vsim;

namespace {

// A session counts as open for 15 * 60 = 900 seconds from sessionStarted. Nothing clears the token
// when that time is over.
constexpr int64_t kSessionLifetimeSeconds = 15 * 60;
constexpr int kFirstLockdownChipType = 25;
const SD_UINT8 kLockdownSignature[4] = {'K', 'L', 'D', 'S'};
constexpr SD_UINT32 kGlobalDisableFlag = 1;

int64_t now() { return static_cast<int64_t>(time(nullptr)); }

// Draws again on 0, because a stored token of 0 means that no session is open. The generator is
// seeded once per process, on the first call.
SD_UINT32 newToken() {
    static std::mt19937 generator{std::random_device{}()};
    SD_UINT32 token = 0;
    while (token == 0) token = static_cast<SD_UINT32>(generator());
    return token;
}

// True while the session's age is below the lifetime: at 899 seconds it is open, at 900 it is not,
// although the token is still stored. SDStartFlashUpdate then overwrites the old token.
bool sessionOpen(const Adapter &adapter) {
    return adapter.sessionToken != 0 && now() - adapter.sessionStarted < kSessionLifetimeSeconds;
}

// Gives a status that callers test as a condition, which relies on SD_STATUS_SUCCESS being zero.
SD_UINT32 firmwareLocked(const Call &call, const Adapter &adapter) {
    return lockdownBits(call.store(), adapter.id) & kLockdownFirmware ? SDERR_FW_LOCKDOWN : SD_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

SD_UINT32 SDGetFlashUpdateCapabilities(int Handle, SD_UINT16, SD_UINT64 *pCapabilities) {
    Call call(Handle, "SDGetFlashUpdateCapabilities");
    if (call.status()) return call.status();
    if (!pCapabilities) return call.done(SDERR_INVALID_PARAMETER);
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    // The output is written after the last check, so a failing call leaves *pCapabilities
    // untouched.
    if (SD_UINT32 failed = capabilitiesFailure(call.store(), call.adapter().id)) return call.done(failed);
    *pCapabilities = call.adapter().flashCapabilities;
    return call.done(SD_STATUS_SUCCESS);
}

// Opens a session by storing a fresh token and its start time with the adapter. SDEndFlashUpdate
// later compares against that stored token.
SD_UINT32 SDStartFlashUpdate(int Handle, SD_UINT16, SD_UINT32 *pToken) {
    Call call(Handle, "SDStartFlashUpdate");
    if (call.status()) return call.status();
    if (!pToken) return call.done(SDERR_INVALID_PARAMETER);
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    Adapter &adapter = call.adapter();
    // Taken before the lock-down and session checks, so an injected failure status wins over both.
    if (SD_UINT32 failed = call.takeFaults().failStatus) return call.journal("", failed);
    if (SD_UINT32 locked = firmwareLocked(call, adapter)) return call.journal("", locked);
    if (sessionForcedOpen(call.store(), adapter.id) || sessionOpen(adapter)) {
        return call.journal("", SDERR_FLASH_SESSION_OPEN);
    }
    adapter.sessionToken = newToken();
    adapter.sessionStarted = now();
    // The token is handed out only once it is saved. A caller never receives one that the store
    // does not hold.
    if (!call.store().saveAdapterInfo(adapter)) return call.journal("", SDERR_DRIVER_FAILED);
    *pToken = adapter.sessionToken;
    return call.journal("token=" + hex(adapter.sessionToken), SD_STATUS_SUCCESS);
}

// Closes the session whose token matches. The age is not checked, so an expired token still ends
// its session until a new start replaces it.
SD_UINT32 SDEndFlashUpdate(int Handle, SD_UINT16, SD_UINT32 Token) {
    Call call(Handle, "SDEndFlashUpdate");
    if (call.status()) return call.status();
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    Adapter &adapter = call.adapter();
    std::string arguments = "token=" + hex(Token);
    if (SD_UINT32 failed = call.takeFaults().failStatus) return call.journal(arguments, failed);
    // Without the test for 0, a Token of 0 would match an adapter that has no session.
    if (Token == 0 || Token != adapter.sessionToken) return call.journal(arguments, SDERR_INVALID_PARAMETER);
    adapter.sessionToken = 0;
    adapter.sessionStarted = 0;
    bool saved = call.store().saveAdapterInfo(adapter);
    return call.journal(arguments, saved ? SD_STATUS_SUCCESS : SDERR_DRIVER_FAILED);
}

// Changes nothing on the adapter: the values go into the journal line, and an injected failure
// decides the status.
SD_UINT32 SDSendFlashUpdateFWAttributes(int Handle, SD_UINT16, SD_UINT64 Attributes, SD_UINT32 OutageDuration) {
    Call call(Handle, "SDSendFlashUpdateFWAttributes");
    if (call.status()) return call.status();
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    std::string arguments = "attributes=" + hex(Attributes) + " outage=" + std::to_string(OutageDuration);
    SD_UINT32 failed = call.takeFaults().failStatus;
    return call.journal(arguments, failed ? failed : SD_STATUS_SUCCESS);
}

SD_UINT32 SDOnlineActivateFlashUpdate(int Handle, SD_UINT16) {
    Call call(Handle, "SDOnlineActivateFlashUpdate");
    if (call.status()) return call.status();
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    Adapter &adapter = call.adapter();
    if (SD_UINT32 failed = call.takeFaults().failStatus) return call.journal("", failed);
    if (SD_UINT32 locked = firmwareLocked(call, adapter)) return call.journal("", locked);
    // Comes before the reboot check, so an adapter that is both busy and waiting for a reboot
    // answers busy.
    if (SD_UINT32 busy = takeBusy(call.store(), adapter.id, BusyKind::Activation)) return call.journal("", busy);
    if (rebootRequired(call.store(), adapter.id)) return call.journal("", SDERR_REBOOT_REQUIRED);
    // The adapter now runs the image set the records name.
    if (adapter.runningSet != 0) {
        // A runningSet of 0 skips this whole step, and the call still succeeds. Otherwise the new
        // set is saved first, and a failed save returns before the running versions are refreshed.
        adapter.runningSet = recordedImageSet(call.store(), adapter);
        if (!call.store().saveAdapterInfo(adapter)) return call.journal("", SDERR_DRIVER_FAILED);
        refreshRunningVersions(call.store(), adapter);
    }
    return call.journal("", SD_STATUS_SUCCESS);
}

SD_UINT32 SDGetAdapterLockdownState(int Handle, SD_UINT16, SYSTEM_LOCKDOWN_INFO *pInfo) {
    Call call(Handle, "SDGetAdapterLockdownState");
    if (call.status()) return call.status();
    if (!pInfo) return call.done(SDERR_INVALID_PARAMETER);
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    // A chipType of 24 is answered "not supported", 25 is served.
    if (call.adapter().chipType < kFirstLockdownChipType) return call.done(SDERR_NOT_SUPPORTED);
    uint32_t bits = lockdownBits(call.store(), call.adapter().id);
    // Built in a zeroed local and copied out at the end, so fields not set here read as 0 and
    // *pInfo stays unchanged on an error.
    SYSTEM_LOCKDOWN_INFO info{};
    memcpy(info.Signature, kLockdownSignature, sizeof info.Signature);
    info.MPIFwLockdown.LockdownSupport = bits;
    // The three flag fields reduce the bits to 0 or kGlobalDisableFlag, while LockdownSupport
    // passes them on raw. With just kLockdownFirmware set, FwUpdateDisableFlags is 1 and the other
    // two are 0.
    info.MPIFwLockdown.ConfigDisableFlags = bits & kLockdownConfig ? kGlobalDisableFlag : 0;
    info.MPIFwLockdown.FwUpdateDisableFlags = bits & kLockdownFirmware ? kGlobalDisableFlag : 0;
    info.MPIFwLockdown.MpiDisableFlags = bits & kLockdownMpi ? kGlobalDisableFlag : 0;
    info.NXCFwLockdown = 1;
    *pInfo = info;
    return call.done(SD_STATUS_SUCCESS);
}

}  // extern "C"
