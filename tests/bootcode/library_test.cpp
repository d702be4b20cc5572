// The I2C VPD version writer against a scripted library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "coreupdate.h"
#include "fake_library.h"

namespace {

// Checks the version record writer through the calls logged by the fake library. A good run makes
// four: the record write, a read of the status byte, and two writes that clear one bit and set it
// again. SetUp empties the shared log because the tests pick calls by index.
class I2cVpdTest : public ::testing::Test {
protected:
    void SetUp() override { fakelib::reset(); }
};

TEST_F(I2cVpdTest, WritesTheRecordThenTogglesTheStatusBit)
{
    fakelib::state().statusRegister = 0x3F;
    EXPECT_EQ(0u, CoreUpdateVersionInI2cVpdOverAll(7, 2, "09.10.01", "2024-06-15", 0x14));
    const auto& calls = fakelib::state().calls;
    ASSERT_EQ(4u, calls.size());
    std::string record(calls[0].data.begin(), calls[0].data.end());
    EXPECT_TRUE(calls[0].write);
    // The text has 31 characters; five zeros fill it to 36.
    EXPECT_EQ(36u, record.size());
    EXPECT_EQ(std::string("V:09.10.01,D:2024-06-15,A:Y,T:M") + std::string(5, '\0'), record);
    EXPECT_EQ(0xA0, calls[0].device);
    EXPECT_EQ(0x406u, calls[0].offset);
    EXPECT_EQ(0x1000u, calls[0].options);
    EXPECT_EQ(7, calls[0].handle);
    EXPECT_EQ(2, calls[0].port);
    EXPECT_FALSE(calls[1].write);
    EXPECT_EQ(0xE0, calls[1].device);
    EXPECT_EQ(0u, calls[1].offset);
    EXPECT_EQ(0x1001u, calls[1].options);
    // The scripted 0x3F with bit 0x10 cleared is 0x2F; the last write restores it.
    EXPECT_EQ(std::vector<uint8_t>{0x2F}, calls[2].data);
    EXPECT_EQ(1u, calls[2].offset);
    EXPECT_EQ(std::vector<uint8_t>{0x3F}, calls[3].data);
    EXPECT_EQ(1, fakelib::state().sleeps);
}

TEST_F(I2cVpdTest, LongTextsAreCutToTheRecord)
{
    std::string version(40, '9');
    EXPECT_EQ(0u, CoreHandleVersionInI2cVpdOverAll(3, 0x14, version.c_str(), "d"));
    const auto& calls = fakelib::state().calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(0, calls[0].port);
    // 2 + 33 characters and a closing zero make 36, so the later fields drop out entirely.
    EXPECT_EQ(std::string("V:") + std::string(33, '9') + '\0', std::string(calls[0].data.begin(), calls[0].data.end()));
}

TEST_F(I2cVpdTest, FailedRecordWriteStopsAtOnce)
{
    fakelib::state().answers = {0x20000064};
    EXPECT_EQ(0x20000064u, CoreUpdateVersionInI2cVpdOverAll(1, 0, "1.0", "d", 0x14));
    EXPECT_EQ(1u, fakelib::state().calls.size());
}

TEST_F(I2cVpdTest, FinalStatusWriteIsReturned)
{
    // Three calls succeed, so the error can only come from the fourth, the write that sets the bit
    // again.
    fakelib::state().answers = {0, 0, 0, 0x20000065};
    EXPECT_EQ(0x20000065u, CoreUpdateVersionInI2cVpdOverAll(1, 0, "1.0", "d", 0x14));
}

TEST_F(I2cVpdTest, OtherRegionOrNoVersionMakesNoCall)
{
    // 22 is decimal, while the accepted region is 0x14, that is 20.
    EXPECT_EQ(0u, CoreUpdateVersionInI2cVpdOverAll(1, 0, "1.0", "d", 22));
    EXPECT_EQ(0u, CoreUpdateVersionInI2cVpdOverAll(1, 0, "", "d", 0x14));
    EXPECT_EQ(0u, CoreUpdateVersionInI2cVpdOverAll(1, 0, nullptr, "d", 0x14));
    EXPECT_TRUE(fakelib::state().calls.empty());
}

}  // namespace
