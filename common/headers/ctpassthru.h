// CT pass-through requests to the fabric's services: the 16-byte CT header and its answer fields.
#pragma once

#include "coretypes.h"

#define CT_HEADER_SIZE 16
#define CT_REVISION 0x01
#define CT_GS_MANAGEMENT 0xFA
#define CT_GS_FABRIC_CONFIG 0x01
#define CT_GS_DIRECTORY 0xFC
#define CT_GS_NAME_SERVER 0x02
#define CT_ACCEPT 0x8002
#define CT_RESPONSE_CODE_OFFSET 8
#define CT_REASON_CODE_OFFSET 13
#define CT_EXPLANATION_CODE_OFFSET 14

// Fills the header of a request; MaxRspSize goes in host byte order, low byte first.
void CoreBuildCtHeader(SD_UINT8* request, SD_UINT8 gsType, SD_UINT8 gsSubtype, SD_UINT16 command,
                       SD_UINT16 maxResponseSize);
SD_UINT16 CoreCtResponseCode(const SD_UINT8* response);
// A 16-bit pseudo-random token, the generator seeded with the current time.
SD_UINT32 CoreCtToken();
