// Adapters built in memory (working list, adapter entries, scripted flash) for the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "../devices/port_list_fixture.h"
#include "adapterentry.h"
#include "cmdline.h"
#include "corelog.h"
#include "devicelist.h"
#include "regionio.h"
#include "scripted_sdmapi.h"
#include "versioncontrol.h"
#include "workinglist.h"

// Turns a few values describing an adapter into ports linked in the working list, an adapter entry
// for each physical port and a scripted flash for its handle. SetUp clears the shared globals, Add
// and AddVirtual fill them, Capture runs an engine call while collecting its console text, and
// WrittenRegions reads back what the scripted library recorded. The ports live in the fixture, so
// TearDown resets the global lists before the destructor releases the ports and deletes the files.
struct AdapterSpec {
    SD_UINT16 deviceId = 0;
    SD_UINT16 ssvid = 0x1077;
    SD_UINT16 ssdid = 0x0100;
    int ports = 1;
    const char* serial = "KX0001";
    bool supported = true;
    std::vector<std::pair<uint32_t, uint32_t>> regions;  // code, size
};

// Captured console output of one call.
struct Console {
    std::string out;
    std::string err;
};

// The callable must return a value, since its result is held while both streams are collected.
// Each call replaces the text in the Console.
template <typename Call>
auto Capture(Console* console, Call call) -> decltype(call())
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto result = call();
    console->out = testing::internal::GetCapturedStdout();
    console->err = testing::internal::GetCapturedStderr();
    return result;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted::reset();
        InitMyDeviceList();
        g_iFlashMode = 1;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Names of parameterized tests contain slashes, which a file path would take for
        // directories.
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        // A prefix for file names, not a directory: WriteFile adds a dash and the file's name.
        dir_ = std::string(KESTRA_TEST_TMP) + "/engine-" + name;
    }

    void TearDown() override
    {
        RemoveAllAdaptersFromAdapterList();
        InitMyDeviceList();
        DeleteFlashCtrVersionList();
        freeUserOptionROMReq();
        g_iFlashMode = 0;
    }

    // Adds an adapter's ports to the working list; returns its first port.
    DUZDevice* Add(const AdapterSpec& spec)
    {
        DUZDevice* first = nullptr;
        for (int i = 1; i <= spec.ports; ++i) {
            ports_.emplace_back();
            DUZDevice& d = ports_.back();
            memset(&d, 0, sizeof(d));
            // Instances count from 0 over all ports of the test, virtual ones included. Adapters
            // with 2 ports and 1 port get instances 0, 1 and 2 and handles 100, 101 and 102.
            SD_UINT32 instance = static_cast<SD_UINT32>(ports_.size() - 1);
            d.DeviceNumber = instance;
            d.DeviceHandle = 100 + static_cast<int>(instance);
            d.DeviceChipProperty.DeviceID = spec.deviceId;
            d.DeviceChipProperty.SubVendorID = spec.ssvid;
            d.DeviceChipProperty.SubSystemID = spec.ssdid;
            d.DeviceChipProperty.PortNumber = static_cast<SD_UINT16>(i);
            d.DeviceNodeProperty.InterfaceType = 1;
            snprintf(reinterpret_cast<char*>(d.DeviceNodeProperty.Model), 32, "KX%04X", spec.deviceId);
            const SD_UINT8 node[8] = {0x20, 0, 0, 0x0E, 0, 0, 0, static_cast<SD_UINT8>(instance)};
            const SD_UINT8 name[8] = {0x21, 0, 0, 0x0E, 0, 0, 0, static_cast<SD_UINT8>(instance)};
            memcpy(d.DeviceNodeProperty.WWN, node, 8);
            memcpy(d.DevicePortProperty.WWN, name, 8);
            scripted::Flash& flash = scripted::state().flash[d.DeviceHandle];
            flash.ssvid = spec.ssvid;
            flash.ssdid = spec.ssdid;
            for (const auto& r : spec.regions)
                flash.layout.push_back({r.first, scripted::Bytes(r.second, 0xFF)});
            AddEntry(d, spec);
            LinkPort(&d);
            if (first == nullptr)
                first = &d;
        }
        return first;
    }

    // The copy keeps the physical port's handle, so both reach the same scripted flash, and it
    // carries over whatever was set on that port before the call. It gets no adapter entry.
    DUZDevice* AddVirtual(const DUZDevice* physical)
    {
        ports_.push_back(*physical);
        DUZDevice& d = ports_.back();
        // The copied links still belong to the physical port, so they are cleared before the copy
        // is linked itself.
        d.next = d.prev = nullptr;
        d.DeviceNumber = static_cast<SD_UINT32>(ports_.size() - 1);
        d.DeviceNodeProperty.InterfaceType = 3;
        d.DevicePortProperty.WWN[0] = 0x2F;
        d.DevicePortProperty.WWN[7] = static_cast<SD_UINT8>(d.DeviceNumber);
        LinkPort(&d);
        return &d;
    }

    void AddVersionEntry(SD_UINT16 ssvid, SD_UINT16 ssdid, const std::string& file)
    {
        pFlashCtrVersion entry = CreateNewEntry(nullptr);
        ASSERT_NE(entry, nullptr);
        snprintf(entry->SubSysDeviceID, sizeof entry->SubSysDeviceID, "0x%04x", ssdid);
        snprintf(entry->SubSysVendorID, sizeof entry->SubSysVendorID, "0x%04x", ssvid);
        snprintf(entry->FileName, sizeof entry->FileName, "%s", file.c_str());
        InsertNewEntry(entry);
    }

    std::string WriteFile(const std::string& name, const scripted::Bytes& bytes)
    {
        std::string path = dir_ + "-" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        files_.push_back(path);
        return path;
    }

    ~EngineTest() override
    {
        for (const std::string& f : files_)
            std::remove(f.c_str());
    }

    // Lists regions in write order, for one handle or, when it is negative, for all. Writes
    // answered with an error are included, because the library records a write before it answers.
    std::vector<uint32_t> WrittenRegions(int handle = -1) const
    {
        std::vector<uint32_t> regions;
        for (const scripted::Write& w : scripted::state().writes) {
            if (handle < 0 || w.handle == handle)
                regions.push_back(w.region);
        }
        return regions;
    }

private:
    // Separate from Add because fatal gtest assertions need a function that returns void.
    void AddEntry(const DUZDevice& d, const AdapterSpec& spec)
    {
        AdapterEntry* entry = NewAdapterEntry(d, spec.serial, spec.supported ? 1 : 0);
        ASSERT_NE(entry, nullptr);
        entry->PortNumber = d.DeviceChipProperty.PortNumber;
        ASSERT_EQ(AddAdapterToAdapterList(entry), 0);
    }

    // A deque keeps its elements in place while it grows at the end; the list links and the
    // pointers returned by Add depend on that.
    std::deque<DUZDevice> ports_;
    std::vector<std::string> files_;
    std::string dir_;
};
