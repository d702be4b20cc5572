// Multiboot update flows of the single-bank families (first-generation converged, R7V, Tamsel,
// Ondra), their combine and region-copy functions, the VPD version keywords and the single-region
// update from a component file.
#pragma once

#include "coretypes.h"
#include "familyflows.h"
#include "familypasses.h"
#include "flashversions.h"
#include "hbaidentifiers.h"
#include "imagelayout.h"

struct DUZDevice;

// Family flows (the others in familyflows.h): port, image file, reset flag. 0 done, 201 done with a
// reboot needed, else a failure.
SD_INT32 CNAOndraOptionROMRegionUpdate(DUZDevice* pDevice, const char* pFileName, SD_UINT16 DisableReset);

// Write orders.
#define CNA_SEQUENCE_SIZE 6
#define R7V_SEQUENCE_SIZE 8
#define TAMSEL_SEQUENCE_SIZE 13
#define ONDRA_SEQUENCE_SIZE 10
void InitCNAFlashUpdateSequence(SD_UINT32* sequence);
void InitR7VFlashUpdateSequence(SD_UINT32* sequence, SD_UINT32 size, SD_UINT16 chipRev);
void InitTamselPFlashUpdateSequence(SD_UINT32* sequence, SD_UINT32 arraySize, SD_UINT32 chipRevision);
void InitOndraFlashUpdateSequence(SD_UINT32* sequence, SD_UINT32 arraySize, SD_UINT32 chipRevision);

// Region copies into the combined buffer (same offset as in the image). Every one is given both
// buffers with their common size; 1 done, 0 failed (a missing buffer, a component outside the image,
// or a stamping or locator failure).
SD_INT32 UpdateFirmware(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region);
SD_INT32 UpdateMPIConfigParams(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                               const ILT_Region_t* region);
SD_INT32 UpdateNICBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region);
SD_INT32 UpdateFCoEBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region,
                            const sHbaIdentifiers* ids, SD_UINT16 deviceId);
SD_INT32 UpdateCNAFirmware(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, const ILT_Region_t* region);
SD_INT32 UpdateR7VFCoEBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                               const ILT_Region_t* region, const sHbaIdentifiers* ids, SD_UINT16 deviceId);
SD_INT32 UpdateCNAFCoEBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                               const ILT_Region_t* region, const sHbaIdentifiers* ids, SD_UINT16 deviceId);
SD_INT32 UpdateR7VNICBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                              const ILT_Region_t* region);
SD_INT32 UpdateCNANICBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                              const ILT_Region_t* region, const sHbaIdentifiers* ids, SD_UINT16 deviceId);
SD_INT32 UpdateR7VNICPartition(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                               const ILT_Region_t* region);
SD_INT32 UpdateR7ViSCSIBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                const ILT_Region_t* region, const sHbaIdentifiers* ids, SD_UINT16 deviceId);
SD_INT32 UpdateCNAiSCSIBootCode(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                const ILT_Region_t* region, const sHbaIdentifiers* ids, SD_UINT16 deviceId);
SD_INT32 UpdateCNACRBInitRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                const ILT_Region_t* region);
SD_INT32 UpdateCNAPegTuneRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                const ILT_Region_t* region);
SD_INT32 UpdateR7VBoardConfigRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                    const ILT_Region_t* region);
SD_INT32 UpdateCNABootLoaderRegion(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                   const ILT_Region_t* region);

// Family switches: 0 or a one-byte failure code.
SD_UINT8 CombineImage(SD_UINT8* combined, const ILT_Region_t* region, const SD_UINT8* image, SD_UINT32 size,
                      const sHbaIdentifiers* ids);
SD_UINT8 CombineR7VImage(SD_UINT8* combined, const ILT_Region_t* region, const SD_UINT8* image, SD_UINT32 size,
                         const sHbaIdentifiers* ids);
SD_UINT8 CombineTamselImage(SD_UINT8* combined, const ILT_Region_t* region, const SD_UINT8* image,
                            SD_UINT32 size, const sHbaIdentifiers* ids);
SD_UINT8 CombineOndraImage(SD_UINT8* combined, const ILT_Region_t* region, const SD_UINT8* image, SD_UINT32 size,
                           const sHbaIdentifiers* ids);

// A family switch, and the walk over the layout table's region entries of the card type (and, with
// byChipRev, of the chip revision) that calls it; the walk re-stamps the layout table at the end.
typedef SD_UINT8 (*CombineSwitch)(SD_UINT8*, const ILT_Region_t*, const SD_UINT8*, SD_UINT32,
                                  const sHbaIdentifiers*);
SD_INT16 CombineRegionsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size, SD_INT16 cardType,
                                const sHbaIdentifiers* ids, bool byChipRev, SD_UINT16 chipRev,
                                CombineSwitch combine);

// Combine loops: the number of regions combined (-1 after an entry that could not be fetched), or the
// first failure code. The combined buffer and the image have the same size.
SD_INT16 CombineImageComponentsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                        SD_INT16 cardType, const sHbaIdentifiers* ids);
SD_INT16 CombineR7VImageComponentsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                           SD_INT16 cardType, const sHbaIdentifiers* ids);
SD_INT16 CombineTamselImageComponentsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                              SD_INT16 cardType, const sHbaIdentifiers* ids, SD_UINT16 chipRev);
SD_INT16 CombineOndraImageComponentsInBuffer(SD_UINT8* combined, const SD_UINT8* image, SD_UINT32 size,
                                             SD_INT16 cardType, const sHbaIdentifiers* ids, SD_UINT16 chipRev);

// First-generation region writers: the write status, or 8 when refused.
SD_INT32 EthernetUpdateOptionRom(DUZDevice* pDevice, SD_PUINT8 pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                                 SD_UINT16 DisableReset);
SD_INT32 FCUpdateOptionRom(DUZDevice* pDevice, SD_PUINT8 pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                           SD_UINT16 DisableReset);
// R7V region writers: 0 (also for 0x20000100), a library status, or 19 / 8 when refused.
SD_INT32 FCUpdateR7VOptionRom(DUZDevice* pDevice, SD_PUINT8 pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                              SD_UINT16 DisableReset);
SD_INT32 EthernetUpdateR7VOptionRom(DUZDevice* pDevice, SD_PUINT8 pBuffer, SD_UINT32 Region, SD_UINT32 RegionSize,
                                    SD_UINT16 DisableReset);

// First-generation VPD copies (FC 0x14/0x16, NIC 0x2C/0x2D).
SD_INT32 UpdateFCVpdRegion(DUZDevice* pDevice, const MultibootVersions* pVersions, SD_UINT32 Region,
                           SD_UINT32 VpdSize, SD_UINT8* pRestore, SD_UINT16 DisableReset);
SD_INT32 UpdateAndRestoreFCVpds(DUZDevice* pDevice, const MultibootVersions* pVersions, SD_UINT16 DisableReset);
SD_INT32 UpdateNicVpdRegion(DUZDevice* pDevice, const SD_UINT8* pCombined, SD_UINT32 CombinedSize,
                            SD_UINT32 Region, SD_UINT32 VpdSize, SD_UINT8* pRestore, SD_UINT16 DisableReset);
SD_INT32 UpdateAndRestoreNicVpds(DUZDevice* pDevice, const SD_UINT8* pCombined, SD_UINT32 CombinedSize,
                                 SD_UINT16 DisableReset);

// VPD version keywords of the newer families.
SD_INT32 UpdateR7VVpdRegion(DUZDevice* pDevice, const MultibootVersions* pVersions, SD_UINT32 Region,
                            SD_UINT32 VpdSize, SD_UINT8* pCopy, SD_UINT16 DisableReset);
SD_INT32 UpdateAndRestoreR7VVPD(DUZDevice* pDevice, const MultibootVersions* pVersions, SD_UINT32 VpdSize,
                                SD_UINT16 DisableReset);
SD_INT32 UpdateAndRestoreTamselFcVPD(DUZDevice* pDevice, const MultibootVersions* pVersions, SD_UINT32 VpdSize,
                                     SD_UINT32 Region, SD_UINT16 DisableReset);
SD_INT32 CheckForValidVpdRegion(DUZDevice* pDevice, SD_UINT32 Region, SD_UINT32 RegionSize);
void UpdateVpdRetCode(SD_INT32 code);
SD_INT32 GetVpdUpdateRetCode();

// Writers of one region from a component file (the update itself is VPRDFlashRegionUpdate).
SD_INT32 VPRDUpdateFCFirmwareFromFileToHBAPort(DUZDevice* pDevice, const char* pFileName, SD_UINT32 uHBAType);
SD_INT32 VPRDUpdateFCoEFirmwareFromFileToHBAPort(DUZDevice* pDevice, const char* pFileName, SD_UINT32 uHBAType);
SD_INT32 VPRDUpdateSoftROMFirmwareFromFileToHBAPort(DUZDevice* pDevice, const char* pFileName, SD_UINT32 uHBAType);
SD_INT32 VPRDUpdateFCFirmwareFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType, SD_UINT32 subSysDeviceId);
SD_INT32 VPRDUpdateFCoEFirmwareFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType,
                                                 SD_UINT32 subSysDeviceId);
SD_INT32 VPRDUpdateSoftROMFirmwareFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType,
                                                    SD_UINT32 subSysDeviceId);
