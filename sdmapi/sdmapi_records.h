/*
 * Defines the memory layouts that callers and the management library share, from property records
 * to flash, target, lock-down and statistics data. Most are plain C structures whose size depends
 * on natural alignment, so adding, reordering or resizing a field breaks the exchange unless a
 * reserved area absorbs the change. Lists end in an array declared with one element that really
 * runs on for as many entries as the buffer holds. The extended-ioctl header is packed because its
 * 64-bit fields are not naturally aligned. In C++ builds, static assertions at the end check the
 * sizes of selected records; C builds skip them.
 */
#ifndef SDMAPI_RECORDS_H
#define SDMAPI_RECORDS_H

#include "sdmapi_types.h"

/* Records exchanged with the management library; little-endian, fields in declared order. */

typedef struct _CHIPPROPERTY {
    SD_UINT16 VendorID;
    SD_UINT16 DeviceID;
    SD_UINT16 SubVendorID;
    SD_UINT16 SubSystemID;
    SD_UINT32 PciBusNumber;
    /* For example, 0x1A is device 3, function 2: the low three bits give 2, and shifting right by
       three gives 3. */
    SD_UINT32 PciSlotNumber; /* bits 0-2 function, bits 3-7 device */
    SD_UINT16 ChipType;      /* chip revision code */
    SD_UINT16 PortNumber;
    /* For example, 0x83 holds speed code 3 and width 8. */
    SD_UINT16 PcieLinkCap;   /* bits 0-3 speed, bits 4-9 width */
    SD_UINT16 PcieLinkStat;
    SD_UINT32 InterruptLevel;
    SD_UINT32 Reserved[16];
} CHIPPROPERTY, *PCHIPPROPERTY;

typedef struct _DRIVERPROPERTY {
    /* The text fields here have a fixed width and no length beside them, so bound reads to 32
       bytes. */
    SD_UINT8 DriverName[32];
    SD_UINT8 DriverVersion[32];
    SD_UINT16 NumberOfBus;
    SD_UINT16 TargetsPerBus;
    SD_UINT16 LunsPerTarget;
    SD_UINT16 Reserved0;
    SD_UINT32 MaxTransferSize;
    SD_UINT32 MaxDataSegments;
    SD_UINT32 Attributes;    /* feature bits of the driver */
    SD_UINT32 ExtAttributes; /* bit 0 remote-port info, bit 1 SFP update, bit 2 maintenance mode, bit 3 SFP cache */
    SD_UINT32 StatusFlags;   /* bit 0 port in maintenance mode */
    SD_UINT32 Reserved[16];
} DRIVERPROPERTY, *PDRIVERPROPERTY;

typedef struct _DEVICENODEPROPERTY {
    SD_UINT8 WWN[8];
    SD_UINT8 Manufacturer[32];
    SD_UINT8 Model[32];
    SD_UINT8 SerialNumber[32];
    SD_UINT8 DriverVersion[32];
    SD_UINT8 FirmwareVersion[32];
    SD_UINT8 OptionRomVersion[32];
    /* Look at InterfaceType before using this as a count: with type 3 it identifies the virtual
       port. */
    SD_UINT16 NumberOfPorts; /* virtual-port ID on a virtual port */
    SD_UINT16 InterfaceType; /* 1 physical port, 3 virtual port */
    /* Says which BI version fields may be read. A value of 0x21 has bits 0 and 5 set, so
       BIFwVersion and BIMpiFwVersion hold data and the others do not. */
    SD_UINT16 BIValid;       /* bit 0 firmware, 1 EFI, 2 FCode, 3 BIOS, 5 MPI, 6 VDX */
    SD_UINT16 Reserved0;
    SD_UINT8 BIFwVersion[4]; /* major, minor, subminor, reserved */
    SD_UINT8 BIEfiVersion[4];
    SD_UINT8 BIFCodeVersion[4];
    SD_UINT8 BIMpiFwVersion[4];
    SD_UINT8 BIVdxFwVersion[4];
    SD_UINT8 MpiFwVersion[4];
    SD_UINT8 VdxFwVersion[4];
    SD_UINT32 Reserved[16];
} DEVICENODEPROPERTY, *PDEVICENODEPROPERTY;

typedef struct _DEVICEPORTPROPERTY {
    SD_UINT8 WWN[8];
    SD_UINT8 PortID[4]; /* 24-bit port ID in bytes 0-2 */
    SD_UINT16 PortType;
    SD_UINT16 PortState;
    /* These are codes, not flags: 0x16 contains the bits of 0x10, 0x4 and 0x2. Compare for
       equality, never with a mask. */
    SD_UINT16 PortSpeed;      /* 0x1, 0x2, 0x4, 0x8, 0x10, 0x16, 0x20, 0x32, 0x64 ... */
    /* Unlike PortSpeed this is a bit set, and 10G sits between 2G and 4G, so bit order is not
       speed order. For example, 0x70 means 8G, 16G and 32G. */
    SD_UINT16 SupportedSpeed; /* bit 0 1G, 1 2G, 2 10G, 3 4G, 4 8G, 5 16G, 6 32G, 7 64G */
    SD_UINT16 ConnectionMode; /* 1 point to point, 2 loop */
    SD_UINT16 DiscTargetCount;
    SD_UINT32 LinkState1;
    SD_UINT32 LinkState2;
    SD_UINT32 LinkState3;
    SD_UINT8 DeviceName[32];
    SD_UINT8 PrincipalFabricWWN[8];
    SD_UINT8 AdjacentFabricWWN[8];
    SD_UINT8 ScmFabricConnectionFlags;
    SD_UINT8 ScmState;
    SD_UINT16 Reserved0;
    SD_UINT32 Reserved[16];
} DEVICEPORTPROPERTY, *PDEVICEPORTPROPERTY;

typedef struct _DEVICEFIRMWAREPROPERTY {
    SD_UINT64 FwAttributes;
    SD_UINT64 ExtFwAttributes;
    SD_UINT32 Reserved[16];
} DEVICEFIRMWAREPROPERTY, *PDEVICEFIRMWAREPROPERTY;

typedef struct _STATISTICS {
    SD_UINT32 ControllerErrorCount;
    SD_UINT32 DeviceErrorCount;
    SD_UINT32 IoCount;
    SD_UINT32 MegabyteCount;
    SD_UINT32 LipResetCount;
    SD_UINT32 InterruptCount;
    SD_UINT32 LinkFailureCount;
    SD_UINT32 LossOfSyncCount;
    SD_UINT32 LossOfSignalCount;
    SD_UINT32 PrimitiveSeqProtocolErrorCount;
    SD_UINT32 InvalidTransmissionWordCount;
    SD_UINT32 InvalidCRCCount;
    /* Twelve 32-bit counters come before this field, 48 bytes in all, so the 64-bit counters are
       aligned without padding. */
    SD_UINT64 InputRequests;
    SD_UINT64 OutputRequests;
    SD_UINT64 ControlRequests;
    SD_UINT64 InputMegabytes;
    SD_UINT64 OutputMegabytes;
    SD_UINT32 Reserved[16];
} STATISTICS, *PSTATISTICS;

typedef struct _NVMEHOSTINFO {
    SD_UINT8 HostID[16];
    SD_UINT8 HostNQN[256];
    SD_UINT8 Reserved[240];
} NVMEHOSTINFO, *PNVMEHOSTINFO; /* 512 bytes */

typedef struct _DUZ_OPT_ROM_REGION {
    SD_UINT32 Region;
    SD_UINT32 Size;
} DUZ_OPT_ROM_REGION, *PDUZ_OPT_ROM_REGION;

/* NoOfRegions entries follow the header: NoOfRegions x 8 + 8 bytes in all. */
typedef struct _DUZ_OPT_ROM_LAYOUT {
    /* The record varies in length: three regions make 3 x 8 + 8 = 32 bytes. */
    SD_UINT32 Size;
    SD_UINT32 NoOfRegions;
    /* sizeof already counts this one entry and gives 16. Adding every entry on top of sizeof would
       overstate the length by 8 bytes. */
    DUZ_OPT_ROM_REGION Region[1];
} DUZ_OPT_ROM_LAYOUT, *PDUZ_OPT_ROM_LAYOUT;

/* Consists of single bytes only, so it has no padding and keeps its odd size of 37 bytes. */
typedef struct _SD_ACTIVE_REGIONS {
    SD_UINT8 ActiveGlobalRegions; /* 1 set 1, 2 set 2, 0 unknown */
    SD_UINT8 ActiveBoardConfig;
    SD_UINT8 ActiveVpdNvram;
    SD_UINT8 ActiveNpivConfig01;
    SD_UINT8 ActiveNpivConfig23;
    SD_UINT8 ActiveNVMeParameters;
    SD_UINT8 Reserved[31];
} SD_ACTIVE_REGIONS, *PSD_ACTIVE_REGIONS;

typedef struct _SYSTEM_MPI_LOCKDOWN_INFO {
    /* Either bit alone signals a lock; 0x9 means that both the global and the driver lock are set. */
    SD_UINT32 ConfigDisableFlags;   /* bit 0 global, bit 3 driver */
    SD_UINT32 FwUpdateDisableFlags; /* bit 0 global, bit 3 driver */
    SD_UINT32 MpiDisableFlags;      /* bit 0 */
    /* The values combine as flags: 3 means that configuration and firmware-update lock-down are
       supported, but MPI lock-down is not. */
    SD_UINT32 LockdownSupport;      /* 1 config, 2 firmware update, 4 MPI */
} SYSTEM_MPI_LOCKDOWN_INFO, *PSYSTEM_MPI_LOCKDOWN_INFO;

typedef struct _SYSTEM_LOCKDOWN_INFO {
    SD_UINT8 Signature[4];
    SYSTEM_MPI_LOCKDOWN_INFO MPIFwLockdown;
    SD_UINT32 NXCFwLockdown;
    SD_UINT8 Reserved[40];
} SYSTEM_LOCKDOWN_INFO, *PSYSTEM_LOCKDOWN_INFO, _SYSTEM_LOCKDOWN_INFO;

typedef struct _VPORT_INFO {
    SD_UINT32 free;
    SD_UINT32 used;
    SD_UINT32 id;
    SD_UINT32 state;
    SD_UINT32 bound;
    SD_UINT8 wwnn[8];
    SD_UINT8 wwpn[8];
} VPORT_INFO, *PVPORT_INFO;

/* Address of a target, port or LUN. AddressType: 1 node WWN, 2 port WWN, 3 port ID, 4 SCSI bus and target. */
typedef struct _DESTINATIONADDRESS {
    /* Selects the valid member of the union, so set it together with the address. Node and port
       WWN occupy the same eight bytes, and only this field tells them apart. */
    SD_UINT16 AddressType;
    union {
        SD_UINT8 NodeWWN[8];
        SD_UINT8 PortWWN[8];
        /* Three bytes here, but four in DISCTARGETPROPERTY and DEVICEPORTPROPERTY; copy only
           three, or the fourth lands outside this member. */
        SD_UINT8 PortID[3];
        struct {
            SD_UINT16 BusNumber;
            SD_UINT16 TargetID;
        } ScsiTarget;
    } AddressUsing;
    SD_UINT16 LunNumber;
} DESTINATIONADDRESS, *PDESTINATIONADDRESS;

#define SD_ADDRESS_NODE_WWN 1
#define SD_ADDRESS_PORT_WWN 2
#define SD_ADDRESS_PORT_ID  3
#define SD_ADDRESS_SCSI_BTL 4

typedef struct _DISCTARGETPROPERTY {
    SD_UINT8 NodeWWN[8];
    SD_UINT8 PortWWN[8];
    SD_UINT8 PortID[4];
    SD_UINT16 BusNumber;
    SD_UINT16 TargetID;
    /* NVMe is 1 in this field but 2 in TargetType, so the two codes are not interchangeable. */
    SD_UINT16 PortType;  /* 1 NVMe */
    SD_UINT16 PortState;
    SD_UINT16 TargetType; /* 1 FCP, 2 NVMe */
    SD_UINT16 LoopID;
    SD_UINT8 ScmState;
    SD_UINT8 ScmTargetFlags;
    SD_UINT16 Reserved0;
    SD_UINT32 Reserved[15];
} DISCTARGETPROPERTY, *PDISCTARGETPROPERTY;

typedef struct _TARGETINFORMATION {
    SD_UINT16 BusNumber;
    SD_UINT16 TargetID;
    SD_UINT16 LUN;
    /* Fills the four 16-bit fields up to 8 bytes, which puts the reserved words on a 4-byte
       boundary: 8 + 128 = 136. */
    SD_UINT16 Padding;
    SD_UINT32 Reserved[32];
} TARGETINFORMATION, *PTARGETINFORMATION; /* 136 bytes */

typedef struct _DEVICEINFOENTRY {
    SD_UINT8 NodeWWN[8];
    SD_UINT8 PortWWN[8];
    SD_UINT8 PortID[3];
    /* Shares a 4-byte group with the three-byte port ID, so TargetAddress starts at offset 20
       without padding. */
    SD_UINT8 ControlFlags; /* multipath control */
    TARGETINFORMATION TargetAddress;
    /* The mask for bit 11 is 0x800. */
    SD_UINT32 DeviceFlags; /* bit 11 NVMe target */
    SD_UINT16 LoopID;
    SD_UINT16 BaseLunNumber;
    SD_UINT32 Reserved[32];
} DEVICEINFOENTRY, *PDEVICEINFOENTRY; /* 292 bytes */

typedef struct _DEVICEINFO {
    SD_UINT32 TotalDevices;
    SD_UINT32 ReturnListEntryCount;
    /* First of a variable number of entries, at offset 8. A buffer for n entries needs 8 + n x 292
       bytes. */
    DEVICEINFOENTRY EntryList[1];
} DEVICEINFO, *PDEVICEINFO;

typedef struct _NVMETGTINFO {
    SD_UINT16 VendorID;
    SD_UINT16 SubsystemVendorID;
    /* Serial, Model and FWRevision have the 20, 40 and 8 byte widths that NVMe gives these
       identifiers. A full field leaves no room for a terminator, so print them with a length
       limit. */
    SD_UINT8 Serial[20];
    SD_UINT8 Model[40];
    SD_UINT8 FWRevision[8];
    SD_UINT8 FruGuid[16];
    SD_UINT8 IeeeOui[3];
    SD_UINT8 Reserved0;
    SD_UINT16 ControllerID;
    SD_UINT16 Reserved1;
    SD_UINT8 NQN[256];
    SD_UINT8 Reserved[672];
} NVMETGTINFO, *PNVMETGTINFO; /* 1,024 bytes */

typedef struct _RPORTENTRY {
    SD_UINT8 RemotePID[4];
    /* The six flags and the 26 reserved bits fill one 32-bit word. If a flag is added, Reserved0
       must shrink by the same number of bits, or the entry outgrows 64 bytes. */
    SD_UINT32 InitiatorMode : 1;
    SD_UINT32 TargetMode : 1;
    SD_UINT32 TypeNvme : 1;
    SD_UINT32 TypeFcp : 1;
    SD_UINT32 SecureDevice : 1;
    SD_UINT32 Online : 1;
    SD_UINT32 Reserved0 : 26;
    SD_UINT8 RemoteWWPN[8];
    SD_UINT8 RemoteWWNN[8];
    SD_UINT8 Reserved1[8];
    /* Held as a fixed 32-bit word, so the entry size does not depend on how a compiler sizes the
       enum. */
    SD_UINT32 AuthState; /* SDMGT_AUTHENTICATION_STATES */
    SD_UINT32 AuthFailCnt;
    SD_UINT32 AuthSuccessCnt;
    SD_UINT8 Reserved2[20];
} RPORTENTRY, *PRPORTENTRY; /* 64 bytes */

typedef enum _SDMGT_AUTHENTICATION_STATES {
    /* Zero means not applicable, so a cleared record reads as this state and not as
       SDMGT_AUTH_UNKNOWN, which is 6. */
    SDMGT_AUTH_NA = 0,
    SDMGT_AUTH_NEEDED = 1,
    SDMGT_AUTH_PENDING = 2,
    SDMGT_AUTH_FAIL = 3,
    SDMGT_AUTH_SUCCESS = 4,
    SDMGT_AUTH_TERMINATE = 5,
    SDMGT_AUTH_UNKNOWN = 6
} SDMGT_AUTHENTICATION_STATES;

typedef struct _RPORTINFO {
    /* The call overwrites the capacity with the result, so set this again before reusing the
       buffer. */
    SD_UINT16 PortCount; /* in: capacity in entries; out: entries returned */
    SD_UINT16 PortTotal;
    SD_UINT8 Version;
    SD_UINT8 Pad[3];
    SD_UINT8 Reserved[24];
    /* Entries start at offset 32: ten ports need 32 + 10 x 64 = 672 bytes. */
    RPORTENTRY Ports[1];
} RPORTINFO, *PRPORTINFO; /* 32-byte header */

typedef struct _EDIFPORTENTRY {
    SD_UINT8 RemotePID[4];
    SD_UINT8 RemoteWWPN[8];
    SD_UINT8 RemoteType;  /* 1 target, 2 initiator */
    SD_UINT8 RemoteState; /* 0 bad, 1 good */
    SD_UINT8 AuthState;
    SD_UINT8 Version;
    SD_UINT8 SrcPID[4];
    SD_UINT8 Reserved0[4];
    /* The 64-bit type gives the entry 8-byte alignment, which also decides where the list in
       SECUREPORTINFO begins. */
    SD_UINT64 Reserved1[2];
    SD_UINT8 Reserved[32];
} EDIFPORTENTRY, *PEDIFPORTENTRY, SECUREPORTENTRY, *PSECUREPORTENTRY; /* 72 bytes */

typedef struct _SECUREPORTINFO {
    /* A single byte, so at most 255 entries can be stated; a larger capacity would be cut to its
       low eight bits. */
    SD_UINT8 PortCount; /* in: room in entries; out: entries returned, or needed with 0x20000072 */
    SD_UINT8 Version;
    SD_UINT8 Pad[3];
    SD_UINT8 Reserved[28];
    /* The fields above add up to 33 bytes, and alignment moves this array to offset 40. Use
       offsetof for buffer sizes instead of adding up the fields. */
    SECUREPORTENTRY Ports[1];
} SECUREPORTINFO, *PSECUREPORTINFO; /* 40-byte header */

typedef struct _ASYNCEVENT {
    SD_UINT32 EventCode;
    SD_UINT32 Reserved[3];
} ASYNCEVENT, *PASYNCEVENT;

typedef struct _SD_LUN_QOS {
    SD_UINT8 WWPN[8];
    SD_UINT8 Reserved[8];
    SD_UINT8 LunQosData[256];
} SD_LUN_QOS, *PSD_LUN_QOS; /* 272 bytes */

typedef struct _SD_SFP_DATA {
    /* SFP modules present two 256-byte areas, at two-wire addresses A0h and A2h; together they
       make this record 512 bytes. */
    SD_UINT8 SFPDataA0[256];
    SD_UINT8 SFPDataA2[256];
} SD_SFP_DATA, *PSD_SFP_DATA;

typedef struct _SCMRPORTPROFILE {
    SD_UINT8 SCMRControlFlags;
    SD_UINT8 SCMRProfile;
    SD_UINT8 Reserved[6];
} SCMRPORTPROFILE, *PSCMRPORTPROFILE;

typedef struct _SCMHOSTCONFIG {
    /* Decides the direction of the request: with 8 the profile is an answer, with 4 it is input
       and must be filled in first. */
    SD_UINT8 Controls; /* 8 read the profile, 4 set it */
    SCMRPORTPROFILE Profile;
    SD_UINT8 Reserved[15];
} SCMHOSTCONFIG, *PSCMHOSTCONFIG; /* 24 bytes */

typedef struct _SFWPRIVATESTATS {
    SD_UINT32 LinkFailCnt;
    SD_UINT32 LossSyncCnt;
    SD_UINT32 LossSigCnt;
    SD_UINT32 PrimSeqErrCnt;
    SD_UINT32 InvalXmitWordCnt;
    SD_UINT32 InvalCrcCnt;
    SD_UINT32 LipCnt;
    SD_UINT32 LinkUpCnt;
    SD_UINT32 LinkDownLoopInitTmo;
    SD_UINT32 LinkDownLos;
    SD_UINT32 LinkDownLossRcvClk;
    SD_UINT32 LinkDownNosOLS;
    SD_UINT32 LipReset;
    SD_UINT32 LipF7Rcvd;
    SD_UINT32 LipF8Rcvd;
    SD_UINT32 P2P;
    SD_UINT32 PortCfgChg;
    SD_UINT32 LbitDetected;
    SD_UINT32 FabricP2P;
    SD_UINT32 FabricLoop;
    SD_UINT32 PrivateLoop;
    SD_UINT32 N2N;
    SD_UINT32 P2pTimeOut;
    SD_UINT32 P2pTimeOut2;
    SD_UINT32 ProtocolErr;
    SD_UINT32 LRInitByISP;
    SD_UINT32 LRRcvd;
    SD_UINT32 TsTOLipCount;
    SD_UINT32 RspQFull;
    SD_UINT32 AtioQFull;
    SD_UINT32 DropAe;
    SD_UINT32 ElsProtoErr;
    SD_UINT32 OpnFail;
    SD_UINT32 TxFrames;
    SD_UINT32 RxFrames;
    SD_UINT32 DiscardedFrames;
    SD_UINT32 DroppedFrames;
    SD_UINT32 LIPRcvd;
    SD_UINT32 NosRcvd;
    SD_UINT32 OLSRcvd;
    SD_UINT32 CustSpec03;
    SD_UINT32 Reserved1;
    SD_UINT32 SeqTO;
    SD_UINT32 TxPrjt;
    SD_UINT32 RcvExfail;
    SD_UINT32 Rcv_abts;
    SD_UINT32 SeqFrmMiss;
    SD_UINT32 CorrErr;
    SD_UINT32 MbRqst;
    SD_UINT32 NportFull;
    SD_UINT32 Eofa;
    SD_UINT32 CustSpec04;
    /* The word counts are split into low and high halves. Widen the high half to SD_UINT64 before
       shifting it by 32, since shifting a 32-bit value that far is undefined. */
    SD_UINT32 FpmRecvWordCntLo;
    SD_UINT32 FpmRecvWordCntHi;
    SD_UINT32 FpmDiscWordCntLo;
    SD_UINT32 FpmDiscWordCntHi;
    SD_UINT32 FpmXmitWordCntLo;
    SD_UINT32 FpmXmitWordCntHi;
    SD_UINT32 FECCorrErr;
    SD_UINT32 FECUncorrErr;
    SD_UINT32 FpmRcvCrLost;
    SD_UINT32 FpmXmtCrLost;
    /* Pads the 62 words above to 128, or 512 bytes. A new counter has to be taken out of this
       array. */
    SD_UINT32 Reserved6[66];
} SFWPRIVATESTATS, *PSFWPRIVATESTATS; /* 512 bytes */

typedef struct _HBAParameters {
    SD_UINT32 DisableBIOS;
    SD_UINT32 EnableSelectableBoot;
    /* The array occupies 32 bytes, not 8. Copy a WWN element by element, since an 8-byte memcpy
       would fill only the first two elements. */
    SD_UINT32 BootNodeName[8]; /* one byte of the name per element */
    SD_UINT32 BootPortName[8];
    SD_UINT32 BootLunNumber;
    SD_UINT32 EnableSelectiveLogin;
    SD_UINT32 EnableAltBootDevice;
    SD_UINT32 EnableBootOrderList;
    SD_UINT32 EnableSelectiveLUN;
    SD_UINT32 ForceWorldLogin;
    SD_UINT32 Alt1BootPortName[8];
    SD_UINT32 Alt1BootLunNumber;
    SD_UINT32 Alt2BootPortName[8];
    SD_UINT32 Alt2BootLunNumber;
    SD_UINT32 Alt3BootPortName[8];
    SD_UINT32 Alt3BootLunNumber;
    SD_UINT32 Reserved[33];
} HBAParameters, *PHBAParameters; /* 336 bytes */

/* 116-byte extended-ioctl header of the adapter driver; Status at offset 16, DetailStatus at 20. */
typedef struct __attribute__((packed)) _EXT_IOCTL_HDR {
    SD_UINT8 Signature[8];
    SD_UINT16 AddrMode;
    SD_UINT16 Version;
    SD_UINT16 SubCode;
    SD_UINT16 Instance;
    SD_UINT32 Status;
    SD_UINT32 DetailStatus;
    SD_UINT32 Reserved1;
    SD_UINT32 RequestLen;
    SD_UINT32 ResponseLen;
    /* Starts at offset 36, which is not a multiple of 8. Without packing, a 64-bit build would
       move it to 40 and the header would grow to 120 bytes. Avoid taking ordinary pointers to the
       packed 64-bit fields. */
    SD_UINT64 RequestAdr;
    SD_UINT64 ResponseAdr;
    SD_UINT16 HbaSelect;
    SD_UINT16 Reserved2;
    SD_UINT32 VendorSpecificStatus[11];
    SD_UINT8 Reserved3[16];
} EXT_IOCTL_HDR, *PEXT_IOCTL_HDR;

#define EXT_IOCTL_HDR_SIZE 116

/* One record per API instance in the library's table api_priv_data. */
typedef struct _API_PRIV_DATA {
    SD_UINT8 InUse;
    SD_UINT8 Reserved0;
    SD_UINT16 DrvrInstance; /* the driver's host number */
    char DriverModuleName[32];
    int IoctlFd;
    /* Since 0 marks an instance without a handle, it cannot also serve as a valid handle. */
    int Handle; /* open handle of the instance, 0 when none */
    SD_UINT32 Features; /* bit 0 LUN-level failover */
    SD_UINT32 Flags;
    SD_UINT8 PortWWPN[8];
    SD_UINT8 NodeWWN[8];
} API_PRIV_DATA, *PAPI_PRIV_DATA;

/* The API_FLAG masks are single bits of Flags and can be combined: 0x62 sets this one,
   API_FLAG_NO_FO_IOCTL and API_FLAG_4096_LUNS. */
#define API_FLAG_NEW_IOCTL_HDR      0x00000002u
#define API_FLAG_NEW_CFG_STORE      0x00000008u
#define API_FLAG_NO_FO_IOCTL        0x00000020u
#define API_FLAG_4096_LUNS          0x00000040u
#define API_FLAG_LUN_NOT_PREFERRED  0x00000100u
/* Tested against Features, not Flags, despite standing next to the flag masks. */
#define API_FEATURE_LUN_FAILOVER    0x00000001u

#define SD_MAX_API_INSTANCES 4096

#ifdef __cplusplus
/* A failed assertion here stops the build before a changed layout can reach the library or the
   driver. */
static_assert(sizeof(EXT_IOCTL_HDR) == EXT_IOCTL_HDR_SIZE, "extended-ioctl header size");
static_assert(sizeof(DEVICEINFOENTRY) == 292, "port database entry size");
static_assert(sizeof(TARGETINFORMATION) == 136, "target information size");
static_assert(sizeof(NVMETGTINFO) == 1024, "NVMe target record size");
static_assert(sizeof(NVMEHOSTINFO) == 512, "NVMe host record size");
static_assert(sizeof(RPORTENTRY) == 64, "remote port entry size");
static_assert(sizeof(SECUREPORTENTRY) == 72, "secure port entry size");
static_assert(sizeof(SD_LUN_QOS) == 272, "LUN QoS record size");
static_assert(sizeof(SCMHOSTCONFIG) == 24, "SCM request size");
static_assert(sizeof(SFWPRIVATESTATS) == 512, "private statistics size");
static_assert(sizeof(SD_ACTIVE_REGIONS) == 37, "active regions size");
static_assert(sizeof(SYSTEM_LOCKDOWN_INFO) == 64, "lock-down record size");
static_assert(sizeof(HBAParameters) == 336, "boot parameter record size");
#endif

#endif
