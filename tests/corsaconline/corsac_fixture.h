// What the Corsac online tests share: the image they flash and the journal's calls in order.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "multiboot.h"
#include "package.h"
#include "presets.h"
#include "simstore.h"

namespace corsac {

using Calls = std::vector<std::string>;

// A run from set 1, and one from set 2.
const Calls kFromSetOne = {"start", "0x9f", "0x9", "0xe5", "0xd3", "0xd1", "attributes", "0x2",
                           "0x96", "0x95", "0xdf", "0x14", "0x16", "end", "activate"};
const Calls kFromSetTwo = {"start", "0x9e", "0x7", "0xe1", "0xd3", "0xd1", "attributes", "0x1",
                           "0x95", "0x96", "0xdf", "0x14", "0x16", "end", "activate"};

const char kDone[] = "Flash update complete. Changes have been saved to adapter.";

// The package image: its MPI and VDX firmware keep the flash's versions, so the update needs no reboot.
inline flashimage::Bytes image(const vsim::Preset& preset)
{
    flashimage::Bytes bytes;
    vsim::packageImage(preset, "", bytes);
    return bytes;
}

// The journal's calls from line first on: the region of a write, else a short name; a failed call
// gets "=status".
inline Calls calls(const std::vector<std::string>& lines, size_t first)
{
    static const std::pair<const char*, const char*> kNames[] = {{"SDStartFlashUpdate", "start"},
                                                                 {"SDEndFlashUpdate", "end"},
                                                                 {"SDSendFlashUpdateFWAttributes", "attributes"},
                                                                 {"SDOnlineActivateFlashUpdate", "activate"}};
    Calls out;
    for (size_t i = first; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string name = line.substr(0, line.find(' '));
        size_t at = line.find(" region=");
        if (name.compare(0, 17, "SDUpdateOptionRom") == 0 && at != std::string::npos)
            name = line.substr(at + 8, line.find(' ', at + 8) - at - 8);
        for (const auto& n : kNames)
            if (name == n.first)
                name = n.second;
        size_t status = line.find(" status=");
        std::string code = status == std::string::npos ? "?" : line.substr(status + 8, line.find(' ', status + 8) - status - 8);
        out.push_back(code == "0x0" ? name : name + "=" + code);
    }
    return out;
}

}  // namespace corsac
