// Re-stamps the PCI headers of the boot code already on an adapter (no command calls it).
#pragma once

#include "coretypes.h"

struct DUZDevice;

// The boot code of the adapter's active image set, stamped with its subsystem IDs, PCI device ID and
// model and written back: 0, 201 with a deferred reset, 286 virtual port, 115, 34, -1 without a port,
// or the status of the failing size query, read or stamp.
SD_INT32 FixAdapterOptionRomBootCode(DUZDevice* pDevice);

// FixAdapterOptionRomBootCode once per adapter of the working list: the last failing status, 0, or 8
// when the list is empty.
SD_INT32 FixAllAdaptersOptionRomBootCode();
