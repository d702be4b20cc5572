// A fresh store under the test scratch folder, named by VADUDERI_SIM_DIR for the library.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "presets.h"
#include "sdmapi.h"
#include "simstore.h"

// SetUp makes an empty store for each test and points the environment variable at it, so library
// calls and store() work on the same folder. Tests add adapters first, then open them by instance
// number.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Names of parameterised tests contain slashes, which would turn the store folder into
        // nested folders.
        for (char &c : name) {
            if (c == '/') c = '_';
        }
        dir_ = std::string(KESTRA_TEST_TMP) + "/platform/" + name;
        std::filesystem::remove_all(dir_);
        // Only the parent is made here; the store's own folder is left to create().
        std::filesystem::create_directories(std::string(KESTRA_TEST_TMP) + "/platform");
        std::string error;
        ASSERT_TRUE(store().create(&error)) << error;
        setenv("VADUDERI_SIM_DIR", dir_.c_str(), 1);
    }

    void TearDown() override {
        // Runs even when a failed ASSERT ended the test early, so handles from open() do not pile
        // up.
        for (int handle : handles_) SDCloseDevice(handle);
    }

    vsim::Store store() const { return vsim::Store(dir_); }
    const std::string &dir() const { return dir_; }

    vsim::AddedAdapter add(const std::string &presetName, uint32_t ports = 0) {
        const vsim::Preset *preset = vsim::findPreset(presetName);
        // ASSERT cannot be used in a function that returns a value, so an unknown preset is
        // recorded here and the null check below keeps it from being dereferenced.
        EXPECT_NE(preset, nullptr) << presetName;
        vsim::AddedAdapter added;
        vsim::AddOptions options;
        options.ports = ports;
        std::string error;
        EXPECT_TRUE(preset && vsim::addAdapter(store(), *preset, options, added, &error)) << error;
        return added;
    }

    int open(uint32_t instance) {
        int handle = 0;
        EXPECT_EQ(SDOpenDevice(instance, &handle), SD_STATUS_SUCCESS) << "instance " << instance;
        // A handle of 0 counts as not opened and is not kept for closing.
        if (handle) handles_.push_back(handle);
        return handle;
    }

    void setAdapterFault(const std::string &id, const std::string &key, const std::string &value) {
        // The saved set replaces the stored one, so it is read first to keep faults set earlier.
        vsim::KeyValues faults = store().adapterFaults(id);
        faults[key] = value;
        ASSERT_TRUE(store().saveAdapterFaults(id, faults));
    }

    void setPortFault(uint32_t instance, const std::string &key, const std::string &value) {
        vsim::KeyValues faults = store().portFaults(instance);
        faults[key] = value;
        ASSERT_TRUE(store().savePortFaults(instance, faults));
    }

    // Journal lines of one call name, in order.
    std::vector<std::string> journalOf(const std::string &call) const {
        std::vector<std::string> lines;
        for (const std::string &line : store().journalLines()) {
            // The space is part of the comparison, so a call name that is the start of a longer
            // one does not match it.
            if (line.compare(0, call.size() + 1, call + " ") == 0) lines.push_back(line);
        }
        return lines;
    }

private:
    std::string dir_;
    std::vector<int> handles_;
};

// Region size from the flash layout of an open port; 0 when the layout lacks the region.
inline SD_UINT32 regionSize(int handle, SD_UINT32 code) {
    std::vector<uint8_t> buffer(8 + 8 * 256);
    auto *layout = reinterpret_cast<DUZ_OPT_ROM_LAYOUT *>(buffer.data());
    // Goes in as the number of entries the buffer has room for and is read after the call as the
    // number to search.
    layout->NoOfRegions = 256;
    if (SDGetOptionRomLayout(handle, 0, layout) != SD_STATUS_SUCCESS) return 0;
    for (SD_UINT32 i = 0; i < layout->NoOfRegions; ++i) {
        if (layout->Region[i].Region == code) return layout->Region[i].Size;
    }
    return 0;
}

inline std::vector<uint8_t> readRegion(int handle, SD_UINT32 code, SD_UINT32 *status = nullptr) {
    std::vector<uint8_t> data(regionSize(handle, code));
    // A missing region has size 0, so the library is not asked and the status is set here. After a
    // failed read the data still has the region's full size, so callers must check the status.
    SD_UINT32 result = data.empty() ? SDERR_INVALID_PARAMETER
                                    : SDGetOptionRomEx(handle, 0, data.data(), static_cast<SD_UINT32>(data.size()), code);
    if (status) *status = result;
    return data;
}

inline std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> data(size);
    // Sums wrap at 256: seed 250 gives 250, 1, 8. As 7 is odd, values repeat only after 256 bytes.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
    return data;
}
