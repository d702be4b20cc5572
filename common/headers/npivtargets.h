// Targets a caller keeps for itself (e.g. behind a virtual port): probing, LUN refresh, lookups.
#pragma once

#include "coretypes.h"

struct DUZDevice;
struct DUZTarget;

SD_INT32 QueryNPIVTargetInformation(DUZDevice* device, DUZTarget* target);
SD_INT32 QueryLunsForNPIVTarget(DUZDevice* device, DUZTarget* target);
DUZTarget* FindFCPTargetByWWNNAndWWPNInTargetList(DUZDevice* device, const SD_UINT8* wwnn, const SD_UINT8* wwpn);
DUZTarget* FindNVMeTargetByWWNNAndWWPNInTargetList(DUZDevice* device, const SD_UINT8* wwnn, const SD_UINT8* wwpn);
// Bounded appends: the destination holds destinationSize bytes with its terminating zero.
void s_strcat(char* destination, SD_UINT32 destinationSize, const char* source);
void s_strncat(char* destination, SD_UINT32 destinationSize, const char* source, SD_UINT32 size);
