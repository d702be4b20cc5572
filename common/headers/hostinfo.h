// Host and management-software information.
#pragma once

#include "coretypes.h"

// Holds host, agent and driver details in fixed text buffers; a record comes from
// CreateNewHostInformation, is passed to GetHostInformation and ends with DeleteHostInformation.
struct HostInformation {
    char HostName[256];
    char HostType[256];
    char HostVersion[256];
    char AgentVersion[64];
    SD_INT32 bViewVyPortName;
    char DuzApiVersion[64];
    SD_UINT32 FoApiCapabilities;
    char FoApiVersion[64];
    char FoDriverVersion[64];
    SD_INT32 bOEM_AlternateFailoverProcessDetected;
};

HostInformation* CreateNewHostInformation();
SD_INT32 DeleteHostInformation(HostInformation* info);
SD_INT32 GetHostInformation(HostInformation* info);
