// The image-status records of a Corsac adapter in a store.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "flashmap.h"
#include "simstore.h"

struct ImageStatusRecord {
    bool valid;
    bool active;
    uint16_t generation;
};

inline vsim::Adapter LoadAdapter(vsim::Store store, const std::string& id)
{
    vsim::Adapter loaded;
    EXPECT_TRUE(store.loadAdapter(id, loaded));
    return loaded;
}

// Writes the record into region code; an invalid record is written as erased flash.
inline void PutImageStatus(vsim::Store store, const std::string& id, uint32_t code,
                           const ImageStatusRecord& record)
{
    vsim::Bytes data = vsim::imageStatusRegion(vsim::kGlobalSignature25, record.active, record.generation, 0);
    if (!record.valid)
        data.assign(data.size(), 0xFF);
    vsim::Adapter a = LoadAdapter(store, id);
    ASSERT_TRUE(store.writeRegion(a, *vsim::findRegion(a, code), data));
}
