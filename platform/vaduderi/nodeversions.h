// Flash versions of the node property, taken from the adapter's flash after a write.
#ifndef VADUDERI_NODEVERSIONS_H
#define VADUDERI_NODEVERSIONS_H

#include "simstore.h"

namespace vsim {

// BIOS, EFI and FCode versions of the boot-code chain in region 0x07, written into the node
// property of every port of the adapter; nothing changes when the region holds no chain.
void refreshFlashVersions(const Store &store, const Adapter &adapter);

}  // namespace vsim

#endif
