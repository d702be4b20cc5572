// SAN congestion management (DQRN): feature state, profile and fabric connection mode.
#pragma once

#include "coretypes.h"

struct DUZDevice;

#define CORE_ERR_SCM_CHIP_UNSUPPORTED (-58)
#define CORE_ERR_SCM_NO_PROFILE_SUPPORT (-59)

struct SCMRProfile {
    SD_UINT8 DisableScm;
    SD_UINT8 ControlFlag;  // 0 the driver controls the profile, 1 NVRAM does
    SD_UINT8 Profile;      // 0 Monitor-Only, 1 Conservative, 2 Moderate, 3 Aggressive
    SD_UINT8 Reserved[13];
};

BOOL CoreIsDQRNFeatureEnabled(DUZDevice* device);
SD_INT32 CoreGetSCMRProfile(DUZDevice* device, SCMRProfile* profile);
SD_INT32 CoreSetSCMRProfile(DUZDevice* device, const SCMRProfile* profile);
SD_UINT8 CoreGetSanCongMgmtFabricConnectionMode(DUZDevice* device);
