// Target discovery rules and failover write-back over a hooked management library.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "devicelist.h"
#include "foapi.h"
#include "san_fake.h"
#include "scsiprobe.h"
#include "targetdiscovery.h"

namespace {

// Drives target discovery and the failover write-back for a device built in memory, with hooks
// answering in place of the management library. SetUp resets the hooks, binds by port name and
// creates the device; a test then installs the answers it needs, adds targets and LUNs, and checks
// the lists and flags after a call. WriteBackTest also serves a driver configuration and keeps
// copies of what is written, so the save to the store and the update of the driver can be
// compared. Hooks and targets stay until replaced or removed, so looping tests clear the target
// list after each pass.
const SD_UINT8 kNode[8] = {0x20, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55};
const SD_UINT8 kPort[8] = {0x21, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55};
const SD_UINT8 kPortId[3] = {0x01, 0x02, 0x03};
// A save must still succeed when the persistent LUN read is answered with this status.
const SD_UINT32 kStoreNoPort = 0x20000078u;

// The binding feature (4) answered with the given mode: 0 by port ID, 1 by port name.
void BindBy(SD_UINT32 mode)
{
    // The mode is captured by value because the hook runs after this function has returned. It
    // answers with status 0 at once, so no second query with a larger buffer is needed.
    sanfake::hooks().features = [mode](FEATURE_GET_LIST* list) {
        list->Entry[0].Feature = 4;
        list->Entry[0].Current = mode;
        return SD_UINT32{0};
    };
}

class DiscoveryTest : public testing::Test {
protected:
    void SetUp() override
    {
        sanfake::reset();
        BindBy(1);
        device_ = CreateNewDevice();
    }
    void TearDown() override { DeleteDevice(device_); }

    // The list holds the new target and the caller gets a borrowed pointer for further settings.
    // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    DUZTarget* AddTarget(const SD_UINT8* node, const SD_UINT8* port, const SD_UINT8* portId)
    {
        DUZTarget* target = CreateNewTarget();
        memcpy(target->DiscTargetProperty.NodeWWN, node, 8);
        memcpy(target->DiscTargetProperty.PortWWN, port, 8);
        memcpy(target->DiscTargetProperty.PortID, portId, 3);
        EXPECT_EQ(AddTargetToTargetList(device_, target), 0);
        return target;
    }
    DUZLun* AddLun(DUZTarget* target, SD_UINT16 id)
    {
        DUZLun* lun = CreateNewLun();
        lun->LunID = id;
        EXPECT_EQ(AddLunToLunList(target, lun), 0);
        return lun;
    }
    DUZDevice* device_ = nullptr;
};

TEST_F(DiscoveryTest, NullNodeWwnOfASummaryTargetIsDropped)
{
    struct Case {
        SD_UINT8 node[8];
        bool kept;
    };
    // The results fit a test of bytes 0 and 4 alone: the first name is dropped as null although
    // six other bytes are set, and a value in either of the two bytes is enough to keep the
    // target.
    const Case cases[] = {
        {{0x00, 0x11, 0x22, 0x33, 0x00, 0x55, 0x66, 0x77}, false},
        {{0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, true},
        {{0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, true},
    };
    for (const Case& c : cases) {
        device_->DevicePortProperty.DiscTargetCount = 1;
        sanfake::hooks().discTarget = [&c](SD_UINT16, DISCTARGETPROPERTY* property) {
            memset(property, 0, sizeof(*property));
            memcpy(property->NodeWWN, c.node, 8);
            memcpy(property->PortWWN, kPort, 8);
            return SD_UINT32{0};
        };
        // Dropping a target is not an error, so the status is 0 in all three cases.
        EXPECT_EQ(RetrieveTargetSummaryForDevice(device_), 0);
        EXPECT_EQ(device_->TargetList.count, c.kept ? 1u : 0u) << static_cast<int>(c.node[1]);
        if (c.kept) {
            DUZTarget* target = device_->TargetList.first;
            // A summary target has not been asked for its identity yet: the probed flag is clear
            // and the vendor text is a placeholder.
            EXPECT_EQ(target->TargetFlags & TARGET_FLAG_PROBED, 0u);
            EXPECT_STREQ(reinterpret_cast<const char*>(target->TargetVendorID), "N/A");
            EXPECT_EQ(target->TargetAgentFlags, TARGET_AGENT_CONFIGURED);
        }
        RemoveAllTargetsFromTargetList(device_);
    }
}

TEST_F(DiscoveryTest, NoDiscoveredTargetsAsksNothing)
{
    AddTarget(kNode, kPort, kPortId);
    device_->DevicePortProperty.DiscTargetCount = 0;
    // The call takes the target off the list without freeing it, so the test keeps the pointer and
    // deletes the target itself at the end.
    DUZTarget* kept = device_->TargetList.first;
    EXPECT_EQ(RetrieveTargetSummaryForDevice(device_), 0);
    EXPECT_EQ(device_->TargetList.count, 0u);
    // A discovered count of 0 ends the work before the first library query.
    EXPECT_EQ(sanfake::count("SDGetDiscTargetProperty"), 0);
    DeleteTarget(kept);
}

TEST_F(DiscoveryTest, ZeroPortIdEntryDependsOnTheBinding)
{
    struct Case {
        SD_UINT32 binding;
        SD_UINT32 targets;
    };
    // The entry below leaves its port ID zero. Binding by port ID (0) has nothing to bind to and
    // drops it; binding by port name (1) keeps it.
    const Case cases[] = {{0, 0}, {1, 1}};
    for (const Case& c : cases) {
        BindBy(c.binding);
        sanfake::hooks().portDatabase = [](SD_UINT32 mode, DEVICEINFO* info, SD_UINT32 size) {
            memset(info, 0, size);
            info->TotalDevices = mode == 7 ? 1 : 0;
            // A buffer that is too small gets only the total, which tells the caller how much to
            // allocate for the next query. The entry is filled in only when the whole structure
            // fits.
            if (mode != 7 || size < sizeof(DEVICEINFO))
                return SD_UINT32{0};
            info->ReturnListEntryCount = 1;
            memcpy(info->EntryList[0].NodeWWN, kNode, 8);
            memcpy(info->EntryList[0].PortWWN, kPort, 8);
            info->EntryList[0].LoopID = 0x81;
            return SD_UINT32{0};
        };
        RetrievePortSummaryForDevice(device_);
        ASSERT_EQ(device_->TargetList.count, c.targets) << c.binding;
        if (c.targets) {
            const DUZTarget* target = device_->TargetList.first;
            EXPECT_EQ(target->TargetLoopID, 0x81);
            EXPECT_EQ(target->DiscTargetProperty.TargetType, 1);
            EXPECT_NE(target->TargetAbilityFlags & TARGET_ABILITY_DISCOVERED, 0u);
        }
        RemoveAllTargetsFromTargetList(device_);
    }
}

TEST_F(DiscoveryTest, FabricEntryIsUnconfiguredAndKnownTargetOnlyUpdated)
{
    AddTarget(kNode, kPort, kPortId);
    const SD_UINT8 otherPort[8] = {0x21, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x66};
    sanfake::hooks().portDatabase = [&otherPort](SD_UINT32 mode, DEVICEINFO* info, SD_UINT32 size) {
        memset(info, 0, size);
        info->TotalDevices = mode == 8 ? 2 : 0;
        // The space for two entries is counted from the start of EntryList, so the hook writes
        // both only into a buffer that really holds them.
        if (mode != 8 || size < offsetof(DEVICEINFO, EntryList) + 2 * sizeof(DEVICEINFOENTRY))
            return SD_UINT32{0};
        info->ReturnListEntryCount = 2;
        memcpy(info->EntryList[0].NodeWWN, kNode, 8);
        memcpy(info->EntryList[0].PortWWN, kPort, 8);
        info->EntryList[0].LoopID = 7;
        DEVICEINFOENTRY* fabric = &info->EntryList[0] + 1;
        memcpy(fabric->NodeWWN, kNode, 8);
        memcpy(fabric->PortWWN, otherPort, 8);
        fabric->LoopID = 9;
        return SD_UINT32{0};
    };
    EXPECT_EQ(RetrievePortSummaryForDevice(device_), 0);
    ASSERT_EQ(device_->TargetList.count, 2u);
    const DUZTarget* known = device_->TargetList.first;
    // The first entry matches the known target by its names, so only the discovered properties are
    // refreshed: the loop ID there becomes 7, while TargetLoopID keeps its 0.
    EXPECT_EQ(known->DiscTargetProperty.LoopID, 7);
    EXPECT_EQ(known->DiscTargetProperty.TargetType, 1);
    EXPECT_EQ(known->TargetLoopID, 0);
    const DUZTarget* fabric = known->next;
    // The second entry shares the node name but has another port name, so it becomes a target of
    // its own. It starts unconfigured.
    EXPECT_EQ(fabric->TargetAgentFlags, TARGET_AGENT_UNCONFIGURED);
    EXPECT_EQ(fabric->TargetMultipathControl, TARGET_MP_UNCONFIGURED);
    EXPECT_EQ(fabric->TargetFlags, 1u);
    // The answer's loop ID 9 is not taken over here; an unconfigured fabric target has 0xFFFF as
    // loop ID and as target ID.
    EXPECT_EQ(fabric->TargetLoopID, 0xFFFF);
    EXPECT_EQ(fabric->DiscTargetProperty.TargetID, 0xFFFF);
    // Listing the ports must not send a SCSI command to any target.
    EXPECT_EQ(sanfake::count("SDSendScsiPassThruFC"), 0);
}

TEST_F(DiscoveryTest, AnswerLongerThanItsBufferUsesOnlyTheHeldEntries)
{
    sanfake::hooks().portDatabase = [](SD_UINT32 mode, DEVICEINFO* info, SD_UINT32 size) {
        memset(info, 0, size);
        info->TotalDevices = mode == 16 ? 1 : 0;
        // The answer claims far more entries than were asked for. The reader has to bound its loop
        // by the buffer it allocated, not by this count, or it would run past the end. The entries
        // that fit are zero and give no target.
        info->ReturnListEntryCount = mode == 16 ? 100000 : 0;
        return SD_UINT32{0};
    };
    EXPECT_EQ(RetrievePortSummaryForDevice(device_), 0);
    EXPECT_EQ(device_->TargetList.count, 0u);
}

TEST_F(DiscoveryTest, BindingModeFromTheSecondFeatureQuery)
{
    struct Case {
        SD_UINT32 feature;
        SD_UINT32 secondStatus;
        SD_UINT32 status;
        SD_UINT32 byPortName;
    };
    // Entry 2 holds the answer. Feature 4 with value 1 means by port name, another feature leaves
    // the result 0 with a good status, and a failed second query passes its status on with the
    // result still 0.
    const Case cases[] = {{4, 0, 0, 1}, {3, 0, 0, 0}, {4, SDERR_INVALID_DEVICE, SDERR_INVALID_DEVICE, 0}};
    for (const Case& c : cases) {
        sanfake::hooks().features = [&c](FEATURE_GET_LIST* list) {
            // The first query is refused with the needed number of entries, so the caller must
            // retry with room for three before entry 2 exists.
            if (list->NoOfEntries < 3) {
                list->NoOfEntries = 3;
                return SDERR_BUFFER_TOO_SMALL;
            }
            list->Entry[2].Feature = c.feature;
            list->Entry[2].Current = 1;
            return c.secondStatus;
        };
        SD_UINT32 byPortName = 0;
        EXPECT_EQ(isBindByPortName(device_, &byPortName), c.status);
        EXPECT_EQ(byPortName, c.byPortName) << c.feature;
    }
    SD_UINT32 byPortName = 0;
    // A null device is reported by status, before any feature query could use it.
    EXPECT_EQ(isBindByPortName(nullptr, &byPortName), SDERR_NO_ADAPTER);
}

TEST_F(DiscoveryTest, PersistentBindingsAddOnlyNewNamedTargets)
{
    BindBy(0);
    AddTarget(kNode, kPort, kPortId);
    sanfake::hooks().foGetTargetData = [](FOPORTSUMMARYLISTBUFFER* summary, SD_UINT16 persistent) {
        EXPECT_EQ(persistent, 1);
        // Entry 0 repeats the known target, entry 1 has a port ID but no port name, and entry 2 is
        // new. Only the last is added, so the list grows from one to two.
        summary->EntryCount = 3;
        memcpy(summary->Entry[0].PortId, kPortId, 3);
        memcpy(summary->Entry[0].NodeName, kNode, 8);
        memcpy(summary->Entry[0].PortName, kPort, 8);
        memcpy(summary->Entry[1].NodeName, kNode, 8);
        summary->Entry[1].PortId[2] = 9;
        memcpy(summary->Entry[2].NodeName, kNode, 8);
        memset(summary->Entry[2].PortName, 0x77, 8);
        summary->Entry[2].PortId[2] = 10;
        summary->Entry[2].TargetId = 12;
        summary->Entry[2].MultipathControl = 0x05;
        return SD_UINT32{0};
    };
    EXPECT_EQ(RetrieveTargetPersistForDevice(device_), 0);
    ASSERT_EQ(device_->TargetList.count, 2u);
    const DUZTarget* added = device_->TargetList.last;
    EXPECT_EQ(added->DiscTargetProperty.PortID[2], 10);
    EXPECT_EQ(added->DiscTargetProperty.TargetID, 12);
    // The stored control byte is taken over unchanged together with the IDs, and the target counts
    // as configured because it came from the persistent bindings.
    EXPECT_EQ(added->TargetMultipathControl, 0x05);
    EXPECT_EQ(added->TargetAgentFlags, TARGET_AGENT_CONFIGURED);
    EXPECT_EQ(added->TargetAbilityFlags, TARGET_ABILITY_DISCOVERED | TARGET_ABILITY_WWULN);
    // The ability flags are set without asking the target, as the bindings alone are read here.
    EXPECT_EQ(sanfake::count("SDSendScsiPassThruFC"), 0);
}

TEST_F(DiscoveryTest, OemStorageModelIsNeverAskedForIdentifiers)
{
    struct Case {
        const char* vendor;
        const char* product;
        bool wwuln;
    };
    // Vendor and product must both match for the exception: changing the last character of either
    // one brings the identifier ability back.
    const Case cases[] = {{"NEXO", "WM448", false}, {"NEXO", "WM449", true}, {"NEXA", "WM448", true}};
    for (const Case& c : cases) {
        DUZTarget* target = CreateNewTarget();
        memcpy(target->TargetVendorID, c.vendor, 4);
        memcpy(target->TargetProductID, c.product, 5);
        EXPECT_EQ(UpdateTargetWithOEMParameters(target), 0);
        EXPECT_EQ((target->TargetAbilityFlags & TARGET_ABILITY_WWULN) != 0, c.wwuln) << c.vendor << c.product;
        // The offset is set to 8 in every case, also for the model whose ability is withheld.
        EXPECT_EQ(target->TargetWWULNOffset, 8u);
        DeleteTarget(target);
    }
}

TEST_F(DiscoveryTest, UnmatchedLunEntryFailsAndTheRestIsApplied)
{
    DUZTarget* target = AddTarget(kNode, kPort, kPortId);
    // Type 2 makes the LUNs NVMe ones: they get the NVMe flag, and the target's firmware revision
    // is copied into them below.
    target->DiscTargetProperty.TargetType = 2;
    memcpy(target->NvmeTargetInfo.FWRevision, "FW-1.2.3", 8);
    DUZLun* low = AddLun(target, 1);
    DUZLun* high = AddLun(target, 5000);
    high->LunData = 0x11;
    sanfake::hooks().foGetLunData = [](FOLUNDATALIST* list, SD_UINT16 persistent) {
        EXPECT_EQ(persistent, 0);
        // Entry 0 names no known port and turns the result into -1, but the loop goes on, and
        // entry 1 still reaches its target. The hook leaves entry 2 as it found it.
        list->EntryCount = 3;
        memset(list->DataEntry[0].NodeName, 0x99, 8);
        memset(list->DataEntry[0].PortName, 0x99, 8);
        memcpy(list->DataEntry[1].NodeName, kNode, 8);
        memcpy(list->DataEntry[1].PortName, kPort, 8);
        list->DataEntry[1].Data[1] = 0x81;
        return SD_UINT32{0};
    };
    EXPECT_EQ(RetrieveLunDataForTargets(device_), -1);
    EXPECT_EQ(low->LunData, 0x81);
    EXPECT_EQ(low->LunFlags & LUN_FLAG_NVME, LUN_FLAG_NVME);
    EXPECT_EQ(memcmp(low->NvmeLunRevision, "FW-1.2.3", 8), 0);
    // LUN 5000 lies outside the LUN numbers that are applied, so it keeps the value set before the
    // call.
    EXPECT_EQ(high->LunData, 0x11);
    // The target is marked as having LUN data even though the call as a whole reports a failure.
    EXPECT_NE(target->TargetAgentFlags & TARGET_AGENT_LUN_DATA, 0);
}

TEST_F(DiscoveryTest, CurrentPathFlags)
{
    DUZTarget* target = AddTarget(kNode, kPort, kPortId);
    target->TargetAgentFlags = TARGET_AGENT_CONFIGURED;
    target->TargetFlags = TARGET_FLAG_PROBED;
    DUZLun* any = AddLun(target, 0);
    DUZLun* ours = AddLun(target, 1);
    DUZLun* other = AddLun(target, 2);
    sanfake::hooks().foGetPaths = [](const FOGETPATHS* query, FOPATHSINFO* paths) {
        EXPECT_EQ(query->HbaAddr.AddressType, SD_ADDRESS_NODE_WWN);
        paths->HbaInstance = 0;
        // The index is looked up by LUN number. 0xFF names no particular path and counts as
        // current for LUN 0; LUN 1 points to entry 1, which is this port on this adapter.
        paths->CurrentPathIndex[0] = 0xFF;
        paths->CurrentPathIndex[1] = 1;
        paths->CurrentPathIndex[2] = 2;
        memcpy(paths->PathEntry[1].PortName, kPort, 8);
        // The port name is ours but the adapter instance is 3, not 0, so LUN 2 is current
        // elsewhere; the name alone must not decide.
        paths->PathEntry[2].HbaInstance = 3;
        memcpy(paths->PathEntry[2].PortName, kPort, 8);
        return SD_UINT32{0};
    };
    EXPECT_EQ(RetrievePathInfoForTargets(device_), 0);
    EXPECT_EQ(any->LunIsCurrentPath, 1);
    EXPECT_EQ(ours->LunIsCurrentPath, 1);
    EXPECT_EQ(other->LunIsCurrentPath, 0);
}

// What one configuration writes: the records given to the store and to the driver.
struct Written {
    // Index 0 keeps what went to the driver and index 1 what went to the store. A null pointer
    // means that no write was made, which is different from a written list with no entries.
    std::unique_ptr<FOLUNDATALIST> luns[2];
    std::unique_ptr<FOPORTSUMMARYLISTBUFFER> targets[2];
};

class WriteBackTest : public DiscoveryTest {
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        sanfake::hooks().foGetLunData = [this](FOLUNDATALIST* list, SD_UINT16 persistent) {
            // The store has no LUN data to offer, so the saved bytes come from the driver's answer
            // or from defaults.
            if (persistent)
                return kStoreNoPort;
            // With known_ off the answers stay without entries, and the target counts as new to
            // the driver.
            if (known_) {
                list->EntryCount = 1;
                memcpy(list->DataEntry[0].NodeName, kNode, 8);
                memcpy(list->DataEntry[0].PortName, kPort, 8);
                // A uniform 0x80 makes changed bytes stand out against the 0x81 that the tests
                // request.
                memset(list->DataEntry[0].Data, 0x80, FO_MAX_LUNS);
            }
            return SD_UINT32{0};
        };
        sanfake::hooks().foGetTargetData = [this](FOPORTSUMMARYLISTBUFFER* summary, SD_UINT16) {
            if (known_) {
                summary->EntryCount = 1;
                memcpy(summary->Entry[0].NodeName, kNode, 8);
                memcpy(summary->Entry[0].PortName, kPort, 8);
                memcpy(summary->Entry[0].PortId, kPortId, 3);
                summary->Entry[0].MultipathControl = mp_;
                summary->Entry[0].LoopId = 0x12;
            }
            return SD_UINT32{0};
        };
        sanfake::hooks().foSetLunData = [this](const FOLUNDATALIST* list, SD_UINT16 persistent) {
            // The whole list is copied, because the caller's buffer need not outlive the call.
            written_.luns[persistent ? 1 : 0].reset(new FOLUNDATALIST(*list));
            return SD_UINT32{0};
        };
        sanfake::hooks().foSetTargetData = [this](const FOPORTSUMMARYLISTBUFFER* summary, SD_UINT16 persistent) {
            written_.targets[persistent ? 1 : 0].reset(new FOPORTSUMMARYLISTBUFFER(*summary));
            return SD_UINT32{0};
        };
    }
    bool known_ = true;
    SD_UINT8 mp_ = 0;
    Written written_;
};

TEST_F(WriteBackTest, WrittenRecordsPerConfiguration)
{
    struct Case {
        bool known;
        SD_UINT8 mp, nmp;
        SD_UINT32 bind;
        SD_UINT16 agent;
        // Save into the store: LUN entry written (and its LUN 3 byte), port summary entry written (and its control).
        bool savedLuns;
        SD_UINT8 savedLun3;
        bool savedTarget;
        SD_UINT8 savedMp;
        // Update of the driver: LUN 3 byte and control written.
        SD_UINT8 updatedLun3, updatedMp;
    };
    // In the first row a known target goes from control 0x00 to 0x40: the store gets no entry, and
    // the driver gets control 0x40 with LUN byte 0x00, although 0x81 was requested. In the second,
    // 0x40 to 0x41, the LUN byte 0x81 is stored but no port summary. In the third, bind flag 1
    // goes with a requested 0x00 that reaches the driver as 0x40. In the last, the target is new,
    // so both records go to the store and no LUN entry to the driver.
    const Case cases[] = {
        {true, 0x00, 0x40, 0, 0x40, false, 0, false, 0, 0x00, 0x40},
        {true, 0x40, 0x41, 0, 0x40, true, 0x81, false, 0, 0x81, 0x41},
        {true, 0x00, 0x00, 1, 0x40, false, 0, false, 0, 0x00, 0x40},
        {true, 0x00, 0x01, 0, 0x00, true, 0x80, true, 0x01, 0x80, 0x01},
        {true, 0x40, 0xFF, 0, 0x40, false, 0, false, 0, 0x81, 0xFF},
        {false, 0x40, 0x00, 0, 0x40, true, 0x81, true, 0x00, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mp " << int(c.mp) << " nmp " << int(c.nmp) << " bind " << c.bind
                                        << " agent " << c.agent << (c.known ? "" : " new"));
        known_ = c.known;
        mp_ = c.mp;
        // Drops the copies of the previous pass, so an old write cannot satisfy the checks below.
        written_ = Written();
        DUZTarget* target = AddTarget(kNode, kPort, kPortId);
        target->DiscTargetProperty.TargetID = 0x105;
        target->TargetMultipathControl = c.mp;
        target->TargetNewMultipathControl = c.nmp;
        target->TargetBindFlags = c.bind;
        target->TargetAgentFlags = c.agent;
        AddLun(target, 3)->LunNewData = 0x81;
        AddLun(target, 4096)->LunNewData = 0x81;

        ASSERT_EQ(SaveDeviceConfiguration(device_), 0);
        // Both lists are written even when they end up with no entries, so the pointers must be
        // set in every case.
        ASSERT_TRUE(written_.luns[1] && written_.targets[1]);
        const FOLUNDATALIST& luns = *written_.luns[1];
        ASSERT_EQ(luns.EntryCount, c.savedLuns ? 1 : 0);
        if (c.savedLuns) {
            EXPECT_EQ(luns.DataEntry[0].Data[3], c.savedLun3);
            // LUN 4 does not exist on the target and keeps the 0x80 it started with.
            EXPECT_EQ(luns.DataEntry[0].Data[4], 0x80);
        }
        const FOPORTSUMMARYLISTBUFFER& summary = *written_.targets[1];
        ASSERT_EQ(summary.EntryCount, c.savedTarget ? 1 : 0);
        if (c.savedTarget) {
            EXPECT_EQ(summary.Entry[0].MultipathControl, c.savedMp);
            // Only the low byte of the target ID is written: 0x105 becomes 0x05.
            EXPECT_EQ(summary.Entry[0].TargetId, 0x05);
            // 0x12 shows that the record was built on the driver's entry; a new target has no such
            // entry and gets 0xFFFF.
            EXPECT_EQ(summary.Entry[0].LoopId, c.known ? 0x12 : 0xFFFF);
        }
        if (!c.known) {
            // LUN 4096 also asked for 0x81. It must not wrap round to LUN 0 or land in the last
            // byte, so both ends of the array still hold 0x80.
            EXPECT_EQ(luns.DataEntry[0].Data[0], 0x80);
            EXPECT_EQ(luns.DataEntry[0].Data[FO_MAX_LUNS - 1], 0x80);
        }

        ASSERT_EQ(UpdateDeviceConfiguration(device_, 0), 0);
        ASSERT_TRUE(written_.luns[0] && written_.targets[0]);
        if (c.known) {
            EXPECT_EQ(written_.luns[0]->DataEntry[0].Data[3], c.updatedLun3);
            EXPECT_EQ(written_.targets[0]->Entry[0].MultipathControl, c.updatedMp);
        } else {
            EXPECT_EQ(written_.luns[0]->EntryCount, 0);
        }
        RemoveAllTargetsFromTargetList(device_);
    }
}

TEST_F(WriteBackTest, MoreThanAListHoldsIsRefused)
{
    // All targets are new this way, so each one needs an entry of its own in the lists to be
    // saved.
    known_ = false;
    // Runs to one target more than a list holds. The counter is split over two bytes, so 257 gives
    // 0x01 0x01, and names and port IDs stay distinct beyond 255.
    for (int i = 0; i <= FO_MAX_TARGETS; ++i) {
        SD_UINT8 port[8] = {0x21, 0, 0, 0, 0, 0, static_cast<SD_UINT8>(i >> 8), static_cast<SD_UINT8>(i)};
        SD_UINT8 portId[3] = {0x01, static_cast<SD_UINT8>(i >> 8), static_cast<SD_UINT8>(i)};
        AddTarget(kNode, port, portId);
    }
    EXPECT_EQ(SaveDeviceConfiguration(device_), -1);
    // The refusal comes before the first write, so the store is not left with half a
    // configuration.
    EXPECT_EQ(sanfake::count("ISDFoSetLunData"), 0);
    EXPECT_EQ(sanfake::count("ISDFoSetTargetData"), 0);
}

TEST_F(WriteBackTest, FailedStoreWriteIsAFailure)
{
    AddTarget(kNode, kPort, kPortId)->TargetNewMultipathControl = 0x01;
    // Only the target write fails while the LUN write still succeeds, so a good first write must
    // not hide the second one's error. The hook ignores the persistent argument and therefore
    // fails the driver update as well.
    sanfake::hooks().foSetTargetData = [](const FOPORTSUMMARYLISTBUFFER*, SD_UINT16) { return SDERR_NOT_SUPPORTED; };
    EXPECT_EQ(SaveDeviceConfiguration(device_), -1);
    EXPECT_EQ(UpdateDeviceConfiguration(device_, 1), -1);
}

}  // namespace
