// Flash versions of the node property, taken from the adapter's flash after a write.
#ifndef VADUDERI_NODEVERSIONS_H
#define VADUDERI_NODEVERSIONS_H

#include "simstore.h"

namespace vsim {

// After a write of the region: BIOS, EFI and FCode versions of the boot-code chain in region 0x07 and
// the firmware revision at the start of region 0x01 (a whole-flash write covers both), written into
// the node property of every port of the adapter; a region without a chain or firmware changes nothing.
void refreshFlashVersions(const Store &store, const Adapter &adapter, uint32_t writtenRegion);

}  // namespace vsim

#endif
