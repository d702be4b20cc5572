// Listings of the working list: "/l", "/i", "/q", "/pbc" and the "/fdt" loop.
#pragma once

#include "coretypes.h"

struct DUZDevice;

SD_INT32 DisplayAllHBAs();
SD_INT32 DisplayAllHBAInformation();
SD_INT32 PrintHBAGenInfos(DUZDevice* port);
SD_INT32 DisplayAllHBAsMBIVersion();
SD_INT32 DisplayHBAMBIVersion(DUZDevice* port);
SD_INT32 DisplayAllHBAsVDXBCVersion();
SD_INT32 ModifyAllHBAsFLashDescriptorTable();
void PrintHBAHeader(DUZDevice* port);
