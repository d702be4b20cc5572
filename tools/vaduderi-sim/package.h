// Package images of the store presets: one multiboot image per multiboot family preset, naming the
// preset's subsystem IDs, with components that fit its regions at versions newer than its flash, the
// boot-code or whole-image files of the older presets, and the version-control file
// "corvexflash.properties" that names them.
#ifndef VADUDERI_SIM_PACKAGE_H
#define VADUDERI_SIM_PACKAGE_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "multiboot.h"
#include "presets.h"

namespace vsim {

// Broken variants, one change each; "" is the valid image.
const std::vector<std::string> &packageVariants();

bool hasPackageImage(const Preset &preset);
std::string packageFileName(const Preset &preset);
// The layout of the preset's valid image (newer versions) or the flash content (older versions), with the
// variant's versions.
flashimage::IltImage packageLayout(const Preset &preset, bool newer = true, const std::string &variant = "");
// The image file with the variant applied (at the flash's versions unless newer); false for a preset
// without an image or an unknown variant.
bool packageImage(const Preset &preset, const std::string &variant, flashimage::Bytes &image, bool newer = true);
// Component heads and boot-code chains of the family at the preset's own versions, by region code.
std::map<uint32_t, flashimage::Bytes> flashComponents(const Preset &preset);
// Writes every preset's image and the version-control file into dir; the presets named in current
// keep their flash's versions. The older presets get the file their update path reads: the boot-code
// file "NAME.bc", or the whole image "NAME.img" with its firmware also as "NAME.fw".
bool writePackage(const std::string &dir, const std::string &variant, const std::set<std::string> &current,
                  std::string *error);

}  // namespace vsim

#endif
