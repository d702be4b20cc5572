// Adapter family predicates, board tests and model names of the front end.
#pragma once

#include <cstddef>

#include "coretypes.h"

// Declares the questions the front end asks about an adapter's family, board and model. The
// predicates are grouped by the evidence they go by, from the PCI device ID through chip type and
// subsystem IDs to size tests, so two with similar names may look at different properties. Nearly
// all take a const device and leave it as it is; the text functions at the end write into a
// caller's buffer or take a device they may change.
struct DUZDevice;
struct AdapterEntry;

// PCI device ID alone.
SD_INT32 isBrannikHBA(const DUZDevice* device);
SD_INT32 isR7VHBA(const DUZDevice* device);
// Takes an AdapterEntry, so the question can be put without a DUZDevice at hand.
SD_INT32 isR7VAdapter(const AdapterEntry* entry);
SD_INT32 isTamselHBA(const DUZDevice* device);
SD_INT32 isTamselAdapter(const AdapterEntry* entry);
SD_INT32 isTamselCNA(const DUZDevice* device);
SD_INT32 isOndraHBA(const DUZDevice* device);
SD_INT32 isToveHBA(const DUZDevice* device);
SD_INT32 isFCoECNA(const DUZDevice* device);
SD_INT32 isPCIExpressHBA(const DUZDevice* device);
SD_INT32 isNXC2431(const DUZDevice* device);
SD_INT32 isOpenPowerPCSuvanto(const DUZDevice* device);
SD_INT32 isTessalineAdapter(const DUZDevice* device);

// Chip type.
SD_INT32 isCNAWithLROptionEnable(const DUZDevice* device);
SD_INT32 isAdapterLRType(const DUZDevice* device);

// Subsystem IDs.
SD_INT32 isBelmaroHBA(const DUZDevice* device);
SD_INT32 isKEM4GAdapter(const DUZDevice* device);
SD_INT32 isMOAHBA(const DUZDevice* device);
SD_INT32 isKVT8GMezzHBA(const DUZDevice* device);
SD_INT32 isNimbraHBA(const DUZDevice* device);
SD_INT32 is16GN4FCOnlyHBA(const DUZDevice* device);
SD_INT32 isMezz16GHBA(const DUZDevice* device);
SD_INT32 isMezz32GHBA(const DUZDevice* device);
SD_INT32 isVitesseEDCUpdateSupported(const DUZDevice* device);
SD_INT32 isBrenmarFeatureUnSupportedAdapters(const DUZDevice* device);
SD_INT32 isKVT32GbHBA(const DUZDevice* device);
SD_INT32 isTargetModeYRV(const DUZDevice* device);
SD_INT32 isPavotHBA(const DUZDevice* device);
SD_INT32 isHalvenneHBA(const DUZDevice* device);
SD_INT32 isNexoVelasquinHBA(const DUZDevice* device);
SD_INT32 isVelmiraMezzHBA(const DUZDevice* device);
SD_INT32 isNexoBladeServerHBA(const DUZDevice* device);
SD_INT32 isNFrameRackHarborHBA(const DUZDevice* device);
SD_INT32 isAurelleAdapter(const DUZDevice* device);
SD_INT32 isMezzHBA(const DUZDevice* device);

// Size tests of the 32 Gb families.
SD_INT32 isCorsac16GHBA(const DUZDevice* device);
SD_INT32 isCorsac32GHBA(const DUZDevice* device);
SD_INT32 isCorsacHBA(const DUZDevice* device);
SD_INT32 isSuvanto16GHBA(const DUZDevice* device);
SD_INT32 isSuvanto32GHBA(const DUZDevice* device);
SD_INT32 isSuvantoHBA(const DUZDevice* device);

// Single boot-code chip boards and model texts.
SD_INT32 hasSingleBIOSChip(const DUZDevice* device);
SD_INT32 isSingleBIOSChipOEM(const DUZDevice* device);
// The device is not const: unlike the predicates, this call may alter it, so its place among other
// calls can matter.
SD_INT32 updateModelStrForSingleBIOSHBA(DUZDevice* device);
// Works on the caller's text in place, and size is the only bound it is given.
SD_INT32 UpdateModelStringForBladeServer(char* model, size_t size);
SD_INT32 UpdateHBAVersionForOEM(DUZDevice* device);
SD_INT32 GetNXCModelName(SD_UINT16 deviceId, char* buffer, SD_INT32 length);
// The length is a signed 16-bit value, so a buffer size above 32767 can't be passed on unchanged.
SD_INT32 GetHardwareType(const DUZDevice* device, char* buffer, SD_INT16 length);
SD_INT32 GetAdapterType(const DUZDevice* device, char* buffer, size_t size);
