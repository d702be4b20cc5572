// Update gate: one table of (adapter, port, all-ports, IDs, interface) against the option code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "adapterentry.h"
#include "case_name.h"
#include "devicelist.h"
#include "port_list_fixture.h"
#include "updategate.h"
#include "workinglist.h"

namespace {

// Builds one adapter's ports in the global working and adapter lists and checks the option code
// the update gate gives for one of them. A table row holds the IDs, the number of ports, the asked
// port and the all-ports flag with the expected code. Build links ports 1 to n and keeps the asked
// port as a separate record at index 0, so the gate receives a record that is not itself in the
// list and must find its counterpart by name.
struct GateCase {
    const char* name;
    SD_UINT16 deviceId;
    SD_UINT16 ssvid;
    SD_UINT16 ssdid;
    int ports;         // ports of the adapter in the working list
    int port;          // the asked port's index (1-based)
    SD_INT32 allPorts;
    SD_UINT32 supported;
    SD_UINT16 interfaceType;  // of the asked port
    bool listed;              // the asked port is in the working list
    SD_INT32 code;
};

// With the flag off, the four ports of the 0x2081 adapter get four different codes; with it on,
// ports 2 to 4 change and port 1 stays UPDATE_PORT. The 0x1137/0x004A board gives port 3 its
// all-ports code although the flag is 0. For chip 0x2312 the subsystem IDs decide: with
// 0x1014/0x027D port 1 is updated and port 2 skipped, with 0x8086/0x34BC it is the other way
// round.
const GateCase kGate[] = {
    {"SinglePort8Gb", 0x2532, 0x1077, 0x015C, 1, 1, 0, 1, 1, true, UPDATE_PORT},
    {"TwoPort16GbPort1", 0x2031, 0x1077, 0x0256, 2, 1, 0, 1, 1, true, UPDATE_PORT},
    {"TwoPort16GbPort2", 0x2031, 0x1077, 0x0256, 2, 2, 0, 1, 1, true, UPDATE_SKIP_SECOND_PORT},
    {"TwoPort16GbPort2All", 0x2031, 0x1077, 0x0256, 2, 2, 1, 1, 1, true, UPDATE_SECOND_PORT_ALL_PORTS},
    {"FourPortPort1", 0x2081, 0x1077, 0x0310, 4, 1, 0, 1, 1, true, UPDATE_PORT},
    {"FourPortPort2", 0x2081, 0x1077, 0x0310, 4, 2, 0, 1, 1, true, UPDATE_SKIP_SECOND_PORT},
    {"FourPortPort3", 0x2081, 0x1077, 0x0310, 4, 3, 0, 1, 1, true, UPDATE_ODD_PORT_NOT_ALL_PORTS},
    {"FourPortPort4", 0x2081, 0x1077, 0x0310, 4, 4, 0, 1, 1, true, UPDATE_SKIP_EVEN_PORT},
    {"FourPortPort1All", 0x2081, 0x1077, 0x0310, 4, 1, 1, 1, 1, true, UPDATE_PORT},
    {"FourPortPort2All", 0x2081, 0x1077, 0x0310, 4, 2, 1, 1, 1, true, UPDATE_SECOND_PORT_ALL_PORTS},
    {"FourPortPort3All", 0x2081, 0x1077, 0x0310, 4, 3, 1, 1, 1, true, UPDATE_PORT_ALL_PORTS},
    {"FourPortPort4All", 0x2081, 0x1077, 0x0310, 4, 4, 1, 1, 1, true, UPDATE_EVEN_PORT_ALL_PORTS},
    {"BoardForcingAllPorts", 0x2532, 0x1137, 0x004A, 4, 3, 0, 1, 1, true, UPDATE_PORT_ALL_PORTS},
    {"Unsupported", 0x2031, 0x1077, 0x0256, 2, 1, 0, 0, 1, true, UPDATE_NOT_SUPPORTED},
    {"FcoeFunction", 0x8001, 0x1077, 0x015E, 2, 1, 0, 1, 4, true, UPDATE_FCOE_FUNCTION},
    {"Chip2431", 0x2431, 0x1077, 0x0137, 2, 1, 0, 1, 1, true, UPDATE_NOT_SUPPORTED},
    {"NotInWorkingList", 0x2031, 0x1077, 0x0256, 2, 1, 0, 1, 1, false, UPDATE_NOT_SUPPORTED},
    {"OlderChip", 0x2312, 0x1077, 0x0100, 2, 2, 0, 1, 1, true, UPDATE_PORT},
    {"SingleBiosFirstPortCarries", 0x2312, 0x1014, 0x027D, 2, 1, 0, 1, 1, true, UPDATE_PORT},
    {"SingleBiosFirstPortOther", 0x2312, 0x1014, 0x027D, 2, 2, 0, 1, 1, true, UPDATE_SKIP_SECOND_PORT},
    {"SingleBiosSecondPortCarries", 0x2312, 0x8086, 0x34BC, 2, 2, 0, 1, 1, true, UPDATE_PORT},
    {"SingleBiosSecondPortOther", 0x2312, 0x8086, 0x34BC, 2, 1, 0, 1, 1, true, UPDATE_SKIP_SECOND_PORT},
    {"SingleBiosThirdGroup", 0x2312, 0x1077, 0x0134, 2, 1, 0, 1, 1, true, UPDATE_NOT_SUPPORTED},
};

class UpdateGate : public ::testing::TestWithParam<GateCase> {
protected:
    void TearDown() override
    {
        // Both lists outlive the test object, and the working list points into ports_, so they
        // must be emptied before the next case.
        RemoveAllAdaptersFromAdapterList();
        InitMyDeviceList();
    }

    // Builds one adapter's ports in the working list with their entries; returns the asked port.
    DUZDevice* Build(const GateCase& c)
    {
        // Sized once, before any port is linked: LinkPort stores element addresses, which a later
        // growth of the vector would invalidate.
        ports_.assign(static_cast<size_t>(c.ports) + 1, DUZDevice{});
        for (int i = 0; i <= c.ports; ++i) {
            DUZDevice& d = ports_[static_cast<size_t>(i)];
            memset(&d, 0, sizeof(d));
            d.DeviceNumber = static_cast<SD_UINT32>(i);
            d.DeviceChipProperty.DeviceID = c.deviceId;
            d.DeviceChipProperty.SubVendorID = c.ssvid;
            d.DeviceChipProperty.SubSystemID = c.ssdid;
            d.DeviceChipProperty.PortNumber = static_cast<SD_UINT16>(i == 0 ? c.port : i);
            d.DeviceNodeProperty.InterfaceType = 1;
            // A last byte of 0xEE matches none of the listed ports, whose last bytes are 1 to 4,
            // and so makes the asked port unknown to the working list.
            SD_UINT8 port = static_cast<SD_UINT8>(i == 0 ? (c.listed ? c.port : 0xEE) : i);
            const SD_UINT8 node[8] = {0x20, 0, 0, 0x11, 0x22, 0, 0, port};
            const SD_UINT8 name[8] = {0x21, 0, 0, 0x11, 0x22, 0, 0, port};
            memcpy(d.DeviceNodeProperty.WWN, node, 8);
            memcpy(d.DevicePortProperty.WWN, name, 8);
            if (i == 0)
                continue;
            // Only the asked port takes the case's interface type; its neighbours stay at 1.
            if (i == c.port)
                d.DeviceNodeProperty.InterfaceType = c.interfaceType;
            // Index 0 is skipped above because it shares its names with a listed port and would
            // add a second entry for it.
            AddEntry(d, c.supported);
            LinkPort(&d);
        }
        DUZDevice* asked = &ports_[0];
        asked->DeviceNodeProperty.InterfaceType = c.interfaceType;
        // An unlisted port still gets an adapter entry, so the refusal comes from the working list
        // and not from missing support.
        if (!c.listed)
            AddEntry(*asked, c.supported);
        return asked;
    }

private:
    // Returns void because the ASSERT macros leave the function with a plain return; a failure
    // here ends the helper, not Build.
    void AddEntry(const DUZDevice& d, SD_UINT32 supported)
    {
        AdapterEntry* entry = NewAdapterEntry(d, "KX-GATE-1", supported);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(AddAdapterToAdapterList(entry), 0);
    }

    std::vector<DUZDevice> ports_;
};

TEST_P(UpdateGate, Code)
{
    const GateCase& c = GetParam();
    DUZDevice* asked = Build(c);
    EXPECT_EQ(CheckAdapterFlashUpdateStatus(asked, c.allPorts), c.code);
}

INSTANTIATE_TEST_SUITE_P(Ports, UpdateGate, ::testing::ValuesIn(kGate), CaseName<GateCase>);

TEST(UpdateGateEdges, NullPortIsNotSupported)
{
    // Null pointers get the ordinary refusal values, so callers need no check of their own before
    // asking.
    EXPECT_EQ(CheckAdapterFlashUpdateStatus(nullptr, 0), UPDATE_NOT_SUPPORTED);
    EXPECT_EQ(CheckPortUpdateOption(nullptr, 1), UPDATE_NOT_SUPPORTED);
    EXPECT_EQ(isAdapterSupported(nullptr, nullptr), 0);
}

}  // namespace
