#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cmdline.h"
#include "fakeflash.h"
#include "versioncontrol.h"

namespace {

std::string writeFile(const std::string& name, const std::string& content)
{
    std::string path = std::string(KESTRA_TEST_TMP) + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::vector<_FlashCtrVersion> records()
{
    std::vector<_FlashCtrVersion> out;
    for (pFlashCtrVersion r = g_VersionCtrEntryList; r != NULL; r = r->next)
        out.push_back(*r);
    return out;
}

class VersionControl : public ::testing::Test {
protected:
    void SetUp() override { ResetFake(); }
    void TearDown() override
    {
        DeleteFlashCtrVersionList();
        g_iFlashMode = 0;
    }
};

const char kFullLine[] = "0x0241,0x1077,KX2742 Dual,3.28,6.01,4.10,8.08.03,image v1.bin,09.02.05\n";

// A record line of exactly length characters, line end not counted.
std::string lineOfLength(size_t length)
{
    const std::string head = "0x0241,0x1077,M,1,2,3,4.5.6,";
    const std::string tail = ",7.8.9";
    return head + std::string(length - head.size() - tail.size(), 'f') + tail;
}

struct LinesCase {
    const char* name;
    std::string content;
    size_t count;
};

TEST_F(VersionControl, LinesToRecords)
{
    const LinesCase cases[] = {
        {"comments", "# a comment\n   # indented\n;semi\n\n   \n\t\n" + std::string(kFullLine), 1},
        {"separators", "0x0241,,\t,0x1077\t\tKX2742,3.28,6.01,4.10,8.08.03,f.bin,09.02.05\n", 1},
        {"only separators", ",,,\t,\n", 0},
        {"short line", "0x0241,0x1077,KX2742,3.28,6.01,4.10,8.08.03,f.bin\n" + std::string(kFullLine), 1},
        {"long line", "0x0241,0x1077," + std::string(300, 'M') + ",1,1,1,1,f.bin,1.1.1\n" + kFullLine, 1},
        {"extra fields", "0x0241,0x1077,M,1,2,3,4.5.6,f.bin,7.8.9,extra,more\n", 1},
        {"no final line end", "0x0241,0x1077,M,1,2,3,4.5.6,f.bin,7.8.9", 1},
        {"empty", "", 0},
        {"254 characters", lineOfLength(254) + "\n", 1},
        {"254 characters and CR LF", lineOfLength(254) + "\r\n" + kFullLine, 2},
        {"255 characters", lineOfLength(255) + "\n" + kFullLine, 1},
    };
    for (const LinesCase& c : cases) {
        DeleteFlashCtrVersionList();
        ASSERT_EQ(BuildFlashCtrListFromFile(writeFile("lines.properties", c.content).c_str()), 0) << c.name;
        EXPECT_EQ(records().size(), c.count) << c.name;
    }
}

TEST_F(VersionControl, FieldsOfARecord)
{
    std::string content = "0x0241,0x1077,KX2742 Dual,3.28,6.01,4.10,8.08.03,  image v1.bin \t,1.2.3.4\n";
    ASSERT_EQ(BuildFlashCtrListFromFile(writeFile("fields.properties", content).c_str()), 0);
    std::vector<_FlashCtrVersion> list = records();
    ASSERT_EQ(list.size(), 1u);
    const _FlashCtrVersion& r = list[0];
    EXPECT_STREQ(r.SubSysDeviceID, "0x0241");
    EXPECT_STREQ(r.SubSysVendorID, "0x1077");
    EXPECT_STREQ(r.Model, "KX2742 Dual");
    EXPECT_STREQ(r.FileName, "image v1.bin");
    EXPECT_EQ(r.BIOS[0], 3);
    EXPECT_EQ(r.BIOS[1], 28);
    EXPECT_EQ(r.Risc[2], 3);
    EXPECT_EQ(r.Multiboot[0], 1);
    EXPECT_EQ(r.Multiboot[2], 3);
}

TEST_F(VersionControl, OverlongFieldsAreCutToTheirRecord)
{
    std::string content = "0x0241000000000,0x1077," + std::string(60, 'M') + ",1,1,1,1," + std::string(250, 'f') +
                          ",1.1.1\n";
    ASSERT_EQ(BuildFlashCtrListFromFile(writeFile("overlong.properties", content).c_str()), 0);
    std::vector<_FlashCtrVersion> list = records();
    ASSERT_EQ(list.size(), 0u);  // the line is longer than 254 characters
    content = "0x0241000000000,0x1077," + std::string(60, 'M') + ",1,1,1,1,f.bin,1.1.1\n";
    ASSERT_EQ(BuildFlashCtrListFromFile(writeFile("overlong.properties", content).c_str()), 0);
    list = records();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::string(list[0].SubSysDeviceID).size(), 9u);
    EXPECT_EQ(std::string(list[0].Model).size(), 31u);
}

TEST_F(VersionControl, MissingFileAndFirstEntryWins)
{
    EXPECT_EQ(BuildFlashCtrListFromFile(KESTRA_TEST_TMP "/no-such.properties"), 4);
    std::string content = "0x0241,0x1077,First,1,1,1,1.1.1,a.bin,1.1.1\n0x0241,0x1077,Second,1,1,1,1.1.1,b.bin,1.1.1\n";
    ASSERT_EQ(BuildFlashCtrListFromFile(writeFile("twice.properties", content).c_str()), 0);
    DUZDevice port = MakePort(0x2532);
    port.DeviceChipProperty.SubSystemID = 0x241;
    port.DeviceChipProperty.SubVendorID = 0x1077;
    _FlashCtrVersion entry{};
    GetVersionFromFlashCtrFile(&port, &entry);
    EXPECT_STREQ(entry.Model, "First");
    port.DeviceChipProperty.SubSystemID = 0x242;
    _FlashCtrVersion none{};
    GetVersionFromFlashCtrFile(&port, &none);
    EXPECT_STREQ(none.SubSysDeviceID, "");
}

_FlashCtrVersion versions(std::vector<uint8_t> bios, std::vector<uint8_t> efi, std::vector<uint8_t> fcode,
                          std::vector<uint8_t> risc, std::vector<uint8_t> mbi)
{
    _FlashCtrVersion v{};
    std::copy(bios.begin(), bios.end(), v.BIOS);
    std::copy(efi.begin(), efi.end(), v.EFI);
    std::copy(fcode.begin(), fcode.end(), v.FCode);
    std::copy(risc.begin(), risc.end(), v.Risc);
    std::copy(mbi.begin(), mbi.end(), v.Multiboot);
    return v;
}

struct PolicyCase {
    const char* name;
    SD_UINT32 mode;
    uint16_t deviceId;
    _FlashCtrVersion current;
    _FlashCtrVersion file;
    SD_INT32 update;
};

TEST_F(VersionControl, PolicyPerModeAndChipType)
{
    const _FlashCtrVersion base = versions({3, 28}, {6, 1}, {4, 10}, {8, 8, 3}, {9, 2, 5});
    const PolicyCase cases[] = {
        {"force", 1, 0x2031, base, base, 1},
        {"standard newest equal", 0, 0x2031, base, base, 0},
        {"standard newest lower", 0, 0x2031, base, versions({3, 28}, {6, 1}, {4, 10}, {8, 8, 3}, {9, 2, 6}), 1},
        {"numeric 9.10 < 10.01", 0, 0x2031, versions({0, 0}, {0, 0}, {0, 0}, {0, 0, 0}, {9, 10, 0}),
         versions({0, 0}, {0, 0}, {0, 0}, {0, 0, 0}, {10, 1, 0}), 1},
        {"numeric BIOS 9.10 < 10.01", 0, 0x2312, versions({9, 10}, {}, {}, {}, {}), versions({10, 1}, {}, {}, {}, {}),
         1},
        {"standard old BIOS newer on adapter", 0, 0x2312, versions({3, 29}, {}, {}, {}, {}), base, 0},
        {"standard 14 uses BIOS", 0, 0x8000, versions({3, 27}, {}, {}, {}, {9, 9, 9}), base, 1},
        {"standard chain FCode", 0, 0x2422, versions({3, 29}, {6, 2}, {4, 9}, {8, 8, 3}, {}), base, 1},
        {"standard chain no multiboot for 10", 0, 0x2422, versions({3, 28}, {6, 1}, {4, 10}, {8, 8, 3}, {0, 0, 0}),
         base, 0},
        {"standard chain multiboot for 12", 0, 0x2532, versions({3, 28}, {6, 1}, {4, 10}, {8, 8, 3}, {0, 0, 0}), base,
         1},
        {"rewrite equal", 2, 0x2031, base, base, 1},
        {"rewrite chain equal", 2, 0x2422, base, base, 1},
        {"rewrite adapter newer", 2, 0x2031, versions({}, {}, {}, {}, {9, 3, 0}), base, 0},
        {"downgrade equal", 3, 0x2422, base, base, 0},
        {"downgrade FCode differs", 3, 0x2422, versions({3, 28}, {6, 1}, {4, 11}, {8, 8, 3}, {9, 2, 5}), base, 1},
        {"downgrade newest differs", 3, 0x2031, versions({}, {}, {}, {}, {9, 3, 0}), base, 1},
        {"unknown mode", 9, 0x2031, base, base, 0},
    };
    for (const PolicyCase& c : cases) {
        g_iFlashMode = c.mode;
        DUZDevice port = MakePort(c.deviceId);
        EXPECT_EQ(GetFlashUpdatePolicy(&port, &c.current, &c.file), c.update) << c.name;
    }
}

TEST_F(VersionControl, FillVersionKeepsTheFieldsParts)
{
    SD_UINT8 three[3] = {0, 0, 0};
    EXPECT_EQ(FillVersion("1.2.3.4", three, 3), 0);
    EXPECT_EQ(three[2], 3);
    SD_UINT8 two[2] = {7, 7};
    FillVersion("10", two, 2);
    EXPECT_EQ(two[0], 10);
    EXPECT_EQ(two[1], 7);
    EXPECT_EQ(FillVersion(NULL, two, 2), -1);
}

}  // namespace
