// Family predicates, board tests and model texts: tables of PCI and subsystem IDs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapterentry.h"
#include "case_name.h"
#include "hbafamily.h"
#include "test_ports.h"
#include "updategate.h"

namespace {

using Predicate = SD_INT32 (*)(const DUZDevice*);

// A single question to a predicate. The three IDs have the same type, so swapping two of them in a
// row compiles without complaint and tests another board.
struct PredicateCase {
    const char* name;
    Predicate predicate;
    SD_UINT16 deviceId, ssvid, ssdid;
    SD_INT32 expected;
};

// Picked cases around the borders between families and return values. SSDID 0x0292 gives
// isCorsacHBA the value 1 on 0x2071 but 2 on 0x2871, because the 16 Gb list is not applied to
// 0x2871. Likewise 0x8086:0x34BC is 2 for hasSingleBIOSChip yet 0 for isSingleBIOSChipOEM, while
// 0x34BA is known to both.
const PredicateCase kPredicates[] = {
    {"Corsac16GByList", isCorsac16GHBA, 0x2071, 0x1077, 0x0292, 1},
    {"Corsac16GNeverFor2871", isCorsac16GHBA, 0x2871, 0x1077, 0x0292, 0},
    {"Corsac16GSecondListOnlyFor2971", isCorsac16GHBA, 0x2971, 0x1077, 0x0296, 1},
    {"Corsac16GSecondListNotFor2071", isCorsac16GHBA, 0x2071, 0x1077, 0x0296, 0},
    {"Corsac16GOtherVendor", isCorsac16GHBA, 0x2071, 0x103C, 0x0292, 0},
    {"Corsac2871Is32G", isCorsacHBA, 0x2871, 0x1077, 0x0292, 2},
    {"Corsac2071Is16G", isCorsacHBA, 0x2071, 0x1077, 0x0292, 1},
    {"CorsacNotForSuvanto", isCorsacHBA, 0x2261, 0x1077, 0x0292, 0},
    {"Suvanto16G2261", isSuvanto16GHBA, 0x2261, 0x1077, 0x02AF, 1},
    {"Suvanto16GReversedPair", isSuvanto16GHBA, 0x2261, 0x19E5, 0xDF23, 1},
    {"Suvanto16G2B61", isSuvanto16GHBA, 0x2B61, 0x1077, 0x02D7, 1},
    {"Suvanto32GNotFor2B61", isSuvanto32GHBA, 0x2B61, 0x1077, 0x0000, 0},
    {"Suvanto32G2A61", isSuvantoHBA, 0x2A61, 0x1077, 0x0000, 2},
    {"Kvt8GMezzAnyVendor", isKVT8GMezzHBA, 0x2532, 0x1014, 0x0165, 1},
    {"Kvt8GMezzSeventh", isKVT8GMezzHBA, 0x2532, 0x1077, 0x0175, 7},
    {"Kvt8GMezzWrongVendor", isKVT8GMezzHBA, 0x2532, 0x1014, 0x0166, 0},
    {"Moa2G4G", isMOAHBA, 0x2432, 0x1077, 0x014E, 1},
    {"Moa8G", isMOAHBA, 0x2532, 0x1077, 0x0183, 2},
    {"MoaOther", isMOAHBA, 0x2532, 0x1077, 0x0185, 0},
    {"SingleBiosFirst", hasSingleBIOSChip, 0x2312, 0x8086, 0x34BA, 1},
    {"SingleBiosSecond", hasSingleBIOSChip, 0x2312, 0x8086, 0x34BC, 2},
    {"SingleBiosThird", hasSingleBIOSChip, 0x2312, 0x1077, 0x0146, 3},
    {"SingleBiosNone", hasSingleBIOSChip, 0x2312, 0x1077, 0x0100, 0},
    {"SingleBiosOem34BA", isSingleBIOSChipOEM, 0x2312, 0x8086, 0x34BA, 12},
    {"SingleBiosOemNot34BC", isSingleBIOSChipOEM, 0x2312, 0x8086, 0x34BC, 0},
    {"LROptionUnlisted", isCNAWithLROptionEnable, 0x1234, 0x1077, 0, 1},
    {"LROptionType22", isCNAWithLROptionEnable, 0x8032, 0x1077, 0, 0},
    {"LROptionType23", isCNAWithLROptionEnable, 0x8033, 0x1077, 0, 0},
    {"LRTypeAbove24", isAdapterLRType, 0x2071, 0x1077, 0, 1},
    {"LRType24", isAdapterLRType, 0x2031, 0x1077, 0, 0},
    {"PciExpress2432", isPCIExpressHBA, 0x2432, 0x1077, 0, 1},
    {"PciExpressNot2831", isPCIExpressHBA, 0x2831, 0x1077, 0, 0},
    {"PciExpressNot2389", isPCIExpressHBA, 0x2389, 0x1077, 0, 0},
    {"FcoeCna8041", isFCoECNA, 0x8041, 0x1077, 0, 1},
    {"FcoeCnaNot8831", isFCoECNA, 0x8831, 0x1077, 0, 0},
    {"ToveAlwaysZero", isToveHBA, 0x2081, 0x1077, 0, 0},
    {"Belmaro", isBelmaroHBA, 0x8432, 0x1077, 0x010E, 1},
    {"BelmaroOtherBoard", isBelmaroHBA, 0x8432, 0x1077, 0x010F, 0},
    {"Tessaline1", isTessalineAdapter, 0x6322, 0x1077, 0, 1},
    {"Tessaline2", isTessalineAdapter, 0x5422, 0x1077, 0, 2},
    {"Mezz16G", isMezzHBA, 0x2031, 0x1077, 0x02B8, 1},
    {"MezzGorvindal", isMezzHBA, 0x2312, 0x0E11, 0x0109, 1},
    {"MezzNone", isMezzHBA, 0x2312, 0x0E11, 0x0103, 0},
    {"Nimbra", isNimbraHBA, 0x2031, 0x103C, 0x8002, 1},
    {"Nxc2431", isNXC2431, 0x2431, 0x1077, 0, 1},
    {"EdcOnType15", isEDCUpdateSupported, 0x8001, 0x1077, 0x017B, 1},
    {"EdcNotOnType17", isEDCUpdateSupported, 0x8021, 0x1077, 0x017B, 0},
};

class FamilyPredicate : public ::testing::TestWithParam<PredicateCase> {};

TEST_P(FamilyPredicate, Answers)
{
    const PredicateCase& c = GetParam();
    DUZDevice port = MakePort(c.deviceId, c.ssvid, c.ssdid);
    EXPECT_EQ(c.predicate(&port), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Boards, FamilyPredicate, ::testing::ValuesIn(kPredicates), CaseName<PredicateCase>);

// The answer for a null port differs by function: some return 0, others 8. A caller that tests
// only for nonzero would read the 8 as a match, so these values are part of the contract.
TEST(FamilyPredicates, NullAnswers)
{
    EXPECT_EQ(isMOAHBA(nullptr), 0);
    EXPECT_EQ(hasSingleBIOSChip(nullptr), 8);
    EXPECT_EQ(isSingleBIOSChipOEM(nullptr), 8);
    EXPECT_EQ(isTessalineAdapter(nullptr), 8);
    EXPECT_EQ(updateModelStrForSingleBIOSHBA(nullptr), 0);
}

TEST(FamilyPredicates, EntryFamiliesByDeviceId)
{
    AdapterEntry entry;
    // Clears the whole entry so that DeviceID, set next, is the only field that can bring about a
    // match.
    memset(&entry, 0, sizeof(entry));
    entry.DeviceID = 0x8022;
    EXPECT_EQ(isR7VAdapter(&entry), 1);
    EXPECT_EQ(isTamselAdapter(&entry), 0);
    entry.DeviceID = 0x8831;
    EXPECT_EQ(isTamselAdapter(&entry), 1);
}

// The return value 1 and the model text are separate results. 0x1014:0x027D returns 1 and leaves a
// name in Model, whereas 0x1734:0x1051 also returns 1 with Model empty, so 1 alone does not
// promise a text.
TEST(FamilyPredicates, SingleBiosModelText)
{
    DUZDevice port = MakePort(0x2312, 0x1014, 0x027D);
    EXPECT_EQ(updateModelStrForSingleBIOSHBA(&port), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(port.DeviceNodeProperty.Model), "WVNQ-2312");
    DUZDevice other = MakePort(0x2312, 0x1734, 0x1051);
    EXPECT_EQ(updateModelStrForSingleBIOSHBA(&other), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(other.DeviceNodeProperty.Model), "");
}

TEST(FamilyPredicates, BladeServerModelGetsSuffixOnceAndWithinItsBuffer)
{
    char model[32] = "KVT VX40 card";
    UpdateModelStringForBladeServer(model, sizeof(model));
    EXPECT_STREQ(model, "KVT VX40 card-2312");
    // The second call on the same buffer must leave it alone; a model that already carries the
    // suffix does not get it twice.
    UpdateModelStringForBladeServer(model, sizeof(model));
    EXPECT_STREQ(model, "KVT VX40 card-2312");
    // The text takes 7 characters plus the terminator, which fills all 8 bytes. Adding the 5
    // characters of "-2312" would need 13, so the model must stay whole instead of being cut or
    // overrun.
    char tight[8] = "WVNQ 12";
    UpdateModelStringForBladeServer(tight, sizeof(tight));
    EXPECT_STREQ(tight, "WVNQ 12");
    // There is ample room here, so the unchanged text shows that the model itself does not qualify
    // for the suffix.
    char other[32] = "KLE2562";
    UpdateModelStringForBladeServer(other, sizeof(other));
    EXPECT_STREQ(other, "KLE2562");
}

TEST(FamilyPredicates, ModelNamesAndTypes)
{
    char name[64];
    GetNXCModelName(0x2031, name, sizeof(name));
    EXPECT_NE(std::string(name).find("16Gb"), std::string::npos);
    // An ID without a known name still gets a usable text, built from its hexadecimal digits.
    GetNXCModelName(0x1234, name, sizeof(name));
    EXPECT_STREQ(name, "NXC1234 PCI Express Adapter");
    DUZDevice velasquin = MakePort(0x2322, 0x1028, 0x0170);
    char type[16];
    // The result is the length of the text written: 5 for "2322S", 4 for "2532". The pair
    // 0x1028:0x0170 is what brings the trailing S.
    EXPECT_EQ(GetAdapterType(&velasquin, type, sizeof(type)), 5);
    EXPECT_STREQ(type, "2322S");
    DUZDevice plain = MakePort(0x2532);
    EXPECT_EQ(GetAdapterType(&plain, type, sizeof(type)), 4);
    EXPECT_STREQ(type, "2532");
    // Unlike GetAdapterType, this function returns a status, 0 for success and 9 for a null port,
    // and not a length.
    EXPECT_EQ(GetHardwareType(&plain, type, sizeof(type)), 0);
    EXPECT_STREQ(type, "2532");
    EXPECT_EQ(GetHardwareType(nullptr, type, sizeof(type)), 9);
}

}  // namespace
