// Boot-device settings: the FC boot answer from NVRAM and targets, the iSCSI boot mode, and the SAN answer.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "bootdevice.h"
#include "fakeflash.h"
#include "template_fixture.h"
#include "texts.h"

namespace {

// Checks the boot settings of FC and iSCSI ports and the combined SAN answer. The tests prepare
// their sources before each call: numbered template variables, the bytes of flash region 0x65, and
// this list, which the fake target lookup below serves by index. The list, the variables and the
// IA64 flag are globals, so leftovers of one case would change the next.
std::vector<DISCTARGETPROPERTY> g_targets;

}  // namespace

extern "C" SD_UINT32 SDGetDiscTargetProperty(int, SD_UINT16, SD_UINT16 index, SD_UINT16, DISCTARGETPROPERTY* property)
{
    if (index >= g_targets.size())
        return SDERR_INVALID_PARAMETER;
    *property = g_targets[index];
    return 0;
}

namespace {

const SD_UINT8 kTargetWwn[8] = {0x50, 0x06, 0x01, 0x60, 0x3B, 0xA0, 0x11, 0x22};

class Boot : public TemplateTest {
protected:
    void TearDown() override
    {
        g_bIsIA64Host = 0;
        g_targets.clear();
        TemplateTest::TearDown();
    }

    // Adds the target both to the lookup's list and to the end of the port's linked list, so that
    // with a single port the index in one matches the position in the other. The port only points
    // to the entry, which targets_ owns.
    void AddTarget(DUZDevice* port, bool boots)
    {
        DISCTARGETPROPERTY property;
        memset(&property, 0, sizeof(property));
        memcpy(property.PortWWN, kTargetWwn, 8);
        g_targets.push_back(property);
        targets_.emplace_back();
        DUZTarget* t = &targets_.back();
        memset(t, 0, sizeof(*t));
        t->TargetAgentFlags = boots ? 0x2 : 0;
        t->TargetFlags = boots ? 0x1 : 0;
        if (port->TargetList.last != nullptr)
            port->TargetList.last->next = t;
        else
            port->TargetList.first = t;
        port->TargetList.last = t;
        port->TargetList.count++;
    }

    void BootName(const SD_UINT8* name)
    {
        for (uint32_t i = 0; i < 8; ++i)
            g_templateVariables[72 + i] = name[i];
    }

    // A deque, because the ports' lists hold pointers to the entries and growing a vector could
    // move them.
    std::deque<DUZTarget> targets_;
};

TEST_F(Boot, FcSettings)
{
    const SD_UINT8 zero[8] = {0};
    struct Case {
        bool ia64;
        uint32_t selectable;  // variable 60, or 92 on an EFI host
        const SD_UINT8* name;
        int targets;  // -1 none, 0 one that does not boot, 1 one that boots
        SD_INT32 answer;
    };
    // A selectable boot needs a target that boots: with one, even an all-zero name answers 1,
    // while a matching name with a target that does not boot answers 0.
    const Case cases[] = {
        {false, 0, kTargetWwn, 1, 0}, {false, 1, zero, -1, 0}, {false, 1, zero, 1, 1},
        {false, 1, kTargetWwn, 1, 1}, {false, 1, kTargetWwn, 0, 0}, {true, 1, kTargetWwn, 1, 1},
        {true, 0, kTargetWwn, 1, 0},
    };
    for (const Case& c : cases) {
        // The ports go before targets_, whose entries their lists point to.
        ClearPorts();
        g_targets.clear();
        targets_.clear();
        g_templateVariables.clear();
        g_bIsIA64Host = c.ia64;
        DUZDevice* port = AddPort(0x2261);
        g_templateVariables[c.ia64 ? 92 : 60] = c.selectable;
        BootName(c.name);
        if (c.targets >= 0)
            AddTarget(port, c.targets == 1);
        EXPECT_EQ(GetFCBootConfigInfo(port), c.answer) << c.ia64 << c.selectable << c.targets;
        EXPECT_EQ(IsConfigureToBootFromSAN(port), c.answer);
    }
    EXPECT_EQ(GetFCBootConfigInfo(nullptr), 0);
}

TEST_F(Boot, ParametersOfEachHost)
{
    DUZDevice* port = AddPort(0x2261);
    // The low byte of 0x100 + v is v itself here, e.g. 0x13A for 58, so each expected value below
    // names the variable it came from and shows that the upper byte is dropped.
    for (uint32_t v = 58; v <= 124; ++v)
        g_templateVariables[v] = 0x100 + v;
    HBAParameters p;
    memset(&p, 0, sizeof(p));
    ASSERT_EQ(GetAdapterBootDeviceInfo(port, &p), 0);
    EXPECT_EQ(p.DisableBIOS, 58u);
    EXPECT_EQ(p.BootPortName[7], 79u);
    EXPECT_EQ(p.Alt3BootLunNumber, 124u);
    EXPECT_EQ(p.BootNodeName[0], 0u);
    g_bIsIA64Host = 1;
    DUZDevice old = MakePort(0x6322);
    memset(&p, 0, sizeof(p));
    ASSERT_EQ(GetBootDeviceInfo(&old, &p, INITIAL_MODE), 0);
    EXPECT_EQ(p.ForceWorldLogin, 96u);
    EXPECT_EQ(p.BootPortName[0], 84u);
    EXPECT_EQ(p.BootNodeName[0], 72u);
    EXPECT_EQ(GetAdapterBootDeviceInfo(nullptr, &p), 8);
}

TEST_F(Boot, IscsiMode)
{
    struct Case {
        uint16_t deviceId;
        uint8_t port;
        uint16_t flags;
        SD_INT32 status;
        SD_INT32 mode;
    };
    const Case cases[] = {
        {0x8021, 1, 0x0500, 0, 4}, {0x8021, 2, 0x0200, 0, 2}, {0x8021, 5, 0x0200, 0, 4},
        {0x8031, 1, 0x0200, 7, -1}, {0x8044, 1, 0x0200, 7, -1},
    };
    for (const Case& c : cases) {
        ResetFake();
        ClearPorts();
        DUZDevice* port = AddPort(c.deviceId, "KX-TPL-1", c.port);
        std::vector<uint8_t> region(0x1000, 0);
        // Each port's block is 1024 bytes, so port 2 has its flags at 944 + 1024 = 1968, low byte
        // first. Port 5 falls back to port 1's place, yet must answer 4 and not the 2 that 0x0200
        // gives port 2.
        size_t at = 944 + 1024 * (c.port >= 1 && c.port <= 4 ? c.port - 1 : 0);
        region[at] = static_cast<uint8_t>(c.flags);
        region[at + 1] = static_cast<uint8_t>(c.flags >> 8);
        g_fake.regions[0x65] = region;
        // Preset to -1 so that a call refused with status 7 shows that it leaves the mode alone.
        SD_INT32 mode = -1;
        EXPECT_EQ(GetiSCSIBootConfigInfo(port, &mode), c.status);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(IsConfigureToBootFromSAN(port), c.mode >= 1 ? 1 : 0);
    }
}

TEST_F(Boot, ManyPortAdapterAsksEveryPort)
{
    DUZDevice* first = AddPort(0x8021, "KX-BOOT", 1);
    AddPort(0x8021, "KX-BOOT", 2);
    DUZDevice* third = AddPort(0x8021, "KX-BOOT", 3);
    std::vector<uint8_t> region(0x1000, 0);
    // The high flag byte of port 3, at 944 + 2 * 1024 + 1; the question put to the first port must
    // find it.
    region[944 + 2048 + 1] = 0x03;
    g_fake.regions[0x65] = region;
    EXPECT_EQ(IsConfigureToBootFromSAN(first), 1);
    EXPECT_EQ(IsConfigureToBootFromSAN(third), 1);
    g_fake.regions[0x65] = std::vector<uint8_t>(0x1000, 0);
    EXPECT_EQ(IsConfigureToBootFromSAN(first), 0);
    DUZDevice small = MakePort(0x2432);
    EXPECT_EQ(IsConfigureToBootFromSAN(&small), 0);
}

}  // namespace
