// Card-type lists of an image layout table, region-entry matching, the table timestamp and
// the checksum helpers.
#include "cardtypes.h"

#include <cstring>
#include <ctime>

#include "byteorder.h"
#include "corelog.h"
#include "tolm.h"

namespace {

// Entries with this vendor ID get the wildcard rule in ILT_CardTypeList_CompareSignature and a
// more specific log text in the Tamsel compare. It plays no part in the list walk itself.
const SD_UINT16 kKestraVendor = 0x1077;
// Top bit of a card-type word. It is masked off before card types are compared, which leaves the
// low 15 bits as a bit mask of card types.
const SD_UINT16 kSwapBit = 0x8000;

// Match rule handed to cardTypeLookup, so that one list walk serves both compare functions. The
// subsystem device ID comes before the vendor ID, the reverse of their order in an entry.
typedef BOOL (*EntryCompare)(const ILT_CardTypeList_Entry_t*, SD_UINT32, SD_UINT32);

// The card-type header follows the region entries, and the extra 1 skips one more entry-sized slot
// ahead of it: with 3 region entries the offset is 4 * ILT_ENTRY_SIZE. The product is formed in 64
// bits so that it cannot wrap before the caller checks it against the image size.
SD_UINT64 cardHeaderOffset(const SD_UINT8* buffer, SD_UINT32 bufSize)
{
    return static_cast<SD_UINT64>(ILT_ENTRY_SIZE) * (ILT_Header_GetNumOfRegionEntries(buffer, bufSize) + 1u);
}

// Reads the list at offset; false when its header or entries leave the image or it is too long.
bool readList(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT64 offset, ILT_CardTypeList_t* list)
{
    // The list header has to lie inside the image before its two words are read.
    if (!RangeInside(offset, ILT_CARDTYPE_LIST_SIZE, bufSize))
        return false;
    list->listForCardType = GetLe16(buffer + offset);
    list->noEntriesInList = GetLe16(buffer + offset + 2);
    // The cast loses nothing, because the range check above has bounded the offset by the 32-bit
    // bufSize.
    list->entriesOffset = static_cast<SD_UINT32>(offset + ILT_CARDTYPE_LIST_SIZE);
    // By now the list fields are filled in even if this test fails, so callers may use the list
    // only after a true result.
    return list->noEntriesInList <= ILT_MAX_LIST_ENTRIES &&
           RangeInside(list->entriesOffset, static_cast<SD_UINT64>(ILT_CARDTYPE_ENTRY_SIZE) * list->noEntriesInList,
                       bufSize);
}

// Lists are packed back to back with varying lengths, so the start of one is known only from the
// entry count of the one before. This is why the lookups walk from the first list instead of
// computing an offset from an index.
SD_UINT64 nextListOffset(const ILT_CardTypeList_t& list)
{
    return list.entriesOffset + static_cast<SD_UINT64>(ILT_CARDTYPE_ENTRY_SIZE) * list.noEntriesInList;
}

// True as soon as one entry satisfies the compare function. An entry that cannot be read is passed
// over and the search goes on; an empty list gives false.
bool listMatches(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_CardTypeList_t& list, EntryCompare compare,
                 SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId)
{
    for (SD_UINT32 j = 0; j < list.noEntriesInList; j++) {
        ILT_CardTypeList_Entry_t entry;
        if (ILT_CardTypeList_GetEntry(buffer, bufSize, &list, j, &entry) != NULL &&
            compare(&entry, subsysDeviceId, subsysVendorId))
            return true;
    }
    return false;
}

// Walks the lists in image order and returns the card type of the first list with a matching
// entry, or -1 for a null buffer or no match. A return of 0 is a real match, found in a sole list
// of type 0, so callers have to test for -1 and not for zero.
SD_INT16 cardTypeLookup(const char* name, const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT32 subsysDeviceId,
                        SD_UINT32 subsysVendorId, EntryCompare compare)
{
    if (buffer == NULL)
        return -1;
    // The count is 0 when the card-type header does not fit in the image; the loop is then skipped
    // and the result is -1.
    SD_UINT16 lists = ILT_CardType_Header_GetNumOfCardTypeList(buffer, bufSize);
    TolmLogMessage(CORE_MSG_DEBUG, "%s: number of card type lists=%u", name, lists);
    SD_UINT64 offset = cardHeaderOffset(buffer, bufSize) + ILT_CARDTYPE_HEADER_SIZE;
    for (SD_UINT32 i = 0; i < lists; i++) {
        ILT_CardTypeList_t list;
        // Without a readable list there is no way to tell where the next one starts, so the walk
        // ends here.
        if (!readList(buffer, bufSize, offset, &list))
            break;
        // The offset has to move on before the continue below, or a skipped list would be read
        // again on the next pass.
        offset = nextListOffset(list);
        // A list of type 0 is the default list. Among several lists it is skipped and left to
        // ILT_CardTypeList_SearchSignatureInDefaultCardList, but when it is the sole list it is
        // searched like a normal one.
        if (list.listForCardType == 0 && lists != 1)
            continue;
        if (listMatches(buffer, bufSize, list, compare, subsysDeviceId, subsysVendorId)) {
            TolmLogMessage(CORE_MSG_DEBUG, "%s: returns with card type=%x", name, list.listForCardType);
            return static_cast<SD_INT16>(list.listForCardType);
        }
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: no card type found", name);
    return -1;
}

// Device IDs for which ILT_CardTypeList_CompareSignature accepts 0xFFFF in an entry's subsystem
// fields as "matches anything".
bool isWildcardDevice(SD_UINT16 deviceID)
{
    return deviceID == 0x8000 || deviceID == 0x8001 || deviceID == 0x8020 || deviceID == 0x8021;
}

// Counts the regions whose card type accepts the wanted one and, if adapterChipRev is given, whose
// chip revision fits as well. Returns -1 for a null buffer, too many region entries or an
// unreadable region.
SD_INT16 countImages(const char* name, const SD_UINT8* buffer, SD_UINT32 bufSize, SD_INT16 cardType,
                     const SD_UINT16* adapterChipRev)
{
    SD_UINT16 entries = ILT_Header_GetNumOfRegionEntries(buffer, bufSize);
    SD_UINT32 count = ILT_Header_GetRegionCount(buffer, bufSize);
    if (buffer == NULL || entries > ILT_MAX_ENTRIES)
        return -1;
    // A card type with the top bit set becomes 0. That includes the -1 of a failed lookup, which
    // is 0xFFFF here. With 0 wanted, a region of type 0x0002 fails (2 & 0 is 0) and regions
    // without a card type still count.
    SD_UINT16 wanted = (static_cast<SD_UINT16>(cardType) & kSwapBit) != 0 ? 0 : static_cast<SD_UINT16>(cardType);
    SD_INT16 found = 0;
    for (SD_UINT32 i = 0; i < count; i++) {
        ILT_Region_t region;
        // One unreadable region voids the whole count; no partial number is returned.
        if (ILT_Region_GetRegionByIndex(buffer, bufSize, i, &region) == NULL)
            return -1;
        // The region's value has to be the first argument. CardTypeComapre is not symmetric: zero
        // on the left matches everything, zero on the right does not.
        if (CardTypeComapre(region.swapModeCardType, wanted) &&
            (adapterChipRev == NULL || HwRevComapre(*adapterChipRev, region.chipRev)))
            found++;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "%s: Found %d images for cardtype %d", name, found, cardType);
    return found;
}

}  // namespace

// Tells whether the card-type header lies inside the image and, on request, hands out its list
// count. Passing NULL for the count turns it into a plain presence test, as
// ILT_CardTypeList_GetNextCardTypeList does. The count is left alone on FALSE.
BOOL ILT_CardType_Header_GetCardListHeader(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_UINT16* noCardTypeList)
{
    // The table header has to be there first, because the next step derives the offset from the
    // region count.
    if (buffer == NULL || bufSize < ILT_HEADER_SIZE)
        return FALSE;
    SD_UINT64 offset = cardHeaderOffset(buffer, bufSize);
    if (!RangeInside(offset, ILT_CARDTYPE_HEADER_SIZE, bufSize))
        return FALSE;
    if (noCardTypeList != NULL)
        *noCardTypeList = GetLe16(buffer + offset);
    return TRUE;
}

// A result of 0 covers both a missing header and a header that announces no lists.
SD_UINT16 ILT_CardType_Header_GetNumOfCardTypeList(const SD_UINT8* buffer, SD_UINT32 bufSize)
{
    SD_UINT16 lists = 0;
    return ILT_CardType_Header_GetCardListHeader(buffer, bufSize, &lists) ? lists : 0;
}

// Finds a list by walking from the first one, so the cost grows with the index. It fills the
// caller's list and returns that same pointer. After a NULL result the caller's list may hold
// fields of the last list tried.
ILT_CardTypeList_t* ILT_CardTypeList_GetCardTypeListByIndex(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                            SD_UINT32 index, ILT_CardTypeList_t* list)
{
    SD_UINT16 lists = 0;
    if (list == NULL || !ILT_CardType_Header_GetCardListHeader(buffer, bufSize, &lists))
        return NULL;
    // Index 0 is exempt from the count test and goes on to readList even if the count is 0. With a
    // count of 1, index 1 stops here.
    if (index >= 1 && index >= lists)
        return NULL;
    SD_UINT64 offset = cardHeaderOffset(buffer, bufSize) + ILT_CARDTYPE_HEADER_SIZE;
    // No end condition is needed: the walk stops at the wanted index or at the first list that
    // readList rejects.
    for (SD_UINT32 i = 0;; i++) {
        if (!readList(buffer, bufSize, offset, list))
            return NULL;
        if (i == index)
            return list;
        offset = nextListOffset(*list);
    }
}

// Steps from one list to the next, or to the first when previous is NULL. The header's list count
// is not consulted, so the caller has to count its steps. The offset is computed before list is
// written, so previous and list may be the same object.
ILT_CardTypeList_t* ILT_CardTypeList_GetNextCardTypeList(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                         const ILT_CardTypeList_t* previous, ILT_CardTypeList_t* list)
{
    if (list == NULL || !ILT_CardType_Header_GetCardListHeader(buffer, bufSize, NULL))
        return NULL;
    SD_UINT64 offset = previous != NULL ? nextListOffset(*previous)
                                        : cardHeaderOffset(buffer, bufSize) + ILT_CARDTYPE_HEADER_SIZE;
    return readList(buffer, bufSize, offset, list) ? list : NULL;
}

// Copies one entry out of the image into the caller's structure and returns that pointer, or NULL
// for a missing argument, an index past the list's count or an entry outside the image.
ILT_CardTypeList_Entry_t* ILT_CardTypeList_GetEntry(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                    const ILT_CardTypeList_t* list, SD_UINT32 index,
                                                    ILT_CardTypeList_Entry_t* entry)
{
    if (buffer == NULL || list == NULL || entry == NULL || index >= list->noEntriesInList)
        return NULL;
    SD_UINT64 offset = list->entriesOffset + static_cast<SD_UINT64>(ILT_CARDTYPE_ENTRY_SIZE) * index;
    // The list structure comes from the caller and may belong to another buffer, so the range is
    // checked here as well as in readList.
    if (!RangeInside(offset, ILT_CARDTYPE_ENTRY_SIZE, bufSize))
        return NULL;
    const SD_UINT8* p = buffer + offset;
    entry->vendorID = GetLe16(p);
    entry->deviceID = GetLe16(p + 2);
    entry->subSystemVID = GetLe16(p + 4);
    entry->subSystemDID = GetLe16(p + 6);
    return entry;
}

// The entry's vendor and device IDs are not compared with the adapter; they only choose the rule.
// An entry 0x1077/0x8001 with subsystem device 0xFFFF and subsystem vendor 0x1077 matches every
// adapter of that subsystem vendor. The same entry with device 0x2031 needs the adapter to report
// 0xFFFF literally.
BOOL ILT_CardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t* entry, SD_UINT32 subsysDeviceId,
                                       SD_UINT32 subsysVendorId)
{
    if (entry == NULL)
        return FALSE;
    if (entry->vendorID == kKestraVendor && isWildcardDevice(entry->deviceID))
        return (entry->subSystemDID == 0xFFFF || entry->subSystemDID == subsysDeviceId) &&
               (entry->subSystemVID == 0xFFFF || entry->subSystemVID == subsysVendorId);
    return entry->subSystemDID == subsysDeviceId && entry->subSystemVID == subsysVendorId;
}

// Strict variant: both subsystem IDs must be equal and 0xFFFF is no wildcard. The entry's vendor
// and device IDs affect nothing but the log text.
BOOL ILT_TamselCardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t* entry, SD_UINT32 subsysDeviceId,
                                             SD_UINT32 subsysVendorId)
{
    if (entry == NULL || entry->subSystemDID != subsysDeviceId || entry->subSystemVID != subsysVendorId)
        return FALSE;
    const char* text = "Found matching card type";
    if (entry->vendorID == kKestraVendor) {
        if (entry->deviceID == 0x8030 || entry->deviceID == 0x8031)
            text = "Found matching Tamsel CNA card type";
        else if (entry->deviceID == 0x2031)
            text = "Found matching Tamsel FC card type";
        else if (entry->deviceID == 0x8044)
            text = "Found matching Ondra CNA card type";
    }
    TolmLogMessage(CORE_MSG_DEBUG, "ILT_TamselCardTypeList_CompareSignature: %s", text);
    return TRUE;
}

// Searches the lists of type 0, which cardTypeLookup passes over when there are several lists. It
// applies the wildcard rule and says whether the adapter is named there, without giving a card
// type.
BOOL ILT_CardTypeList_SearchSignatureInDefaultCardList(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                       SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId)
{
    BOOL found = FALSE;
    SD_UINT16 lists = 0;
    if (ILT_CardType_Header_GetCardListHeader(buffer, bufSize, &lists)) {
        SD_UINT64 offset = cardHeaderOffset(buffer, bufSize) + ILT_CARDTYPE_HEADER_SIZE;
        for (SD_UINT32 i = 0; i < lists && !found; i++) {
            ILT_CardTypeList_t list;
            if (!readList(buffer, bufSize, offset, &list))
                break;
            offset = nextListOffset(list);
            // The type test sits in the loop condition, so other lists run zero rounds while the
            // outer loop still moves past them. Setting found ends both loops.
            for (SD_UINT32 j = 0; list.listForCardType == 0 && j < list.noEntriesInList && !found; j++) {
                ILT_CardTypeList_Entry_t entry;
                // This leaves the inner loop only; the next list is still examined.
                if (ILT_CardTypeList_GetEntry(buffer, bufSize, &list, j, &entry) == NULL)
                    break;
                TolmLogMessage(CORE_MSG_DEBUG, "Searching List for CardType : CardType=0x%x Entry=0x%x",
                               list.listForCardType, j);
                found = ILT_CardTypeList_CompareSignature(&entry, subsysDeviceId, subsysVendorId);
            }
        }
    }
    TolmLogMessage(CORE_MSG_DEBUG, "SearchSignatureInDefaultCardList: return %d", found);
    return found;
}

// Lookup with the wildcard rule. The name passed along serves the log lines.
SD_INT16 ILT_CardTypeList_GetMyCardTypeFromCardList(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                    SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId)
{
    return cardTypeLookup("ILT_CardTypeList_GetMyCardTypeFromCardList", buffer, bufSize, subsysDeviceId,
                          subsysVendorId, ILT_CardTypeList_CompareSignature);
}

// Same rule and result as ILT_CardTypeList_GetMyCardTypeFromCardList; just the name in the log
// differs.
SD_INT16 ILT_R7VCardTypeList_GetMyCardTypeFromCardList(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                       SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId)
{
    return cardTypeLookup("ILT_R7VCardTypeList_GetMyCardTypeFromCardList", buffer, bufSize, subsysDeviceId,
                          subsysVendorId, ILT_CardTypeList_CompareSignature);
}

// Lookup with the strict rule, so an image whose entries rely on 0xFFFF can give a card type in
// the two lookups above and -1 here.
SD_INT16 ILT_TamselCardTypeList_GetMyCardTypeFromCardList(const SD_UINT8* buffer, SD_UINT32 bufSize,
                                                          SD_UINT32 subsysDeviceId, SD_UINT32 subsysVendorId)
{
    return cardTypeLookup("ILT_TamselCardTypeList_GetMyCardTypeFromCardList", buffer, bufSize, subsysDeviceId,
                          subsysVendorId, ILT_TamselCardTypeList_CompareSignature);
}

// Clears the bit in place: 0x8002 becomes 0x0002. NULL is ignored.
void ResetSwapBit(SD_UINT16* cardType)
{
    if (cardType != NULL)
        *cardType = static_cast<SD_UINT16>(*cardType & ~kSwapBit);
}

// The first value is the image's mask, the second the adapter's. 0x8003 against 0x0002 passes (3 &
// 2 is 2), 0x0004 against 0x0002 fails. A first value of 0 or 0x8000 means no restriction and
// passes at once. Both arguments are copies, so clearing the swap bit does not reach the caller.
BOOL CardTypeComapre(SD_UINT16 cardType_1, SD_UINT16 cardType_2)
{
    ResetSwapBit(&cardType_1);
    ResetSwapBit(&cardType_2);
    if (cardType_1 == 0)
        return TRUE;
    BOOL passed = (cardType_1 & cardType_2) != 0;
    TolmLogMessage(CORE_MSG_DEBUG, "CardTypeComapre: %d vs %d %s", cardType_1, cardType_2,
                   passed ? "passed" : "failed");
    return passed;
}

// An image revision of 0 fits every adapter; otherwise the two must be equal.
BOOL HwRevComapre(SD_UINT16 adapterChipRev, SD_UINT16 imageChipRev)
{
    return imageChipRev == 0 || imageChipRev == adapterChipRev;
}

// Counts by card type alone; the NULL switches the chip revision test off.
SD_INT16 HowManyImagesForCardType(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_INT16 cardType)
{
    return countImages("HowManyImagesForCardType", buffer, bufSize, cardType, NULL);
}

// Adds the chip revision test to the count. Regions with revision 0 are counted for any adapter.
SD_INT16 HowManyImagesForCardTypeGeneric(const SD_UINT8* buffer, SD_UINT32 bufSize, SD_INT16 cardType,
                                         SD_UINT16 adapterChipRev)
{
    return countImages("HowManyImagesForCardTypeGeneric", buffer, bufSize, cardType, &adapterChipRev);
}

// Copies the table from buffer over the start of updatedbuffer, stamps it with the local time and
// renews its checksum. Every check comes before the first write, so FALSE leaves updatedbuffer
// untouched.
BOOL UdpateTimeStamp(SD_UINT8* updatedbuffer, SD_UINT32 updatedSize, const SD_UINT8* buffer, SD_UINT32 bufSize)
{
    if (updatedbuffer == NULL || buffer == NULL || bufSize < ILT_HEADER_SIZE || updatedSize < ILT_HEADER_SIZE)
        return FALSE;
    SD_UINT16 tableLength = ILT_Header_GetTableLength(buffer, bufSize);
    // numOfEntries of the combined image once the table is copied over it
    const SD_UINT8* entriesFrom = tableLength >= 12 ? buffer : updatedbuffer;
    // The entry count at bytes 10 and 11 serves as the slot index of the timestamp entry: with a
    // count of 10 the stamp starts at 10 * ILT_ENTRY_SIZE.
    SD_UINT64 stampOffset = static_cast<SD_UINT64>(ILT_ENTRY_SIZE) * GetLe16(entriesFrom + 10);
    // The checksum covers words 1 to tableLength / 2 inclusive, so its last word ends two bytes
    // beyond an even table length: 512 gives 514. updatedbuffer must be that long.
    SD_UINT64 sumEnd = 2ull * (tableLength / 2u) + 2u;
    if (tableLength > bufSize || tableLength > updatedSize || !RangeInside(stampOffset, ILT_ENTRY_SIZE, updatedSize) ||
        sumEnd > updatedSize)
        return FALSE;
    // memmove allows the two buffers to overlap or be the same.
    memmove(updatedbuffer, buffer, tableLength);
    SD_UINT8* stamp = updatedbuffer + stampOffset;
    time_t now = time(NULL);
    struct tm local;
    // If the time cannot be converted, the copied stamp stays as it is and the checksum is still
    // renewed.
    if (localtime_r(&now, &local) != NULL) {
        // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 are stored as 2000 and 1.
        PutLe16(stamp + 6, static_cast<SD_UINT32>(local.tm_year + 1900));
        stamp[8] = static_cast<SD_UINT8>(local.tm_mon + 1);
        stamp[9] = static_cast<SD_UINT8>(local.tm_mday);
        stamp[10] = static_cast<SD_UINT8>(local.tm_hour);
        stamp[11] = static_cast<SD_UINT8>(local.tm_min);
        stamp[12] = 0;
        stamp[13] = 4;
    }
    TolmLogMessage(CORE_MSG_DEBUG, "UdpateTimeStamp: %02d/%02d/%04d %02d:%02d", stamp[8], stamp[9], GetLe16(stamp + 6),
                   stamp[10], stamp[11]);
    TolmLogMessage(CORE_MSG_DEBUG, "UdpateTimeStamp: old checksum=0x%x", GetLe16(updatedbuffer + 8));
    // The checksum field is word 4 of the summed range, so it has to be zero while the sum is
    // taken. Otherwise the old checksum would enter the new one.
    PutLe16(updatedbuffer + 8, 0);
    SD_UINT16 checksum = CalculateChksum(updatedbuffer, updatedSize, tableLength / 2u);
    PutLe16(updatedbuffer + 8, checksum);
    TolmLogMessage(CORE_MSG_DEBUG, "UdpateTimeStamp: new checksum=0x%x", checksum);
    return TRUE;
}

// The timestamp goes to the debug log only. The result is 0 whether or not an entry was found, so
// it says nothing about success.
SD_INT32 GetImageTimeStamp(const SD_UINT8* buffer, SD_UINT32 bufSize)
{
    ILT_Timestamp_t stamp;
    if (ILT_Region_GetTimeStampEntry(buffer, bufSize, &stamp) != NULL)
        TolmLogMessage(CORE_MSG_DEBUG, "GetImageTimeStamp: %02d/%02d/%04d %02d:%02d", stamp.dateMonth, stamp.dateDay,
                       stamp.dateYear, stamp.timeHour, stamp.timeMin);
    return 0;
}

// Complement of the wrapping 16-bit sum of words size down to 1; word 0 is left out. For the words
// 5, 1, 2 and size 2 the sum is 3 and the result 0xFFFC. A size beyond the buffer is cut to the
// last whole word. A null buffer gives 0xFFFF.
SD_UINT16 HLPR_Sum16(const SD_UINT8* buf, SD_UINT32 bufSize, SD_UINT32 size)
{
    SD_UINT16 sum = 0;
    SD_UINT64 last = bufSize >= 2 ? (bufSize - 2u) / 2u : 0;  // last word inside the buffer
    for (SD_UINT64 i = size < last ? size : last; i >= 1 && buf != NULL; i--)
        sum = static_cast<SD_UINT16>(sum + GetLe16(buf + 2 * i));
    return static_cast<SD_UINT16>(~sum);
}

// Differs from HLPR_Sum16 for empty input: a null buffer or zero words gives 0 here, not 0xFFFF.
SD_UINT16 CalculateChksum(const SD_UINT8* buf, SD_UINT32 bufSize, SD_UINT32 words)
{
    if (buf == NULL || words == 0)
        return 0;
    SD_UINT16 checksum = HLPR_Sum16(buf, bufSize, words);
    TolmLogMessage(CORE_MSG_DEBUG, "CalculateChksum: Checksum=%x (%d)", checksum, checksum);
    return checksum;
}

SD_UINT32 HLPR_Sum32(const SD_UINT8* buf, SD_UINT32 bufSize, SD_UINT32 size)
{
    SD_UINT32 sum = 0;
    // Highest index whose four bytes fit: 12 bytes give 2, the word at bytes 8 to 11. Below 4
    // bytes it is 0 and the loop does not run.
    SD_UINT64 last = bufSize >= 4 ? (bufSize - 4u) / 4u : 0;
    for (SD_UINT64 i = size < last ? size : last; i >= 1 && buf != NULL; i--)
        sum += GetLe32(buf + 4 * i);
    TolmLogMessage(CORE_MSG_DEBUG, "HLPR_Sum32: sum=0x%x", sum);
    return 0;
}

// hi is widened before the shift, so its top bit cannot land in a signed int. 0x5678 and 0x1234
// give 0x12345678.
SD_UINT32 HLPR_GetDoubleWord(SD_UINT16 lo, SD_UINT16 hi)
{
    return static_cast<SD_UINT32>(lo) | static_cast<SD_UINT32>(hi) << 16;
}

// Bytes are numbered from the low end: 0x12345678 yields 0x78, 0x56, 0x34 and 0x12 for bytes 0 to
// 3, whatever the byte order of the machine.
SD_UINT8 HLPR_GetByte0(SD_UINT32 input) { return static_cast<SD_UINT8>(input); }
SD_UINT8 HLPR_GetByte1(SD_UINT32 input) { return static_cast<SD_UINT8>(input >> 8); }
SD_UINT8 HLPR_GetByte2(SD_UINT32 input) { return static_cast<SD_UINT8>(input >> 16); }
SD_UINT8 HLPR_GetByte3(SD_UINT32 input) { return static_cast<SD_UINT8>(input >> 24); }

// A null pointer gives 0, which cannot be told from four stored zero bytes.
SD_UINT32 HLPR_BEndian4(const SD_UINT8* p) { return p != NULL ? GetBe32(p) : 0; }
