/*
 * Sets up what the template tests run against: ports in the working list, scripted answers to
 * NVRAM reads, and template files in a directory that is emptied for each test. SetUp resets the
 * fake flash and the scripted IDs, then points the configuration path at the new directory;
 * AddPort and WriteTemplate fill the scene afterwards. The two ID globals feed both the NVRAM
 * answer and the chip properties of a port, so a test that wants other IDs sets them before
 * AddPort. The free functions build templates as field lists and work on them by byte offset.
 */
#include "template_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "../devices/port_list_fixture.h"
#include "adapterentry.h"
#include "cmdline.h"
#include "fakeflash.h"
#include "oss.h"
#include "workinglist.h"

uint16_t g_templateVendorId = 0x1077;
uint16_t g_templateDeviceId = 0x02E1;
std::map<uint32_t, uint32_t> g_templateVariables;

// Entries of g_templateVariables win over the two ID globals, and a variable known to neither
// reads as 0. The handle and NVRAM arguments are ignored, so two ports cannot answer differently.
extern "C" SD_UINT32 SDGetVariableValue(int, SD_PUINT8, SD_UINT32 variable)
{
    auto found = g_templateVariables.find(variable);
    if (found != g_templateVariables.end())
        return found->second;
    if (variable == SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID)
        return g_templateVendorId;
    return variable == SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID ? g_templateDeviceId : 0;
}

void TemplateTest::SetUp()
{
    ResetFake();
    g_templateVendorId = 0x1077;
    g_templateDeviceId = 0x02E1;
    g_templateVariables.clear();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests have slashes in their names, which would nest directories:
    // "Cases/VdxUpdate.AllPorts/Older" becomes "Cases_VdxUpdate.AllPorts_Older".
    for (char& c : name)
        if (c == '/')
            c = '_';
    dir_ = std::string(KESTRA_TEST_TMP) + "/templates/" + name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    OSSSetConfigPath(dir_.c_str(), static_cast<SD_UINT32>(dir_.size() + 1));
    InitMyDeviceList();
}

void TemplateTest::TearDown() { ClearPorts(); }

void TemplateTest::ClearPorts()
{
    // The lists go first because LinkPort was handed pointers into ports_; clearing the deque
    // earlier would leave them dangling.
    RemoveAllAdaptersFromAdapterList();
    InitMyDeviceList();
    ports_.clear();
}

DUZDevice* TemplateTest::AddPort(uint16_t deviceId, const std::string& serial, uint8_t portIndex)
{
    // A deque keeps its elements in place on push_back, so the pointers given to the list and to
    // callers stay valid as ports are added.
    ports_.push_back(MakePort(deviceId));
    DUZDevice* d = &ports_.back();
    // The size already counts the new port: the second one gets DeviceNumber 1 but 2 in byte 5 of
    // its names, which keeps the names distinct even at equal port indexes.
    d->DeviceNumber = static_cast<SD_UINT32>(ports_.size() - 1);
    d->DeviceChipProperty.PortNumber = portIndex;
    d->DeviceChipProperty.SubVendorID = g_templateVendorId;
    d->DeviceChipProperty.SubSystemID = g_templateDeviceId;
    const SD_UINT8 node[8] = {0x20, 0, 0, 0x11, 0x22, static_cast<SD_UINT8>(ports_.size()), 0, portIndex};
    const SD_UINT8 wwpn[8] = {0x21, 0, 0, 0x11, 0x22, static_cast<SD_UINT8>(ports_.size()), 0, portIndex};
    memcpy(d->DeviceNodeProperty.WWN, node, 8);
    memcpy(d->DevicePortProperty.WWN, wwpn, 8);
    AddAdapterToAdapterList(NewAdapterEntry(*d, serial.c_str(), 1));
    LinkPort(d);
    return d;
}

std::string TemplateTest::WriteTemplate(const std::string& name, const std::string& text, uint16_t ssvid,
                                        uint16_t ssdid)
{
    char folder[16];
    snprintf(folder, sizeof folder, "x%04Xx%04X", ssvid, ssdid);
    std::filesystem::create_directories(dir_ + "/" + folder);
    std::string path = dir_ + "/" + folder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Fields at fixed byte offsets; the gaps up to length are reserved bytes of value 0.
std::vector<flashimage::TemplateField> layout(const std::map<size_t, flashimage::TemplateField>& at, size_t length)
{
    std::vector<flashimage::TemplateField> fields;
    // Offsets in the map must not fall inside an earlier field, since such a field would be passed
    // over. A gap of 4 bytes or more becomes text fields of at most 512 characters, a shorter one
    // single bytes: 4588 free bytes give eight fillers of 512 and one of 492.
    for (size_t offset = 0; offset < length;) {
        auto found = at.find(offset);
        if (found != at.end()) {
            fields.push_back(found->second);
            offset += found->second.width / 8 + found->second.chars;
        } else {
            auto next = at.lower_bound(offset);
            size_t gap = (next != at.end() ? next->first : length) - offset;
            if (gap >= 4) {
                size_t chars = gap < 512 ? gap : 512;
                fields.push_back(flashimage::textField("Filler", chars, ""));
                offset += chars;
            } else {
                fields.push_back(flashimage::numberField("Reserved byte", 8, 0));
                offset++;
            }
        }
    }
    return fields;
}

std::vector<flashimage::TemplateField> vdxFields(uint32_t signature, uint16_t ssvid, uint16_t ssdid, bool checksum)
{
    std::map<size_t, flashimage::TemplateField> at = {
        {0, flashimage::numberField("Signature", 32, signature)},
        {4, flashimage::numberField("Test Version Number", 8, 4)},
        {5, flashimage::numberField("SubMinor Version Number", 8, 3)},
        {6, flashimage::numberField("Minor Version Number", 8, 2)},
        {7, flashimage::numberField("Major Version Number", 8, 1)},
        {12, flashimage::numberField("Length in words", 32, 16)},
        {16, flashimage::numberField("Subsystem Vendor ID", 16, ssvid)},
        {18, flashimage::numberField("Subsystem Device ID", 16, ssdid)},
        {20, flashimage::textField("Board name", 8, "VDXBOARD")},
    };
    at[8] = checksum ? flashimage::numberField("Checksum", 32, 0x12345678) : flashimage::numberField("Reserved word", 32, 0);
    return layout(at, 64);
}


void setFileChecksum(std::vector<flashimage::TemplateField>& fields, size_t index)
{
    // The old value must not enter the sum. The sealed bytes are then read back in little-endian
    // order.
    fields[index].value = 0;
    flashimage::Bytes table = flashimage::tableBytes(fields, {});
    size_t pos = flashimage::fieldByteOffset(fields, index);
    flashimage::sealTable(table, pos, 0, table.size());
    fields[index].value = static_cast<uint32_t>(table[pos] | table[pos + 1] << 8 | table[pos + 2] << 16 |
                                                static_cast<uint32_t>(table[pos + 3]) << 24);
}

// Returns fields.size() when no field starts at the offset; callers that index with the result
// directly must name an existing one.
size_t fieldIndexAt(const std::vector<flashimage::TemplateField>& fields, size_t offset)
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (flashimage::fieldByteOffset(fields, i) == offset)
            return i;
    return fields.size();
}
