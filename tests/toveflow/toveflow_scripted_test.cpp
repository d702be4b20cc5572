// Refusals of the Tove flow before any session: an adapter whose flash-update capabilities cannot be
// read, and one whose active image set is unknown (the store always names one).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fakeflash.h"
#include "familyflows.h"
#include "regionio.h"
#include "sdmapi.h"

namespace {

// The capability status is what the fake library answers to the capability read, the interface
// type goes into the port, and the last two are the expected status and a part of the console
// text.
struct RefusalCase {
    const char* name;
    uint32_t capabilityStatus;
    SD_UINT16 interfaceType;
    SD_INT32 status;
    const char* text;
};

// Interface type 3 marks a virtual port and is refused although its capabilities could be read. In
// the last case no call is made to fail: the reset fake simply names no active set, which gives
// 35.
const RefusalCase kCases[] = {
    {"VirtualPort", 0, 3, 286, "Option is not available with virtual port HBA (00:00:00:00:00:00:00:00)!\n"},
    {"CapabilitiesNotRead", SDERR_DRIVER_FAILED, 1, 1203,
     "Option is unsupported with this HBA (instance 0 - KX2742)!\n"},
    {"ActiveSetUnknown", 0, 1, 35, "Unable to determine the active image set of HBA instance 0 - KX2742!\n"},
};

class ToveRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ToveRefusal, NothingIsWritten)
{
    const RefusalCase& c = GetParam();
    ResetFake();
    g_fake.capabilityStatus = c.capabilityStatus;
    std::string file = std::string(KESTRA_TEST_TMP) + "/toveflow-scripted.mbi";
    // These 64 bytes are no flash image, and none of the expected statuses depends on their
    // content.
    std::ofstream(file, std::ios::binary) << std::string(64, 'K');
    ASSERT_EQ(addUserOptionROMRequest("all", file.c_str()), 0);
    DUZDevice port = MakePort(0x2081);
    port.DeviceNodeProperty.InterfaceType = c.interfaceType;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ToveOnlineFlashUpdate(&port, file.c_str(), 0, 0), c.status);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(c.text), std::string::npos);
    EXPECT_TRUE(g_fake.writes.empty());
    // The request list outlives the test, so it is emptied before the next case registers its own
    // file.
    freeUserOptionROMReq();
}

INSTANTIATE_TEST_SUITE_P(Steps, ToveRefusal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

// A null port is refused with 8 before the image matters: no file is written and no request
// registered here.
TEST(ToveFlowScripted, MissingPortIsRefused)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(ToveOnlineFlashUpdate(nullptr, "image.mbi", 0, 0), 8);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Unable to find the selected adapter!"), std::string::npos);
}

}  // namespace
