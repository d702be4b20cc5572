// The stand-in's copy of the store in the process: what other processes write is seen on the
// next call, and a call costs the same number of file operations whatever the store holds.
#include <ctime>
#include <hbaapi.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendorhbaapi.h>

#include <cstring>

#include "store_fixture.h"

namespace {

// Runs the simulator's command line tool as a separate process and returns its exit status: 127 if
// it could not be started, -1 if a signal ended it.
int runTool(const std::vector<std::string> &args) {
    std::string tool = std::string(KESTRA_BIN_DIR) + "/vaduderi-sim";
    std::vector<char *> argv{const_cast<char *>(tool.c_str())};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(tool.c_str(), argv.data());
        // _exit skips the exit handlers and the buffered output that the child copied from the
        // test process.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks the library anew on each call, so the answer shows whether a change made elsewhere has
// reached this process.
std::string model(int handle) {
    DEVICENODEPROPERTY node{};
    EXPECT_EQ(SDGetHbaDeviceNodeProperty(handle, &node), SD_STATUS_SUCCESS);
    return reinterpret_cast<const char *>(node.Model);
}

using StoreCache = StoreTest;

TEST_F(StoreCache, ToolChangesBetweenTwoCallsAreSeen) {
    vsim::AddedAdapter added = add("fc8g", 1);
    int handle = open(added.instances[0]);
    // Makes sure the value is not there already, so that the later match can only come from the
    // tool's write.
    EXPECT_NE(model(handle), "CHANGED1");
    ASSERT_EQ(runTool({"--store", dir(), "set", "0", "node.Model", "CHANGED1"}), 0);
    EXPECT_EQ(model(handle), "CHANGED1");

    SD_UINT32 status = 0;
    readRegion(handle, SD_REGION_BOOTCODE, &status);
    EXPECT_EQ(status, SD_STATUS_SUCCESS);
    // The value 1 spoils one read: the next reports a chip reset, the one after it works again.
    // The layout query inside readRegion does not use it up, or the first status would differ.
    ASSERT_EQ(runTool({"--store", dir(), "set-adapter", added.id, "busy_reads", "1"}), 0);
    readRegion(handle, SD_REGION_BOOTCODE, &status);
    EXPECT_EQ(status, SDERR_CHIP_RESET_IN_PROGRESS);
    readRegion(handle, SD_REGION_BOOTCODE, &status);
    EXPECT_EQ(status, SD_STATUS_SUCCESS);
}

// A child process holding its own copy sees the parent's write, and the parent the child's.
TEST_F(StoreCache, WritesOfAnotherProcessAreSeen) {
    vsim::AddedAdapter added = add("corsac", 1);
    int handle = open(added.instances[0]);
    SD_UINT64 capabilities = 0;
    // A call before the fork, so the child starts with the parent's loaded state, which the
    // parent's next write makes out of date.
    ASSERT_EQ(SDGetFlashUpdateCapabilities(handle, 0, &capabilities), SD_STATUS_SUCCESS);
    // The two pipes fix the order: the parent opens a flash session, the child checks for it and
    // changes the model, then the parent reads the model.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    if (pid == 0) {
        char go = 0;
        SD_UINT32 token = 0;
        bool ok = read(toChild[0], &go, 1) == 1 && SDStartFlashUpdate(handle, 0, &token) == SDERR_FLASH_SESSION_OPEN;
        ok = ok && runTool({"--store", dir(), "set", "0", "node.Model", "CHILD1"}) == 0;
        ok = ok && model(handle) == "CHILD1" && write(toParent[1], "x", 1) == 1;
        // Test failures recorded in the child do not reach the parent's result, so the child
        // reports through its exit status.
        _exit(ok ? 0 : 1);
    }
    SD_UINT32 token = 0;
    ASSERT_EQ(SDStartFlashUpdate(handle, 0, &token), SD_STATUS_SUCCESS);
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    char done = 0;
    EXPECT_EQ(read(toParent[0], &done, 1), 1);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(model(handle), "CHILD1");
    // The session has to stay open until the child is done, because the child expects its own
    // start to be refused.
    EXPECT_EQ(SDEndFlashUpdate(handle, 0, token), SD_STATUS_SUCCESS);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

TEST_F(StoreCache, StoreCreatedAnewIsReadAnew) {
    add("fc8g", 1);
    int handle = open(0);
    std::string first = model(handle);
    SDCloseDevice(handle);
    // The new store takes the same path, so the library cannot tell it from the old one by name. A
    // different preset makes a stale copy show up as the old model.
    std::filesystem::remove_all(dir());
    std::string error;
    ASSERT_TRUE(store().create(&error)) << error;
    add("tove", 1);
    handle = open(0);
    EXPECT_NE(model(handle), first);
    std::filesystem::remove_all(dir());
    DEVICENODEPROPERTY node{};
    // With the store gone, a handle that is still open reports a missing adapter, while a new open
    // finds no instance at all.
    EXPECT_EQ(SDGetHbaDeviceNodeProperty(handle, &node), SDERR_NO_ADAPTER);
    int other = 0;
    EXPECT_EQ(SDOpenDevice(0, &other), SDERR_NO_MORE_INSTANCES);
}

// File operations of a fixed set of calls on the first and on the last adapter of the store.
struct CallCost {
    uint64_t first = 0;
    uint64_t last = 0;
};

class CallCostBySize : public StoreTest {
protected:
    // Takes the difference of a running counter around seven library calls, three through the
    // adapter handle and four through the HBA entry points. Nothing else that touches the store
    // may run in between.
    uint64_t cost(int handle, HBA_ENTRYPOINTS &hba, const std::string &name) {
        uint64_t before = vsim::fileOperations();
        DEVICENODEPROPERTY node{};
        DEVICEPORTPROPERTY port{};
        VPORT_INFO vport{};
        SDGetHbaDeviceNodeProperty(handle, &node);
        SDGetHbaDevicePortProperty(handle, 0, &port);
        SDVportGetinfo(handle, 0, &vport);
        // The entry point takes a writable char pointer, so the name is copied with its
        // terminator.
        std::vector<char> text(name.begin(), name.end());
        text.push_back('\0');
        HBA_HANDLE adapter = hba.OpenAdapterHandler(text.data());
        HBA_ADAPTERATTRIBUTES attributes;
        EXPECT_EQ(hba.GetAdapterAttributesHandler(adapter, &attributes), HBA_STATUS_OK) << name;
        hba.GetNumberOfAdaptersHandler();
        char found[256];
        // The adapter handle is taken as the index plus one, and the name check below confirms
        // that this index leads back to the same adapter.
        hba.GetAdapterNameHandler(adapter - 1, found);
        EXPECT_EQ(std::string(found), name);
        return vsim::fileOperations() - before;
    }

    // With one adapter, front and back are the same adapter opened twice, so both costs must match
    // there too.
    CallCost measure(uint32_t adapters) {
        std::vector<vsim::AddedAdapter> added;
        for (uint32_t i = 0; i < adapters; ++i) added.push_back(add("fc2g", 1));
        HBA_ENTRYPOINTS hba{};
        EXPECT_EQ(HBA_RegisterLibrary(&hba), HBA_STATUS_OK);
        int first = open(added.front().instances[0]);
        int last = open(added.back().instances[0]);
        std::string firstName = "kestra-adapter-" + added.front().id;
        std::string lastName = "kestra-adapter-" + added.back().id;
        cost(first, hba, firstName);  // reads the store into the process
        cost(last, hba, lastName);
        // The first round above is thrown away because it includes loading the store. A braced
        // list is evaluated from left to right, so the first adapter is measured before the last.
        return {cost(first, hba, firstName), cost(last, hba, lastName)};
    }
};

TEST_F(CallCostBySize, SameOnOneAndOnSixtyFourAdapters) {
    CallCost small = measure(1);
    std::filesystem::remove_all(dir());
    std::string error;
    ASSERT_TRUE(store().create(&error)) << error;
    CallCost large = measure(64);
    EXPECT_EQ(small.first, large.first);
    EXPECT_EQ(small.first, large.last);
    EXPECT_EQ(small.last, large.last);
    // Seven calls: lock, one stat of the change log, unlock and the debug line each at most.
    EXPECT_LE(large.last, 7u * 4u);
}

}  // namespace
