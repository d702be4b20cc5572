// The option text and module line of the persistent store: tokens into records and back, the
// driver version gate, module lines, load-balancing keys and path-ID lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foapi_internal.h"

namespace {

// The list is checked with EXPECT because the ASSERT macros return from the function and cannot be
// used in a constructor.
struct WorkingEntries : FoEntries {
    WorkingEntries() : FoEntries(FO_MAX_STORE_ENTRIES) { EXPECT_NE(list, nullptr); }
    PersistHbaEntry* get() { return list; }
};

// api_priv_data is global and shared by the tests of this program. The first four elements are
// cleared, which covers the indexes 0 to 3 used here; a test with a higher index has to clear
// more. Clearing afterwards keeps the flags from the plain TESTs, which have no fixture.
class StoreText : public testing::Test {
protected:
    void SetUp() override { memset(api_priv_data, 0, sizeof(API_PRIV_DATA) * 4); }
    void TearDown() override { memset(api_priv_data, 0, sizeof(API_PRIV_DATA) * 4); }
};

// Six bytes are fixed and the last two tell the names apart: 0x10 and 0x02 give 21000024ff001002.
void Wwn(SD_UINT8* out, SD_UINT8 a, SD_UINT8 last)
{
    const SD_UINT8 bytes[8] = {0x21, 0x00, 0x00, 0x24, 0xff, 0x00, a, last};
    memcpy(out, bytes, 8);
}

// Tokens end in a backslash and a semicolon. The two ports differ in target, path, control and
// names, and only the second has a pid, so a value taken from the wrong port shows.
const char kTwoPorts[] =
    "scsi-kra0-adapter-port=2100000000000001\\;scsi-kra0-tgt-0-di-0-node=2000000000000a01\\;"
    "scsi-kra0-tgt-0-di-0-port=2100000000000a01\\;scsi-kra0-tgt-0-di-0-control=00\\;"
    "scsi-kra1-adapter-port=2100000000000002\\;scsi-kra1-tgt-3-di-1-node=2000000000000b01\\;"
    "scsi-kra1-tgt-3-di-1-port=2100000000000b01\\;scsi-kra1-tgt-3-di-1-pid=010203\\;"
    "scsi-kra1-tgt-3-di-1-control=05\\;\n";

TEST_F(StoreText, SecondPortIsReadFromItsOwnTokens)
{
    WorkingEntries e;
    const SD_UINT8 second[8] = {0x21, 0, 0, 0, 0, 0, 0, 0x02};
    // The port asked for is kra1 in the text, yet it lands in the first entry: this call returns
    // one port and does not place it by its number.
    ASSERT_EQ(krapi_get_data_from_line_for_wwpn(kTwoPorts, e.get(), second), 0u);
    EXPECT_EQ(memcmp(e.get()->WWPN, second, 8), 0);
    const FOPORTSUMMARYLISTBUFFER& s = *e.get()->PortSummary;
    ASSERT_EQ(s.EntryCount, 1);
    // The last two bytes of 2000000000000b01 are 0b and 01. Of the token name, tgt-3 gives the
    // target ID and di-1 the path ID.
    EXPECT_EQ(s.Entry[0].NodeName[7], 0x01);
    EXPECT_EQ(s.Entry[0].NodeName[6], 0x0b);
    EXPECT_EQ(s.Entry[0].TargetId, 3);
    EXPECT_EQ(s.Entry[0].PathId, 1);
    EXPECT_EQ(s.Entry[0].MultipathControl, 5);
    EXPECT_EQ(s.Entry[0].PortId[2], 3);
    // The text has no LUN token for this target, so this is the starting value.
    EXPECT_EQ(e.get()->LunData->DataEntry[0].Data[9], 0xC0) << "LUNs start enabled and preferred";
}

// A port that is not in the text is no error: the status is 0, and the zero WWPN is the sign that
// nothing was found. A caller has to look at the entry, not just at the status.
TEST_F(StoreText, UnknownPortLeavesTheEntryFree)
{
    WorkingEntries e;
    const SD_UINT8 other[8] = {0x21, 0, 0, 0, 0, 0, 0, 0x09};
    ASSERT_EQ(krapi_get_data_from_line_for_wwpn(kTwoPorts, e.get(), other), 0u);
    const SD_UINT8 zero[8] = {0};
    EXPECT_EQ(memcmp(e.get()->WWPN, zero, 8), 0);
    EXPECT_EQ(e.get()->PortSummary->EntryCount, 0);
}

TEST_F(StoreText, WrittenTargetsReadBack)
{
    // The position in the list is the number in the token, so element 2 is marked in use and entry
    // 2 is filled to get scsi-kra2 tokens.
    api_priv_data[2].InUse = 1;
    api_priv_data[2].Features = API_FEATURE_LUN_FAILOVER;
    WorkingEntries in;
    PersistHbaEntry& entry = in.get()[2];
    Wwn(entry.WWPN, 0x10, 0x02);
    FOPORTSUMMARYENTRY& t = entry.PortSummary->Entry[0];
    Wwn(t.NodeName, 0x20, 0x01);
    Wwn(t.PortName, 0x21, 0x01);
    t.PortId[0] = 0x0a;
    t.PortId[2] = 0xef;
    t.TargetId = 7;
    t.PathId = 2;
    t.MultipathControl = 0x11;
    entry.PortSummary->EntryCount = 1;
    SD_UINT8* data = entry.LunData->DataEntry[0].Data;
    for (int l = 0; l < FO_MAX_LUNS; ++l)
        data[l] = 0xC0;
    // Bit 0x80 stands for enabled and bit 0x40 for preferred. The three changed LUNs lie in
    // different blocks of 256, so the first block, one in between and the last are written.
    data[5] = 0x40;     // disabled
    data[300] = 0x80;   // not preferred
    data[4095] = 0x00;  // disabled, not preferred
    std::string text;
    ASSERT_EQ(krapi_set_data_to_line(in.get(), &text, 1), 0u);
    // The port ID is written as six hex digits, with zeros kept: 0a, 00, ef.
    EXPECT_NE(text.find("scsi-kra2-tgt-7-di-2-pid=0a00ef\\;"), std::string::npos) << text;
    // The block at 256 covers LUNs 256 to 511. LUN 300 in it is not preferred but still enabled,
    // so a disabled mask for this block would be empty and is left out.
    EXPECT_EQ(text.find("scsi-kra2-tgt-7-di-2-lun_disabled-256="), std::string::npos) << "no LUN of it disabled";
    EXPECT_EQ(text.back(), '\n');

    // Fresh entries make sure that the values compared below come from the text and not from the
    // ones set above.
    WorkingEntries out;
    ASSERT_EQ(krapi_get_data_from_line(text, out.get()), 0u);
    const PersistHbaEntry& back = out.get()[2];
    EXPECT_EQ(memcmp(back.WWPN, entry.WWPN, 8), 0);
    const FOPORTSUMMARYENTRY& r = back.PortSummary->Entry[0];
    EXPECT_EQ(memcmp(r.NodeName, t.NodeName, 8), 0);
    EXPECT_EQ(memcmp(r.PortName, t.PortName, 8), 0);
    EXPECT_EQ(memcmp(r.PortId, t.PortId, 3), 0);
    EXPECT_EQ(r.TargetId, 7);
    EXPECT_EQ(r.PathId, 2);
    EXPECT_EQ(r.MultipathControl, 0x11);
    const SD_UINT8* got = back.LunData->DataEntry[0].Data;
    // Besides the changed LUNs this takes both sides of the block border at 255 and 256, and the
    // neighbour of the last LUN, where a shift by one would show.
    for (int l : {0, 5, 255, 256, 300, 4094, 4095})
        EXPECT_EQ(got[l], data[l]) << "LUN " << l;
}

// With this flag set, a LUN that no mask names comes out as 0x80, enabled but not preferred. The
// mask has 64 hex digits for LUNs 0 to 255, highest first: a leading 00 clears LUNs 248 to 255 and
// leaves 247 alone. LUN 256 lies outside the mask, so even a full one gives 0x80.
TEST_F(StoreText, PreferredMasks)
{
    api_priv_data[0].Flags = API_FLAG_LUN_NOT_PREFERRED;
    struct Case {
        const char* mask;
        int lun;
        SD_UINT8 expected;
    } cases[] = {
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 0, 0xC0},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 255, 0xC0},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 256, 0x80},
        {"00ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 255, 0x80},
        {"00ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 248, 0x80},
        {"00ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 247, 0xC0},
    };
    for (const Case& c : cases) {
        // New entries for each case, so that no LUN value of the case before is left in them.
        WorkingEntries e;
        std::string text = std::string("scsi-kra0-adapter-port=2100000000000001\\;scsi-kra0-tgt-0-di-0-preferred=") +
                           c.mask + "\\;scsi-kra0-tgt-0-di-0-control=00\\;";
        ASSERT_EQ(krapi_get_data_from_line(text, e.get()), 0u);
        EXPECT_EQ(e.get()[0].LunData->DataEntry[0].Data[c.lun], c.expected) << c.mask << " LUN " << c.lun;
    }
}

TEST_F(StoreText, RefusedTexts)
{
    // 64 digits of four bits are the 256 LUNs of one block.
    const std::string mask(64, 'f');
    // A text that starts with a digit has a status of its own; the other refusals share one. The
    // numbered masks must start at a later block and on a block border: 0, 3841 and 4096 are
    // refused, and a token without a value or with a target that is no number is refused as well.
    struct Case {
        std::string text;
        SD_UINT32 status;
    } cases[] = {
        {"", 0x20000078u},
        {"1scsi-kra0-adapter-port=2100000000000001", 0x20000076u},
        {"options only", 0x20000078u},
        {"scsi-kra0-adapter-port\\;", 0x20000078u},
        {"scsi-kra0-adapter-port=2100000000000001\\;scsi-kra0-tgt-0-di-0-lun_preferred-0=" + mask, 0x20000078u},
        {"scsi-kra0-adapter-port=2100000000000001\\;scsi-kra0-tgt-0-di-0-lun_preferred-3841=" + mask, 0x20000078u},
        {"scsi-kra0-adapter-port=2100000000000001\\;scsi-kra0-tgt-0-di-0-lun_disabled-4096=" + mask, 0x20000078u},
        {"scsi-kra0-adapter-port=2100000000000001\\;scsi-kra0-tgt-0-di-0-node", 0x20000078u},
        {"scsi-kra0-adapter-port=2100000000000001\\;scsi-kra0-tgt-x-di-0-node=2000000000000001", 0x20000078u},
    };
    for (const Case& c : cases) {
        WorkingEntries e;
        EXPECT_EQ(krapi_get_data_from_line(c.text, e.get()), c.status) << c.text;
    }
    // A control token ends a device, so each one counts as a new device although they all name
    // tgt-0-di-0. One more is added to the text below, and the read has to fail instead of writing
    // past the list.
    std::string many = "scsi-kra0-adapter-port=2100000000000001\\;";
    for (int i = 0; i <= FO_MAX_TARGETS; ++i)
        many += "scsi-kra0-tgt-0-di-0-control=00\\;";
    WorkingEntries e;
    EXPECT_EQ(krapi_get_data_from_line(many + "scsi-kra0-tgt-0-di-0-control=00\\;", e.get()), 0x20000078u)
        << "a device index of 256";
    // 3840 + 256 = 4096, so this block ends exactly at LUN 4095. The read uses the entries the
    // refused text has already been read into and must still succeed.
    std::string last = "scsi-kra0-adapter-port=2100000000000001\\;scsi-kra0-tgt-0-di-0-lun_preferred-3840=" + mask;
    EXPECT_EQ(krapi_get_data_from_line(last, e.get()), 0u) << "the last block";
}

TEST(VersionGate, Table)
{
    struct Case {
        SD_UINT8 version[4];
        bool newForm;
    } cases[] = {
        {{6, 5, 0, 0}, false}, {{6, 6, 0, 5}, false}, {{5, 9, 9, 9}, false}, {{6, 6, 0, 1}, false},
        {{6, 6, 0, 8}, false}, {{6, 6, 0, 0}, true},  {{6, 6, 0, 9}, true},  {{7, 0, 0, 0}, true},
        {{6, 6, 1, 0}, true},  {{6, 7, 0, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FoVersionTakesNewStore(c.version), c.newForm)
            << int(c.version[0]) << "." << int(c.version[1]) << "." << int(c.version[2]) << "." << int(c.version[3]);
}

// Leading blanks and tabs do not matter, but a "#" as the first other character rules the line
// out. The word options and the module name must both match, so an alias line that ends in kra2300
// is not taken.
TEST(ModuleLine, CommentsAreSkippedAndIndentedLinesUsed)
{
    struct Case {
        const char* line;
        bool module;
    } cases[] = {
        {"options kra2300 ConfigRequired=1\n", true},
        {"  \toptions kra2300 Bind=1\n", true},
        {"#options kra2300 Bind=1\n", false},
        {"   # options kra2300\n", false},
        {"options kra2200 Bind=1\n", false},
        {"alias scsi_hostadapter kra2300\n", false},
    };
    for (const Case& c : cases) {
        size_t end = 0;
        EXPECT_EQ(FoIsModuleLine(c.line, "kra2300", &end), c.module) << c.line;
    }
}

TEST_F(StoreText, OldLineHostReadBackByWwpnWithItsTail)
{
    // Element 3 alone is in use, while the line below still holds a port kra0.
    api_priv_data[3].InUse = 1;
    api_priv_data[3].Features = 1;
    WorkingEntries in;
    PersistHbaEntry& entry = in.get()[3];
    Wwn(entry.WWPN, 0x30, 0x03);
    Wwn(entry.PortSummary->Entry[0].NodeName, 0x40, 0x01);
    Wwn(entry.PortSummary->Entry[0].PortName, 0x41, 0x01);
    entry.PortSummary->Entry[0].MultipathControl = 0x02;
    entry.PortSummary->EntryCount = 1;
    memset(entry.LunData->DataEntry[0].Data, 0xC0, FO_MAX_LUNS);
    // LUN 1000 lies in the block from 768 to 1023, so the disabled LUNs must be kept beyond the
    // first 256.
    entry.LunData->DataEntry[0].Data[1000] = 0x40;
    // The kr2xopts value stands in the middle of the line, so the write has to replace it between
    // an option in front and one behind.
    std::string line = "options kra2300 ConfigRequired=1 kr2xopts=scsi-kra0-adapter-port=2100000000000001\\; Bind=1\n";
    ASSERT_EQ(krapi_set_data_to_old_line(&line, in.get(), 1), 0u);
    // The 42 characters reach to the end of "kr2xopts=", so the value is replaced in place and the
    // text before it is untouched.
    EXPECT_EQ(line.compare(0, 42, "options kra2300 ConfigRequired=1 kr2xopts="), 0) << line;
    // The value is built anew from the entries and not merged with the old one. A caller that
    // wants to keep the other ports must have read them into the list first.
    EXPECT_EQ(line.find("scsi-kra0-"), std::string::npos) << "entry 0 is gone";
    EXPECT_NE(line.find("\\; Bind=1\n"), std::string::npos) << line;

    WorkingEntries out;
    ASSERT_EQ(krapi_get_data_from_old_line(line, out.get()), 0u);
    const PersistHbaEntry& back = out.get()[3];
    EXPECT_EQ(memcmp(back.WWPN, entry.WWPN, 8), 0);
    EXPECT_EQ(memcmp(back.PortSummary->Entry[0].PortName, entry.PortSummary->Entry[0].PortName, 8), 0);
    EXPECT_EQ(back.PortSummary->Entry[0].MultipathControl, 0x02);
    EXPECT_EQ(back.LunData->DataEntry[0].Data[1000], 0x40) << "disabled past the first block";
    EXPECT_EQ(back.LunData->DataEntry[0].Data[999], 0xC0);
}

TEST_F(StoreText, OldLineParser)
{
    // A line without kr2xopts is valid and holds no ports. A value that starts with a digit and a
    // token without a value give the same two statuses as in RefusedTexts.
    struct Case {
        const char* line;
        SD_UINT32 status;
    } cases[] = {
        {"options kra2300 kr2xopts=1\n", 0x20000076u},
        {"options kra2300 kr2xopts=scsi-kra0-adapter-port\n", 0x20000078u},
        {"options kra2300 Bind=1\n", 0},
    };
    for (const Case& c : cases) {
        WorkingEntries e;
        EXPECT_EQ(krapi_get_data_from_old_line(c.line, e.get()), c.status) << c.line;
    }
    WorkingEntries e;
    // In this form the disabled LUNs may be a list of decimal numbers. The 5000 is past the last
    // LUN, 4095, and is passed over without failing the line. The last token has no separator and
    // ends at the newline.
    ASSERT_EQ(krapi_get_data_from_old_line("options kra2300 kr2xopts=scsi-kra0-adapter-port=2100000000000001\\;"
                                           "scsi-kra0-tgt-0-di-0-lun_disabled=7,9,5000\\;"
                                           "scsi-kra0-tgt-0-di-0-control=00\n",
                                           e.get()),
              0u);
    const SD_UINT8* data = e.get()[0].LunData->DataEntry[0].Data;
    EXPECT_EQ(data[7], 0x40);
    EXPECT_EQ(data[9], 0x40);
    // The LUN between the two listed ones keeps its starting value, so the list is not read as a
    // range.
    EXPECT_EQ(data[8], 0xC0);
}

const SD_UINT8 kTarget[8] = {0x50, 0, 0, 0, 0, 0, 0, 0x01};

// A target has one type, and setting a new one removes its old token. The new token takes the
// lowest free key of its type: with key 0 taken by another target it becomes key 1. Type 0 just
// removes. Type 12 must not count as type 1, so key 0 is still free there. A target that already
// has the type keeps its key, here 4.
TEST(LbKeys, Table)
{
    struct Case {
        const char* text;
        SD_UINT32 type;
        const char* expected;  // text after the change
    } cases[] = {
        {"", 2, "scsi-lbtype-2-key0-tgtname=5000000000000001\\;"},
        {"scsi-lbtype-2-key0-tgtname=5000000000000009\\;", 2,
         "scsi-lbtype-2-key0-tgtname=5000000000000009\\;scsi-lbtype-2-key1-tgtname=5000000000000001\\;"},
        {"scsi-lbtype-12-key0-tgtname=5000000000000009\\;", 1,
         "scsi-lbtype-12-key0-tgtname=5000000000000009\\;scsi-lbtype-1-key0-tgtname=5000000000000001\\;"},
        {"scsi-lbtype-2-key0-tgtname=5000000000000009\\;scsi-lbtype-1-key4-tgtname=5000000000000001\\;x=1\n", 2,
         "scsi-lbtype-2-key0-tgtname=5000000000000009\\;scsi-lbtype-2-key1-tgtname=5000000000000001\\;x=1"},
        {"scsi-lbtype-1-key4-tgtname=5000000000000001\\;", 1, "scsi-lbtype-1-key4-tgtname=5000000000000001\\;"},
        {"a=1\\;scsi-lbtype-1-key4-tgtname=5000000000000001\\;b=2", 0, "a=1\\;b=2"},
        {"a=1\\;", 0, "a=1\\;"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // Removing a setting that is not there also answers 0 and leaves the text as it was.
        EXPECT_EQ(krfoapi_set_lbtype(0, kTarget, c.type, &text), 0u) << c.text;
        EXPECT_EQ(text, c.expected) << c.text;
    }
    std::string full;
    char token[80];
    // Keys 0 to 255 are given to other targets, with names ending in 00 to ff, so kTarget finds no
    // free key of type 3.
    for (int k = 0; k < 256; ++k) {
        snprintf(token, sizeof(token), "scsi-lbtype-3-key%d-tgtname=60000000000000%02x\\;", k, k);
        full += token;
    }
    std::string text = full;
    EXPECT_EQ(krfoapi_set_lbtype(0, kTarget, 3, &text), 0x20000074u) << "every key taken";
    // The refused change must not have removed or added a token.
    EXPECT_EQ(text, full);

    FOLBSAVE saved;
    // The fourth text has a target under type 2 and one under type 1. The entries are filled in
    // text order without gaps, so key 4 is found in the second entry, and x=1 is passed over.
    ASSERT_EQ(krfoapi_get_all_lbtype(&saved, cases[3].text), 0u) << "a completed read answers 0";
    ASSERT_EQ(saved.EntryCount, 2);
    EXPECT_EQ(saved.Entry[1].LbType, 1u);
    EXPECT_EQ(saved.Entry[1].TargetWWN[7], 0x01);
}

// Unique path IDs without a gap stay, even in the order 1, 0. A duplicate or a gap gets the paths
// numbered from 0 in list order: 0 and 5 become 0 and 1. In the third case one path of three has
// control 1, and all three come out as 0.
TEST(PathLists, FixTable)
{
    struct Case {
        std::vector<std::pair<SD_UINT8, SD_UINT8>> paths;  // path ID, multipath control
        std::vector<SD_UINT8> expected;
    } cases[] = {
        {{{0, 0}, {0, 1}, {1, 1}}, {0, 1, 2}},
        {{{1, 1}, {0, 1}}, {1, 0}},
        {{{2, 0}, {1, 0}, {0, 1}}, {0, 0, 0}},
        {{{0, 1}, {5, 1}}, {0, 1}},
        {{{3, 1}}, {0}},
    };
    for (const Case& c : cases) {
        WorkingEntries e;
        for (size_t i = 0; i < c.paths.size(); ++i) {
            PersistHbaEntry& entry = e.get()[i];
            // The port name must not be zero, since a zero WWPN marks a free entry.
            entry.WWPN[0] = static_cast<SD_UINT8>(i + 1);
            FOPORTSUMMARYENTRY& t = entry.PortSummary->Entry[0];
            // The same node name makes the entries paths to one target; the changed byte 6 gives
            // each path a target port of its own.
            memcpy(t.NodeName, kTarget, 8);
            memcpy(t.PortName, kTarget, 8);
            t.PortName[6] = static_cast<SD_UINT8>(i + 1);
            t.PathId = c.paths[i].first;
            t.MultipathControl = c.paths[i].second;
            entry.PortSummary->EntryCount = 1;
        }
        // The path IDs are corrected in the entries themselves, so the loop below reads the same
        // list again.
        krapi_validate_portsummary_data(e.get());
        for (size_t i = 0; i < c.paths.size(); ++i)
            EXPECT_EQ(e.get()[i].PortSummary->Entry[0].PathId, c.expected[i]) << "case " << (&c - cases) << " path " << i;
    }
}

}  // namespace
