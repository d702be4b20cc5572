// Failover API: failover capability, versions and the driver's failover ioctls.
#pragma once

#include "sdmapi.h"

// Defines the records and calls through which a program reads and changes failover parameters,
// paths, LUN and target data, load-balancing policies and driver features. The LUN, target and
// policy calls take a persistent word: zero goes to the driver behind the handle, nonzero to the
// persistent store. Records have fixed capacities, and the static assertions hold the sizes that
// the code exchanging them relies on.
#define FO_CAPABILITY_NONE 0x30000002u
#define FO_CAPABILITY_TARGET 0x30000003u
#define FO_CAPABILITY_LUN 0x30000004u
#define FO_API_VERSION 0x03000109u

// The command codes differ only in their low byte, which runs without a gap from 0xC8 to 0xD4.
#define FO_CC_GET_PARAMS 0xC07479C8u
#define FO_CC_SET_PARAMS 0xC07479C9u
#define FO_CC_GET_PATHS 0xC07479CAu
#define FO_CC_SET_CURRENT_PATH 0xC07479CBu
#define FO_CC_GET_STATS 0xC07479CCu
#define FO_CC_RESET_STATS 0xC07479CDu
#define FO_CC_GET_LUN_DATA 0xC07479CEu
#define FO_CC_SET_LUN_DATA 0xC07479CFu
#define FO_CC_GET_TARGET_DATA 0xC07479D0u
#define FO_CC_SET_TARGET_DATA 0xC07479D1u
#define FO_CC_GET_DRIVER_VERSION 0xC07479D2u
#define FO_CC_GET_LB_POLICY 0xC07479D3u
#define FO_CC_SET_LB_POLICY 0xC07479D4u

// These limits are array bounds inside the records, so changing one changes record sizes and trips
// the assertions below. With 256 paths, a one-byte index can still reach every path entry.
#define FO_MAX_PATHS 256
#define FO_MAX_LUNS 4096
#define FO_MAX_TARGETS 256

// The reserved fields fill each alignment gap, so the 64 bytes contain no hidden padding; a field
// inserted between them would shift all that follow.
typedef struct _FOPARAMS {
    SD_UINT32 InspectionInterval;
    SD_UINT8 MaxPathsPerDevice;
    SD_UINT8 MaxRetriesPerPath;
    SD_UINT8 MaxRetriesPerIo;
    SD_UINT8 Reserved1;
    SD_UINT32 Flags;
    SD_UINT8 DeviceErrorThreshold;
    SD_UINT8 DeviceTimeoutThreshold;
    SD_UINT8 FrameErrorThreshold;
    SD_UINT8 LinkErrorThreshold;
    SD_UINT32 Reserved2[4];
    SD_UINT8 RollingAverageIntervals;
    SD_UINT8 MaxDevicesToMigrate;
    SD_UINT8 BalanceMethod;
    SD_UINT8 Reserved3;
    SD_UINT16 LoadShareMinPercentage;
    SD_UINT16 LoadShareMaxPercentage;
    SD_UINT8 FailoverNotifyType;
    SD_UINT8 FailoverNotifyCdbLength;
    SD_UINT16 Reserved4;
    SD_UINT8 FailoverNotifyCdb[16];
    SD_UINT32 Reserved5;
} FOPARAMS, *PFOPARAMS;

typedef struct _FODRIVERVERSION {
    SD_UINT8 Version;
    SD_UINT8 Revision;
    SD_UINT8 Subrevision;
    SD_UINT8 Reserved1;
    SD_UINT8 VersionStr[32];
    SD_UINT32 Reserved2[16];
} FODRIVERVERSION, *PFODRIVERVERSION;

typedef struct _FOHBADATA {
    SD_UINT8 NodeName[8];
    SD_UINT8 PortName[8];
    char Model[32];
    SD_UINT32 Reserved0[20];
} FOHBADATA, *PFOHBADATA;

typedef struct _FOGETPATHS {
    SD_UINT8 HbaInstance;
    DESTINATIONADDRESS HbaAddr;
    SD_UINT32 Reserved[5];
} FOGETPATHS, *PFOGETPATHS;

// The five single bytes and the port name end at offset 13, so the compiler adds one padding byte
// before Reserved3. That is why the size is 28 and not 27.
typedef struct _FOPATHENTRY {
    SD_UINT8 Reserved1;
    SD_UINT8 Visible;
    SD_UINT8 Priority;
    SD_UINT8 Reserved2;
    SD_UINT8 HbaInstance;
    SD_UINT8 PortName[8];
    SD_UINT16 Reserved3;
    SD_UINT32 Reserved[3];
} FOPATHENTRY, *PFOPATHENTRY;

typedef struct _FOPATHSINFO {
    // The first three fields repeat the layout of FOGETPATHS, so the answer starts with the same
    // addressing data as the query.
    SD_UINT8 HbaInstance;
    DESTINATIONADDRESS HbaAddr;
    SD_UINT32 Reserved[5];
    SD_UINT8 PathCount;
    SD_UINT8 Reserved3;
    SD_UINT8 VisiblePathIndex;
    SD_UINT8 Reserved4;
    // One byte for each LUN, so different LUNs of a device can have different current paths.
    SD_UINT8 CurrentPathIndex[FO_MAX_LUNS];
    FOPATHENTRY PathEntry[FO_MAX_PATHS];
    SD_UINT32 Reserved5[4];
} FOPATHSINFO, *PFOPATHSINFO;

typedef struct _FOSETPATH {
    SD_UINT8 HbaInstance;
    DESTINATIONADDRESS HbaAddr;
    SD_UINT8 PathSelect0;
    SD_UINT8 PathSelect1;
} FOSETPATH, *PFOSETPATH;

typedef struct _FOPORTSUMMARYENTRY {
    SD_UINT16 LoopId;
    SD_UINT8 PathId;
    SD_UINT8 TargetId;
    SD_UINT32 DeviceFlags;
    SD_UINT8 MultipathControl;
    SD_UINT8 Reserved1;
    SD_UINT16 BaseLunNumber;
    // The driver transfers in fodata.cpp use the first three bytes; a read from the driver leaves
    // the fourth as the caller had it.
    SD_UINT8 PortId[4];
    SD_UINT8 NodeName[8];
    SD_UINT8 PortName[8];
} FOPORTSUMMARYENTRY, *PFOPORTSUMMARYENTRY;

typedef struct _FOPORTSUMMARYLISTBUFFER {
    SD_UINT16 Reserved0;
    // After a read from the driver this is the number of slots with a nonzero port name, not the
    // position of the last used slot.
    SD_UINT16 EntryCount;
    SD_UINT32 Reserved1;
    SD_UINT32 Reserved2;
    SD_UINT32 Reserved3;
    SD_UINT32 Reserved4;
    SD_UINT32 Reserved5;
    SD_UINT32 Reserved6;
    SD_UINT32 Reserved7;
    FOPORTSUMMARYENTRY Entry[FO_MAX_TARGETS];
} FOPORTSUMMARYLISTBUFFER, *PFOPORTSUMMARYLISTBUFFER;

typedef struct _FOEXTERNALLUNDATAENTRY {
    SD_UINT8 NodeName[8];
    SD_UINT8 PortName[8];
    SD_UINT16 Reserved2;
    SD_UINT8 Dev_No;
    SD_UINT8 TargetId;
    SD_UINT32 Reserved3;
    SD_UINT32 Reserved4;
    SD_UINT32 Reserved5;
    // One byte per LUN, with room for the widest driver layout. When the driver works with 2048
    // bytes per target, a read fills the first half and leaves the rest unchanged.
    SD_UINT8 Data[FO_MAX_LUNS];
} FOEXTERNALLUNDATAENTRY, *PFOEXTERNALLUNDATAENTRY;

typedef struct _FOLUNDATALIST {
    SD_UINT16 Version;
    SD_UINT16 EntryCount;
    SD_UINT32 Reserved1;
    SD_UINT32 Reserved2;
    SD_UINT32 Reserved3;
    SD_UINT32 Reserved4;
    SD_UINT32 Reserved5;
    SD_UINT32 Reserved6;
    SD_UINT32 Reserved7;
    FOEXTERNALLUNDATAENTRY DataEntry[FO_MAX_TARGETS];
} FOLUNDATALIST, *PFOLUNDATALIST;

typedef struct _FOLBENTRY {
    SD_UINT8 TargetWWN[8];
    SD_UINT32 LbType;
    SD_UINT8 Reserved[12];
} FOLBENTRY, *PFOLBENTRY;

typedef struct _FOLBPOLICY {
    // For driver calls this field is replaced, in a copy of the record, by the driver's own
    // instance number found through the handle.
    SD_UINT16 Instance;
    SD_UINT16 EntryCount;
    SD_UINT8 Reserved[28];
    FOLBENTRY Entry[FO_MAX_TARGETS];
} FOLBPOLICY, *PFOLBPOLICY;

static_assert(sizeof(FOPARAMS) == 64, "failover parameters size");
static_assert(sizeof(FODRIVERVERSION) == 100, "driver version size");
static_assert(sizeof(FOPATHENTRY) == 28, "path entry size");
// A 32-byte header plus 256 entries of 32 bytes: 32 + 8192 = 8224.
static_assert(sizeof(FOPORTSUMMARYLISTBUFFER) == 8224, "port summary size");
// Each entry is a 32-byte header plus 4096 LUN bytes, so the list takes 32 + 256 * 4128 = 1056800
// bytes; allocate it on the heap rather than on a small stack.
static_assert(sizeof(FOLUNDATALIST) == 1056800, "LUN data list size");
static_assert(sizeof(FOLBPOLICY) == 6176, "load-balancing record size");

SD_UINT32 KrFailOverDeviceIoControl(int handle, SD_UINT32 command, SD_UINT16 subCode, void* input,
                                    SD_UINT32 inputLength, void* output, SD_UINT32 outputLength);
SD_UINT32 ISDFoGetFoCapability(int handle, SD_UINT32* capability);
SD_UINT32 ISDFoGetApiVersion(char* text, SD_UINT32 size);
SD_UINT32 ISDFoGetFoDriverVersion(int handle, FODRIVERVERSION* version);
SD_UINT32 ISDFoGetSysParams(int handle, FOPARAMS* params, SD_UINT16 reserved);
SD_UINT32 ISDFoSetSysParams(int handle, const FOPARAMS* params, SD_UINT16 reserved);
SD_UINT32 ISDFoGetPaths(int handle, const FOGETPATHS* query, FOPATHSINFO* paths, SD_UINT16 reserved);
SD_UINT32 ISDFoSetCurrentPath(int handle, const FOSETPATH* path, SD_UINT16 reserved);
SD_UINT32 ISDFoGetStatistics(int handle, SD_UINT16 instance, void* statistics);
SD_UINT32 ISDFoResetStatistics(int handle, SD_UINT16 instance);
// The hba record is needed only when persistent is nonzero, where NULL gives
// SDERR_INVALID_PARAMETER; the driver path ignores it. The same holds for the other LUN and target
// data calls.
SD_UINT32 ISDFoGetLunData(int handle, SD_UINT16 instance, FOHBADATA* hba, FOLUNDATALIST* luns, SD_UINT16 persistent);
SD_UINT32 ISDFoSetLunData(int handle, SD_UINT16 instance, FOHBADATA* hba, const FOLUNDATALIST* luns,
                          SD_UINT16 persistent);
SD_UINT32 ISDFoGetTargetData(int handle, SD_UINT16 instance, FOHBADATA* hba, FOPORTSUMMARYLISTBUFFER* targets,
                             SD_UINT16 persistent);
SD_UINT32 ISDFoSetTargetData(int handle, SD_UINT16 instance, FOHBADATA* hba, const FOPORTSUMMARYLISTBUFFER* targets,
                             SD_UINT16 persistent);
SD_UINT32 ISDFoGetLBPolicy(int handle, SD_UINT16 instance, FOLBPOLICY* policy, SD_UINT16 persistent);
SD_UINT32 ISDFoSetLBPolicy(int handle, SD_UINT16 instance, const FOLBPOLICY* policy, SD_UINT16 persistent);

// Persistent store of target bindings and LUN masks.
#define FO_MAX_STORE_ENTRIES 32
#define FO_OPTION_TEXT_SIZE 300000
#define FO_MODULE_LINE_SIZE 65536
#define FO_LB_SAVE_ENTRIES 8192

// One adapter port of the store; an all-zero WWPN marks a free entry.
typedef struct _PersistHbaEntry {
    SD_UINT8 WWPN[8];
    // Both lists are held by pointer, so assigning one entry to another shares the buffers instead
    // of duplicating them.
    FOPORTSUMMARYLISTBUFFER* PortSummary;
    FOLUNDATALIST* LunData;
} PersistHbaEntry, *PPersistHbaEntry;

// Load-balancing record of any entry capacity: the policy record's header and entries.
typedef struct _FOLBSAVE {
    SD_UINT16 Instance;
    SD_UINT16 EntryCount;
    SD_UINT8 Reserved[28];
    // The 32 bytes before the entries match the header of FOLBPOLICY, so entries start at the same
    // offset in both records and only the capacity differs.
    FOLBENTRY Entry[FO_LB_SAVE_ENTRIES];
} FOLBSAVE, *PFOLBSAVE;

static_assert(sizeof(FOLBSAVE) == 196640, "load-balancing save record size");

// The parameter points to rows of eight bytes and no row count goes with it, so the caller must
// supply room for the whole list.
SD_UINT32 ISDFoGetPersistentDeviceEntryList(SD_UINT8 (*wwpns)[8]);
SD_UINT32 ISDFoDeletePersistentDeviceEntry(const SD_UINT8* wwpn);
SD_UINT32 ISDFoGetPersistentTargetEntryList(SD_UINT8 (*wwns)[8]);
SD_UINT32 ISDFoDeletePersistentTargetEntry(const SD_UINT8* nodeWwn);

// Supported-feature table of the failover driver.
typedef struct _FEATURE_GET_ENTRY {
    SD_UINT32 Version;
    SD_UINT32 Size;
    SD_UINT32 Feature;
    SD_UINT32 Group;
    SD_UINT32 Minimum;
    SD_UINT32 Maximum;
    SD_UINT32 Default;
    SD_UINT32 Current;
    SD_UINT32 Attribute;
    SD_UINT32 Operation;
    char BriefDesc[16];
    SD_UINT32 Reserved[8];
} FEATURE_GET_ENTRY, *PFEATURE_GET_ENTRY;

typedef struct _FEATURE_GET_LIST {
    SD_UINT32 NoOfEntries;
    // Only one entry is declared, so sizeof covers a list of one. A block for n entries needs 4 +
    // n * 88 bytes, for example 268 for three.
    FEATURE_GET_ENTRY Entry[1];
} FEATURE_GET_LIST, *PFEATURE_GET_LIST;

typedef struct _FEATURE_SET_ENTRY {
    SD_UINT32 Feature;
    SD_INT32 Value;
    SD_UINT32 Operation;
    SD_UINT32 Reserved;
} FEATURE_SET_ENTRY, *PFEATURE_SET_ENTRY;

typedef struct _FEATURE_SET_LIST {
    SD_UINT32 NoOfEntries;
    // Here too the declared size covers one entry; n entries need 4 + n * 16 bytes, for example 52
    // for three.
    FEATURE_SET_ENTRY Entry[1];
} FEATURE_SET_LIST, *PFEATURE_SET_LIST;

static_assert(sizeof(FEATURE_GET_ENTRY) == 88, "feature entry size");

SD_UINT32 SDGetHbaSupportedFeatureList(int handle, FEATURE_GET_LIST* list);
SD_UINT32 SDGetHbaFeature(int handle, SD_UINT32 feature, FEATURE_GET_ENTRY* entry);
SD_UINT32 SDSetHbaFeature(int handle, SD_UINT32 feature, SD_INT32 value, SD_UINT32 operation);
SD_UINT32 SDSetHbaFeatureList(int handle, const FEATURE_SET_LIST* list);
