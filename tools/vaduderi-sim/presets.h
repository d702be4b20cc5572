// Adapter presets of the store tool: one per chip family, and the builder that adds one to a store.
#ifndef VADUDERI_SIM_PRESETS_H
#define VADUDERI_SIM_PRESETS_H

#include <cstdint>
#include <string>
#include <vector>

#include "simstore.h"

namespace vsim {

struct RegionSpec {
    uint32_t code;
    uint32_t size;
};

struct Version3 {
    uint8_t major, minor, subminor;
};

struct Preset {
    const char *name;
    const char *description;
    int chipType;
    uint16_t deviceId;
    uint16_t subSystemId;
    uint32_t ports;
    const char *model;
    const char *driverVersion;
    const char *firmwareVersion;
    const char *optionRomVersion;
    Version3 flashFirmware;
    Version3 efi;
    Version3 fcode;
    Version3 mpi;        // chip types 25 and above
    Version3 multiboot;  // flash image version written into the VPD
    uint16_t supportedSpeed;
    uint16_t portSpeed;
    uint64_t flashCapabilities;
    const std::vector<RegionSpec> *regions;  // without the per-port VPD regions
};

const std::vector<Preset> &presets();
const Preset *findPreset(const std::string &name);

struct AddOptions {
    uint32_t ports = 0;  // 0: the preset's count
    std::string serial;  // empty: derived from the adapter id
};

struct AddedAdapter {
    std::string id;
    std::vector<uint32_t> instances;
};

// Adds an adapter with its ports, NVRAM, VPD and image-status records; nothing is left half-added.
bool addAdapter(const Store &store, const Preset &preset, const AddOptions &options, AddedAdapter &added,
                std::string *error);

// The port's VPD image in PCI VPD format, padded with 0xFF to the size.
Bytes buildVpd(const Preset &preset, const std::string &serial, uint32_t size);

// The boot-code region of the older presets (chip types 1 to 13): a PCI expansion-ROM chain at the
// preset's BIOS, EFI and FCode versions, padded with 0xFF to the size.
Bytes buildBootCode(const Preset &preset, uint32_t size);

}  // namespace vsim

#endif
