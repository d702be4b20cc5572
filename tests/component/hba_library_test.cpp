/*
 * Tests the layer that reads a list of vendor libraries, loads them and passes adapter calls on to
 * the right one. An accepted line that is no duplicate takes a slot in the global HbaLibraryTable
 * while there is room, even if its library fails to load, and adapters are numbered across the
 * loaded slots in order. An open adapter's handle holds the slot index above the low 16 bits and
 * the vendor's own handle below, so later calls can find the library. The table outlives a test,
 * so the fixture resets the layer after each one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "HbaLibrary.h"
#include "hba_reset.h"
#include "scratch.h"

namespace {

std::string FakeLibrary(const char* name)
{
    return std::string(FAKE_LIB_DIR) + "/" + name + ".so";
}

// A tab wins over a blank as the separator, so "my lib" can hold a blank and "kestra \t" keeps its
// trailing one. The path ends at the first character outside its allowed set, which drops line
// ends, comments and the text from ';' on. A path that starts with ';' is therefore accepted but
// empty, while a line with no name, or with nothing after the name, is refused.
TEST(HbaConfLine, NameAndPath)
{
    const struct {
        const char* line;
        bool accepted;
        const char* name;
        const char* path;
    } cases[] = {
        {"kestra\t/usr/lib/libvaduderi.so\n", true, "kestra", "/usr/lib/libvaduderi.so"},
        {"kestra /usr/lib/libvaduderi.so\n", true, "kestra", "/usr/lib/libvaduderi.so"},
        {"kestra \t  /usr/lib/libvaduderi.so", true, "kestra ", "/usr/lib/libvaduderi.so"},
        {"kestra /usr/lib/libvaduderi.so\r\n", true, "kestra", "/usr/lib/libvaduderi.so"},
        {"kestra /usr/lib/libvaduderi.so # main library\n", true, "kestra", "/usr/lib/libvaduderi.so"},
        {"kestra /opt/k_r-2.0/lib.so;rm -rf /\n", true, "kestra", "/opt/k_r-2.0/lib.so"},
        {"my lib\t/lib/x.so\n", true, "my lib", "/lib/x.so"},
        {"# kestra /usr/lib/libvaduderi.so\n", false, "", ""},
        {"\n", false, "", ""},
        {"\r\n", false, "", ""},
        {"", false, "", ""},
        {"kestra\n", false, "", ""},
        {"kestra \n", false, "", ""},
        {"\t/usr/lib/libvaduderi.so\n", false, "", ""},
        {"kestra ;/usr/lib/libvaduderi.so\n", true, "kestra", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string name, path;
        ASSERT_EQ(ParseHbaConfLine(c.line, name, path), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(path, c.path);
        }
    }
}

// The limits are 63 characters for the name and 255 for the path with its slash: 1 + 254 passes, 1
// + 255 does not. The whole line is refused instead of cut, since a cut path would name another
// file.
TEST(HbaConfLine, OverlongNamesAndPathsAreSkipped)
{
    std::string name, path;
    EXPECT_TRUE(ParseHbaConfLine((std::string(63, 'n') + " /" + std::string(254, 'p')).c_str(), name, path));
    EXPECT_FALSE(ParseHbaConfLine((std::string(64, 'n') + " /lib/x.so").c_str(), name, path));
    EXPECT_FALSE(ParseHbaConfLine(("kestra /" + std::string(255, 'p')).c_str(), name, path));
}

class HbaLayer : public testing::Test {
protected:
    void TearDown() override
    {
        ResetHbaLayer();
    }

    HBA_STATUS Load(const std::string& contents)
    {
        std::string dir = MakeScratchDir("hba-conf");
        WriteFile(dir + "/hba.conf", contents);
        return LoadHbaLibraries((dir + "/hba.conf").c_str());
    }
};

// Opening a FIFO that has no writer can block, and /dev/zero never ends, so neither may be read as
// a list. The large file begins with a valid line, so an adapter count of 0 shows that it is
// refused as a whole at one byte over 16 MiB.
TEST_F(HbaLayer, OnlyARegularListOfBoundedSizeIsRead)
{
    std::string dir = MakeScratchDir("hba-conf-special");
    mkfifo((dir + "/fifo").c_str(), 0600);
    std::filesystem::create_symlink("/dev/zero", dir + "/zero");
    WriteFile(dir + "/large", "a " + FakeLibrary("fake-vaduderi-a") + "\n");
    std::filesystem::resize_file(dir + "/large", 16 * 1024 * 1024 + 1);
    for (const char* name : {"missing", "fifo", "zero", "large"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadHbaLibraries((dir + "/" + name).c_str()), HBA_STATUS_ERROR);
        EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
    }
}

// Skipped lines take no slot, so "b" lands in slot 0. The comment runs for 4599 characters before
// its tail, nine pieces of 511: a reader working in such pieces would take the tail for a new line
// and load the library. The line end does not count toward kHbaConfLineLimit.
TEST_F(HbaLayer, LongLinesAreSkippedWhole)
{
    std::string a = "a " + FakeLibrary("fake-vaduderi-a");
    std::string b = "b " + FakeLibrary("fake-vaduderi-b");
    // A comment whose tail, past a multiple of 511 characters, names a library.
    std::string commentWithTail = "#" + std::string(511 * 9 - 1, 'x') + a;
    std::string longest = b + " #" + std::string(kHbaConfLineLimit - b.size() - 2, '-');
    std::string tooLong = a + " #" + std::string(kHbaConfLineLimit + 1 - a.size() - 2, '-');
    ASSERT_EQ(longest.size(), kHbaConfLineLimit);
    ASSERT_EQ(tooLong.size(), kHbaConfLineLimit + 1);
    ASSERT_EQ(Load(commentWithTail + "\n" + tooLong + "\n" + longest + "\n"), HBA_STATUS_OK);
    EXPECT_STREQ(HbaLibraryTable[0].name, "b");
    EXPECT_EQ(HbaLibraryTable[0].status, kLibraryLoaded);
    EXPECT_STREQ(HbaLibraryTable[1].name, "");
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 2u);
}

// A repeated name or a repeated path is enough to drop the later line. The first one wins, and the
// adapters stay at 2 instead of 4.
TEST_F(HbaLayer, LibraryNamedTwiceIsLoadedOnce)
{
    const struct {
        const char* name;
        std::string conf;
    } cases[] = {
        {"same line twice", "a " + FakeLibrary("fake-vaduderi-a") + "\na " + FakeLibrary("fake-vaduderi-a") + "\n"},
        {"same path", "a " + FakeLibrary("fake-vaduderi-a") + "\nother\t" + FakeLibrary("fake-vaduderi-a") + "\n"},
        {"same name", "a " + FakeLibrary("fake-vaduderi-a") + "\na " + FakeLibrary("fake-vaduderi-b") + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the table, and TearDown runs only after the whole test.
        ResetHbaLayer();
        ASSERT_EQ(Load(c.conf), HBA_STATUS_OK);
        EXPECT_STREQ(HbaLibraryTable[0].name, "a");
        EXPECT_STREQ(HbaLibraryTable[1].name, "");
        EXPECT_EQ(HBA_GetNumberOfAdapters(), 2u);
    }
}

// Libraries that fail keep their slots and do not fail the load, so "b" sits in slot 6 behind five
// that do not serve. Status and handle are separate: a library that opened but is unusable or
// never registered still has its handle. Adapters 0 and 1 come from "a", 2 and 3 from "b".
TEST_F(HbaLayer, RegistrationDecidesWhichLibrariesServe)
{
    ASSERT_EQ(Load("# vendor libraries\n"
                   "a\t" + FakeLibrary("fake-vaduderi-a") + "\n"
                   "\n"
                   "refuses " + FakeLibrary("fake-refuses") + "\n"
                   "missing /no/such/library.so\n"
                   "nothing ;/usr/lib/libvaduderi.so\n"
                   "version0 " + FakeLibrary("fake-version0") + "\n"
                   "unregistered " + FakeLibrary("fake-unregistered") + "\n"
                   "b " + FakeLibrary("fake-vaduderi-b") + " # second vendor\r\n"),
              HBA_STATUS_OK);
    const struct {
        const char* name;
        int status;
        bool opened;
    } expected[] = {{"a", kLibraryLoaded, true},           {"refuses", kLibraryUnusable, true},
                    {"missing", kLibraryNeverLoaded, false}, {"nothing", kLibraryNeverLoaded, false},
                    {"version0", kLibraryUnusable, true},   {"unregistered", kLibraryNeverLoaded, true},
                    {"b", kLibraryLoaded, true}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(HbaLibraryTable[i].name, expected[i].name);
        EXPECT_EQ(HbaLibraryTable[i].status, expected[i].status);
        EXPECT_EQ(HbaLibraryTable[i].handle != nullptr, expected[i].opened);
    }
    EXPECT_STREQ(HbaLibraryTable[3].path, "");
    EXPECT_STREQ(HbaLibraryTable[6].path, FakeLibrary("fake-vaduderi-b").c_str());

    ASSERT_EQ(HBA_GetNumberOfAdapters(), 4u);
    const char* names[] = {"kestra-fake-1-0", "kestra-fake-1-1", "kestra-fake-2-0", "kestra-fake-2-1"};
    char name[256];
    for (HBA_UINT32 i = 0; i < 4; ++i) {
        ASSERT_EQ(HBA_GetAdapterName(i, name), HBA_STATUS_OK);
        EXPECT_STREQ(name, names[i]);
    }
    EXPECT_EQ(HBA_GetAdapterName(4, name), HBA_STATUS_ERROR_ILLEGAL_INDEX);

    char path[kHbaLibraryPathSize];
    EXPECT_EQ(GetAdapterLibrary(2, path), HbaLibraryTable[6].handle);
    EXPECT_STREQ(path, HbaLibraryTable[6].path);
}

// The refusing library keeps slot 1, so "b" is in slot 2 and its vendor handle 7 becomes 2 *
// 0x10000 + 7 = 0x20007. In slot 0 the vendor handle 2 comes back unchanged.
TEST_F(HbaLayer, HandlesCarryTheLibraryIndex)
{
    ASSERT_EQ(Load("a " + FakeLibrary("fake-vaduderi-a") + "\n"
                   "refuses " + FakeLibrary("fake-refuses") + "\n"
                   "b " + FakeLibrary("fake-vaduderi-b") + "\n"),
              HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 4u);
    char first[] = "kestra-fake-1-1", second[] = "kestra-fake-2-0", unknown[] = "kestra-fake-9-0";
    EXPECT_EQ(HBA_OpenAdapter(first), 0x00002u);
    HBA_HANDLE handle = HBA_OpenAdapter(second);
    EXPECT_EQ(handle, 0x20007u);
    EXPECT_EQ(HBA_OpenAdapter(unknown), HBA_HANDLE_INVALID);

    HBA_ADAPTERATTRIBUTES attributes{};
    ASSERT_EQ(HBA_GetAdapterAttributes(handle, &attributes), HBA_STATUS_OK);
    EXPECT_STREQ(attributes.Model, "KFC-20");
    HBA_PORTATTRIBUTES port{};
    EXPECT_EQ(HBA_GetAdapterPortAttributes(handle, 1, &port), HBA_STATUS_OK);
    EXPECT_EQ(port.PortWWN.wwn[7], 1);
    EXPECT_EQ(HBA_GetDiscoveredPortAttributes(handle, 0, 0, &port), HBA_STATUS_ERROR_NOT_SUPPORTED);

    HBA_UINT32 library;
    HBA_HANDLE vendor;
    EXPECT_EQ(DecodeHandle(0x20007, &library, &vendor), HBA_STATUS_OK);
    EXPECT_EQ(library, 2u);
    EXPECT_EQ(vendor, 7u);
    // 0x10001 points to slot 1, which is filled but not loaded. 0x200001 gives index 32, one past
    // the last slot, and gets a different error.
    EXPECT_EQ(DecodeHandle(0x10001, &library, &vendor), HBA_STATUS_ERROR);
    EXPECT_EQ(DecodeHandle(0x200001, &library, &vendor), HBA_STATUS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(HBA_GetAdapterAttributes(0x10001, &attributes), HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_GetPortStatistics(0x200001, 0, nullptr), HBA_STATUS_ERROR_INVALID_HANDLE);
}

// Slot 1 matters here: its index bits would turn a zero vendor handle into 0x10000, which a caller
// would take for an open adapter. In slot 0 the difference would not show.
TEST_F(HbaLayer, RefusedOpenIsNoHandleForAnyLibrary)
{
    ASSERT_EQ(Load("a " + FakeLibrary("fake-vaduderi-a") + "\n"
                   "closed " + FakeLibrary("fake-refuses-open") + "\n"),
              HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 4u);
    char name[] = "kestra-fake-7-0";
    EXPECT_EQ(HBA_OpenAdapter(name), HBA_HANDLE_INVALID);
}

// Libraries that cannot be loaded use up slots too: lib0 to lib31 fill the table, and the 33rd
// line is left out without failing the load.
TEST_F(HbaLayer, AtMostThirtyTwoLibraries)
{
    std::string contents;
    for (int i = 0; i < 33; ++i)
        contents += "lib" + std::to_string(i) + " /no/such/lib" + std::to_string(i) + ".so\n";
    ASSERT_EQ(Load(contents), HBA_STATUS_OK);
    EXPECT_STREQ(HbaLibraryTable[31].name, "lib31");
    for (const HbaLibraryEntry& entry : HbaLibraryTable)
        EXPECT_STRNE(entry.name, "lib32");
}

// HBA_FreeLibrary leaves the entry in the table as unusable, and the reload must not take the same
// line for a duplicate of it. The adapter then comes back in slot 0 with handle 0x00001.
TEST_F(HbaLayer, FreeThenReloadServesTheSameAdapters)
{
    ASSERT_EQ(Load("a " + FakeLibrary("fake-vaduderi-a") + "\n"), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 2u);
    HBA_FreeLibrary();
    EXPECT_EQ(HbaLibraryTable[0].status, kLibraryUnusable);
    char name[] = "kestra-fake-1-0";
    EXPECT_EQ(HBA_OpenAdapter(name), HBA_HANDLE_INVALID);
    ASSERT_EQ(Load("a " + FakeLibrary("fake-vaduderi-a") + "\n"), HBA_STATUS_OK);
    EXPECT_EQ(HBA_OpenAdapter(name), 0x00001u);
}

}  // namespace
