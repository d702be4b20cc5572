// Property queries of a port: version texts, status texts, serial numbers, lock-down mode, remote ports and
// capability bits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "device_fixture.h"
#include "drivercaps.h"
#include "hbaquery.h"
#include "remoteport.h"
#include "test_ports.h"
#include "versiontests.h"

namespace {

using TextTest = SD_INT32 (*)(const char*);

// One version text and the answer a version test must give. A null text is allowed, since some
// rows check exactly that.
struct VersionCase {
    const char* name;
    TextTest test;
    const char* text;
    SD_INT32 expected;
};

const VersionCase kVersions[] = {
    {"LinuxSpeedFirstAbove8", isLinuxDriverWithSupportedSpeed, "10.02.08.100-k", 1},
    {"LinuxSpeedFourthAbove0", isLinuxDriverWithSupportedSpeed, "8.07.00.48", 1},
    {"LinuxSpeedThreeFieldsOld", isLinuxDriverWithSupportedSpeed, "8.04.00", 0},
    {"LinuxSpeedSecondAbove8", isLinuxDriverWithSupportedSpeed, "8.09", 1},
    {"LinuxSpeedNull", isLinuxDriverWithSupportedSpeed, nullptr, 0},
    {"EsxSpeed", isEsxDriverWithSupportedSpeed, "4.1", 1},
    {"EsxSpeedOld", isEsxDriverWithSupportedSpeed, "3.9", 0},
    {"VmwareNoMark", isVMwareSpecificInboxDriver, "7.08.0033.1", 0},
    {"VmwareMarkSplitsFields", isVMwareSpecificInboxDriver, "7.08-vm33.1", 1},
    {"VmwareInboxFields", isVMwareSpecificInboxDriver, "7.08.0033.1-vmw", 1},
    {"VmwareOtherThird", isVMwareSpecificInboxDriver, "7.08.0034.1-vmw", 0},
    {"VmwareNull", isVMwareSpecificInboxDriver, nullptr, -1},
    {"FecFirmware", isFirmwareWithFECSupport, "8.05.63", 1},
    {"FecFirmwareOld", isFirmwareWithFECSupport, "7.04.00", 0},
    {"FcoeStatsMajor", isFCoELinkStatsSupport, "6.0", 1},
    {"FcoeStatsMinor", isFCoELinkStatsSupport, "5.2.1", 1},
    {"FcoeStatsOldMinor", isFCoELinkStatsSupport, "5.1", 0},
    {"FcodeThreeFields", isFcodeVersion, "4.16.0", 1},
    {"FcodeTwoFields", isFcodeVersion, "4.16", 0},
    {"Win2k8Exact", isWindowsServer2k8InboxDriver, "9.1.4.6", 1},
    {"Win2k8Fields", isWindowsServer2k8InboxDriver, "9.1.4.55", 1},
    {"Win2k8Other", isWindowsServer2k8InboxDriver, "9.1.5.5", 0},
    {"Win2k8Null", isWindowsServer2k8InboxDriver, nullptr, -1},
};

class VersionText : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionText, Answers)
{
    EXPECT_EQ(GetParam().test(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, VersionText, ::testing::ValuesIn(kVersions), CaseName<VersionCase>);

// The second argument of isSupportedBIOSVersion moves the limit: "1.30" is refused with 0 and
// accepted with 1. "1.9" is still refused with 1, because the minor field counts as the number 9,
// below 30, and not as a decimal fraction. The FEC driver test answers 1 for null, the opposite of
// most tests here.
TEST(VersionTexts, BiosAndFecDriverVersions)
{
    EXPECT_EQ(isSupportedBIOSVersion("2.00", 0), 1);
    EXPECT_EQ(isSupportedBIOSVersion("1.54", 0), 1);
    EXPECT_EQ(isSupportedBIOSVersion("1.30", 0), 0);
    EXPECT_EQ(isSupportedBIOSVersion("1.30", 1), 1);
    EXPECT_EQ(isSupportedBIOSVersion("1.9", 1), 0);
    EXPECT_EQ(isSupportedBIOSVersion(nullptr, 0), -1);
    EXPECT_EQ(isWindowsServerFECImplDriverVersion("9.1.11.27", 9), 1);
    EXPECT_EQ(isWindowsServerFECImplDriverVersion("9.2.12.25", 9), 0);
    EXPECT_EQ(isWindowsServerFECImplDriverVersion(nullptr, 0), 1);
}

TEST(VersionTexts, CallerTextIsUnchanged)
{
    // A writable array, not a literal, so that a parser which cut the text into fields in place
    // would show up as a changed string.
    char text[] = "8.07.00.48-k";
    isLinuxDriverWithSupportedSpeed(text);
    EXPECT_STREQ(text, "8.07.00.48-k");
}

TEST(RevisionWords, ChipRevisionNamesPciTexts)
{
    // The second argument selects the naming table: revision 2 is B0 with 21 but A1 with 15. Where
    // no name is known, as with 25, only the hexadecimal number is returned.
    EXPECT_STREQ(GetFCChipVersionMappingStr(2, 21), "0x2(B0)");
    EXPECT_STREQ(GetFCChipVersionMappingStr(2, 15), "0x2(A1)");
    EXPECT_STREQ(GetFCChipVersionMappingStr(2, 25), "0x2");
    EXPECT_STREQ(GetFCChipVersionMappingStr(0x5C, 3), "0x5c(D0)");
    char text[20];
    // Only the low part of the value gives the width: 0x10008 reads as x8 despite the higher bit.
    // A width such as 3, which has no name, yields a text and not an error.
    GetPCIWidthString(0x10008, text, sizeof(text));
    EXPECT_STREQ(text, "x8");
    GetPCIWidthString(3, text, sizeof(text));
    EXPECT_STREQ(text, "Unknown Width");
    GetPCISpeedString(4, text, sizeof(text));
    EXPECT_STREQ(text, "16.0 Gbps");
    EXPECT_EQ(GetPCISpeedString(1, nullptr, 0), -1);
}

TEST(RevisionWords, FamilyWord)
{
    // Pairs of device ID and family word. 0x2312 is the case that belongs to no numbered family
    // and gets 0, which keeps it apart from the -1 returned for a null port.
    const std::pair<SD_UINT16, SD_INT32> kWords[] = {{0x2532, 4}, {0x8001, 5}, {0x8021, 6}, {0x8031, 7},
                                                     {0x2031, 8}, {0x2071, 9}, {0x8044, 10}, {0x2081, 11},
                                                     {0x2432, 1}, {0x5432, 2}, {0x8432, 3}, {0x2312, 0}};
    for (const auto& word : kWords) {
        DUZDevice port = MakePort(word.first);
        EXPECT_EQ(Get4GbAnd8GbNXCType(&port), word.second) << std::hex << word.first;
    }
    // The subsystem IDs can override the chip: 0x2532 alone answers 4, but as board 0x1014:0x0165
    // it answers 1.
    DUZDevice mezz = MakePort(0x2532, 0x1014, 0x0165);
    EXPECT_EQ(Get4GbAnd8GbNXCType(&mezz), 1);
    EXPECT_EQ(Get4GbAnd8GbNXCType(nullptr), -1);
}

TEST(Capabilities, AttributeAndBootImageBits)
{
    DUZDevice port = MakePort(0x2081);
    // Sets only bit 31, so the three negative checks below show that the other capabilities do not
    // react to it. The constant is unsigned because the shift would reach the sign bit of a 32-bit
    // int.
    port.DeviceDriverProperty.Attributes = 1u << 31;
    EXPECT_TRUE(CoreIsDriverWithIOThrottlingSupport(&port));
    EXPECT_FALSE(CoreIsDriverWithLockdownSupport(&port));
    EXPECT_FALSE(CoreIsDriverWithVirtualLaneSupport(&port));
    EXPECT_FALSE(CoreIsDriverWithSanCongMgmtSupport(&port));
    // 0x0A has bits 1 and 3 set. Going to 0x08 below removes bit 1 alone, and that is enough to
    // turn the EFI answer off.
    port.DeviceNodeProperty.BIValid = 0x0A;
    EXPECT_TRUE(CoreIsBiosAvailableWithAdapter(&port));
    EXPECT_TRUE(CoreIsEfiAvailableWithAdapter(&port));
    port.DeviceNodeProperty.BIValid = 0x08;
    EXPECT_FALSE(CoreIsEfiAvailableWithAdapter(&port));
    EXPECT_FALSE(CoreIsDriverWithRemotePortInfoSupport(nullptr));
}

TEST_F(DeviceStoreTest, SerialNumberFromVpdForNewerChips)
{
    // Three adapters for three sources: a corsac with its flash, a corsac whose flash is removed,
    // and an older fc2g. All get the same node serial, so any other text must have come from
    // elsewhere.
    Add("corsac", 1);
    Add("corsac", 1);
    Add("fc2g", 1);
    for (uint32_t instance : {0u, 1u, 2u})
        SetPort(instance, "node.SerialNumber", "NODE-SERIAL");
    vsim::Adapter erased;
    ASSERT_TRUE(store().loadAdapter(store().adapterIds()[1], erased));
    // Taking away the flash directory leaves this adapter without VPD data to read. The query must
    // then fall back to the node serial and not return an empty text or an error.
    std::filesystem::remove_all(dir() + "/adapters/" + erased.id + "/flash");
    Startup();
    char serial[ADAPTER_SERIAL_SIZE];
    GetSerialNo(DeviceNumber(0), serial);
    EXPECT_STRNE(serial, "NODE-SERIAL");
    EXPECT_STRNE(serial, "");
    GetSerialNo(DeviceNumber(1), serial);
    EXPECT_STREQ(serial, "NODE-SERIAL");
    GetSerialNo(DeviceNumber(2), serial);
    EXPECT_STREQ(serial, "NODE-SERIAL");
    // The buffer still holds the previous serial at this point, so the check also proves that a
    // null port overwrites it.
    GetAdapterSerialNo(nullptr, serial);
    EXPECT_STREQ(serial, "N/A");
}

// The port and link states go into the store, while deviceStatus is put straight into the port
// object; the text depends on both, and on the chip family of the preset.
struct StatusCase {
    const char* name;
    const char* preset;
    SD_INT32 deviceStatus;
    int portState, link1, link2, link3;
    const char* text;
};

// With a status word of 0 the port state decides, and state 2 reads "Loop down" on fc2g but "Link
// Down" on r7v. With status 1 and port state 3 the link words pick the reason: LinkState2 of 4
// gives the 4Gb mismatch and 1 a missing SFP, while LinkState1 of 2 means waiting for login. A
// word that fits no case, such as 0x40, becomes "Unknown".
const StatusCase kStatus[] = {
    {"Online", "tove", 0, 1, 0, 0, 0, "Online"},
    {"OnlineFec", "tove", 0, 1, 0, 0, 0x8000, "Online (FEC)"},
    {"LoopDownOldChip", "fc2g", 0, 2, 0, 0, 0, "Loop down"},
    {"LinkDownConverged", "r7v", 0, 2, 0, 0, 0, "Link Down"},
    {"SfpMismatch4Gb", "fc8g", 1, 3, 0, 4, 0, "SFP mismatched (4Gb)"},
    {"SfpNotInstalled", "fc8g", 1, 3, 0, 1, 0, "SFP not installed"},
    {"WaitingForLogin", "fc8g", 1, 3, 2, 0, 0, "Waiting for Login"},
    {"UnsupportedSfpVendor", "fc8g", 1, 3, 0, 6, 1, "Unsupported SFP Vendor"},
    {"DiagnosticMode", "fc8g", 0x200, 1, 0, 0, 0, "Loop Down, Diagnostic Mode"},
    {"SendLinkDown", "fc8g", 0x1000, 1, 0, 0, 0, "Send link down update"},
    {"OtherWord", "fc8g", 0x40, 1, 0, 0, 0, "Unknown"},
};

class StatusText : public DeviceStoreTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusText, FromPortStateAndStatusWord)
{
    const StatusCase& c = GetParam();
    Add(c.preset, 1);
    SetPort(0, "port.PortState", std::to_string(c.portState));
    SetPort(0, "port.LinkState1", std::to_string(c.link1));
    SetPort(0, "port.LinkState2", std::to_string(c.link2));
    SetPort(0, "port.LinkState3", std::to_string(c.link3));
    Startup();
    DUZDevice* port = DeviceNumber(0);
    // Assigned after Startup so that it replaces whatever status the start-up left in the port.
    port->DeviceStatus = c.deviceStatus;
    char text[32];
    // The function returns the status word itself, so a nonzero result here is not an error code.
    EXPECT_EQ(GetAdapterStatus(port, text, sizeof(text)), c.deviceStatus);
    EXPECT_STREQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(States, StatusText, ::testing::ValuesIn(kStatus), CaseName<StatusCase>);

TEST_F(DeviceStoreTest, PortStatusBitsFollowTheLinkStates)
{
    Add("fc8g", 1);
    SetPort(0, "port.PortState", "3");
    SetPort(0, "port.LinkState1", "2");
    SetPort(0, "port.LinkState2", "5");
    Startup();
    DUZDevice* port = DeviceNumber(0);
    // Starts with one bit that must survive the call, 0x1000, and one that must be cleared, 0x20.
    // Port state 3 with link states 2 and 5 then adds 0x1, 0x80 and 0x200, which makes 0x1281.
    port->DeviceStatus = 0x1000 | 0x20;
    EXPECT_EQ(GetHBADevicePortStatus(port), 3);
    EXPECT_EQ(port->DeviceStatus, 0x1000 | 0x1 | 0x80 | 0x200);
    // Changing the store after Startup works because the call asks for the port state again.
    // LinkState2 is still 5, so 0x80 stays, while 0x1, 0x200 and this time also 0x1000 are gone.
    SetPort(0, "port.PortState", "1");
    SetPort(0, "port.LinkState1", "0");
    EXPECT_EQ(GetHBADevicePortStatus(port), 1);
    EXPECT_EQ(port->DeviceStatus, 0x80);
}

// The mode field counts only when result is 0; in the refused rows it is a filler that the test
// does not look at.
struct LockdownCase {
    const char* name;
    const char* preset;
    const char* lockdown;       // adapter fault
    const char* attributes;     // driver attributes
    SD_UINT8 kind;
    SD_INT32 result;
    SD_UINT8 mode;
};

// The rows fit a fault word with one bit per kind: value 2 is bit 1 and locks kind 1, value 4 is
// bit 2 and locks kind 2, and kind 0 under value 2 reads as not locked. Refusals have their own
// codes: 121 for the tamsel chip even though the driver attribute is set, 223 when the attribute
// is absent.
const LockdownCase kLockdown[] = {
    {"FirmwareUpdateLocked", "tove", "2", "0x2000000", 1, 0, 1},
    {"ConfigNotLocked", "tove", "2", "0x2000000", 0, 0, 0},
    {"MpiLocked", "corsac", "4", "0x2000000", 2, 0, 1},
    {"Chip24Refused", "tamsel", "2", "0x2000000", 1, 121, 0},
    {"DriverWithoutSupport", "tove", "2", "0x0", 1, 223, 0},
};

class LockdownMode : public DeviceStoreTest, public ::testing::WithParamInterface<LockdownCase> {};

TEST_P(LockdownMode, ByKind)
{
    const LockdownCase& c = GetParam();
    Add(c.preset, 1);
    vsim::KeyValues faults = store().adapterFaults(store().adapterIds()[0]);
    faults["lockdown"] = c.lockdown;
    ASSERT_TRUE(store().saveAdapterFaults(store().adapterIds()[0], faults));
    SetPort(0, "driver.Attributes", c.attributes);
    Startup();
    // Starts from a value that is neither 0 nor 1, so a successful call that forgot to write the
    // mode would be caught.
    SD_UINT8 mode = 0xEE;
    EXPECT_EQ(GetAdapterLockdownMode(DeviceNumber(0), c.kind, &mode), c.result);
    if (c.result == 0) {
        EXPECT_EQ(mode, c.mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LockdownMode, ::testing::ValuesIn(kLockdown), CaseName<LockdownCase>);

TEST_F(DeviceStoreTest, RemotePortsAreAskedOfTheNewestFamilyOnly)
{
    Add("tove", 1);
    Add("corsac", 1);
    vsim::KeyValues settings = store().settings();
    // Switched on before Startup because the test reads the start-up's own driver calls from the
    // debug log.
    settings["debug"] = "1";
    ASSERT_TRUE(store().saveSettings(settings));
    Startup();
    std::ifstream log(dir() + "/debug.log");
    std::string line;
    std::vector<std::string> queries;
    while (std::getline(log, line)) {
        // rfind with position 0 is a starts-with test, and the blank after each name keeps longer
        // call names from matching.
        if (line.rfind("SDGetRemotePortInfo ", 0) == 0 || line.rfind("SDGetSecurePortInfo ", 0) == 0)
            queries.push_back(line.substr(0, line.find(" status=")));
    }
    // Instance 0 is the tove, so start-up asked it once, skipped the corsac and made no secure
    // port query. The log is read before the direct calls below, which would otherwise add lines
    // of their own.
    EXPECT_THAT(queries, ::testing::ElementsAre("SDGetRemotePortInfo instance=0"));
    EXPECT_EQ(RetrieveRemotePortInfoForTargets(DeviceNumber(1)), -1);
    EXPECT_EQ(RetrieveSecureInfoForTargets(DeviceNumber(1)), -1);
    EXPECT_EQ(RetrieveRemotePortInfoForTargets(DeviceNumber(0)), 0);
    EXPECT_EQ(RetrieveSecureInfoForTargets(DeviceNumber(0)), 0);
}

TEST_F(DeviceStoreTest, MaintenanceModeStopsRemotePortQuery)
{
    Add("tove", 1);
    Startup();
    // Set only after a normal start-up, so the query has to notice the mode when it is called. The
    // same call on a tove without this fault returns 0 in the test above; here it gives -24.
    SetPortFault(0, "maintenance", "1");
    EXPECT_EQ(RetrieveRemotePortInfoForTargets(DeviceNumber(0)), -24);
    EXPECT_EQ(CoreIsAdapterPortInMaintenanceMode(DeviceNumber(0)), 1);
}

}  // namespace
