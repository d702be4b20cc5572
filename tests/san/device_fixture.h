// A fixture over the fake management library with one new device.
#pragma once

#include <gtest/gtest.h>

#include "devicelist.h"
#include "san_fake.h"

class FakeDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        sanfake::reset();
        device_ = CreateNewDevice();
    }
    void TearDown() override { DeleteDevice(device_); }
    DUZDevice* device_ = nullptr;
};
