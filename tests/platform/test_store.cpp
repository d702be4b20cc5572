// The store behind the SD calls: probing, persistence, shared flash, bounds, sessions, journal.
#include <sys/wait.h>

#include <cstring>
#include <ctime>
#include <iterator>
#include <set>

#include "bootcode.h"
#include "flashmap.h"
#include "nvram.h"
#include "store_fixture.h"

namespace {

// Runs body in a child process and returns its exit status.
template <typename Body>
int inChild(Body body) {
    pid_t pid = fork();
    // _exit ends the child without running the exit handlers inherited from the parent or flushing
    // its copied stdio buffers, and keeps the child from returning into the test runner.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status. It yields -1, which cannot be mistaken for a
    // result because WEXITSTATUS lies between 0 and 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reports failure as handle 0 instead of through a gtest assertion, because a failure recorded in
// a forked child stays in that child's memory. Callers test the handle as a boolean before using
// it.
int childOpen(uint32_t instance) {
    int handle = 0;
    return SDOpenDevice(instance, &handle) == SD_STATUS_SUCCESS ? handle : 0;
}

using Probing = StoreTest;

TEST_F(Probing, EndsWithNoMoreInstancesAfterTheLastPort) {
    add("tove", 4);
    add("fc2g");
    // The four tove ports take instances 0 to 3 and fc2g takes 4 and 5, so 6 is the first number
    // without a port.
    for (uint32_t instance = 0; instance < 6; ++instance) open(instance);
    int handle = 0;
    EXPECT_EQ(SDOpenDevice(6, &handle), SDERR_NO_MORE_INSTANCES);
    EXPECT_EQ(SDOpenDevice(4096, &handle), SDERR_NO_MORE_INSTANCES);
    // The handle still has its initial 0 after both refused calls, so a failed probe must not
    // write to it.
    EXPECT_EQ(handle, 0);
}

TEST_F(Probing, EmptyOrMissingStoreHasNoInstance) {
    int handle = 0;
    EXPECT_EQ(SDOpenDevice(0, &handle), SDERR_NO_MORE_INSTANCES);
    // The first probe saw an existing store without adapters. This one names a directory that does
    // not exist, and both must end the probing in the same way.
    setenv("VADUDERI_SIM_DIR", (dir() + "/absent").c_str(), 1);
    EXPECT_EQ(SDOpenDevice(0, &handle), SDERR_NO_MORE_INSTANCES);
    EXPECT_FALSE(std::filesystem::exists(dir() + "/absent")) << "probing creates nothing";
}

TEST_F(Probing, ClosedHandlesAreRefused) {
    add("fc8g");
    int handle = 0;
    ASSERT_EQ(SDOpenDevice(0, &handle), SD_STATUS_SUCCESS);
    // The close must succeed first, so that the refusals below can only come from the handle being
    // closed. The last one is a second close of the same handle.
    ASSERT_EQ(SDCloseDevice(handle), SD_STATUS_SUCCESS);
    CHIPPROPERTY chip{};
    EXPECT_EQ(SDGetHbaDeviceChipProperty(handle, &chip), SDERR_INVALID_HANDLE);
    EXPECT_EQ(SDCloseDevice(handle), SDERR_INVALID_HANDLE);
    SD_UINT16 instance = 0;
    // Only the failure is required here, not a particular status word.
    EXPECT_NE(check_handle(handle, &instance), SD_STATUS_SUCCESS);
}

using Persistence = StoreTest;

TEST_F(Persistence, RegionWrittenByOneProcessIsReadByTheNext) {
    add("corsac");
    std::vector<uint8_t> data = pattern(0x1000, 3);
    // The parent opens the port only after the child has exited, so the data can reach it through
    // the store alone and not through shared memory. The lambda returns 0 for success because its
    // result becomes the exit status.
    ASSERT_EQ(inChild([&] {
                  int handle = childOpen(0);
                  return handle && SDUpdateOptionRomEx2(handle, 0, data.data(), 0x1000, 0x07) == SD_STATUS_SUCCESS
                             ? 0
                             : 1;
              }),
              0);
    std::vector<uint8_t> region = readRegion(open(0), 0x07);
    // The region has 0x80000 bytes and the child wrote 0x1000 of them, so offset 0x1000 is the
    // first byte the write did not cover.
    ASSERT_EQ(region.size(), 0x80000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), region.begin()));
    EXPECT_EQ(region[0x1000], 0xFF) << "the rest of the region is erased";
}

TEST_F(Persistence, NvramAndSessionSurviveTheProcess) {
    add("tove");
    uint8_t nvram[SD_NVRAM_SIZE];
    int handle = open(0);
    ASSERT_EQ(SDGetNVRam(handle, 0, SD_NVRAM_CURRENT, nvram, sizeof nvram), SD_STATUS_SUCCESS);
    // The changed image is handed to the child by fork, which copies the buffer. The child then
    // writes it with SDUpdateNVRam.
    ASSERT_EQ(SDSetVariableValue(handle, nvram, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID, 0x0321), SD_STATUS_SUCCESS);
    ASSERT_EQ(inChild([&] {
                  int child = childOpen(0);
                  SD_UINT32 token = 0;
                  // The chain stops at the first failing call, so exit status 0 means that the
                  // open, the NVRAM write and the session start all succeeded. The child exits
                  // without ending the session, and the last check of this test depends on that.
                  bool ok = child && SDUpdateNVRam(child, 1, 3, nvram, sizeof nvram) == SD_STATUS_SUCCESS &&
                            SDStartFlashUpdate(child, 0, &token) == SD_STATUS_SUCCESS;
                  return ok ? 0 : 1;
              }),
              0);
    uint8_t current[SD_NVRAM_SIZE], initial[SD_NVRAM_SIZE];
    // This handle was opened before the child wrote. Reading 0x0321 through it shows that an NVRAM
    // read does not return contents remembered from the open.
    ASSERT_EQ(SDGetNVRam(handle, 0, SD_NVRAM_CURRENT, current, sizeof current), SD_STATUS_SUCCESS);
    ASSERT_EQ(SDGetNVRam(handle, 0, SD_NVRAM_INITIAL, initial, sizeof initial), SD_STATUS_SUCCESS);
    EXPECT_EQ(SDGetVariableValue(handle, current, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID), 0x0321u);
    EXPECT_EQ(SDGetVariableValue(handle, initial, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID), 0x0310u)
        << "the initial image is kept";
    SD_UINT32 mine = 0;
    // A session belongs to the stored adapter and not to the process that started it, so it still
    // blocks a new one after that process has gone.
    EXPECT_EQ(SDStartFlashUpdate(handle, 0, &mine), SDERR_FLASH_SESSION_OPEN) << "the child's session is open";
}

using SharedFlash = StoreTest;

TEST_F(SharedFlash, PortsOfOneAdapterSeeOneFlashButOwnNvram) {
    add("tamsel");
    add("tamsel");
    // Each tamsel adapter has two ports here: instances 0 and 1 share the first adapter, and
    // instance 2 is the first port of the second.
    int port0 = open(0), port1 = open(1), other = open(2);
    std::vector<uint8_t> data = pattern(0x200, 9);
    ASSERT_EQ(SDUpdateOptionRomEx(port0, 0, data.data(), 0x200, 0x01), SD_STATUS_SUCCESS);
    std::vector<uint8_t> firmware = readRegion(port1, 0x01);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), firmware.begin()));
    EXPECT_EQ(readRegion(other, 0x01)[0], 0xFF) << "another adapter's flash is untouched";

    uint8_t nvram0[SD_NVRAM_SIZE], nvram1[SD_NVRAM_SIZE];
    ASSERT_EQ(SDGetNVRam(port0, 0, SD_NVRAM_CURRENT, nvram0, sizeof nvram0), SD_STATUS_SUCCESS);
    ASSERT_EQ(SDGetNVRam(port1, 0, SD_NVRAM_CURRENT, nvram1, sizeof nvram1), SD_STATUS_SUCCESS);
    EXPECT_NE(memcmp(nvram0, nvram1, sizeof nvram0), 0) << "each port has its own names in NVRAM";

    // The buffer is one byte larger than the 0x400-byte region, so the oversized write of 0x401
    // bytes below still has a full source buffer.
    std::vector<uint8_t> vpd(0x401), seen(0x400);
    SD_UINT32 size = 0x400;
    ASSERT_EQ(SDGetVpd(port0, 0, vpd.data(), &size), SD_STATUS_SUCCESS);
    ASSERT_EQ(size, 0x400u);
    // Flipping one bit makes the new contents differ from what port 0 held before. The same byte
    // then tells which port's region was written.
    vpd[3] ^= 0x01;
    EXPECT_EQ(SDUpdateOptionRomEx2(port0, 0, vpd.data(), 0x401, 0x14), SDERR_INVALID_PARAMETER)
        << "a write larger than the region is refused";
    // Exactly 0x400 bytes fill the region and are accepted, one byte fewer than the refused write
    // above.
    ASSERT_EQ(SDUpdateOptionRomEx2(port0, 0, vpd.data(), 0x400, 0x14), SD_STATUS_SUCCESS);
    ASSERT_EQ(SDGetVpd(port1, 0, seen.data(), &size), SD_STATUS_SUCCESS);
    EXPECT_NE(seen[3], vpd[3]) << "port 1 reads its own VPD region";
    ASSERT_EQ(SDGetVpd(port0, 0, seen.data(), &size), SD_STATUS_SUCCESS);
    EXPECT_EQ(seen[3], vpd[3]);
}

TEST_F(SharedFlash, ConcurrentWritersKeepEveryRegionAndJournalLineWhole) {
    add("tove", 4);
    const int kWriters = 4, kWrites = 15;
    // Each writer has its own port and its own region, so the final contents are predictable. What
    // the four processes compete for is the flash of one adapter and the journal.
    const SD_UINT32 regions[kWriters] = {0x01, 0x07, 0xD1, 0xD3};
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        // The fork is done here and not through inChild, which waits for its child and would make
        // the writers run one after another.
        pid_t pid = fork();
        if (pid == 0) {
            int handle = childOpen(static_cast<uint32_t>(writer));
            std::vector<uint8_t> data = pattern(0x8000, static_cast<uint8_t>(writer));
            // A failed open and 15 failed writes add up to 16 at most. That fits the 8 bits of an
            // exit status, so a failing writer cannot wrap round to 0.
            int failures = handle ? 0 : 1;
            for (int i = 0; i < kWrites; ++i) {
                // The first byte carries the number of the write, so the contents of the region
                // show which write came last.
                data[0] = static_cast<uint8_t>(i);
                failures += SDUpdateOptionRomEx2(handle, 0, data.data(), 0x8000, regions[writer]) != 0;
            }
            _exit(failures);
        }
        children.push_back(pid);
    }
    // All the writers are reaped before anything is read, so the regions and the journal are final
    // from here on.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int handle = open(0);
    for (int writer = 0; writer < kWriters; ++writer) {
        std::vector<uint8_t> expected = pattern(0x8000, static_cast<uint8_t>(writer));
        // The last write of each child has i = 14. Any other first byte would mean that the final
        // write was lost or overwritten by older data.
        expected[0] = kWrites - 1;
        std::vector<uint8_t> region = readRegion(handle, regions[writer]);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), region.begin())) << "writer " << writer;
    }
    std::vector<std::string> lines = journalOf("SDUpdateOptionRomEx2");
    // Four writers with 15 writes each give 60 lines. Lost or merged lines change this count, and
    // a torn line lacks the status and data fields looked for below.
    EXPECT_EQ(lines.size(), static_cast<size_t>(kWriters * kWrites));
    for (const std::string &line : lines) EXPECT_NE(line.find(" status=0x0 data="), std::string::npos) << line;
}

using FlashOffsets = StoreTest;

TEST_F(FlashOffsets, ReadAndWriteCrossRegionBoundsButNotGaps) {
    add("corsac");
    int handle = open(0);
    vsim::Adapter adapter;
    // The offsets come from the stored layout, so the test does not depend on fixed flash
    // addresses.
    ASSERT_TRUE(store().loadAdapter("0", adapter));
    const vsim::RegionDef *first = vsim::findRegion(adapter, 0x01);
    const vsim::RegionDef *second = vsim::findRegion(adapter, 0x02);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->offset + first->size, second->offset) << "the two firmware copies are adjacent";
    std::vector<uint8_t> data = pattern(64, 1);
    // The 64 bytes start 32 before the boundary. Bytes 0 to 31 end region 0x01 and bytes 32 to 63
    // begin region 0x02, so data[63] must appear there at index 31.
    SD_UINT32 across = second->offset - 32;
    ASSERT_EQ(SDUpdateOptionRomOffset(handle, 0, data.data(), 64, across), SD_STATUS_SUCCESS);
    uint8_t back[64] = {};
    ASSERT_EQ(SDGetOptionRomOffset(handle, 0, back, 64, across), SD_STATUS_SUCCESS);
    EXPECT_EQ(memcmp(back, data.data(), 64), 0);
    EXPECT_EQ(readRegion(handle, 0x02)[31], data[63]);

    uint32_t end = 0;
    // Finds the highest end of any region. A 64-byte access that starts 32 bytes before it has
    // only its first half inside the layout, so both directions must refuse it.
    for (const vsim::RegionDef &region : adapter.layout) end = std::max(end, region.offset + region.size);
    EXPECT_EQ(SDGetOptionRomOffset(handle, 0, back, 64, end - 32), SDERR_INVALID_PARAMETER);
    EXPECT_EQ(SDUpdateOptionRomOffset(handle, 0, data.data(), 64, end - 32), SDERR_INVALID_PARAMETER);
    // In 32 bits, 0xFFFFFFF0 + 64 wraps to 0x30, which looks like a low offset. The bounds check
    // must not be fooled by that sum.
    EXPECT_EQ(SDGetOptionRomOffset(handle, 0, back, 64, 0xFFFFFFF0u), SDERR_INVALID_PARAMETER);
}

TEST_F(FlashOffsets, UnknownRegionsAndNullBuffersAreRefused) {
    add("fc8g");
    int handle = open(0);
    uint8_t buffer[16] = {};
    // The tove adapter in ActiveCopiesFollowTheRecordsOnTheFlash accepts region 0x95, so the
    // refusal here depends on the layout of the adapter and not on the code alone.
    EXPECT_EQ(SDGetOptionRomEx(handle, 0, buffer, sizeof buffer, 0x95), SDERR_INVALID_PARAMETER);
    EXPECT_EQ(SDUpdateOptionRomEx2(handle, 0, buffer, sizeof buffer, 0x95), SDERR_INVALID_PARAMETER);
    // Region 0x07 exists on this adapter, which leaves the null buffer as the reason for the
    // refusal.
    EXPECT_EQ(SDGetOptionRomEx(handle, 0, nullptr, 16, 0x07), SDERR_INVALID_PARAMETER);
    EXPECT_EQ(SDUpdateOptionRom(handle, 0, nullptr, 16), SDERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetOptionRomLayout(handle, 0, nullptr), SDERR_INVALID_PARAMETER);
}

using ImageStatus = StoreTest;

TEST_F(ImageStatus, ActiveCopiesFollowTheRecordsOnTheFlash) {
    add("tove");
    int handle = open(0);
    // The two global records differ in the flag and in the number after it: true and 5 go to
    // region 0x96, false and 4 to region 0x95. Set 2 is then expected to be active.
    std::vector<uint8_t> set2 = vsim::imageStatusRegion(vsim::kGlobalSignature27, true, 5, 0);
    std::vector<uint8_t> set1 = vsim::imageStatusRegion(vsim::kGlobalSignature27, false, 4, 0);
    // The auxiliary record ends in 0x02. The expected result is copy 2 for VPD and NVRAM but copy
    // 1 for the board configuration, so these parts are chosen separately.
    std::vector<uint8_t> aux = vsim::imageStatusRegion(vsim::kAuxSignature27, true, 2, 0x02);
    ASSERT_EQ(SDUpdateOptionRomEx2(handle, 0, set2.data(), 0x10000, 0x96), SD_STATUS_SUCCESS);
    ASSERT_EQ(SDUpdateOptionRomEx2(handle, 0, set1.data(), 0x10000, 0x95), SD_STATUS_SUCCESS);
    ASSERT_EQ(SDUpdateOptionRomEx2(handle, 0, aux.data(), 0x10000, 0x125), SD_STATUS_SUCCESS);
    SD_ACTIVE_REGIONS regions{};
    ASSERT_EQ(SDGetActiveRegions(handle, 0, &regions), SD_STATUS_SUCCESS);
    EXPECT_EQ(regions.ActiveGlobalRegions, 2);
    EXPECT_EQ(regions.ActiveVpdNvram, 2);
    EXPECT_EQ(regions.ActiveBoardConfig, 1);

    std::vector<uint8_t> vpd = readRegion(handle, 0x10C);
    // SDGetVpd takes no region code. Seeing the bit that was flipped in region 0x10C therefore
    // shows that it chose the copy by the status records written above.
    vpd[3] ^= 0x20;
    ASSERT_EQ(SDUpdateOptionRomEx2(handle, 0, vpd.data(), static_cast<SD_UINT32>(vpd.size()), 0x10C), 0u);
    std::vector<uint8_t> seen(vpd.size());
    SD_UINT32 size = static_cast<SD_UINT32>(seen.size());
    ASSERT_EQ(SDGetVpd(handle, 0, seen.data(), &size), SD_STATUS_SUCCESS);
    EXPECT_EQ(seen[3], vpd[3]) << "the VPD comes from the active copy";
}

TEST_F(ImageStatus, BlankSecondaryMeansSetOne) {
    add("corsac");
    int handle = open(0);
    // 0xFF is what erased flash reads as, so region 0x96 holds no record after this write and the
    // choice has to fall back to set 1.
    std::vector<uint8_t> blank(0x10000, 0xFF);
    ASSERT_EQ(SDUpdateOptionRomEx2(handle, 0, blank.data(), 0x10000, 0x96), SD_STATUS_SUCCESS);
    SD_ACTIVE_REGIONS regions{};
    ASSERT_EQ(SDGetActiveRegions(handle, 0, &regions), SD_STATUS_SUCCESS);
    EXPECT_EQ(regions.ActiveGlobalRegions, 1);
}

TEST_F(FlashOffsets, ReadIntoALargerBufferKeepsItsTail) {
    add("fc2g");
    int handle = open(0);
    // The region has 0x20000 bytes and the buffer 16 more, filled with 0x5A. Index 0x1FFFF is the
    // last byte copied, and index 0x20000 must keep its filler.
    std::vector<uint8_t> buffer(0x20000 + 16, 0x5A);
    ASSERT_EQ(SDGetOptionRomEx(handle, 0, buffer.data(), static_cast<SD_UINT32>(buffer.size()), 0x07), 0u);
    EXPECT_EQ(buffer[0x1FFFF], 0xFF) << "erased boot code";
    EXPECT_EQ(buffer[0x20000], 0x5A);
}

using Session = StoreTest;

TEST_F(Session, AnAbandonedSessionExpires) {
    add("tove");
    vsim::Adapter adapter;
    ASSERT_TRUE(store().loadAdapter("0", adapter));
    // The session is written straight into the adapter record with a start 16 minutes, or 960
    // seconds, in the past, so the test does not have to wait for the expiry.
    adapter.sessionToken = 0x1234;
    adapter.sessionStarted = time(nullptr) - 16 * 60;
    ASSERT_TRUE(store().saveAdapterInfo(adapter));
    SD_UINT32 token = 0;
    EXPECT_EQ(SDStartFlashUpdate(open(0), 0, &token), SD_STATUS_SUCCESS);
    // The new session must get a token of its own, so that the holder of the expired one cannot
    // end it.
    EXPECT_NE(token, 0x1234u);
}

TEST_F(Session, TokenOpensAndClosesOneSessionPerAdapter) {
    add("corsac");
    int port0 = open(0), port1 = open(1);
    SD_UINT32 token = 0, second = 0;
    ASSERT_EQ(SDStartFlashUpdate(port0, 0, &token), SD_STATUS_SUCCESS);
    EXPECT_NE(token, 0u);
    EXPECT_EQ(SDStartFlashUpdate(port1, 0, &second), SDERR_FLASH_SESSION_OPEN) << "the flash is shared";
    // A wrong token must leave the session open. The next line proves it by closing the session
    // with the right one.
    EXPECT_EQ(SDEndFlashUpdate(port0, 0, token + 1), SDERR_INVALID_PARAMETER);
    // The session was started through port 0 and is ended through port 1: the token counts, not
    // the port.
    EXPECT_EQ(SDEndFlashUpdate(port1, 0, token), SD_STATUS_SUCCESS);
    EXPECT_EQ(SDEndFlashUpdate(port0, 0, token), SDERR_INVALID_PARAMETER) << "already closed";
    // With the session closed, the port that was refused above can now start one.
    EXPECT_EQ(SDStartFlashUpdate(port1, 0, &second), SD_STATUS_SUCCESS);
}

using Adding = StoreTest;

TEST_F(Adding, AnAdapterThatDoesNotFitLeavesNoTrace) {
    vsim::KeyValues settings = store().settings();
    // Only instance 4095 is left to give out. One port fits, as the second call shows, but the
    // default number of fc8g ports does not.
    settings["next_instance"] = "4095";
    ASSERT_TRUE(store().saveSettings(settings));
    const vsim::Preset *preset = vsim::findPreset("fc8g");
    vsim::AddedAdapter added;
    std::string error;
    EXPECT_FALSE(vsim::addAdapter(store(), *preset, {}, added, &error));
    EXPECT_FALSE(error.empty());
    // The refused call must leave neither an adapter nor a port behind, not even at 4095, the one
    // number that was free.
    EXPECT_TRUE(store().adapterIds().empty());
    EXPECT_FALSE(store().portExists(4095));
    vsim::AddOptions one;
    one.ports = 1;
    ASSERT_TRUE(vsim::addAdapter(store(), *preset, one, added, &error)) << error;
    // Getting 4095 and adapter id 0 shows that the refused attempt used up no numbers.
    EXPECT_EQ(added.instances, (std::vector<uint32_t>{4095}));
    EXPECT_EQ(added.id, "0");
}

using Journal = StoreTest;

TEST_F(Journal, RecordsMutatingCallsInOrderWithTheirData) {
    add("tove");
    int handle = open(0);
    SD_UINT32 token = 0;
    // Different seeds make the firmware and boot data distinct, so the data in a journal line
    // identifies the write it belongs to.
    std::vector<uint8_t> firmware = pattern(0x100, 0x40), boot = pattern(0x100, 0x80);
    uint8_t nvram[SD_NVRAM_SIZE];
    ASSERT_EQ(SDGetNVRam(handle, 0, SD_NVRAM_CURRENT, nvram, sizeof nvram), SD_STATUS_SUCCESS);
    ASSERT_EQ(SDStartFlashUpdate(handle, 0, &token), SD_STATUS_SUCCESS);
    ASSERT_EQ(SDSendFlashUpdateFWAttributes(handle, 0, 0x1234, 400), SD_STATUS_SUCCESS);
    // The second argument is 1 here and 0 in the write after it. It comes back as reset=0x1 in the
    // journal line checked below.
    ASSERT_EQ(SDUpdateOptionRomEx2(handle, 1, firmware.data(), 0x100, 0x02), SD_STATUS_SUCCESS);
    ASSERT_EQ(SDUpdateOptionRomEx(handle, 0, boot.data(), 0x100, 0x09), SD_STATUS_SUCCESS);
    ASSERT_EQ(SDEndFlashUpdate(handle, 0, token), SD_STATUS_SUCCESS);
    ASSERT_EQ(SDOnlineActivateFlashUpdate(handle, 0), SD_STATUS_SUCCESS);
    ASSERT_EQ(SDUpdateNVRam(handle, 1, 3, nvram, sizeof nvram), SD_STATUS_SUCCESS);
    uint8_t scratch[64];
    // This read comes after the seven calls that change something and must not add an eighth line.
    ASSERT_EQ(SDGetOptionRomEx(handle, 0, scratch, sizeof scratch, 0x02), SD_STATUS_SUCCESS);

    std::vector<std::string> lines = store().journalLines();
    const char *calls[] = {"SDStartFlashUpdate",  "SDSendFlashUpdateFWAttributes", "SDUpdateOptionRomEx2",
                           "SDUpdateOptionRomEx", "SDEndFlashUpdate",              "SDOnlineActivateFlashUpdate",
                           "SDUpdateNVRam"};
    ASSERT_EQ(lines.size(), std::size(calls)) << "reads are not journalled";
    // The space added to the name makes the match exact. Without it, SDUpdateOptionRomEx would
    // also match a line of SDUpdateOptionRomEx2.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(std::string(calls[i]) + " ", 0), 0u) << lines[i];
    EXPECT_NE(lines[1].find("attributes=0x1234 outage=400"), std::string::npos) << lines[1];
    // The line holds the full size, 0x100, but the comparison covers only the first 16 bytes of
    // the data in hexadecimal.
    EXPECT_NE(lines[2].find("region=0x2 size=0x100 reset=0x1 status=0x0 data=" +
                            vsim::hexBytes(firmware.data(), 16, 0)),
              std::string::npos)
        << lines[2];
    EXPECT_NE(lines[3].find("region=0x9"), std::string::npos) << lines[3];
    EXPECT_NE(lines[6].find("data=4e584320"), std::string::npos) << "NVRAM data starts with its identifier";
}

TEST_F(Journal, RefusedWritesAreJournalledWithTheirStatus) {
    add("fc4g");
    // The key names the region whose writes fail and the value is the status to return, so only
    // writes to region 0x01 are affected.
    setAdapterFault("0", "fail_write.0x1", "0x20000088");
    int handle = open(0);
    std::vector<uint8_t> data = pattern(16, 0);
    EXPECT_EQ(SDUpdateOptionRomEx2(handle, 0, data.data(), 16, 0x01), SDERR_WRITE_REFUSED);
    std::vector<std::string> lines = journalOf("SDUpdateOptionRomEx2");
    // One line is expected although nothing was written, because the journal records the attempt
    // together with its result.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("status=0x20000088"), std::string::npos) << lines[0];
}

using DebugLog = StoreTest;

TEST_F(DebugLog, GoesToTheStoreNeverToStandardOutput) {
    add("fc8g");
    // Capturing starts after the adapter was added, so only output of the two library calls is
    // checked.
    testing::internal::CaptureStdout();
    int handle = open(0);
    CHIPPROPERTY chip{};
    ASSERT_EQ(SDGetHbaDeviceChipProperty(handle, &chip), SD_STATUS_SUCCESS);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::vector<std::string> lines = vsim::readLines(dir() + "/debug.log");
    // Each call adds one line. The handle value is not fixed, so the first line is compared only
    // up to it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("SDOpenDevice instance=0 handle=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "SDGetHbaDeviceChipProperty instance=0 status=0x0");

    vsim::KeyValues settings = store().settings();
    // Logging is switched off while the handle is open. The count stays at 2 after another call,
    // so the setting takes effect without opening the port again.
    settings["debug"] = "0";
    ASSERT_TRUE(store().saveSettings(settings));
    ASSERT_EQ(SDGetHbaDeviceChipProperty(handle, &chip), SD_STATUS_SUCCESS);
    EXPECT_EQ(vsim::readLines(dir() + "/debug.log").size(), 2u);
}

using Unsupported = StoreTest;

TEST_F(Unsupported, TargetFabricSfpAndDumpCallsAreCounted) {
    add("tove");
    int handle = open(0);
    CHIPPROPERTY chip{};
    DEVICENODEPROPERTY node{};
    uint8_t nvram[SD_NVRAM_SIZE];
    SD_UINT64 capabilities = 0;
    RPORTINFO rports{};
    DESTINATIONADDRESS self{};
    // These calls are made only to show that they leave the list of unsupported calls empty, so
    // their results are not checked here.
    SDGetHbaDeviceChipProperty(handle, &chip);
    SDGetHbaDeviceNodeProperty(handle, &node);
    SDGetNVRam(handle, 0, SD_NVRAM_CURRENT, nvram, sizeof nvram);
    SDGetFlashUpdateCapabilities(handle, 0, &capabilities);
    EXPECT_EQ(SDGetRemotePortInfo(handle, &self, &rports, sizeof rports), SD_STATUS_SUCCESS);
    EXPECT_EQ(rports.PortCount, 0);
    EXPECT_TRUE(store().unsupportedLines().empty()) << "the calls of a normal run are served";

    DEVICEINFO info{};
    uint8_t buffer[512];
    SD_UINT32 size = sizeof buffer;
    char name[256];
    EXPECT_EQ(SDGetPortDatabase(handle, 7, &info, sizeof info), SDERR_NOT_SUPPORTED);
    EXPECT_EQ(SDSendScsiInquiryCmdFC(handle, &self, buffer, 36, buffer, 80), SDERR_NOT_SUPPORTED);
    EXPECT_EQ(SDGetSFPData(handle, 0, buffer, sizeof buffer), SDERR_NOT_SUPPORTED);
    EXPECT_EQ(SDGetFwDump(handle, 0, buffer, &size), SDERR_NOT_SUPPORTED);
    EXPECT_EQ(kra_get_os_device_name_by_handle(handle, 0, 0, name), SDERR_NOT_SUPPORTED);
    std::vector<std::string> counted = store().unsupportedLines();
    // Five refused calls give five lines in call order. The first and the last are compared in
    // full.
    ASSERT_EQ(counted.size(), 5u);
    EXPECT_EQ(counted[0], "SDGetPortDatabase instance=0");
    EXPECT_EQ(counted[4], "kra_get_os_device_name_by_handle instance=0");
}

TEST_F(Unsupported, EveryStatusWordHasItsOwnText) {
    const SD_UINT32 words[] = {SDERR_NO_MORE_INSTANCES,    SDERR_DRIVER_NOT_READY, SDERR_MPI_RESET_IN_PROGRESS,
                               SDERR_CHIP_RESET_IN_PROGRESS, SDERR_BUFFER_TOO_SMALL, SDERR_REBOOT_REQUIRED,
                               SDERR_FW_LOCKDOWN,          SDERR_NO_ADAPTER,       SDERR_OUT_OF_MEMORY,
                               SDERR_FLASH_SESSION_OPEN,   SDERR_ACTIVATION_FAILED, SDERR_NOT_SUPPORTED};
    // The set holds string copies and so compares texts, not pointers. Two words with the same
    // text would collapse into one entry and make it smaller than the array.
    std::set<std::string> texts;
    for (SD_UINT32 word : words) texts.insert(SDGetErrorString(word));
    EXPECT_EQ(texts.size(), std::size(words));
    // A word without a text of its own is shown in the message, in lower-case hexadecimal.
    EXPECT_STREQ(SDGetErrorString(0x2000ABCD), "Unknown status 0x2000abcd");
}


using NodeVersions = StoreTest;

// The node property's flash versions follow the regions written: the boot-code chain gives the BIOS
// version, the firmware at the start of region 0x01 the firmware version; other bytes change nothing.
TEST_F(NodeVersions, FollowTheWrittenFlash) {
    // An fc8g adapter starts with BIOS 3.28 and firmware 8.7.0. Only two rows change a version:
    // the firmware row gives 8.9.1 and keeps 3.28, and the newer chain with {3, 29, 0} gives 3.29
    // and keeps 8.7.0.
    const struct {
        const char *name;
        uint32_t region;
        std::vector<uint8_t> data;
        const char *bios;
        uint8_t firmware[3];
    } cases[] = {
        {"firmware", 0x01, flashimage::riscFirmware("25", {8, 9, 1}), "3.28", {8, 9, 1}},
        {"not firmware", 0x01, pattern(0x200, 3), "3.28", {8, 7, 0}},
        {"boot code", 0x07, vsim::buildBootCode(*vsim::findPreset("fc8g"), 0x1000), "3.28", {8, 7, 0}},
        {"newer boot code", 0x07,
         flashimage::bootCodeChain({0x2532, 0x1077, "KLE2562", {3, 29, 0}, {2, 32, 0}, {3, 20, 0}}, 0x10000), "3.29",
         {8, 7, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row sets the fixture up again and adds a new adapter, because the second row
        // expects firmware 8.7.0 although the first row wrote 8.9.1.
        SetUp();
        vsim::AddedAdapter added = add("fc8g");
        int handle = open(added.instances.front());
        // The table is const, so the call gets its writable pointer from a copy.
        std::vector<uint8_t> data = c.data;
        ASSERT_EQ(SDUpdateOptionRomEx(handle, 0, data.data(), static_cast<SD_UINT32>(data.size()), c.region),
                  SD_STATUS_SUCCESS);
        // The write goes through the first port only, but the flash is shared, so the node records
        // of all ports of the adapter must follow it.
        for (uint32_t instance : added.instances) {
            vsim::Port port;
            ASSERT_TRUE(store().loadPort(instance, port));
            EXPECT_STREQ(reinterpret_cast<const char *>(port.records.node.OptionRomVersion), c.bios);
            // Only the first three bytes hold the version compared here, so the rest of the field
            // is left out.
            EXPECT_EQ(memcmp(port.records.node.BIFwVersion, c.firmware, 3), 0)
                << int(port.records.node.BIFwVersion[0]) << "." << int(port.records.node.BIFwVersion[1]) << "."
                << int(port.records.node.BIFwVersion[2]);
        }
        SDCloseDevice(handle);
    }
}

}  // namespace
