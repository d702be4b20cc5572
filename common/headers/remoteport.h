// Remote-port and secure-port information of the newest adapter family.
#pragma once

#include "coretypes.h"

struct DUZDevice;

#define RPORT_INFO_CAPACITY 512
#define RPORT_INFO_HEADER_SIZE 32
#define SECURE_PORT_INFO_HEADER_SIZE 40

SD_INT32 RetrieveRemotePortInfoForTargets(DUZDevice* device);
// *info is allocated here and is the caller's to free, also after a failed query.
SD_INT32 CoreGetRemotePortInfo(DUZDevice* device, RPORTINFO** info);
void CorePrintRemotePortInfo(const RPORTINFO* info);
SD_INT32 RetrieveSecureInfoForTargets(DUZDevice* device);
SD_INT32 CoreGetSecurePortInfo(DUZDevice* device, SECUREPORTINFO** info);
void CorePrintSecurePortInfo(const SECUREPORTINFO* info);
