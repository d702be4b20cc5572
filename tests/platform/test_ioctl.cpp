// The driver side of the failover channel: api_priv_data, the extended-ioctl header and duz_ioctl.
#include <cerrno>
#include <cstring>

#include "store_fixture.h"

namespace {

constexpr SD_UINT32 kDriverVersionCommand = 0xC07479D2;
constexpr SD_UINT32 kGetPathsCommand = 0xC07479CA;

class FailoverChannel : public StoreTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because add and store rely on it.
        StoreTest::SetUp();
        add("tove");
        vsim::Port port;
        ASSERT_TRUE(store().loadPort(1, port));
        // Only port 1 gets the failover feature, and before any port is opened. The table test can
        // then tell the two instances apart by their Features.
        port.records.failover.Features = API_FEATURE_LUN_FAILOVER;
        ASSERT_TRUE(store().savePort(port));
    }

    // Sends a command with the new header format; returns duz_ioctl's result and the header.
    int send(SD_UINT16 instance, SD_UINT32 command, void *answer, SD_UINT32 answerSize, EXT_IOCTL_HDR &header) {
        uint8_t raw[EXT_IOCTL_HDR_SIZE] = {};
        uint8_t request[32] = {};
        EXPECT_EQ(krapi_init_ext_ioctl_n(0, 0, request, sizeof request, answer, answerSize, instance, raw), 0u);
        // The descriptor comes from the table, which an open fills in. A test that needs the
        // command to succeed must open the instance first.
        int result = duz_ioctl(api_priv_data[instance].IoctlFd, command, raw, instance);
        // The driver's answer lands in the raw bytes. Copying them into the struct avoids reading
        // the byte array through a pointer of another type.
        memcpy(&header, raw, sizeof header);
        return result;
    }
};

TEST_F(FailoverChannel, OpenedInstancesAppearInTheTable) {
    int port0 = open(0), port1 = open(1);
    // 99 is no open instance, so a correct answer must have been written by the call.
    SD_UINT16 instance = 99;
    ASSERT_EQ(check_handle(port1, &instance), SD_STATUS_SUCCESS);
    EXPECT_EQ(instance, 1);
    ASSERT_EQ(krapi_get_api_inst_by_handle(port0, &instance), SD_STATUS_SUCCESS);
    EXPECT_EQ(instance, 0);
    EXPECT_EQ(api_priv_data[0].Handle, port0);
    EXPECT_EQ(api_priv_data[0].Features & API_FEATURE_LUN_FAILOVER, 0u);
    EXPECT_EQ(api_priv_data[1].Features & API_FEATURE_LUN_FAILOVER, API_FEATURE_LUN_FAILOVER);
    EXPECT_EQ(api_priv_data[1].Flags & API_FLAG_NEW_IOCTL_HDR, API_FLAG_NEW_IOCTL_HDR);
    EXPECT_STREQ(api_priv_data[1].DriverModuleName, "kxfc");
    EXPECT_GE(api_priv_data[1].IoctlFd, 0);
}

TEST_F(FailoverChannel, DriverVersionCommandFillsTheAnswer) {
    open(0);
    uint8_t answer[100];
    // The fill shows which bytes the driver wrote; the zeros of a cleared buffer could pass for an
    // answer.
    memset(answer, 0xEE, sizeof answer);
    EXT_IOCTL_HDR header{};
    ASSERT_EQ(send(0, kDriverVersionCommand, answer, sizeof answer, header), 0);
    EXPECT_EQ(header.Status, 0u);
    EXPECT_EQ(answer[0], 5);
    EXPECT_EQ(answer[1], 3);
    EXPECT_EQ(answer[2], 2);
    EXPECT_STREQ(reinterpret_cast<char *>(answer + 4), "5.3.2");
    EXPECT_TRUE(store().unsupportedLines().empty());
}

TEST_F(FailoverChannel, ShortAnswerAreaIsNotOverrun) {
    open(0);
    // The array has 12 bytes but only 8 are announced. The version text starts at offset 4, and
    // "5.3.2" with its terminator would reach byte 9, so byte 8 is the first to show an overrun.
    uint8_t answer[8 + 4];
    memset(answer, 0xEE, sizeof answer);
    EXT_IOCTL_HDR header{};
    ASSERT_EQ(send(0, kDriverVersionCommand, answer, 8, header), 0);
    EXPECT_EQ(answer[0], 5);
    EXPECT_EQ(answer[8], 0xEE);
}

TEST_F(FailoverChannel, PathAndLunCommandsAreNotSupportedAndCounted) {
    open(0);
    uint8_t answer[64];
    EXT_IOCTL_HDR header{};
    // The system call itself succeeds; the refusal is reported in the header's Status. Callers
    // have to check both.
    ASSERT_EQ(send(0, kGetPathsCommand, answer, sizeof answer, header), 0);
    EXPECT_EQ(header.Status, 1u) << "driver status 1 maps to 0x20000066";
    EXPECT_EQ(store().unsupportedLines(), (std::vector<std::string>{"duz_ioctl 0xc07479ca instance=0"}));
}

TEST_F(FailoverChannel, BadRequestsFailTheSystemCall) {
    open(0);
    uint8_t answer[100];
    EXT_IOCTL_HDR header{};
    // Cleared so that the ENOTTY below must come from this request.
    errno = 0;
    EXPECT_EQ(send(0, 0xC0747999, answer, sizeof answer, header), -1);
    EXPECT_EQ(errno, ENOTTY);
    // Port 1 exists in the store but was not opened in this test, and that alone must make the
    // request fail.
    EXPECT_EQ(send(1, kDriverVersionCommand, answer, sizeof answer, header), -1) << "instance 1 is not open";
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(duz_ioctl(0, kDriverVersionCommand, nullptr, 0), -1);
}

TEST_F(FailoverChannel, DriverSpecificsCarryTheDriverVersionNumbers) {
    open(0);
    uint8_t output[64];
    // Starts at 1 so that the 0 expected below has to be written by the call, which reports
    // through both its return value and this status.
    SD_UINT32 status = 1;
    ASSERT_EQ(krapi_get_driver_specifics(api_priv_data[0].IoctlFd, 0, output, &status), SD_STATUS_SUCCESS);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(std::vector<uint8_t>(output, output + 4), (std::vector<uint8_t>{10, 2, 9, 100}));
}

}  // namespace
