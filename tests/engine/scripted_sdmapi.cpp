// A scripted management library for the engine tests.
#include "scripted_sdmapi.h"

#include <csignal>
#include <cstring>

#include "oss.h"

namespace scripted {

namespace {
// Stands in for the management library with a flash held in memory for each device handle. The
// three update functions go through Write, which records the data, takes the next scripted answer
// and stores the bytes on success, so that later reads return what was written. Tests prepare
// layouts, answers and lock-down data through state() and read the counters and recorded writes
// from it afterwards. All of this is one global, which reset() must renew between tests.
State g_state;
}

State& state() { return g_state; }
// Replaces the whole state, so references taken into its containers earlier must not be used
// afterwards.
void reset() { g_state = State(); }

// Returns the stored bytes themselves, which Write changes in place, or null if the layout lacks
// the code.
Bytes* region(int handle, uint32_t code)
{
    for (auto& entry : g_state.flash[handle].layout) {
        if (entry.first == code)
            return &entry.second;
    }
    return nullptr;
}

}  // namespace scripted

using scripted::g_state;

namespace {

const SD_UINT32 kFailed = SDERR_DRIVER_FAILED;

SD_UINT32 Write(int handle, SD_UINT16 reset, const SD_UINT8* buffer, SD_UINT32 size, SD_UINT32 code)
{
    // With a null set sigprocmask changes nothing and only reports the current mask.
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    if (!sigismember(&mask, SIGINT))
        g_state.unguardedWrites++;
    scripted::Bytes* target = scripted::region(handle, code);
    // A rejected write is not recorded and uses up no scripted answer.
    if (target == nullptr || size > target->size())
        return SDERR_INVALID_PARAMETER;
    g_state.writes.push_back({handle, code, scripted::Bytes(buffer, buffer + size), reset});
    scripted::Flash& flash = g_state.flash[handle];
    SD_UINT32 answer = 0;
    // Each write takes one answer from the front; once the queue is empty, writes succeed.
    if (!flash.writeAnswers.empty()) {
        answer = flash.writeAnswers.front();
        flash.writeAnswers.pop_front();
    }
    // A reboot request still means that the data was stored. Other answers leave the old bytes.
    if (answer == 0 || answer == SDERR_REBOOT_REQUIRED)
        memcpy(target->data(), buffer, size);
    return answer;
}

}  // namespace

SD_INT32 OSSSleep(SD_UINT32)
{
    // Returns at once, so the engine's waits cost the tests no time.
    g_state.sleeps++;
    return 0;
}

extern "C" {

const char* SDGetErrorString(SD_UINT32) { return "scripted status"; }

SD_UINT32 SDGetVariableValue(int Handle, SD_PUINT8, SD_UINT32 Variable)
{
    const scripted::Flash& flash = g_state.flash[Handle];
    if (Variable == SD_NVRAM_VAR_SUBSYSTEM_VENDOR_ID)
        return flash.ssvid;
    if (Variable == SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID)
        return flash.ssdid;
    return 0;
}

SD_UINT32 SDGetOptionRomLayout(int Handle, SD_UINT16, DUZ_OPT_ROM_LAYOUT* pLayout)
{
    const scripted::Flash& flash = g_state.flash[Handle];
    SD_UINT32 room = pLayout->NoOfRegions;
    SD_UINT32 count = static_cast<SD_UINT32>(flash.layout.size());
    // Set even when the room is too small: with room for 1 of 3 regions the caller gets 3 and can
    // retry with enough.
    pLayout->NoOfRegions = count;
    if (room < count)
        return SDERR_BUFFER_TOO_SMALL;
    for (SD_UINT32 i = 0; i < count; i++) {
        pLayout->Region[i].Region = flash.layout[i].first;
        pLayout->Region[i].Size = static_cast<SD_UINT32>(flash.layout[i].second.size());
    }
    return flash.layoutStatus;
}

SD_UINT32 SDGetOptionRomEx(int Handle, SD_UINT16, SD_PUINT8 pBuffer, SD_UINT32 Size, SD_UINT32 Region)
{
    scripted::Bytes* source = scripted::region(Handle, Region);
    if (source == nullptr || g_state.flash[Handle].unreadable.count(Region) != 0)
        return kFailed;
    // Copies the smaller of the two sizes, leaving the rest of a larger buffer untouched.
    memcpy(pBuffer, source->data(), Size < source->size() ? Size : source->size());
    return 0;
}

SD_UINT32 SDUpdateOptionRom(int Handle, SD_UINT16 Reserved, SD_PUINT8 pBuffer, SD_UINT32 Size)
{
    // This call names no region, so the boot code is meant.
    return Write(Handle, Reserved, pBuffer, Size, SD_REGION_BOOTCODE);
}

SD_UINT32 SDUpdateOptionRomEx(int Handle, SD_UINT16 DisableReset, SD_PUINT8 pBuffer, SD_UINT32 Size, SD_UINT32 Region)
{
    return Write(Handle, DisableReset, pBuffer, Size, Region);
}

SD_UINT32 SDUpdateOptionRomEx2(int Handle, SD_UINT16 DisableReset, SD_PUINT8 pBuffer, SD_UINT32 Size,
                               SD_UINT32 Region)
{
    return Write(Handle, DisableReset, pBuffer, Size, Region);
}

SD_UINT32 SDGetHbaDeviceNodeProperty(int Handle, DEVICENODEPROPERTY* pProperty)
{
    g_state.refreshes[Handle]++;
    // A refreshed port gets all its node properties back as zero, including the driver version.
    memset(pProperty, 0, sizeof(*pProperty));
    return 0;
}

SD_UINT32 SDGetAdapterLockdownState(int Handle, SD_UINT16, SYSTEM_LOCKDOWN_INFO* pInfo)
{
    const scripted::Flash& flash = g_state.flash[Handle];
    *pInfo = flash.lockdown;
    // The data is filled in even when this status is an error.
    return flash.lockdownStatus;
}

}  // extern "C"
