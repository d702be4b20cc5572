// PCI expansion-ROM chains: image tests, the chain walk, the chain validators and stampers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bootcode.h"
#include "bootimages.h"
#include "chain_images.h"
#include "pcirom.h"

using namespace chaintest;

namespace {

// Checks ROM images one at a time, then chains of them, then headers read from a file. Specs
// become bytes through the writer, and table rows hold the expected answers. The chain body first
// runs the validators and the end search on the built chain, then stamps a copy, so stamping
// cannot influence the earlier answers. Lengths in the data structures lead from one image to the
// next, and many rows damage one link to see which functions still accept the chain. Separate
// tests read the stamped bytes back.
struct ImageCase {
    const char* name;
    std::function<Bytes()> build;
    bool pci, bios, efi, fcode, last, pxe;
    // In bytes; 0 when the signature or data structure is unusable, and also when the length field
    // itself is zero.
    uint32_t sectorLength;
};

class ImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageTest, ClassifiesOneImage)
{
    const ImageCase& c = GetParam();
    Bytes image = c.build();
    uint32_t len = static_cast<uint32_t>(image.size());
    // The functions return an integer truth value, so it is turned into a bool before the
    // comparison.
    EXPECT_EQ(c.pci, IsThisPciImage(image.data(), len) != 0);
    EXPECT_EQ(c.bios, IsThisBiosImage(image.data(), len) != 0);
    EXPECT_EQ(c.efi, IsThisEFIImage(image.data(), len) != 0);
    EXPECT_EQ(c.fcode, IsThisFcodeImage(image.data(), len) != 0);
    EXPECT_EQ(c.last, IsThisLastImage(image.data(), len) != 0);
    EXPECT_EQ(c.pxe, IsThisPXEImage(image.data(), len) != 0);
    EXPECT_EQ(c.sectorLength, ImageSectorLength(image.data(), len));
    Pci_Header_t header;
    Pci_Data_t data;
    // Reading header and data has to succeed for exactly the images that count as PCI images, so
    // the same flag serves both.
    EXPECT_EQ(c.pci, GetHeaderAndData(image.data(), len, &header, &data) != 0);
}

PciImage Last(PciImage image)
{
    image.last = true;
    return image;
}

// Changes the length in the data structure but not the header's size byte, so the two can
// disagree. The chain walk goes by the first, the BIOS checksum by the second.
PciImage WithPcirUnits(PciImage image, int units)
{
    image.pcirUnits = units;
    return image;
}

// The tests are not nested. Device 2 fails as a PCI image yet is a BIOS image of 1024 bytes. Code
// type 4 fits no kind but still has a length of 512. A PXE image with a bad ROM signature is still
// called PXE, though its length is 0.
const ImageCase kImageCases[] = {
    {"bios", [] { return flashimage::pciImage(Bios(0x2432)); }, true, true, false, false, false, false, 1024},
    {"efi_last", [] { return flashimage::pciImage(Last(Efi(0x2532))); }, true, false, true, false, true, false, 512},
    {"fcode", [] { return flashimage::pciImage(Fcode(0x2532)); }, true, false, false, true, false, false, 512},
    {"pxe", [] { return flashimage::pciImage(Pxe(0x8021)); }, true, false, false, false, false, true, 512},
    {"placeholder_device_2", [] { return flashimage::pciImage(Bios(0x0002)); }, false, true, false, false, false,
     false, 1024},
    {"code_type_4", [] { return flashimage::pciImage(Coded(4, 0x2532)); }, false, false, false, false, false, false,
     512},
    {"bad_rom_signature_pxe",
     [] {
         PciImage image = Pxe(0x8021);
         image.badRomSignature = true;
         return flashimage::pciImage(image);
     },
     false, false, false, false, false, true, 0},
    {"bad_pcir",
     [] {
         PciImage image = Bios(0x2432);
         image.badPcir = true;
         return flashimage::pciImage(image);
     },
     false, false, false, false, false, false, 0},
    {"data_structure_past_buffer",
     [] {
         Bytes image = flashimage::pciImage(Bios(0x2432));
         // The buffer ends 16 bytes into the data structure, before the structure is complete.
         image.resize(flashimage::kPciDataOffset + 16);
         return image;
     },
     false, false, false, false, false, false, 0},
    {"shorter_than_header", [] { return Bytes{0x55, 0xAA, 0x01}; }, false, false, false, false, false, false, 0},
    {"zero_length_field", [] { return flashimage::pciImage(WithPcirUnits(Efi(0x2532), 0)); }, true, false, true,
     false, false, false, 0},
};

// Named cases make a failure readable. The names become part of the test names, so they have to be
// unique and use letters, digits and underscores alone.
INSTANTIATE_TEST_SUITE_P(Images, ImageTest, ::testing::ValuesIn(kImageCases),
                         [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

// In these rows the partition check passes exactly where GetBootCodeEnd finds an end, and a chain
// without an end is refused for stamping with 22. The other three checks also look at device IDs.
struct ChainCase {
    const char* name;
    std::function<Bytes()> build;
    uint16_t deviceId;
    bool fcoe, iscsi, nic, partition;
    long endAt;         // offset GetBootCodeEnd answers, -1 for none
    int32_t stamped;    // UpdateAllPciHeaders
};

class ChainTest : public ::testing::TestWithParam<ChainCase> {};

Bytes Chain(std::vector<PciImage> images, bool markLast = true)
{
    return flashimage::pciChain(images, markLast);
}

TEST_P(ChainTest, ValidatesWalksAndStamps)
{
    const ChainCase& c = GetParam();
    Bytes chain = c.build();
    uint32_t len = static_cast<uint32_t>(chain.size());
    EXPECT_EQ(c.fcoe, ValidateFCoEPciHeaders(chain.data(), len, c.deviceId) != 0);
    EXPECT_EQ(c.iscsi, ValidateiSCSIPciHeaders(chain.data(), len, c.deviceId) != 0);
    EXPECT_EQ(c.nic, ValidateNICPciHeaders(chain.data(), len, c.deviceId) != 0);
    EXPECT_EQ(c.partition, ValidateNICPartitionPciHeaders(chain.data(), len, c.deviceId) != 0);
    const SD_UINT8* end = GetBootCodeEnd(chain.data(), len);
    // The end is a pointer into the buffer passed in, so it is compared with the buffer's base
    // plus the offset.
    if (c.endAt >= 0)
        EXPECT_EQ(chain.data() + c.endAt, end);
    else
        EXPECT_EQ(nullptr, end);
    // Stamping writes in place; the copy keeps the chain as built.
    Bytes copy = chain;
    EXPECT_EQ(c.stamped, UpdateAllPciHeaders(copy.data(), len, 0x1077, 0x0137, c.deviceId, "KXSTAMPED"));
}

// Adds 512 bytes behind the last image. The end has to stay at the image's own end, 1536 for a
// 1024-byte and a 512-byte image, not at the buffer's 2048.
Bytes Padded(Bytes chain)
{
    chain.resize(chain.size() + 512, 0xEE);
    return chain;
}

// A zero length is refused in front of another image, but accepted on the last one, where the end
// then equals that image's start, 1024. The NIC check is stricter than its neighbours for 0x8021,
// where an image of 0x8020 fails it, but for 0x8030 it takes IDs as foreign as 0x1234. The status
// 9 marks a chip that a stamper does not take.
const ChainCase kChainCases[] = {
    {"bios_efi_fcode", [] { return Chain({Bios(0x8021), Efi(0x8021), Fcode(0x8021)}); }, 0x8021, true, true, true,
     true, 2048, 0},
    {"trailing_bytes_after_last", [] { return Padded(Chain({Bios(0x2432), Efi(0x2432)})); }, 0x2432, true, true,
     true, true, 1536, 0},
    {"pxe_left_alone", [] { return Chain({Pxe(0x8021), Efi(0x8021)}); }, 0x8021, true, true, true, true, 1024, 0},
    {"last_bit_missing_then_zeros",
     [] {
         Bytes chain = Chain({Bios(0x2432), Efi(0x2432)}, false);
         // Without a last mark the walk goes on at 1536 and meets zeros instead of a ROM
         // signature, so the chain has no end.
         chain.resize(chain.size() + 1024, 0x00);
         return chain;
     },
     0x2432, false, false, false, false, -1, 22},
    {"last_bit_missing_at_buffer_end", [] { return Chain({Bios(0x2432), Efi(0x2432)}, false); }, 0x2432, false,
     false, false, false, -1, 22},
    {"placeholder_device_first", [] { return Chain({Coded(0, 0x0002), Efi(0x2432)}); }, 0x2432, false, false, false,
     false, -1, 22},
    {"zero_length_not_last", [] { return Chain({WithPcirUnits(Bios(0x2432), 0), Efi(0x2432)}); }, 0x2432, false,
     false, false, false, -1, 22},
    {"zero_length_last", [] { return Chain({Bios(0x2432), WithPcirUnits(Efi(0x2432), 0)}); }, 0x2432, true, true,
     true, true, 1024, 0},
    {"last_runs_past_buffer", [] { return Chain({Bios(0x2432), WithPcirUnits(Efi(0x2432), 9)}); }, 0x2432, false,
     false, false, false, -1, 22},
    {"bad_pcir_second",
     [] {
         PciImage efi = Efi(0x2432);
         efi.badPcir = true;
         return Chain({Bios(0x2432), efi});
     },
     0x2432, false, false, false, false, -1, 22},
    {"bad_rom_signature_second",
     [] {
         PciImage fcode = Fcode(0x2432);
         fcode.badRomSignature = true;
         return Chain({Bios(0x2432), fcode});
     },
     0x2432, false, false, false, false, -1, 22},
    {"nic_fcode_of_sibling_function", [] { return Chain({Fcode(0x8020)}); }, 0x8021, true, true, false, true, 512,
     0},
    {"nic_bios_of_sibling_function", [] { return Chain({Bios(0x8020), Efi(0x8021)}); }, 0x8021, true, true, false,
     true, 1536, 0},
    {"nic_any_device", [] { return Chain({Coded(0, 0x1234), Fcode(0x1111)}); }, 0x8030, false, false, true, true,
     1024, 9},
    {"fcode_of_other_family", [] { return Chain({Efi(0x8021), Fcode(0x2532)}); }, 0x8021, false, false, false, true,
     1024, 0},
    {"empty_buffer", [] { return Bytes(); }, 0x2432, false, false, false, false, -1, 22},
    {"bios_size_byte_zero",
     [] {
         Bytes chain = Chain({Bios(0x2432)});
         // The walk uses the data structure's length, so all validators pass and the end stays at
         // 1024. Stamping needs the header's size byte for the checksum and fails with 12.
         chain[2] = 0;
         return chain;
     },
     0x2432, true, true, true, true, 1024, 12},
    {"bios_unknown_chip", [] { return Chain({Bios(0x8020)}); }, 0x8020, true, true, true, true, 1024, 9},
    {"fcode_unknown_chip", [] { return Chain({Fcode(0x8030)}); }, 0x8030, true, true, true, true, 512, 9},
};

INSTANTIATE_TEST_SUITE_P(Chains, ChainTest, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

struct ChainEndCase {
    const char* name;
    std::function<Bytes()> build;
    // True when the walk needs bytes beyond the buffer. False covers both a chain that ends inside
    // it and one that is broken inside it, so false does not mean valid.
    bool pastEnd;
};

class ChainEndTest : public ::testing::TestWithParam<ChainEndCase> {};

TEST_P(ChainEndTest, TellsAChainRunningPastTheBuffer)
{
    const ChainEndCase& c = GetParam();
    Bytes chain = c.build();
    EXPECT_EQ(c.pastEnd, ChainRunsPastEnd(chain.data(), static_cast<uint32_t>(chain.size())) != 0);
}

// The first len bytes of a chain of a 1024-byte BIOS image and a 512-byte EFI image marked last.
Bytes Cut(size_t len)
{
    Bytes chain = Chain({Bios(0x2432), Efi(0x2432)});
    chain.resize(len);
    return chain;
}

// The second image covers 1024 to 1535, so 1536 bytes hold the chain and 1535 are one short. A
// missing last mark counts as running past the end if the buffer stops there, but not if zeros
// follow, because the walk then finds a bad header inside the buffer.
const ChainEndCase kChainEndCases[] = {
    {"whole_chain", [] { return Cut(1536); }, false},
    {"trailing_bytes_after_last", [] { return Padded(Chain({Bios(0x2432), Efi(0x2432)})); }, false},
    {"cut_inside_the_second_image", [] { return Cut(1280); }, true},
    {"one_byte_short", [] { return Cut(1535); }, true},
    {"second_data_structure_outside", [] { return Cut(1024 + flashimage::kPciDataOffset + 16); }, true},
    {"second_header_cut", [] { return Cut(1024 + 16); }, true},
    {"cut_after_the_first_image", [] { return Cut(1024); }, true},
    {"first_image_cut", [] { return Cut(1000); }, true},
    {"empty_buffer", [] { return Bytes(); }, true},
    {"last_bit_missing_at_buffer_end", [] { return Chain({Bios(0x2432), Efi(0x2432)}, false); }, true},
    {"last_bit_missing_then_zeros",
     [] {
         Bytes chain = Chain({Bios(0x2432), Efi(0x2432)}, false);
         chain.resize(chain.size() + 1024, 0x00);
         return chain;
     },
     false},
    {"zero_length_not_last", [] { return Chain({WithPcirUnits(Bios(0x2432), 0), Efi(0x2432)}); }, false},
    {"bad_pcir_second",
     [] {
         PciImage efi = Efi(0x2432);
         efi.badPcir = true;
         return Chain({Bios(0x2432), efi});
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Chains, ChainEndTest, ::testing::ValuesIn(kChainEndCases),
                         [](const ::testing::TestParamInfo<ChainEndCase>& info) {
                             return std::string(info.param.name);
                         });

// Starts from images of 0x2422 and stamps them for 0x2432, so a changed device ID is visible. The
// PXE image is the exception and has to stay byte for byte as built.
TEST(Stamping, StampsEveryImageForTheAdapter)
{
    Bytes chain = Chain({Bios(0x2422), Efi(0x2422), Fcode(0x2422), Pxe(0x2422)});
    Bytes before = chain;
    uint32_t len = static_cast<uint32_t>(chain.size());
    ASSERT_EQ(0, UpdateAllPciHeaders(chain.data(), len, 0x103C, 0x0137, 0x2432, "KLE2462-LONG-MODEL-NAME"));
    EXPECT_EQ(0x25, chain[20]);
    EXPECT_EQ(0, memcmp(chain.data() + 9, "2432", 4));
    EXPECT_EQ(0x3C, chain[32]);
    EXPECT_EQ(0x10, chain[33]);
    EXPECT_EQ(0x32, chain[42]);
    EXPECT_EQ(0x24, chain[43]);
    // 18 characters of the model and a space; the rest of the name is dropped.
    EXPECT_EQ(0, memcmp(chain.data() + 68, "KLE2462-LONG-MODEL ", 19));
    // The stamps change summed bytes, so the checksum has to be renewed after them.
    EXPECT_EQ(TRUE, ComputeChecksum(FALSE, chain.data(), len, 0));
    // Image starts follow from the sizes: 1024 for the BIOS, then 512 each. Byte 6 of the data
    // structure is the low half of the device ID.
    size_t efi = 1024, fcode = 1536, pxe = 2048, did = flashimage::kPciDataOffset + 6;
    EXPECT_EQ(0x32, chain[efi + did]);
    EXPECT_EQ(0x24, chain[efi + did + 1]);
    EXPECT_EQ(0x32, chain[fcode + did]);
    EXPECT_EQ(0, memcmp(before.data() + pxe, chain.data() + pxe, 512));
}

TEST(Stamping, IscsiChainUsesItsOwnBiosTable)
{
    Bytes chain = Chain({Bios(0x8032), Efi(0x8032)});
    uint32_t len = static_cast<uint32_t>(chain.size());
    Bytes copy = chain;
    // 0x8022 is accepted here although the plain BIOS stamper refuses NXC8022. Stamping a copy
    // leaves the chain unstamped for the 0x8031 call below.
    EXPECT_EQ(0, UpdateiSCSIPciHeaders(copy.data(), len, 0x1077, 0x0252, 0x8022, "KLE8362"));
    EXPECT_EQ(0x35, copy[20]);
    EXPECT_EQ(9, UpdateiSCSIPciHeaders(chain.data(), len, 0x1077, 0x0252, 0x8031, "KLE8362"));
    // The missing last mark gives 22, as it does for UpdateAllPciHeaders.
    Bytes broken = Chain({Bios(0x8032)}, false);
    EXPECT_EQ(22, UpdateiSCSIPciHeaders(broken.data(), static_cast<uint32_t>(broken.size()), 0x1077, 0, 0x8022, ""));
}

TEST(ValidateBIOS, ComparesDeviceIds)
{
    Bytes image = flashimage::pciImage(Bios(0x8021));
    uint32_t len = static_cast<uint32_t>(image.size());
    EXPECT_EQ(0, ValidateBIOS(image.data(), len, 0x8021));
    // 0x8030 accepts a BIOS image with another device ID, while 0x8020 does not. The damaged
    // structure below still fails for 0x8030, so the structure is checked in that case too.
    EXPECT_EQ(0, ValidateBIOS(image.data(), len, 0x8030));
    EXPECT_EQ(10, ValidateBIOS(image.data(), len, 0x8020));
    image[flashimage::kPciDataOffset] = 'X';
    EXPECT_EQ(31, ValidateBIOS(image.data(), len, 0x8030));
    // 20 bytes are too few to reach the data structure pointer at 0x18.
    EXPECT_EQ(31, ValidateBIOS(image.data(), 20, 0x8030));
}

struct FileCase {
    const char* name;
    std::function<Bytes()> build;
    long start;
    int32_t expected;
};

class FileHeaderTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileHeaderTest, ReadsHeaderAndDataFromAFile)
{
    const FileCase& c = GetParam();
    Bytes content = c.build();
    FILE* file = tmpfile();
    // This check may leave the test at once since there is nothing to close yet. The later ones go
    // on after a failure, so fclose is still reached.
    ASSERT_NE(nullptr, file);
    fwrite(content.data(), 1, content.size(), file);
    Pci_Header_t header;
    Pci_Data_t data;
    // Writing left the file position at the end, so the function has to seek to the start offset
    // itself.
    EXPECT_EQ(c.expected, GetFileImageHeader(file, &header, &data, c.start));
    // After a failure the two structures may hold nothing usable, so they are read on success
    // alone.
    if (c.expected == 1) {
        EXPECT_EQ(flashimage::kPciDataOffset, GetDataOffset(&header));
        // The first image of that file has ID 0x2432 and 1024 bytes, so 0x2532 and 512 prove that
        // the second one was read.
        EXPECT_EQ(0x2532, data.did);
        EXPECT_EQ(512u, GetImageLength(&data));
    }
    fclose(file);
}

// The failing rows stop at successive stages: a file too short for a header, no signature, a data
// structure cut after 8 bytes, a wrong structure signature, and a start that cannot be sought to.
const FileCase kFileCases[] = {
    {"second_image", [] { return Chain({Bios(0x2432), Efi(0x2532)}); }, 1024, 1},
    {"header_short", [] { return Bytes(20, 0x55); }, 0, 0},
    {"no_rom_signature", [] { return Bytes(1024, 0x00); }, 0, 0},
    {"data_past_end",
     [] {
         Bytes image = flashimage::pciImage(Efi(0x2532));
         image.resize(flashimage::kPciDataOffset + 8);
         return image;
     },
     0, 0},
    {"bad_pcir",
     [] {
         PciImage efi = Efi(0x2532);
         efi.badPcir = true;
         return flashimage::pciImage(efi);
     },
     0, 0},
    {"negative_start", [] { return Chain({Efi(0x2532)}); }, -1, 0},
};

INSTANTIATE_TEST_SUITE_P(Files, FileHeaderTest, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

}  // namespace
