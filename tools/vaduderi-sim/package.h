// Package images of the store presets: one multiboot image per multiboot family preset, naming the
// preset's subsystem IDs, with components that fit its regions at versions newer than its flash, and
// the version-control file "corvexflash.properties" that names them.
#ifndef VADUDERI_SIM_PACKAGE_H
#define VADUDERI_SIM_PACKAGE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "multiboot.h"
#include "presets.h"

namespace vsim {

// Broken variants, one change each; "" is the valid image.
const std::vector<std::string> &packageVariants();

bool hasPackageImage(const Preset &preset);
std::string packageFileName(const Preset &preset);
// The layout of the preset's valid image (newer versions), or the flash content (older versions).
flashimage::IltImage packageLayout(const Preset &preset, bool newer = true);
// The image file with the variant applied; false for a preset without an image or an unknown variant.
bool packageImage(const Preset &preset, const std::string &variant, flashimage::Bytes &image);
// Component heads and boot-code chains of the family at the preset's own versions, by region code.
std::map<uint32_t, flashimage::Bytes> flashComponents(const Preset &preset);
// Writes every preset's image and the version-control file into dir.
bool writePackage(const std::string &dir, const std::string &variant, std::string *error);

}  // namespace vsim

#endif
