// Each fault knob of the store changes the answers of the SD calls it is meant for.
#include <cstring>
#include <utility>

#include "faults.h"
#include "store_fixture.h"

namespace {

using Statuses = std::vector<SD_UINT32>;

// Opens the instance for one step of a case; the handle is closed when the step ends.
struct Port {
    // The default member initialisers run before this body, so handle is 0 until SDOpenDevice sets
    // it. The status is kept rather than asserted, because some tests expect the open to be
    // refused.
    explicit Port(uint32_t instance) { status = SDOpenDevice(instance, &handle); }
    ~Port() {
        // A handle still at 0 after a refused open is not passed to SDCloseDevice.
        if (handle) SDCloseDevice(handle);
    }
    int handle = 0;
    SD_UINT32 status = 0;
};

// The seed decides the bytes, so a case that writes the same region twice can tell from a read
// which write landed. Cases that look only at statuses leave it at 1.
SD_UINT32 writeRegion(int handle, SD_UINT32 region, uint8_t seed = 1) {
    std::vector<uint8_t> data = pattern(0x100, seed);
    return SDUpdateOptionRomEx2(handle, 0, data.data(), 0x100, region);
}

// Only the status comes back; the bytes are dropped. Cases that compare contents call
// SDGetOptionRomEx themselves.
SD_UINT32 readBoot(int handle) {
    uint8_t buffer[0x100];
    return SDGetOptionRomEx(handle, 0, buffer, sizeof buffer, 0x07);
}

// Writes back the bytes it has just read, so the contents stay as they were. A failing read
// returns its own status and skips the update, so a non-zero result can come from either call.
SD_UINT32 updateNvram(int handle) {
    uint8_t nvram[SD_NVRAM_SIZE];
    SD_UINT32 status = SDGetNVRam(handle, 0, SD_NVRAM_CURRENT, nvram, sizeof nvram);
    return status ? status : SDUpdateNVRam(handle, 1, 3, nvram, sizeof nvram);
}

// The token is dropped, so a session that starts here cannot be ended by the caller. It suits
// steps that need only the answer to the start.
SD_UINT32 startSession(int handle) {
    SD_UINT32 token = 0;
    return SDStartFlashUpdate(handle, 0, &token);
}

// One row of the table: the knobs are set first, then steps runs on an open handle of instance 0.
// Its result must equal expected in length and order. steps is a plain function pointer, so the
// lambdas in the table cannot capture anything.
struct FaultCase {
    const char *name;
    // True sends the knobs to the port of instance 0, false to adapter "0".
    bool portKnob;
    std::vector<std::pair<const char *, const char *>> knobs;
    Statuses (*steps)(int handle);
    Statuses expected;
};

// Each lambda lists its calls inside Statuses{...}, because a braced list is evaluated from left
// to right. That order matters for counting knobs: busy_reads "2" makes the first two reads answer
// a chip reset and lets the third succeed.
const FaultCase kCases[] = {
    {"BusyReadsAnswerChipResetThenRead", false, {{"busy_reads", "2"}},
     [](int h) { return Statuses{readBoot(h), readBoot(h), readBoot(h)}; },
     {SDERR_CHIP_RESET_IN_PROGRESS, SDERR_CHIP_RESET_IN_PROGRESS, SD_STATUS_SUCCESS}},
    {"BusyWritesWithMpiResetStatus", false, {{"busy_writes", "1"}, {"busy_status", "0x20000067"}},
     [](int h) { return Statuses{writeRegion(h, 0x07), writeRegion(h, 0x07)}; },
     {SDERR_MPI_RESET_IN_PROGRESS, SD_STATUS_SUCCESS}},
    {"BusyActivations", false, {{"busy_activations", "1"}},
     [](int h) { return Statuses{SDOnlineActivateFlashUpdate(h, 0), SDOnlineActivateFlashUpdate(h, 0)}; },
     {SDERR_CHIP_RESET_IN_PROGRESS, SD_STATUS_SUCCESS}},
    {"FailedRegionWriteKeepsFailingOtherRegionsWork", false, {{"fail_write.0x1", "0x20000088"}},
     [](int h) { return Statuses{writeRegion(h, 0x01), writeRegion(h, 0x01), writeRegion(h, 0x07)}; },
     {SDERR_WRITE_REFUSED, SDERR_WRITE_REFUSED, SD_STATUS_SUCCESS}},
    {"RebootRequiredAfterWriteReloadAndActivation", false, {{"reboot_required", "1"}},
     [](int h) {
         // The value "1" acts as a switch here and not as a count: all three calls are expected to
         // ask for a reboot.
         return Statuses{writeRegion(h, 0x07), SDReloadNvramAndInitFw(h, 0), SDOnlineActivateFlashUpdate(h, 0)};
     },
     {SDERR_REBOOT_REQUIRED, SDERR_REBOOT_REQUIRED, SDERR_REBOOT_REQUIRED}},
    {"FirmwareLockdownRefusesFlashButNotNvram", false, {{"lockdown", "2"}},
     [](int h) {
         // The NVRAM update comes last and must succeed, which shows that value 2 blocks the flash
         // calls alone. The next row is the mirror image with value 1.
         return Statuses{writeRegion(h, 0x07), startSession(h), SDOnlineActivateFlashUpdate(h, 0), updateNvram(h)};
     },
     {SDERR_FW_LOCKDOWN, SDERR_FW_LOCKDOWN, SDERR_FW_LOCKDOWN, SD_STATUS_SUCCESS}},
    {"ConfigLockdownRefusesNvramButNotFlash", false, {{"lockdown", "1"}},
     [](int h) { return Statuses{updateNvram(h), writeRegion(h, 0x07)}; },
     {SDERR_FW_LOCKDOWN, SD_STATUS_SUCCESS}},
    {"SessionAlreadyOpen", false, {{"session_open", "1"}},
     [](int h) { return Statuses{startSession(h)}; }, {SDERR_FLASH_SESSION_OPEN}},
    {"CorruptReadBackDiffersOnce", false, {{"corrupt_read.7", "1"}},
     [](int h) {
         std::vector<uint8_t> data = pattern(0x100, 5), back(0x100);
         SD_UINT32 written = SDUpdateOptionRomEx2(h, 0, data.data(), 0x100, 0x07);
         SDGetOptionRomEx(h, 0, back.data(), 0x100, 0x07);
         // From here the slots hold comparison results instead of statuses: 0 when the bytes match
         // and 1 when they differ. The first read must differ and the second must match, so the
         // stored data itself is intact.
         SD_UINT32 first = back == data ? 0 : 1;
         SDGetOptionRomEx(h, 0, back.data(), 0x100, 0x07);
         // The literals are unsigned because a braced list rejects narrowing a non-constant int;
         // the plain initialisation of first has no such limit.
         return Statuses{written, first, back == data ? 0u : 1u};
     },
     {SD_STATUS_SUCCESS, 1, 0}},
    {"RegionRebootRequiredOnlyForThatRegion", false, {{"reboot_required.7", "1"}},
     [](int h) { return Statuses{writeRegion(h, 0x07), writeRegion(h, 0x01)}; },
     {SDERR_REBOOT_REQUIRED, SD_STATUS_SUCCESS}},
    {"FailedRegionReadOtherRegionsRead", false, {{"fail_read.7", "0x20000068"}},
     [](int h) {
         uint8_t buffer[0x100];
         // readBoot is fixed to region 0x07, so the read of region 0x01 is made directly.
         return Statuses{readBoot(h), SDGetOptionRomEx(h, 0, buffer, sizeof buffer, 0x01)};
     },
     {SDERR_DRIVER_FAILED, SD_STATUS_SUCCESS}},
    {"LayoutFailsWithTheStatus", false, {{"fail_layout", "0x20000068"}},
     [](int h) {
         DUZ_OPT_ROM_LAYOUT layout{};
         // The call stands before the field in the list, so the count is taken after the call has
         // returned.
         return Statuses{SDGetOptionRomLayout(h, 0, &layout), layout.NoOfRegions};
     },
     {SDERR_DRIVER_FAILED, 0}},
    {"LayoutOfNoRegions", false, {{"fail_layout", "1"}},
     [](int h) {
         DUZ_OPT_ROM_LAYOUT layout{};
         // Starts at 1 so that the expected 0 can only come from the call.
         layout.NoOfRegions = 1;
         return Statuses{SDGetOptionRomLayout(h, 0, &layout), layout.NoOfRegions};
     },
     {SD_STATUS_SUCCESS, 0}},
    {"ThirdMutatingCallFailsAndChangesNothing", false, {{"fail_at_call", "3"}, {"fail_status", "0x20000088"}},
     [](int h) {
         std::vector<uint8_t> back(0x100);
         SD_UINT32 first = writeRegion(h, 0x07, 1);
         SD_UINT32 second = SDOnlineActivateFlashUpdate(h, 0);
         // Write, activation, write: this is the third mutating call and the one the knob refuses.
         SD_UINT32 third = writeRegion(h, 0x07, 2);
         SDGetOptionRomEx(h, 0, back.data(), 0x100, 0x07);
         // Seed 1 must still be in the region; seed 2 would mean that the refused write had
         // landed.
         SD_UINT32 kept = back == pattern(0x100, 1) ? 0 : 1;
         // The fourth mutating call succeeds, so the knob hits call 3 and not the calls after it.
         return Statuses{first, second, third, kept, writeRegion(h, 0x07, 3)};
     },
     {SD_STATUS_SUCCESS, SD_STATUS_SUCCESS, SDERR_WRITE_REFUSED, 0, SD_STATUS_SUCCESS}},
    {"MaintenanceModeShowsInTheDriverProperty", true, {{"maintenance", "1"}},
     [](int h) {
         DRIVERPROPERTY driver{};
         SD_UINT32 status = SDGetHbaDeviceDriverProperty(h, &driver);
         // The shift binds tighter than the mask, so this takes bit 2 of ExtAttributes and bit 0
         // of StatusFlags.
         return Statuses{status, driver.StatusFlags & 1, driver.ExtAttributes >> 2 & 1};
     },
     {SD_STATUS_SUCCESS, 1, 1}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase. Failures then show the case name instead of raw bytes.
void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

class FaultTest : public StoreTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, ChangesTheAnswers) {
    const FaultCase &c = GetParam();
    add("corsac");
    for (const auto &knob : c.knobs) {
        if (c.portKnob) {
            setPortFault(0, knob.first, knob.second);
        } else {
            // The table spells region keys both as fail_write.0x1 and as corrupt_read.7, so they
            // pass through canonicalFaultKey on their way to the store.
            setAdapterFault("0", vsim::canonicalFaultKey(knob.first), knob.second);
        }
    }
    Port port(0);
    // Stops the case here, so that steps never runs on a handle that was not opened.
    ASSERT_EQ(port.status, SD_STATUS_SUCCESS);
    EXPECT_EQ(c.steps(port.handle), c.expected);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Knobs, FaultTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

using FaultKnobs = StoreTest;

TEST_F(FaultKnobs, DriverNotReadyForSomeProbesOfOneInstance) {
    add("fc8g");
    setPortFault(1, "not_ready_opens", "2");
    Statuses opens;
    // Each temporary Port is destroyed at the end of its statement, so this makes three separate
    // opens. With the knob at 2, the first two are refused and the third succeeds.
    for (int i = 0; i < 3; ++i) opens.push_back(Port(1).status);
    EXPECT_EQ(opens, (Statuses{SDERR_DRIVER_NOT_READY, SDERR_DRIVER_NOT_READY, SD_STATUS_SUCCESS}));
    EXPECT_EQ(Port(0).status, SD_STATUS_SUCCESS) << "the other port answers at once";
}

TEST_F(FaultKnobs, LockdownStateReportsTheDisabledFeatures) {
    add("tove");
    // 6 is 2 + 4, so bit 0 is clear. That is the bit the configuration lockdown case sets, and
    // ConfigDisableFlags is therefore expected to be 0.
    setAdapterFault("0", "lockdown", "6");
    Port port(0);
    SYSTEM_LOCKDOWN_INFO info{};
    ASSERT_EQ(SDGetAdapterLockdownState(port.handle, 0, &info), SD_STATUS_SUCCESS);
    EXPECT_EQ(info.MPIFwLockdown.LockdownSupport, 6u);
    EXPECT_EQ(info.MPIFwLockdown.ConfigDisableFlags, 0u);
    EXPECT_EQ(info.MPIFwLockdown.FwUpdateDisableFlags & 1, 1u);
    EXPECT_EQ(info.MPIFwLockdown.MpiDisableFlags & 1, 1u);
}

TEST_F(FaultKnobs, ChosenFlashUpdateCapability) {
    add("tove");
    vsim::Adapter adapter;
    // The whole record is loaded, changed in one field and saved, which keeps its other fields.
    ASSERT_TRUE(store().loadAdapter("0", adapter));
    adapter.flashCapabilities = 2;
    ASSERT_TRUE(store().saveAdapterInfo(adapter));
    Port port(1);
    SD_UINT64 capabilities = 0;
    ASSERT_EQ(SDGetFlashUpdateCapabilities(port.handle, 0, &capabilities), SD_STATUS_SUCCESS);
    EXPECT_EQ(capabilities, 2u);
}

TEST_F(FaultKnobs, BusyReadsOfOneAdapterLeaveOthersAlone) {
    add("fc4g");
    add("fc4g");
    setAdapterFault("0", "busy_reads", "5");
    // Instances are numbered across adapters: the first adapter holds 0 and 1, so 2 belongs to the
    // second. The temporary Port lives until the statement ends, which keeps its handle open
    // during the read.
    EXPECT_EQ(readBoot(Port(2).handle), SD_STATUS_SUCCESS);
    EXPECT_EQ(readBoot(Port(1).handle), SDERR_CHIP_RESET_IN_PROGRESS) << "both ports of adapter 0 share the flash";
}

}  // namespace
