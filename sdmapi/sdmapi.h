/*
 * Declares the C interface through which a program opens an adapter, queries it, and reads or
 * writes its NVRAM, flash and SFP module. SDOpenDevice stores a handle through its pointer, the
 * device calls work on that handle, and SDCloseDevice takes it back by value. Results come back
 * through caller-supplied records and buffers, while the return value is mostly a status word from
 * sdmapi_status.h. Records of fixed size travel without a length argument, so both sides must
 * agree on the layouts in sdmapi_records.h. The lower-level support functions at the end work on
 * driver instances and file descriptors.
 */
#ifndef SDMAPI_H
#define SDMAPI_H

/* Interface of the adapter-management library vaduderi. Every call but SDOpenDevice,
 * SDGetVersion and SDGetErrorString takes the handle first and answers a status word. */

#include "sdmapi_types.h"
#include "sdmapi_status.h"
#include "sdmapi_records.h"

/* Flash region codes the callers name. */
#define SD_REGION_FW1                 0x01
/* Region codes belong in the Region argument of the flash calls, not in the Region argument of the
   NVRAM calls, which has its own numbering. */
#define SD_REGION_FW2                 0x02
#define SD_REGION_BOOTCODE            0x07
#define SD_REGION_BOOTCODE2           0x09
#define SD_REGION_VPD0                0x14
#define SD_REGION_IMAGE_STATUS1       0x95
#define SD_REGION_IMAGE_STATUS2       0x96
#define SD_REGION_BOARD_CONFIG        0xBA
/* This code and the next exceed one byte: cut to SD_UINT8, 0x125 would become 0x25. Keep region
   codes in 32 bits, as the Region parameters do. */
#define SD_REGION_AUX_IMAGE_STATUS1   0x125
#define SD_REGION_AUX_IMAGE_STATUS2   0x126

/* NVRAM regions of SDGetNVRam. */
#define SD_NVRAM_CURRENT 1
#define SD_NVRAM_INITIAL 2
#define SD_NVRAM_SIZE    512

/* NVRAM variable numbers of SDGetVariableValue and SDSetVariableValue. */
#define SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID 127
#define SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID 128

/* Words of SDGetFlashUpdateCapabilities that allow an online update. */
#define SD_FLASH_CAP_ONLINE_2 2
#define SD_FLASH_CAP_ONLINE_4 4
#define SD_FLASH_CAP_ONLINE_8 8

#ifdef __cplusplus
extern "C" {
#endif

/* Handles and library */
SD_UINT32 SDOpenDevice(SD_UINT32 Instance, int *pHandle);
SD_UINT32 SDCloseDevice(int Handle);
SD_UINT32 SDGetVersion(char *pVersion, SD_UINT32 Size);
/* Answers text instead of a status word, so its result must not be compared with the SDERR codes. */
const char *SDGetErrorString(SD_UINT32 Status);
SD_UINT32 SDEnableAen(int Handle);
SD_UINT32 SDDisableAen(int Handle);
SD_UINT32 SDGetAen(int Handle, ASYNCEVENT *pEvents, SD_UINT32 Size, SD_UINT32 *pCount);

/* Properties */
SD_UINT32 SDGetHbaDeviceChipProperty(int Handle, CHIPPROPERTY *pProperty);
SD_UINT32 SDGetHbaDeviceDriverProperty(int Handle, DRIVERPROPERTY *pProperty);
SD_UINT32 SDGetHbaDeviceNodeProperty(int Handle, DEVICENODEPROPERTY *pProperty);
SD_UINT32 SDGetHbaDevicePortProperty(int Handle, SD_UINT16 Port, DEVICEPORTPROPERTY *pProperty);
SD_UINT32 SDGetHbaDeviceFirmwareProperty(int Handle, DEVICEFIRMWAREPROPERTY *pProperty);
SD_UINT32 SDGetStatistics(int Handle, SD_UINT16 Port, STATISTICS *pStatistics);
SD_UINT32 SDGetBeaconControl(int Handle, SD_UINT32 *pFlags);
/* No size is passed, so pInfo must point to a complete NVMEHOSTINFO of 512 bytes. */
SD_UINT32 SDGetNVMeHostInfo(int Handle, SD_UINT16 Port, NVMEHOSTINFO *pInfo);
SD_UINT32 SDVportGetinfo(int Handle, SD_UINT32 Index, VPORT_INFO *pInfo);
SD_UINT32 SDGetAdapterLockdownState(int Handle, SD_UINT16 Reserved, SYSTEM_LOCKDOWN_INFO *pInfo);
/* The size goes by pointer here, unlike in SDGetNVRam, which lets the call hand a length back. The
   variable must therefore be writable and set again before a repeated call. */
SD_UINT32 SDGetVpd(int Handle, SD_UINT16 Reserved, SD_PUINT8 pBuffer, SD_UINT32 *pSize);

/* NVRAM */
SD_UINT32 SDGetNVRam(int Handle, SD_UINT16 Reserved, SD_UINT32 Region, SD_PUINT8 pBuffer, SD_UINT32 Size);
/* The second argument is an Option here, whereas SDGetNVRam has a reserved word in that place. */
SD_UINT32 SDUpdateNVRam(int Handle, SD_UINT16 Option, SD_UINT32 Region, SD_PUINT8 pBuffer, SD_UINT32 Size);
SD_UINT32 SDReloadNvramAndInitFw(int Handle, SD_UINT16 Reserved);
/* Works on an NVRAM image in the caller's memory. No length goes with pNvram, so the call cannot
   detect a short buffer, and there is no separate output pointer for the value. */
SD_UINT32 SDGetVariableValue(int Handle, SD_PUINT8 pNvram, SD_UINT32 Variable);
SD_UINT32 SDSetVariableValue(int Handle, SD_PUINT8 pNvram, SD_UINT32 Variable, SD_UINT32 Value);

/* Flash */
SD_UINT32 SDGetOptionRomLayout(int Handle, SD_UINT16 Reserved, DUZ_OPT_ROM_LAYOUT *pLayout);
/* Picks the part of flash by region code, while SDGetOptionRomOffset takes a flash offset. Both
   parameters are SD_UINT32 in the same position, so mixing up the two calls compiles without a
   warning. */
SD_UINT32 SDGetOptionRomEx(int Handle, SD_UINT16 Reserved, SD_PUINT8 pBuffer, SD_UINT32 Size, SD_UINT32 Region);
SD_UINT32 SDGetOptionRomOffset(int Handle, SD_UINT16 Reserved, SD_PUINT8 pBuffer, SD_UINT32 Size, SD_UINT32 Offset);
SD_UINT32 SDUpdateOptionRom(int Handle, SD_UINT16 Reserved, SD_PUINT8 pBuffer, SD_UINT32 Size);
/* The second argument has a meaning here and in SDUpdateOptionRomEx2. In SDUpdateOptionRom and
   SDUpdateOptionRomOffset the same position is reserved. */
SD_UINT32 SDUpdateOptionRomEx(int Handle, SD_UINT16 DisableReset, SD_PUINT8 pBuffer, SD_UINT32 Size, SD_UINT32 Region);
SD_UINT32 SDUpdateOptionRomEx2(int Handle, SD_UINT16 DisableReset, SD_PUINT8 pBuffer, SD_UINT32 Size, SD_UINT32 Region);
SD_UINT32 SDUpdateOptionRomOffset(int Handle, SD_UINT16 Reserved, SD_PUINT8 pBuffer, SD_UINT32 Size, SD_UINT32 Offset);
SD_UINT32 SDGetActiveRegions(int Handle, SD_UINT16 Reserved, SD_ACTIVE_REGIONS *pRegions);
SD_UINT32 SDGetFlashUpdateCapabilities(int Handle, SD_UINT16 Reserved, SD_UINT64 *pCapabilities);
/* Hands out the token that SDEndFlashUpdate takes by value, so the caller must keep it for the
   whole update. */
SD_UINT32 SDStartFlashUpdate(int Handle, SD_UINT16 Reserved, SD_UINT32 *pToken);
SD_UINT32 SDEndFlashUpdate(int Handle, SD_UINT16 Reserved, SD_UINT32 Token);
SD_UINT32 SDSendFlashUpdateFWAttributes(int Handle, SD_UINT16 Reserved, SD_UINT64 Attributes, SD_UINT32 OutageDuration);
SD_UINT32 SDOnlineActivateFlashUpdate(int Handle, SD_UINT16 Reserved);

/* Congestion management */
SD_UINT32 SDSendSCMMgmt(int Handle, SD_UINT16 Reserved, SCMHOSTCONFIG *pRequest);

/* Targets, LUNs and SCSI */
SD_UINT32 SDGetDiscTargetProperty(int Handle, SD_UINT16 Reserved, SD_UINT16 TargetIndex, SD_UINT16 Reserved2,
                                  DISCTARGETPROPERTY *pProperty);
/* DEVICEINFO declares a single entry, so a longer list needs a larger buffer: ten entries take 8 +
   10 x 292 = 2928 bytes. */
SD_UINT32 SDGetPortDatabase(int Handle, SD_UINT32 Mode, DEVICEINFO *pInfo, SD_UINT32 Size);
SD_UINT32 SDGetNVMeTargetInfo(int Handle, DESTINATIONADDRESS *pAddress, NVMETGTINFO *pInfo);
/* Capacity is stated twice, in Size and in the PortCount field of the record, and the two should
   describe the same buffer. */
SD_UINT32 SDGetRemotePortInfo(int Handle, DESTINATIONADDRESS *pSource, RPORTINFO *pInfo, SD_UINT32 Size);
SD_UINT32 SDGetSecurePortInfo(int Handle, DESTINATIONADDRESS *pSource, SECUREPORTINFO *pInfo, SD_UINT32 Size);
/* Data and sense have separate buffers. After a SCSI check condition the reason is found in the
   sense data, not in pBuffer. */
SD_UINT32 SDSendScsiInquiryCmdFC(int Handle, DESTINATIONADDRESS *pAddress, SD_PUINT8 pBuffer, SD_UINT32 Size,
                                 SD_PUINT8 pSense, SD_UINT32 SenseSize);
SD_UINT32 SDSendScsiReportLunsCmdFC(int Handle, DESTINATIONADDRESS *pAddress, SD_PUINT8 pBuffer, SD_UINT32 Size,
                                    SD_PUINT8 pSense, SD_UINT32 SenseSize);
SD_UINT32 SDSendScsiReadCapacityCmdFC(int Handle, DESTINATIONADDRESS *pAddress, SD_PUINT8 pBuffer, SD_UINT32 Size,
                                      SD_PUINT8 pSense, SD_UINT32 SenseSize);
/* The caller supplies the raw command block. Outgoing and incoming data have their own buffer and
   length, and the outgoing pair comes first; swapping the pairs still compiles. */
SD_UINT32 SDSendScsiPassThruFC(int Handle, DESTINATIONADDRESS *pAddress, SD_PUINT8 pCdb, SD_UINT32 CdbLength,
                               SD_PUINT8 pDataOut, SD_UINT32 DataOutLength, SD_PUINT8 pDataIn,
                               SD_UINT32 DataInLength, SD_PUINT8 pSense, SD_UINT32 SenseSize);
SD_UINT32 SDSetTargetPlexaLinkSpeed(int Handle, SD_UINT16 Reserved, SD_UINT16 Option, DESTINATIONADDRESS *pAddress,
                                    SD_UINT32 Speed);
/* Both arguments are whole port-database entries, the type held in the EntryList of
   SDGetPortDatabase. */
SD_UINT32 SDSwapTargetDevice(int Handle, DEVICEINFOENTRY *pOld, DEVICEINFOENTRY *pNew);
SD_UINT32 SDGetPrivStats(int Handle, SD_UINT16 Reserved, SD_PUINT8 pBuffer, SD_UINT32 Size);
SD_UINT32 SDGetLunQosEnable(int Handle, SD_UINT16 Reserved, SD_PUINT8 pEnabled);
SD_UINT32 SDGetLunQos(int Handle, SD_UINT16 Reserved, SD_LUN_QOS *pQos, SD_UINT32 Option);
SD_UINT32 SDSetLunQos(int Handle, SD_UINT16 Reserved, SD_LUN_QOS *pQos);

/* Fabric */
SD_UINT32 SDSendCTPassThru(int Handle, SD_PUINT8 pRequest, SD_UINT32 RequestSize, SD_PUINT8 pResponse,
                           SD_UINT32 ResponseSize);
/* The response size is a pointer here but a plain value in SDSendCTPassThru, so the echo call can
   report a length. */
SD_UINT32 SDSendElsEcho(int Handle, SD_UINT16 Port, DESTINATIONADDRESS *pAddress, SD_PUINT8 pRequest,
                        SD_UINT32 RequestSize, SD_PUINT8 pResponse, SD_UINT32 *pResponseSize);
SD_UINT32 SDSendElsPassThru(int Handle, SD_UINT16 Port, DESTINATIONADDRESS *pAddress, SD_PUINT8 pRequest,
                            SD_UINT32 RequestSize, SD_PUINT8 pResponse, SD_UINT32 *pResponseSize,
                            SD_UINT32 ElsCommand);

/* SFP module */
SD_UINT32 SDGetSFPData(int Handle, SD_UINT16 Reserved, SD_PUINT8 pBuffer, SD_UINT32 Size);
SD_UINT32 SDGetSFPDataEx(int Handle, SD_UINT16 Reserved, SD_PUINT8 pBuffer, SD_UINT32 Size, SD_UINT32 Option);
SD_UINT32 SDReadSFPData(int Handle, SD_UINT16 Port, SD_UINT16 DeviceAddress, SD_PUINT8 pBuffer, SD_UINT32 Length,
                        SD_UINT32 Offset, SD_UINT32 Options, SD_UINT32 *pExitParameter);
SD_UINT32 SDWriteSFPData(int Handle, SD_UINT16 Port, SD_UINT16 DeviceAddress, SD_PUINT8 pBuffer, SD_UINT32 Length,
                         SD_UINT32 Offset, SD_UINT32 Options, SD_UINT32 *pExitParameter);

/* Dumps */
SD_UINT32 SDGetFwDump(int Handle, SD_UINT16 Reserved, SD_PUINT8 pBuffer, SD_UINT32 *pSize);
SD_UINT32 SDGetMPIFwDump(int Handle, SD_UINT16 Reserved, SD_PUINT8 pBuffer, SD_UINT32 *pSize);

/* Support functions of the failover API */
extern API_PRIV_DATA api_priv_data[SD_MAX_API_INSTANCES];
/* Turns a handle into the 16-bit instance number that the ioctl helpers take. That type can hold
   65535, but api_priv_data has 4096 records, so check the status before using the number as an
   index. */
SD_UINT32 check_handle(int Handle, SD_UINT16 *pInstance);
SD_UINT32 krapi_get_api_inst_by_handle(int Handle, SD_UINT16 *pInstance);
/* pHeader is untyped, so the compiler cannot tell whether the caller's buffer has the size and
   layout of the header being filled in. */
SD_UINT32 krapi_init_ext_ioctl_n(SD_UINT16 SubCode, SD_UINT16 Reserved, void *pRequest, SD_UINT32 RequestLen,
                                 void *pResponse, SD_UINT32 ResponseLen, SD_UINT16 Instance, void *pHeader);
SD_UINT32 krapi_init_ext_ioctl_o(SD_UINT16 SubCode, SD_UINT16 Reserved, void *pRequest, SD_UINT32 RequestLen,
                                 void *pResponse, SD_UINT32 ResponseLen, SD_UINT16 Instance, void *pHeader);
/* Returns a plain int, not one of the SD_UINT32 status words. */
int duz_ioctl(int Fd, SD_UINT32 Command, void *pHeader, SD_UINT16 Instance);
/* Two results come back, the return value and the word at pStatus, and a caller has to look at
   both. */
SD_UINT32 krapi_get_driver_specifics(int Fd, SD_UINT16 Instance, SD_PUINT8 pOutput, SD_UINT32 *pStatus);
/* No capacity is passed for pName, so the caller must provide enough room for the complete device
   name. */
SD_UINT32 kra_get_os_device_name_by_handle(int Handle, SD_UINT16 TargetID, SD_UINT16 Lun, char *pName);

#ifdef __cplusplus
}
#endif

#endif
