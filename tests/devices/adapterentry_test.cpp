// Adapter entry list: sorted insertion, duplicates, physical port numbers and QoS texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapterentry.h"
#include "case_name.h"
#include "test_ports.h"

namespace {

// Builds adapter entries that differ in the last byte of WWPN and WWNN, adds them to the adapter
// list and reads that byte back, so an insertion order shows as a short row of numbers. Entry
// makes the input and Order collects the result. The list is shared by the whole process, so the
// AdapterList fixture empties it after each of its tests. The plain tests further down add nothing
// to it and check port numbers, null answers and QoS texts on single inputs.
AdapterEntry* Entry(SD_UINT16 deviceId, SD_UINT8 last, SD_UINT16 interfaceType = INTERFACE_TYPE_PHYSICAL)
{
    AdapterEntry* entry = CreateNewAdapter();
    const SD_UINT8 wwpn[8] = {0x21, 0, 0, 0x24, 0xff, 0, 0, last};
    const SD_UINT8 wwnn[8] = {0x20, 0, 0, 0x24, 0xff, 0, 0, last};
    memcpy(entry->WWPN, wwpn, 8);
    memcpy(entry->WWNN, wwnn, 8);
    entry->DeviceID = deviceId;
    entry->InterfaceType = interfaceType;
    return entry;
}

// Follows only the next links from firstDevice, so a broken prev link doesn't show here and needs
// its own check.
std::vector<int> Order()
{
    std::vector<int> order;
    for (AdapterEntry* e = GetAdapterList()->firstDevice; e != nullptr; e = e->next)
        order.push_back(e->WWPN[7]);
    return order;
}

class AdapterList : public ::testing::Test {
protected:
    // Also runs when an ASSERT ends the test early, so no entry stays in the shared list for the
    // next test.
    void TearDown() override { RemoveAllAdaptersFromAdapterList(); }
};

struct InsertCase {
    const char* name;
    SD_UINT16 deviceId;
    // Applies to the entry with last byte 3, which is added second; the other two stay physical.
    SD_UINT16 secondInterface;
    std::vector<int> order;
};

// Each row adds the bytes 1, 3, 2 in that order. In the last row 3 is virtual and lands behind 1,
// while 2 is physical and goes in front of 1, which gives 2, 1, 3.
const InsertCase kInserts[] = {
    {"FibreChannelAscending", 0x2432, INTERFACE_TYPE_PHYSICAL, {1, 2, 3}},
    {"R7VPhysicalDescending", 0x8021, INTERFACE_TYPE_PHYSICAL, {3, 2, 1}},
    {"TamselPhysicalDescending", 0x2031, INTERFACE_TYPE_PHYSICAL, {3, 2, 1}},
    {"TamselVirtualComparesAscending", 0x2031, INTERFACE_TYPE_VIRTUAL, {2, 1, 3}},
};

class SortedInsertion : public AdapterList, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(SortedInsertion, Order)
{
    const InsertCase& c = GetParam();
    ASSERT_EQ(AddAdapterToAdapterList(Entry(c.deviceId, 1)), 0);
    ASSERT_EQ(AddAdapterToAdapterList(Entry(c.deviceId, 3, c.secondInterface)), 0);
    ASSERT_EQ(AddAdapterToAdapterList(Entry(c.deviceId, 2)), 0);
    EXPECT_EQ(Order(), c.order);
    AdapterEntryList* list = GetAdapterList();
    EXPECT_EQ(list->count, 3u);
    EXPECT_EQ(list->firstDevice->prev, nullptr);
    EXPECT_EQ(list->lastDevice->next, nullptr);
    // With three entries, two steps back from the tail must reach the head.
    EXPECT_EQ(list->lastDevice->prev->prev, list->firstDevice);
}

INSTANTIATE_TEST_SUITE_P(Families, SortedInsertion, ::testing::ValuesIn(kInserts), CaseName<InsertCase>);

TEST_F(AdapterList, DuplicateIsRefusedAndStaysWithTheCaller)
{
    ASSERT_EQ(AddAdapterToAdapterList(Entry(0x2532, 1)), 0);
    AdapterEntry* duplicate = Entry(0x2532, 1);
    EXPECT_EQ(AddAdapterToAdapterList(duplicate), -1);
    EXPECT_EQ(GetCountOfEntryInAdapterList(), 1u);
    // A refused entry is not linked into the list, so the fixture's clean-up can't reach it and
    // the caller must delete it.
    EXPECT_EQ(DeleteAdapter(duplicate), 0);
    EXPECT_EQ(AddAdapterToAdapterList(nullptr), -1);
}

TEST_F(AdapterList, CopiedEntryOwnsItsSlots)
{
    AdapterEntry* entry = Entry(0x2071, 4);
    ASSERT_TRUE(AllocateAdapterVPortSlots(entry));
    entry->WindowsVPortArray[5][7] = 0x55;
    ASSERT_EQ(AddNewAdapterToAdapterList(entry), 0);
    AdapterEntry* copy = GetAdapterList()->firstDevice;
    // A different address with the same byte 0x55 shows that the slot was copied. A shared slot
    // would tie the list's copy to an entry that is deleted a few lines below.
    ASSERT_NE(copy->WindowsVPortArray[5], entry->WindowsVPortArray[5]);
    EXPECT_EQ(copy->WindowsVPortArray[5][7], 0x55);
    EXPECT_EQ(AddNewAdapterToAdapterList(entry), -1);
    DeleteAdapter(entry);
    EXPECT_EQ(DeleteAdapterNodeFromAdapterList(copy), 0);
    EXPECT_EQ(GetCountOfEntryInAdapterList(), 0u);
}

TEST_F(AdapterList, RemoveAllOnEmptyListOnlyResets)
{
    EXPECT_EQ(RemoveAllAdaptersFromAdapterList(), 0);
    EXPECT_EQ(GetAdapterList()->firstDevice, nullptr);
    EXPECT_EQ(DetectSupportedAdapter(), 0);
}

struct PhysicalPortCase {
    SD_UINT32 function;
    SD_UINT16 port;
    SD_INT32 expected;
};

// In these rows a port number above 1 comes back unchanged: function 5 with port 2 gives 2. With
// port 0 or 1 the function decides: function 3 with port 0 gives 2, and so does function 1 with
// port 1.
const PhysicalPortCase kPhysicalPorts[] = {
    {0, 0, 1}, {0, 3, 3}, {1, 0, 2}, {1, 1, 2}, {2, 0, 1}, {3, 0, 2}, {4, 0, 0}, {5, 2, 2}, {6, 0, 1}, {7, 5, 5},
};

TEST(AdapterPorts, PhysicalPortNumberFromPciFunction)
{
    for (const PhysicalPortCase& c : kPhysicalPorts) {
        DUZDevice port = MakePort(0x2532);
        // The low three bits hold the PCI function and the bits above them the device, here 3.
        // Function 5 gives 24 | 5 = 29.
        port.DeviceChipProperty.PciSlotNumber = (3u << 3) | c.function;
        port.DeviceChipProperty.PortNumber = c.port;
        EXPECT_EQ(GetAdapterPciPhysicalPortNumber(&port), c.expected) << "function " << c.function << " port "
                                                                       << c.port;
    }
    EXPECT_EQ(GetAdapterPciPhysicalPortNumber(nullptr), -1);
}

TEST(AdapterPorts, NullPortAnswers)
{
    // Null answers are not uniform: this one is 1, the others here are 0, and the physical port
    // number above is -1.
    EXPECT_EQ(GetPortIndex(nullptr), 1);
    EXPECT_EQ(GetNumberOfPortsOnThisHBA(nullptr), 0);
    EXPECT_EQ(GetPortIndexOEM(nullptr), 0);
    EXPECT_EQ(isVirtualPortHBA(nullptr), 0);
    EXPECT_EQ(isFCOeHBA(nullptr), 0);
    EXPECT_EQ(GetAdapterChipRevision(nullptr), 0);
}

struct QoSCase {
    SD_INT16 type, bandwidthType, value;
    SD_UINT32 speed;
    const char* text;
};

// With type 1 and bandwidth type 2 the value is a percentage of the speed times 1.0625 Gibit/s: 8
// * 1.0625 * 50% = 4.25. Speed 1 is printed in Mibit/s, 1062.5 * 50% = 531.25. Bandwidth type 0
// prints the plain percentage.
const QoSCase kQoS[] = {
    {0, 0, 1, 0, "[Low]"},          {0, 0, 3, 0, "[Medium]"},      {0, 0, 7, 0, "[High]"},
    {1, 2, 50, 1, "[531.25 Mibit/s]"}, {1, 2, 0, 8, "[0.00 Gibit/s]"}, {1, 2, 50, 8, "[4.25 Gibit/s]"},
    {1, 0, 40, 8, "[40%]"},         {5, 0, 1, 0, "[Unspecified]"},
};

TEST(AdapterTexts, QoSValue)
{
    for (const QoSCase& c : kQoS) {
        char text[32];
        GetAdapterQoSValue(c.type, c.bandwidthType, c.value, c.speed, text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.type << "/" << c.bandwidthType << "/" << c.value;
    }
    char small[4];
    // Four bytes leave room for three characters and the terminator, so the text is cut and not
    // written past the buffer.
    EXPECT_STREQ(GetAdapterQoSType(1, small, sizeof(small)), "[Ba");
    EXPECT_EQ(GetAdapterLock(1, nullptr, 8), nullptr);
}

}  // namespace
