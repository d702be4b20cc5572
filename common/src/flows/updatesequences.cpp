// Region lists of the Corsac and Tove updates and the set-2 region mappings.
#include "updatesequences.h"

#include <cstddef>

#include "corelog.h"
#include "tolm.h"

namespace {

// Supplies the ordered region codes for a flash update and translates set-1 region codes to their
// set-2 counterparts. The Init functions write one of the fixed lists below into an array owned by
// the caller, cut to the array's size, and trace the result. No list contains 0, so in an array
// that was cleared first a zero entry marks an unused slot. The two Get functions are independent
// of the lists: they look a single code up in a mapping table and pass unlisted codes through.
const SD_UINT32 kCorsacList[] = {0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0x67, 0x01, 0x14, 0x16, 0xD4, 0xD6};
const SD_UINT32 kCorsacVpdList[] = {0x14, 0x16, 0xD4, 0xD6};
const SD_UINT32 kCorsacSecuredSet1[] = {0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0x67, 0x01,
                                        0x95, 0x96, 0x14, 0x16, 0xD4, 0xD6};
// Slots line up with kCorsacSecuredSet1, so the two must be edited together. Slot 0 pairs 0x9E
// with 0x9F and slot 6 pairs 0x01 with 0x02, while 0xE1, 0xD3, 0xD1, 0x95 and 0x96 are the same in
// both sets.
const SD_UINT32 kCorsacSecuredSet2[] = {0x9F, 0x09, 0xE1, 0xD3, 0xD1, 0x68, 0x02,
                                        0x95, 0x96, 0x50, 0x52, 0xD8, 0xDA};
const SD_UINT32 kToveSet1[] = {0x9E, 0x07, 0x11, 0xD2, 0xD1, 0xCF, 0x13, 0x101,
                               0xD3, 0x102, 0x103, 0xBA, 0x01, 0xDF, 0x95, 0x125};
// Has the same 16 slots as kToveSet1: slot 12, for example, is 0x01 there and 0x02 here.
const SD_UINT32 kToveSet2[] = {0x9F, 0x09, 0x0A, 0x105, 0xF1, 0x106, 0x107, 0x108,
                               0xF0, 0x109, 0x10A, 0x10B, 0x02, 0x211, 0x96, 0x126};

struct RegionMap {
    SD_UINT32 from;
    SD_UINT32 to;
};

// The two tables differ beyond their four shared rows: 0xE1 becomes 0xE5 only here, while 0xD1 and
// 0xD3 change only in kIltSet2. Using the wrong one would select another region.
const RegionMap kActualSet2[] = {{0x01, 0x02}, {0x07, 0x09}, {0x66, 0x67}, {0x9E, 0x9F}, {0xE1, 0xE5}};
const RegionMap kIltSet2[] = {{0x01, 0x02}, {0x07, 0x09}, {0x66, 0x67}, {0x9E, 0x9F}, {0xD1, 0xF1}, {0xD3, 0xF0}};

void Zero(SD_UINT32* list, SD_UINT32 size)
{
    for (SD_UINT32 i = 0; list != NULL && i < size; i++)
        list[i] = 0;
}

// Stops at the shorter of the array and the list. With size 4 and a 16-code list the first four
// codes are written; with size 20 the last four entries keep their old value, which is why most
// callers run Zero first.
template <size_t N>
void Fill(SD_UINT32* list, SD_UINT32 size, const SD_UINT32 (&codes)[N])
{
    for (SD_UINT32 i = 0; list != NULL && i < size && i < N; i++)
        list[i] = codes[i];
}

void Trace(const char* name, const SD_UINT32* list, SD_UINT32 size)
{
    for (SD_UINT32 i = 0; list != NULL && i < size; i++)
        TolmLogMessage(CORE_MSG_DEBUG, "%s: [%u] = 0x%x", name, i, list[i]);
}

// Fills the list for image set 1 or 2 (any other set leaves it zeroed) and traces it.
template <size_t N1, size_t N2>
void InitForImageSet(const char* name, SD_UINT32* list, SD_UINT32 size, SD_UINT32 initImageSet,
                     const SD_UINT32 (&set1)[N1], const SD_UINT32 (&set2)[N2])
{
    Zero(list, size);
    if (initImageSet == 1)
        Fill(list, size, set1);
    else if (initImageSet == 2)
        Fill(list, size, set2);
    Trace(name, list, size);
}

// Makes a single step and never chains: 0x66 gives 0x67, and 0x67 itself comes back unchanged.
template <size_t N>
SD_UINT32 Map(SD_UINT32 region, const RegionMap (&table)[N])
{
    for (const RegionMap& entry : table) {
        if (entry.from == region)
            return entry.to;
    }
    return region;
}

}  // namespace

// Both image status regions are always listed, and the active region only decides their order: 1
// gives 0x95 then 0x96, any other value gives 0x96 then 0x95.
void InitImageStatusFlashUpdateSequence(SD_UINT32* uFlashUpdateArraySequence, SD_UINT32 arraySize,
                                        SD_UINT16 chipRevision, SD_UINT8 uActiveRegion)
{
    (void)chipRevision;
    Zero(uFlashUpdateArraySequence, arraySize);
    const SD_UINT32 setOneActive[] = {0x95, 0x96};
    const SD_UINT32 setTwoActive[] = {0x96, 0x95};
    if (uActiveRegion == 1)
        Fill(uFlashUpdateArraySequence, arraySize, setOneActive);
    else
        Fill(uFlashUpdateArraySequence, arraySize, setTwoActive);
    Trace("InitImageStatusFlashUpdateSequence", uFlashUpdateArraySequence, arraySize);
}

// Does not clear the array, so entries beyond the four codes, or all entries when the set is
// neither 1 nor 2, keep what the caller put there.
void InitCorsacVpdUpdateSequence(SD_UINT32* uFlashUpdateArraySequence, SD_UINT32 arraySize, SD_UINT16 chipRevision,
                                 SD_UINT32 initImageSet)
{
    (void)chipRevision;
    if (initImageSet == 1 || initImageSet == 2)
        Fill(uFlashUpdateArraySequence, arraySize, kCorsacVpdList);
    Trace("InitCorsacVpdUpdateSequence", uFlashUpdateArraySequence, arraySize);
}

void InitCorsacFlashUpdateSequence(SD_UINT32* uFlashUpdateArraySequence, SD_UINT32 arraySize,
                                   SD_UINT16 chipRevision)
{
    (void)chipRevision;
    Zero(uFlashUpdateArraySequence, arraySize);
    Fill(uFlashUpdateArraySequence, arraySize, kCorsacList);
    Trace("InitCorsacFlashUpdateSequence", uFlashUpdateArraySequence, arraySize);
}

void InitCorsacSecuredOnlineFlashUpdateSequence(SD_UINT32* uFlashUpdateArraySequence, SD_UINT32 arraySize,
                                                SD_UINT16 chipRevision, SD_UINT32 initImageSet)
{
    (void)chipRevision;
    InitForImageSet("InitCorsacSecuredOnlineFlashUpdateSequence", uFlashUpdateArraySequence, arraySize, initImageSet,
                    kCorsacSecuredSet1, kCorsacSecuredSet2);
}

void InitOnlineFlashUpdateSequenceForToveAdapter(SD_UINT32* uFlashUpdateArraySequence, SD_UINT32 arraySize,
                                                 SD_UINT16 chipRevision, SD_UINT32 initImageSet)
{
    (void)chipRevision;
    InitForImageSet("InitOnlineFlashUpdateSequenceForToveAdapter", uFlashUpdateArraySequence, arraySize, initImageSet,
                    kToveSet1, kToveSet2);
}

// The result is returned and also stored through uRetRegion, which may be null. Any set other than
// 1 goes through the table, so 0xE1 with set 2 gives 0xE5.
SD_UINT32 GetActualRegionToUpdate(SD_UINT32 uRegion, SD_UINT32* uRetRegion, int iRegionSet)
{
    SD_UINT32 region = iRegionSet == 1 ? uRegion : Map(uRegion, kActualSet2);
    if (uRetRegion != NULL)
        *uRetRegion = region;
    TolmLogMessage(CORE_MSG_DEBUG, "GetActualRegionToUpdate: 0x%x set %d -> 0x%x", uRegion, iRegionSet, region);
    return region;
}

// Uses the ILT table, so set 2 turns 0xD1 into 0xF1 but leaves 0xE1 alone.
SD_UINT32 GetCorsacFlashImageILTRegion(SD_UINT32 uRegionNo, SD_UINT32 initImageSet)
{
    SD_UINT32 region = initImageSet == 1 ? uRegionNo : Map(uRegionNo, kIltSet2);
    TolmLogMessage(CORE_MSG_DEBUG, "GetCorsacFlashImageILTRegion: 0x%x set %u -> 0x%x", uRegionNo, initImageSet,
                   region);
    return region;
}
