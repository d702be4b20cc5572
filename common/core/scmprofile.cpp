// SAN congestion management of chip type 25 and newer adapters: NVRAM settings and the driver's profile.
#include <cstring>

#include "chiptype.h"
#include "corelog.h"
#include "corememory.h"
#include "devicelist.h"
#include "drivercaps.h"
#include "imagestatus.h"
#include "scmprofile.h"

namespace {

// Reads and changes the congestion profile of one adapter, which lives in two places: the running
// driver, reached through SDSendSCMMgmt, and variables in the adapter's NVRAM. The variables are
// read from and written to the image in device->DeviceCurrentNVRAM, so RefreshNvram has to succeed
// before one of them is used. A profile read prefers the driver's answer and falls back to NVRAM;
// a profile write goes to the driver first and on to NVRAM if the driver accepts it. The public
// profile functions add the logging around helpers that hold the checks and the work.
const CoreNxcType kFirstScmChipType = 25;
const SD_UINT32 kNvramVarDisableScm = 137;
const SD_UINT32 kNvramVarScmrDriverDefault = 138;
const SD_UINT32 kNvramVarScmrProfile = 141;
// Goes into SCMHOSTCONFIG::Controls and sets the direction: with 8 the profile is taken out of the
// request afterwards, with 4 it must be filled in beforehand.
const SD_UINT8 kCommandReadProfile = 8;
const SD_UINT8 kCommandSetProfile = 4;

// Overwrites the cached image with the adapter's current NVRAM, so edits made there but not yet
// stored are lost. After a nonzero status the image must not be used.
SD_UINT32 RefreshNvram(DUZDevice* device)
{
    return SDGetNVRam(device->DeviceHandle, 0, SD_NVRAM_CURRENT, device->DeviceCurrentNVRAM, SD_NVRAM_SIZE);
}

// Takes the value from the cached image, so it is as fresh as the last RefreshNvram. The cast
// keeps the low eight bits: a value of 0x101 would come back as 1.
SD_UINT8 NvramVariable(DUZDevice* device, SD_UINT32 variable)
{
    return static_cast<SD_UINT8>(SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, variable));
}

// Sends one profile request; the request is kept by the caller for the answer bytes.
SD_UINT32 SendScmRequest(DUZDevice* device, SCMHOSTCONFIG* request, const char* caller)
{
    SD_UINT32 status = SDSendSCMMgmt(device->DeviceHandle, 0, request);
    CoreLogMessage(CORE_MSG_DEBUG, "%s: SDSendSCMMgmt() returns 0x%x (%s)", caller, status, SDGetErrorString(status));
    return status;
}

// True means the caller has to stop with CORE_ERR_MAINTENANCE_MODE; the refusal is then already
// logged under the caller's name.
bool InMaintenance(DUZDevice* device, const char* caller)
{
    if (!CoreIsAdapterPortInMaintenanceMode(device))
        return false;
    CoreLogMessage(CORE_MSG_DEBUG, "%s: Command not supported. HBA %d (%s) in mainternance mode!", caller,
                   device->DeviceNumber, reinterpret_cast<const char*>(device->DeviceNodeProperty.Model));
    return true;
}

// Reads the profile through the driver, or from NVRAM when the driver refuses; -1 without a record.
SD_INT32 ReadProfile(DUZDevice* device, SCMRProfile* profile)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: Reading current NVRAM settings...");
    // Both values are read up front from the image GetProfile has just refreshed, so they are
    // ready as the result if the driver request fails.
    SD_UINT8 control = NvramVariable(device, kNvramVarScmrDriverDefault);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: DQRN profile active=%d (0=driver, 1=NVRAM)", control);
    SD_UINT8 policy = NvramVariable(device, kNvramVarScmrProfile);
    CoreLogMessage(CORE_MSG_DEBUG,
                   "CoreGetSCMRProfile: DQRN profile policy=%d (0=Monitor-Only, 1=Conservative, 2=Moderate, "
                   "3=Aggressive)",
                   policy);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: NVRAM read complete");
    SCMHOSTCONFIG* request = static_cast<SCMHOSTCONFIG*>(CoreZMalloc(sizeof(SCMHOSTCONFIG)));
    if (request == NULL)
        return CORE_ERR_NO_MEMORY;
    request->Controls = kCommandReadProfile;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: DQRN profile command=0x%x", request->Controls);
    // Status 0 means the request now holds the driver's profile, which replaces the NVRAM pair. If
    // NVRAM has control 1 and policy 2 and the driver answers 0 and 1, the caller gets 0 and 1.
    // With another status the caller gets 1 and 2, and the function still returns 0.
    if (SendScmRequest(device, request, "CoreGetSCMRProfile") == 0) {
        control = request->Profile.SCMRControlFlags;
        policy = request->Profile.SCMRProfile;
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: DQRN profile control=%d (0=driver, 1=NVRAM)", control);
        CoreLogMessage(CORE_MSG_DEBUG,
                       "CoreGetSCMRProfile: DQRN profile policy=%d (0=Monitor-Only, 1=Conservative, 2=Moderate, "
                       "3=Aggressive)",
                       policy);
    } else if (profile != NULL) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: DQRN profile control (From NVRAM)=%d", control);
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: DQRN profile policy (From NVRAM)=%d", policy);
    }
    // The answer has been copied out, so the request can go; freeing it here also covers the exit
    // for a null profile.
    CoreFree(request);
    if (profile == NULL)
        return -1;
    profile->ControlFlag = control;
    profile->Profile = policy;
    return 0;
}

// Returns 0 with the profile filled, a CORE_ERR code for a known refusal, or -1. A null profile is
// tolerated: the steps still run and log, but the result is then not 0.
SD_INT32 GetProfile(DUZDevice* device, SCMRProfile* profile)
{
    if (device == NULL)
        return -1;
    if (CoreGetNXCType(device) < kFirstScmChipType) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: Feature not supported with HBA!");
        return CORE_ERR_SCM_CHIP_UNSUPPORTED;
    }
    if (InMaintenance(device, "CoreGetSCMRProfile"))
        return CORE_ERR_MAINTENANCE_MODE;
    BOOL scm = CoreIsDriverWithSanCongMgmtSupport(device);
    BOOL scmV2 = CoreIsDriverWithSanCongMgmtV2Support(device);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile:Driver with SCM support=%d", scm);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: Driver with SCMR support=%d", scmV2);
    SD_UINT32 status = RefreshNvram(device);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: SDGetNVRam() return 0x%x (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    // DisableScm is stored before the driver check, so a caller that gets
    // CORE_ERR_SCM_NO_PROFILE_SUPPORT can still use it, while ControlFlag and Profile keep what
    // the caller passed in.
    SD_UINT8 disable = NvramVariable(device, kNvramVarDisableScm);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: Disable SCMR=%d", disable);
    if (profile != NULL)
        profile->DisableScm = disable;
    BOOL profiles = CoreIsDriverWithSanCongMgmtProfileSupport(device);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: Driver supports DQRN profile=%d", profiles);
    if (!profiles) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: Driver not supported!");
        // Groups as (scm || scmV2) ? code : -1. A driver with either version of congestion
        // management but no profiles gets its own code, a driver with neither gets -1.
        return scm || scmV2 ? CORE_ERR_SCM_NO_PROFILE_SUPPORT : -1;
    }
    return ReadProfile(device, profile);
}

// The maintenance check comes before the chip check, the reverse of GetProfile, so an old chip in
// maintenance mode reports CORE_ERR_MAINTENANCE_MODE here.
SD_INT32 SetProfile(DUZDevice* device, const SCMRProfile* profile)
{
    if (device == NULL)
        return -1;
    if (InMaintenance(device, "CoreSetSCMRProfile"))
        return CORE_ERR_MAINTENANCE_MODE;
    if (CoreGetNXCType(device) < kFirstScmChipType) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreSetSCMRProfile: Feature not supported with HBA!");
        return CORE_ERR_SCM_CHIP_UNSUPPORTED;
    }
    // The image as a whole is handed to CoreUpdateNVRam at the end, so it has to match the adapter
    // first; a stale image would put old values back into unrelated variables.
    SD_UINT32 status = RefreshNvram(device);
    if (status != 0) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreSetSCMRProfile: SDGetNVRam() return 0x%x (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    if (!CoreIsDriverWithSanCongMgmtProfileSupport(device)) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreSetSCMRProfile: Driver not supported!");
        return CORE_ERR_SCM_NO_PROFILE_SUPPORT;
    }
    if (profile == NULL)
        return -1;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreSetSCMRProfile: uScmrControl=%d", profile->ControlFlag);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreSetSCMRProfile: uScmrProfile=%d", profile->Profile);
    SCMHOSTCONFIG* request = static_cast<SCMHOSTCONFIG*>(CoreZMalloc(sizeof(SCMHOSTCONFIG)));
    if (request == NULL)
        return CORE_ERR_NO_MEMORY;
    request->Controls = kCommandSetProfile;
    request->Profile.SCMRControlFlags = profile->ControlFlag;
    request->Profile.SCMRProfile = profile->Profile;
    // The status is kept and the request freed before the test, so the failure exit has nothing
    // left to release.
    status = SendScmRequest(device, request, "CoreSetSCMRProfile");
    CoreFree(request);
    if (status != 0)
        return -1;
    SD_UINT8* image = device->DeviceCurrentNVRAM;
    // These calls change the image in memory; CoreUpdateNVRam stores it. If that last step fails
    // the result is -1, although the driver already has the new profile.
    SDSetVariableValue(device->DeviceHandle, image, kNvramVarScmrDriverDefault, profile->ControlFlag);
    SDSetVariableValue(device->DeviceHandle, image, kNvramVarScmrProfile, profile->Profile);
    SD_INT32 updated = CoreUpdateNVRam(device, image, SD_NVRAM_SIZE, 1);
    // Update results 0, 50 and 51 count as success, every other value becomes -1.
    return updated == 0 || updated == 50 || updated == 51 ? 0 : -1;
}

}  // namespace

// True when the disable variable in the current NVRAM is 0. A null device, a chip below type 25
// and a failed NVRAM read also give 0, so a caller cannot tell them from a feature that is
// switched off.
BOOL CoreIsDQRNFeatureEnabled(DUZDevice* device)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreIsDQRNFeatureEnabled: Enter...");
    BOOL enabled = 0;
    if (device == NULL || CoreGetNXCType(device) < kFirstScmChipType) {
        CoreLogMessage(CORE_MSG_DEBUG, "CoreIsDQRNFeatureEnabled: Feature not supported with HBA!");
    } else {
        SD_UINT32 status = RefreshNvram(device);
        if (status != 0)
            CoreLogMessage(CORE_MSG_DEBUG, "CoreIsDQRNFeatureEnabled: SDGetNVRam() return 0x%x (%s)", status,
                           SDGetErrorString(status));
        else
            enabled = SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, kNvramVarDisableScm) == 0;
    }
    CoreLogMessage(CORE_MSG_DEBUG, "CoreIsDQRNFeatureEnabled: DQRN Enabled=%d", enabled);
    return enabled;
}

SD_INT32 CoreGetSCMRProfile(DUZDevice* device, SCMRProfile* profile)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: Enter...");
    SD_INT32 result = GetProfile(device, profile);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSCMRProfile: Return %d", result);
    return result;
}

// A null profile is detected late, in SetProfile, so the device, chip, NVRAM and driver checks
// decide the result before it does.
SD_INT32 CoreSetSCMRProfile(DUZDevice* device, const SCMRProfile* profile)
{
    CoreLogMessage(CORE_MSG_DEBUG, "CoreSetSCMRProfile: Enter...");
    SD_INT32 result = SetProfile(device, profile);
    CoreLogMessage(CORE_MSG_DEBUG, "CoreSetSCMRProfile: Return %d", result);
    return result;
}

// Queries the port anew on each call. A result of 0 stands for a null device or a failed query as
// well as for a port with no flag set.
SD_UINT8 CoreGetSanCongMgmtFabricConnectionMode(DUZDevice* device)
{
    if (device == NULL)
        return 0;
    // The query fills a local copy, and the cached DevicePortProperty is replaced after it has
    // succeeded; a failed query leaves the cached values in place.
    DEVICEPORTPROPERTY property;
    memset(&property, 0, sizeof(property));
    if (SDGetHbaDevicePortProperty(device->DeviceHandle, 0, &property) != 0)
        return 0;
    device->DevicePortProperty = property;
    SD_UINT8 mode = property.ScmFabricConnectionFlags;
    CoreLogMessage(CORE_MSG_DEBUG, "CoreGetSanCongMgmtFabricConnectionMode: SCM Fabric Connection Mode=0x%x", mode);
    return mode;
}
