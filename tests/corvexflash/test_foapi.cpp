// Failover API over a scripted driver: status mapping, versions, handles and request layouts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "fake_sdmapi.h"
#include "foapi.h"

namespace {

// Calls the failover functions against a fake driver whose status, failures and answer bytes each
// test sets beforehand. The checks cover the returned code, the fields copied into the caller's
// record, and the request and response length that the fake recorded. The per-instance table
// api_priv_data is shared with the code under test, so its flags and driver instance numbers steer
// the calls. Setup resets the fake, creates two ports and gives them driver instances 7 and 9.
class FailoverTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        fake::state().ports.resize(2);
        api_priv_data[0].DrvrInstance = 7;
        api_priv_data[1].DrvrInstance = 9;
    }
    int handle0() const { return fake::handleOf(0); }
};

TEST_F(FailoverTest, HeaderStatusMapping)
{
    // Each pair holds the status in the driver's header and the code the caller must get. Status
    // 15 hands through the separate detail status, here 0x12345678, while 17 to 19, 21 and 1000
    // count as success.
    const std::pair<SD_UINT32, SD_UINT32> cases[] = {
        {0, 0},           {1, 0x20000066u},  {2, 0x20000067u},  {3, 0x20000068u},  {4, 0x20000069u},
        {5, 0x2000006Au}, {6, 0x20000064u},  {7, 0x2000006Bu},  {8, 0x2000006Cu},  {9, 0x2000006Du},
        {10, 0x2000006Eu}, {11, 0x2000006Fu}, {12, 0x20000070u}, {13, 0x20000071u}, {14, 0x20000037u},
        {15, 0x12345678u}, {16, 0x20000072u}, {17, 0},           {18, 0},           {19, 0},
        {20, 0x20000073u}, {21, 0},           {1000, 0},
    };
    fake::state().detailStatus = 0x12345678u;
    for (const auto& c : cases) {
        fake::state().headerStatus = c.first;
        EXPECT_EQ(KrFailOverDeviceIoControl(handle0(), FO_CC_GET_PARAMS, 0, nullptr, 0, nullptr, 0), c.second)
            << "header status " << c.first;
    }
}

TEST_F(FailoverTest, ChannelFailures)
{
    // The number 5 does not come from fake::handleOf. The result is the same code that header
    // status 9 maps to.
    EXPECT_EQ(KrFailOverDeviceIoControl(5, FO_CC_GET_PARAMS, 0, nullptr, 0, nullptr, 0), 0x2000006Du);
    fake::state().initFails = true;
    EXPECT_EQ(KrFailOverDeviceIoControl(handle0(), FO_CC_GET_PARAMS, 0, nullptr, 0, nullptr, 0), 0x20000064u);
    // Each simulated failure is switched off before the next one, so that it cannot hide the
    // result of the following call.
    fake::state().initFails = false;
    fake::state().ioctlFails = true;
    // When the ioctl itself fails, the caller gets the plain errno value and not a code from the
    // 0x20000000 range.
    fake::state().errnoValue = ENOTTY;
    EXPECT_EQ(KrFailOverDeviceIoControl(handle0(), FO_CC_GET_PARAMS, 0, nullptr, 0, nullptr, 0),
              static_cast<SD_UINT32>(ENOTTY));
    fake::state().ioctlFails = false;
    // The flag is set on record 0 but the call uses the handle of instance 1, and it is still
    // refused. The unchanged ioctl count below shows that the refusal comes before the driver is
    // reached.
    api_priv_data[0].Flags = API_FLAG_NO_FO_IOCTL;
    int before = fake::state().ioctlCount;
    EXPECT_EQ(KrFailOverDeviceIoControl(fake::handleOf(1), FO_CC_GET_PARAMS, 0, nullptr, 0, nullptr, 0),
              0x20000066u);
    EXPECT_EQ(fake::state().ioctlCount, before);
}

TEST_F(FailoverTest, HeaderFormatFollowsTheInstance)
{
    // Unlike API_FLAG_NO_FO_IOCTL, this flag is taken from the record that belongs to the handle,
    // so instance 0 keeps using the old header.
    api_priv_data[1].Flags = API_FLAG_NEW_IOCTL_HDR;
    KrFailOverDeviceIoControl(fake::handleOf(1), FO_CC_GET_PARAMS, 0, nullptr, 0, nullptr, 0);
    EXPECT_TRUE(fake::state().usedNewHeader);
    KrFailOverDeviceIoControl(handle0(), FO_CC_GET_PARAMS, 0, nullptr, 0, nullptr, 0);
    EXPECT_FALSE(fake::state().usedNewHeader);
}

TEST_F(FailoverTest, Capability)
{
    SD_UINT32 capability = 0;
    EXPECT_EQ(ISDFoGetFoCapability(handle0(), &capability), 0u);
    EXPECT_EQ(capability, FO_CAPABILITY_NONE);
    api_priv_data[0].Features = API_FEATURE_LUN_FAILOVER;
    EXPECT_EQ(ISDFoGetFoCapability(handle0(), &capability), 0u);
    EXPECT_EQ(capability, FO_CAPABILITY_LUN);
    capability = 0;
    // An unknown handle gives 0x20000065 here, not the 0x2000006D of the functions that go through
    // the driver.
    EXPECT_EQ(ISDFoGetFoCapability(999, &capability), 0x20000065u);
    EXPECT_EQ(capability, FO_CAPABILITY_NONE);
    EXPECT_EQ(fake::state().ioctlCount, 0) << "no driver call";
}

TEST_F(FailoverTest, ApiVersionText)
{
    char text[64];
    // The number holds one part per byte: 03, 00, 01 and 09 become "3.0.1 build9".
    EXPECT_EQ(ISDFoGetApiVersion(text, sizeof(text)), 0x03000109u);
    EXPECT_STREQ(text, "3.0.1 build9");
    // Six bytes hold the five characters of "3.0.1" and the terminator, so the build part is cut
    // off.
    char shortText[6];
    ISDFoGetApiVersion(shortText, sizeof(shortText));
    EXPECT_STREQ(shortText, "3.0.1");
    // A null buffer or a size of zero skips the text, and the version number is still returned.
    EXPECT_EQ(ISDFoGetApiVersion(nullptr, 10), 0x03000109u);
    char untouched[4] = "abc";
    ISDFoGetApiVersion(untouched, 0);
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(FailoverTest, DriverVersion)
{
    FODRIVERVERSION answer;
    memset(&answer, 0, sizeof(answer));
    answer.Version = 8;
    answer.Revision = 2;
    answer.Subrevision = 1;
    strcpy(reinterpret_cast<char*>(answer.VersionStr), "10.02.08.100-k");
    // The answer and the caller's record carry different reserved values, so a plain copy of the
    // whole structure would be noticed.
    answer.Reserved2[0] = 0xAAAA;
    const SD_UINT8* bytes = reinterpret_cast<const SD_UINT8*>(&answer);
    fake::state().answer.assign(bytes, bytes + sizeof(answer));
    FODRIVERVERSION version;
    memset(&version, 0, sizeof(version));
    version.Reserved2[0] = 0x5555;
    ASSERT_EQ(ISDFoGetFoDriverVersion(handle0(), &version), 0u);
    EXPECT_EQ(fake::state().lastCommand, FO_CC_GET_DRIVER_VERSION);
    EXPECT_EQ(fake::state().lastResponseLength, 100u);
    EXPECT_EQ(version.Version, 8);
    EXPECT_STREQ(reinterpret_cast<char*>(version.VersionStr), "10.02.08.100-k");
    EXPECT_EQ(version.Reserved2[0], 0x5555u) << "reserved fields left as they were";
    FODRIVERVERSION bad;
    memset(&bad, 0, sizeof(bad));
    EXPECT_EQ(ISDFoGetFoDriverVersion(999, &bad), 0x2000006Du);
    EXPECT_EQ(bad.Version, 0);
}

TEST_F(FailoverTest, LunDataIsCappedAt256Entries)
{
    // The answer starts with a 32-byte header, followed by 256 entries of 32 bytes plus 2048 data
    // bytes.
    std::vector<SD_UINT8> answer(32 + 256 * (32 + 2048));
    answer[0] = 3;
    // The count is stored low byte first: 300 is 0x012C, so the bytes are 0x2C and 0x01. It
    // exceeds the 256 entries of the list and must be cut to that.
    answer[2] = 300 & 0xFF;
    answer[3] = 300 >> 8;
    // Offsets inside an entry are added to the 32 header bytes, so the target ID of entry 0 lies
    // at 50, Dev_No at 51 and the data from 64.
    answer[32 + 18] = 0x11;
    answer[32 + 19] = 0x22;
    answer[32 + 32] = 0x80;
    fake::state().answer = answer;
    std::unique_ptr<FOLUNDATALIST> list(new FOLUNDATALIST());
    // The handle belongs to instance 0 while the second argument is 1. The 9 found in the request
    // shows that the argument selects the driver instance here.
    ASSERT_EQ(ISDFoGetLunData(handle0(), 1, nullptr, list.get(), 0), 0u);
    EXPECT_EQ(list->EntryCount, 256);
    EXPECT_EQ(list->Version, 3);
    EXPECT_EQ(list->DataEntry[0].TargetId, 0x11);
    EXPECT_EQ(list->DataEntry[0].Dev_No, 0x22);
    EXPECT_EQ(list->DataEntry[0].Data[0], 0x80);
    EXPECT_EQ(fake::state().lastRequest[0], 9) << "driver instance word of instance 1";
    EXPECT_EQ(ISDFoGetLunData(handle0(), 1, nullptr, list.get(), 1), 0x20000073u) << "the store needs the port";
}

TEST_F(FailoverTest, TargetDataCountsNamedEntries)
{
    // An entry takes 36 fixed bytes and 256 / 8 = 32 more, 68 in total.
    const size_t entry = 36 + 256 / 8;
    std::vector<SD_UINT8> answer(256 * entry);
    // Entries 0 and 5 each have a single non-zero byte in the port name, one at its start and one
    // at its end. Both must count, and entry 5 keeps its index although entries 1 to 4 are empty.
    answer[0 * entry + 24] = 0x50;
    answer[5 * entry + 31] = 0x01;
    answer[5 * entry + 34] = 4;
    answer[5 * entry + 16] = 0xAB;
    fake::state().answer = answer;
    std::unique_ptr<FOPORTSUMMARYLISTBUFFER> list(new FOPORTSUMMARYLISTBUFFER());
    ASSERT_EQ(ISDFoGetTargetData(handle0(), 0, nullptr, list.get(), 0), 0u);
    EXPECT_EQ(list->EntryCount, 2);
    EXPECT_EQ(list->Entry[5].TargetId, 4);
    EXPECT_EQ(list->Entry[5].PortId[0], 0xAB);
    EXPECT_EQ(list->Entry[1].PortName[0], 0);
}

TEST_F(FailoverTest, WideLunFlagIsReadFromRecordZero)
{
    // The flag sits on record 0 while both calls below use instance 1. The larger response
    // lengths, 256 * 548 = 140288 and 7228 + 4096 = 11324 bytes, show that it applies to them as
    // well.
    api_priv_data[0].Flags = API_FLAG_4096_LUNS;
    std::unique_ptr<FOPORTSUMMARYLISTBUFFER> list(new FOPORTSUMMARYLISTBUFFER());
    ISDFoGetTargetData(fake::handleOf(1), 1, nullptr, list.get(), 0);
    EXPECT_EQ(fake::state().lastResponseLength, 256u * (36 + 4096 / 8));
    std::unique_ptr<FOPATHSINFO> paths(new FOPATHSINFO());
    FOGETPATHS query;
    memset(&query, 0, sizeof(query));
    query.HbaInstance = 1;
    ISDFoGetPaths(fake::handleOf(1), &query, paths.get(), 0);
    EXPECT_EQ(fake::state().lastResponseLength, 7228u + 4096);
}

TEST_F(FailoverTest, DestinationAddressOfTypeFourReachesDriverAsFive)
{
    FOGETPATHS query;
    memset(&query, 0, sizeof(query));
    query.HbaInstance = 1;
    query.HbaAddr.AddressType = SD_ADDRESS_SCSI_BTL;
    query.HbaAddr.AddressUsing.ScsiTarget.BusNumber = 2;
    // Both bytes differ so that their order shows: 0x0103 must arrive as 0x03, 0x01, and the LUN
    // 0x0405 as 0x05, 0x04.
    query.HbaAddr.AddressUsing.ScsiTarget.TargetID = 0x0103;
    query.HbaAddr.LunNumber = 0x0405;
    std::unique_ptr<FOPATHSINFO> paths(new FOPATHSINFO());
    ASSERT_EQ(ISDFoGetPaths(handle0(), &query, paths.get(), 0), 0u);
    const std::vector<SD_UINT8>& request = fake::state().lastRequest;
    ASSERT_EQ(request.size(), 40u);
    EXPECT_EQ(request[0], 9);
    EXPECT_EQ(request[2], 2);
    EXPECT_EQ(request[4], 0x03);
    EXPECT_EQ(request[5], 0x01);
    EXPECT_EQ(request[10], 5);
    EXPECT_EQ(request[12], 0x05);
    EXPECT_EQ(request[13], 0x04);
    // The caller gets back the instance number it asked with, although the request carried driver
    // instance 9.
    EXPECT_EQ(paths->HbaInstance, 1);
}

TEST_F(FailoverTest, PathAnswerIsCopiedFromItsOffsets)
{
    const size_t lunCount = 256;
    std::vector<SD_UINT8> answer(7228 + lunCount);
    answer[40] = 3;
    answer[42] = 1;
    answer[44] = 0x21;
    // The current path indexes fill bytes 44 to 299, one per LUN, and the path entries follow from
    // byte 300.
    answer[44 + lunCount - 1] = 0x22;
    answer[44 + lunCount + 4] = 0x05;
    answer[44 + lunCount + 255 * sizeof(FOPATHENTRY) + 5] = 0x50;
    fake::state().answer = answer;
    FOGETPATHS query;
    memset(&query, 0, sizeof(query));
    query.HbaInstance = 1;
    std::unique_ptr<FOPATHSINFO> paths(new FOPATHSINFO());
    // The fill value marks whatever the call does not write, which the checks on the index after
    // the last LUN and on Reserved3 rely on.
    memset(paths.get(), 0xEE, sizeof(FOPATHSINFO));
    ASSERT_EQ(ISDFoGetPaths(handle0(), &query, paths.get(), 0), 0u);
    EXPECT_EQ(paths->PathCount, 3);
    EXPECT_EQ(paths->VisiblePathIndex, 1);
    EXPECT_EQ(paths->CurrentPathIndex[0], 0x21);
    EXPECT_EQ(paths->CurrentPathIndex[lunCount - 1], 0x22);
    EXPECT_EQ(paths->CurrentPathIndex[lunCount], 0xEE) << "only the driver's LUN count is copied";
    EXPECT_EQ(paths->PathEntry[0].HbaInstance, 0x05);
    EXPECT_EQ(paths->PathEntry[255].PortName[0], 0x50);
    EXPECT_EQ(paths->Reserved3, 0xEE);
}

TEST_F(FailoverTest, FailedDriverCallLeavesTheRecordsUntouched)
{
    // The fake offers a full answer of 0x11 bytes along with the failure status, so data copied in
    // spite of the error would be visible.
    fake::state().answer.assign(8224 + 256 * 4096, 0x11);
    fake::state().headerStatus = 1;
    FOPARAMS params;
    memset(&params, 0xEE, sizeof(params));
    EXPECT_EQ(ISDFoGetSysParams(handle0(), &params, 0), 0x20000066u);
    EXPECT_EQ(params.InspectionInterval, 0xEEEEEEEEu);
    FODRIVERVERSION version;
    memset(&version, 0xEE, sizeof(version));
    EXPECT_EQ(ISDFoGetFoDriverVersion(handle0(), &version), 0x20000066u);
    EXPECT_EQ(version.VersionStr[0], 0xEE);
    std::unique_ptr<FOLUNDATALIST> luns(new FOLUNDATALIST());
    luns->EntryCount = 7;
    EXPECT_EQ(ISDFoGetLunData(handle0(), 0, nullptr, luns.get(), 0), 0x20000066u);
    EXPECT_EQ(luns->EntryCount, 7);
    std::unique_ptr<FOLBPOLICY> policy(new FOLBPOLICY());
    policy->EntryCount = 7;
    EXPECT_EQ(ISDFoGetLBPolicy(handle0(), 0, policy.get(), 0), 0x20000066u);
    // 0x1111 is two bytes of the fake's fill pattern, so after a failed call the policy no longer
    // holds the caller's 7.
    EXPECT_EQ(policy->EntryCount, 0x1111) << "the load-balancing get copies its scratch record back";
}

TEST_F(FailoverTest, LoadBalancingCarriesTheDriverInstance)
{
    std::unique_ptr<FOLBPOLICY> policy(new FOLBPOLICY());
    // The handle is that of instance 1 and the second argument is 0. The 9 in the request shows
    // that the driver instance follows the handle here, unlike in ISDFoGetLunData.
    ASSERT_EQ(ISDFoSetLBPolicy(fake::handleOf(1), 0, policy.get(), 0), 0u);
    ASSERT_EQ(fake::state().lastRequest.size(), sizeof(FOLBPOLICY));
    EXPECT_EQ(fake::state().lastRequest[0], 9);
    EXPECT_EQ(ISDFoGetLBPolicy(999, 0, policy.get(), 0), 0x2000006Du);
    EXPECT_EQ(ISDFoGetLBPolicy(handle0(), 0, policy.get(), 1), 0x20000066u);
}

}  // namespace
