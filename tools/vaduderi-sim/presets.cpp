/*
 * Holds the constant table of simulated adapters and finds its rows by name. Each row joins an
 * adapter's identity, versions and speeds to a pointer at one of the region lists above the table,
 * so several rows can share a list. The lists are built at program start in the order they stand
 * here: one derived through withRegions must come after its base, or it would copy a vector that
 * is still empty. Nothing changes the data afterwards, so the references and pointers handed out
 * stay valid until the program's static data is destroyed.
 */
#include "presets.h"

namespace vsim {

namespace {

// Bits to OR into supportedSpeed. They do not follow the order of the speeds: 10G has bit 2,
// between 2G and 4G. The fc8g row's 2G, 4G and 8G give 0x02 + 0x08 + 0x10 = 0x1A. The portSpeed
// beside it in a row is a different code, whose hex digits read as the rate (0x16 for 16 Gb), so
// these bits must not be used there.
constexpr uint16_t kSpeed1G = 1 << 0, kSpeed2G = 1 << 1, kSpeed10G = 1 << 2, kSpeed4G = 1 << 3, kSpeed8G = 1 << 4,
                   kSpeed16G = 1 << 5, kSpeed32G = 1 << 6, kSpeed64G = 1 << 7;
// Set in the corsac, suvanto and tove rows; the other rows have 0.
constexpr uint64_t kOnlineCapable = SD_FLASH_CAP_ONLINE_8;

// Flash regions of each family (region codes of the option-ROM calls).
const std::vector<RegionSpec> kEarlyFcRegions = {
    {0x07, 0x20000},  // boot code
};

// Boot code at 0 and firmware at 0x80000 inside the whole flash (0xFF), written region by region.
const std::vector<RegionSpec> kWholeFlashFcRegions = {
    {0x07, 0x80000}, {0x01, 0x40000}, {0xFF, 0xC0000},
};

// Shared by both 4 Gb rows and the 8 Gb row, so a change here reaches three presets. For the 8 Gb
// one, region 0x13 must hold at least the 256-byte table that addTemplateRegions puts there.
const std::vector<RegionSpec> kFcRegions = {
    {0x01, 0x40000}, {0x07, 0x40000}, {0x13, 0x10000},
};

// The belmaro row uses this list as it is and the brannik row uses it with two more regions, so an
// edit reaches both. The R7V list repeats most of the entries in full and has to be edited on its
// own.
const std::vector<RegionSpec> kConvergedRegions = {
    {0x01, 0x100000}, {0x07, 0x40000}, {0x11, 0x40000}, {0x13, 0x10000}, {0x1A, 0x1000},
    {0x1C, 0x1000},   {0x2E, 0x80000}, {0x40, 0x40000}, {0x70, 0x10000}, {0x71, 0x10000},
    {0x72, 0x10000},  {0x73, 0x10000}, {0x74, 0x200000}, {0x81, 0x400}, {0x89, 0x1000},
    {0x97, 0x200000}, {0xA2, 0x80000}, {0xA4, 0x100000}, {0xBA, 0x10000},
    {0x41, 0x20000},  {0x45, 0x40000},  // MPI configuration and EDC firmware of the first converged family
};

// The converged regions with the NIC VPD copies of both functions.
std::vector<RegionSpec> withRegions(std::vector<RegionSpec> regions, const std::vector<RegionSpec> &more) {
    // The base list arrives by value, so this extends a copy and the original stays as it was.
    // Codes are not compared: one present in both lists would end up in the result twice.
    regions.insert(regions.end(), more.begin(), more.end());
    return regions;
}
const std::vector<RegionSpec> kFirstGenerationRegions = withRegions(kConvergedRegions, {{0x2C, 0x400}, {0x2D, 0x400}});

// The converged regions with the 128 KiB bootloader and pegtune regions of R7V.
const std::vector<RegionSpec> kR7VRegions = {
    {0x01, 0x100000}, {0x07, 0x40000}, {0x11, 0x40000}, {0x13, 0x10000}, {0x1A, 0x1000},
    {0x1C, 0x1000},   {0x2E, 0x80000}, {0x40, 0x40000}, {0x70, 0x10000}, {0x71, 0x10000},
    {0x72, 0x20000},  {0x73, 0x20000}, {0x74, 0x200000}, {0x81, 0x400}, {0x89, 0x1000},
    {0x97, 0x200000}, {0xA2, 0x80000}, {0xA4, 0x100000}, {0xBA, 0x10000},
    {0x4F, 0x80000},  // iSCSI boot code
};

// Region 0x1A holds the flash descriptor table above 4 MiB.
const std::vector<RegionSpec> kTamselRegions = {
    {0x01, 0x200000}, {0x07, 0x80000}, {0x13, 0x10000}, {0x1A, 0x400000}, {0x1C, 0x1000},
    {0x45, 0x40000},  {0x71, 0x10000}, {0x89, 0x1000},  {0xA2, 0x80000}, {0xA4, 0x100000}, {0xBA, 0x10000},
    {0x70, 0x10000},  {0x72, 0x10000}, {0x73, 0x10000}, {0x97, 0x200000},  // Tamsel converged image regions
};

// The Tamsel regions with the converged VPD and the converged family's memo block.
const std::vector<RegionSpec> kTamselCnaRegions = withRegions(kTamselRegions, {{0x81, 0x400}, {0xDF, 0x1000}});

// Differs from the Tamsel lists in more than additions, hence a full list: 0x1A is 4 KiB here
// instead of 4 MiB, and there is no 0x13, 0x45, 0x71, 0xA2 or 0xA4.
const std::vector<RegionSpec> kOndraRegions = {
    {0x01, 0x200000}, {0x07, 0x80000}, {0x1A, 0x1000}, {0x1C, 0x1000}, {0x2E, 0x80000},
    {0x81, 0x400},    {0x89, 0x1000},  {0xA3, 0x10000}, {0xB1, 0x10000}, {0xBA, 0x10000}, {0xDF, 0x1000},
    {0x70, 0x10000},  {0x72, 0x10000}, {0x73, 0x10000}, {0x97, 0x200000},  // Ondra image regions
};

// Serves both chip type 25 rows, corsac and suvanto. addTemplateRegions fills 0xCF, 0xBA and 0x13
// for this type and skips a region that is too small, so they must stay at or above 64, 4640 and
// 256 bytes.
const std::vector<RegionSpec> kCorsacRegions = {
    {0x01, 0x200000},  {0x02, 0x200000}, {0x07, 0x80000},  {0x09, 0x80000},  {0x13, 0x10000},
    {0x1A, 0x1000},    {0x1C, 0x1000},   {0x95, 0x10000},  {0x96, 0x10000},  {0xBA, 0x10000},
    {0xCF, 0x20000},   {0x106, 0x20000}, {0xD1, 0x80000},  {0xF1, 0x80000},  {0xD2, 0x40000},
    {0xD3, 0x80000},   {0xF0, 0x80000},  {0xDF, 0x1000},   {0x101, 0x40000}, {0x108, 0x40000},
    {0x102, 0x10000},  {0x109, 0x10000}, {0x103, 0x40000}, {0x10A, 0x40000},
    {0x9E, 0x10000},   {0x9F, 0x10000},  {0xE1, 0x80000},  {0xE5, 0x80000},
};

// Contains every Corsac region at the same size, plus ten more. One of these, 0x107, gets the same
// table as 0x13 in addTemplateRegions, so both need at least 256 bytes.
const std::vector<RegionSpec> kToveRegions = {
    {0x01, 0x200000},  {0x02, 0x200000},  {0x07, 0x80000},   {0x09, 0x80000},   {0x11, 0x40000},
    {0x0A, 0x40000},   {0x13, 0x10000},   {0x107, 0x10000},  {0x1A, 0x1000},    {0x1C, 0x1000},
    {0x95, 0x10000},   {0x96, 0x10000},   {0x9E, 0x10000},   {0x9F, 0x10000},   {0xBA, 0x10000},
    {0x10B, 0x10000},  {0xCF, 0x20000},   {0x106, 0x20000},  {0xD1, 0x80000},   {0xF1, 0x80000},
    {0xD2, 0x40000},   {0x105, 0x40000},  {0xD3, 0x80000},   {0xF0, 0x80000},   {0xDF, 0x1000},
    {0x124, 0x1000},   {0xE1, 0x80000},   {0xE5, 0x80000},   {0x101, 0x40000},  {0x108, 0x40000},
    {0x102, 0x10000},  {0x109, 0x10000},  {0x103, 0x40000},  {0x10A, 0x40000},  {0x125, 0x10000},
    {0x126, 0x10000},  {0x14E, 0x10000},  {0x179, 0x10000},
};

// Rows are filled by position, so their values must follow the member order of Preset; the five
// version triples after optionRomVersion are firmware, EFI, FCode, MPI and multiboot. The firmware
// version is given twice, as text and as numbers ("8.05.63" and {8, 5, 63}), and the two must be
// changed together. A chip type may occur twice, as 25 does, but names must be unique because
// findPreset stops at the first match, and subsystem IDs must be too because they name the
// template directories.
const std::vector<Preset> kPresets = {
    {"fc1g", "1 Gb Fibre Channel", 0, 0x2100, 0x0001, 1, "KX2100", "8.02.14", "1.19.24", "1.47",
     {1, 19, 24}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, kSpeed1G, 0x1, 0, &kEarlyFcRegions},
    {"fc2g", "2 Gb Fibre Channel", 4, 0x2312, 0x0100, 2, "KX2342", "8.02.14", "3.03.27", "1.47",
     {3, 3, 27}, {0, 0, 0}, {1, 12, 0}, {0, 0, 0}, {1, 0, 0}, kSpeed1G | kSpeed2G, 0x2, 0, &kEarlyFcRegions},
    {"fc2g-flash", "2 Gb Fibre Channel, whole-flash image", 5, 0x2322, 0x0102, 2, "KX2344", "8.02.14", "3.03.27",
     "1.47", {3, 3, 27}, {1, 2, 0}, {1, 12, 0}, {0, 0, 0}, {1, 0, 0}, kSpeed1G | kSpeed2G, 0x2, 0,
     &kWholeFlashFcRegions},
    {"fc4g-embedded", "4 Gb Fibre Channel, embedded", 9, 0x5432, 0x013A, 1, "KRE220", "8.07.00.18-k", "5.06.05",
     "2.02", {5, 6, 5}, {1, 2, 0}, {2, 0, 0}, {0, 0, 0}, {2, 0, 1}, kSpeed1G | kSpeed2G | kSpeed4G, 0x4, 0,
     &kFcRegions},
    {"fc4g", "4 Gb Fibre Channel", 11, 0x2432, 0x0137, 2, "KLE2462", "8.07.00.18-k", "5.06.05", "2.02",
     {5, 6, 5}, {1, 2, 0}, {2, 0, 0}, {0, 0, 0}, {2, 0, 1}, kSpeed1G | kSpeed2G | kSpeed4G, 0x4, 0, &kFcRegions},
    {"fc8g", "8 Gb Fibre Channel", 12, 0x2532, 0x015D, 2, "KLE2562", "8.07.00.18-k", "8.07.00", "3.28",
     {8, 7, 0}, {2, 32, 0}, {3, 20, 0}, {0, 0, 0}, {3, 0, 4}, kSpeed2G | kSpeed4G | kSpeed8G, 0x8, 0,
     &kFcRegions},
    {"belmaro", "converged Fibre Channel with FCoE engine", 13, 0x8432, 0x010E, 2, "KLE8152", "8.07.00.18-k",
     "5.04.01", "2.11", {5, 4, 1}, {2, 4, 0}, {2, 0, 0}, {0, 0, 0}, {2, 1, 3}, kSpeed4G, 0x4, 0,
     &kConvergedRegions},
    {"brannik", "first-generation converged", 15, 0x8001, 0x015E, 2, "KLE8242", "8.07.00.18-k", "5.08.00", "2.16",
     {5, 8, 0}, {2, 10, 0}, {2, 0, 0}, {0, 0, 0}, {2, 3, 1}, kSpeed10G, 0x10, 0, &kFirstGenerationRegions},
    {"r7v", "R7V converged", 17, 0x8021, 0x0213, 2, "KLE8262", "8.07.00.18-k", "5.11.00", "3.21",
     {5, 11, 0}, {3, 4, 0}, {3, 0, 0}, {0, 0, 0}, {3, 2, 8}, kSpeed10G, 0x10, 0, &kR7VRegions},
    {"tamsel-cna", "Tamsel converged", 21, 0x8031, 0x0252, 2, "KLE8362", "10.01.00.25-k", "8.01.02", "3.33",
     {8, 1, 2}, {6, 4, 0}, {4, 4, 0}, {0, 0, 0}, {1, 7, 2}, kSpeed10G, 0x10, 0, &kTamselCnaRegions},
    {"tamsel", "16 Gb Fibre Channel (Tamsel)", 24, 0x2031, 0x0256, 2, "KLE2672", "10.01.00.25-k", "8.05.63",
     "3.43", {8, 5, 63}, {6, 8, 0}, {4, 10, 0}, {0, 0, 0}, {3, 5, 1}, kSpeed4G | kSpeed8G | kSpeed16G, 0x16, 0,
     &kTamselRegions},
    {"corsac", "32 Gb Fibre Channel (Corsac)", 25, 0x2071, 0x02E1, 2, "KLE2742", "10.02.08.100-k", "9.08.02",
     "3.64", {9, 8, 2}, {7, 12, 0}, {4, 14, 0}, {3, 2, 5}, {1, 6, 9}, kSpeed8G | kSpeed16G | kSpeed32G, 0x32,
     kOnlineCapable, &kCorsacRegions},
    {"suvanto", "32 Gb Fibre Channel (Suvanto)", 25, 0x2261, 0x02C0, 2, "KLE2772", "10.02.08.100-k", "9.08.02",
     "3.64", {9, 8, 2}, {7, 12, 0}, {4, 14, 0}, {3, 2, 5}, {1, 6, 9}, kSpeed8G | kSpeed16G | kSpeed32G, 0x32,
     kOnlineCapable, &kCorsacRegions},
    {"ondra", "Ondra converged", 26, 0x8044, 0x0281, 2, "KLE8442", "10.02.08.100-k", "8.08.03", "3.50",
     {8, 8, 3}, {6, 20, 0}, {4, 12, 0}, {0, 0, 0}, {1, 3, 0}, kSpeed10G, 0x10, 0, &kOndraRegions},
    {"tove", "64 Gb Fibre Channel (Tove)", 27, 0x2081, 0x0310, 2, "KLE2872", "10.02.09.100-k", "9.10.01", "3.72",
     {9, 10, 1}, {7, 21, 0}, {4, 16, 0}, {3, 4, 2}, {1, 8, 3}, kSpeed16G | kSpeed32G | kSpeed64G, 0x64,
     kOnlineCapable, &kToveRegions},
};

}  // namespace

// Hands out the table itself, not a copy; callers that loop over it see the rows in the order
// above.
const std::vector<Preset> &presets() { return kPresets; }

// The match is exact and case-sensitive. The result points into the shared table, so the caller
// must not free it.
const Preset *findPreset(const std::string &name) {
    for (const Preset &preset : kPresets) {
        if (name == preset.name) return &preset;
    }
    // Reached for an unknown name and also for an empty one, since no row has an empty name;
    // callers have to test for null.
    return nullptr;
}

}  // namespace vsim
