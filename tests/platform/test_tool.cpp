// The store tool's command line, run as its own process against the store of the test.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "store_fixture.h"
#include "tool_runner.h"

namespace {

// The tool runs as a separate process while the checks call the SD library in this one, so the two
// meet only in the files of toolStore().
class StoreTool : public StoreTest {
protected:
    // The fixture's store already exists; the tool works on a second one, given with --store.
    std::string toolStore() const { return dir() + "-tool"; }
    ToolResult tool(std::vector<std::string> args) {
        // The option goes in front of the subcommand. The arguments are taken by value, so the
        // insertion does not change the caller's list.
        args.insert(args.begin(), {"--store", toolStore()});
        return runTool(args);
    }
    void SetUp() override {
        StoreTest::SetUp();
        // The create command fails on an existing store, so one left by an earlier run has to go
        // first.
        std::filesystem::remove_all(toolStore());
        ASSERT_EQ(tool({"create"}).exitCode, 0);
        // The variable is set last, after the base setup, so that the SD calls in this process
        // open the tool's store from here on.
        setenv("VADUDERI_SIM_DIR", toolStore().c_str(), 1);
    }
};

TEST_F(StoreTool, AddsAdaptersFromPresets) {
    ToolResult added = tool({"add", "tove", "--ports", "4"});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    // Adapter and instance numbers both count up from 0. The four tove ports take 0 to 3, so the
    // two fc2g ports get 4 and 5.
    EXPECT_EQ(added.output, "adapter 0 instances 0 1 2 3\n");
    EXPECT_EQ(tool({"add", "fc2g", "--serial", "SN-TWO"}).output, "adapter 1 instances 4 5\n");
    // Instance 5 is the second port of adapter 1, so this also shows that a serial number given
    // once reaches the adapter's other port.
    int handle = open(5);
    DEVICENODEPROPERTY node{};
    ASSERT_EQ(SDGetHbaDeviceNodeProperty(handle, &node), SD_STATUS_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(node.SerialNumber), "SN-TWO");
    ToolResult shown = tool({"show"});
    EXPECT_NE(shown.output.find("adapter 0: tove, chip type 27"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("instance 5: port 1, KX2342, SN SN-TWO"), std::string::npos) << shown.output;
}

TEST_F(StoreTool, SetsPropertiesFaultsAndStoreSettings) {
    ASSERT_EQ(tool({"add", "corsac"}).exitCode, 0);
    // The model is set on instance 1 and the not-ready fault on instance 0, so the fault does not
    // get in the way of opening port 1 below.
    EXPECT_EQ(tool({"set", "1", "node.Model", "KLE2740-X"}).exitCode, 0);
    EXPECT_EQ(tool({"set", "0", "not_ready_opens", "1"}).exitCode, 0);
    // The region is given as plain 1 here, but show prints the key as fail_write.0x1, so the tool
    // rewrites the number in one form before storing it.
    EXPECT_EQ(tool({"set-adapter", "0", "fail_write.1", "0x20000088"}).exitCode, 0);
    EXPECT_EQ(tool({"set-adapter", "0", "flash_capabilities", "4"}).exitCode, 0);
    EXPECT_EQ(tool({"set-store", "library_version", "6.3.9"}).exitCode, 0);

    int handle = 0;
    // This open meets the single not-ready answer set for instance 0.
    EXPECT_EQ(SDOpenDevice(0, &handle), SDERR_DRIVER_NOT_READY);
    int port1 = open(1);
    DEVICENODEPROPERTY node{};
    ASSERT_EQ(SDGetHbaDeviceNodeProperty(port1, &node), SD_STATUS_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(node.Model), "KLE2740-X");
    SD_UINT64 capabilities = 0;
    ASSERT_EQ(SDGetFlashUpdateCapabilities(port1, 0, &capabilities), SD_STATUS_SUCCESS);
    EXPECT_EQ(capabilities, 4u);
    uint8_t data[16] = {};
    // The write goes through port 1 although the fault was set by adapter number: it holds for the
    // whole adapter.
    EXPECT_EQ(SDUpdateOptionRomEx2(port1, 0, data, sizeof data, 0x01), SDERR_WRITE_REFUSED);
    char version[64];
    ASSERT_EQ(SDGetVersion(version, sizeof version), SD_STATUS_SUCCESS);
    EXPECT_STREQ(version, "6.3.9");
    EXPECT_NE(tool({"show"}).output.find("faults: fail_write.0x1=0x20000088"), std::string::npos);
}

TEST_F(StoreTool, SetsAVariableOfTheCurrentNvram) {
    ASSERT_EQ(tool({"add", "tamsel"}).exitCode, 0);
    // Variable 128 is the one read below as SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID. Number 999 names no
    // variable and must end in exit code 1.
    ASSERT_EQ(tool({"set", "1", "nvram.128", "0x0123"}).exitCode, 0);
    EXPECT_EQ(tool({"set", "1", "nvram.999", "1"}).exitCode, 1);
    int handle = open(1);
    uint8_t current[SD_NVRAM_SIZE], initial[SD_NVRAM_SIZE];
    ASSERT_EQ(SDGetNVRam(handle, 0, SD_NVRAM_CURRENT, current, sizeof current), SD_STATUS_SUCCESS);
    ASSERT_EQ(SDGetNVRam(handle, 0, SD_NVRAM_INITIAL, initial, sizeof initial), SD_STATUS_SUCCESS);
    // The tool changes only the current image: it reads 0x0123 while the initial one keeps 0x0256.
    EXPECT_EQ(SDGetVariableValue(handle, current, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID), 0x0123u);
    EXPECT_EQ(SDGetVariableValue(handle, initial, SD_NVRAM_VAR_SUBSYSTEM_DEVICE_ID), 0x0256u);
    CHIPPROPERTY chip{};
    ASSERT_EQ(SDGetHbaDeviceChipProperty(handle, &chip), SD_STATUS_SUCCESS);
    EXPECT_EQ(chip.SubSystemID, 0x0256) << "the PCI subsystem ID stays";
    EXPECT_EQ(SDUpdateNVRam(handle, 1, 3, current, sizeof current), SD_STATUS_SUCCESS) << "the image stays valid";
}

TEST_F(StoreTool, PrintsTheJournal) {
    ASSERT_EQ(tool({"add", "fc8g"}).exitCode, 0);
    int handle = open(0);
    uint8_t data[16] = {0xAB};
    ASSERT_EQ(SDUpdateOptionRomEx(handle, 0, data, sizeof data, 0x07), SD_STATUS_SUCCESS);
    ToolResult journal = tool({"journal"});
    EXPECT_EQ(journal.exitCode, 0);
    // The 16 bytes written show up as size=0x10. Only the start of the line is compared, because
    // more fields follow it.
    EXPECT_EQ(journal.output.rfind("SDUpdateOptionRomEx instance=0 adapter=0 region=0x7 size=0x10", 0), 0u)
        << journal.output;
}

TEST_F(StoreTool, RefusesBadInput) {
    ASSERT_EQ(tool({"add", "corsac"}).exitCode, 0);
    struct BadCall {
        std::vector<std::string> args;
        int exitCode;
    };
    // Exit code 2 stands for a port count out of range or an unknown command, and 1 for the other
    // refusals. 0x10000 is one more than 16 bits can hold, and 40 characters are too long for the
    // model. The store has only adapter 0, so instance 9 and adapter 7 do not exist.
    const BadCall calls[] = {
        {{"create"}, 1},
        {{"add", "no-such-family"}, 1},
        {{"add", "tove", "--ports", "5"}, 2},
        {{"set", "0", "node.Nothing", "1"}, 1},
        {{"set", "0", "chip.DeviceID", "0x10000"}, 1},
        {{"set", "0", "node.Model", std::string(40, 'M')}, 1},
        {{"set", "9", "node.Model", "X"}, 1},
        {{"set-adapter", "0", "no_such_fault", "1"}, 1},
        {{"set-adapter", "0", "busy_reads", "-1"}, 1},
        {{"set-adapter", "7", "busy_reads", "1"}, 1},
        {{"set-store", "nothing", "1"}, 1},
        {{"frobnicate"}, 2},
    };
    for (const BadCall &call : calls) {
        ToolResult result = tool(call.args);
        EXPECT_EQ(result.exitCode, call.exitCode) << call.args[0] << " " << result.output;
        // A refusal must also print something, so an exit code without a message fails the test.
        EXPECT_FALSE(result.output.empty());
    }
    int handle = open(0);
    CHIPPROPERTY chip{};
    // The table tried to set this device ID to 0x10000, so the old value shows that the refused
    // number was not stored in a shortened form.
    ASSERT_EQ(SDGetHbaDeviceChipProperty(handle, &chip), SD_STATUS_SUCCESS);
    EXPECT_EQ(chip.DeviceID, 0x2071) << "refused settings change nothing";
}

TEST_F(StoreTool, CreatesARelativeStoreAndNothingElse) {
    std::string work = dir() + "-cwd";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    std::string previous = std::filesystem::current_path();
    // The child inherits the working directory, which makes the relative path stores/one resolve
    // below work.
    std::filesystem::current_path(work);
    ToolResult created = runTool({"--store", "stores/one", "create"});
    // The directory is restored before the first assertion, because a failing ASSERT returns at
    // once and would leave later tests running in work.
    std::filesystem::current_path(previous);
    ASSERT_EQ(created.exitCode, 0) << created.output;
    std::vector<std::string> entries;
    for (const auto &entry : std::filesystem::directory_iterator(work)) entries.push_back(entry.path().filename());
    // The directory was emptied beforehand, so any stray file the tool leaves beside the store
    // shows up in this list.
    EXPECT_EQ(entries, (std::vector<std::string>{"stores"}));
    EXPECT_TRUE(std::filesystem::exists(work + "/stores/one/store.txt"));
}

TEST_F(StoreTool, ListsEveryPreset) {
    ToolResult listed = tool({"presets"});
    ASSERT_EQ(listed.exitCode, 0);
    for (const vsim::Preset &preset : vsim::presets()) {
        // The space after the name keeps a preset from being found merely as the beginning of a
        // longer name.
        EXPECT_NE(listed.output.find(std::string(preset.name) + " "), std::string::npos) << preset.name;
    }
}

}  // namespace
