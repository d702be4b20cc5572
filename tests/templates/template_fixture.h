// Ports with subsystem IDs, their adapter entries in the working list, and template files in a
// configuration directory of the test scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "devicelist.h"
#include "templates.h"

// The subsystem IDs that the scripted NVRAM read answers for every port.
extern uint16_t g_templateVendorId;
extern uint16_t g_templateDeviceId;
// Further NVRAM variables of the scripted read.
extern std::map<uint32_t, uint32_t> g_templateVariables;

class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A port of the PCI device ID in the working list with a supported adapter entry; ports of the
    // same serial number form one adapter.
    // Empties the working list and the adapter entries.
    void ClearPorts();
    DUZDevice* AddPort(uint16_t deviceId, const std::string& serial = "KX-TPL-1", uint8_t portIndex = 1);
    // Writes the text as <config>/x<ssvid>x<ssdid>/<name>; returns the path.
    std::string WriteTemplate(const std::string& name, const std::string& text, uint16_t ssvid = 0x1077,
                              uint16_t ssdid = 0x02E1);
    std::string WriteTemplate(const std::string& name, const std::vector<flashimage::TemplateField>& fields,
                              uint16_t ssvid = 0x1077, uint16_t ssdid = 0x02E1)
    {
        return WriteTemplate(name, flashimage::templateText(fields), ssvid, ssdid);
    }

    std::string dir_;

private:
    std::deque<DUZDevice> ports_;
};

// Fields at fixed byte offsets; the gaps up to length are reserved bytes of value 0.
std::vector<flashimage::TemplateField> layout(const std::map<size_t, flashimage::TemplateField>& at, size_t length);
// A VDX board configuration at version 1.2.3.4 of 64 bytes, with or without its checksum field.
std::vector<flashimage::TemplateField> vdxFields(uint32_t signature, uint16_t ssvid, uint16_t ssdid,
                                                 bool checksum = true);
// Puts into field index the checksum that makes the template's own bytes sum to 0.
void setFileChecksum(std::vector<flashimage::TemplateField>& fields, size_t index);
size_t fieldIndexAt(const std::vector<flashimage::TemplateField>& fields, size_t offset);
