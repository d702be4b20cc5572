// A scripted management library for one adapter's flash, and a sleep that only counts.
#include "fakeflash.h"

#include <csignal>
#include <cstring>

#include "oss.h"

// Tests script this object before a call, and the library functions below both obey it and record
// what they were asked to do.
FakeFlash g_fake;

// Assigning a fresh object brings back the default initializers too, such as capabilities = 4, and
// empties the logs.
void ResetFake() { g_fake = FakeFlash(); }

// Zeroing first leaves the instance number at 0. The model copy takes 7 bytes: six characters and
// the terminator.
DUZDevice MakePort(uint16_t deviceId)
{
    DUZDevice port;
    memset(&port, 0, sizeof(port));
    port.DeviceHandle = 7;
    port.DeviceChipProperty.DeviceID = deviceId;
    port.DeviceNodeProperty.InterfaceType = 1;
    memcpy(port.DeviceNodeProperty.Model, "KX2742", 7);
    return port;
}

namespace {

const uint32_t kFailed = SDERR_DRIVER_FAILED;

// With a null new set, sigprocmask changes nothing and only reports the current mask. The call
// counts as unguarded if SIGINT is not blocked in it.
void checkGuard()
{
    sigset_t mask;
    sigprocmask(SIG_BLOCK, NULL, &mask);
    if (!sigismember(&mask, SIGINT))
        g_fake.unguardedCalls++;
}

// Uses up one scripted busy answer: a counter of 2 gives busy twice, then lets calls through.
bool takeBusy(int& counter)
{
    if (counter <= 0)
        return false;
    counter--;
    return true;
}

// Busy attempts return before the log, so failWriteNumber counts only writes that got past that
// stage. A write failed by number is logged but leaves the region alone, whereas an error in
// writeStatus is returned after the bytes were stored.
uint32_t write(SD_UINT16 disableReset, SD_PUINT8 buffer, SD_UINT32 size, SD_UINT32 region)
{
    checkGuard();
    if (takeBusy(g_fake.writeBusy))
        return SDERR_CHIP_RESET_IN_PROGRESS;
    g_fake.writes.push_back(region);
    g_fake.writeResetFlags.push_back(disableReset);
    if (g_fake.failWriteNumber == static_cast<int>(g_fake.writes.size()))
        return kFailed;
    // The region takes the size of the written data, so a shorter write shrinks it.
    if (!g_fake.dropWrites)
        g_fake.regions[region].assign(buffer, buffer + size);
    return g_fake.writeStatus;
}

}  // namespace

SD_INT32 OSSSleep(SD_UINT32 seconds)
{
    g_fake.sleeps++;
    g_fake.sleptSeconds += seconds;
    return 0;
}

extern "C" {

const char* SDGetErrorString(SD_UINT32) { return "fake status"; }

// NoOfRegions is the capacity on entry and the total on return. With capacity 1 and three regions,
// one entry is filled, the count becomes 3 and the answer is "buffer too small".
SD_UINT32 SDGetOptionRomLayout(int, SD_UINT16, DUZ_OPT_ROM_LAYOUT* layout)
{
    SD_UINT32 capacity = layout->NoOfRegions;
    SD_UINT32 index = 0;
    for (const auto& region : g_fake.regions) {
        if (index < capacity) {
            layout->Region[index].Region = region.first;
            layout->Region[index].Size = static_cast<SD_UINT32>(region.second.size());
        }
        index++;
    }
    layout->NoOfRegions = index;
    return capacity < index ? SDERR_BUFFER_TOO_SMALL : g_fake.layoutStatus;
}

// A size mismatch still succeeds: the shorter length is copied and the rest of the buffer stays as
// it was.
SD_UINT32 SDGetOptionRomEx(int, SD_UINT16, SD_PUINT8 buffer, SD_UINT32 size, SD_UINT32 region)
{
    if (takeBusy(g_fake.readBusy))
        return SDERR_CHIP_RESET_IN_PROGRESS;
    auto found = g_fake.regions.find(region);
    if (found == g_fake.regions.end() || g_fake.unreadable.count(region) != 0)
        return kFailed;
    size_t copy = size < found->second.size() ? size : found->second.size();
    memcpy(buffer, found->second.data(), copy);
    return 0;
}

// Offsets count from the start of region 0x01. The sum is taken in 64 bits so that a large offset
// cannot wrap, and a range past the end fails instead of being cut.
SD_UINT32 SDGetOptionRomOffset(int, SD_UINT16, SD_PUINT8 buffer, SD_UINT32 size, SD_UINT32 offset)
{
    auto found = g_fake.regions.find(0x01);
    if (found == g_fake.regions.end() || static_cast<uint64_t>(offset) + size > found->second.size())
        return kFailed;
    memcpy(buffer, found->second.data() + offset, size);
    return 0;
}

// Both update calls go through write, so they share one log and one write numbering.
SD_UINT32 SDUpdateOptionRomEx(int, SD_UINT16 disableReset, SD_PUINT8 buffer, SD_UINT32 size, SD_UINT32 region)
{
    return write(disableReset, buffer, size, region);
}

SD_UINT32 SDUpdateOptionRomEx2(int, SD_UINT16 disableReset, SD_PUINT8 buffer, SD_UINT32 size, SD_UINT32 region)
{
    return write(disableReset, buffer, size, region);
}

// The guard check comes first, so activations answered with busy are counted as well.
SD_UINT32 SDOnlineActivateFlashUpdate(int, SD_UINT16)
{
    checkGuard();
    return takeBusy(g_fake.activateBusy) ? SDERR_MPI_RESET_IN_PROGRESS : 0;
}

// Busy queries count too, and they leave the caller's struct untouched.
SD_UINT32 SDGetActiveRegions(int, SD_UINT16, SD_ACTIVE_REGIONS* regions)
{
    g_fake.activeQueries++;
    if (takeBusy(g_fake.activeBusy))
        return SDERR_DEVICE_BUSY;
    *regions = g_fake.active;
    return g_fake.activeStatus;
}

SD_UINT32 SDGetFlashUpdateCapabilities(int, SD_UINT16, SD_UINT64* capabilities)
{
    *capabilities = g_fake.capabilities;
    return g_fake.capabilityStatus;
}

// On return the size holds the bytes copied; a buffer that is too small gets a truncated VPD and
// still status 0.
SD_UINT32 SDGetVpd(int, SD_UINT16, SD_PUINT8 buffer, SD_UINT32* size)
{
    if (g_fake.vpd.empty())
        return kFailed;
    size_t copy = *size < g_fake.vpd.size() ? *size : g_fake.vpd.size();
    memcpy(buffer, g_fake.vpd.data(), copy);
    *size = static_cast<SD_UINT32>(copy);
    return 0;
}

SD_UINT32 SDUpdateNVRam(int, SD_UINT16, SD_UINT32, SD_PUINT8, SD_UINT32) { return 0; }
SD_UINT32 SDReloadNvramAndInitFw(int, SD_UINT16) { return 0; }

}  // extern "C"
