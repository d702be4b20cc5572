// Fabric and switch queries, link services, PCI placement, private statistics and LUN QoS of a port.
#pragma once

#include "coretypes.h"

struct DUZDevice;

#define FABRIC_ELEMENT_ANSWER_SIZE 400
#define FABRIC_ELEMENT_SIZE 12
#define FABRIC_MAX_ELEMENTS 31
#define RDP_ANSWER_SIZE 508
#define LCB_ANSWER_SIZE 8
#define QOS_ERR_NOT_ENABLED (-52)
#define QOS_ERR_READ (-18)
#define QOS_ERR_WRITE (-19)
#define QOS_REGION_SIZE 0x20000u
#define QOS_HEADER_SIZE 16
#define DESTINATION_FABRIC_CONTROLLER 3
#define DESTINATION_TARGET_DEVICE 2
#define PRIVATE_STATS_FIRST_CHIP_TYPE 25

struct PCIPROPERTY {
    SD_UINT16 DeviceID;
    SD_UINT16 ChipRev;
    SD_UINT16 PortNumber;
    SD_UINT16 PciDeviceNumber;
    SD_UINT16 PciBusNumber;
    SD_UINT16 PciFuncNumber;
    SD_UINT32 Reserve[5];
};

struct LCB_REQUEST {
    SD_UINT8 SubCommand;
    SD_UINT8 Reserved[2];
    SD_UINT8 Capability;
    SD_UINT8 Status;
    SD_UINT8 Frequency;
    SD_UINT16 Duration;
};

typedef SD_LUN_QOS LUN_QOS;

// Start and size of the target QoS flash region of a chip type and hardware port number.
struct QosRegion {
    SD_UINT32 start;
    SD_UINT32 size;
};
QosRegion CoreGetQoSRegion(SD_INT32 chipType, SD_UINT32 port);

SD_INT32 CoreHandleTargetBeacon();
SD_INT32 CoreGetAdapterPCIProperty(DUZDevice* device, PCIPROPERTY* property);
SD_INT32 CoreGetSwitchDomainID(DUZDevice* device, const SD_UINT8* switchName, SD_UINT8* domainId);
SD_INT32 CoreGetPrincipalFabricWWN(DUZDevice* device, SD_UINT8* name, SD_UINT32 size);
SD_INT32 CoreGetAttachedSwitchFabricWWN(DUZDevice* device, SD_UINT8* name, SD_UINT32 size);
SD_INT32 CoreGetAdjacentFabricWWN(DUZDevice* device, SD_UINT8* name, SD_UINT32 size);
SD_INT32 CoreGetAdjacentAdapterPortName(DUZDevice* device, SD_UINT8* name, SD_UINT32 size);
SD_INT32 CoreUpdateFabricWWN();
SD_INT32 CoreGetAdapterFwPrivateStatsData(DUZDevice* device, SFWPRIVATESTATS* stats, SD_UINT32 size);
// *answer NULL: a new CoreZMalloc block of *size bytes is returned; otherwise *size is its room on entry.
SD_UINT32 CoreELSendRDP(DUZDevice* device, SD_UINT8** answer, SD_UINT32* size);
SD_UINT32 CoreELSendLCB(DUZDevice* device, const LCB_REQUEST* request, SD_UINT8** answer, SD_UINT32* size);
SD_INT32 CoreGetDestinationAddressType(DUZDevice* device, const SD_UINT8* name);
SD_INT32 CoreIsLunQoSEnable(DUZDevice* device);
SD_INT32 CoreGetTargetLunQoSData(DUZDevice* device, LUN_QOS* qos);
SD_INT32 CoreSetTargetLunQoSConfig(DUZDevice* device, const LUN_QOS* qos);
SD_INT32 CoreSaveTargetLunQoSConfig(DUZDevice* device, SD_UINT32 hardwarePort);
