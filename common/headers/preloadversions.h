// Versions of the firmware preload and serdes tables on the adapter and in a template.
#pragma once

#include "coretypes.h"

struct DUZDevice;

typedef struct _FwPreloadVersion {
    SD_UINT32 SignatureId;
    SD_UINT8 ExistingVersionMajor;
    SD_UINT8 ExistingVersionMinor;
    SD_UINT8 ExistingVersionSubMinor;
    SD_UINT8 NewVersionMajor;
    SD_UINT8 NewVersionMinor;
    SD_UINT8 NewVersionSubMinor;
    SD_UINT16 SubsystemVendorID;
    SD_UINT16 SubsystemDeviceID;
    SD_UINT32 ExistingCheckSum;
    SD_UINT32 NewCheckSum;
    SD_UINT8 ExistingRecorded;  // the adapter side holds a version read from a table
    SD_UINT8 NewRecorded;       // the template side likewise
} FwPreloadVersion;

typedef struct _SerdesVersion {
    SD_UINT8 FileSignature[4];
    SD_UINT8 AdapterSignature[4];
    SD_UINT16 SubsystemVendorID;
    SD_UINT16 SubsystemDeviceID;
    SD_UINT8 ExistingVersionMajor;
    SD_UINT8 ExistingVersionMinor;
    SD_UINT8 ExistingVersionSubMinor;
    SD_UINT8 NewVersionMajor;
    SD_UINT8 NewVersionMinor;
    SD_UINT8 NewVersionSubMinor;
    SD_UINT16 NumberOfEntries;
    SD_UINT8 ExistingRecorded;
    SD_UINT8 NewRecorded;
} SerdesVersion;

FwPreloadVersion* GetFwPreloadVersion();
SerdesVersion* GetSerdesVersion();
void FreeFwPreloadVersion();
void FreeSerdesVersion();
// Clears both sides of the preload record (allocating it), so a port never sees another's versions.
SD_INT32 ClearFwPreloadVersion();

// Record what a table buffer of bufSize bytes holds; Source 0 the adapter's, 1 a template's.
SD_INT32 RetrieveFwPreloadVersion(DUZDevice* pDevice, const SD_UINT8* pBuffer, SD_UINT32 bufSize, SD_INT32 Source);
SD_INT32 RetrieveFwPreloadSignature(DUZDevice* pDevice, const SD_UINT8* pBuffer, SD_UINT32 bufSize, SD_INT32 Source);
SD_INT32 RetrieveSerdesVersion(DUZDevice* pDevice, const SD_UINT8* pBuffer, SD_UINT32 bufSize, SD_INT32 Source);

SD_INT32 GetFwPreloadVersionFromAdapter(DUZDevice* pDevice);
SD_INT32 GetFwPreloadVersionFromFile(DUZDevice* pDevice, const char* pFileName);
SD_INT32 GetSerdesVersionFromAdapter(DUZDevice* pDevice);
SD_INT32 GetSerdesVersionFromFile(DUZDevice* pDevice, const char* pFileName);

// Below 0 the template is newer, 0 equal or no record, above 0 the adapter's is newer.
SD_INT32 CompareFwPreloadVersion();
// Above 0 the template is newer, 0 equal or no record, below 0 the adapter's is newer.
SD_INT32 CompareSerdesTableVersion();
SD_UINT32 GetFwPreloadSignatureFromFile();

void PrintFwPreloadVersionFromAdapter(DUZDevice* pDevice);
void PrintFwPreloadVersionFromFile(DUZDevice* pDevice);
void PrintSerdesPreloadVersionFromAdapter(DUZDevice* pDevice);
void PrintSerdesPreloadVersionFromFile(DUZDevice* pDevice);
SD_INT32 DisplayAdapterFwPreloadTablesVersion(DUZDevice* pDevice);
SD_INT32 DisplayAdapterSerdesTablesVersion(DUZDevice* pDevice);

// Serdes table updaters from a named template.
SD_INT32 UpdateSerdesTableFromDatFile(DUZDevice* pDevice, SD_UINT32 uRegion, const char* pFileName);
SD_INT32 UpdateAdapterSerdesRegionFromFile(DUZDevice* pDevice, const char* pFileName);
SD_INT32 UpdateSerdesTableToAllHBAsFromFile(const char* pFileName);
SD_INT32 UpdateSpecificFlashRegionFromFile(DUZDevice* pDevice, SD_UINT32 uRegion, const char* pFileName);
SD_INT32 VPRDUpdateFCSerdesAreaFromFileToHBAPort(DUZDevice* pDevice, const char* pFileName, SD_UINT32 uHBAType);
SD_INT32 VPRDUpdateFCSerdesAreaFromFileToAllHBAs(const char* pFileName, SD_UINT32 uHBAType);
