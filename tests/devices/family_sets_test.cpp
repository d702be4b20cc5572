// Family predicates are closed sets: every listed ID answers its value and every other ID answers 0.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <vector>

#include "case_name.h"
#include "hbafamily.h"
#include "test_ports.h"

namespace {

using Predicate = SD_INT32 (*)(const DUZDevice*);

// One predicate that looks at the PCI device ID alone, with the complete list of IDs it accepts.
// An ID left out of ids is a claim that the predicate answers 0 for it, so extending a family
// means extending its row here too.
struct DeviceIdSet {
    const char* name;
    Predicate predicate;
    std::vector<SD_UINT16> ids;
};

// An empty list is a valid row: Tove has none, which demands the answer 0 for each of the 65536
// device IDs. Families may overlap, as 0x8031 does in Tamsel, TamselCna, FcoeCna and PciExpress,
// because each row is checked separately.
const DeviceIdSet kDeviceIdSets[] = {
    {"Brannik", isBrannikHBA, {0x8000, 0x8001}},
    {"R7V", isR7VHBA, {0x8020, 0x8021, 0x8022, 0x8023}},
    {"Tamsel", isTamselHBA, {0x2031, 0x2831, 0x8030, 0x8031, 0x8032, 0x8033, 0x8831}},
    {"TamselCna", isTamselCNA, {0x8030, 0x8031, 0x8032, 0x8033, 0x8831}},
    {"Ondra", isOndraHBA, {0x8041, 0x8044}},
    {"Tove", isToveHBA, {}},
    {"FcoeCna", isFCoECNA, {0x8000, 0x8001, 0x8021, 0x8031, 0x8041, 0x8044}},
    {"PciExpress",
     isPCIExpressHBA,
     {0x2031, 0x2061, 0x2071, 0x2081, 0x2089, 0x2171, 0x2181, 0x2189, 0x2261, 0x2271, 0x2281,
      0x2289, 0x2371, 0x2381, 0x2431, 0x2432, 0x2532, 0x2533, 0x2871, 0x2881, 0x2971, 0x2981,
      0x2989, 0x2A61, 0x2B61, 0x5432, 0x8001, 0x8021, 0x8031, 0x8041, 0x8044, 0x8432}},
    {"Nxc2431", isNXC2431, {0x2431}},
    {"OpenPowerPCSuvanto", isOpenPowerPCSuvanto, {0x2061}},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. It makes a failure show the row's name instead of a dump of the object's bytes.
void PrintTo(const DeviceIdSet& set, std::ostream* out)
{
    *out << set.name;
}

class DeviceIdFamily : public ::testing::TestWithParam<DeviceIdSet> {};

TEST_P(DeviceIdFamily, ExactlyTheListedIds)
{
    const DeviceIdSet& set = GetParam();
    std::set<SD_UINT16> members(set.ids.begin(), set.ids.end());
    // The counter is 32 bits wide on purpose: a 16-bit one would wrap from 0xFFFF to 0 and the
    // loop would never end. The cast below loses nothing, since id stays within 16 bits inside the
    // loop.
    for (SD_UINT32 id = 0; id <= 0xFFFF; ++id) {
        DUZDevice port = MakePort(static_cast<SD_UINT16>(id));
        // The expected answer is exactly 1 or 0, so a predicate that returned another nonzero
        // value for a member would fail. ASSERT stops at the first wrong ID, which keeps a broken
        // predicate from printing thousands of failures.
        ASSERT_EQ(set.predicate(&port), members.count(static_cast<SD_UINT16>(id)) ? 1 : 0) << std::hex << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, DeviceIdFamily, ::testing::ValuesIn(kDeviceIdSets), CaseName<DeviceIdSet>);

// Marks a table row that matches under each subsystem vendor. Because it uses the value 0, a row
// cannot ask for a real vendor ID of 0.
const SD_UINT16 kAnyVendor = 0;

// One subsystem vendor and device ID with the value the predicate must return. The value is not
// just a flag, as some predicates number their groups: isMOAHBA gives 1 or 2, isKVT8GMezzHBA gives
// 1 to 7.
struct Pair {
    SD_UINT16 ssvid;
    SD_UINT16 ssdid;
    SD_INT32 value;
};

struct BoardSet {
    const char* name;
    Predicate predicate;
    std::vector<Pair> pairs;
};

// Builds rows that share a vendor and a return value; without a third argument the value is 1.
std::vector<Pair> Group(SD_UINT16 ssvid, std::vector<SD_UINT16> ssdids, SD_INT32 value = 1)
{
    std::vector<Pair> pairs;
    for (SD_UINT16 ssdid : ssdids)
        pairs.push_back({ssvid, ssdid, value});
    return pairs;
}

// Keeps the groups in the order given. Expected takes the first matching row, so this order would
// decide the value if a pair were listed twice with different values.
std::vector<Pair> Join(std::vector<std::vector<Pair>> groups)
{
    std::vector<Pair> pairs;
    for (const std::vector<Pair>& group : groups)
        pairs.insert(pairs.end(), group.begin(), group.end());
    return pairs;
}

// Pairs missing from a row must answer 0. This table also feeds the probes of every other row, so
// adding a board here widens the check of all board predicates, and a predicate that accepts the
// new pair needs it in its own row.
const BoardSet kBoardSets[] = {
    {"Kem4G", isKEM4GAdapter, Group(0x1077, {0x0139})},
    {"Moa",
     isMOAHBA,
     Join({Group(0x1077, {0x0106, 0x0107, 0x0108, 0x010A, 0x010B, 0x011C, 0x0132, 0x0140, 0x0141, 0x0143, 0x0149,
                          0x014B, 0x014E}),
           Group(0x1077, {0x0170, 0x0171, 0x0181, 0x0182, 0x0183, 0x0184, 0x0189, 0x018A, 0x018B, 0x018C}, 2)})},
    {"Kvt8GMezz",
     isKVT8GMezzHBA,
     {{kAnyVendor, 0x0165, 1},
      {0x1077, 0x0166, 2},
      {0x1077, 0x0168, 3},
      {0x1077, 0x0176, 4},
      {0x1077, 0x017F, 5},
      {0x1014, 0x03AF, 6},
      {0x1077, 0x0175, 7}}},
    {"Nimbra", isNimbraHBA, Group(0x103C, {0x8002})},
    {"N4FCOnly16G", is16GN4FCOnlyHBA, Join({Group(0x1077, {0x0255}), Group(0x103C, {0x1939})})},
    {"Mezz16G", isMezz16GHBA, Group(0x1077, {0x02B8})},
    {"Mezz32G", isMezz32GHBA, Group(0x1077, {0x02B9})},
    {"VitesseEdc", isVitesseEDCUpdateSupported, Group(0x1077, {0x0176})},
    {"BrenmarUnsupported",
     isBrenmarFeatureUnSupportedAdapters,
     Join({Group(0x1077, {0x0240, 0x0255, 0x0261, 0x0297}), Group(0x103C, {0x1939})})},
    {"Kvt32Gb", isKVT32GbHBA, Group(0x1077, {0x02ED})},
    {"TargetModeYrv", isTargetModeYRV, Group(0x1077, {0x02F9, 0x02FA, 0x0300, 0x0301, 0x030D, 0x030E, 0x030F})},
    {"Pavot", isPavotHBA, Group(0x1077, {0x0175})},
    {"Halvenne", isHalvenneHBA, Group(0x103C, {0x1939})},
    {"NexoVelasquin", isNexoVelasquinHBA, Group(0x1028, {0x0170})},
    {"VelmiraMezz", isVelmiraMezzHBA, Join({Group(0x1077, {0x0255}), Group(0x103C, {0x1939})})},
    {"NexoBladeServer",
     isNexoBladeServerHBA,
     Join({Group(0x1028, {0x0170, 0x018A}), Group(0x1077, {0x011A, 0x011B, 0x011C, 0x0139, 0x015B})})},
    {"NFrameRackHarbor",
     isNFrameRackHarborHBA,
     Group(0x1077, {0x0135, 0x0136, 0x014C, 0x014D, 0x0176, 0x017F, 0x027D, 0x02FB})},
    {"Aurelle", isAurelleAdapter, Group(0x0E11, {0x0103, 0x0104, 0x0105})},
    // The 16G group takes the SSVID/SSDID order of the Suvanto 16G boards for the 0x19E5/0xDF23 pair.
    {"Mezz",
     isMezzHBA,
     Join({Group(0x1077, {0x0234, 0x0240, 0x0255, 0x0261, 0x028B, 0x0297, 0x02B4, 0x02B7, 0x02B8, 0x02B9, 0x02BE}),
           Group(0x103C, {0x1939}), Group(0x1590, {0x022D, 0x02BC}), Group(0x19E5, {0xDF23}),
           Group(0x193D, {0x100D}),
           Group(0x1077, {0x0165, 0x0166, 0x0167, 0x0168, 0x0175, 0x0176, 0x017F, 0x0191, 0x0211, 0x0216, 0x0259,
                          0x025D}),
           Group(0x103C, {0x3261, 0x336F, 0x3377, 0x337D, 0x337E, 0x338E}), Group(0x1137, {0x0069, 0x0075}),
           Group(0x1028, {0x1F64}), Group(0x1028, {0x0170, 0x018A, 0x045F}),
           Group(0x1077, {0x0135, 0x0136, 0x0139, 0x0144, 0x014C, 0x014D, 0x0152, 0x0153, 0x015B}),
           Group(0x0E11, {0x0102, 0x0105, 0x0109}), Group(0x103C, {0x1329, 0x1705}),
           Group(0x1077, {0x011A, 0x011B, 0x011C})})},
    {"SingleBiosChip",
     hasSingleBIOSChip,
     Join({Group(0x1014, {0x027D, 0x02FB}, 1), Group(0x1749, {0x0102}, 1), Group(0x8086, {0x34A0, 0x34BA}, 1),
           Group(0x1028, {0x0170}, 2), Group(0x8086, {0x34BC}, 2),
           Group(0x1077,
                 {0x0134, 0x0135, 0x0136, 0x0138, 0x0139, 0x013B, 0x013C, 0x013D, 0x0140, 0x0141, 0x0142, 0x0143,
                  0x0144, 0x0145, 0x0146, 0x0147, 0x0148},
                 3),
           Group(0x0E11, {0x0109}, 3), Group(0x103C, {0x12D7, 0x1705, 0x7041}, 3)})},
    {"SingleBiosChipOem",
     isSingleBIOSChipOEM,
     Join({Group(0x1014, {0x027D, 0x02FB}, 12), Group(0x1028, {0x0170, 0x018A}, 12), Group(0x1734, {0x1051}, 12),
           Group(0x1749, {0x0102}, 12), Group(0x8086, {0x34BA}, 12)})},
};

// Works out the answer from the table alone, as the model the predicate is held to. In the
// Kvt8GMezz row, 0x1014:0x0165 gives 1 through the any-vendor entry, while 0x1014:0x0166 gives 0
// because 0x0166 is listed for 0x1077 only.
SD_INT32 Expected(const BoardSet& set, SD_UINT16 ssvid, SD_UINT16 ssdid)
{
    for (const Pair& pair : set.pairs) {
        if ((pair.ssvid == kAnyVendor || pair.ssvid == ssvid) && pair.ssdid == ssdid)
            return pair.value;
    }
    return 0;
}

// Every listed pair, each listed SSDID one bit off, and each listed SSDID under every other vendor.
std::vector<Pair> Probes(const BoardSet& set)
{
    // 0x1234 appears as a vendor in none of the rows, so it shows whether a predicate forgets to
    // check the vendor. Sets remove the duplicates that arise when boards are listed in several
    // rows.
    std::set<SD_UINT16> vendors = {0x1234};
    std::set<SD_UINT16> ssdids;
    for (const BoardSet& any : kBoardSets) {
        for (const Pair& pair : any.pairs) {
            // The any-vendor mark is not a vendor to probe with, so 0x1077 takes its place.
            vendors.insert(pair.ssvid == kAnyVendor ? 0x1077 : pair.ssvid);
            ssdids.insert(pair.ssdid);
        }
    }
    for (const Pair& pair : set.pairs) {
        // Flips each of the 16 bits in turn to reach the near neighbours of a listed ID: 0x0139
        // yields 0x0138 for bit 0 and 0x8139 for bit 15. A neighbour may itself be listed, which
        // does no harm, since Expected is asked again for each probe.
        for (int bit = 0; bit < 16; ++bit)
            ssdids.insert(static_cast<SD_UINT16>(pair.ssdid ^ (1u << bit)));
    }
    std::vector<Pair> probes;
    // Crosses each vendor with each SSDID, so an ID listed under one vendor is also tried under
    // all the others collected above.
    for (SD_UINT16 ssvid : vendors) {
        for (SD_UINT16 ssdid : ssdids)
            probes.push_back({ssvid, ssdid, Expected(set, ssvid, ssdid)});
    }
    return probes;
}

void PrintTo(const BoardSet& set, std::ostream* out)
{
    *out << set.name;
}

class BoardFamily : public ::testing::TestWithParam<BoardSet> {};

TEST_P(BoardFamily, ExactlyTheListedPairs)
{
    const BoardSet& set = GetParam();
    for (const Pair& probe : Probes(set)) {
        // The device ID is held at 0x2532 while the subsystem pair varies. A predicate that also
        // depended on the device ID would be checked here for that one chip only; the sized sets
        // below cover that kind of dependence.
        DUZDevice port = MakePort(0x2532, probe.ssvid, probe.ssdid);
        ASSERT_EQ(set.predicate(&port), probe.value) << std::hex << probe.ssvid << ":" << probe.ssdid;
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, BoardFamily, ::testing::ValuesIn(kBoardSets), CaseName<BoardSet>);

// A predicate that needs both a device ID and an SSDID to match. Each SSDID in the row must be
// accepted on each of its device IDs.
struct SizedSet {
    const char* name;
    Predicate predicate;
    std::vector<SD_UINT16> deviceIds;
    std::vector<SD_UINT16> ssdids;
};

// These lists must stay above kSizedSets: objects in one source file are initialised in order of
// definition, and the table copies the vectors while it is built.
const std::vector<SD_UINT16> kCorsac16GSsdids = {0x0292, 0x0294, 0x0295, 0x0297, 0x02A2, 0x02A3,
                                                 0x02A4, 0x02A5, 0x02A7, 0x02A8, 0x02C3, 0x02C6,
                                                 0x02C8, 0x02D2, 0x02DC, 0x02E5, 0x0993, 0x0995};
// Boards accepted on 0x2971 only. That device ID takes the list above as well, which is why it
// appears in both Corsac rows.
const std::vector<SD_UINT16> kCorsac16G2971Ssdids = {0x0296, 0x0298, 0x029D, 0x029F, 0x02A9, 0x02AA, 0x02D5, 0x02D6};
const std::vector<SD_UINT16> kSuvanto16G2261Ssdids = {
    0x029B, 0x029C, 0x02A7, 0x02A8, 0x02AE, 0x02AF, 0x02B0, 0x02B1, 0x02B4, 0x02B5, 0x02B7, 0x02B8, 0x02C4,
    0x02C5, 0x02C7, 0x02CA, 0x02CB, 0x02DE, 0x02DF, 0x02E7, 0x02F9, 0x02FA, 0x0302, 0x0303, 0x0307, 0x0308};

// The 16 Gb boards of the 32 Gb families, by device ID and SSDID under SSVID 0x1077.
const SizedSet kSizedSets[] = {
    {"Corsac16G", isCorsac16GHBA, {0x2071, 0x2171, 0x2271, 0x2371, 0x2971}, kCorsac16GSsdids},
    {"Corsac16GOnly2971", isCorsac16GHBA, {0x2971}, kCorsac16G2971Ssdids},
    {"Suvanto16G2061", isSuvanto16GHBA, {0x2061}, {0x02BF}},
    {"Suvanto16G2B61", isSuvanto16GHBA, {0x2B61}, {0x02D7}},
    {"Suvanto16G2261", isSuvanto16GHBA, {0x2261}, kSuvanto16G2261Ssdids},
};

void PrintTo(const SizedSet& set, std::ostream* out)
{
    *out << set.name;
}

class SizedFamily : public ::testing::TestWithParam<SizedSet> {};

TEST_P(SizedFamily, ListedSsdidsOnTheirDeviceIdsOnly)
{
    const SizedSet& set = GetParam();
    std::set<SD_UINT16> gate(set.deviceIds.begin(), set.deviceIds.end());
    // Includes 0x2871 and 0x2A61, which no row lists, so they must answer 0 for each SSDID tried.
    // The other IDs serve as counterexamples for rows that do not name them: 0x02BF is accepted on
    // 0x2061 but refused on 0x2261.
    const SD_UINT16 kDeviceIds[] = {0x2061, 0x2071, 0x2171, 0x2261, 0x2271, 0x2371, 0x2871, 0x2971, 0x2A61, 0x2B61};
    for (SD_UINT16 deviceId : kDeviceIds) {
        for (SD_UINT16 ssdid : set.ssdids) {
            DUZDevice port = MakePort(deviceId, 0x1077, ssdid);
            EXPECT_EQ(set.predicate(&port), gate.count(deviceId) ? 1 : 0) << std::hex << deviceId << ":" << ssdid;
            DUZDevice otherVendor = MakePort(deviceId, 0x103C, ssdid);
            // The same board number under 0x103C must be refused even on a device ID that the row
            // lists.
            EXPECT_EQ(set.predicate(&otherVendor), 0) << std::hex << deviceId << ":" << ssdid;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, SizedFamily, ::testing::ValuesIn(kSizedSets), CaseName<SizedSet>);

}  // namespace
