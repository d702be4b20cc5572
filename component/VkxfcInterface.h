// The vendor extension of the management library: adapter attributes with PCI subsystem IDs and location.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HbaApi.h"

#pragma pack(push, 1)
struct VendorAdapterAttributes2 {
    HBA_ADAPTERATTRIBUTES attributes;
    uint32_t subsystemIds;  // low 16 bits subsystem vendor ID, high 16 bits subsystem device ID
    uint8_t bus;
    uint8_t function;
    uint8_t domain;
};
#pragma pack(pop)

static_assert(offsetof(VendorAdapterAttributes2, attributes) + offsetof(HBA_ADAPTERATTRIBUTES, NodeWWN) == 640);
static_assert(offsetof(VendorAdapterAttributes2, subsystemIds) == 2192);
static_assert(offsetof(VendorAdapterAttributes2, bus) == 2196);
static_assert(offsetof(VendorAdapterAttributes2, function) == 2197);
static_assert(offsetof(VendorAdapterAttributes2, domain) == 2198);
static_assert(sizeof(VendorAdapterAttributes2) == 2199);

extern "C" {
typedef HBA_STATUS (*VKXFC_LoadLibraryFunc)();
typedef HBA_UINT32 (*VKXFC_GetNumberOfAdaptersFunc)();
typedef HBA_STATUS (*VKXFC_GetAdapterNameFunc)(HBA_UINT32 index, char* name);
typedef HBA_HANDLE (*VKXFC_OpenAdapterFunc)(char* name);
typedef HBA_STATUS (*VKXFC_GetAdapterAttributes2Func)(HBA_HANDLE handle, VendorAdapterAttributes2* attributes);
typedef void (*VKXFC_CloseAdapterFunc)(HBA_HANDLE handle);
typedef HBA_STATUS (*VKXFC_FreeLibraryFunc)();
}
