// Configuration-module tables: finding, reading and patching the table in a module file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foapi_internal.h"
#include "modtables.h"

namespace fs = std::filesystem;

namespace {

// The file offset around which the border test below places its table. It tests a real border only
// while it equals the chunk size the reader uses.
const size_t kChunk = 3002176;

class ModTables : public testing::Test {
protected:
    void SetUp() override
    {
        // The directory carries the test's name, so tests don't see each other's files. It is
        // emptied before a test, not after it, and the files of the last run stay on disk.
        dir_ = std::string(KESTRA_TEST_TMP) + "/modtables-" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::string write(const std::string& name, const std::string& bytes)
    {
        std::string path = dir_ + "/" + name;
        // The unnamed stream closes at the end of this statement, so the bytes are in the file
        // before the path is returned. An existing file of that name is replaced.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string dir_;
};

modtables::Table Options(const std::string& value, size_t room = 256)
{
    modtables::Table table;
    table.id = "kra2300_conf";
    // OPTIONS comes second, behind another variable, so the lookup has to go by name and can't
    // just take the first value. The last number is the room for the value in the table.
    table.variables = {{"OTHER", "x", 0}, {"OPTIONS", value, room}};
    return table;
}

TEST_F(ModTables, DamagedFilesAreReported)
{
    struct Case {
        modtables::Damage damage;
        const char* message;
    } cases[] = {
        {modtables::Damage::StartValue, "Bad table magic value"},
        {modtables::Damage::EndName, "Bad end of table"},
        {modtables::Damage::EndValue, "Bad end of table"},
        {modtables::Damage::ChainPastEnd, "Bad end of table"},
    };
    // Each kind of damage must give result 1 and one line with the file's path in front. A wrong
    // end name, a wrong end value and a chain running past the end share one message.
    for (const Case& c : cases) {
        modtables::Table table = Options("scsi-kra0");
        table.damage = c.damage;
        std::string path = write("damaged.o", modtables::moduleFile(table, 100));
        int fd = -1;
        KrConfTable* tables = NULL;
        testing::internal::CaptureStderr();
        EXPECT_EQ(openProgram(path.c_str(), 0, &fd, &tables), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ": " + c.message + "\n");
        // Closing follows a failed open as well, with whatever openProgram left in the two
        // variables.
        closeProgram(fd, tables);
    }
}

// A file that ends inside the start entry: the reader sees zeros past its end (the magic value's
// last byte is its NUL).
TEST_F(ModTables, FileEndingInTheStartEntryIsReported)
{
    struct Case {
        size_t kept;  // bytes of the table left in the file
        const char* message;
    } cases[] = {
        {24, "Bad table magic value"},
        {39, "Bad table magic value"},
        {40, "Bad end of table"},
    };
    for (const Case& c : cases) {
        std::string path = write("cut.o", modtables::moduleFile(Options("scsi-kra0"), 100, 0).substr(0, 100 + c.kept));
        int fd = -1;
        KrConfTable* tables = NULL;
        testing::internal::CaptureStderr();
        EXPECT_EQ(openProgram(path.c_str(), 0, &fd, &tables), 1) << c.kept;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ": " + c.message + "\n") << c.kept;
        closeProgram(fd, tables);
    }
}

// A file without a table is no error: the result is 0 and the pointer stays null. Callers
// therefore have to check the pointer as well as the result.
TEST_F(ModTables, NoStartEntryGivesNoTable)
{
    std::string path = write("plain.o", std::string(5000, 'a'));
    int fd = -1;
    KrConfTable* tables = NULL;
    EXPECT_EQ(openProgram(path.c_str(), 0, &fd, &tables), 0);
    EXPECT_EQ(tables, nullptr);
    closeProgram(fd, tables);
}

TEST_F(ModTables, StartEntryAcrossAChunkBorderIsFound)
{
    // The start entry is 40 bytes long, as the cut-file cases show. Starting 23 bytes before the
    // border leaves 17 of them in the next chunk, starting 1 byte before leaves 39, and the last
    // value starts exactly on the border.
    for (size_t before : {kChunk - 23, kChunk - 16, kChunk - 1, kChunk}) {
        std::string path = write("border.o", modtables::moduleFile(Options("scsi-kra1"), before));
        int fd = -1;
        KrConfTable* tables = NULL;
        ASSERT_EQ(openProgram(path.c_str(), 0, &fd, &tables), 0) << before;
        ASSERT_NE(tables, nullptr) << before;
        EXPECT_EQ(tables->offset, static_cast<off_t>(before));
        EXPECT_STREQ(tables->name, "kra2300_conf");
        char text[FO_OPTION_TEXT_SIZE];
        EXPECT_EQ(krapi_get_opt_table_val(tables, text), 0);
        EXPECT_STREQ(text, "scsi-kra1");
        closeProgram(fd, tables);
    }
}

// A missing id is no reason to refuse the table; the name then reads "unknown".
TEST_F(ModTables, TableWithoutIdIsUnknown)
{
    modtables::Table table = Options("v");
    table.id.clear();
    std::string path = write("noid.o", modtables::moduleFile(table, 8));
    int fd = -1;
    KrConfTable* tables = NULL;
    ASSERT_EQ(openProgram(path.c_str(), 0, &fd, &tables), 0);
    ASSERT_NE(tables, nullptr);
    EXPECT_STREQ(tables->name, "unknown");
    closeProgram(fd, tables);
}

// Patches the module at path with the option file; a failure leaves its message in *err.
int Patch(const std::string& path, const std::string& optionPath, std::string* err)
{
    int fd = -1;
    KrConfTable* tables = NULL;
    testing::internal::CaptureStderr();
    int result = openProgram(path.c_str(), 1, &fd, &tables);
    // Patching is tried only after a successful open, and the capture spans both steps, so the
    // message may come from either one. Closing happens in both cases.
    if (result == 0)
        result = krapi_set_opt_table_vals(fd, path.c_str(), tables, optionPath.c_str());
    *err = testing::internal::GetCapturedStderr();
    closeProgram(fd, tables);
    return result;
}

TEST_F(ModTables, PatchWritesTheOptionsAndRefusesWhatDoesNotFit)
{
    // The options have room for 64 bytes. A text of 100 is too long for this table, while 600 is
    // turned down earlier with a message about the size of the option file. Both must leave the
    // module byte for byte as it was.
    std::string module = write("kra2300_conf.o", modtables::moduleFile(Options("old", 64), 1000));
    std::string before = read(module);
    std::string err;
    struct Case {
        std::string options;
        std::string message;
    } refused[] = {
        {std::string(100, 'x'), module + ": Insufficient room in table for specified config values\n"},
        {std::string(600, 'x'), "kra_opts: reduce conf file size --  (max="},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(Patch(module, write("opts.conf", c.options), &err), 1);
        // Only the start of the message is compared, because the second one goes on with a maximum
        // that is not spelled out here.
        EXPECT_EQ(err.compare(0, c.message.size(), c.message), 0) << err;
        EXPECT_EQ(read(module), before);
    }
    EXPECT_EQ(Patch(module, dir_ + "/missing.conf", &err), 1);
    EXPECT_EQ(err, "kra_opts: unable to load conf file (" + dir_ + "/missing.conf)!!!\n");

    // The file holds one backslash before the semicolon, 41 characters in all, which fits into 64.
    // The backslash must come back unchanged when the table is read again.
    ASSERT_EQ(Patch(module, write("opts.conf", "scsi-kra0-adapter-port=2100000000000001\\;"), &err), 0) << err;
    std::string after = read(module);
    // The value is replaced within its room, so neither the file's length nor anything in front of
    // the table may change.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.compare(0, 1000, before, 0, 1000), 0) << "bytes before the table unchanged";
    int fd = -1;
    KrConfTable* tables = NULL;
    ASSERT_EQ(openProgram(module.c_str(), 0, &fd, &tables), 0);
    char text[FO_OPTION_TEXT_SIZE];
    ASSERT_EQ(krapi_get_opt_table_val(tables, text), 0);
    EXPECT_STREQ(text, "scsi-kra0-adapter-port=2100000000000001\\;");
    closeProgram(fd, tables);
}

TEST_F(ModTables, PatchThatFailsMidwayLeavesTheOldFileWhole)
{
    std::string module = write("kra2300_conf.o", modtables::moduleFile(Options("old", 64), 200000));
    std::string before = read(module);
    std::string options = write("opts.conf", "new");
    // The file size limit applies to a whole process, so it is set in a child and the test process
    // keeps writing freely.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit raises this signal, which would end the child; when it is ignored,
        // the write call fails instead and the patch code has to deal with the error.
        signal(SIGXFSZ, SIG_IGN);
        // More than 200000 bytes precede the end of the module, so a limit of 100000 stops a
        // rewrite about halfway.
        struct rlimit limit = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string err;
        // Leaves at once with the patch result as exit status, without running the test
        // framework's own exit steps a second time in the child.
        _exit(Patch(module, options, &err));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read(module), before);
    // A failed patch must also remove its temporary copy, recognised by .krtmp in the name.
    for (const auto& item : fs::directory_iterator(dir_))
        EXPECT_EQ(item.path().filename().string().find(".krtmp"), std::string::npos) << "temporary file left";
}

TEST(ShellRunner, ReturnsTheWaitStatus)
{
    // The result is in the form that waitpid gives, so it has to be taken apart with the wait
    // macros; comparing it with 3 directly would fail.
    int status = k_system("exit 3");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(ModuleNames, OnlyLettersDigitsAndUnderscore)
{
    // The two long names fix the limit: 26 letters and 5 digits make 31 characters, which is
    // valid, and one digit more is not. The empty name is refused too.
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"kra2300", true}, {"k_2", true}, {"", false}, {"kra 2300", false}, {"kra'2300", false},
        {"../etc", false}, {"a;b", false}, {"abcdefghijklmnopqrstuvwxyz01234", true},
        {"abcdefghijklmnopqrstuvwxyz012345", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FoModuleNameValid(c.name), c.valid) << c.name;
}

}  // namespace
