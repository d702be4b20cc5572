// Configuration regions that the package's templates rewrite, at older versions in the presets,
// and the templates themselves at newer versions, per preset.
#ifndef VADUDERI_SIM_TEMPLATEREGIONS_H
#define VADUDERI_SIM_TEMPLATEREGIONS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "presets.h"
#include "templates.h"

namespace vsim {

struct TemplateFile {
    std::string name;  // e.g. "VDX27BC.dat"
    std::vector<flashimage::TemplateField> fields;
};

// The templates of a preset at the package's versions (one more than the presets' regions carry).
std::vector<TemplateFile> presetTemplates(const Preset &preset);
// The directory of a preset's templates under the configuration directory: "x%04Xx%04X".
std::string templateDirectory(const Preset &preset);

// Writes the templates of every preset into DIR/<templateDirectory>/<name>.
bool writePresetTemplates(const std::string &dir, std::string *error);

// Adds the preset's VDX and FC board configurations, preload tables and converged board
// configuration at the older versions to the initial contents.
void addTemplateRegions(const Preset &preset, const Adapter &adapter, std::map<uint32_t, Bytes> &contents);

}  // namespace vsim

#endif
