// Hooked management-library calls of the SAN unit tests; a call without a hook answers "not supported".
#include "san_fake.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sanfake {

namespace {
// One set of hooks serves the whole process, and nothing locks it. Tests fill it through hooks(),
// and the library calls below read it.
Hooks g_hooks;
}

Hooks& hooks() { return g_hooks; }
// Assigns over the same object, so a reference taken from hooks() stays usable, but its hooks,
// property values and call log are gone. FakeDeviceTest does this before it creates the device, so
// hooks are to be set after SetUp.
void reset() { g_hooks = Hooks(); }
// Compares whole names as they were recorded, which are not always the function names: an inquiry
// is logged as "inquiry", a pass-through as "passThru" and the device name lookup as "osName". A
// name that was never logged gives 0.
int count(const std::string& call)
{
    return static_cast<int>(std::count(g_hooks.calls.begin(), g_hooks.calls.end(), call));
}

// Writes fixed-format SCSI sense data: the response code in byte 0, the key in byte 2 and the two
// additional codes in bytes 12 and 13. The buffer needs at least 14 bytes, and the bytes in
// between keep their old content.
void SetSense(SD_UINT8* sense, SD_UINT8 key, SD_UINT8 asc, SD_UINT8 ascq)
{
    sense[0] = 0x70;
    sense[2] = key;
    sense[12] = asc;
    sense[13] = ascq;
}

}  // namespace sanfake



namespace {

// Logs the call and returns "not supported", so a call without a hook can use this as its whole
// body. Callers that have a hook ignore the result.
SD_UINT32 Record(const char* name)
{
    sanfake::hooks().calls.push_back(name);
    return SDERR_NOT_SUPPORTED;
}

// Common path of the SCSI calls. The call is logged before the hook runs, so a hook that counts
// its own name already sees the current call: 1 on the first, 2 on the second. A hook can use that
// to answer differently on a retry. The address is dereferenced only when a hook is set.
SD_UINT32 Scsi(const char* name, const sanfake::ScsiHook& hook, DESTINATIONADDRESS* address, SD_PUINT8 cdb,
               SD_UINT32 cdbLength, SD_PUINT8 data, SD_UINT32 length, SD_PUINT8 sense)
{
    Record(name);
    return hook ? hook(*address, cdb, cdbLength, data, length, sense) : SDERR_NOT_SUPPORTED;
}

}  // namespace

extern "C" {


// Status 0 gives "Success" and any other value "Failure". Both are string literals, so the caller
// must not free or change them.
const char* SDGetErrorString(SD_UINT32 status) { return status == 0 ? "Success" : "Failure"; }

SD_UINT32 SDGetVersion(char* version, SD_UINT32 size)
{
    // Bounded by size: 5 bytes hold the whole text with its terminator, while 3 bytes would give
    // "fa".
    snprintf(version, size, "%s", "fake");
    return 0;
}

// Succeeds without a hook: the caller gets a copy of the chip values the test has set, or zeroes
// after a reset.
SD_UINT32 SDGetHbaDeviceChipProperty(int, CHIPPROPERTY* property)
{
    Record("SDGetHbaDeviceChipProperty");
    *property = sanfake::hooks().chip;
    return 0;
}

// Answers from the stored driver values like the chip call, but leaves no entry in the log, so
// count() cannot tell whether it was made.
SD_UINT32 SDGetHbaDeviceDriverProperty(int, DRIVERPROPERTY* property)
{
    *property = sanfake::hooks().driver;
    return 0;
}

// There is no stored value to set for this one; the caller gets a zeroed structure, and the call
// is not logged.
SD_UINT32 SDGetHbaDeviceNodeProperty(int, DEVICENODEPROPERTY* property)
{
    memset(property, 0, sizeof(*property));
    return 0;
}

SD_UINT32 SDGetHbaDevicePortProperty(int, SD_UINT16, DEVICEPORTPROPERTY* property)
{
    Record("SDGetHbaDevicePortProperty");
    *property = sanfake::hooks().port;
    // The port data has been copied out even when this status is an error, so a test can combine a
    // failure with filled data.
    return sanfake::hooks().portStatus;
}

// There is no command block to show, so the hook gets a null cdb with length 0. It receives the
// caller's data and sense buffers directly and fills them itself.
SD_UINT32 SDSendScsiInquiryCmdFC(int, DESTINATIONADDRESS* address, SD_PUINT8 buffer, SD_UINT32 size, SD_PUINT8 sense,
                                 SD_UINT32)
{
    return Scsi("inquiry", sanfake::hooks().inquiry, address, nullptr, 0, buffer, size, sense);
}

SD_UINT32 SDSendScsiReportLunsCmdFC(int, DESTINATIONADDRESS* address, SD_PUINT8 buffer, SD_UINT32 size,
                                    SD_PUINT8 sense, SD_UINT32)
{
    return Scsi("reportLuns", sanfake::hooks().reportLuns, address, nullptr, 0, buffer, size, sense);
}

SD_UINT32 SDSendScsiReadCapacityCmdFC(int, DESTINATIONADDRESS* address, SD_PUINT8 buffer, SD_UINT32 size,
                                      SD_PUINT8 sense, SD_UINT32)
{
    return Scsi("readCapacity", sanfake::hooks().readCapacity, address, nullptr, 0, buffer, size, sense);
}

// The one SCSI call that hands the hook a real command block, from which it can tell commands
// apart. The unnamed buffer and length that follow the block are dropped; the hook sees just the
// later data pair.
SD_UINT32 SDSendScsiPassThruFC(int, DESTINATIONADDRESS* address, SD_PUINT8 cdb, SD_UINT32 cdbLength, SD_PUINT8,
                               SD_UINT32, SD_PUINT8 data, SD_UINT32 length, SD_PUINT8 sense, SD_UINT32)
{
    return Scsi("passThru", sanfake::hooks().passThru, address, cdb, cdbLength, data, length, sense);
}

// The hook gets no size for the name, so it has to write a terminated string that fits the
// caller's buffer.
SD_UINT32 kra_get_os_device_name_by_handle(int, SD_UINT16 target, SD_UINT16 lun, char* name)
{
    Record("osName");
    return sanfake::hooks().osName ? sanfake::hooks().osName(target, lun, name) : SDERR_NOT_SUPPORTED;
}

// Just the index reaches the hook; the device handle and the two other numbers are dropped, so a
// hook cannot answer differently by them.
SD_UINT32 SDGetDiscTargetProperty(int, SD_UINT16, SD_UINT16 index, SD_UINT16, DISCTARGETPROPERTY* property)
{
    Record("SDGetDiscTargetProperty");
    return sanfake::hooks().discTarget ? sanfake::hooks().discTarget(index, property) : SDERR_NOT_SUPPORTED;
}

SD_UINT32 SDGetNVMeTargetInfo(int, DESTINATIONADDRESS* address, NVMETGTINFO* info)
{
    Record("SDGetNVMeTargetInfo");
    return sanfake::hooks().nvmeTarget ? sanfake::hooks().nvmeTarget(*address, info) : SDERR_NOT_SUPPORTED;
}

// Shares the sfpPages hook with SDGetSFPDataEx. This call has no option of its own, so 0xFFFFFFFF
// is passed in its place and a hook can tell the two apart by it.
SD_UINT32 SDGetSFPData(int, SD_UINT16, SD_PUINT8 buffer, SD_UINT32 size)
{
    Record("SDGetSFPData");
    return sanfake::hooks().sfpPages ? sanfake::hooks().sfpPages(buffer, size, 0xFFFFFFFF) : SDERR_NOT_SUPPORTED;
}

SD_UINT32 SDGetSFPDataEx(int, SD_UINT16, SD_PUINT8 buffer, SD_UINT32 size, SD_UINT32 option)
{
    Record("SDGetSFPDataEx");
    return sanfake::hooks().sfpPages ? sanfake::hooks().sfpPages(buffer, size, option) : SDERR_NOT_SUPPORTED;
}

// The exit parameter is cleared whether or not a hook is set, so the pointer must not be null. The
// unnamed number after the offset is not passed on.
SD_UINT32 SDReadSFPData(int, SD_UINT16, SD_UINT16 address, SD_PUINT8 buffer, SD_UINT32 length, SD_UINT32 offset,
                        SD_UINT32, SD_UINT32* exitParameter)
{
    Record("SDReadSFPData");
    *exitParameter = 0;
    return sanfake::hooks().sfpRead ? sanfake::hooks().sfpRead(address, buffer, length, offset) : SDERR_NOT_SUPPORTED;
}

// The size goes through as a pointer, so the hook can read the caller's value and write one back.
// Without a hook it is left as it was.
SD_UINT32 SDGetFwDump(int, SD_UINT16, SD_PUINT8 buffer, SD_UINT32* size)
{
    Record("SDGetFwDump");
    return sanfake::hooks().fwDump ? sanfake::hooks().fwDump(buffer, size) : SDERR_NOT_SUPPORTED;
}

SD_UINT32 SDGetMPIFwDump(int, SD_UINT16, SD_PUINT8 buffer, SD_UINT32* size)
{
    Record("SDGetMPIFwDump");
    return sanfake::hooks().mpiDump ? sanfake::hooks().mpiDump(buffer, size) : SDERR_NOT_SUPPORTED;
}

SD_UINT32 SDSendCTPassThru(int, SD_PUINT8 request, SD_UINT32 requestSize, SD_PUINT8 response, SD_UINT32 responseSize)
{
    Record("SDSendCTPassThru");
    return sanfake::hooks().ct ? sanfake::hooks().ct(request, requestSize, response, responseSize)
                               : SDERR_NOT_SUPPORTED;
}

// Echo and pass-through share the els hook. Echo has no command argument and passes 0, so a hook
// can branch on the command or look at the last logged name.
SD_UINT32 SDSendElsEcho(int, SD_UINT16, DESTINATIONADDRESS* address, SD_PUINT8 request, SD_UINT32 requestSize,
                        SD_PUINT8 response, SD_UINT32* responseSize)
{
    Record("SDSendElsEcho");
    return sanfake::hooks().els ? sanfake::hooks().els(*address, request, requestSize, response, responseSize, 0)
                                : SDERR_NOT_SUPPORTED;
}

SD_UINT32 SDSendElsPassThru(int, SD_UINT16, DESTINATIONADDRESS* address, SD_PUINT8 request, SD_UINT32 requestSize,
                            SD_PUINT8 response, SD_UINT32* responseSize, SD_UINT32 command)
{
    Record("SDSendElsPassThru");
    return sanfake::hooks().els
               ? sanfake::hooks().els(*address, request, requestSize, response, responseSize, command)
               : SDERR_NOT_SUPPORTED;
}

// The hook fills both the events and their count. Without one neither is written, and the caller
// has just the status to go by.
SD_UINT32 SDGetAen(int, ASYNCEVENT* events, SD_UINT32 size, SD_UINT32* count)
{
    Record("SDGetAen");
    return sanfake::hooks().aen ? sanfake::hooks().aen(events, size, count) : SDERR_NOT_SUPPORTED;
}

SD_UINT32 SDGetPrivStats(int, SD_UINT16, SD_PUINT8 buffer, SD_UINT32 size)
{
    Record("SDGetPrivStats");
    return sanfake::hooks().privStats ? sanfake::hooks().privStats(buffer, size) : SDERR_NOT_SUPPORTED;
}

SD_UINT32 SDGetLunQosEnable(int, SD_UINT16, SD_PUINT8 enabled)
{
    Record("SDGetLunQosEnable");
    return sanfake::hooks().qosEnable ? sanfake::hooks().qosEnable(enabled) : SDERR_NOT_SUPPORTED;
}

// Reading and setting use separate hooks of the same type, both taking the structure by pointer. A
// test that wants a set value to be read back has to store it in one hook and return it from the
// other.
SD_UINT32 SDGetLunQos(int, SD_UINT16, SD_LUN_QOS* qos, SD_UINT32)
{
    Record("SDGetLunQos");
    return sanfake::hooks().getQos ? sanfake::hooks().getQos(qos) : SDERR_NOT_SUPPORTED;
}

SD_UINT32 SDSetLunQos(int, SD_UINT16, SD_LUN_QOS* qos)
{
    Record("SDSetLunQos");
    return sanfake::hooks().setQos ? sanfake::hooks().setQos(qos) : SDERR_NOT_SUPPORTED;
}

// Reading and updating share one hook, told apart by its last argument: false here, true in the
// update call. A test can thus keep one byte array as the flash and serve both from the same
// function.
SD_UINT32 SDGetOptionRomOffset(int, SD_UINT16, SD_PUINT8 buffer, SD_UINT32 size, SD_UINT32 offset)
{
    Record("SDGetOptionRomOffset");
    return sanfake::hooks().flashOffset ? sanfake::hooks().flashOffset(buffer, size, offset, false)
                                        : SDERR_NOT_SUPPORTED;
}

SD_UINT32 SDUpdateOptionRomOffset(int, SD_UINT16, SD_PUINT8 buffer, SD_UINT32 size, SD_UINT32 offset)
{
    Record("SDUpdateOptionRomOffset");
    return sanfake::hooks().flashOffset ? sanfake::hooks().flashOffset(buffer, size, offset, true)
                                        : SDERR_NOT_SUPPORTED;
}

SD_UINT32 SDGetPortDatabase(int, SD_UINT32 mode, DEVICEINFO* info, SD_UINT32 size)
{
    Record("SDGetPortDatabase");
    return sanfake::hooks().portDatabase ? sanfake::hooks().portDatabase(mode, info, size) : SDERR_NOT_SUPPORTED;
}

// No hook exists for this call, so it is logged and always answers "not supported"; a test can
// check that it was made, but cannot make it succeed.
SD_UINT32 SDSetTargetPlexaLinkSpeed(int, SD_UINT16, SD_UINT16, DESTINATIONADDRESS*, SD_UINT32)
{
    return Record("SDSetTargetPlexaLinkSpeed");
}

}  // extern "C"

// Wrapped failover calls: ISDFoGetSysParams, ISDFoSetSysParams and ISDFoGetPaths.
extern "C" SD_UINT32 __wrap__Z17ISDFoGetSysParamsiP9_FOPARAMSt(int, FOPARAMS* params, SD_UINT16)
{
    Record("ISDFoGetSysParams");
    return sanfake::hooks().foGetParams ? sanfake::hooks().foGetParams(params) : SDERR_NOT_SUPPORTED;
}

// The linker's wrap option sends references to a symbol to `__wrap_` plus that symbol, so the name
// must contain the exact mangled C++ name, and extern "C" keeps it from being mangled again. The
// ending `iPK9_FOPARAMSt` encodes int, pointer to const _FOPARAMS and unsigned short. If the
// declared parameters change, this name has to change with them, or the real function is called
// instead.
extern "C" SD_UINT32 __wrap__Z17ISDFoSetSysParamsiPK9_FOPARAMSt(int, const FOPARAMS* params, SD_UINT16)
{
    Record("ISDFoSetSysParams");
    return sanfake::hooks().foSetParams ? sanfake::hooks().foSetParams(params) : SDERR_NOT_SUPPORTED;
}

extern "C" SD_UINT32 __wrap__Z13ISDFoGetPathsiPK11_FOGETPATHSP12_FOPATHSINFOt(int, const FOGETPATHS* query,
                                                                               FOPATHSINFO* paths, SD_UINT16)
{
    Record("ISDFoGetPaths");
    // The query is passed unread, and the hook fills the path list in the caller's memory.
    return sanfake::hooks().foGetPaths ? sanfake::hooks().foGetPaths(query, paths) : SDERR_NOT_SUPPORTED;
}

// Wrapped discovery calls: the feature list and the failover LUN and target data.
extern "C" SD_UINT32 __wrap__Z28SDGetHbaSupportedFeatureListiP17_FEATURE_GET_LIST(int, FEATURE_GET_LIST* list)
{
    Record("SDGetHbaSupportedFeatureList");
    return sanfake::hooks().features ? sanfake::hooks().features(list) : SDERR_NOT_SUPPORTED;
}

// The hook sees the LUN list and the persistent flag, but not the device handle or the adapter
// data. One hook therefore answers for persistent and current data alike and has to branch on the
// flag if they should differ.
extern "C" SD_UINT32 __wrap__Z15ISDFoGetLunDataitP10_FOHBADATAP14_FOLUNDATALISTt(int, SD_UINT16, FOHBADATA*,
                                                                                  FOLUNDATALIST* luns,
                                                                                  SD_UINT16 persistent)
{
    Record("ISDFoGetLunData");
    return sanfake::hooks().foGetLunData ? sanfake::hooks().foGetLunData(luns, persistent) : SDERR_NOT_SUPPORTED;
}

// The list is const here, so a hook that wants to check later what was written must copy it during
// the call.
extern "C" SD_UINT32 __wrap__Z15ISDFoSetLunDataitP10_FOHBADATAPK14_FOLUNDATALISTt(int, SD_UINT16, FOHBADATA*,
                                                                                   const FOLUNDATALIST* luns,
                                                                                   SD_UINT16 persistent)
{
    Record("ISDFoSetLunData");
    return sanfake::hooks().foSetLunData ? sanfake::hooks().foSetLunData(luns, persistent) : SDERR_NOT_SUPPORTED;
}

// Works like the LUN read: the target list is filled in place, and the flag says which set was
// asked for.
extern "C" SD_UINT32 __wrap__Z18ISDFoGetTargetDataitP10_FOHBADATAP24_FOPORTSUMMARYLISTBUFFERt(
    int, SD_UINT16, FOHBADATA*, FOPORTSUMMARYLISTBUFFER* targets, SD_UINT16 persistent)
{
    Record("ISDFoGetTargetData");
    return sanfake::hooks().foGetTargetData ? sanfake::hooks().foGetTargetData(targets, persistent)
                                            : SDERR_NOT_SUPPORTED;
}

// Logged under its own name, so a test can check that a read came before the write by their order
// in the log.
extern "C" SD_UINT32 __wrap__Z18ISDFoSetTargetDataitP10_FOHBADATAPK24_FOPORTSUMMARYLISTBUFFERt(
    int, SD_UINT16, FOHBADATA*, const FOPORTSUMMARYLISTBUFFER* targets, SD_UINT16 persistent)
{
    Record("ISDFoSetTargetData");
    return sanfake::hooks().foSetTargetData ? sanfake::hooks().foSetTargetData(targets, persistent)
                                            : SDERR_NOT_SUPPORTED;
}
