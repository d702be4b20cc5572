// Flash layout, region reads and writes, active regions and VPD.
#include <algorithm>
#include <cstring>

#include "calls.h"
#include "faults.h"
#include "flashmap.h"
#include "nodeversions.h"

using namespace vsim;

namespace {

// The end of the highest region, whatever the order of the layout or the gaps in it: regions at 0
// of 0x1000 bytes and at 0x8000 of 0x800 bytes give 0x8800. An empty layout gives 0.
uint32_t flashSize(const Adapter &adapter) {
    uint32_t size = 0;
    for (const RegionDef &region : adapter.layout) size = std::max(size, region.offset + region.size);
    return size;
}

// Bytes of a write up to its last one that is not erased: what programming the region takes.
size_t programmedLength(const uint8_t *buffer, size_t size) {
    while (size > 0 && buffer[size - 1] == kErasedByte) --size;
    // Only the erased tail is cut; erased bytes between data count. With E for an erased byte, 12
    // E 34 E E gives 3, and a buffer of nothing but E gives 0.
    return size;
}

std::string regionArguments(uint32_t region, uint32_t size, SD_UINT16 reset) {
    return "region=" + hex(region) + " size=" + hex(size) + " reset=" + hex(reset);
}

// The shared body of the region writes: the region is erased, then the data written at its start.
SD_UINT32 writeRegionCall(int handle, const char *name, SD_UINT16 reset, const uint8_t *buffer, SD_UINT32 size,
                          SD_UINT32 code) {
    Call call(handle, name);
    if (call.status()) return call.status();
    if (!buffer || size == 0) return call.done(SDERR_INVALID_PARAMETER);
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    const Store &store = call.store();
    const Adapter &adapter = call.adapter();
    const RegionDef *region = findRegion(adapter, code);
    std::string arguments = regionArguments(code, size, reset);
    // From here on each outcome goes through journal() with the caller's data, refused writes
    // included. A size equal to the region's is still accepted.
    if (!region || size > region->size) return call.journal(arguments, SDERR_INVALID_PARAMETER, buffer, size);
    CallFaults faults = call.takeFaults();
    if (faults.failStatus) return call.journal(arguments, faults.failStatus, buffer, size);
    // Checked ahead of takeBusy and writeFailure, so a locked adapter answers with the lock-down
    // status without consulting either.
    if (lockdownBits(store, adapter.id) & kLockdownFirmware) {
        return call.journal(arguments, SDERR_FW_LOCKDOWN, buffer, size);
    }
    if (SD_UINT32 busy = takeBusy(store, adapter.id, BusyKind::Write)) return call.journal(arguments, busy, buffer, size);
    if (SD_UINT32 failure = writeFailure(store, adapter.id, code)) return call.journal(arguments, failure, buffer, size);
    // Starts as a fully erased region, so what lies past the caller's data ends up erased: 0x200
    // bytes written to a region of 0x1000 leave 0xE00 erased.
    Bytes data(region->size, kErasedByte);
    // A torn write keeps the first half of the programmed bytes, not of the buffer, so that a long
    // erased tail cannot hide the tear. With 0x180 programmed bytes in a buffer of 0x200, 0xC0 are
    // written.
    memcpy(data.data(), buffer, faults.torn ? programmedLength(buffer, size) / 2 : size);
    // Changes the first and last byte but leaves the status alone, so the caller notices only by
    // reading back. With a size of 1 both changes hit the same byte, which still differs (0xFF ^
    // 0x5A = 0xA5).
    if (faults.corrupt) {
        data[0] ^= 0xFF;
        data[size - 1] ^= 0x5A;
    }
    bool written = isLinearRegion(code) ? writeLinearRegion(store, adapter, *region, data)
                                        : store.writeRegion(adapter, *region, data);
    if (!written) return call.journal(arguments, SDERR_DRIVER_FAILED, buffer, size);
    // Must follow the write, as the versions are refreshed for the new contents of the region.
    if (changesFlashVersions(adapter, code)) refreshFlashVersions(store, adapter, code);
    // SDERR_REBOOT_REQUIRED is returned although the data has been written; callers must not take
    // it for a failed write.
    SD_UINT32 status = rebootRequired(store, adapter.id, code) ? SDERR_REBOOT_REQUIRED : SD_STATUS_SUCCESS;
    // Unless asked not to, an adapter without image sets resets after the write and runs the new image;
    // 0x20000100 says it did not.
    if (reset == 0 && status == SD_STATUS_SUCCESS && adapter.runningSet == 0 && changesFlashVersions(adapter, code))
        refreshRunningVersions(store, adapter);
    return call.journal(arguments, status, buffer, size);
}

}  // namespace

extern "C" {

// NoOfRegions in: room of the caller's layout; out: regions of the flash.
SD_UINT32 SDGetOptionRomLayout(int Handle, SD_UINT16, DUZ_OPT_ROM_LAYOUT *pLayout) {
    Call call(Handle, "SDGetOptionRomLayout");
    if (call.status()) return call.status();
    if (!pLayout) return call.done(SDERR_INVALID_PARAMETER);
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    SD_UINT32 failure = 0;
    // A set layout failure can still end in success: kLayoutWithoutRegions reports
    // SD_STATUS_SUCCESS with no regions, other values are returned as the status.
    if (layoutFailure(call.store(), call.adapter().id, failure)) {
        pLayout->NoOfRegions = 0;
        return call.done(failure == kLayoutWithoutRegions ? SD_STATUS_SUCCESS : failure);
    }
    const std::vector<RegionDef> &layout = call.adapter().layout;
    // Read before the field is overwritten with the real count below.
    SD_UINT32 room = pLayout->NoOfRegions;
    pLayout->Size = flashSize(call.adapter());
    pLayout->NoOfRegions = static_cast<SD_UINT32>(layout.size());
    // Size and count are already filled in, so a caller can pass NoOfRegions 0, allocate for the
    // count it gets back and call again. No region is written in that case.
    if (room < layout.size()) return call.done(SDERR_BUFFER_TOO_SMALL);
    for (size_t i = 0; i < layout.size(); ++i) pLayout->Region[i] = {layout[i].code, layout[i].size};
    return call.done(SD_STATUS_SUCCESS);
}

// The first Size bytes of the region; a buffer larger than the region keeps its tail.
SD_UINT32 SDGetOptionRomEx(int Handle, SD_UINT16, SD_PUINT8 pBuffer, SD_UINT32 Size, SD_UINT32 Region) {
    Call call(Handle, "SDGetOptionRomEx");
    if (call.status()) return call.status();
    if (!pBuffer || Size == 0) return call.done(SDERR_INVALID_PARAMETER);
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    const RegionDef *region = findRegion(call.adapter(), Region);
    if (!region) return call.done(SDERR_INVALID_PARAMETER);
    // The busy status comes before the region's read failure, so a caller that retries while busy
    // meets the failure afterwards.
    if (SD_UINT32 busy = takeBusy(call.store(), call.adapter().id, BusyKind::Read)) return call.done(busy);
    if (SD_UINT32 failure = readFailure(call.store(), call.adapter().id, Region)) return call.done(failure);
    Bytes data;
    bool read = isLinearRegion(Region) ? readLinearRegion(call.store(), call.adapter(), *region, data)
                                       : call.store().readRegion(call.adapter(), *region, data);
    if (!read) return call.done(SDERR_DRIVER_FAILED);
    size_t count = std::min<size_t>(Size, data.size());
    memcpy(pBuffer, data.data(), count);
    // Alters only the caller's copy; the stored region stays intact. The count test keeps count -
    // 1 from wrapping and comes first, so takeCorruptRead is not asked when nothing was copied.
    if (count > 0 && takeCorruptRead(call.store(), call.adapter().id, Region)) {
        pBuffer[0] ^= 0xFF;
        pBuffer[count - 1] ^= 0x5A;
    }
    return call.done(SD_STATUS_SUCCESS);
}

// Addresses the flash by offset, without looking up a region here; whatever makes readFlashBytes
// fail is reported as an invalid parameter.
SD_UINT32 SDGetOptionRomOffset(int Handle, SD_UINT16, SD_PUINT8 pBuffer, SD_UINT32 Size, SD_UINT32 Offset) {
    Call call(Handle, "SDGetOptionRomOffset");
    if (call.status()) return call.status();
    if (!pBuffer || Size == 0) return call.done(SDERR_INVALID_PARAMETER);
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    if (SD_UINT32 busy = takeBusy(call.store(), call.adapter().id, BusyKind::Read)) return call.done(busy);
    bool read = readFlashBytes(call.store(), call.adapter(), Offset, pBuffer, Size);
    return call.done(read ? SD_STATUS_SUCCESS : SDERR_INVALID_PARAMETER);
}

// Reserved is handed on as the reset argument, so a nonzero value keeps the running versions from
// being refreshed after the write, just as DisableReset does in the calls below.
SD_UINT32 SDUpdateOptionRom(int Handle, SD_UINT16 Reserved, SD_PUINT8 pBuffer, SD_UINT32 Size) {
    return writeRegionCall(Handle, "SDUpdateOptionRom", Reserved, pBuffer, Size, SD_REGION_BOOTCODE);
}

SD_UINT32 SDUpdateOptionRomEx(int Handle, SD_UINT16 DisableReset, SD_PUINT8 pBuffer, SD_UINT32 Size,
                              SD_UINT32 Region) {
    return writeRegionCall(Handle, "SDUpdateOptionRomEx", DisableReset, pBuffer, Size, Region);
}

// Behaves like SDUpdateOptionRomEx; only the call name passed on differs.
SD_UINT32 SDUpdateOptionRomEx2(int Handle, SD_UINT16 DisableReset, SD_PUINT8 pBuffer, SD_UINT32 Size,
                               SD_UINT32 Region) {
    return writeRegionCall(Handle, "SDUpdateOptionRomEx2", DisableReset, pBuffer, Size, Region);
}

// Writes bytes in place at a flash offset; the whole range must lie inside regions of the layout.
SD_UINT32 SDUpdateOptionRomOffset(int Handle, SD_UINT16, SD_PUINT8 pBuffer, SD_UINT32 Size, SD_UINT32 Offset) {
    Call call(Handle, "SDUpdateOptionRomOffset");
    if (call.status()) return call.status();
    if (!pBuffer || Size == 0) return call.done(SDERR_INVALID_PARAMETER);
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    const Store &store = call.store();
    const Adapter &adapter = call.adapter();
    std::string arguments = "offset=" + hex(Offset) + " size=" + hex(Size);
    // Of the faults taken, only failStatus has an effect on writes by offset.
    if (SD_UINT32 failed = call.takeFaults().failStatus) return call.journal(arguments, failed, pBuffer, Size);
    if (lockdownBits(store, adapter.id) & kLockdownFirmware) {
        return call.journal(arguments, SDERR_FW_LOCKDOWN, pBuffer, Size);
    }
    if (SD_UINT32 busy = takeBusy(store, adapter.id, BusyKind::Write)) return call.journal(arguments, busy, pBuffer, Size);
    // The data goes straight to writeFlashBytes without a buffer of erased bytes around it, so
    // bytes outside the range are not part of this write.
    bool written = writeFlashBytes(store, adapter, Offset, pBuffer, Size);
    return call.journal(arguments, written ? SD_STATUS_SUCCESS : SDERR_INVALID_PARAMETER, pBuffer, Size);
}

SD_UINT32 SDGetActiveRegions(int Handle, SD_UINT16, SD_ACTIVE_REGIONS *pRegions) {
    Call call(Handle, "SDGetActiveRegions");
    if (call.status()) return call.status();
    if (!pRegions) return call.done(SDERR_INVALID_PARAMETER);
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    // Filled as a local first, so the caller's structure is left untouched when activeRegions
    // fails.
    SD_ACTIVE_REGIONS regions;
    if (!activeRegions(call.store(), call.adapter(), regions)) return call.done(SDERR_NOT_SUPPORTED);
    *pRegions = regions;
    return call.done(SD_STATUS_SUCCESS);
}

// The port's VPD from the active copy of its VPD region; *pSize in: room, out: bytes given.
SD_UINT32 SDGetVpd(int Handle, SD_UINT16, SD_PUINT8 pBuffer, SD_UINT32 *pSize) {
    Call call(Handle, "SDGetVpd");
    if (call.status()) return call.status();
    if (!pBuffer || !pSize || *pSize == 0) return call.done(SDERR_INVALID_PARAMETER);
    if (!call.load()) return call.done(SDERR_INVALID_DEVICE);
    // The region depends on the port's index, so two ports of one adapter can get different VPD.
    const RegionDef *region = findRegion(call.adapter(), vpdRegionOf(call.store(), call.adapter(), call.port().index));
    if (!region) return call.done(SDERR_NOT_SUPPORTED);
    Bytes data;
    if (!call.store().readRegion(call.adapter(), *region, data)) return call.done(SDERR_DRIVER_FAILED);
    *pSize = std::min<SD_UINT32>(*pSize, region->size);
    // The copy length is limited by region->size and not by data.size(), so data has to hold the
    // whole region here.
    memcpy(pBuffer, data.data(), *pSize);
    return call.done(SD_STATUS_SUCCESS);
}

}  // extern "C"
