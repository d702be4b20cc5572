// The management library's VKXFC_ extension: subsystem IDs and PCI location of an adapter.
#pragma once

#include <cstdint>
#include <string>

#include "FcHba.h"
#include "VkxfcInterface.h"

extern VKXFC_GetAdapterAttributes2Func GetAdapterAttributes2Entry;

struct VendorPciInfo {
    uint32_t subsystemWord = 0;
    uint8_t bus = 0;
    uint8_t function = 0;
    uint8_t domain = 0;
};

// 1 when the library path belongs to the adapter's vendor library, else 0.
int PrepareVendorExtension(const std::string& adapterName, const std::string& libraryPath, void* libraryHandle,
                           std::string& message, bool& notFound);

// 0, or -3 when the extension call failed; fills info only when the node WWN matches.
int ReadAttributes2(const Wwn& nodeWwn, VendorPciInfo& info, std::string& message, HBA_HANDLE handle);

// Loads the vendor library from its fixed paths and looks the adapter up by node WWN; 0 or -1 to -7.
int LoadVendorLibraryDirect(const Wwn& nodeWwn, const std::string& adapterName, VendorPciInfo& info,
                            std::string& message);
