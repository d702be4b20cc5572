// Working list over a store: order, left-out ports, adapter entries and the property-file gate.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "adapterentry.h"
#include "chiptype.h"
#include "device_fixture.h"
#include "hbaquery.h"

namespace {

using ::testing::ElementsAre;

// Starts the device layer on a store of in-memory adapters and checks which ports reach the
// working list, in what order, and what their adapter entries hold. Tests override port
// properties, NVRAM variables or the property file first and call Startup last, because Startup
// builds the lists from those settings. The expected orders are written either as port names read
// along the links or as instance numbers of the store.
std::string Wwn(const SD_UINT8* w)
{
    return vsim::hexBytes(w, 8, ':');
}

std::vector<std::string> WorkingPortNames()
{
    std::vector<std::string> names;
    for (DUZDevice* d = GetMyDeviceList()->first; d != nullptr; d = d->next)
        names.push_back(Wwn(d->DevicePortProperty.WWN));
    return names;
}

TEST_F(DeviceStoreTest, SortedByPortNameWithSoundLinks)
{
    Add("fc8g");
    SetPort(0, "port.WWN", "21:00:00:24:ff:00:00:02");
    SetPort(1, "port.WWN", "21:00:00:24:ff:00:00:01");
    Startup();
    EXPECT_THAT(WorkingPortNames(), ElementsAre("21:00:00:24:ff:00:00:01", "21:00:00:24:ff:00:00:02"));
    DUZDeviceList* list = GetMyDeviceList();
    // The name check follows only the next links, so the backward links and both ends are checked
    // separately.
    EXPECT_EQ(list->first->prev, nullptr);
    EXPECT_EQ(list->last->prev, list->first);
    EXPECT_EQ(list->last->next, nullptr);
}

TEST_F(DeviceStoreTest, EqualPortNamesKeepDeviceOrder)
{
    Add("fc8g");
    Add("fc8g");
    // Ports 1 and 2 belong to different adapters and share the name ending in 07. They must stay
    // in device order, followed by port 3 with 08 and port 0 with 09.
    SetPort(1, "port.WWN", "21:00:00:24:ff:00:00:07");
    SetPort(2, "port.WWN", "21:00:00:24:ff:00:00:07");
    SetPort(0, "port.WWN", "21:00:00:24:ff:00:00:09");
    SetPort(3, "port.WWN", "21:00:00:24:ff:00:00:08");
    Startup();
    EXPECT_THAT(WorkingInstances(), ElementsAre(1, 2, 3, 0));
}

TEST_F(DeviceStoreTest, LeavesOutNamelessVirtualAndFcoePorts)
{
    Add("fc8g", 4);
    // Port 0 loses both names and is left out; port 1 loses only its port name and stays.
    // Interface types 3 and 4 drop the other two ports.
    SetPort(0, "node.WWN", "00:00:00:00:00:00:00:00");
    SetPort(0, "port.WWN", "00:00:00:00:00:00:00:00");
    SetPort(1, "port.WWN", "00:00:00:00:00:00:00:00");
    SetPort(2, "node.InterfaceType", "3");
    SetPort(3, "node.InterfaceType", "4");
    Startup();
    // The filter applies to the working list and its adapter entries, while the device list still
    // holds all four ports.
    EXPECT_EQ(GetDeviceList()->count, 4u);
    EXPECT_THAT(WorkingInstances(), ElementsAre(1));
    EXPECT_EQ(GetCountOfEntryInAdapterList(), 1u);
}

TEST_F(DeviceStoreTest, CopiesCarryPhysicalPortNumbersAndEntries)
{
    Add("tove", 4);
    Startup();
    ASSERT_EQ(GetMyDeviceList()->count, 4u);
    for (DUZDevice* d = GetMyDeviceList()->first; d != nullptr; d = d->next) {
        AdapterEntry* entry = FindAdapterInAdapterListByDUZDevice(d);
        ASSERT_NE(entry, nullptr);
        // The copy's flash sequence number carries the physical port number, and the adapter entry
        // must repeat it.
        EXPECT_EQ(d->DeviceFlashSequenceNumber, GetAdapterPciPhysicalPortNumber(d));
        EXPECT_EQ(entry->PortNumber, static_cast<SD_UINT32>(d->DeviceFlashSequenceNumber));
        EXPECT_EQ(entry->NVRAMType, 2);
        EXPECT_EQ(entry->vSANBound, -1);
        EXPECT_STREQ(entry->cAdapterState, "Online");
        // Room for 16 hexadecimal digits and the null; the entry's name has no colons, unlike the
        // store's notation.
        char name[17];
        const SD_UINT8* w = d->DevicePortProperty.WWN;
        snprintf(name, sizeof(name), "%02x%02x%02x%02x%02x%02x%02x%02x", w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        EXPECT_STREQ(entry->cPortName, name);
        ASSERT_NE(entry->WindowsVPortArray[0], nullptr);
        EXPECT_EQ(GetNumberOfPortsOnThisHBA(d), 4);
    }
}

struct GateFileCase {
    const char* name;
    const char* row;       // the property-file row for the adapter's NVRAM IDs
    SD_UINT32 enabled;
    const char* description;
};

// The enable test looks for "TRUE" anywhere in the field and minds the case: "NOTTRUEX" enables,
// "True" does not. A disabled row still supplies its description, while a file without a matching
// row leaves it empty.
const GateFileCase kGateFiles[] = {
    {"TrueWithCrLf", "0x0123,0x1077,2532,Board by NVRAM IDs,TRUE\r\n", 1, "Board by NVRAM IDs"},
    {"TrueMidWord", "0x0123,0x1077,2532,Board,NOTTRUEX\n", 1, "Board"},
    {"MixedCaseTrue", "0x0123,0x1077,2532,Board,True\n", 0, "Board"},
    {"False", "0x0123,0x1077,2532,Board,FALSE\n", 0, "Board"},
    {"OtherIds", "0x015D,0x1077,2532,PCI IDs,TRUE\n", 0, ""},
};

class PropertyFileGate : public DeviceStoreTest, public ::testing::WithParamInterface<GateFileCase> {};

TEST_P(PropertyFileGate, LookupByNvramIdsWhileEntryShowsPciIds)
{
    const GateFileCase& c = GetParam();
    Add("fc8g", 1);
    // The NVRAM ID 0x0123 differs from the PCI ID 0x015D on purpose, so the result shows which one
    // is used: the file is searched by the NVRAM IDs, and the entry keeps showing the PCI ones.
    SetNvramVariable(0, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID, 0x0123);
    SetNvramVariable(0, SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID, 0x1077);
    WriteConfigFile("adapters.properties", c.row);
    Startup();
    ASSERT_EQ(GetMyDeviceList()->count, 1u);
    AdapterEntry* entry = FindAdapterInAdapterListByDUZDevice(GetMyDeviceList()->first);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->EnableStatus, c.enabled);
    EXPECT_STREQ(entry->Description, c.description);
    EXPECT_EQ(entry->SubSystemID, 0x015D);
    EXPECT_EQ(entry->SubVendorID, 0x1077);
}

INSTANTIATE_TEST_SUITE_P(Rows, PropertyFileGate, ::testing::ValuesIn(kGateFiles),
                         [](const ::testing::TestParamInfo<GateFileCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceStoreTest, MissingPropertyFileDisablesEveryEntry)
{
    Add("corsac");
    Startup();
    // A missing file neither stops Startup nor shortens the working list; both ports are there,
    // with their entries disabled.
    ASSERT_EQ(GetMyDeviceList()->count, 2u);
    for (AdapterEntry* e = GetAdapterList()->firstDevice; e != nullptr; e = e->next) {
        EXPECT_EQ(e->EnableStatus, 0u);
        EXPECT_STREQ(e->Description, "");
    }
}

}  // namespace
