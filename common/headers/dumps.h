// Firmware and MPI dumps, ELS echo and the CT fabric trace route and FC ping.
#pragma once

#include "coretypes.h"

// Declares the calls that fetch firmware and MPI dumps from a port, send ELS echoes, and trace or
// ping a fabric destination through CT pass-through. Trace results exist in two forms: the flat
// answer buffer of CoreGetCTFTRList, and a CORE_CT_RESP_FTR whose Paths pointer starts a linked
// list of path nodes.
struct DUZDevice;

#define DUMP_ERR_NO_DUMP 26
#define MPI_DUMP_FIRST_SIZE 260
#define MPI_DUMP_COPY_BASE "/tmp/MpiFwDumpRaw"
#define FW_DUMP_COPY_BASE "FwDumpRaw"
#define FTR_MAX_PATHS 50
#define FTR_REQUEST_SIZE 68
// This is the sum of the CORE_CT_RESP_FTR fields ahead of Paths: 16 + 4 + 4 + 8 + 8 + 4 + 4 = 48.
// With 36 bytes per path, the entry at index 2 starts at 48 + 2 x 36 = 120.
#define FTR_RESPONSE_HEADER_SIZE 48
#define FTR_PATH_SIZE 36
#define FC_PING_REQUEST_SIZE 36
#define FC_PING_RESPONSE_SIZE 20

// The members add up to FTR_PATH_SIZE without padding: 8 + 4 + 8 + 4 + 8 + 4 = 36. Adding or
// reordering a member breaks that match.
struct CORE_FTR_PATH_DATA {
    SD_UINT8 Switch_Name[8];
    SD_UINT8 Domain_ID[4];
    SD_UINT8 Ingress_Port_Name[8];
    SD_UINT32 Ingress_Physical_Port_Number;
    SD_UINT8 Egress_Port_Name[8];
    SD_UINT32 Egress_Physical_Port_Number;
};

struct CORE_FC_TRACE_ROUTE_PATH {
    CORE_FTR_PATH_DATA PathData;
    CORE_FC_TRACE_ROUTE_PATH* pNextPath;
};

// Paths is a host pointer, so sizeof this struct exceeds the 48-byte answer header; size wire data
// with the FTR constants. Releasing the struct alone does not release the nodes behind Paths.
struct CORE_CT_RESP_FTR {
    SD_UINT8 sCtHeader[16];
    SD_UINT32 Revision;
    SD_UINT32 Token;
    SD_UINT8 T10_Vendor_id[8];
    SD_UINT8 Vendor_Spec[8];
    SD_UINT32 STR_RJ_R_C;
    SD_UINT32 Number_Path_Entries;
    CORE_FC_TRACE_ROUTE_PATH* Paths;
};

SD_UINT32 CoreGetFirmwareDumpData(DUZDevice* device, SD_UINT8* buffer, SD_UINT32 size, SD_UINT32 dumpType,
                                  SD_UINT32 mask);
SD_INT32 CoreGetDumpDataSize(DUZDevice* device, SD_UINT8* buffer, SD_INT32* size);
SD_UINT32 CoreGetMpiFwDumpSize(DUZDevice* device, SD_UINT8* buffer, SD_INT32* size);
SD_INT32 CoreGetMpiFwDump(DUZDevice* device, const char* fileName);
SD_UINT32 CoreGetElsEchoPath(int handle, SD_UINT16 port, PDESTINATIONADDRESS destination, SD_UINT8* request,
                             SD_UINT32 requestSize, SD_UINT8* response, SD_UINT32* responseSize);
SD_UINT32 CoreSendElsEcho(int handle, SD_UINT16 port, PDESTINATIONADDRESS destination, SD_UINT8* request,
                          SD_UINT32 requestSize, SD_UINT8* response, SD_UINT32* responseSize);
// The response buffer (36 x maxPaths + 84 bytes) is the caller's to free with CoreFree.
SD_UINT8* CoreGetCTFTRList(DUZDevice* device, const SD_UINT8* destination, SD_UINT32 maxPaths);
SD_INT32 CoreGetCTFabricTraceRoutePath(DUZDevice* device, const SD_UINT8* destination, CORE_CT_RESP_FTR** result);
SD_INT32 CoreSendCTPassThruFCPing(DUZDevice* device, const SD_UINT8* destination);
