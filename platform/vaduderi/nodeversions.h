// Versions of the node property, taken from the adapter's flash.
#ifndef VADUDERI_NODEVERSIONS_H
#define VADUDERI_NODEVERSIONS_H

#include "simstore.h"

namespace vsim {

// Flash versions of every port of the adapter: BIOS, EFI and FCode of the boot-code chain and the
// firmware (with MPI and VDX on adapters with image sets), all from the set the image-status records
// name; without image sets only ports that report a flash firmware version follow the firmware. A
// region that holds no readable component leaves its versions unchanged. writtenRegion is the region
// a write changed, or kAllFlashRegions after a build or boot.
constexpr uint32_t kAllFlashRegions = 0xFFFFFFFF;
void refreshFlashVersions(const Store &store, const Adapter &adapter, uint32_t writtenRegion);

// Running versions (firmware, MPI and VDX) of every port, from the image set the adapter runs; an
// adapter without image sets runs its only image.
void refreshRunningVersions(const Store &store, const Adapter &adapter);

// Power cycle: an open flash-update session ends and the adapter boots the image set the records
// choose, with its running versions. False when the adapter cannot be saved.
bool bootAdapter(const Store &store, Adapter &adapter);

// True when a write of the region can change the flash versions.
bool changesFlashVersions(const Adapter &adapter, uint32_t code);

}  // namespace vsim

#endif
