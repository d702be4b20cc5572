// propcrypt writes what the enciphered reader of corvexflash reads, or refuses the input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nsrun.h"
#include "subsystemlist.h"

namespace {

// Runs propcrypt on a plain table and reads its output back with the reader of corvexflash, so
// writer and reader are checked against each other. Both get the same key, propcrypt through the
// settings file that SetUp writes and the reader as an argument. Inputs without expected rows must
// be refused.
const char kKey[] = "0123456789abcdefghijklmnopqrstuvwx";  // 34 characters

struct Case {
    const char* name;
    const char* plain;
    // Rows the enciphered reader yields after its empty first row, "AdapterID Desc Supported SupportedVI"
    // each; empty when propcrypt refuses the input.
    std::vector<std::string> rows;
};

// Fields 1, 4, 5 and 6 make up a row, and a missing sixth field reads as FALSE. The last field
// read keeps the line end, hence "FALSE\n"; where a seventh field follows, the sixth stops at the
// comma and has none.
const Case kCases[] = {
    {"FiveFields", "0x015D,0x1077,NXC2532,KLE2562,TRUE\n0x0100,0x1077,NXC2312,KX2342,FALSE\n",
     {"0x015D KLE2562 TRUE FALSE\n", "0x0100 KX2342 FALSE FALSE\n"}},
    {"SixAndSevenFieldsKept", "0x015D,0x1077,NXC2532,KLE2562,TRUE,TRUE\n0x0100,0x1077,NXC2312,KX2342,TRUE,FALSE,TRUE\n",
     {"0x015D KLE2562 TRUE TRUE\n", "0x0100 KX2342 TRUE FALSE"}},
    {"CarriageReturnsAndNoFinalNewline", "0x015D,0x1077,NXC2532,KLE2562,TRUE\r\n0x0100,0x1077,NXC2312,KX2342,TRUE",
     {"0x015D KLE2562 TRUE FALSE\r\n", "0x0100 KX2342 TRUE FALSE"}},
    {"EmptyTrailingFieldCountsForNothing", "0x015D,0x1077,NXC2532,KLE2562,TRUE,\n", {"0x015D KLE2562 TRUE FALSE\n"}},
    {"FourFieldsRefused", "0x015D,0x1077,NXC2532,KLE2562,TRUE\n0x0100,0x1077,NXC2312,KX2342\n", {}},
    {"BlankLineRefused", "\n0x015D,0x1077,NXC2532,KLE2562,TRUE\n", {}},
    {"OverlongLineRefused", nullptr, {}},
};

// GoogleTest finds this function by its name and prints the case name in messages instead of raw
// bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::string Plain(const Case& c)
{
    if (c.plain != nullptr)
        return c.plain;
    // A null text marks the overlong case, whose 2100-character description is built here to keep
    // it out of the table.
    return "0x015D,0x1077,NXC2532," + std::string(2100, 'd') + ",TRUE\n";
}

class Propcrypt : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        dir_ = std::string(KESTRA_TEST_TMP) + "/demo/propcrypt/" + GetParam().name;
        // An output file of an earlier run would break the check that a refused input leaves none.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ + "/agent.properties") << "node.agent.adapter.properties.key=" << kKey << "\n";
        // Binary mode passes "\r\n" on unchanged.
        std::ofstream(dir_ + "/plain", std::ios::binary) << Plain(GetParam());
    }
    std::string dir_;
};

TEST_P(Propcrypt, OutputIsReadByTheEncipheredReader)
{
    const Case& c = GetParam();
    std::string output = dir_ + "/adapters.properties";
    nsrun::Result r = nsrun::run(
        {std::string(KESTRA_BIN_DIR) + "/propcrypt", dir_ + "/agent.properties", dir_ + "/plain", output});
    if (c.rows.empty()) {
        EXPECT_EQ(r.exitCode, 1);
        // A refusal must say which line is at fault.
        EXPECT_NE(r.err.find("line "), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(output));
        return;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // sizeof counts the closing null, which is not part of the key.
    SubSystemIDList* list = BuildSubSystemListFromEncryptedFile(output.c_str(), kKey, sizeof(kKey) - 1);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> rows;
    // The walk starts at the second node, since the first is the empty row.
    for (SubSystemIDList* row = list->next; row != nullptr; row = row->next)
        rows.push_back(std::string(row->AdapterID) + " " + row->Desc + " " + row->Supported + " " + row->SupportedVI);
    // The rows were copied into strings above, so the list can go before they are compared.
    DeleteSubSystemIDList(&list);
    EXPECT_EQ(rows, c.rows);
}

// GoogleTest needs unique names of letters and digits here; SetUp uses the same name for the
// directory.
INSTANTIATE_TEST_SUITE_P(Inputs, Propcrypt, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
