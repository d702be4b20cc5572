// SCSI probing: TEST UNIT READY answers, LUN numbers, capacities, identifiers and OS names.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "byteorder.h"
#include "device_fixture.h"
#include "devicelist.h"
#include "fake_sleep.h"
#include "san_fake.h"
#include "scsiprobe.h"

namespace {

// One answer to TEST UNIT READY, with the result and number of commands expected from
// CheckTargetReady and from CheckLunReady. The sense values count only when status is CC.
struct TurCase {
    SD_UINT32 status;
    SD_UINT8 key, asc, ascq;
    SD_INT32 targetResult;
    int targetCalls;
    SD_INT32 lunResult;
    int lunCalls;
    // The value CheckLunReady must store through its last argument.
    SD_INT32 passive;
};

const SD_UINT32 CC = SDERR_SCSI_CHECK_CONDITION;

// Retryable answers, such as a reset in progress or 6/29, are sent ten times before giving up. For
// 2/20 the target check goes through LUNs 0 to 4095, so ten times 4096 makes 40960 commands, while
// the LUN check stops after one. The qualifier matters: 5/25/0 counts as ready and 5/25/1 does
// not. For 5/20/0 the target is ready but the LUN is not.
const TurCase kTurCases[] = {
    {0, 0, 0, 0, 0, 1, 0, 1, 0},
    {SDERR_SCSI_RESERVATION_CONFLICT, 0, 0, 0, 0, 1, 0, 1, 0},
    {SDERR_MPI_RESET_IN_PROGRESS, 0, 0, 0, -1, 10, -1, 10, 0},
    {CC, 6, 0x29, 0, -1, 10, -1, 10, 0},
    {CC, 2, 0x04, 1, 0, 1, 0, 1, 1},
    {CC, 2, 0x20, 0, -1, 40960, -1, 1, 0},
    {CC, 5, 0x04, 0, 0, 1, 0, 1, 1},
    {CC, 5, 0x25, 0, 0, 1, 0, 1, 0},
    {CC, 5, 0x25, 1, -1, 1, -1, 1, 0},
    {CC, 5, 0x20, 0, 0, 1, -1, 1, 0},
    {CC, 5, 0x20, 2, -1, 1, -1, 1, 0},
    {CC, 0, 0, 0, 0, 1, 0, 1, 0},
    {CC, 0, 0, 1, -1, 1, -1, 1, 0},
    {CC, 3, 0x3A, 0, 0, 1, 0, 1, 0},
    {CC, 3, 0x11, 0, -1, 1, -1, 1, 0},
    {SDERR_TIMEOUT, 0, 0, 0, -1, 1, -1, 1, 0},
};

class ScsiTest : public FakeDeviceTest {
protected:
    void SetUp() override
    {
        FakeDeviceTest::SetUp();
        target_ = CreateNewTarget();
        const SD_UINT8 wwpn[8] = {0x50, 0x06, 0x01, 0x60, 0, 0, 0, 1};
        memcpy(target_->DiscTargetProperty.PortWWN, wwpn, 8);
        // With this ability set, the LUN scan asks for identifiers; the test with a rejected page
        // expects the flag to be cleared.
        target_->TargetAbilityFlags = TARGET_ABILITY_WWULN;
        target_->TargetWWULNOffset = 8;
    }
    void TearDown() override
    {
        DeleteTarget(target_);
        FakeDeviceTest::TearDown();
    }
    DUZTarget* target_ = nullptr;
};

TEST_F(ScsiTest, TestUnitReadyAnswers)
{
    for (const TurCase& c : kTurCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.status << " " << int(c.key) << "/" << int(c.asc) << "/"
                                        << int(c.ascq));
        std::vector<SD_UINT16> luns;
        // Each case starts with fresh hooks, so no answer is carried over from the case before.
        sanfake::reset();
        sanfake::hooks().passThru = [&](const DESTINATIONADDRESS& address, const SD_UINT8* cdb, SD_UINT32,
                                        SD_UINT8*, SD_UINT32, SD_UINT8* sense) {
            EXPECT_EQ(cdb[0], 0x00);
            luns.push_back(address.LunNumber);
            if (c.status == CC)
                sanfake::SetSense(sense, c.key, c.asc, c.ascq);
            return c.status;
        };
        EXPECT_EQ(CheckTargetReady(device_, target_), c.targetResult);
        EXPECT_EQ(static_cast<int>(luns.size()), c.targetCalls);
        // In the long scan the first and last LUN numbers show that the whole range from 0 to 4095
        // was covered.
        if (c.targetCalls == 40960) {
            EXPECT_EQ(luns.front(), 0);
            EXPECT_EQ(luns.back(), 4095);
        }
        // The record is emptied so that the count below covers only the commands of CheckLunReady.
        luns.clear();
        // Starting at -1, which no case expects, proves that the function writes the value even
        // when the result is 0.
        SD_INT32 passive = -1;
        EXPECT_EQ(CheckLunReady(device_, target_, 7, &passive), c.lunResult);
        EXPECT_EQ(static_cast<int>(luns.size()), c.lunCalls);
        EXPECT_EQ(passive, c.passive);
        if (!luns.empty()) {
            EXPECT_EQ(luns.front(), 7);
        }
    }
}

// A target behind the hooks: its LUNs by number.
struct FakeLun {
    // The first two bytes of a REPORT LUNS entry; the upper two bits of the first byte give the
    // addressing method and are not part of the number.
    SD_UINT8 entry[2];
    SD_UINT8 peripheral;
    std::vector<SD_UINT32> rc10Lba;  // one answer per READ CAPACITY(10); the last repeats
    SD_UINT64 rc16Lba;
    SD_UINT32 blockSize;
    int attentions;  // unit attentions before READ CAPACITY answers
    // The length the device claims for its identifier, which may be more than a LUN record keeps.
    SD_UINT8 idLength;
    std::string osName;
};

// The constructor installs hooks that capture this, so the object must stay alive while commands
// are sent. Creating a second Target replaces the hooks of the first.
class Target {
public:
    explicit Target(std::vector<FakeLun> luns) : luns_(std::move(luns))
    {
        sanfake::Hooks& h = sanfake::hooks();
        h.reportLuns = [this](const DESTINATIONADDRESS&, const SD_UINT8*, SD_UINT32, SD_UINT8* data, SD_UINT32 size,
                              SD_UINT8*) {
            // The length covers every LUN at eight bytes each and leaves out the 8-byte header,
            // even when the buffer is too small for all entries.
            PutBe32(data, static_cast<SD_UINT32>(8 * luns_.size()));
            // Entry i ends at byte 16 + 8 * i, so a 24-byte buffer takes entries 0 and 1 and stops
            // before entry 2.
            for (size_t i = 0; i < luns_.size() && 16 + 8 * i <= size; ++i)
                memcpy(data + 8 + 8 * i, luns_[i].entry, 2);
            return 0u;
        };
        h.inquiry = [this](const DESTINATIONADDRESS& a, const SD_UINT8*, SD_UINT32, SD_UINT8* data, SD_UINT32,
                           SD_UINT8*) {
            FakeLun* lun = Find(a.LunNumber);
            // A number that is not in the list is answered as type 0. Hooks that read a LUN's own
            // values instead need a number that Find knows.
            data[0] = lun != nullptr ? lun->peripheral : 0;
            memcpy(data + 8, "KESTRA  ", 8);
            return 0u;
        };
        h.readCapacity = [this](const DESTINATIONADDRESS& a, const SD_UINT8*, SD_UINT32, SD_UINT8* data, SD_UINT32,
                                SD_UINT8* sense) {
            FakeLun* lun = Find(a.LunNumber);
            // Each unit attention uses up one command, and the capacity answers stay untouched
            // until none are left.
            if (lun->attentions > 0) {
                --lun->attentions;
                sanfake::SetSense(sense, 6, 0x29, 0);
                return CC;
            }
            SD_UINT32 lba = lun->rc10Lba.front();
            // The last answer is kept, so a list of A, B yields A, B, B and front() never meets an
            // empty vector.
            if (lun->rc10Lba.size() > 1)
                lun->rc10Lba.erase(lun->rc10Lba.begin());
            PutBe32(data, lba);
            PutBe32(data + 4, lun->blockSize);
            return 0u;
        };
        h.passThru = [this](const DESTINATIONADDRESS& a, const SD_UINT8* cdb, SD_UINT32, SD_UINT8* data, SD_UINT32 size,
                            SD_UINT8* sense) {
            FakeLun* lun = Find(a.LunNumber);
            if (cdb[0] == 0x00)
                return 0u;
            // 0x9E carries READ CAPACITY(16). Its allocation length sits in bytes 10 to 13 of the
            // command and must equal the buffer size passed along with it.
            if (cdb[0] == 0x9E) {
                ++rc16;
                EXPECT_EQ(GetBe32(cdb + 10), size);
                // The 64-bit address goes out as two big-endian words; 0x1FFFFFFFF becomes 1
                // followed by 0xFFFFFFFF.
                PutBe32(data, static_cast<SD_UINT32>(lun->rc16Lba >> 32));
                PutBe32(data + 4, static_cast<SD_UINT32>(lun->rc16Lba));
                PutBe32(data + 8, lun->blockSize);
                return 0u;
            }
            if (cdb[2] == 0x83) {
                // Rejected requests are counted too, so a test can see whether the page is asked
                // for again.
                ++vpd83;
                if (rejectVpd83) {
                    sanfake::SetSense(sense, 5, 0x24, 0);
                    return CC;
                }
                data[1] = 0x83;
                data[7] = lun->idLength;
                // Every identifier byte holds its own offset in the page, so a stored value of 8
                // shows where the copy began and 39 where a 32-byte copy ended.
                for (int i = 8; i < 64; ++i)
                    data[i] = static_cast<SD_UINT8>(i);
                return 0u;
            }
            // Any other command is answered as the serial number page, with 12 characters
            // including a trailing space.
            data[1] = 0x80;
            data[3] = 12;
            memcpy(data + 4, "SERIAL-0001 ", 12);
            return 0u;
        };
        h.osName = [this](SD_UINT16, SD_UINT16 number, char* name) {
            snprintf(name, 256, "%s", Find(number)->osName.c_str());
            return 0u;
        };
    }
    FakeLun* Find(SD_UINT16 number)
    {
        for (FakeLun& lun : luns_) {
            // The mask clears bit 6, the addressing method, so 0x40 0x01 is LUN 1 and 0x41 0x02 is
            // LUN 0x102.
            if (((lun.entry[0] & 0xBF) << 8 | lun.entry[1]) == number)
                return &lun;
        }
        return nullptr;
    }
    int rc16 = 0;
    int vpd83 = 0;
    bool rejectVpd83 = false;

private:
    std::vector<FakeLun> luns_;
};

FakeLun Disk(SD_UINT8 hi, SD_UINT8 lo)
{
    // An ordinary disk with 512-byte blocks, last address 0x1FFF and a 16-byte identifier; tests
    // change only the field they are about.
    return {{hi, lo}, 0, {0x1FFF}, 0, 512, 0, 16, "/dev/sdb"};
}

std::vector<const DUZLun*> Luns(const DUZTarget* target)
{
    std::vector<const DUZLun*> luns;
    for (const DUZLun* lun = target->LunList.first; lun != nullptr; lun = lun->next)
        luns.push_back(lun);
    return luns;
}

TEST_F(ScsiTest, LunNumbersAndIdentities)
{
    FakeLun tape = Disk(0x41, 0x02);
    tape.peripheral = 1;
    tape.osName = "/dev/st";
    Target fake({Disk(0x40, 0x01), Disk(0x00, 0x05), tape});
    EXPECT_EQ(RetrieveLunsForTarget(device_, target_), 0);
    std::vector<const DUZLun*> luns = Luns(target_);
    ASSERT_EQ(luns.size(), 3u);
    EXPECT_EQ(luns[0]->LunID, 1);
    EXPECT_EQ(luns[1]->LunID, 5);
    EXPECT_EQ(luns[2]->LunID, 0x102);
    EXPECT_EQ(luns[0]->LunMaxLogicalBlockAddress, 0x1FFFu);
    EXPECT_EQ(luns[0]->LunBytesPerBlock, 512u);
    EXPECT_EQ(luns[0]->LunWWULNSize, 16);
    EXPECT_EQ(luns[0]->WWULN[0], 8);
    EXPECT_STREQ(reinterpret_cast<const char*>(luns[0]->LunOSSDeviceName), "/dev/sdb");
    EXPECT_EQ(luns[0]->LunOSSDeviceNumber, SCSI_UNKNOWN_NUMBER);
    // The tape is listed, but its capacity stays unknown although the fake would have answered
    // with one.
    EXPECT_EQ(luns[2]->LunBytesPerBlock, SCSI_UNKNOWN_NUMBER);
    EXPECT_EQ(luns[2]->LunOSSDeviceName[0], 0);  // a name of 7 characters is refused
    EXPECT_EQ(target_->SerialSize, 12u);
    EXPECT_EQ(memcmp(target_->SerialNumber, "SERIAL-0001", 11), 0);
    EXPECT_EQ(target_->DiscTargetProperty.TargetType, 1);
    EXPECT_EQ(target_->TargetType, 1u);
    // The field keeps the number of the last LUN scanned.
    EXPECT_EQ(target_->lunNumberForInquiry, 0x102);
}

TEST_F(ScsiTest, FullBlockAddressSwitchesToReadCapacity16)
{
    FakeLun big = Disk(0, 1);
    // All ones is the READ CAPACITY(10) answer for an address that does not fit in 32 bits.
    big.rc10Lba = {0xFFFFFFFFu};
    big.rc16Lba = 0x1FFFFFFFFull;
    FakeLun next = Disk(0, 2);
    // The two commands would give different addresses for this LUN, 0x1FFF and 0x2000, so the
    // result shows which one was used.
    next.rc16Lba = 0x2000;
    Target fake({big, next});
    EXPECT_EQ(RetrieveLunsForTarget(device_, target_), 0);
    // After the first LUN has needed the long command, the second is asked with it straight away:
    // one short command and two long ones in all.
    EXPECT_EQ(sanfake::count("readCapacity"), 1);
    EXPECT_EQ(fake.rc16, 2);
    std::vector<const DUZLun*> luns = Luns(target_);
    ASSERT_EQ(luns.size(), 2u);
    EXPECT_EQ(luns[0]->LunMaxLogicalBlockAddress, 0x1FFFFFFFFull);
    EXPECT_EQ(luns[1]->LunMaxLogicalBlockAddress, 0x2000u);
}

TEST_F(ScsiTest, ThreeUnitAttentionsLeaveTheCapacityUnknown)
{
    FakeLun busy = Disk(0, 3);
    busy.attentions = 3;
    Target fake({busy});
    // The sleep counter is global, so it is cleared before the scan whose pauses are counted.
    fake::g_sleepCalls = 0;
    EXPECT_EQ(RetrieveLunsForTarget(device_, target_), 0);
    ASSERT_EQ(target_->LunList.count, 1u);
    // Three attentions use up the attempts, with one pause each. The LUN stays in the list, but
    // with both capacity fields unknown.
    EXPECT_EQ(target_->LunList.first->LunBytesPerBlock, SCSI_UNKNOWN_NUMBER);
    EXPECT_EQ(target_->LunList.first->LunMaxLogicalBlockAddress, SCSI_UNKNOWN_NUMBER);
    EXPECT_EQ(fake::g_sleepCalls, 3);
}

TEST_F(ScsiTest, LongIdentifierKeeps32AndRejectedPageIsNotAskedAgain)
{
    FakeLun wide = Disk(0, 1);
    wide.idLength = 40;
    Target fake({wide});
    EXPECT_EQ(RetrieveLunsForTarget(device_, target_), 0);
    EXPECT_EQ(target_->LunList.first->LunWWULNSize, 32);
    // The identifier starts at page byte 8, so the last of the 32 bytes kept is 8 + 31 = 39.
    EXPECT_EQ(target_->LunList.first->WWULN[31], 39);

    Target rejecting({Disk(0, 1), Disk(0, 2), Disk(0, 3)});
    rejecting.rejectVpd83 = true;
    EXPECT_EQ(RetrieveLunsForTarget(device_, target_), 0);
    // Three LUNs cause a single request, because the first rejection clears the ability flag for
    // the whole target.
    EXPECT_EQ(rejecting.vpd83, 1);
    EXPECT_EQ(target_->TargetAbilityFlags & TARGET_ABILITY_WWULN, 0u);
}

TEST_F(ScsiTest, LunListLengthAndLimit)
{
    Target none({});
    // A target that reports no LUNs is a failure, not an empty success.
    EXPECT_EQ(RetrieveLunsForTarget(device_, target_), -1);
    EXPECT_EQ(target_->LunList.count, 0u);

    device_->DeviceDriverProperty.LunsPerTarget = 2;
    Target three({Disk(0, 1), Disk(0, 2), Disk(0, 3)});
    EXPECT_EQ(RetrieveLunsForTarget(device_, target_), 0);
    // Reaching the limit is no error: the first two LUNs are kept and the third is dropped.
    EXPECT_EQ(target_->LunList.count, 2u);
}

TEST(ScsiTypes, PeripheralTexts)
{
    EXPECT_STREQ(GetSCSIPeripheralType(0x00), "Direct Access");
    EXPECT_STREQ(GetSCSIPeripheralType(0x0C), "Array Controller");
    EXPECT_STREQ(GetSCSIPeripheralType(0x11), "Object Based");
    EXPECT_STREQ(GetSCSIPeripheralType(0x7F), "**Unknown**");
    // 0x10 lies just below the known 0x11, so gaps inside the range must give the unknown text as
    // well as codes beyond it.
    EXPECT_STREQ(GetSCSIPeripheralType(0x10), "**Unknown**");
}

}  // namespace
