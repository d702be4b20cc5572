// Port update options and the update gate: may a port be written, and does it carry its adapter's image.
#pragma once

#include "coretypes.h"

struct DUZDevice;

// Update option codes.
#define UPDATE_PORT 1
#define UPDATE_SKIP_SECOND_PORT 2
#define UPDATE_PORT_ALL_PORTS 3
#define UPDATE_SKIP_EVEN_PORT 4
#define UPDATE_IA64_REFUSED 5
#define UPDATE_NOT_SUPPORTED 6
#define UPDATE_FCOE_FUNCTION 7
#define UPDATE_SECOND_PORT_ALL_PORTS 8
#define UPDATE_EVEN_PORT_ALL_PORTS 9
#define UPDATE_ODD_PORT_NOT_ALL_PORTS 10

SD_INT32 isAdapterSupported(const DUZDevice* device, SD_UINT16* chipRevision);
SD_INT32 CheckAdapterFlashUpdateStatus(DUZDevice* device, SD_INT32 allPorts);
SD_INT32 CheckPortUpdateOption(DUZDevice* device, SD_INT32 allPorts);
SD_INT32 isEDCUpdateSupported(const DUZDevice* device);
