// Replaces the management library's SFP calls and the OS layer's sleep at link time.
#include "fake_library.h"

#include "oss.h"
#include "sdmapi.h"

namespace fakelib {

namespace {
// Answers the SFP calls from a script and logs them, along with a count of sleeps. Both entry
// points go through Record, and everything is kept in this one object, so a test sets it up, runs
// the code and reads it back. Without a reset in between, calls of one test would shift the
// indexes of the next.
State g_state;
}

State& state()
{
    return g_state;
}

void reset()
{
    g_state = State();
}

}  // namespace fakelib

namespace {

SD_UINT32 Record(bool write, int handle, SD_UINT16 port, SD_UINT16 device, SD_PUINT8 buffer, SD_UINT32 length,
                 SD_UINT32 offset, SD_UINT32 options)
{
    fakelib::State& s = fakelib::state();
    fakelib::SfpCall call{write, handle, port, device, {}, offset, options};
    if (write)
        call.data.assign(buffer, buffer + length);
    else
        call.data.assign(length, 0);
    // Taken before the push, so the first call gets answers[0].
    size_t index = s.calls.size();
    s.calls.push_back(call);
    // A read fills just the first byte, whatever its length.
    if (!write && length > 0)
        buffer[0] = s.statusRegister;
    return index < s.answers.size() ? s.answers[index] : 0;
}

}  // namespace

extern "C" {

SD_UINT32 SDReadSFPData(int Handle, SD_UINT16 Port, SD_UINT16 DeviceAddress, SD_PUINT8 pBuffer, SD_UINT32 Length,
                        SD_UINT32 Offset, SD_UINT32 Options, SD_UINT32* pExitParameter)
{
    (void)pExitParameter;
    return Record(false, Handle, Port, DeviceAddress, pBuffer, Length, Offset, Options);
}

SD_UINT32 SDWriteSFPData(int Handle, SD_UINT16 Port, SD_UINT16 DeviceAddress, SD_PUINT8 pBuffer, SD_UINT32 Length,
                         SD_UINT32 Offset, SD_UINT32 Options, SD_UINT32* pExitParameter)
{
    (void)pExitParameter;
    return Record(true, Handle, Port, DeviceAddress, pBuffer, Length, Offset, Options);
}

}  // extern "C"

SD_INT32 OSSSleep(SD_UINT32 seconds)
{
    (void)seconds;
    ++fakelib::state().sleeps;
    return 0;
}
