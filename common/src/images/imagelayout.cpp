// Image layout table: accessors, per-family header validators, regions-to-update counters,
// region-length check, build date, whole-table walk and image-status record helpers.
#include "imagelayout.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "byteorder.h"
#include "cardtypes.h"
#include "corelog.h"
#include "tolm.h"
#include "utils.h"

namespace {

// ILT_Header_GetImageHeaderSize reports this value whatever the buffer holds. Bounds checks and
// entry offsets in this code use ILT_HEADER_SIZE instead, so changing this number does not move
// any read.
const SD_INT32 kImageHeaderSize = 22;

// Copies a family's region codes into the caller's slots and traces the result. The shorter of
// count and slots limits the copy: 8 codes into 6 slots keep the first 6, while 8 codes into 10
// slots leave the last two at zero. A NULL array is ignored.
void initRegions(const char* name, SD_UINT32* regions, SD_UINT32 slots, const SD_UINT32* codes, SD_UINT32 count)
{
    if (regions == NULL)
        return;
    // Clearing comes before the copy so that slots beyond the code list hold zero rather than
    // whatever the caller's array contained; the trace loop below reads each slot.
    memset(regions, 0, sizeof(SD_UINT32) * slots);
    for (SD_UINT32 i = 0; i < count && i < slots; i++)
        regions[i] = codes[i];
    for (SD_UINT32 i = 0; i < slots; i++)
        TolmLogMessage(CORE_MSG_DEBUG, "%s: %u: 0x%x", name, i, regions[i]);
}

// Common shape for the family list builders, so that chipRevisionPass can call whichever one the
// Family carries. The revision is passed to each of them even though just the R7V list depends on
// it.
typedef void (*RegionListInit)(SD_UINT32* regions, SD_UINT32 slots, SD_UINT16 adapterChipRev);

// The per-family differences that validateHeader and chipRevisionPass need. Each public validator
// fills one on its stack and passes it by reference, so it has to outlive just that call.
struct Family {
    // Prefix for the trace lines, set to the public validator's name so that shared code still
    // logs under its caller.
    const char* name;
    // Logged when a listed region is present but none of its entries fits the adapter. It is trace
    // text alone; the returned status is ILT_STATUS_CHIP_REVISION whatever the wording.
    const char* revisionFailText;
    // Number of codes chipRevisionPass asks init for and then walks. It must not exceed
    // ILT_TOVE_SLOTS, which sizes the arrays there.
    SD_UINT32 slots;
    RegionListInit init;
    // When set, chipRevisionPass dumps the table entries during its first walk.
    bool traceEntries;
};

void initR7V(SD_UINT32* regions, SD_UINT32 slots, SD_UINT16 rev) { ILT_InitR7VRegionsToUpdate(regions, slots, rev); }
// This adapter and those below drop the revision, because their lists are the same for each chip
// revision.
void initTamsel(SD_UINT32* regions, SD_UINT32 slots, SD_UINT16) { ILT_InitTamselRegionsToUpdate(regions, slots); }
void initOndra(SD_UINT32* regions, SD_UINT32 slots, SD_UINT16) { ILT_InitOndraRegionsToUpdate(regions, slots); }
void initCorsac(SD_UINT32* regions, SD_UINT32 slots, SD_UINT16)
{
    ILT_InitCorsacSecuredOnlineRegionsToUpdate(regions, slots);
}
void initTove(SD_UINT32* regions, SD_UINT32 slots, SD_UINT16) { ILT_InitToveOnlineRegionsToUpdate(regions, slots); }

// The region entries a walk from entry 0 upwards has read, each decoded once however often the walk
// is repeated; an entry that cannot be read is asked for (and traced) again each time.
class EntryCache {
public:
    // Room for the count entries a walk may read, or for as many as the buffer holds.
    EntryCache(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT32 count) : buffer_(buffer), bufSize_(bufSize)
    {
        // The count comes from the image and can be far larger than the data behind it, so the
        // reservation is capped by what the buffer could hold. A header claiming 65535 entries in
        // a buffer with room for 10 reserves 10 elements, not 65534.
        entries_.reserve(count < bufSize / ILT_ENTRY_SIZE ? count : bufSize / ILT_ENTRY_SIZE);
    }

    // Serves a cached copy or decodes the entry from the buffer. Returns false when the entry
    // cannot be read, and the cache is then unchanged, so earlier entries stay available.
    bool read(SD_UINT32 index, ILT_Region_t* region)
    {
        if (index < entries_.size()) {
            *region = entries_[index];
            return true;
        }
        if (ILT_Region_GetRegionByIndex(buffer_, bufSize_, index, region) == NULL)
            return false;
        // Appending just at the next free position keeps the vector index equal to the region
        // index. An entry reached by skipping ahead is returned but not cached, since storing it
        // would shift later lookups.
        if (index == entries_.size())
            entries_.push_back(*region);
        return true;
    }

private:
    const SD_UINT8* buffer_;
    SD_UINT32 bufSize_;
    std::vector<ILT_Region_t> entries_;
};

// Every listed code present in the image must have an entry that fits the chip revision.
SD_INT32 chipRevisionPass(const Family& family, const SD_UINT8* buffer, SD_UINT32 bufsize, SD_UINT16 adapterChipRev)
{
    // This field counts the header as one entry, so the limit is compared with one more than the
    // number of regions. The check runs before any entry is decoded.
    if (ILT_Header_GetNumOfRegionEntries(buffer, bufsize) > ILT_MAX_ENTRIES) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: Unable to read ILT from MBI image file!", family.name);
        return ILT_STATUS_BAD_ENTRY;
    }
    // Both arrays have ILT_TOVE_SLOTS elements while init and the update list write up to
    // family.slots of them, so a new family with more slots needs larger arrays here. toUpdate
    // gains at most one element per slot because found blocks a second.
    SD_UINT32 regions[ILT_TOVE_SLOTS];
    SD_UINT32 toUpdate[ILT_TOVE_SLOTS] = {0};
    family.init(regions, family.slots, adapterChipRev);
    SD_UINT32 count = ILT_Header_GetRegionCount(buffer, bufsize);
    // Type of the latest entry whose code matched a slot, whether or not its revision fitted. It
    // is kept across slots and tells a code that is absent from one that is present but
    // unsuitable.
    SD_UINT32 lastSeen = 0;
    SD_UINT32 updates = 0;
    EntryCache entries(buffer, bufsize, count);
    for (SD_UINT32 slot = 0; slot < family.slots; slot++) {
        bool found = false;
        for (SD_UINT32 i = 0; i < count; i++) {
            ILT_Region_t region;
            // The count is taken from the header and may promise more entries than the buffer
            // contains; the first one out of range ends validation with an entry error.
            if (!entries.read(i, &region)) {
                TolmLogMessage(CORE_MSG_DEBUG, "%s: Unable to read ILT from MBI image file!", family.name);
                return ILT_STATUS_BAD_ENTRY;
            }
            // The entries are the same in each walk, so they are traced during the first slot
            // alone. This sits before the type filter so that unlisted regions are logged too.
            if (family.traceEntries && slot == 0)
                TolmLogMessage(CORE_MSG_DEBUG,
                               "%s: ILT swapModeCardType = 0x%x, ILT region offset = 0x%x, ILT region Len = 0x%x",
                               family.name, region.swapModeCardType, region.offsetLo, region.sizeLo);
            // Once a suitable entry is found, later ones of the same type are passed over, but the
            // walk goes on so that the first slot still traces and reads the whole table.
            if (region.regionType != regions[slot] || found)
                continue;
            SD_INT32 status = ValidateImageChipRevision(&region, adapterChipRev);
            lastSeen = region.regionType;
            // A revision mismatch is not final, because the image may carry several entries of one
            // type for different chips. With two 0x07 entries, the first rejected and the second
            // accepted, slot 0x07 still passes.
            if (status != 0) {
                TolmLogMessage(CORE_MSG_DEBUG, "%s: Skipping region 0x%x with status=%d", family.name,
                               region.regionType, status);
                continue;
            }
            TolmLogMessage(CORE_MSG_DEBUG, "%s: Found maching chip revision (ILT=0x%02x, HBA=0x%02x)", family.name,
                           region.chipRev, adapterChipRev);
            found = true;
            toUpdate[updates++] = region.regionType;
        }
        // Fails when the code was seen and no entry of that type fitted. If 0x4F is absent after
        // 0x07 was matched, lastSeen is still 0x07, so the slot passes. This relies on the codes
        // within a family's list being distinct.
        if (lastSeen == regions[slot] && !found) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: %s", family.name, family.revisionFailText);
            return ILT_STATUS_CHIP_REVISION;
        }
    }
    for (SD_UINT32 i = 0; i < updates; i++)
        TolmLogMessage(CORE_MSG_DEBUG, "%s: region to update 0x%x", family.name, toUpdate[i]);
    return 0;
}

// Every card-type list must lie inside the image; then the adapter must be in a default list and have a card type.
SD_INT32 cardTypePass(const char* name, const SD_UINT8* buffer, SD_UINT32 bufsize, SD_UINT32 subsysDeviceId,
                      SD_UINT32 subsysVendorId)
{
    // Stays 0 unless the header lookup fills it in. Each failure in this function returns
    // ILT_STATUS_NO_CARD_TYPE, so the trace text is what tells the causes apart.
    SD_UINT16 lists = 0;
    if (!ILT_CardType_Header_GetCardListHeader(buffer, bufsize, &lists)) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: card type header outside the image", name);
        return ILT_STATUS_NO_CARD_TYPE;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: number of card type lists=%u", name, lists);
    ILT_CardTypeList_t list;
    // NULL asks for the first list. Afterwards it points at list itself, so each call receives the
    // list read last as its starting point and fills the same object with the next one.
    const ILT_CardTypeList_t* previous = NULL;
    for (SD_UINT32 i = 0; i < lists; i++) {
        if (ILT_CardTypeList_GetNextCardTypeList(buffer, bufsize, previous, &list) == NULL) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: card type list %u outside the image", name, i);
            return ILT_STATUS_NO_CARD_TYPE;
        }
        previous = &list;
        TolmLogMessage(CORE_MSG_DEBUG, "%s: list %u noEntriesInList=%u", name, i, list.noEntriesInList);
    }
    if (!ILT_CardTypeList_SearchSignatureInDefaultCardList(buffer, bufsize, subsysDeviceId, subsysVendorId)) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: No matching card type (Signature not OK)", name);
        return ILT_STATUS_NO_CARD_TYPE;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Signature OK", name);
    SD_INT16 cardType = ILT_CardTypeList_GetMyCardTypeFromCardList(buffer, bufsize, subsysDeviceId, subsysVendorId);
    // The lookup reports a missing card type as -1, which is why the result is held in a signed
    // type.
    if (cardType == -1) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: No matching card type!", name);
        return ILT_STATUS_NO_CARD_TYPE;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Current card type=0x%x", name, cardType);
    return 0;
}

// Trace output alone: a buffer too short for a header is skipped silently and the caller's status
// is unaffected.
void traceHeader(const char* name, const SD_UINT8* buffer, SD_UINT32 bufsize)
{
    ILT_Header_t header;
    if (!ILT_Header_Read(buffer, bufsize, &header))
        return;
    TolmLogMessage(CORE_MSG_DEBUG,
                   "%s: header size=%d, table version=%u, table length=%u, table checksum=0x%x, image version "
                   "%02d.%02d.%02d",
                   name, ILT_Header_GetImageHeaderSize(buffer, bufsize), header.tableVersion, header.tableLength,
                   header.tableChecksum, header.imageVersion[0], header.imageVersion[1], header.imageVersion[2]);
}

// Runs the checks in order of dependence: size, signature, table version, chip revisions, card
// type. The first failure sets status and the later checks are skipped, so the returned code names
// the earliest problem. Failures share one exit so that the result is traced once.
SD_INT32 validateHeader(const Family& family, bool checkRevisions, SD_UINT32 subsysDeviceId,
                        SD_UINT32 subsysVendorId, const SD_UINT8* buffer, SD_UINT32 bufsize,
                        SD_UINT16 adapterChipRev)
{
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Enter... adapter chip revision=0x%x", family.name, adapterChipRev);
    SD_INT32 status = 0;
    // A missing or short buffer is reported as ILT_STATUS_NO_CARD_TYPE, not as a signature error.
    // The check must stay first, since the header getters answer 0 for a short buffer instead of
    // failing.
    if (buffer == NULL || bufsize < ILT_HEADER_SIZE) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: Image buffer too small", family.name);
        status = ILT_STATUS_NO_CARD_TYPE;
    } else if (!ILT_Header_CompareSignature(buffer, bufsize)) {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: ILT signature not match!", family.name);
        status = ILT_STATUS_BAD_SIGNATURE;
    } else {
        TolmLogMessage(CORE_MSG_DEBUG, "%s: ILT signature OK", family.name);
        traceHeader(family.name, buffer, bufsize);
        // checkRevisions governs both the table version and the chip revision pass; without it, a
        // good signature leads straight to the card type check.
        if (checkRevisions && !ILT_Header_IsTableVersionMatched(buffer, bufsize, ILT_MAX_TABLE_VERSION)) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: ILT table version not match!", family.name);
            status = ILT_STATUS_TABLE_VERSION;
        }
        if (status == 0 && checkRevisions)
            status = chipRevisionPass(family, buffer, bufsize, adapterChipRev);
        if (status == 0)
            status = cardTypePass(family.name, buffer, bufsize, subsysDeviceId, subsysVendorId);
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: return %d", family.name, status);
    return status;
}

// Counts how many codes of the update sequence occur in the image. The count goes to the trace and
// not to the caller: the result is 0 for no match, for a NULL buffer and for a skipped count, and
// nonzero just for a bad signature or table version.
SD_INT32 countRegionsToUpdate(const char* name, bool traceSeqSize, bool needChipRev, const SD_UINT8* buffer,
                              SD_UINT32 bufSize, const SD_UINT32* sequence, SD_UINT16 iMaxSeqSize,
                              SD_UINT16 adapterChipRev)
{
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Enter... chip revision=0x%x", name, adapterChipRev);
    if (traceSeqSize)
        TolmLogMessage(CORE_MSG_DEBUG, "%s: iMaxSeqSize = %d", name, iMaxSeqSize);
    SD_UINT32 matched = 0;
    if (buffer != NULL) {
        if (!ILT_Header_CompareSignature(buffer, bufSize)) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: ILT signature not match!", name);
            return ILT_STATUS_BAD_SIGNATURE;
        }
        if (!ILT_Header_IsTableVersionMatched(buffer, bufSize, ILT_MAX_TABLE_VERSION)) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: ILT table version not match!", name);
            return ILT_STATUS_TABLE_VERSION;
        }
        traceHeader(name, buffer, bufSize);
        SD_UINT32 count = ILT_Header_GetRegionCount(buffer, bufSize);
        TolmLogMessage(CORE_MSG_DEBUG, "%s: number of regions=%u", name, count);
        // With needChipRev set, a revision of 0 skips the counting but not the signature and
        // version checks above. A sequence shorter than 2 has nothing to compare, because its last
        // element is left out.
        if (sequence != NULL && iMaxSeqSize >= 2 && (!needChipRev || adapterChipRev != 0)) {
            EntryCache entries(buffer, bufSize, count);
            // The last element of the sequence is not compared: a size of 5 looks up elements 0 to
            // 3. Writing j + 1 on the left avoids subtracting from the size, which would wrap for
            // 0 in unsigned arithmetic.
            for (SD_UINT32 j = 0; j + 1 < iMaxSeqSize; j++) {
                for (SD_UINT32 i = 0; i < count; i++) {
                    ILT_Region_t region;
                    if (!entries.read(i, &region))
                        break;
                    // Leaving the walk at the first hit counts a code once even if the image has
                    // several entries of that type. A code repeated in the sequence is counted
                    // each time it appears there.
                    if (region.regionType == sequence[j]) {
                        matched++;
                        break;
                    }
                }
            }
        }
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: numberOfMatchedRegion=%u, max seq size=%d", name, matched, iMaxSeqSize - 1);
    TolmLogMessage(CORE_MSG_DEBUG, "%s: return 0", name);
    return 0;
}

// The 16-bit header field at offset, 0 when the buffer cannot hold a header.
SD_UINT16 headerField(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT32 offset)
{
    return buffer != NULL && bufSize >= ILT_HEADER_SIZE ? GetLe16(buffer + offset) : 0;
}

}  // namespace

// Decodes the header byte by byte in little-endian order, so the result depends neither on struct
// padding nor on the host's byte order. When it returns FALSE, the caller's struct is untouched.
// The signature is copied as four raw bytes without a terminator.
BOOL ILT_Header_Read(const SD_UINT8* buffer, SD_UINT32 bufSize, ILT_Header_t* header)
{
    if (buffer == NULL || header == NULL || bufSize < ILT_HEADER_SIZE)
        return FALSE;
    memcpy(header->signature, buffer, 4);
    header->tableVersion = GetLe16(buffer + 4);
    header->tableLength = GetLe16(buffer + 6);
    header->tableChecksum = GetLe16(buffer + 8);
    header->numOfEntries = GetLe16(buffer + 10);
    header->cardtypeexists = buffer[12];
    memcpy(header->imageVersion, buffer + 13, 3);
    header->imageBuildMonth = buffer[16];
    header->imageBuildDay = buffer[17];
    header->imageBuildYear = GetLe16(buffer + 18);
    header->options = buffer[20];
    header->ffvMajor = buffer[21];
    header->ffvMinor = buffer[22];
    header->ffvSubminor = buffer[23];
    header->ffvBuild = buffer[24];
    header->actcomplevel = buffer[25];
    return TRUE;
}

// Accepts either of the two known signatures. Four bytes are enough to pass, so a match does not
// show that a whole header is present; GetILTImageBuildDate therefore also relies on
// ILT_Header_Read.
BOOL ILT_Header_CompareSignature(const SD_UINT8* buffer, SD_UINT32 bufSize)
{
    if (buffer == NULL || bufSize < 4)
        return FALSE;
    for (int i = 0; i < 4; i++)
        TolmLogMessage(CORE_MSG_DEBUG, "ILT_Header_CompareSignature: byte %d = 0x%02x", i, buffer[i]);
    return memcmp(buffer, ILT_HEADER, 4) == 0 || memcmp(buffer, ILT_HEADER_V2, 4) == 0;
}

SD_UINT16 ILT_Header_GetTableVersion(const SD_UINT8* buffer, SD_UINT32 bufSize)
{
    return headerField(buffer, bufSize, 4);
}

// Accepts any version up to and including ver. A header that cannot be read yields version 0 and
// so counts as matched, which means the buffer size has to be checked separately.
BOOL ILT_Header_IsTableVersionMatched(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16 ver)
{
    return ILT_Header_GetTableVersion(buffer, bufSize) <= ver;
}

SD_UINT16 ILT_Header_GetTableLength(const SD_UINT8* buffer, SD_UINT32 bufSize)
{
    return headerField(buffer, bufSize, 6);
}

SD_UINT16 ILT_Header_GetTableCheckSum(const SD_UINT8* buffer, SD_UINT32 bufSize)
{
    return headerField(buffer, bufSize, 8);
}

SD_UINT16 ILT_Header_GetNumOfRegionEntries(const SD_UINT8* buffer, SD_UINT32 bufSize)
{
    return headerField(buffer, bufSize, 10);
}

// The stored number includes the header's own slot, so a field of 5 means four regions with
// indexes 0 to 3. Fields of 0 and 1 both give 0, which keeps the subtraction from wrapping.
SD_UINT32 ILT_Header_GetRegionCount(const SD_UINT8* buffer, SD_UINT32 bufSize)
{
    SD_UINT16 entries = ILT_Header_GetNumOfRegionEntries(buffer, bufSize);
    return entries > 1 ? entries - 1u : 0u;
}

// Decodes one region entry into the caller's struct and returns that struct, or NULL with the
// struct unchanged. A NULL buffer is rejected through the region count, which is then 0 and admits
// no index.
ILT_Region_t* ILT_Region_GetRegionByIndex(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT32 index,
                                          ILT_Region_t* region)
{
    // Computed in 64 bits because a large index times the entry size could wrap in 32 bits and
    // appear to lie inside the buffer.
    SD_UINT64 offset = ILT_HEADER_SIZE + static_cast<SD_UINT64>(ILT_ENTRY_SIZE) * index;
    if (region == NULL || index >= ILT_Header_GetRegionCount(buffer, bufSize) ||
        !RangeInside(offset, ILT_ENTRY_SIZE, bufSize)) {
        TolmLogMessage(CORE_MSG_DEBUG, "ILT_Region_GetRegionByIndex: invalid index %u", index);
        return NULL;
    }
    const SD_UINT8* p = buffer + offset;
    region->regionType = GetLe16(p);
    region->regionVerLen = p[2];
    region->regionVerMajor = p[3];
    region->regionVerMinor = p[4];
    region->regionVerUpdate = p[5];
    region->offsetLo = GetLe16(p + 6);
    region->offsetHi = GetLe16(p + 8);
    region->sizeLo = GetLe16(p + 10);
    region->sizeHi = GetLe16(p + 12);
    region->swapModeCardType = GetLe16(p + 14);
    region->chipRev = GetLe16(p + 16);
    return region;
}

ILT_Timestamp_t* ILT_Region_GetTimeStampEntry(const SD_UINT8* buffer, SD_UINT32 bufSize, ILT_Timestamp_t* stamp)
{
    // No header size is added, because the entry count already includes the header's slot. In the
    // 32-byte layout that ILT_ValidateILTHeader walks, a count of 5 puts the timestamp at byte
    // 160, right after the fourth region.
    SD_UINT64 offset = static_cast<SD_UINT64>(ILT_ENTRY_SIZE) * ILT_Header_GetNumOfRegionEntries(buffer, bufSize);
    if (stamp == NULL || bufSize < ILT_HEADER_SIZE || !RangeInside(offset, ILT_ENTRY_SIZE, bufSize))
        return NULL;
    const SD_UINT8* p = buffer + offset;
    stamp->regionType = GetLe16(p);
    stamp->regionVerLen = p[2];
    stamp->regionVerMajor = p[3];
    stamp->regionVerMinor = p[4];
    stamp->regionVerSubMinor = p[5];
    stamp->dateYear = GetLe16(p + 6);
    stamp->dateMonth = p[8];
    stamp->dateDay = p[9];
    stamp->timeHour = p[10];
    stamp->timeMin = p[11];
    stamp->funSource = p[12];
    stamp->originatorID = p[13];
    return stamp;
}

// Formats the three version bytes with at least two digits each: 1, 2, 13 become "01.02.13". A
// small buffer gets a truncated, terminated string. The return value is out in each case, so a
// caller that must notice an unreadable header should preset the buffer.
char* ILT_Header_GetImageVersion(const SD_UINT8* buffer, SD_UINT32 bufSize, char* out, SD_UINT32 outSize)
{
    ILT_Header_t header;
    if (out != NULL && outSize > 0 && ILT_Header_Read(buffer, bufSize, &header))
        snprintf(out, outSize, "%02d.%02d.%02d", header.imageVersion[0], header.imageVersion[1],
                 header.imageVersion[2]);
    return out;
}

// Same digits without dots: 1, 2, 13 give "010213". The result is 0 even when nothing was written.
SD_INT32 ILT_Header_GetImageVersionNoSeparator(const SD_UINT8* buffer, SD_UINT32 bufSize, char* out,
                                               SD_UINT32 outSize)
{
    ILT_Header_t header;
    char digits[16];
    if (out != NULL && ILT_Header_Read(buffer, bufSize, &header)) {
        int length = snprintf(digits, sizeof(digits), "%02d%02d%02d", header.imageVersion[0], header.imageVersion[1],
                              header.imageVersion[2]);
        // Copies the digits without a terminating null, so the caller has to supply one or treat
        // the field as fixed width. Three bytes of up to 255 give at most nine digits, which
        // digits can hold.
        memcpy(out, digits, static_cast<size_t>(length) < outSize ? static_cast<size_t>(length) : outSize);
    }
    return 0;
}

SD_INT32 ILT_Header_GetImageHeaderSize(const SD_UINT8* buffer, SD_UINT32 bufSize)
{
    if (buffer != NULL && bufSize >= 4)
        TolmLogMessage(CORE_MSG_DEBUG, "ILT_Header_GetImageHeaderSize: %c%c%c%c", buffer[0], buffer[1], buffer[2],
                       buffer[3]);
    return kImageHeaderSize;
}

// Joins the two 16-bit halves from the entry. A NULL region gives 0, which cannot be told apart
// from a stored offset of 0.
SD_UINT32 ILT_Region_GetOffset(const ILT_Region_t* region)
{
    return region != NULL ? HLPR_GetDoubleWord(region->offsetLo, region->offsetHi) : 0;
}

SD_UINT32 ILT_Region_GetSize(const ILT_Region_t* region)
{
    return region != NULL ? HLPR_GetDoubleWord(region->sizeLo, region->sizeHi) : 0;
}

// Returns a pointer into the caller's buffer, not a copy, so it lasts as long as that buffer. The
// offset and size come from the image and are checked together before the pointer is formed.
const SD_UINT8* ILT_Region_GetComponent(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region)
{
    if (buffer == NULL || region == NULL ||
        !RangeInside(ILT_Region_GetOffset(region), ILT_Region_GetSize(region), bufSize))
        return NULL;
    return buffer + ILT_Region_GetOffset(region);
}

void ILT_InitR7VRegionsToUpdate(SD_UINT32* regions, SD_UINT32 slots, SD_UINT16 adapterChipRev)
{
    // The seventh code is the one that varies: revision 0x54 gets 0x74, any other revision gets
    // 0x97. Order matters to chipRevisionPass, which checks the slots in turn and stops at the
    // first failure. The count passed below must follow the length of this list.
    const SD_UINT32 codes[] = {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, adapterChipRev == 0x54 ? 0x74u : 0x97u, 0x81};
    initRegions("ILT_InitR7VRegionsToUpdate", regions, slots, codes, 8);
}

void ILT_InitTamselRegionsToUpdate(SD_UINT32* regions, SD_UINT32 slots)
{
    const SD_UINT32 codes[] = {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0x81, 0x14, 0x16};
    initRegions("ILT_InitTamselRegionsToUpdate", regions, slots, codes, 13);
}

void ILT_InitOndraRegionsToUpdate(SD_UINT32* regions, SD_UINT32 slots)
{
    const SD_UINT32 codes[] = {0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xB1, 0xA3, 0x97, 0x81};
    initRegions("ILT_InitOndraRegionsToUpdate", regions, slots, codes, 10);
}

void ILT_InitCorsacSecuredOnlineRegionsToUpdate(SD_UINT32* regions, SD_UINT32 slots)
{
    // Currently the same twelve codes in the same order as the Tove list. The two are separate
    // arrays, so a change to one does not reach the other.
    const SD_UINT32 codes[] = {0x9E, 0x07, 0xD3, 0xD1, 0x67, 0x01, 0x95, 0x96, 0x14, 0x16, 0xD4, 0xD6};
    initRegions("ILT_InitCorsacSecuredOnlineRegionsToUpdate", regions, slots, codes, 12);
}

void ILT_InitToveOnlineRegionsToUpdate(SD_UINT32* regions, SD_UINT32 slots)
{
    const SD_UINT32 codes[] = {0x9E, 0x07, 0xD3, 0xD1, 0x67, 0x01, 0x95, 0x96, 0x14, 0x16, 0xD4, 0xD6};
    initRegions("ILT_InitToveOnlineRegionsToUpdate", regions, slots, codes, 12);
}

SD_INT32 ValidateILTImageHeader(SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, const SD_UINT8* buffer,
                                SD_UINT32 bufsize, SD_UINT16 adapterChipRev)
{
    const Family family = {"ValidateILTImageHeader", "ValidateImageChipRevision failed with status=505",
                           ILT_R7V_SLOTS, initR7V, false};
    // A revision of 0 turns off the table version and chip revision checks for this family,
    // leaving size, signature and card type. The other family validators pass true and check
    // revisions even for 0.
    return validateHeader(family, adapterChipRev != 0, subsysDeviceId, subsysVendorId, buffer, bufsize,
                          adapterChipRev);
}

SD_INT32 ValidateTamselILTImageHeader(SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, const SD_UINT8* buffer,
                                      SD_UINT32 bufsize, SD_UINT16 adapterChipRev)
{
    const Family family = {"ValidateTamselILTImageHeader", "ValidateImageChipRevision failed with status=505",
                           ILT_TAMSEL_SLOTS, initTamsel, false};
    return validateHeader(family, true, subsysDeviceId, subsysVendorId, buffer, bufsize, adapterChipRev);
}

SD_INT32 ValidateOndraILTImageHeader(SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, const SD_UINT8* buffer,
                                     SD_UINT32 bufsize, SD_UINT16 adapterChipRev)
{
    const Family family = {"ValidateOndraILTImageHeader", "ValidateImageChipRevision failed with status=505",
                           ILT_ONDRA_SLOTS, initOndra, false};
    return validateHeader(family, true, subsysDeviceId, subsysVendorId, buffer, bufsize, adapterChipRev);
}

SD_INT32 ValidateCorsacILTImageHeader(SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, const SD_UINT8* buffer,
                                      SD_UINT32 bufsize, SD_UINT16 adapterChipRev)
{
    const Family family = {"ValidateCorsacILTImageHeader", "ValidateCorsacILTImageHeader failed with status=505",
                           ILT_CORSAC_SLOTS, initCorsac, true};
    // The true in the Family above makes this validator and the Tove one trace the table entries,
    // which the other three do not.
    return validateHeader(family, true, subsysDeviceId, subsysVendorId, buffer, bufsize, adapterChipRev);
}

SD_INT32 ValidateToveILTImageHeader(SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId, const SD_UINT8* buffer,
                                    SD_UINT32 bufsize, SD_UINT16 adapterChipRev)
{
    const Family family = {"ValidateToveILTImageHeader", "Failed with status=505", ILT_TOVE_SLOTS, initTove, true};
    return validateHeader(family, true, subsysDeviceId, subsysVendorId, buffer, bufsize, adapterChipRev);
}

// The one counter that needs a nonzero chip revision before it compares the sequence; with 0 it
// still checks signature and version and returns 0.
SD_INT32 ValidateILTImageRegionsToUpdate(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                         const SD_UINT32* flashUpdateSequence, SD_UINT16 iMaxSeqSize,
                                         SD_UINT16 adapterChipRev)
{
    return countRegionsToUpdate("ValidateILTImageRegionsToUpdate", false, true, buffer, bufSize,
                                flashUpdateSequence, iMaxSeqSize, adapterChipRev);
}

SD_INT32 ValidateTamselILTImageRegionsToUpdate(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                               const SD_UINT32* flashUpdateSequence, SD_UINT16 iMaxSeqSize,
                                               SD_UINT16 adapterChipRev)
{
    return countRegionsToUpdate("ValidateTamselILTImageRegionsToUpdate", false, false, buffer, bufSize,
                                flashUpdateSequence, iMaxSeqSize, adapterChipRev);
}

SD_INT32 ValidateOndraILTImageRegionsToUpdate(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                              const SD_UINT32* flashUpdateSequence, SD_UINT16 iMaxSeqSize,
                                              SD_UINT16 adapterChipRev)
{
    return countRegionsToUpdate("ValidateOndraILTImageRegionsToUpdate", true, false, buffer, bufSize,
                                flashUpdateSequence, iMaxSeqSize, adapterChipRev);
}

SD_INT32 ValidateCorsacILTImageRegionsToUpdate(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                               const SD_UINT32* flashUpdateSequence, SD_UINT16 iMaxSeqSize,
                                               SD_UINT16 adapterChipRev)
{
    return countRegionsToUpdate("ValidateCorsacILTImageRegionsToUpdate", true, false, buffer, bufSize,
                                flashUpdateSequence, iMaxSeqSize, adapterChipRev);
}

SD_INT32 ValidateToveILTImageRegionsToUpdate(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                             const SD_UINT32* flashUpdateSequence, SD_UINT16 iMaxSeqSize,
                                             SD_UINT16 adapterChipRev)
{
    return countRegionsToUpdate("ValidateToveILTImageRegionsToUpdate", true, false, buffer, bufSize,
                                flashUpdateSequence, iMaxSeqSize, adapterChipRev);
}

// Checks that the region's size in the image does not exceed uRegionSize, returning 0 if it fits
// and -4 if it is larger. A region that is not listed also gives 0, as does a walk that ends at an
// unreadable entry, so 0 does not prove the region is present.
SD_INT32 ValidateILTRegionLen(const SD_UINT8* pBuffer, SD_UINT32 bufSize, SD_UINT32 uRegion, SD_UINT32 uRegionSize)
{
    SD_UINT32 count = ILT_Header_GetRegionCount(pBuffer, bufSize);
    for (SD_UINT32 i = 0; i < count; i++) {
        ILT_Region_t region;
        if (ILT_Region_GetRegionByIndex(pBuffer, bufSize, i, &region) == NULL)
            break;
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateILTRegionLen: region 0x%x offset 0x%x size 0x%x", region.regionType,
                       ILT_Region_GetOffset(&region), ILT_Region_GetSize(&region));
        if (region.regionType != uRegion)
            continue;
        // Equal sizes fit: a 0x1000-byte region passes a limit of 0x1000. The first entry of the
        // requested type decides, and later duplicates are not examined.
        if (ILT_Region_GetSize(&region) <= uRegionSize)
            return 0;
        TolmLogMessage(CORE_MSG_DEBUG, "ValidateILTRegionLen: Incorrect region size!!!");
        return -4;
    }
    return 0;
}

SD_INT32 GetILTImageBuildDate(const SD_UINT8* pFlashImageBuffer, SD_UINT32 bufSize,
                              PMultibootVersions pMultibootVersions)
{
    ILT_Header_t header;
    if (!ILT_Header_CompareSignature(pFlashImageBuffer, bufSize) ||
        !ILT_Header_Read(pFlashImageBuffer, bufSize, &header)) {
        TolmLogMessage(CORE_MSG_DEBUG, "GetILTImageBuildDate: ILT signature not match!");
        return ILT_STATUS_BAD_SIGNATURE;
    }
    // The output struct is optional; without it the date is just traced. On a signature or size
    // failure the function has already returned and the struct keeps its old contents.
    if (pMultibootVersions != NULL) {
        pMultibootVersions->ImageBuildMonth = header.imageBuildMonth;
        pMultibootVersions->ImageBuildDay = header.imageBuildDay;
        pMultibootVersions->ImageBuildYear = header.imageBuildYear;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "GetILTImageBuildDate: Flash Image Build Date: %02d/%02d/%02d",
                   header.imageBuildMonth, header.imageBuildDay, header.imageBuildYear);
    return 0;
}

// Walks the table from header to last card type list and checks that each part lies inside the
// buffer before reading it. It does not check the signature or the contents of the regions. The
// first failure is logged and gives FALSE.
BOOL ILT_ValidateILTHeader(const SD_UINT8* buffer, SD_UINT32 buflen)
{
    if (buffer == NULL)
        return FALSE;
    const char* failure = NULL;
    SD_UINT64 entries = ILT_Header_GetNumOfRegionEntries(buffer, buflen);
    // End of the fixed part, and from then on the start of the next list. With 5 entries the
    // header and regions take 160 bytes, the timestamp 32 and the card type header 8, so the first
    // list starts at 200. The sums are 64-bit so that they cannot wrap before being compared with
    // buflen.
    SD_UINT64 end = 32 * entries + 40;
    // The order matters: a short buffer makes the entry count read as 0, so size is tested first,
    // and each later test names the first part that is cut off.
    if (buflen < ILT_HEADER_SIZE)
        failure = "buffer is too small - no ILT_Header_t";
    else if (entries > ILT_MAX_ENTRIES)
        failure = "invalid ILT Region count";
    else if (buflen < 32 * entries)
        failure = "buffer is too small - missing ILT_Region_t";
    else if (buflen < 32 * entries + 32)
        failure = "buffer is too small - no ILT_Timestamp_t";
    else if (buflen < end)
        failure = "buffer is too small - no ILT_CardTypeHeader_t";
    // The list count is read just after the checks above have shown that the card type header is
    // inside the buffer; otherwise 0 keeps the loop from starting.
    SD_UINT32 lists = failure == NULL ? GetLe16(buffer + 32 * entries + 32) : 0;
    for (SD_UINT32 i = 0; i < lists && failure == NULL; i++) {
        if (buflen < end + 8) {
            failure = "buffer is too small - no ILT_CardTypeList_t header";
            break;
        }
        SD_UINT64 listEntries = GetLe16(buffer + end + 2);
        if (listEntries > ILT_MAX_LIST_ENTRIES) {
            failure = "invalid ILT Region count";
            break;
        }
        // Each list is an 8-byte header plus 8 bytes per entry, so a list at 200 with 3 entries
        // ends at 232. The new end is checked before the next list header is read from it.
        end += 8 + 8 * listEntries;
        if (buflen < end)
            failure = "buffer is too small - missing ILT_CardTypeList_Entry_t";
    }
    if (failure != NULL) {
        TolmLogMessage(CORE_MSG_DEBUG, "ILT_ValidateILTHeader: %s", failure);
        return FALSE;
    }
    return TRUE;
}

// Updates the caller's record in place, which must be at least IMAGE_STATUS_RECORD_SIZE bytes. The
// extra pointer level is just read; the caller's pointer is not changed.
void resetImageStatusHeader(SD_UINT8** pBuffer, SD_INT32 iRegionSet)
{
    if (pBuffer == NULL || *pBuffer == NULL)
        return;
    SD_UINT8* record = *pBuffer;
    TolmLogMessage(CORE_MSG_DEBUG, "resetImageStatusHeader: set %d, checksum 0x%x", iRegionSet,
                   CoreGetImageStatusCheckSum(record));
    // Just set 1 has its first two bytes rewritten; for other sets they keep their values.
    if (iRegionSet == 1) {
        record[0] = 1;
        record[1] = 1;
    }
    PutLe32(record + 12, IMAGE_STATUS_SIGNATURE_CORSAC);
    // Has to follow the byte and signature writes so that the checksum is worked out from the
    // final record.
    CoreCalculateChecksum32(record, IMAGE_STATUS_RECORD_SIZE, 8);
    TolmLogMessage(CORE_MSG_DEBUG, "resetImageStatusHeader: new checksum 0x%x", CoreGetImageStatusCheckSum(record));
}

// Takes no lengths, so the caller must ensure that source and destination both hold
// IMAGE_STATUS_RECORD_SIZE bytes. With a NULL on either side nothing is copied and the destination
// keeps its contents.
void getImageStatusHeader(PIMAGESTATUSREGION pImgStatBuffer, const SD_UINT8* pBuffer)
{
    if (pImgStatBuffer != NULL && pBuffer != NULL)
        memcpy(pImgStatBuffer, pBuffer, IMAGE_STATUS_RECORD_SIZE);
}

// Returns byte 5 of the record, the same byte getAuxiliaryComponentBitmapMask tests. A NULL record
// gives 0, the same as a bitmap with no bits set.
SD_UINT8 getAuxImageStatusBitMap(const SD_UINT8* pBuffer)
{
    return pBuffer != NULL ? pBuffer[5] : 0;
}

SD_UINT8 getAuxiliaryComponentBitmapMask(const SD_UINT8* pBuffer, SD_UINT8 uComponentBitNumber)
{
    if (pBuffer == NULL)
        return 0;
    return static_cast<SD_UINT8>(findbit(pBuffer[5], uComponentBitNumber, 0));
}

// Recomputes the checksum and writes it back even when the stored one differs, so the buffer must
// be writable and a second call finds a match. Returns 0 on a match, the computed checksum on a
// mismatch, and ~0u when the field does not fit in the buffer, in which case nothing is changed.
SD_UINT32 validateImageStatusChecksum(SD_UINT8* pBuffer, SD_UINT32 uBufferSize, SD_UINT32 iChkSumInitOffset)
{
    if (pBuffer == NULL || !RangeInside(iChkSumInitOffset, 4, uBufferSize))
        return ~0u;
    SD_UINT32 stored = GetLe32(pBuffer + iChkSumInitOffset);
    // The field has to be zero while summing, or the old checksum would be part of its own
    // calculation.
    PutLe32(pBuffer + iChkSumInitOffset, 0);
    SD_UINT32 sum = 0;
    // A 64-bit index keeps the step of 4 from wrapping when the size is close to the 32-bit limit.
    for (SD_UINT64 i = 0; i < uBufferSize; i += 4) {
        // Zero padding completes a short last word: a 6-byte buffer adds bytes 0 to 3, then bytes
        // 4 and 5 with two zero bytes above them. It also avoids reading past the end.
        SD_UINT8 word[4] = {0, 0, 0, 0};
        memcpy(word, pBuffer + i, uBufferSize - i < 4 ? uBufferSize - i : 4);
        sum += GetLe32(word);
    }
    // The two's complement of the sum, so that sum and checksum add up to 0 modulo 2^32. Words 1
    // and 2 sum to 3 and give 0xFFFFFFFD.
    SD_UINT32 checksum = 0u - sum;
    PutLe32(pBuffer + iChkSumInitOffset, checksum);
    return stored == checksum ? 0 : checksum;
}
