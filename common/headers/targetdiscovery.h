// Target and LUN discovery, LUN OS names and failover write-back, used only with discovery switched on.
#pragma once

#include "coretypes.h"

struct DUZDevice;
struct DUZTarget;
struct _FOHBADATA;
struct _FOLUNDATALIST;
struct _FOPORTSUMMARYLISTBUFFER;

// The eight bytes of a WWN as arguments of a "%02x:...:%02x" trace.
#define DUZ_WWN_ARGS(w) (w)[0], (w)[1], (w)[2], (w)[3], (w)[4], (w)[5], (w)[6], (w)[7]

#define TARGET_ABILITY_DISCOVERED 0x80000000u
#define TARGET_AGENT_UNCONFIGURED 0x0001u
#define TARGET_AGENT_CONFIGURED 0x0002u
#define TARGET_AGENT_LUN_DATA 0x0010u
#define TARGET_AGENT_NEW_LUN_DATA 0x0040u
#define TARGET_MP_UNCONFIGURED 0x40u
#define TARGET_MP_BY_PORT_NAME 0x10u
#define TARGET_MP_NONE 0xFFu
#define TARGET_UNBOUND 1u

SD_INT32 RetrieveTargetSummaryForDevice(DUZDevice* device);
SD_INT32 RetrievePortSummaryForDevice(DUZDevice* device);
SD_UINT32 isBindByPortName(DUZDevice* device, SD_UINT32* byPortName);
SD_INT32 RetrieveTargetPersistForDevice(DUZDevice* device);
SD_INT32 RetrieveLunDataForTargets(DUZDevice* device);
SD_INT32 RetrieveTargetDataForTargets(DUZDevice* device);
SD_INT32 RetrievePathInfoForTargets(DUZDevice* device);
DUZTarget* FindTargetByWWNNAndWWPNOrPortIdInTargetList(DUZDevice* device, const SD_UINT8* wwnn, const SD_UINT8* wwpn,
                                                       const SD_UINT8* portId);
SD_INT32 CoreUpdateLunOSDeviceName();
SD_INT32 UpdateTargetWithOEMParameters(DUZTarget* target);

// Shared by discovery and write-back: the port's failover identity (node WWN, port WWN, model),
// whether a node WWN counts as empty (bytes 0 and 4 zero), and whether the port binds by port name.
void CoreFillFoHbaData(const DUZDevice* device, _FOHBADATA* hba);
// The port's LUN or target data (the driver's, or with persistent the store's) in a new buffer the
// caller frees with CoreFree; NULL when out of memory (*status 0) or when the call fails (*status).
_FOLUNDATALIST* CoreReadFoLunData(DUZDevice* device, SD_UINT16 persistent, SD_UINT32* status);
_FOPORTSUMMARYLISTBUFFER* CoreReadFoTargetData(DUZDevice* device, SD_UINT16 persistent, SD_UINT32* status);
bool CoreIsNullNodeWwn(const SD_UINT8* wwnn);
bool CoreBindsByPortName(DUZDevice* device);

// Probing steps of a new target: its address by port WWN (LUN 0), the "N/A" inquiry texts, the
// standard INQUIRY of LUN 0, the NVMe identity and the persisted beacon state.
DESTINATIONADDRESS CoreTargetAddress(const DUZTarget* target);
void CoreSetInquiryNotAvailable(DUZTarget* target);
SD_UINT32 CoreInquireTarget(DUZDevice* device, DUZTarget* target);
SD_UINT32 CoreQueryNvmeTarget(DUZDevice* device, DUZTarget* target);
void CoreReadTargetBeacon(const DUZDevice* device, DUZTarget* target, const char* failure);
SD_INT32 SaveDeviceConfiguration(DUZDevice* device);
SD_INT32 SaveLinuxDeviceConfiguration(DUZDevice* device);
SD_INT32 UpdateDeviceConfiguration(DUZDevice* device, SD_INT32 option);
