// Carry-over of the adapter's BIOS "SVID" value and "MENXC " settings block into a new chain.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bootcode.h"
#include "bootimages.h"
#include "chain_images.h"
#include "coreupdate.h"
#include "test_device.h"

using namespace chaintest;

namespace {

// Checks what CorePreserveNXCDefaults copies from an old BIOS image into a newly built chain, and
// which status it returns. A table row supplies builders for both, the expected status and a
// check. The parameterized body builds the buffers, keeps a copy of the chain, makes the call and
// hands chain, copy and old image to the check. The two BIOS specs place the settings block at
// different offsets, so a copy that reused the old position would be caught. A separate test
// covers wrong sizes and a null device, for which the rows have no field.
const size_t kOldMarker = 0x100, kNewMarker = 0x180, kBlock = 512;

// Its values differ from those of NewBios, 0x1234 against 0x1077 and fill 0xAB against 0x00, so
// carried bytes can be told from bytes the new image already had.
PciImage OldBios()
{
    PciImage image = Bios(0x2532);
    image.svidTag = true;
    image.ssvid = 0x1234;
    image.settingsAt = kOldMarker;
    image.settingsFill = 0xAB;
    // pciImage builds this image by itself, outside pciChain, so the end mark is set by hand.
    image.last = true;
    return image;
}

PciImage NewBios()
{
    PciImage image = Bios(0x2532);
    image.svidTag = true;
    image.ssvid = 0x1077;
    image.settingsAt = kNewMarker;
    image.settingsFill = 0x00;
    return image;
}

struct CarryCase {
    const char* name;
    uint16_t deviceId;
    std::function<std::vector<PciImage>()> chain;
    std::function<Bytes()> old;
    // 0 also stands for a chain with nothing to carry. -1 does not promise an untouched chain:
    // images ahead of the bad one may already be changed.
    int32_t expected;
    // Checks on the new chain after the call; `before` is the chain as built.
    std::function<void(const Bytes& after, const Bytes& before, const Bytes& old)> check;
};

class CarryOverTest : public ::testing::TestWithParam<CarryCase> {};

TEST_P(CarryOverTest, CarriesTheDefaults)
{
    const CarryCase& c = GetParam();
    auto device = MakeDevice(c.deviceId);
    Bytes old = c.old();
    Bytes chain = flashimage::pciChain(c.chain());
    // The call edits the chain in place, so the copy has to be taken first.
    Bytes before = chain;
    EXPECT_EQ(c.expected, CorePreserveNXCDefaults(device.get(), old.data(), static_cast<uint32_t>(old.size()),
                                                  chain.data(), static_cast<uint32_t>(chain.size())));
    c.check(chain, before, old);
}

Bytes OldImage() { return flashimage::pciImage(OldBios()); }

// Compares the whole chain, so even a lone rewritten checksum byte fails the row.
void Unchanged(const Bytes& after, const Bytes& before, const Bytes&) { EXPECT_EQ(before, after); }

// The image at `at` carries the old SVID and settings block and has a right checksum.
void Carried(const Bytes& after, size_t at, const Bytes& old)
{
    // 0x1234 is stored low byte first.
    EXPECT_EQ(0x34, after[at + 0x20]);
    EXPECT_EQ(0x12, after[at + 0x21]);
    // Both sides start two bytes past their marker offset, 0x182 in the new image and 0x102 in the
    // old. 0x182 + 512 is 0x382, still inside the 1024-byte image.
    EXPECT_EQ(0, memcmp(after.data() + at + kNewMarker + 2, old.data() + kOldMarker + 2, kBlock));
    // FALSE asks for a check of the stored sum, not a new one. The cast is needed because the same
    // parameter is written to when TRUE is passed.
    EXPECT_EQ(TRUE, ComputeChecksum(FALSE, const_cast<uint8_t*>(after.data()), static_cast<uint32_t>(after.size()),
                                    static_cast<uint32_t>(at)));
}

// Moves the marker, so two BIOS images of one chain differ and the marker has to be located in
// each. Carried is tied to kNewMarker and does not fit an image made here.
PciImage Second(PciImage image)
{
    image.settingsAt = 0x1C0;
    return image;
}

const CarryCase kCarryCases[] = {
    {"bios_efi_bios", 0x2532, [] { return std::vector<PciImage>{NewBios(), Efi(0x2532), Second(NewBios())}; },
     OldImage, 0,
     [](const Bytes& after, const Bytes& before, const Bytes& old) {
         // The sizes give the offsets: first BIOS at 0, EFI at 1024, second BIOS at 1536, with its
         // block at 0x1C0 + 2.
         Carried(after, 0, old);
         EXPECT_EQ(0, memcmp(after.data() + 1024, before.data() + 1024, 512));
         EXPECT_EQ(0x34, after[1536 + 0x20]);
         EXPECT_EQ(0, memcmp(after.data() + 1536 + 0x1C2, old.data() + kOldMarker + 2, kBlock));
         EXPECT_EQ(TRUE, ComputeChecksum(FALSE, const_cast<uint8_t*>(after.data()),
                                         static_cast<uint32_t>(after.size()), 1536));
     }},
    {"chip_type_below_12", 0x2432, [] { return std::vector<PciImage>{NewBios()}; }, OldImage, -1, Unchanged},
    {"first_not_x86_and_last", 0x2532, [] { return std::vector<PciImage>{Efi(0x2532)}; }, OldImage, 0, Unchanged},
    {"svid_only_in_old", 0x2532,
     [] {
         PciImage bios = NewBios();
         bios.svidTag = false;
         return std::vector<PciImage>{bios};
     },
     OldImage, 0,
     [](const Bytes& after, const Bytes&, const Bytes& old) {
         // The new image has no tag, so its own 0x1077 stays, while the settings block is still
         // carried: neither depends on the other.
         EXPECT_EQ(0x77, after[0x20]);
         EXPECT_EQ(0x10, after[0x21]);
         EXPECT_EQ(0, memcmp(after.data() + kNewMarker + 2, old.data() + kOldMarker + 2, kBlock));
     }},
    {"no_marker_in_old_still_reseals_svid", 0x2532, [] { return std::vector<PciImage>{NewBios()}; },
     [] {
         PciImage old = OldBios();
         old.settingsAt = -1;
         return flashimage::pciImage(old);
     },
     0,
     [](const Bytes& after, const Bytes& before, const Bytes&) {
         EXPECT_EQ(0x34, after[0x20]);
         EXPECT_EQ(0, memcmp(after.data() + kNewMarker, before.data() + kNewMarker, kBlock));
         EXPECT_EQ(TRUE, ComputeChecksum(FALSE, const_cast<uint8_t*>(after.data()),
                                         static_cast<uint32_t>(after.size()), 0));
     }},
    {"size_byte_zero_in_later_image", 0x2532,
     [] {
         PciImage broken = Second(NewBios());
         // The header's size byte is zero while the data structure still gives one unit. The call
         // fails here, yet the first image keeps what was carried into it.
         broken.units = 0;
         broken.pcirUnits = 1;
         return std::vector<PciImage>{NewBios(), broken};
     },
     OldImage, -1, [](const Bytes& after, const Bytes&, const Bytes& old) { Carried(after, 0, old); }},
    {"zero_length_not_last", 0x2532,
     [] {
         PciImage efi = Efi(0x2532);
         // A zero length on an image that is not last gives no step to the next one, so the BIOS
         // image behind it stays as built.
         efi.pcirUnits = 0;
         return std::vector<PciImage>{efi, NewBios()};
     },
     OldImage, -1, Unchanged},
    {"next_image_past_buffer", 0x2532,
     [] {
         PciImage bios = NewBios();
         // 40 units are 20480 bytes, far past these two small images. The row judges the status
         // alone.
         bios.pcirUnits = 40;
         return std::vector<PciImage>{bios, Efi(0x2532)};
     },
     OldImage, -1, [](const Bytes&, const Bytes&, const Bytes&) {}},
    {"x86_after_efi", 0x2532,
     [] {
         PciImage bios = NewBios();
         bios.units = 2;
         return std::vector<PciImage>{Efi(0x2532), bios};
     },
     [] { return flashimage::pciImage(OldBios()); }, 0,
     [](const Bytes& after, const Bytes&, const Bytes& old) { Carried(after, 512, old); }},
};

INSTANTIATE_TEST_SUITE_P(Chains, CarryOverTest, ::testing::ValuesIn(kCarryCases),
                         [](const ::testing::TestParamInfo<CarryCase>& info) { return std::string(info.param.name); });

TEST(CarryOver, ImageLargerThanTheSizeArgumentFails)
{
    auto device = MakeDevice(0x2532);
    Bytes old = OldImage();
    Bytes chain = flashimage::pciChain({NewBios()});
    // Four units claim 2048 bytes in a 1024-byte chain.
    chain[2] = 4;
    EXPECT_EQ(-1, CorePreserveNXCDefaults(device.get(), old.data(), static_cast<uint32_t>(old.size()), chain.data(),
                                          static_cast<uint32_t>(chain.size())));
    // 0x19 bytes stop inside the two-byte pointer at 0x18 that leads to the PCI data structure.
    EXPECT_EQ(-1, CorePreserveNXCDefaults(device.get(), old.data(), static_cast<uint32_t>(old.size()), chain.data(),
                                          0x19));
    EXPECT_EQ(-1, CorePreserveNXCDefaults(nullptr, old.data(), 1024, chain.data(), 1024));
}

}  // namespace
